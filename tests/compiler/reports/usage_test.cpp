// Static decode sizes, the image usage summary and the resource budget
// summary on hand-built resources.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/reports/records.hpp"
#include "reports/usage.hpp"

namespace qenc::codegen {
namespace {

using test::font_binary;
using test::image_blob;
using test::image_meta;

// "store" and "vector" need no static decode buffer and give 0, and so does the animation with its
// three frames. The match is exact: "Store", "vector2" and the empty name are treated as ordinary
// decoded stills and count their full 500 bytes.
TEST(StaticDecodeBytes, OnlyDecodedStillsCount) {
    struct Row {
        std::string codec;
        std::uint32_t frames;
        std::uint64_t expected;
    };
    const Row rows[] = {
        {"qoi", 0, 500},   {"store", 0, 0},   {"vector", 0, 0}, {"anim_qoi", 3, 0},
        {"Store", 0, 500}, {"vector2", 0, 500}, {"jpeg", 0, 500}, {"", 0, 500},
    };
    for (const Row& row : rows) {
        scene::ResourceMeta meta = image_meta(row.codec, 100, 500);
        meta.frame_count = row.frames;
        EXPECT_EQ(static_decode_bytes(meta), row.expected) << row.codec;
    }
}

// Covers three ways of having no images: no resources, only a font, and a blob without entries.
// Sums and maxima fall back to 0, but runtime_peak_bytes is null, because a static summary has no
// measured value and 0 would look like one.
TEST(ImageUsageSummary, NoImagesGivesZerosAndNullPeak) {
    const std::vector<std::vector<scene::CompiledResource>> cases = {
        {},
        {font_binary(3, "fonts/a.ttf", 12, 100)},
        {image_blob({})},
    };
    for (const auto& resources : cases) {
        const json::Value summary = image_usage_summary(resources);
        EXPECT_EQ(summary, json::Value::parse(R"({
            "draw_reference_static_decode_bytes": 0, "draw_referenced_images": 0, "initial_visible_images": 0,
            "initial_visible_static_decode_bytes_estimate": 0, "largest_registered_static_decode_bytes": 0,
            "largest_static_decode_bytes": 0, "registered_images": 0, "registered_static_decode_bytes": 0,
            "runtime_peak_bytes": null})"));
    }
}

// Both blobs carry id 5, and the later record replaces the earlier one completely, flags included.
// The result is one image of 300 bytes, not two with 400 in total.
TEST(ImageUsageSummary, LastOccurrenceOfAnIdWins) {
    scene::ResourceMeta early = image_meta("qoi", 10, 100);
    scene::ResourceMeta late = image_meta("qoi", 10, 300);
    late.scene_referenced = true;
    const std::vector<scene::CompiledResource> resources = {image_blob({{5, early}}), image_blob({{5, late}})};
    const json::Value summary = image_usage_summary(resources);
    EXPECT_EQ(summary["registered_images"], 1);
    EXPECT_EQ(summary["draw_referenced_images"], 1);
    EXPECT_EQ(summary["registered_static_decode_bytes"], 300);
    EXPECT_EQ(summary["largest_registered_static_decode_bytes"], 300);
}

// Counts include images without a static decode size, while byte sums add 0 for them. Three images
// are referenced (store, qoi and vector) but only the qoi adds bytes, giving 40. Three are visible
// (rle16, vector and animation) and only the rle16 adds its 7. The registered sum is 40 + 90 + 7 =
// 137. The largest registered size is the unreferenced 90, which largest_static_decode_bytes
// leaves out, giving 40.
TEST(ImageUsageSummary, FlagsAndUndecodedKindsAreCountedSeparately) {
    scene::ResourceMeta referenced_zero = image_meta("store", 10, 999);
    referenced_zero.scene_referenced = true;
    scene::ResourceMeta referenced = image_meta("qoi", 10, 40);
    referenced.scene_referenced = true;
    scene::ResourceMeta unreferenced = image_meta("qoi", 10, 90);
    scene::ResourceMeta visible_only = image_meta("rle16", 10, 7);
    visible_only.initially_visible = true;
    scene::ResourceMeta vector = image_meta("vector", 10, 5000);
    vector.scene_referenced = true;
    vector.initially_visible = true;
    scene::ResourceMeta animation = image_meta("anim_qoi", 10, 800);
    animation.frame_count = 3;
    animation.initially_visible = true;
    const std::vector<scene::CompiledResource> resources = {image_blob(
        {{4, referenced_zero}, {1, referenced}, {2, unreferenced}, {3, visible_only}, {9, vector}, {6, animation}})};
    EXPECT_EQ(image_usage_summary(resources), json::Value::parse(R"({
        "draw_reference_static_decode_bytes": 40, "draw_referenced_images": 3, "initial_visible_images": 3,
        "initial_visible_static_decode_bytes_estimate": 7, "largest_registered_static_decode_bytes": 90,
        "largest_static_decode_bytes": 40, "registered_images": 6, "registered_static_decode_bytes": 137,
        "runtime_peak_bytes": null})"));
}

// The second argument is the maximum so far, so a caller can carry it from one list to the next.
// Resources that decode to nothing leave it alone (25 stays 25), a larger still raises it to 60,
// and an empty list returns it unchanged.
TEST(LargestStaticDecodeBytes, FoldsFromTheStartValue) {
    const scene::ResourceMeta store = image_meta("store", 1, 700);
    scene::ResourceMeta animation = image_meta("anim_qoi", 1, 900);
    animation.frame_count = 2;
    const scene::ResourceMeta still = image_meta("qoi", 1, 60);
    // The entries point at the records above instead of copying them, so those records must
    // outlive the lists.
    const std::vector<RegisteredResource> undecoded = {{1, &store}, {2, &animation}};
    EXPECT_EQ(largest_static_decode_bytes(undecoded, 0), 0u);
    EXPECT_EQ(largest_static_decode_bytes(undecoded, 25), 25u);
    const std::vector<RegisteredResource> mixed = {{1, &store}, {2, &still}};
    EXPECT_EQ(largest_static_decode_bytes(mixed, 25), 60u);
    EXPECT_EQ(largest_static_decode_bytes({}, 80), 80u);
}

// The answer has three states. It is null when the budget is 0 or the cache is off, since there is
// no limit to compare with. Otherwise it is true only above the budget: 98304 bytes against 98304
// still fit, and 98305 do not. With a budget but no resources the answer is false, not null.
TEST(ResourceBudgetSummary, CacheCheckNeedsABudgetAndTheCache) {
    scene::ResourceMeta visible = image_meta("qoi", 10, 98304);
    visible.initially_visible = true;
    // The copy takes over the visible flag, without which its bytes would not count towards the
    // initial set.
    scene::ResourceMeta visible_more = visible;
    visible_more.decoded_bytes = 98305;
    const std::vector<scene::CompiledResource> exact = {image_blob({{1, visible}})};
    const std::vector<scene::CompiledResource> over = {image_blob({{1, visible_more}})};
    const std::vector<scene::CompiledResource> none;
    struct Row {
        const std::vector<scene::CompiledResource>* resources;
        std::uint32_t budget;
        bool cache;
        // A JSON value rather than a bool, so that a row can expect null as well as true or false.
        json::Value expected;
    };
    const Row rows[] = {
        {&exact, 98304, true, false}, {&over, 98304, true, true},  {&over, 0, true, nullptr},
        {&over, 98304, false, nullptr}, {&none, 4096, true, false}, {&none, 0, true, nullptr},
    };
    for (const Row& row : rows) {
        const json::Value summary = resource_budget_summary(*row.resources, row.budget, row.cache);
        EXPECT_EQ(summary["initial_static_set_exceeds_cache_budget"], row.expected)
            << row.budget << " " << row.cache;
        // The budget is reported as given, even in the rows where the check itself is null.
        EXPECT_EQ(summary["image_cache_budget_bytes"], row.budget);
    }
}

TEST(ResourceBudgetSummary, EmptyResources) {
    const json::Value summary = resource_budget_summary({}, 0, true);
    EXPECT_EQ(summary["resource_blob_bytes"], 0);
    EXPECT_EQ(summary["image_payload_bytes"], 0);
    EXPECT_EQ(summary["font_blob_bytes"], 0);
    EXPECT_EQ(summary["source_variants"], json::Value::array());
    EXPECT_EQ(summary["scope"], "scene_reachable_resources");
    // Stops the test if the count is off, before the notes are read by index. Their full wording
    // is part of the expected output, so a rewording must be made here as well.
    ASSERT_EQ(summary["notes"].size(), 3u);
    EXPECT_EQ(summary["notes"][0],
              "Resource blobs include their own headers but exclude scene QSB, bundle tables/alignment and firmware "
              "code; shared blobs must not be summed across scenes.");
    EXPECT_EQ(summary["notes"][1],
              "Initial static decode bytes are an estimate, not measured resident or peak RAM. Exceeding the cache "
              "budget can cause eviction, not necessarily allocation failure.");
    EXPECT_EQ(summary["notes"][2],
              "Different variants may be required for size, format or animation policy. Review authored uses before "
              "removing them or moving work to runtime.");
}

// Blob bytes and payload bytes follow different rules. The blob total adds up each resource as
// stored, including both image blobs and the one without a record: 1000 + 333 + 20 + 7. The
// payload counts each image id once with its last record: 300 + 50 + 120 + 40, so the 5000 bytes
// first given for id 2 vanish. The font is in the blob total but not in the image payload.
TEST(ResourceBudgetSummary, SizesVariantsAndRepeatedIds) {
    scene::ResourceMeta small = image_meta("qoi", 120, 512);
    small.source_path = "img/icon.png";
    small.width = 16;
    small.height = 16;
    scene::ResourceMeta large = image_meta("rle16", 300, 2048);
    large.source_path = "img/icon.png";
    large.width = 32;
    large.height = 32;
    const scene::ResourceMeta alone = image_meta("store", 40, 40);
    // Shares id 2 with the record below. Once that one has taken its place, img/other.png has a
    // single variant left and gets no entry.
    scene::ResourceMeta replaced = image_meta("qoi", 5000, 10);
    replaced.source_path = "img/other.png";
    scene::ResourceMeta replacement = image_meta("qoi", 50, 10);
    replacement.source_path = "img/other.png";

    // Has bytes but no record, so it can only add to the blob total.
    scene::CompiledResource no_meta;
    no_meta.name = "extra.bin";
    no_meta.bytes.assign(7, 0);
    const std::vector<scene::CompiledResource> resources = {
        image_blob({{9, large}, {2, replaced}, {4, small}, {6, alone}}, 1000),
        font_binary(0x10001, "fonts/a.ttf", 14, 333),
        image_blob({{2, replacement}}, 20),
        no_meta,
    };
    const json::Value summary = resource_budget_summary(resources, 0, true);
    EXPECT_EQ(summary["resource_blob_bytes"], 1000 + 333 + 20 + 7);
    EXPECT_EQ(summary["font_blob_bytes"], 333);
    EXPECT_EQ(summary["image_payload_bytes"], 300 + 50 + 120 + 40);
    // Only img/icon.png has two variants. Its 420 bytes are 120 + 300, and id 4 comes before id 9
    // although the blob lists 9 first.
    EXPECT_EQ(summary["source_variants"], json::Value::parse(R"([{
        "encoded_bytes": 420, "source": "img/icon.png",
        "variants": [
            {"codec": "qoi", "dimensions": [16, 16], "encoded_bytes": 120, "resource_id": 4},
            {"codec": "rle16", "dimensions": [32, 32], "encoded_bytes": 300, "resource_id": 9}]}])"));
}

// A source with one variant, or none, has nothing to compare and gives an empty optional, which
// keeps it out of the source_variants list.
TEST(SourceVariantEntry, NeedsTwoVariants) {
    const std::vector<json::Value> one = {json::Value::parse(R"({"encoded_bytes": 5})")};
    EXPECT_FALSE(source_variant_entry("a.png", one).has_value());
    EXPECT_FALSE(source_variant_entry("a.png", {}).has_value());
}

}  // namespace
}  // namespace qenc::codegen
