/*
 * Checks the Profile that Profile::from_platform derives from a target name, a pixel format and a
 * set of build flags. The tests call it through derive(), which spreads a Flags value over the
 * positional arguments, and then read either the Profile or the ProfileError held in the
 * std::expected. Where one result depends on several inputs, a table of rows is looped over
 * instead of repeating the test body. The tests share no state and can run in any order.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "profile/profile.hpp"

namespace qenc::profile {
namespace {

// The defaults mean no accelerator, no PSRAM and no cache override, so a test names only what it
// turns on. Designated initializers must follow declaration order, so moving a member can stop the
// rows below from compiling.
struct Flags {
    bool psram = false;
    bool software_jpeg = false;
    bool hardware_jpeg = false;
    bool vxa = false;
    bool dma2d = false;
    std::optional<std::uint32_t> cache = std::nullopt;
};

// Keeps the argument order in one place. The five flags in the middle are all bool, so two swapped
// by mistake would still compile.
std::expected<Profile, ProfileError> derive(std::string_view target, std::string_view format, Flags f = {}) {
    return Profile::from_platform(target, format, f.psram, f.software_jpeg, f.hardware_jpeg, f.vxa, f.dma2d, f.cache);
}

// The target has surrounding whitespace and capitals and the format has capitals, yet the name
// comes out as noxav_rgb565_internal: both are normalised before the name is built.
TEST(PlatformProfile, InternalClass) {
    const auto p = derive(" \tNOXAV\n", "RGB565");
    // ASSERT leaves the test here on failure, because reading through an expected that holds an
    // error is undefined.
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->name, "noxav_rgb565_internal");
    EXPECT_EQ(p->pixel_format, PixelFormat::Rgb565);
    EXPECT_EQ(p->image_codec, ImageCodecMode::Auto);
    EXPECT_EQ(p->resource_alignment, 4u);
    EXPECT_EQ(p->stride_alignment, 4u);
    EXPECT_EQ(p->tile_width, 0u);
    EXPECT_EQ(p->tile_height, 0u);
    EXPECT_EQ(p->image_auto_min_pixels, 16384u);
    EXPECT_EQ(p->image_auto_min_savings_percent, 50u);
    EXPECT_EQ(p->image_cache_budget_bytes, 98304u);
    EXPECT_EQ(p->animation_frame_budget_bytes, 65536u);
    EXPECT_EQ(p->target_profile_id, 0x4FE9540Fu);
    EXPECT_EQ(p->tile_index_min_commands, 16u);
    EXPECT_EQ(p->jpeg_quality, 85u);
    EXPECT_EQ(p->animation_max_players, 4u);
    EXPECT_TRUE(p->image_cache_enabled);
    EXPECT_TRUE(p->image_auto_allow_lossy);
    EXPECT_FALSE(p->hardware_jpeg);
    EXPECT_FALSE(p->animation_speed_hardware_jpeg);
    EXPECT_FALSE(p->calibration);
    ASSERT_TRUE(p->capability);
    // Comparing the compact text pins the entire object: its keys and their alphabetical order,
    // the order inside the arrays, and schema_version being a number. Adding a capability key or a
    // codec changes this string too.
    EXPECT_EQ(json::to_compact(*p->capability),
              R"({"acceleration":{"dma2d":"unavailable","jpeg":"unavailable","memory":"internal","vxa":"unavailable"},)"
              R"("alpha_modes":["opaque","a8_plane"],"board":"noxav-effective-build",)"
              R"("codecs":["store","qoi","rle16","rle16_a8","rle32","png","anim_qoi"],"panel":"application-defined",)"
              R"("pixel_formats":["rgb565"],"schema_version":1,"target":"noxav","zaf_revision":"effective-build"})");
}

// Against the internal class, PSRAM raises both alignments from 4 to 64 and the cache budget from
// 98304 to 2097152, and lowers the minimum pixel count from 16384 to 4096. The vxa and dma2d flags
// are set so that their entries turn from unavailable to enabled.
TEST(PlatformProfile, PsramClass) {
    const auto p = derive("noxav", "rgb565", {.psram = true, .vxa = true, .dma2d = true});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "noxav_rgb565_psram");
    EXPECT_EQ(p->resource_alignment, 64u);
    EXPECT_EQ(p->stride_alignment, 64u);
    EXPECT_EQ(p->image_auto_min_pixels, 4096u);
    EXPECT_EQ(p->image_auto_min_savings_percent, 25u);
    EXPECT_EQ(p->image_cache_budget_bytes, 2097152u);
    EXPECT_EQ(p->animation_frame_budget_bytes, 2097152u);
    EXPECT_EQ(p->target_profile_id, 0xD292B031u);
    const auto& acc = (*p->capability)["acceleration"];
    EXPECT_EQ(acc["memory"], "psram");
    EXPECT_EQ(acc["vxa"], "enabled");
    EXPECT_EQ(acc["dma2d"], "enabled");
}

// With the two rgb565 ids above, these make four different ids, one for each pairing of format and
// memory class. The rgb888 format also adds straight to the alpha modes.
TEST(PlatformProfile, Rgb888IdsAndAlphaModes) {
    const auto internal = derive("noxav", "rgb888");
    const auto psram = derive("noxav", "rgb888", {.psram = true});
    ASSERT_TRUE(internal && psram);
    EXPECT_EQ(internal->target_profile_id, 0x76CEF557u);
    EXPECT_EQ(psram->target_profile_id, 0x0121CD34u);
    EXPECT_EQ((*internal->capability)["alpha_modes"], nlohmann::json::array({"opaque", "a8_plane", "straight"}));
    EXPECT_EQ((*internal->capability)["pixel_formats"], nlohmann::json::array({"rgb888"}));
}

// Without PSRAM the exact name noxat gives 65, even with hardware JPEG; noxat2 gets 50, so the
// match is not by prefix. With PSRAM the target makes no difference in these rows: 25, or 15 once
// hardware JPEG is on. Software JPEG does not lower it.
TEST(PlatformProfile, SavingsPercent) {
    struct Row {
        const char* target;
        Flags flags;
        std::uint32_t savings;
    };
    const Row rows[] = {
        {"noxat", {}, 65},
        {"NOXAT ", {}, 65},
        {"noxat", {.hardware_jpeg = true}, 65},
        {"noxat", {.psram = true}, 25},
        {"noxat", {.psram = true, .hardware_jpeg = true}, 15},
        {"noxat2", {}, 50},
        {"noxav", {.psram = true, .software_jpeg = true}, 25},
        {"noxav", {.psram = true, .hardware_jpeg = true}, 15},
    };
    for (const Row& r : rows) {
        const auto p = derive(r.target, "rgb565", r.flags);
        ASSERT_TRUE(p) << r.target;
        EXPECT_EQ(p->image_auto_min_savings_percent, r.savings) << r.target;
    }
}

// A cache size of zero acts like no override, giving the default of the memory class: 98304 or
// 2097152. A nonzero size such as 123456 replaces the default in both classes.
TEST(PlatformProfile, ImageCacheOverride) {
    struct Row {
        bool psram;
        std::optional<std::uint32_t> cache;
        std::uint32_t budget;
    };
    const Row rows[] = {
        {false, 0u, 98304}, {true, 0u, 2097152}, {false, 123456u, 123456}, {true, 123456u, 123456},
        {false, std::nullopt, 98304},
    };
    for (const Row& r : rows) {
        const auto p = derive("noxav", "rgb565", {.psram = r.psram, .cache = r.cache});
        ASSERT_TRUE(p);
        EXPECT_EQ(p->image_cache_budget_bytes, r.budget);
    }
}

// Either flag adds the JPEG codecs. When both are set, hardware wins in the acceleration entry.
TEST(PlatformProfile, JpegFlags) {
    struct Row {
        Flags flags;
        bool codecs_have_jpeg;
        const char* jpeg;
        bool hardware_jpeg;
    };
    const Row rows[] = {
        {{}, false, "unavailable", false},
        {{.software_jpeg = true}, true, "software", false},
        {{.hardware_jpeg = true}, true, "hardware", true},
        {{.software_jpeg = true, .hardware_jpeg = true}, true, "hardware", true},
    };
    for (const Row& r : rows) {
        const auto p = derive("noxav", "rgb565", r.flags);
        ASSERT_TRUE(p);
        const auto& codecs = (*p->capability)["codecs"];
        if (r.codecs_have_jpeg) {
            // The size is asserted first so that the indexes below exist. The seven base codecs
            // fill 0 to 6, and the JPEG pair is appended at 7 and 8.
            ASSERT_EQ(codecs.size(), 9u);
            EXPECT_EQ(codecs[7], "jpeg");
            EXPECT_EQ(codecs[8], "jpeg_a8");
        } else {
            ASSERT_EQ(codecs.size(), 7u);
            EXPECT_EQ(codecs[6], "anim_qoi");
        }
        EXPECT_EQ((*p->capability)["acceleration"]["jpeg"], r.jpeg);
        EXPECT_EQ(p->hardware_jpeg, r.hardware_jpeg);
    }
}

TEST(PlatformProfile, Rejects) {
    struct Row {
        const char* target;
        const char* format;
        std::string message;
    };
    const std::string bad_format = "platform profiles require pixel_format rgb565 or rgb888, got ";
    // Messages quote the normalised input, so capitals and outer spaces are gone, even for the
    // accented letter, whose bytes C3 89 become C3 A9. An inner tab is shown escaped. The row with
    // both a bad target and argb8888 reports the target, so that check comes first.
    const Row rows[] = {
        {"noxa-v", "rgb565", "invalid NOX-ZAF target \"noxa-v\"; expected noxa*"},
        {"noxa_v", "rgb565", "invalid NOX-ZAF target \"noxa_v\"; expected noxa*"},
        {"noxa v", "rgb565", "invalid NOX-ZAF target \"noxa v\"; expected noxa*"},
        {"noxa\xC3\xA9", "rgb565", "invalid NOX-ZAF target \"noxa\xC3\xA9\"; expected noxa*"},
        {" NOXA\xC3\x89 ", "rgb565", "invalid NOX-ZAF target \"noxa\xC3\xA9\"; expected noxa*"},
        {"xnoxa", "rgb565", "invalid NOX-ZAF target \"xnoxa\"; expected noxa*"},
        {"nox", "rgb565", "invalid NOX-ZAF target \"nox\"; expected noxa*"},
        {"", "rgb565", "invalid NOX-ZAF target \"\"; expected noxa*"},
        {"noxa\t1", "argb8888", "invalid NOX-ZAF target \"noxa\\t1\"; expected noxa*"},
        {"noxa", "argb8888", bad_format + "\"argb8888\""},
        {"noxa", " RGB444 ", bad_format + "\"rgb444\""},
        {"noxa", "", bad_format + "\"\""},
    };
    for (const Row& r : rows) {
        const auto p = derive(r.target, r.format);
        ASSERT_FALSE(p) << r.target;
        EXPECT_EQ(p.error().kind, ProfileErrorKind::Validation);
        EXPECT_EQ(p.error().message, r.message);
    }
}

// Nothing has to follow the prefix: noxa passes, while nox, one letter shorter, is rejected above.
TEST(PlatformProfile, BarePrefixIsATarget) {
    const auto p = derive("noxa", "rgb565");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "noxa_rgb565_internal");
    EXPECT_EQ((*p->capability)["board"], "noxa-effective-build");
}

}  // namespace
}  // namespace qenc::profile
