// The execution plan's per-resource entries: decode-path words, savings
// rounding, animation figures, vector drawings and font assets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reports/plan_entries.hpp"
#include "compiler/reports/records.hpp"

namespace qenc::codegen {
namespace {

using test::font_binary;
using test::image_meta;

// Starts from the RGB565 host defaults and overwrites the two switches these tests vary, so a
// plain host() means image cache on and hardware JPEG off, whatever default_host chose for them.
profile::Profile host(bool cache_enabled = true, bool hardware_jpeg = false) {
    profile::Profile profile = profile::Profile::default_host(profile::PixelFormat::Rgb565);
    profile.image_cache_enabled = cache_enabled;
    profile.hardware_jpeg = hardware_jpeg;
    return profile;
}

TEST(PlanEntries, FlashSavingsRoundHalfToEven) {
    struct Row {
        std::uint32_t decoded;
        std::uint64_t encoded;
        std::int64_t bytes;
        double percent;
    };
    const Row rows[] = {
        {1000, 400, 600, 60.0}, {1000, 1200, -200, -20.0}, {800, 799, 1, 0.12},
        {800, 797, 3, 0.38},    {0, 120, -120, 0.0},       {3, 2, 1, 33.33},
    };
    for (const Row& row : rows) {
        // The rows list the decoded size first, but image_meta takes the encoded size first, so
        // the two swap places here.
        const json::Value entry = emit_execution_plan_entries(1, image_meta("qoi", row.encoded, row.decoded), host());
        const json::Value& candidate = entry["candidates"][0];
        EXPECT_EQ(candidate["flash_savings_bytes"], row.bytes) << row.decoded << "/" << row.encoded;
        // EXPECT_EQ compares doubles exactly, without tolerance, so the rounded result has to be
        // the same double as the literal in the table.
        EXPECT_EQ(candidate["flash_savings_percent"].get<double>(), row.percent) << row.decoded << "/" << row.encoded;
    }
}

// patch_ratio is patch pixels over full-frame pixels, rounded to six places: 2 of 3 becomes
// 0.666667, and 1 of 8000000 is 0.000000125, which rounds away to 0.0. Zero full-frame pixels also
// give 0.0 rather than a division by zero.
TEST(PlanEntries, AnimationFigures) {
    struct Row {
        std::uint64_t patch;
        std::uint64_t full;
        double ratio;
    };
    const Row rows[] = {{0, 0, 0.0}, {250, 1000, 0.25}, {1, 3, 0.333333}, {2, 3, 0.666667}, {1, 8000000, 0.0}};
    for (const Row& row : rows) {
        scene::ResourceMeta meta = image_meta("anim_qoi", 10, 64);
        // image_meta leaves the frame and pixel counts at their defaults, so an animation has to
        // fill them in by hand.
        meta.frame_count = 4;
        meta.patch_pixels = row.patch;
        meta.full_frame_pixels = row.full;
        const json::Value animation = emit_execution_plan_entries(1, meta, host())["animation"];
        EXPECT_EQ(animation["patch_ratio"].get<double>(), row.ratio) << row.patch << "/" << row.full;
        // The decoded size of 64 handed to image_meta comes back as the size of one frame; it is
        // not multiplied by the four frames.
        EXPECT_EQ(animation["frame_bytes"], 64);
        EXPECT_EQ(animation["frame_count"], 4);
        EXPECT_EQ(animation["patch_pixels"], row.patch);
        EXPECT_EQ(animation["full_frame_pixels"], row.full);
    }
    // A still keeps the "animation" key with a null value, unlike "vector", which is left out when
    // there are no figures for it.
    EXPECT_TRUE(emit_execution_plan_entries(1, image_meta("qoi", 1, 1), host())["animation"].is_null());
}

// image_meta sets selected_by to "generated_resource", which makes the emitter derive the
// selection word from the codec. Turning the cache off moves qoi and rle16_a8 to region_decode but
// leaves jpeg on the decode-once path. With hardware JPEG on, jpeg_a8 names the hardware backend,
// while anim_jpeg still reports software_codec and is not marked lossy. Codec names match
// case-sensitively: "JPEG" gets the lossless words even with the hardware switch on.
TEST(PlanEntries, WordsByCodecAndProfile) {
    struct Row {
        std::string codec;
        bool cache;
        bool hardware_jpeg;
        std::string selection;
        std::string path;
        std::string backend;
        bool lossy;
    };
    const Row rows[] = {
        {"qoi", true, false, "lossless_decode_once_lru_cache", "decode_once_lru_native", "software_codec", false},
        {"qoi", false, false, "lossless_decode_once_lru_cache", "region_decode", "software_codec", false},
        {"rle16_a8", false, false, "lossless_decode_once_lru_cache", "region_decode", "software_codec", false},
        {"rle32", true, false, "lossless_decode_once_lru_cache", "decode_once_lru_native", "software_codec", false},
        {"store", false, false, "native_mmap_warm_path_no_decode", "direct_mmap_no_decode", "software_codec", false},
        {"jpeg", false, false, "lossy_software_decode", "decode_once_lru_native", "software_jpeg", true},
        {"jpeg_a8", true, true, "lossy_hardware_decode_eligible", "decode_once_lru_native",
         "hardware_jpeg_with_software_fallback", true},
        {"anim_qoi", false, false, "lossless_direct_patch_persistent_frame", "persistent_patch_decode",
         "software_codec", false},
        {"anim_jpeg", true, true, "jpeg_full_frames_persistent_frame", "jpeg_full_frame_decode", "software_codec",
         false},
        {"anim_jpeg_a8", false, false, "jpeg_full_frames_persistent_frame", "jpeg_full_frame_decode",
         "software_codec", false},
        {"JPEG", false, true, "lossless_decode_once_lru_cache", "decode_once_lru_native", "software_codec", false},
    };
    for (const Row& row : rows) {
        const json::Value entry =
            emit_execution_plan_entries(3, image_meta(row.codec, 10, 100), host(row.cache, row.hardware_jpeg));
        EXPECT_EQ(entry["selection"], row.selection) << row.codec;
        EXPECT_EQ(entry["preferred_runtime_path"], row.path) << row.codec;
        EXPECT_EQ(entry["preferred_backend"], row.backend) << row.codec;
        EXPECT_EQ(entry["lossy"], row.lossy) << row.codec;
    }
}

// With "generated_resource" a jpeg would read lossy_software_decode, as the table above shows.
// These three strings pass through untouched: the empty one does not count as unset, and
// "generated" is not mistaken for the longer marker.
TEST(PlanEntries, AuthoredSelectionIsKept) {
    // The braces hold character pointers; declaring the loop variable as std::string builds a
    // string from each one for the assignment and the comparison.
    for (const std::string selection : {"explicit_codec", "", "generated"}) {
        scene::ResourceMeta meta = image_meta("jpeg", 10, 100);
        meta.selected_by = selection;
        EXPECT_EQ(emit_execution_plan_entries(1, meta, host())["selection"], selection);
    }
}

// Visibility outranks the reference flag: an image that is visible but not referenced still reads
// initial_draw. The reference flag only decides between the other two words.
TEST(PlanEntries, InclusionWord) {
    struct Row {
        bool referenced;
        bool visible;
        std::string word;
    };
    const Row rows[] = {{true, true, "initial_draw"},
                        {false, true, "initial_draw"},
                        {true, false, "draw_or_template"},
                        {false, false, "scene_addressable"}};
    for (const Row& row : rows) {
        scene::ResourceMeta meta = image_meta("qoi", 10, 100);
        meta.scene_referenced = row.referenced;
        meta.initially_visible = row.visible;
        EXPECT_EQ(emit_execution_plan_entries(1, meta, host())["inclusion"], row.word);
    }
}

// Compares the complete object, so a key that is added, dropped or renamed fails here even when no
// other test reads it. The id 0x20001 appears as the decimal number 131073.
TEST(PlanEntries, WholeStillEntry) {
    scene::ResourceMeta meta = image_meta("qoi", 400, 1000);
    meta.source_path = "assets/icons/ok.png";
    meta.scene_referenced = true;
    EXPECT_EQ(emit_execution_plan_entries(0x20001, meta, host()), json::Value::parse(R"({
        "alpha_mode": "opaque", "animation": null, "cache_policy": "decode_lru",
        "candidates": [{"codec": "qoi", "decoded_bytes": 1000, "eligible": true, "encoded_bytes": 400,
                        "flash_savings_bytes": 600, "flash_savings_percent": 60.0, "reason": "selected"}],
        "codec": "qoi", "decoded_bytes": 1000, "dimensions": [16, 8], "encoded_bytes": 400,
        "inclusion": "draw_or_template", "initially_visible": false, "lossy": false, "pixel_format": "rgb565",
        "preferred_backend": "software_codec", "preferred_runtime_path": "decode_once_lru_native",
        "requested_codec": "auto", "resource_id": 131073, "scene_referenced": true,
        "selection": "lossless_decode_once_lru_cache", "source": "ok.png",
        "source_path": "assets/icons/ok.png"})"));
}

// A vector has no fixed decoded size, so decoded_bytes and both savings figures are null although
// the record carries 20000. Its selection word also replaces an authored "explicit_codec", which a
// jpeg would have kept, and the path still names a cache with the profile's image cache off. The
// source-sized figures come from the dimensions: 100 x 50 is 5000 bytes at one byte per pixel for
// a8 and 20000 at four for argb8888.
TEST(PlanEntries, VectorDrawing) {
    scene::ResourceMeta meta = image_meta("vector", 900, 20000);
    meta.width = 100;
    meta.height = 50;
    meta.selected_by = "explicit_codec";
    meta.vector = vector::PayloadStats{.points = 321, .paths = 4, .morph = true};
    const json::Value entry = emit_execution_plan_entries(2, meta, host(false));
    EXPECT_TRUE(entry["decoded_bytes"].is_null());
    EXPECT_EQ(entry["selection"], "compiled_vector_curves");
    EXPECT_EQ(entry["preferred_runtime_path"], "bounded_outline_raster_with_cache");
    EXPECT_EQ(entry["preferred_backend"], "freetype_outline_with_native_composition");
    EXPECT_EQ(entry["vector"], json::Value::parse(R"({
        "cache_bytes_depend_on_target_size": true, "morph": true, "paths": 4, "points": 321,
        "scratch_pixel_limit_bytes": 8192, "shared_vector_cache_limit_bytes": 131072,
        "source_sized_cache_bytes": {"a8": 5000, "argb8888": 20000}})"));
    EXPECT_EQ(entry["candidates"], json::Value::parse(R"([{
        "codec": "vector", "decoded_bytes": null, "eligible": true, "encoded_bytes": 900,
        "flash_savings_bytes": null, "flash_savings_percent": null, "reason": "selected"}])"));
    // The codec name alone does not produce the block; without payload figures in the record the
    // key is absent, not null.
    EXPECT_FALSE(emit_execution_plan_entries(2, image_meta("vector", 1, 1), host()).contains("vector"));
}

// The name is whatever follows the last forward slash, or the whole path if there is none. A
// trailing slash therefore gives an empty name, and a backslash is an ordinary character, so
// "dir\c.png" stays whole.
TEST(PlanEntries, SourceFileName) {
    const std::pair<std::string, std::string> rows[] = {
        {"a/b/c.png", "c.png"}, {"c.png", "c.png"}, {"dir/", ""}, {"dir\\c.png", "dir\\c.png"}, {"", ""}};
    for (const auto& [path, name] : rows) {
        EXPECT_EQ(source_file_name(path), name) << path;
        scene::ResourceMeta meta = image_meta("qoi", 1, 1);
        meta.source_path = path;
        const json::Value entry = emit_execution_plan_entries(1, meta, host());
        EXPECT_EQ(entry["source"], name);
        EXPECT_EQ(entry["source_path"], path);
    }
}

// The id is padded to eight lowercase hex digits, and size_px comes from the record's height,
// where font_binary stores the pixel size. Glyph count, charset and link show their defaults,
// since font_binary does not set them.
TEST(FontAssetJson, FromTheFontsOwnFacts) {
    scene::CompiledResource font = font_binary(0x1A2B, "/usr/share/fonts/DejaVuSans.ttf", 18, 777);
    font.meta->encoded_bytes = 1;  // the member's length counts, not this
    EXPECT_EQ(font_asset_json(font), json::Value::parse(R"({
        "asset_id": "0x00001a2b", "charset": "", "encoded_bytes": 777, "glyph_count": 0, "link": "embedded",
        "size_px": 18, "source": "DejaVuSans.ttf"})"));

    font.meta->glyph_count = 95;
    font.meta->charset = "abc";
    font.meta->link = "external";
    const auto full = font_asset_json(font);
    // Stops the test before the optional is dereferenced below, which would be undefined if it
    // were empty.
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ((*full)["glyph_count"], 95);
    EXPECT_EQ((*full)["charset"], "abc");
    EXPECT_EQ((*full)["link"], "external");

    // Without a record there is nothing to describe, so the result is an empty optional rather
    // than an object of defaults.
    font.meta.reset();
    EXPECT_FALSE(font_asset_json(font).has_value());
}

}  // namespace
}  // namespace qenc::codegen
