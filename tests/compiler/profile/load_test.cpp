/*
 * Checks how a YAML profile and the JSON capability and calibration files it names are loaded into
 * a Profile. The refusals are tables of LoadRow: one shared body writes a row's files into a
 * temporary folder, loads p.yaml and compares error kind and message. Together the rows fix the
 * order of the stages: the YAML is parsed, unknown keys are refused, the artifacts are read, the
 * other values are read by type, and ranges are judged last. The LoadTest cases cover successful
 * loads, path handling and unusual files, and the final tests call the reader functions directly.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "json/json.hpp"
#include "profile/load.hpp"
#include "profile/profile.hpp"
#include "support/temp_dir.hpp"

namespace qenc::profile {
namespace {

namespace fs = std::filesystem;

// A capability that passes its checks, used as the base for the spoiled ones. It supports only
// rgb565, the default format, so a profile that asks for another one is refused. The adjoining raw
// strings join into one JSON text.
const char* const kCap =
    R"({"schema_version": 1, "board": "b", "target": "t", "panel": "p", "pixel_formats": ["rgb565"],)"
    R"( "codecs": ["png", "jpeg"], "alpha_modes": ["opaque"], "acceleration": {"memory": "psram"},)"
    R"( "zaf_revision": "r"})";
// Board, target and zaf_revision equal those in kCap, since the two files are compared when a
// profile names both. Changing one of the three here calls for the same change there.
const char* const kCal =
    R"({"schema_version": 1, "board": "b", "target": "t", "measured_at": "2024-02-29", "status": "ok",)"
    R"( "zaf_revision": "r", "metrics": {}})";

// The capability or calibration above with one member replaced ("" for a value removes the member).
std::string with(const char* base, const std::map<std::string, std::string>& changes) {
    // Each value is parsed as JSON text, so a string needs its own quotes: "\"stale\"" gives the
    // text stale, while "5" gives a number. This is how rows can set a member to the wrong type.
    nlohmann::json doc = nlohmann::json::parse(base);
    for (const auto& [k, v] : changes) {
        if (v.empty()) doc.erase(k);
        else doc[k] = nlohmann::json::parse(v);
    }
    // nlohmann::json sorts members by key, so the written file need not have them in the order of
    // the base text.
    return json::to_compact(doc);
}

using qenc::test::TempDir;

// Replaces every "@" with the folder of the test's files.
std::string expand(std::string text, const fs::path& dir) {
    // The search goes on behind the inserted path. If it started over, a folder name that itself
    // contains "@" would be expanded again and again.
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, dir.string());
        at += dir.string().size();
    }
    return text;
}

// One refused load. A table is built before its test has a folder, which is why messages carry a
// placeholder that is filled in only when they are compared.
struct LoadRow {
    // Used unchanged as the test name, so only letters, digits and underscores fit, and it must be
    // unique within its table.
    std::string label;
    std::map<std::string, std::string> files;  // relative path -> content; the profile is p.yaml
    ProfileErrorKind kind;
    std::string message;  // "@" stands for the folder
};

// Keeps GoogleTest from printing the row as raw bytes; it is found through the namespace of
// LoadRow.
void PrintTo(const LoadRow& row, std::ostream* os) { *os << row.label; }

// Carries no state of its own; the File, Artifacts, Capability, Calibration and Keys tables all
// run through the one test below.
class LoadRejects : public testing::TestWithParam<LoadRow> {};

TEST_P(LoadRejects, WithTheFirstProblem) {
    const LoadRow& row = GetParam();
    // A new folder for each row, so a file left by one row cannot satisfy another.
    TempDir dir;
    // Folders in the relative path are created as needed. The "directory" row relies on this:
    // writing p.yaml/x turns p.yaml itself into a folder.
    for (const auto& [rel, content] : row.files) dir.write(rel, content);
    const auto p = Profile::load(dir.path() / "p.yaml");
    ASSERT_FALSE(p) << row.label;
    EXPECT_EQ(p.error().kind, row.kind);
    EXPECT_EQ(p.error().message, expand(row.message, dir.path()));
}

std::string label_of(const testing::TestParamInfo<LoadRow>& info) { return info.param.label; }

// Io is for a profile file that cannot be read and Yaml for one that cannot be parsed. Json is for
// an artifact with broken syntax. An artifact that cannot be read is a Validation error, as the
// fault is seen in the profile that names it.
constexpr auto Io = ProfileErrorKind::Io;
constexpr auto Yaml = ProfileErrorKind::Yaml;
constexpr auto Json = ProfileErrorKind::Json;
constexpr auto Bad = ProfileErrorKind::Validation;

// An empty file has no document and is a Yaml error, whereas "---" holds a null document and fails
// the later mapping check. Of several unknown keys the first in file order is reported, so zeta
// comes before alpha. The unknown key is also reported ahead of the unreadable capability, which
// shows that keys are checked before artifacts are opened.
INSTANTIATE_TEST_SUITE_P(
    File, LoadRejects,
    testing::Values(
        LoadRow{"missing_file", {}, Io, "@/p.yaml: No such file or directory"},
        LoadRow{"directory", {{"p.yaml/x", ""}}, Io, "@/p.yaml: Is a directory"},
        LoadRow{"not_utf8", {{"p.yaml", "name: \xFF\n"}}, Io, "@/p.yaml: stream did not contain valid UTF-8"},
        LoadRow{"empty_file", {{"p.yaml", ""}}, Yaml, "@/p.yaml: no YAML document in the text at line 1 column 1"},
        LoadRow{"malformed", {{"p.yaml", "name: [a\n"}}, Yaml,
                "@/p.yaml: did not find expected ',' or ']' (while parsing a flow sequence at line 1 column 7) at line 2 "
                "column 1"},
        LoadRow{"repeated_key", {{"p.yaml", "name: a\nname: b\n"}}, Yaml,
                "@/p.yaml: duplicate key \"name\" in mapping at line 2 column 1"},
        LoadRow{"two_documents", {{"p.yaml", "name: a\n---\nname: b\n"}}, Yaml,
                "@/p.yaml: more than one YAML document (a second one begins here) at line 2 column 1"},
        LoadRow{"alias", {{"p.yaml", "name: &n a\nimage_codec: *n\n"}}, Yaml,
                "@/p.yaml: aliases are not supported (*n) at line 2 column 14"},
        LoadRow{"root_list", {{"p.yaml", "- name\n"}}, Bad, "@/p.yaml: profile must be a mapping"},
        LoadRow{"root_scalar", {{"p.yaml", "rgb565\n"}}, Bad, "@/p.yaml: profile must be a mapping"},
        LoadRow{"root_null", {{"p.yaml", "---\n"}}, Bad, "@/p.yaml: profile must be a mapping"},
        LoadRow{"tagged_root_list", {{"p.yaml", "!profile [1]\n"}}, Bad, "@/p.yaml: profile must be a mapping"},
        LoadRow{"schema_version_key", {{"p.yaml", "schema_version: 1\n"}}, Bad,
                "@/p.yaml: unknown profile key: schema_version"},
        LoadRow{"first_unknown_key", {{"p.yaml", "name: a\nzeta: 1\nalpha: 2\n"}}, Bad,
                "@/p.yaml: unknown profile key: zeta"},
        LoadRow{"keys_are_case_sensitive", {{"p.yaml", "Name: a\n"}}, Bad, "@/p.yaml: unknown profile key: Name"},
        LoadRow{"quoted_number_key_is_text", {{"p.yaml", "\"1\": a\n"}}, Bad, "@/p.yaml: unknown profile key: 1"},
        LoadRow{"unknown_key_before_artifact", {{"p.yaml", "capability: none.json\nbogus: 1\n"}}, Bad,
                "@/p.yaml: unknown profile key: bogus"}),
    label_of);

// Read failures name the artifact's path after "cannot read", while faults in its content start
// with that path. The version must be the integer 1: 1.0, "1", a missing member and a root that is
// not an object all give the same message. The trailing comma is reported at column 22, where the
// closing brace stands. The final row shows that an artifact is read before the type of name is
// checked.
INSTANTIATE_TEST_SUITE_P(
    Artifacts, LoadRejects,
    testing::Values(
        LoadRow{"capability_not_text", {{"p.yaml", "capability: 5\n"}}, Bad, "profile capability must be a string"},
        LoadRow{"calibration_null", {{"p.yaml", "calibration:\n"}}, Bad, "profile calibration must be a string"},
        LoadRow{"capability_missing", {{"p.yaml", "capability: none.json\n"}}, Bad,
                "cannot read capability @/none.json: No such file or directory"},
        LoadRow{"capability_directory", {{"p.yaml", "capability: d\n"}, {"d/x", ""}}, Bad,
                "cannot read capability @/d: Is a directory"},
        LoadRow{"capability_not_utf8", {{"p.yaml", "capability: c.json\n"}, {"c.json", "{\"a\": \"\xC3\"}"}}, Bad,
                "cannot read capability @/c.json: stream did not contain valid UTF-8"},
        LoadRow{"capability_bad_json", {{"p.yaml", "capability: c.json\n"}, {"c.json", "{\"schema_version\": 1,}"}},
                Json, "@/c.json: trailing comma at line 1 column 22"},
        LoadRow{"schema_2", {{"p.yaml", "capability: c.json\n"}, {"c.json", with(kCap, {{"schema_version", "2"}})}},
                Bad, "@/c.json: capability schema_version must be 1"},
        LoadRow{"schema_float", {{"p.yaml", "capability: c.json\n"}, {"c.json", R"({"schema_version": 1.0})"}}, Bad,
                "@/c.json: capability schema_version must be 1"},
        LoadRow{"schema_text",
                {{"p.yaml", "calibration: c.json\n"}, {"c.json", with(kCal, {{"schema_version", "\"1\""}})}}, Bad,
                "@/c.json: calibration schema_version must be 1"},
        LoadRow{"schema_missing", {{"p.yaml", "capability: c.json\n"}, {"c.json", with(kCap, {{"schema_version", ""}})}},
                Bad, "@/c.json: capability schema_version must be 1"},
        LoadRow{"artifact_root_array", {{"p.yaml", "capability: c.json\n"}, {"c.json", "[1]"}}, Bad,
                "@/c.json: capability schema_version must be 1"},
        LoadRow{"calibration_missing_after_good_capability",
                {{"p.yaml", "capability: c.json\ncalibration: none.json\n"}, {"c.json", kCap}}, Bad,
                "cannot read calibration @/none.json: No such file or directory"},
        LoadRow{"pixel_format_not_text", {{"p.yaml", "pixel_format: 565\n"}}, Bad,
                "profile pixel_format must be a string"},
        LoadRow{"artifact_before_name_type", {{"p.yaml", "name: 5\ncapability: none.json\n"}}, Bad,
                "cannot read capability @/none.json: No such file or directory"}),
    label_of);

// Builds a row whose profile names a capability made from kCap with the given changes.
// profile_extra is appended to the YAML as it is, so it must consist of complete lines ending in a
// newline.
LoadRow cap_row(std::string label, std::map<std::string, std::string> changes, std::string message,
                std::string profile_extra = "") {
    return LoadRow{std::move(label),
                   {{"p.yaml", "capability: c.json\n" + profile_extra}, {"c.json", with(kCap, changes)}},
                   Bad,
                   std::move(message)};
}

// Builds a row with a changed calibration beside an unchanged capability. Both JSON files are
// written in either case; with_cap decides only whether the profile names the capability.
LoadRow cal_row(std::string label, std::map<std::string, std::string> changes, std::string message,
                bool with_cap = true) {
    LoadRow row{std::move(label), {{"c.json", kCap}, {"k.json", with(kCal, changes)}}, Bad, std::move(message)};
    // p.yaml is added afterwards because its content depends on with_cap.
    row.files["p.yaml"] = with_cap ? "capability: c.json\ncalibration: k.json\n" : "calibration: k.json\n";
    return row;
}

// Rows with two faults fix the order: missing members come before wrong types, and pixel_formats
// before codecs. The format is then looked up in the capability before it is judged as a known
// one, so rgb444 is reported as unsupported, not unknown, and the message keeps the profile's
// spelling. Hardware JPEG needs an entry that is jpeg as a whole; "jpeg_a8" does not count.
INSTANTIATE_TEST_SUITE_P(
    Capability, LoadRejects,
    testing::Values(
        cap_row("missing_board", {{"board", ""}, {"panel", ""}}, "@/p.yaml: capability missing key: board"),
        cap_row("missing_panel_before_codecs", {{"panel", ""}, {"codecs", ""}},
                "@/p.yaml: capability missing key: panel"),
        cap_row("missing_zaf_revision", {{"zaf_revision", ""}}, "@/p.yaml: capability missing key: zaf_revision"),
        cap_row("missing_member_before_bad_list", {{"pixel_formats", "5"}, {"acceleration", ""}},
                "@/p.yaml: capability missing key: acceleration"),
        cap_row("pixel_formats_text", {{"pixel_formats", "\"rgb565\""}, {"codecs", "[1]"}},
                "@/p.yaml: capability pixel_formats must be a string list"),
        cap_row("codecs_number_element", {{"codecs", "[\"png\", 1]"}},
                "@/p.yaml: capability codecs must be a string list"),
        cap_row("alpha_modes_null", {{"alpha_modes", "null"}}, "@/p.yaml: capability alpha_modes must be a string list"),
        cap_row("acceleration_array", {{"acceleration", "[]"}}, "@/p.yaml: capability acceleration must be a mapping"),
        cap_row("no_pixel_formats", {{"pixel_formats", "[]"}},
                "@/p.yaml: profile pixel format rgb565 is not supported by its capability artifact"),
        cap_row("format_as_written", {}, "@/p.yaml: profile pixel format RGB888 is not supported by its capability "
                                         "artifact",
                "pixel_format: RGB888\n"),
        cap_row("format_before_value_check", {},
                "@/p.yaml: profile pixel format rgb444 is not supported by its capability artifact",
                "pixel_format: rgb444\n"),
        cap_row("hardware_jpeg_needs_jpeg", {{"codecs", "[\"jpeg_a8\", \"png\"]"}},
                "@/p.yaml: hardware_jpeg requires JPEG target capability", "hardware_jpeg: true\n"),
        cap_row("hardware_jpeg_mistyped_with_capability", {}, "profile hardware_jpeg must be a bool",
                "hardware_jpeg: 1\n")),
    label_of);

// The order fixed here is: missing members, metrics, measured_at, status, then the comparison with
// the capability. So a stale calibration for another board is reported as stale. The comparison is
// exact: "B" differs from "b", and the number 7 differs from the text "r". The last two rows show
// that the capability and the type of hardware_jpeg are dealt with before the calibration's
// status.
INSTANTIATE_TEST_SUITE_P(
    Calibration, LoadRejects,
    testing::Values(
        cal_row("missing_board", {{"board", ""}}, "@/p.yaml: calibration missing key: board"),
        cal_row("missing_status_before_metrics", {{"status", ""}, {"metrics", ""}},
                "@/p.yaml: calibration missing key: status"),
        cal_row("missing_metrics", {{"metrics", ""}}, "@/p.yaml: calibration missing key: metrics"),
        cal_row("metrics_list", {{"metrics", "[]"}, {"measured_at", "\"x\""}},
                "@/p.yaml: calibration metrics must be a mapping"),
        cal_row("measured_at_number", {{"measured_at", "20240101"}, {"status", "\"stale\""}},
                "@/p.yaml: calibration measured_at must be an ISO date"),
        cal_row("measured_at_time", {{"measured_at", "\"2024-01-05T10:00:00Z\""}},
                "@/p.yaml: calibration measured_at must be an ISO date"),
        cal_row("stale", {{"status", "\"stale\""}, {"board", "\"other\""}}, "@/p.yaml: calibration is marked stale"),
        cal_row("board_case_differs", {{"board", "\"B\""}}, "@/p.yaml: capability/calibration target mismatch"),
        cal_row("target_differs", {{"target", "\"u\""}}, "@/p.yaml: capability/calibration target mismatch"),
        cal_row("revision_number_vs_text", {{"zaf_revision", "7"}},
                "@/p.yaml: capability/calibration target mismatch"),
        LoadRow{"capability_before_calibration",
                {{"p.yaml", "capability: c.json\ncalibration: k.json\n"},
                 {"c.json", with(kCap, {{"board", ""}})},
                 {"k.json", with(kCal, {{"status", "\"stale\""}})}},
                Bad,
                "@/p.yaml: capability missing key: board"},
        LoadRow{"hardware_jpeg_type_before_calibration",
                {{"p.yaml", "capability: c.json\ncalibration: k.json\nhardware_jpeg: 'true'\n"},
                 {"c.json", kCap},
                 {"k.json", with(kCal, {{"status", "\"stale\""}})}},
                Bad,
                "profile hardware_jpeg must be a bool"}),
    label_of);

// A row that needs nothing but the YAML text and always expects a Validation error.
LoadRow key_row(std::string label, std::string yaml, std::string message) {
    return LoadRow{std::move(label), {{"p.yaml", std::move(yaml)}}, Bad, std::move(message)};
}

// Values are typed by how they are written: "64" in quotes is text, and a tag such as !!int does
// not turn a quoted value into a number. 4294967296 is one too large for 32 bits and fails as a
// type, whereas 4294967295 passes the reader and is refused by the tile range. The read_order rows
// put the faulty keys in reverse, so the report follows the loader's order, not the file's. These
// messages carry no file path.
INSTANTIATE_TEST_SUITE_P(
    Keys, LoadRejects,
    testing::Values(
        key_row("name_empty_value", "name:\n", "profile name must be a string"),
        key_row("name_number", "name: 12\n", "profile name must be a string"),
        key_row("image_codec_bool", "image_codec: true\n", "profile image_codec must be a string"),
        key_row("u32_float", "resource_alignment: 64.0\n", "profile resource_alignment must be an unsigned 32-bit integer"),
        key_row("u32_quoted", "stride_alignment: \"64\"\n", "profile stride_alignment must be an unsigned 32-bit integer"),
        key_row("u32_negative", "jpeg_quality: -1\n", "profile jpeg_quality must be an unsigned 32-bit integer"),
        key_row("u32_too_large", "image_cache_budget_bytes: 4294967296\n",
                "profile image_cache_budget_bytes must be an unsigned 32-bit integer"),
        key_row("u32_bool", "animation_max_players: true\n",
                "profile animation_max_players must be an unsigned 32-bit integer"),
        key_row("u32_null", "tile_index_min_commands: ~\n",
                "profile tile_index_min_commands must be an unsigned 32-bit integer"),
        key_row("u32_underscore", "image_auto_min_pixels: 1_000\n",
                "profile image_auto_min_pixels must be an unsigned 32-bit integer"),
        key_row("u32_exponent", "image_compress_min_pixels: 1e3\n",
                "profile image_compress_min_pixels must be an unsigned 32-bit integer"),
        key_row("u32_auto_not_allowed", "static_bake_min_commands: auto\n",
                "profile static_bake_min_commands must be an unsigned 32-bit integer"),
        key_row("tile_upper_auto", "tile_width: AUTO\n", "profile tile_width must be an unsigned 32-bit integer or 'auto'"),
        key_row("tile_negative", "tile_width: -8\n", "profile tile_width must be an unsigned 32-bit integer or 'auto'"),
        key_row("tile_float", "tile_width: 64.0\n", "profile tile_width must be an unsigned 32-bit integer or 'auto'"),
        key_row("tile_too_large", "tile_width: 4294967296\n",
                "profile tile_width must be an unsigned 32-bit integer or 'auto'"),
        key_row("tile_height_list", "tile_height: [8]\n",
                "profile tile_height must be an unsigned 32-bit integer or 'auto'"),
        key_row("bool_number", "hardware_jpeg: 1\n", "profile hardware_jpeg must be a bool"),
        key_row("bool_quoted", "hardware_jpeg: \"true\"\n", "profile hardware_jpeg must be a bool"),
        key_row("bool_yes", "image_cache_enabled: yes\n", "profile image_cache_enabled must be a bool"),
        key_row("bool_tag_does_not_retype", "image_auto_allow_lossy: !!bool \"false\"\n",
                "profile image_auto_allow_lossy must be a bool"),
        key_row("u32_tag_does_not_retype", "jpeg_quality: !!int \"90\"\n",
                "profile jpeg_quality must be an unsigned 32-bit integer"),
        key_row("read_order_name_first", "resource_alignment: x\nname: 1\n", "profile name must be a string"),
        key_row("read_order_codec_before_pixels", "image_auto_min_pixels: x\nimage_codec: 1\n",
                "profile image_codec must be a string"),
        key_row("read_order_bools_before_quality", "jpeg_quality: x\nimage_cache_enabled: 1\n",
                "profile image_cache_enabled must be a bool"),
        key_row("read_order_speed_last", "animation_speed_hardware_jpeg: 1\nanimation_frame_budget_bytes: x\n",
                "profile animation_frame_budget_bytes must be an unsigned 32-bit integer"),
        key_row("types_before_ranges", "jpeg_quality: 0\nanimation_max_players: x\n",
                "profile animation_max_players must be an unsigned 32-bit integer"),
        key_row("auto_width_default_height", "tile_width: auto\n", "tile size must be 8..65535 or both dimensions auto"),
        key_row("max_u32_tile_judged_by_build", "tile_width: 4294967295\n",
                "tile size must be 8..65535 or both dimensions auto"),
        key_row("unknown_pixel_format", "pixel_format: rgb444\n",
                "unknown pixel format \"rgb444\"; expected rgb565, rgb888 or argb8888"),
        key_row("bad_codec_value", "image_codec: Auto\n",
                "image_codec must be 'default', 'auto', 'speed' or 'size', got \"Auto\"")),
    label_of);

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder.
class LoadTest : public testing::Test {
protected:
    TempDir dir;
};

// The loader has its own default name, "unnamed", where an empty builder gives "host_rgb565". The
// id is still the one of the default profile because the name is not part of it.
TEST_F(LoadTest, EmptyMappingTakesDefaults) {
    dir.write("p.yaml", "{}\n");
    const auto p = Profile::load(dir.path() / "p.yaml");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->name, "unnamed");
    EXPECT_EQ(p->pixel_format, PixelFormat::Rgb565);
    EXPECT_EQ(p->target_profile_id, 0x6942BA48u);
    EXPECT_FALSE(p->capability);
    EXPECT_FALSE(p->calibration);
}

TEST_F(LoadTest, EveryKeyReachesTheProfile) {
    // Also tries spellings that must be accepted: a hexadecimal number, auto with and without
    // quotes, booleans as False and TRUE, and a tag in front of a plain boolean. The last four
    // keys are a number, a boolean, a null and a list; only text keys are checked against the
    // known names, so these are skipped, whereas a quoted "1" would be refused.
    dir.write("p.yaml",
              "name: ''\n"
              "pixel_format: RGB888\n"
              "resource_alignment: 0x10\n"
              "stride_alignment: 8\n"
              "tile_width: auto\n"
              "tile_height: 'auto'\n"
              "tile_index_min_commands: 1\n"
              "static_bake_min_commands: 2\n"
              "image_compress_min_pixels: 3\n"
              "image_codec: speed\n"
              "image_auto_min_pixels: 4\n"
              "image_auto_min_savings_percent: 100\n"
              "image_cache_budget_bytes: 4294967295\n"
              "image_cache_enabled: False\n"
              "image_auto_allow_lossy: !!bool false\n"
              "hardware_jpeg: TRUE\n"
              "jpeg_quality: 100\n"
              "animation_max_players: 255\n"
              "animation_frame_budget_bytes: 1\n"
              "animation_speed_hardware_jpeg: true\n"
              "1: ignored\n"
              "true: ignored\n"
              "~: ignored\n"
              "[a]: ignored\n");
    const auto p = Profile::load(dir.path() / "p.yaml");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->name, "");
    EXPECT_EQ(p->pixel_format, PixelFormat::Rgb888);
    EXPECT_EQ(p->resource_alignment, 16u);
    EXPECT_EQ(p->stride_alignment, 8u);
    EXPECT_EQ(p->tile_width, 0u);
    EXPECT_EQ(p->tile_height, 0u);
    EXPECT_EQ(p->tile_index_min_commands, 1u);
    EXPECT_EQ(p->static_bake_min_commands, 2u);
    EXPECT_EQ(p->image_compress_min_pixels, 3u);
    EXPECT_EQ(p->image_codec, ImageCodecMode::Speed);
    EXPECT_EQ(p->image_auto_min_pixels, 4u);
    EXPECT_EQ(p->image_auto_min_savings_percent, 100u);
    // The largest 32-bit value, one below the number refused in the u32_too_large row.
    EXPECT_EQ(p->image_cache_budget_bytes, 4294967295u);
    EXPECT_FALSE(p->image_cache_enabled);
    EXPECT_FALSE(p->image_auto_allow_lossy);
    EXPECT_TRUE(p->hardware_jpeg);
    EXPECT_EQ(p->jpeg_quality, 100u);
    EXPECT_EQ(p->animation_max_players, 255u);
    EXPECT_EQ(p->animation_frame_budget_bytes, 1u);
    EXPECT_TRUE(p->animation_speed_hardware_jpeg);
    // The id is built from the parsed values: 0x10 appears as 16, and the two auto sizes as one
    // word.
    EXPECT_EQ(p->target_profile_id, crc32::of(std::string_view("RGB888:16:8:auto")));
}

TEST_F(LoadTest, ArtifactsResolveAgainstTheProfileFolder) {
    // A decoy beside the folder: reading it instead would fail the schema check.
    dir.write("cap.json", "{}");
    // The format and codec are in upper case here, yet the rgb565 profile with hardware_jpeg
    // loads, so both lookups ignore case.
    dir.write("targets/cap.json", with(kCap, {{"pixel_formats", R"(["RGB565"])"}, {"codecs", R"(["JPEG"])"}}));
    // Only the exact text "stale" marks a calibration as stale, so "STALE" has to pass.
    dir.write("targets/cal/k.json", with(kCal, {{"status", "\"STALE\""}}));
    dir.write("targets/board.yaml", "capability: cap.json\ncalibration: cal/k.json\nhardware_jpeg: true\n");
    const auto p = Profile::load(dir.path() / "targets" / "board.yaml");
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_TRUE(p->capability);
    // The document is stored as it was read; the lookup that ignores case must not rewrite its
    // spelling.
    EXPECT_EQ((*p->capability)["codecs"], nlohmann::json::array({"JPEG"}));
    EXPECT_EQ((*p->capability)["acceleration"]["memory"], "psram");
    ASSERT_TRUE(p->calibration);
    EXPECT_EQ((*p->calibration)["status"], "STALE");
    EXPECT_TRUE(p->hardware_jpeg);
}

// Text already read is taken as the file at the path given: its artifacts
// are found beside that path and its messages name it; the file itself is
// not read.
TEST_F(LoadTest, TextLoadsAsTheFileAtItsPath) {
    dir.write("targets/cap.json", kCap);
    const fs::path named = dir.path() / "targets" / "board.yaml";  // never written
    const auto p = Profile::load_text(named, "capability: cap.json\njpeg_quality: 70\n");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_TRUE(p->capability);
    EXPECT_EQ(p->jpeg_quality, 70u);

    // This text fails before any artifact is needed, so the path in the message can only come from
    // the argument.
    const auto refused = Profile::load_text(named, "bogus: 1\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, named.string() + ": unknown profile key: bogus");
}

// The capability lies outside the profile's folder, so putting that folder in front of its path
// would make the read fail.
TEST_F(LoadTest, AbsoluteArtifactPathIsUsedUnchanged) {
    const fs::path cap = dir.write("elsewhere/c.json", kCap);
    dir.write("targets/board.yaml", "capability: '" + cap.string() + "'\n");
    const auto p = Profile::load(dir.path() / "targets" / "board.yaml");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_TRUE(p->capability);
}

TEST_F(LoadTest, MessagesShowTheProfilePathAsGiven) {
    dir.write("t/p.yaml", "bogus: 1\n");
    // Joined as text because operator/ treats a right-hand side that starts with a slash as
    // absolute and would drop the folder. The double slash and the dot must come back in the
    // message, which a normalised path would lose.
    const fs::path given = dir.path().string() + "//t/./p.yaml";
    const auto p = Profile::load(given);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message, given.string() + ": unknown profile key: bogus");
}

// A bare name has no folder part, so the message must show missing.json with nothing in front.
// That the calibration is what fails also proves c.json was found, since the capability is read
// first.
TEST_F(LoadTest, BareFileNameReadsArtifactsFromTheCurrentFolder) {
    dir.write("p.yaml", "capability: c.json\ncalibration: missing.json\n");
    dir.write("c.json", kCap);
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. It is put back before the first assertion,
    // because a failing ASSERT leaves the function at once and later tests would run in a folder
    // that is about to vanish.
    fs::current_path(dir.path());
    const auto p = Profile::load("p.yaml");
    fs::current_path(before);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message, "cannot read calibration missing.json: No such file or directory");
}

// The near misses of the refusing tables, which have to load. An empty cap or cal means that file
// is not written.
TEST_F(LoadTest, ArtifactChecksThatPass) {
    struct Row {
        std::string label;
        std::string profile;
        std::string cap;
        std::string cal;
    };
    // Hardware JPEG is checked against codecs only when a capability is named, and board and
    // target are compared only when both files are. Boards 1 and 2 pass because a value that is
    // not text counts as no text on both sides; a number against a text still differs, as the
    // revision row above shows. A null status is simply not stale.
    const Row rows[] = {
        {"hardware_jpeg_without_capability", "calibration: k.json\nhardware_jpeg: true\n", "", kCal},
        {"calibration_alone_skips_target_check", "calibration: k.json\n", "", with(kCal, {{"board", "\"zz\""}})},
        {"numeric_boards_are_both_no_text", "capability: c.json\ncalibration: k.json\n", with(kCap, {{"board", "1"}}),
         with(kCal, {{"board", "2"}})},
        {"status_any_json_type", "capability: c.json\ncalibration: k.json\n", kCap, with(kCal, {{"status", "null"}})},
        {"extra_members_kept", "capability: c.json\n", with(kCap, {{"extra", "[1]"}}), ""},
        {"leap_day_2000", "calibration: k.json\n", "", with(kCal, {{"measured_at", "\"2000-02-29\""}})},
        {"format_matches_ignoring_case", "capability: c.json\npixel_format: Rgb565\n", kCap, ""},
    };
    for (const Row& r : rows) {
        // Uses its own folder per row instead of the fixture's, so a c.json from an earlier row is
        // not still there for the next.
        TempDir d;
        d.write("p.yaml", r.profile);
        if (!r.cap.empty()) d.write("c.json", r.cap);
        if (!r.cal.empty()) d.write("k.json", r.cal);
        const auto p = Profile::load(d.path() / "p.yaml");
        EXPECT_TRUE(p) << r.label << ": " << p.error().message;
    }
}

TEST_F(LoadTest, UnreadableArtifactIsAValidationError) {
    // Removing the permissions has no effect for root, so the load would succeed and the test
    // would fail for the wrong reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
    const fs::path cap = dir.write("c.json", kCap);
    fs::permissions(cap, fs::perms::none);
    dir.write("p.yaml", "capability: c.json\n");
    const auto p = Profile::load(dir.path() / "p.yaml");
    ASSERT_FALSE(p);
    // Even an error from the operating system counts as Validation when it concerns an artifact;
    // only the profile's own file gives Io.
    EXPECT_EQ(p.error().kind, ProfileErrorKind::Validation);
    EXPECT_EQ(p.error().message, "cannot read capability " + cap.string() + ": Permission denied");
}

TEST_F(LoadTest, ArtifactThatIsNotARegularFileIsNotOpenedForReading) {
    const fs::path fifo = dir.path() / "c.json";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. If the loader opened it before checking the file type, this test would hang and
    // not fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.write("p.yaml", "capability: c.json\n");
    const auto p = Profile::load(dir.path() / "p.yaml");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, ProfileErrorKind::Validation);
    EXPECT_EQ(p.error().message, "cannot read capability " + fifo.string() + ": not a regular file");
}

TEST_F(LoadTest, OversizedFilesAreRefused) {
    // The first line takes 8 bytes, which puts the file 8 bytes over the limit. The filler is one
    // long YAML comment, so apart from its size the profile is valid and no other check can refuse
    // it.
    dir.write("p.yaml", "name: a\n" + std::string(max_profile_file_bytes, '#'));
    const auto p = Profile::load(dir.path() / "p.yaml");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, ProfileErrorKind::Io);
    EXPECT_EQ(p.error().message, (dir.path() / "p.yaml").string() + ": file is larger than the limit of 1048576 bytes");
}

// The readers answer on two levels: the outer result fails on a wrong type, and the inner optional
// is empty when the key is absent. An absent key is thus not an error, and the default is left to
// the caller. Auto is returned as 0. The key 1 is a number in the YAML, so asking for the text "1"
// finds nothing.
TEST(ProfileReaders, LookThroughTagsAndIgnoreOtherKeys) {
    const auto root = yaml::parse("!p {a: !x 7, b: !!str auto, c: yes, 1: 5}");
    ASSERT_TRUE(root);
    EXPECT_EQ(read_u32(*root, "a").value(), std::optional<std::uint32_t>(7));
    EXPECT_EQ(read_u32_or_auto(*root, "b").value(), std::optional<std::uint32_t>(0));
    EXPECT_EQ(read_string(*root, "c").value(), std::optional<std::string_view>("yes"));
    EXPECT_EQ(read_bool(*root, "missing").value(), std::optional<bool>());
    EXPECT_EQ(read_u32(*root, "1").value(), std::optional<std::uint32_t>());
}

TEST(ProfileReaders, ArtifactPathResolution) {
    // A profile read from a stream has no folder: what it names is found
    // from the working folder.
    const struct {
        const char* profile;
        const char* artifact;
        const char* read;
    } rows[] = {
        {"targets/board.yaml", "cap.json", "targets/cap.json"},
        {"board.yaml", "cap.json", "cap.json"},
        {"/a/b/board.yaml", "../c/cap.json", "/a/b/../c/cap.json"},
        {"targets/board.yaml", "/abs/cap.json", "/abs/cap.json"},
        {"/dev/stdin", "cap.json", "cap.json"},
        {"/dev/fd/7", "targets/cap.json", "targets/cap.json"},
        {"/proc/self/fd/0", "../cap.json", "../cap.json"},
        {"/dev/fd/../fd/0", "/abs/cap.json", "/abs/cap.json"},
    };
    for (const auto& row : rows) EXPECT_EQ(resolve_artifact_path(row.profile, row.artifact), fs::path(row.read)) << row.profile;
}

// The text must be four, two and two digits with hyphens between and nothing after, so signs,
// single digits, a time or a trailing blank are refused. The day is checked against the month by
// Gregorian rules: 2000 is a leap year because 400 divides it, 2100 is not because only 100 does.
// Year 0000 is accepted and counts as a leap year.
TEST(ProfileReaders, CalendarDates) {
    struct Row {
        const char* text;
        bool valid;
    };
    const Row rows[] = {
        {"2024-02-29", true},  {"2000-02-29", true},  {"0000-02-29", true},  {"2024-01-31", true},
        {"2024-12-31", true},  {"2024-04-30", true},  {"2023-02-28", true},  {"2023-02-29", false},
        {"2100-02-29", false}, {"2024-13-01", false}, {"2024-00-10", false}, {"2024-04-31", false},
        {"2024-01-00", false}, {"2024-1-05", false},  {"24-01-05", false},   {"2024-01-05T10:00:00Z", false},
        {"2024-01-05-01", false}, {"2024-01-0a", false}, {"+024-01-05", false}, {"2024-01--5", false},
        {"", false},           {"20240105", false},   {"2024-01-05 ", false},
    };
    for (const Row& r : rows) EXPECT_EQ(is_calendar_date(r.text), r.valid) << r.text;
}

}  // namespace
}  // namespace qenc::profile
