/*
 * Checks how command-line target options become one device profile, taken from a profile file, a
 * platform SoC or the built-in host default. Most tests fill a TargetOptions, pass it through
 * resolve_target by way of error_of or resolved, and compare the result with a message or with a
 * profile built directly by Profile. The order of the conflict rules matters, so rows combine
 * several faults and expect the message of the first rule. Turning JPEG off is tested both through
 * resolve_target and directly on a profile, since it rewrites the capability facts as well as the
 * flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "main/target.hpp"
#include "support/member_files.hpp"

namespace qenc::cli::test {
namespace {

namespace fs = std::filesystem;
using qenc::test::TempDir;
using profile::PixelFormat;
using profile::Profile;

// The codec list that replaces absent, empty or malformed codec facts once JPEG is disabled. Order
// counts, because it is compared as a JSON array.
const std::vector<std::string> kDefaultCodecs{"store", "qoi", "rle16", "rle16_a8", "rle32", "png", "anim_qoi"};
constexpr const char* kNoCodecsLeft =
    "--disable-jpeg leaves no supported image codecs in this profile; declare the required non-JPEG codecs or keep "
    "JPEG enabled";

// Flattens the outcome to one string, so a test needs a single comparison. Success gives
// "resolved", a driver error gives its bare message, and the other alternative gets the
// "diagnostic: " prefix, so a comparison also shows which kind of error came back.
std::string error_of(const TargetOptions& options) {
    auto r = resolve_target(options);
    if (r) return "resolved";
    if (const auto* e = std::get_if<DriverError>(&r.error())) return e->message;
    return "diagnostic: " + std::get<diagnostics::Diagnostic>(r.error()).message;
}

// Uses EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
// in a function that returns one. On failure the host profile is returned so that the caller can
// carry on; error_of resolves the options a second time, only to build the failure message.
Profile resolved(const TargetOptions& options) {
    auto r = resolve_target(options);
    EXPECT_TRUE(r.has_value()) << error_of(options);
    return r ? *r : Profile::default_host(PixelFormat::Rgb565);
}

// Compares these five fields only; a difference in another field, such as the JPEG flags, goes
// unnoticed here.
void expect_same_target(const Profile& got, const Profile& want) {
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.pixel_format, want.pixel_format);
    EXPECT_EQ(got.target_profile_id, want.target_profile_id);
    EXPECT_EQ(got.image_cache_budget_bytes, want.image_cache_budget_bytes);
    EXPECT_TRUE(got.capability == want.capability);
}

TEST(IsJpegCodec, NamesInAnyAsciiCase) {
    for (const char* yes : {"jpeg", "JPEG", "Jpeg", "jpeg_a8", "JPEG_A8"}) EXPECT_TRUE(is_jpeg_codec(yes)) << yes;
    // The whole name must match: a trailing space, a missing underscore or an extra character
    // makes it a different codec.
    for (const char* no : {"jpg", "jpeg ", "jpeg_a", "jpega8", "png", "", "jpeg_A8x"})
        EXPECT_FALSE(is_jpeg_codec(no)) << no;
}

TEST(ParsePixelFormat, ExactNamesOnly) {
    EXPECT_EQ(parse_pixel_format("rgb565").value(), PixelFormat::Rgb565);
    EXPECT_EQ(parse_pixel_format("rgb888").value(), PixelFormat::Rgb888);
    EXPECT_EQ(parse_pixel_format("argb8888").value(), PixelFormat::Argb8888);
    // The second string is the rejected text as the message shows it, in quotes and with inner
    // quotes escaped, so that an empty name is still visible as "".
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"RGB565", "\"RGB565\""}, {"", "\"\""}, {"rgb\"444", "\"rgb\\\"444\""}}) {
        auto r = parse_pixel_format(text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, "QENC-RS-PIXEL-FORMAT");
        EXPECT_EQ(r.error().severity, diagnostics::Severity::Error);
        EXPECT_EQ(r.error().message, "unsupported pixel format: " + shown + "; expected rgb565, rgb888 or argb8888");
    }
}

TEST(ResolveTarget, ConflictRulesComeFirstAndInOrder) {
    TempDir dir;
    const fs::path missing = dir / "missing.yaml";
    struct Row {
        const char* label;
        TargetOptions options;
        std::string message;
    };
    std::vector<Row> rows;
    // Breaks several rules at once: the profile file is missing and the SoC name is bogus. Getting
    // the exclusivity message shows that this rule is decided before either one is looked up.
    TargetOptions both;
    both.profile = missing;
    both.platform_soc = "bogus";
    both.psram = true;
    rows.push_back({"profile with soc", both, "--profile and --platform-soc are mutually exclusive"});
    // Each of the five switches gives two rows, one without a profile and one with a missing
    // profile file. push_back copies the options, so setting o.profile afterwards leaves the first
    // row as it was.
    for (int flag = 0; flag < 5; ++flag) {
        TargetOptions o;
        o.pixel_format = "rgb444";  // rule 2 wins over the host pixel format too
        bool* switches[] = {&o.psram, &o.software_jpeg, &o.hardware_jpeg, &o.vxa, &o.dma2d};
        *switches[flag] = true;
        rows.push_back({"switch without soc", o, "platform capability flags require --platform-soc"});
        o.profile = missing;
        rows.push_back({"switch with profile", o, "platform capability flags require --platform-soc"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(error_of(row.options), row.message);
    }
}

TEST(ResolveTarget, HostProfileForThePixelFormat) {
    expect_same_target(resolved(TargetOptions{}), Profile::default_host(PixelFormat::Rgb565));

    TargetOptions argb;
    argb.pixel_format = "argb8888";
    expect_same_target(resolved(argb), Profile::default_host(PixelFormat::Argb8888));

    TargetOptions cache;
    // The largest 32-bit value must arrive unchanged, without wrapping or clamping.
    cache.image_cache_bytes = 4294967295u;
    EXPECT_EQ(resolved(cache).image_cache_budget_bytes, 4294967295u);

    TargetOptions bad;
    bad.pixel_format = "rgb444";
    EXPECT_EQ(error_of(bad), "diagnostic: unsupported pixel format: \"rgb444\"; expected rgb565, rgb888 or argb8888");
}

TEST(ResolveTargetDeathTest, RejectedHostPixelFormatEndsWithStatusTwo) {
    TargetOptions bad;
    bad.pixel_format = "rgb444";
    // The call runs in a child process, because it exits instead of returning. The pattern is
    // matched against standard error, where the quotes around rgb444 are escaped as JSON, and ".*"
    // skips whatever follows the severity.
    EXPECT_EXIT(static_cast<void>(resolve_target_profile(bad)), ::testing::ExitedWithCode(2),
                "^\\[\n  \\{\n    \"code\": \"QENC-RS-PIXEL-FORMAT\",\n    \"message\": \"unsupported pixel format: "
                "\\\\\"rgb444\\\\\"; expected rgb565, rgb888 or argb8888\",\n    \"severity\": \"error\",.*\n\\]\n$");
}

TEST(ResolveTarget, ProfileFileKeepsItsOwnPixelFormatAndCacheUnlessOverridden) {
    TempDir dir;
    const fs::path file = dir.write("board.yaml", std::string_view("name: board\npixel_format: rgb565\n"
                                                                   "image_cache_budget_bytes: 4096\n"));
    TargetOptions o;
    o.profile = file;
    // Has no effect when a profile file is given: the file's rgb565 stays, as the check below
    // shows.
    o.pixel_format = "rgb888";
    Profile p = resolved(o);
    EXPECT_EQ(p.name, "board");
    EXPECT_EQ(p.pixel_format, PixelFormat::Rgb565);
    EXPECT_EQ(p.image_cache_budget_bytes, 4096u);

    // Zero is a real override, not "unset": the budget drops from the file's 4096 to 0.
    o.image_cache_bytes = 0;
    EXPECT_EQ(resolved(o).image_cache_budget_bytes, 0u);

    o.profile = dir / "missing.yaml";
    EXPECT_EQ(error_of(o), Profile::load(dir / "missing.yaml").error().message);
}

TEST(ResolveTarget, PlatformProfileAppliesFlagsAndCacheThere) {
    TargetOptions o;
    o.platform_soc.emplace("noxav");
    o.pixel_format = "rgb888";
    o.psram = true;
    o.software_jpeg = true;
    o.vxa = true;
    o.image_cache_bytes = 65536;
    // The expected profile comes from calling from_platform with the same settings. The booleans
    // are positional: the false values stand for the hardware_jpeg and dma2d options, which are
    // left unset.
    expect_same_target(resolved(o), *Profile::from_platform("noxav", "rgb888", true, true, false, true, false, 65536));

    o.platform_soc = "zzz";
    EXPECT_EQ(error_of(o),
              Profile::from_platform("zzz", "rgb888", true, true, false, true, false, 65536).error().message);
    // The SoC is known again, but now the pixel format is the one refused, and from_platform's own
    // message must come through unaltered.
    o.platform_soc = "noxav";
    o.pixel_format = "argb8888";
    EXPECT_EQ(error_of(o),
              Profile::from_platform("noxav", "argb8888", true, true, false, true, false, 65536).error().message);
}

TEST(ResolveTarget, DisableJpegOnAPlatformProfile) {
    TargetOptions o;
    o.platform_soc.emplace("noxav");
    o.psram = true;
    // Requested together with disable_jpeg, so the checks below show that disabling wins over the
    // hardware switch.
    o.hardware_jpeg = true;
    o.disable_jpeg = true;
    Profile p = resolved(o);
    EXPECT_FALSE(p.image_auto_allow_lossy);
    EXPECT_FALSE(p.hardware_jpeg);
    EXPECT_FALSE(p.animation_speed_hardware_jpeg);
    ASSERT_TRUE(p.capability.has_value());
    EXPECT_EQ((*p.capability)["codecs"], nlohmann::json(kDefaultCodecs));
    EXPECT_EQ((*p.capability)["acceleration"]["jpeg"], "unavailable");
    EXPECT_EQ((*p.capability)["acceleration"]["memory"], "psram");
    EXPECT_EQ((*p.capability)["board"], "noxav-effective-build") << "other facts stay";
}

TEST(ResolveTarget, DisableJpegClearsHardwareJpegOfAProfileFile) {
    TempDir dir;
    // Mixes plain and upper-case JPEG names with "qoi", and gives acceleration a second key, so
    // the test can tell removing JPEG from replacing the whole facts.
    nlohmann::json cap = {{"schema_version", 1},
                          {"board", "b"},
                          {"target", "t"},
                          {"panel", "p"},
                          {"pixel_formats", {"rgb565"}},
                          {"codecs", {"qoi", "jpeg", "JPEG_A8"}},
                          {"alpha_modes", {"opaque"}},
                          {"acceleration", {{"jpeg", "hardware"}, {"dma2d", "enabled"}}},
                          {"zaf_revision", "r1"}};
    dir.write("cap.json", json::to_compact(cap));
    const fs::path file = dir.write("board.yaml", std::string_view("name: board\ncapability: cap.json\n"
                                                                   "hardware_jpeg: true\n"
                                                                   "animation_speed_hardware_jpeg: true\n"));
    TargetOptions o;
    o.profile = file;
    // Confirms that the flag was loaded as true; otherwise the EXPECT_FALSE checks below could
    // pass without anything having been cleared.
    ASSERT_TRUE(resolved(o).hardware_jpeg) << "fixture";
    o.disable_jpeg = true;
    Profile p = resolved(o);
    EXPECT_FALSE(p.hardware_jpeg);
    EXPECT_FALSE(p.animation_speed_hardware_jpeg);
    EXPECT_FALSE(p.image_auto_allow_lossy);
    EXPECT_EQ((*p.capability)["codecs"], nlohmann::json({"qoi"}));
    EXPECT_EQ((*p.capability)["acceleration"], nlohmann::json({{"jpeg", "unavailable"}, {"dma2d", "enabled"}}));
}

TEST(ApplyDisableJpeg, CapabilityFactsTable) {
    const nlohmann::json defaults(kDefaultCodecs);
    struct Row {
        const char* label;
        std::optional<nlohmann::json> facts;
        std::optional<nlohmann::json> expected;  // nothing: the no-codecs error
    };
    // An empty codec list falls back to the defaults, but a list that becomes empty by removing
    // JPEG is an error. Entries that are not strings, such as 3, are kept. An acceleration object
    // gets jpeg set to "unavailable" even if it had no such key, a text value is left alone, and a
    // missing one is not added.
    const std::vector<Row> rows{
        {"absent facts", std::nullopt, nlohmann::json{{"codecs", defaults}}},
        {"facts not an object", nlohmann::json("text"), nlohmann::json{{"codecs", defaults}}},
        {"mixed codecs", nlohmann::json{{"codecs", {"JPEG", "png", 3}}}, nlohmann::json{{"codecs", {"png", 3}}}},
        {"only jpeg", nlohmann::json{{"codecs", {"jpeg_a8"}}}, std::nullopt},
        {"empty codecs", nlohmann::json{{"codecs", nlohmann::json::array()}}, nlohmann::json{{"codecs", defaults}}},
        {"codecs not an array", nlohmann::json{{"codecs", "jpeg"}}, nlohmann::json{{"codecs", defaults}}},
        {"acceleration object",
         nlohmann::json{{"codecs", {"qoi"}}, {"acceleration", {{"jpeg", "hardware"}, {"dma2d", "enabled"}}}},
         nlohmann::json{{"codecs", {"qoi"}}, {"acceleration", {{"jpeg", "unavailable"}, {"dma2d", "enabled"}}}}},
        {"acceleration without jpeg", nlohmann::json{{"codecs", {"qoi"}}, {"acceleration", nlohmann::json::object()}},
         nlohmann::json{{"codecs", {"qoi"}}, {"acceleration", {{"jpeg", "unavailable"}}}}},
        {"acceleration text", nlohmann::json{{"codecs", {"qoi"}}, {"acceleration", "fast"}},
         nlohmann::json{{"codecs", {"qoi"}}, {"acceleration", "fast"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Profile p = Profile::default_host(PixelFormat::Rgb565);
        // Both flags start as true so that the final check can see them being cleared.
        p.hardware_jpeg = true;
        p.animation_speed_hardware_jpeg = true;
        if (row.facts) p.capability.emplace(*row.facts);
        // Changes p in place and returns only success or an error, so the results are read from p.
        auto r = apply_disable_jpeg(p);
        if (!row.expected) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, kNoCodecsLeft);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().message;
        ASSERT_TRUE(p.capability.has_value());
        EXPECT_EQ(*p.capability, *row.expected);
        EXPECT_FALSE(p.hardware_jpeg || p.animation_speed_hardware_jpeg || p.image_auto_allow_lossy);
    }
}

}  // namespace
}  // namespace qenc::cli::test
