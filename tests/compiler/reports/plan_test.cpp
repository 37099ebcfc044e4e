// The execution plan document and its file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "reports/plan.hpp"
#include "compiler/reports/records.hpp"

namespace qenc::codegen {
namespace {

namespace fs = std::filesystem;
using test::font_binary;
using test::image_blob;
using test::image_meta;

// Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs. A
// file that cannot be opened reads as an empty string, so a missing golden copy shows up as a text
// mismatch, not as an exception.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Carries neither capability nor calibration data, so a plan built from it unchanged has a null
// target and reads conservative_uncalibrated.
profile::Profile host() { return profile::Profile::default_host(profile::PixelFormat::Rgb565); }

// Sets five fields to different non-zero values and leaves the others at their defaults; the
// emitted object still lists all eleven members.
requirements::BundleRequirements sample_requirements() {
    requirements::BundleRequirements r;
    r.scene_count = 1;
    r.list_count = 2;
    r.list_max_slots = 8;
    r.text_slots = 5;
    r.glyph_run_slots = 40;
    return r;
}

// Fixes the scene name, source and requirements so that a test passes only what it varies. The
// literals "Main" and "main.json" are checked again further down.
json::Value plan(const profile::Profile& profile, const std::vector<scene::CompiledResource>& resources = {},
                 std::uint32_t content_id = 0x1A2B) {
    return execution_plan_document("Main", "main.json", profile, content_id, sample_requirements(), resources);
}

// Only the capability decides decision_quality: its mere presence gives capability_validated, even
// when it is an array with no usable members, while calibration alone stays
// conservative_uncalibrated. Both objects are reduced to fixed members. The capability's "target"
// comes out as "soc", unlisted keys such as "codecs" and "extra" are dropped, and members that
// cannot be found become null.
TEST(ExecutionPlan, TargetCalibrationAndDecisionQuality) {
    struct Row {
        const char* capability;
        const char* calibration;
        const char* target;
        const char* calibration_out;
        const char* quality;
    };
    const Row rows[] = {
        {nullptr, nullptr, "null", "null", "conservative_uncalibrated"},
        {R"({"board": "devkit", "target": "noxa7", "codecs": ["qoi"]})", nullptr,
         R"({"board": "devkit", "panel": null, "soc": "noxa7"})", "null", "capability_validated"},
        {nullptr, R"({"board": "devkit", "measured_at": "2026-01-02", "status": {"ok": true}, "extra": 1})", "null",
         R"({"board": "devkit", "measured_at": "2026-01-02", "status": {"ok": true}})", "conservative_uncalibrated"},
        {R"([1, 2])", R"("text")", R"({"board": null, "panel": null, "soc": null})",
         R"({"board": null, "measured_at": null, "status": null})", "capability_validated"},
    };
    for (const Row& row : rows) {
        profile::Profile profile = host();
        // A null pointer in the row leaves the optional empty. That differs from a value of the
        // wrong shape, which yields an object full of nulls instead of a plain null.
        if (row.capability != nullptr) profile.capability = profile::OptionalJson(json::Value::parse(row.capability));
        if (row.calibration != nullptr) {
            profile.calibration = profile::OptionalJson(json::Value::parse(row.calibration));
        }
        const json::Value document = plan(profile);
        EXPECT_EQ(document["target"], json::Value::parse(row.target));
        EXPECT_EQ(document["calibration"], json::Value::parse(row.calibration_out));
        EXPECT_EQ(document["decision_quality"], row.quality);
    }
}

// The content id is a string of eight lowercase hex digits, zero included. A plan without
// resources keeps both lists as empty arrays, so a reader can loop over them without a null check.
TEST(ExecutionPlan, ContentIdAndEmptyResources) {
    EXPECT_EQ(plan(host(), {}, 0x1A2B)["content_id"], "0x00001a2b");
    EXPECT_EQ(plan(host(), {}, 0)["content_id"], "0x00000000");
    const json::Value document = plan(host());
    EXPECT_EQ(document["resources"], json::Value::array());
    EXPECT_EQ(document["fonts"], json::Value::array());
    EXPECT_EQ(document["schema_version"], 2);
    // The version is written out here, so this line has to change together with the version the
    // emitter reports.
    EXPECT_EQ(document["qenc_version"], "0.7.0");
    EXPECT_EQ(document["scene"], "Main");
    EXPECT_EQ(document["source"], "main.json");
    EXPECT_EQ(document["requirements"], sample_requirements().to_json());
    // The line above compares to_json with itself and would accept a lost or added member; the
    // fixed count catches that.
    EXPECT_EQ(document["requirements"].size(), 11u);
}

// Entries are sorted by id, and equal ids keep the order in which they came in: 7, 3 and 7 become
// 3, first, second. Nothing is merged here, unlike in image_usage_summary, where the last record
// for an id replaces earlier ones.
TEST(ExecutionPlan, EveryPairKeptInIdOrder) {
    scene::ResourceMeta first = image_meta("qoi", 1, 10);
    first.source_path = "first.png";
    scene::ResourceMeta second = image_meta("qoi", 2, 20);
    second.source_path = "second.png";
    const scene::ResourceMeta three = image_meta("store", 3, 30);
    const std::vector<scene::CompiledResource> resources = {image_blob({{7, first}, {3, three}}),
                                                            image_blob({{7, second}})};
    const json::Value entries = plan(host(), resources)["resources"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["resource_id"], 3);
    EXPECT_EQ(entries[1]["source"], "first.png");
    EXPECT_EQ(entries[2]["source"], "second.png");
}

// A font is listed only if it has a record whose codec is exactly "font". The changed copy still
// has the Font kind but drops out over its capital letter, and the bare resource drops out despite
// its font-like file name. Unlike image entries, fonts keep their input order: id 2 comes before
// id 1.
TEST(ExecutionPlan, FontsOnlyFromFontFacts) {
    scene::CompiledResource not_font = font_binary(4, "x.ttf", 10, 10);
    not_font.meta->codec = "Font";
    scene::CompiledResource bare;
    bare.name = "font9.qfb";
    const std::vector<scene::CompiledResource> resources = {font_binary(2, "b.ttf", 12, 30), not_font, bare,
                                                            font_binary(1, "a.ttf", 16, 40)};
    const json::Value fonts = plan(host(), resources)["fonts"];
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0]["source"], "b.ttf");
    EXPECT_EQ(fonts[1]["source"], "a.ttf");
}

// The key list is compared as a whole, so a new profile member must be added here too, at its
// alphabetical place. The cache budget appears twice in the document, under the profile and under
// resource_budget, and both are checked.
TEST(ExecutionPlan, ProfileMembers) {
    profile::Profile profile = host();
    profile.image_codec = profile::ImageCodecMode::Size;
    profile.image_cache_budget_bytes = 4096;
    const json::Value members = plan(profile)["profile"];
    std::vector<std::string> keys;
    for (const auto& item : members.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"animation_frame_budget_bytes", "animation_max_players",
                                              "animation_speed_hardware_jpeg", "id", "image_auto_allow_lossy",
                                              "image_auto_min_pixels", "image_auto_min_savings_percent",
                                              "image_cache_budget_bytes", "image_cache_enabled", "image_codec",
                                              "name", "pixel_format"}));
    EXPECT_EQ(members["image_codec"], "size");
    EXPECT_EQ(members["pixel_format"], "rgb565");
    EXPECT_EQ(members["name"], "host_rgb565");
    EXPECT_EQ(members["id"], fmt::format("0x{:08x}", profile.target_profile_id));
    EXPECT_EQ(plan(profile)["resource_budget"]["image_cache_budget_bytes"], 4096);
}

// The whole text for a scene with a blob of three images and a font, next
// to the golden copy; a plan of nothing is shorter and ends the same way.
TEST(ExecutionPlan, TextMatchesGoldenCopy) {
    profile::Profile profile = host();
    // Equal to the decoded size of the one initially visible image, so the static set just fits; a
    // single byte less would count as exceeding the budget.
    profile.image_cache_budget_bytes = 1000;
    profile.capability = profile::OptionalJson(json::Value::parse(R"({"board": "devkit", "target": "noxa7"})"));

    scene::ResourceMeta logo = image_meta("qoi", 400, 1000);
    logo.source_path = "assets/logo.png";
    logo.scene_referenced = true;
    logo.initially_visible = true;
    logo.content_hash = 0xDEADBEEF;
    // Shares its source path with the logo but has its own codec and dimensions, which makes the
    // two variants of one source.
    scene::ResourceMeta logo_small = image_meta("store", 256, 256);
    logo_small.source_path = "assets/logo.png";
    logo_small.width = 8;
    logo_small.height = 16;
    scene::ResourceMeta icon = image_meta("vector", 120, 0);
    // The space after \xFF also ends the hex escape, which would otherwise take in any hex digits
    // that followed.
    icon.source_path = "assets/\xFF icon.svg";  // not UTF-8: written with U+FFFD
    icon.vector = vector::PayloadStats{.points = 12, .paths = 2, .morph = false};
    // The images are listed as 2, 1, 3, so the text also depends on the sorting by id.
    const std::vector<scene::CompiledResource> resources = {
        image_blob({{2, logo}, {1, logo_small}, {3, icon}}, 900), font_binary(0x10, "fonts/Sans.ttf", 14, 2048)};

    const std::string text =
        execution_plan_text("Main Screen", "main.json", profile, 0x1A2B, sample_requirements(), resources);
    // QENC_TEST_FIXTURES has to be a string literal, because it is joined to the path at compile
    // time. A change in layout, key order or wording shows up here and needs a new golden copy.
    EXPECT_EQ(text, read(QENC_TEST_FIXTURES "/reports/main.execution.json"));
    ASSERT_TRUE(json::parse(text).has_value());

    const std::string shorter = execution_plan_text("M", "m.json", host(), 0, {}, {});
    EXPECT_LT(shorter.size(), text.size());
    EXPECT_EQ(shorter.substr(shorter.size() - 2), "}\n");
    EXPECT_TRUE(json::parse(shorter).has_value());
}

}  // namespace
}  // namespace qenc::codegen
