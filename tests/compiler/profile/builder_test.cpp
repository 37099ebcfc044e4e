/*
 * Checks how ProfileBuilder::build turns a set of optional settings into a Profile or an error. A
 * setting left alone takes its default, the checks run in a fixed order, and the first that fails
 * supplies the message. An accepted profile gets an id, the CRC-32 of a short text made from its
 * format, alignments and tile size. Tests fill a builder, move it into build and compare the
 * outcome; the refusals share one parameterised body fed by two tables. Messages, defaults and ids
 * are pinned as literals, so changing one in the code means changing it here.
 */
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "profile/profile.hpp"

namespace qenc::profile {
namespace {

TEST(ProfileBuilder, EmptyBuilderTakesEveryDefault) {
    auto p = ProfileBuilder::build({});
    // The text after << is evaluated only when the assertion fails, so error() is not asked of a
    // successful result.
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->name, "host_rgb565");
    EXPECT_EQ(p->pixel_format, PixelFormat::Rgb565);
    EXPECT_EQ(p->pixel_format_name, "RGB565");
    EXPECT_EQ(p->resource_alignment, 64u);
    EXPECT_EQ(p->stride_alignment, 64u);
    EXPECT_EQ(p->tile_width, 64u);
    EXPECT_EQ(p->tile_height, 64u);
    EXPECT_EQ(p->tile_index_min_commands, 16u);
    EXPECT_EQ(p->static_bake_min_commands, 0u);
    EXPECT_EQ(p->image_compress_min_pixels, 0u);
    EXPECT_EQ(p->image_auto_min_pixels, 0u);
    EXPECT_EQ(p->image_auto_min_savings_percent, 0u);
    EXPECT_EQ(p->image_cache_budget_bytes, 0u);
    EXPECT_EQ(p->jpeg_quality, 85u);
    EXPECT_EQ(p->animation_max_players, 4u);
    EXPECT_EQ(p->animation_frame_budget_bytes, 2097152u);
    EXPECT_TRUE(p->image_cache_enabled);
    EXPECT_TRUE(p->image_auto_allow_lossy);
    EXPECT_FALSE(p->hardware_jpeg);
    EXPECT_FALSE(p->animation_speed_hardware_jpeg);
    EXPECT_EQ(p->image_codec, ImageCodecMode::Default);
    EXPECT_FALSE(p->capability);
    EXPECT_FALSE(p->calibration);
    // The id is pinned twice. The literal catches a change in the hash as well as in the text,
    // while the second check shows the text itself: format, resource alignment, stride alignment,
    // then tile width x height.
    EXPECT_EQ(p->target_profile_id, 0x6942BA48u);
    EXPECT_EQ(p->target_profile_id, crc32::of(std::string_view("RGB565:64:64:64x64")));
}

// default_host returns a Profile directly, with no error to handle. The ids differ through the
// format name alone, and the RGB565 row must give the same id as the empty builder above.
TEST(ProfileBuilder, DefaultHostIds) {
    struct Row {
        PixelFormat format;
        const char* name;
        const char* upper;
        std::uint32_t id;
    };
    const Row rows[] = {
        {PixelFormat::Rgb565, "host_rgb565", "RGB565", 0x6942BA48u},
        {PixelFormat::Rgb888, "host_rgb888", "RGB888", 0x19FBFDBAu},
        {PixelFormat::Argb8888, "host_argb8888", "ARGB8888", 0x1E763BBFu},
    };
    for (const Row& r : rows) {
        const Profile p = Profile::default_host(r.format);
        EXPECT_EQ(p.name, r.name);
        EXPECT_EQ(p.pixel_format, r.format);
        EXPECT_EQ(p.pixel_format_name, r.upper);
        EXPECT_EQ(p.target_profile_id, r.id) << r.name;
        EXPECT_EQ(p.image_codec, ImageCodecMode::Default);
        EXPECT_FALSE(p.capability);
    }
}

// Mixed and upper case are accepted. No name is set in these rows, so the profile is called host_
// plus the lower-cased format. The blank_around_format row further down covers the untrimmed text,
// which is refused.
TEST(ProfileBuilder, PixelFormatIsLowerCasedNotTrimmed) {
    struct Row {
        const char* text;
        PixelFormat format;
        const char* name;
    };
    const Row rows[] = {
        {"ARGB8888", PixelFormat::Argb8888, "host_argb8888"},
        {"Rgb565", PixelFormat::Rgb565, "host_rgb565"},
        {"rgb888", PixelFormat::Rgb888, "host_rgb888"},
    };
    for (const Row& r : rows) {
        ProfileBuilder b;
        b.pixel_format = r.text;
        // The builder is moved away here, so each row needs a new one.
        auto p = ProfileBuilder::build(std::move(b));
        ASSERT_TRUE(p) << r.text;
        EXPECT_EQ(p->pixel_format, r.format);
        EXPECT_EQ(p->name, r.name);
    }
}

// One refused configuration: fill spoils a builder that otherwise holds defaults, and message is
// the complete text expected back, not a part of it.
struct RejectRow {
    // Becomes part of the test name through the lambda at the end of each table, so it may hold
    // only letters, digits and underscores and must be unique within its table.
    const char* label;
    std::function<void(ProfileBuilder&)> fill;
    std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RejectRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const RejectRow& row, std::ostream* os) { *os << row.label; }

// Adds nothing to the parameter handling; it exists so that the Messages and Order tables can run
// the same test body.
class BuildRejects : public testing::TestWithParam<RejectRow> {};

// Whatever setting is at fault, the kind is Validation, so the message is what tells the rows
// apart.
TEST_P(BuildRejects, WithTheFirstFailingCheck) {
    ProfileBuilder b;
    GetParam().fill(b);
    auto p = ProfileBuilder::build(std::move(b));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, ProfileErrorKind::Validation);
    EXPECT_EQ(p.error().message, GetParam().message);
}

// Each row needs one broken rule to be refused. The format message quotes the text after
// lower-casing, with quotes and tabs escaped, and lower-casing goes beyond ASCII: the bytes C3 84
// come back as C3 A4. The codec is compared as written, so "Auto" fails although "auto" is
// allowed. For tiles, 0 means auto only when both sizes are 0, which is why 0 by the default 64 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, BuildRejects,
    testing::Values(
        RejectRow{"blank_around_format", [](ProfileBuilder& b) { b.pixel_format = " RGB565"; },
                  "unknown pixel format \" rgb565\"; expected rgb565, rgb888 or argb8888"},
        RejectRow{"format_needs_quoting", [](ProfileBuilder& b) { b.pixel_format = "Rgb\"565\t"; },
                  "unknown pixel format \"rgb\\\"565\\t\"; expected rgb565, rgb888 or argb8888"},
        RejectRow{"format_full_lower_case", [](ProfileBuilder& b) { b.pixel_format = "\xC3\x84RGB"; },
                  "unknown pixel format \"\xC3\xA4rgb\"; expected rgb565, rgb888 or argb8888"},
        RejectRow{"codec_case_matters", [](ProfileBuilder& b) { b.image_codec = "Auto"; },
                  "image_codec must be 'default', 'auto', 'speed' or 'size', got \"Auto\""},
        RejectRow{"speed_jpeg_without_hw", [](ProfileBuilder& b) { b.animation_speed_hardware_jpeg = true; },
                  "animation_speed_hardware_jpeg requires hardware_jpeg: true"},
        RejectRow{"speed_jpeg_hw_false",
                  [](ProfileBuilder& b) {
                      // Setting hardware_jpeg to false explicitly must be refused just as leaving
                      // it unset is in the row before.
                      b.animation_speed_hardware_jpeg = true;
                      b.hardware_jpeg = false;
                  },
                  "animation_speed_hardware_jpeg requires hardware_jpeg: true"},
        RejectRow{"resource_alignment_0", [](ProfileBuilder& b) { b.resource_alignment = 0; },
                  "resource_alignment must be a power of two"},
        RejectRow{"resource_alignment_48", [](ProfileBuilder& b) { b.resource_alignment = 48; },
                  "resource_alignment must be a power of two"},
        RejectRow{"stride_alignment_0", [](ProfileBuilder& b) { b.stride_alignment = 0; },
                  "stride_alignment must be a power of two"},
        RejectRow{"tile_0_by_64", [](ProfileBuilder& b) { b.tile_width = 0; },
                  "tile size must be 8..65535 or both dimensions auto"},
        RejectRow{"tile_width_7", [](ProfileBuilder& b) { b.tile_width = 7; },
                  "tile size must be 8..65535 or both dimensions auto"},
        RejectRow{"tile_height_65536", [](ProfileBuilder& b) { b.tile_height = 65536; },
                  "tile size must be 8..65535 or both dimensions auto"},
        RejectRow{"savings_101", [](ProfileBuilder& b) { b.image_auto_min_savings_percent = 101; },
                  "image_auto_min_savings_percent must be 0..100"},
        RejectRow{"quality_0", [](ProfileBuilder& b) { b.jpeg_quality = 0; }, "jpeg_quality must be 1..100"},
        RejectRow{"quality_101", [](ProfileBuilder& b) { b.jpeg_quality = 101; }, "jpeg_quality must be 1..100"},
        RejectRow{"players_0", [](ProfileBuilder& b) { b.animation_max_players = 0; },
                  "animation_max_players must be 1..255"},
        RejectRow{"players_256", [](ProfileBuilder& b) { b.animation_max_players = 256; },
                  "animation_max_players must be 1..255"},
        RejectRow{"frame_budget_0", [](ProfileBuilder& b) { b.animation_frame_budget_bytes = 0; },
                  "animation_frame_budget_bytes must be positive"}),
    [](const testing::TestParamInfo<RejectRow>& info) { return std::string(info.param.label); });

// Every pair of neighbouring checks, both failing: the earlier one wins.
INSTANTIATE_TEST_SUITE_P(
    Order, BuildRejects,
    testing::Values(
        RejectRow{"format_before_codec",
                  [](ProfileBuilder& b) {
                      // The nine rows link ten checks into one chain: format, codec, JPEG
                      // switches, resource alignment, stride alignment, tiles, savings, quality,
                      // players, frame budget. A new check needs a row on each side of its place,
                      // and the row it splits no longer joins neighbours.
                      b.pixel_format = "rgb444";
                      b.image_codec = "fast";
                  },
                  "unknown pixel format \"rgb444\"; expected rgb565, rgb888 or argb8888"},
        RejectRow{"codec_before_switches",
                  [](ProfileBuilder& b) {
                      b.image_codec = "fast";
                      b.animation_speed_hardware_jpeg = true;
                  },
                  "image_codec must be 'default', 'auto', 'speed' or 'size', got \"fast\""},
        RejectRow{"switches_before_alignment",
                  [](ProfileBuilder& b) {
                      b.animation_speed_hardware_jpeg = true;
                      b.resource_alignment = 3;
                  },
                  "animation_speed_hardware_jpeg requires hardware_jpeg: true"},
        RejectRow{"resource_before_stride",
                  [](ProfileBuilder& b) {
                      // Both values break the same rule, 48 being 32 + 16, so only the setting
                      // named in the message shows which check ran first.
                      b.resource_alignment = 48;
                      b.stride_alignment = 48;
                  },
                  "resource_alignment must be a power of two"},
        RejectRow{"stride_before_tiles",
                  [](ProfileBuilder& b) {
                      b.stride_alignment = 3;
                      b.tile_width = 1;
                  },
                  "stride_alignment must be a power of two"},
        RejectRow{"tiles_before_savings",
                  [](ProfileBuilder& b) {
                      // The width stays at 64, so this 0 is a size out of range and not half of an
                      // auto pair.
                      b.tile_height = 0;
                      b.image_auto_min_savings_percent = 200;
                  },
                  "tile size must be 8..65535 or both dimensions auto"},
        RejectRow{"savings_before_quality",
                  [](ProfileBuilder& b) {
                      b.image_auto_min_savings_percent = 200;
                      b.jpeg_quality = 0;
                  },
                  "image_auto_min_savings_percent must be 0..100"},
        RejectRow{"quality_before_players",
                  [](ProfileBuilder& b) {
                      b.jpeg_quality = 0;
                      b.animation_max_players = 0;
                  },
                  "jpeg_quality must be 1..100"},
        RejectRow{"players_before_budget",
                  [](ProfileBuilder& b) {
                      b.animation_max_players = 0;
                      b.animation_frame_budget_bytes = 0;
                  },
                  "animation_max_players must be 1..255"}),
    [](const testing::TestParamInfo<RejectRow>& info) { return std::string(info.param.label); });

// These are the last values still accepted, the counterparts of the refused ones above. 0x80000000
// is the highest power of two in 32 bits, and 1 counts as a power of two as well. The final row
// shows that the command minimum and the cache budget have no upper limit below the 32-bit
// maximum.
TEST(ProfileBuilder, BoundaryValuesPass) {
    const std::function<void(ProfileBuilder&)> rows[] = {
        [](ProfileBuilder& b) { b.resource_alignment = 1; },
        [](ProfileBuilder& b) { b.stride_alignment = 0x80000000u; },
        [](ProfileBuilder& b) { b.tile_width = 8, b.tile_height = 65535; },
        [](ProfileBuilder& b) { b.image_auto_min_savings_percent = 100; },
        [](ProfileBuilder& b) { b.jpeg_quality = 1; },
        [](ProfileBuilder& b) { b.jpeg_quality = 100; },
        [](ProfileBuilder& b) { b.animation_max_players = 1; },
        [](ProfileBuilder& b) { b.animation_max_players = 255; },
        [](ProfileBuilder& b) { b.animation_frame_budget_bytes = 1; },
        [](ProfileBuilder& b) { b.animation_speed_hardware_jpeg = true, b.hardware_jpeg = true; },
        [](ProfileBuilder& b) { b.animation_speed_hardware_jpeg = false; },
        [](ProfileBuilder& b) { b.tile_index_min_commands = 0xFFFFFFFFu, b.image_cache_budget_bytes = 0xFFFFFFFFu; },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        ProfileBuilder b;
        rows[i](b);
        auto p = ProfileBuilder::build(std::move(b));
        // The row number is the only clue to a failure, as these rows carry no label; rows are
        // counted from 0.
        EXPECT_TRUE(p) << "row " << i << ": " << p.error().message;
    }
}

// The switches and numbers get values other than their defaults, so a setting that build forgot to
// copy would show up as its default.
TEST(ProfileBuilder, ValuesReachTheProfile) {
    ProfileBuilder b;
    // A name that has been set is kept as given; the derived host_ name applies only when none is
    // set.
    b.name = "";
    b.image_codec = "size";
    b.hardware_jpeg = true;
    b.animation_speed_hardware_jpeg = true;
    b.image_cache_enabled = false;
    b.image_auto_allow_lossy = false;
    b.static_bake_min_commands = 7;
    b.image_compress_min_pixels = 8;
    b.image_auto_min_pixels = 9;
    // The keys are given out of order on purpose. nlohmann::json keeps object members sorted by
    // key, so iteration has to start at "a" even though "z" was written first.
    b.capability = OptionalJson(nlohmann::json{{"z", 1}, {"a", 2}});
    auto p = ProfileBuilder::build(std::move(b));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "");
    EXPECT_EQ(p->image_codec, ImageCodecMode::Size);
    EXPECT_TRUE(p->hardware_jpeg);
    EXPECT_TRUE(p->animation_speed_hardware_jpeg);
    EXPECT_FALSE(p->image_cache_enabled);
    EXPECT_FALSE(p->image_auto_allow_lossy);
    EXPECT_EQ(p->static_bake_min_commands, 7u);
    EXPECT_EQ(p->image_compress_min_pixels, 8u);
    EXPECT_EQ(p->image_auto_min_pixels, 9u);
    ASSERT_TRUE(p->capability);
    EXPECT_EQ(*p->capability, (nlohmann::json{{"a", 2}, {"z", 1}}));
    EXPECT_EQ(p->capability->begin().key(), "a");
    EXPECT_FALSE(p->calibration);
}

// The id covers only the five values in its text: format, two alignments, tile width and tile
// height. The first table changes other settings and must leave the id alone; the second changes a
// value in the text and must alter it.
TEST(ProfileBuilder, IdDependsOnlyOnLayoutSettings) {
    const std::uint32_t base = ProfileBuilder::build({})->target_profile_id;
    const std::function<void(ProfileBuilder&)> same[] = {
        [](ProfileBuilder& b) { b.name = "other"; },
        [](ProfileBuilder& b) { b.tile_index_min_commands = 1, b.jpeg_quality = 3; },
        [](ProfileBuilder& b) { b.image_cache_budget_bytes = 5, b.animation_frame_budget_bytes = 9; },
        [](ProfileBuilder& b) { b.hardware_jpeg = true, b.image_cache_enabled = false, b.image_codec = "speed"; },
        [](ProfileBuilder& b) { b.capability = OptionalJson(nlohmann::json::object()); },
    };
    for (const auto& fill : same) {
        ProfileBuilder b;
        fill(b);
        EXPECT_EQ(ProfileBuilder::build(std::move(b))->target_profile_id, base);
    }
    // id_text is the exact text to be hashed, which makes it both the expected result and the
    // label of the row.
    struct Changed {
        std::function<void(ProfileBuilder&)> fill;
        std::string_view id_text;
    };
    // Values appear in decimal and the format in upper case, even where it was set as "rgb888".
    // Two tile sizes of 0 are written as the single word auto, not as 0x0.
    const Changed changed[] = {
        {[](ProfileBuilder& b) { b.pixel_format = "rgb888"; }, "RGB888:64:64:64x64"},
        {[](ProfileBuilder& b) { b.resource_alignment = 1; }, "RGB565:1:64:64x64"},
        {[](ProfileBuilder& b) { b.stride_alignment = 128; }, "RGB565:64:128:64x64"},
        {[](ProfileBuilder& b) { b.tile_width = 32, b.tile_height = 16; }, "RGB565:64:64:32x16"},
        {[](ProfileBuilder& b) { b.tile_width = 0, b.tile_height = 0; }, "RGB565:64:64:auto"},
    };
    for (const Changed& c : changed) {
        ProfileBuilder b;
        c.fill(b);
        const auto p = ProfileBuilder::build(std::move(b));
        ASSERT_TRUE(p);
        // Compared with the base first, so that a setting left out of the text is reported as
        // such; the next line then checks its place and spelling.
        EXPECT_NE(p->target_profile_id, base) << c.id_text;
        EXPECT_EQ(p->target_profile_id, crc32::of(c.id_text)) << c.id_text;
    }
}

// Auto affects the text of the id but is not resolved into a size: both fields of the finished
// profile still hold 0, so code that uses them has to handle 0.
TEST(ProfileBuilder, AutoTilesMatchPlatformIds) {
    ProfileBuilder b;
    b.resource_alignment = 4;
    b.stride_alignment = 4;
    b.tile_width = 0;
    b.tile_height = 0;
    const auto p = ProfileBuilder::build(std::move(b));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->target_profile_id, 0x4FE9540Fu);  // RGB565:4:4:auto
    EXPECT_EQ(p->tile_width, 0u);
    EXPECT_EQ(p->tile_height, 0u);
}

// A Profile owns its JSON, and copying it copies the whole document. After "qoi" is added to the
// copy's list, that list has two entries and the first profile's still has one; a shared document
// would show 2 in both.
TEST(ProfileBuilder, ProfileCopiesAreIndependent) {
    ProfileBuilder b;
    b.capability = OptionalJson(nlohmann::json{{"codecs", {"png"}}});
    Profile a = *ProfileBuilder::build(std::move(b));
    Profile c = a;
    (*c.capability)["codecs"].push_back("qoi");
    EXPECT_EQ((*a.capability)["codecs"].size(), 1u);
    EXPECT_EQ((*c.capability)["codecs"].size(), 2u);
}

}  // namespace
}  // namespace qenc::profile
