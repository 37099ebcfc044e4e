/*
 * Checks the helpers that read an image object's JSON options, using tables of JSON fields and the
 * result wanted for them. A row's fields are wrapped into an object and passed on with an object
 * index and the scene file; the returned value and the diagnostics are then compared as wholes.
 * Expected diagnostics come from the same scene fixture that supplies the scene file, so both
 * sides speak of the same file. Where a helper appends to a diagnostics list, the list is made
 * anew for each row, so a finding cannot carry over to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"
#include "support/scene.hpp"
#include "widgets/content/image_options.hpp"

namespace qenc::content {
namespace {

using context::kCodecJpeg;
using context::kCodecQoi;
using context::kCodecRle16;
using context::kCodecRle16A8;
using context::kCodecRle32;
using context::kCodecSize;
using context::kCodecSpeed;
using context::kCodecStore;
using image::CachePolicy;
using widgets::test::WidgetScene;

// fmt turns a doubled brace into a literal one, so the format puts one brace on each side of the
// argument: "codec": 7 becomes {"codec": 7}. An empty string becomes the empty object {}, which
// one rotation row relies on.
json::Value object_of(const std::string& fields) { return qenc::test::scene::value(fmt::format("{{{}}}", fields)); }

// Rows that expect JPEG quality 85 get it from the default here. The mode default matters as well:
// it gives a scaled image without a codec word its QOI codec.
image::AutoCodecConfig profile(bool hardware_jpeg = false, image::ImageCodecMode mode = image::ImageCodecMode::Default,
                               std::uint8_t jpeg_quality = 85) {
    image::AutoCodecConfig config;
    config.hardware_jpeg = hardware_jpeg;
    config.mode = mode;
    config.jpeg_quality = jpeg_quality;
    return config;
}

// Quality stays 0 for a codec that takes none, and that zero is compared too: codec qoi with
// quality 20 must give codec quality 0 and keep the 20 only in the last member of the options.
ImageCodecChoice codec(context::ImageCodecChoice kind, std::uint8_t quality = 0) { return {kind, quality}; }

// No row may produce a diagnostic, so ignoring unknown cache words and values of the wrong type in
// silence is part of the test. The four expected members are store scale, codec choice, cache
// policy and the quality the object itself gave. The last stays empty when the profile supplies
// the quality, as in the row with 70.
TEST(ImageCacheOptions, AcceptedOptionsAndTheirValues) {
    struct Row {
        std::string fields;
        image::AutoCodecConfig config;
        ImageOptions expected;
    };
    // Tells the profile's influence from the codec word's. Without a word, scale 0.5 takes the
    // Size codec from this mode, where the default profile gives QOI; with the word speed it
    // becomes QOI even here.
    const auto size_mode = profile(false, image::ImageCodecMode::Size);
    // Quality 0 is raised to 1 and 250 lowered to 100, while -5 and 50.0 count as not given and
    // fall back to the profile's 85. A true compress means QOI on its own, but with codec auto
    // beside it the options stay at their defaults.
    const std::vector<Row> rows{
        {R"("type": "image")", profile(), {}},
        // Codec words, case-sensitive, each to its codec.
        {R"("codec": "raw")", profile(), {1.0, codec(kCodecStore), {}, {}}},
        {R"("codec": "store")", profile(), {1.0, codec(kCodecStore), {}, {}}},
        {R"("codec": "qoi")", profile(), {1.0, codec(kCodecQoi), {}, {}}},
        {R"("codec": "lossless")", profile(), {1.0, codec(kCodecQoi), {}, {}}},
        {R"("codec": "rle16")", profile(), {1.0, codec(kCodecRle16), {}, {}}},
        {R"("codec": "rle16_a8")", profile(), {1.0, codec(kCodecRle16A8), {}, {}}},
        {R"("codec": "rle32")", profile(), {1.0, codec(kCodecRle32), {}, {}}},
        {R"("codec": "speed")", profile(), {1.0, codec(kCodecSpeed), {}, {}}},
        {R"("codec": "size")", profile(), {1.0, codec(kCodecSize), {}, {}}},
        {R"("codec": "auto")", profile(), {}},
        {R"("codec": "default")", profile(), {}},
        {R"("codec": 7)", profile(), {}},
        // JPEG quality: the object's, else the profile's.
        {R"("codec": "jpeg")", profile(false, image::ImageCodecMode::Default, 70), {1.0, codec(kCodecJpeg, 70), {}, {}}},
        {R"("codec": "jpeg", "quality": 40)", profile(), {1.0, codec(kCodecJpeg, 40), {}, 40}},
        {R"("codec": "jpeg", "jpeg_quality": 55)", profile(), {1.0, codec(kCodecJpeg, 55), {}, 55}},
        {R"("codec": "jpeg", "quality": 0)", profile(), {1.0, codec(kCodecJpeg, 1), {}, 1}},
        {R"("codec": "jpeg", "quality": 100)", profile(), {1.0, codec(kCodecJpeg, 100), {}, 100}},
        {R"("codec": "jpeg", "quality": 250)", profile(), {1.0, codec(kCodecJpeg, 100), {}, 100}},
        // A quality that does not count hides jpeg_quality all the same.
        {R"("codec": "jpeg", "quality": -5, "jpeg_quality": 30)", profile(), {1.0, codec(kCodecJpeg, 85), {}, {}}},
        {R"("codec": "jpeg", "quality": 50.0, "jpeg_quality": 30)", profile(), {1.0, codec(kCodecJpeg, 85), {}, {}}},
        {R"("codec": "qoi", "quality": 20)", profile(), {1.0, codec(kCodecQoi), {}, 20}},
        // Hardware JPEG only where the profile has it.
        {R"("codec": "hardware_jpeg", "quality": 60)", profile(false), {1.0, codec(kCodecQoi), {}, 60}},
        {R"("codec": "hardware_jpeg", "quality": 60)", profile(true), {1.0, codec(kCodecJpeg, 60), {}, 60}},
        {R"("codec": "hardware_jpeg")", profile(true, image::ImageCodecMode::Default, 77),
         {1.0, codec(kCodecJpeg, 77), {}, {}}},
        // The legacy switch.
        {R"("compress": true)", profile(), {1.0, codec(kCodecQoi), {}, {}}},
        {R"("compress": true, "codec": "auto")", profile(), {}},
        {R"("compress": "yes")", profile(), {}},
        // Cache policies; unknown words and values are ignored.
        {R"("cache_policy": "mmap_direct")", profile(), {1.0, {}, CachePolicy::MmapDirect, {}}},
        {R"("cache_policy": "mmap")", profile(), {1.0, {}, CachePolicy::MmapDirect, {}}},
        {R"("cache_policy": "decode_lru")", profile(), {1.0, {}, CachePolicy::DecodeLru, {}}},
        {R"("cache_policy": "lru")", profile(), {1.0, {}, CachePolicy::DecodeLru, {}}},
        {R"("cache_policy": "preload")", profile(), {1.0, {}, CachePolicy::Preload, {}}},
        {R"("cache_policy": "LRU")", profile(), {}},
        {R"("cache_policy": 3)", profile(), {}},
        // Store scale: both ends included; a string is ignored.
        {R"("store_scale": 1.0)", profile(), {}},
        {R"("store_scale": 1)", profile(), {}},
        {R"("store_scale": "0.5")", profile(), {}},
        {R"("store_scale": 1.0, "codec": "raw", "cache_policy": "mmap_direct")", profile(),
         {1.0, codec(kCodecStore), CachePolicy::MmapDirect, {}}},
        // Below 1 the image is decoded at run time: a container codec.
        {R"("store_scale": 0.05)", profile(), {0.05, codec(kCodecQoi), {}, {}}},
        {R"("store_scale": 0.5)", size_mode, {0.5, codec(kCodecSize), {}, {}}},
        {R"("store_scale": 0.5, "codec": "speed")", size_mode, {0.5, codec(kCodecQoi), {}, {}}},
        {R"("store_scale": 0.5, "codec": "size")", profile(), {0.5, codec(kCodecSize), {}, {}}},
        {R"("store_scale": 0.5, "codec": "jpeg")", profile(), {0.5, codec(kCodecJpeg, 85), {}, {}}},
        {R"("store_scale": 0.5, "codec": "rle16")", profile(), {0.5, codec(kCodecRle16), {}, {}}},
        {R"("store_scale": 0.5, "compress": true)", size_mode, {0.5, codec(kCodecQoi), {}, {}}},
        {R"("store_scale": 0.5, "cache_policy": "lru")", profile(), {0.5, codec(kCodecQoi), CachePolicy::DecodeLru, {}}},
        {R"("store_scale": 0.5, "cache_policy": "preload")", profile(), {0.5, codec(kCodecQoi), CachePolicy::Preload, {}}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        helpers::Diagnostics out;
        const auto got = image_cache_options(object_of(row.fields), 3, scene.scene_file(), row.config, out);
        ASSERT_TRUE(got.has_value()) << row.fields;
        EXPECT_EQ(*got, row.expected) << row.fields;
        EXPECT_TRUE(out.empty()) << row.fields;
    }
    // An object without keys takes the defaults without any check.
    helpers::Diagnostics out;
    // Comparing the optional with a plain ImageOptions holds only if a value is present and equal,
    // so has_value needs no check of its own.
    EXPECT_EQ(image_cache_options(json::Value::object(), 0, scene.scene_file(), profile(), out), ImageOptions{});
    EXPECT_TRUE(out.empty());
}

TEST(ImageCacheOptions, TheFirstProblemInOrderIsTheOnlyOneReported) {
    struct Row {
        std::string fields;
        std::string message;
        std::string property;
        std::string code = "QENC-RS-STORE-SCALE";
    };
    const std::string unsupported = "QENC-RS-UNSUPPORTED-IMAGE-CODEC";
    // The words raw and store select the same codec, so a scale below 1 refuses both with this one
    // text.
    const std::string container =
        "store_scale needs a container codec; use codec: auto or lossless (decoded image cache required)";
    const std::string decoded = "store_scale uses a decoded image; omit cache_policy or use decode_lru";
    // The values 0.049 and 1.01 lie just outside the range whose ends, 0.05 and 1.0, are accepted
    // in the test above. An empty codec string is an unknown word, not a missing one; its message
    // simply ends after the colon and the space.
    const std::vector<Row> rows{
        {R"("store_scale": 0.049)", "$.objects[4] store_scale must be 0.05..1.0", "store_scale"},
        {R"("store_scale": 1.01)", "$.objects[4] store_scale must be 0.05..1.0", "store_scale"},
        {R"("store_scale": 0)", "$.objects[4] store_scale must be 0.05..1.0", "store_scale"},
        // The range comes before the codec word.
        {R"("store_scale": 2, "codec": "bogus")", "$.objects[4] store_scale must be 0.05..1.0", "store_scale"},
        {R"("codec": "JPEG")", "$.objects[4] unsupported codec: JPEG", "codec", unsupported},
        {R"("codec": "")", "$.objects[4] unsupported codec: ", "codec", unsupported},
        {R"("codec": "Raw", "store_scale": 0.5)", "$.objects[4] unsupported codec: Raw", "codec", unsupported},
        {R"("store_scale": 0.5, "codec": "raw")", container, "store_scale"},
        {R"("store_scale": 0.5, "codec": "store")", container, "store_scale"},
        // The codec comes before the cache policy.
        {R"("store_scale": 0.5, "codec": "raw", "cache_policy": "mmap")", container, "store_scale"},
        {R"("store_scale": 0.5, "cache_policy": "mmap")", decoded, "cache_policy"},
        {R"("store_scale": 0.5, "cache_policy": "mmap_direct", "codec": "qoi")", decoded, "cache_policy"},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        helpers::Diagnostics out;
        EXPECT_FALSE(image_cache_options(object_of(row.fields), 4, scene.scene_file(), profile(), out).has_value())
            << row.fields;
        // The index 4 given to the helper has to come back in the path and in the object index.
        // The path ends in the row's property, for example $.objects[4].codec.
        const auto expected = scene.located("error", row.code, row.message,
                                            fmt::format("$.objects[4].{}", row.property), 4, row.property);
        ASSERT_EQ(out.size(), 1u) << row.fields;
        EXPECT_EQ(out[0], expected) << row.fields;
    }
}

// Maps an encoding failure to the JSON property that has to change. Failures caused by an option
// name that option, while trouble with the source itself, such as its size, its decoding or its
// animation budget, falls to image.
TEST(ImageErrorField, EachEncodingFailureNamesItsField) {
    struct Row {
        image::ImageError error;
        std::string_view field;
    };
    const std::vector<Row> rows{
        {image::ImageError::unsupported_codec("board", "jpeg", 3), "codec"},
        {image::ImageError::invalid_cache_policy("mmap_direct", "qoi"), "cache_policy"},
        {image::ImageError::animation_cache_policy(), "cache_policy"},
        {image::ImageError::animation_store_scale(), "store_scale"},
        {image::ImageError::animation_dim(), "pressed_dim"},
        {image::ImageError::overlay_store_scale(), "store_scale"},
        {image::ImageError::unsupported_alpha_mode("board", "a8", 3), "image"},
        {image::ImageError::unsupported_animation_codec("board", "jpeg", 3), "animation_codec"},
        {image::ImageError::zero_size("a.png"), "image"},
        {image::ImageError::size_range("a.png"), "image"},
        {image::ImageError::vector("bad path"), "image"},
        {image::ImageError::decode_error("a.png", image::DecodeError{"PNG: broken"}), "image"},
        {image::ImageError::opacity_bake_unsupported("a.png", 12, "why"), "image"},
        {image::ImageError::animation_budget("a.gif", 10, 5), "image"},
    };
    for (const Row& row : rows) EXPECT_EQ(image_error_field(row.error), row.field) << row.error.message;
}

// The helper returns its diagnostic instead of adding it to a list. It names image_opacity when
// that is a usable integer below 255, as with 128 beside opacity 100. At 255, or with a negative,
// fractional or string value, it names opacity. The svg flag changes the text, not the property.
TEST(CheckImageOpacity, NamesTheOpacityThatMakesTheImageTranslucent) {
    const std::string svg_text =
        "SVG requires opacity * image_opacity / 255 to equal 255; use SVG fill/stroke alpha instead";
    const std::string raster_text =
        "this image cannot combine opacity with runtime fit, scaling or rotation; compile-time image_opacity baking "
        "requires a fixed non-animated raster, opacity 255, codec omitted/store and store_scale 1; otherwise use "
        "source-image alpha or remove the transform";
    struct Row {
        std::string fields;
        bool svg;
        std::string property;
    };
    const std::vector<Row> rows{
        {R"("image_opacity": 128)", false, "image_opacity"},
        {R"("image_opacity": 128, "opacity": 100)", true, "image_opacity"},
        {R"("image_opacity": 0)", false, "image_opacity"},
        {R"("image_opacity": 255, "opacity": 100)", false, "opacity"},
        {R"("opacity": 100)", true, "opacity"},
        {R"("image_opacity": -3, "opacity": 100)", false, "opacity"},
        {R"("image_opacity": 12.5, "opacity": 100)", false, "opacity"},
        {R"("image_opacity": "128", "opacity": 100)", false, "opacity"},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto got = check_image_opacity(object_of(row.fields), 6, row.svg, scene.scene_file());
        EXPECT_EQ(got, scene.located("error", "QENC-RS-IMAGE-FIT-ALPHA", row.svg ? svg_text : raster_text,
                                     fmt::format("$.objects[6].{}", row.property), 6, row.property))
            << row.fields;
    }
}

// The result tells whether the image still rotates at run time. The integer 0 is dropped when the
// opacity is below 255, bypass is off and no complete dynamic declaration exists; if one of these
// fails, the rotation stays and no warning is given.
TEST(LowerImageRotation, OnlyALiteralZeroOnATranslucentImageIsDropped) {
    struct Row {
        std::string fields;
        std::uint8_t opacity;
        bool bypass;
        bool rotates;
        // Set in the rows that drop a rotation. An object that had none does not rotate either,
        // but gets no warning.
        bool warns;
    };
    // A full triple of min, max and default lets the angle leave 0 at run time, so the literal 0
    // beside it must not be dropped.
    const std::string dynamic = R"("__qen_dynamic": {"rotation": {"min": 0, "max": 360, "default": 0}})";
    // The values 0.0, "0" and null do not count as a literal zero and keep the rotation. So does
    // 18446744073709551615, the largest unsigned 64-bit number, which does not fit a signed 64-bit
    // integer and must not pass for zero.
    const std::vector<Row> rows{
        {R"("type": "image")", 200, false, false, false},
        {"", 200, true, false, false},
        {R"("rotation": 0)", 200, false, false, true},
        {R"("rotation": 0)", 255, false, true, false},
        {R"("rotation": 0)", 200, true, true, false},
        {R"("rotation": 0.0)", 200, false, true, false},
        {R"("rotation": 90)", 200, false, true, false},
        {R"("rotation": "0")", 200, false, true, false},
        {R"("rotation": null)", 200, false, true, false},
        {R"("rotation": 18446744073709551615)", 200, false, true, false},
        {R"("rotation": 0, )" + dynamic, 200, false, true, false},
        // A declaration that is not a whole triple does not count.
        {R"("rotation": 0, "__qen_dynamic": {"rotation": {"min": 0, "max": 360}})", 200, false, false, true},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        helpers::Diagnostics out;
        EXPECT_EQ(lower_image_rotation(object_of(row.fields), row.opacity, row.bypass, 2, scene.scene_file(), out),
                  row.rotates)
            << row.fields;
        if (row.warns) {
            ASSERT_EQ(out.size(), 1u) << row.fields;
            EXPECT_EQ(out[0], scene.located("warning", "QENC-RS-IMAGE-IDENTITY-ROTATION",
                                            "literal rotation: 0 is omitted for this translucent image; no runtime "
                                            "rotation property is generated; use source-image alpha and opacity 255 "
                                            "for runtime rotation",
                                            "$.objects[2].rotation", 2, "rotation"));
        } else {
            EXPECT_TRUE(out.empty()) << row.fields;
        }
    }
}

}  // namespace
}  // namespace qenc::content
