/*
 * Exercises the pools and lists that a ResourceContext fills: padded default texts, glyph runs,
 * font and image references, and registered images. Tests start from a state of their own, because
 * the expected indices, offsets and ids depend on the order of earlier calls. Asking for something
 * already known must return the first answer and add nothing. The capacity tests fill a table to
 * its limit and check that it stops growing; for glyph runs, references and image ids,
 * capacity_error then holds a message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "font/shaping.hpp"
#include "resources_fixture.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::context::test {
namespace {

using scene::ir::ResourceRef;

// ---- text defaults

struct TextRow {
    const char* name;
    std::vector<std::string> texts;  // interned in order
    // One per text. An index counts 16-byte units from the start of the pool, not entries, so a
    // long text makes the next index jump.
    std::vector<std::uint16_t> indices;
    std::size_t pool_bytes;
};

void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class TextDefaults : public ::testing::TestWithParam<TextRow> {};

TEST_P(TextDefaults, PadsEachEntryToSixteenBytes) {
    const TextRow& row = GetParam();
    auto res = resource_state();
    std::vector<std::uint16_t> got;
    for (const std::string& text : row.texts) got.push_back(res.intern_text_default(text).value());
    EXPECT_EQ(got, row.indices);
    EXPECT_EQ(res.text_pool().size(), row.pool_bytes);
}

// The closing zero byte counts towards the padding: 15 + 1 bytes fill one unit, while 16 + 1 = 17
// need two, which puts "x" at index 2 and the pool at 48 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, TextDefaults,
    ::testing::Values(TextRow{"Empty", {""}, {0}, 16}, TextRow{"FifteenBytes", {"abcdefghijklmno"}, {0}, 16},
                      TextRow{"SixteenBytes", {"abcdefghijklmnop", "x"}, {0, 2}, 48},
                      TextRow{"RepeatAddsNothing", {"ok", "cancel", "ok"}, {0, 1, 0}, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextDefaults, EntryBytesAreTextZeroAndPadding) {
    auto res = resource_state();
    ASSERT_EQ(res.intern_text_default("hi"), 0);
    std::vector<std::uint8_t> expected(16, 0);
    expected[0] = 'h';
    expected[1] = 'i';
    EXPECT_EQ(res.text_pool(), expected);
}

TEST(TextDefaults, FullPoolRefusesNewTextsButFindsKnownOnes) {
    struct Row {
        const char* name;
        std::size_t filler;              // first text's length
        std::size_t second;              // second text's length
        std::optional<std::uint16_t> second_index;
    };
    // With the zero byte, 1048559 + 1 = 65535 * 16, so the second text is refused. In the other
    // row 1048544 / 16 = 65534 is still free; 3000 + 1 bytes pad to 3008, the pool ends at
    // 1051552, and "new" no longer has an index that fits.
    const Row rows[] = {
        // 1048560 bytes: index 65535 would be next.
        {"NoneIndexIsNeverHandedOut", 1048559, 1, std::nullopt},
        // 1048544 bytes: a long text is still stored and carries the pool past 1 MiB.
        {"LongTextPassesTheLimit", 1048543, 3000, std::uint16_t{65534}},
    };
    for (const Row& row : rows) {
        auto res = resource_state();
        const std::string filler(row.filler, 'a');
        ASSERT_EQ(res.intern_text_default(filler), 0) << row.name;
        EXPECT_EQ(res.intern_text_default(std::string(row.second, 'b')), row.second_index) << row.name;
        EXPECT_EQ(res.intern_text_default("new"), std::nullopt) << row.name;
        EXPECT_EQ(res.intern_text_default(filler), 0) << row.name;
        // A full text pool is reported by the empty result alone and does not set the capacity
        // error.
        EXPECT_FALSE(res.capacity_error().has_value()) << row.name;
    }
}

// ---- glyph runs

TEST(GlyphRuns, IdenticalRunsShareOneOffset) {
    auto res = resource_state();
    const std::vector<font::PlacedGlyph> two{{3, 0, 0}, {4, 7, -1}};
    const std::vector<font::PlacedGlyph> one{{3, 0, 0}};
    EXPECT_EQ(res.intern_glyph_run(0, two), 0u);
    EXPECT_EQ(res.intern_glyph_run(0, one), 20u);  // 8 + 6 * 2
    EXPECT_EQ(res.intern_glyph_run(0, two), 0u);
    EXPECT_EQ(res.intern_glyph_run(1, two), 34u);  // another font reference is another run
    EXPECT_EQ(res.glyph_pool().size(), 54u);
    // The header is 8 bytes, with the glyph count 2 in its third and fourth. Six bytes per glyph
    // follow, as three little-endian 16-bit numbers, so -1 becomes FF FF.
    const std::vector<std::uint8_t> first_run{0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 7, 0, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(res.glyph_pool().begin(), res.glyph_pool().begin() + 20), first_run);
}

TEST(GlyphRuns, TooManyGlyphsIsACapacityErrorNotAWrap) {
    auto res = resource_state();
    // One more than 16 bits can hold; stored unchecked, the count would wrap to 0.
    const std::vector<font::PlacedGlyph> glyphs(65536);
    EXPECT_EQ(res.intern_glyph_run(0, glyphs), kNoGlyphRun);
    EXPECT_TRUE(res.glyph_pool().empty());
    ASSERT_TRUE(res.capacity_error().has_value());
    EXPECT_EQ(res.capacity_error()->message, "glyph run glyph count must fit in 16 bits");
}

// ---- fonts

TEST(FontRefs, LinkPolicyGivesTheFlags) {
    auto fonts = built_fonts({{10, "a", "external"}, {11, "a", "auto"}, {12, "a", "embedded"}, {13, "a", {}}});
    // Taken before the manager is moved into the state, since the expected references below need
    // these ids.
    const auto ids = fonts.content_ids();
    auto res = resource_state(std::move(fonts));
    const std::uint16_t sizes[] = {10, 11, 12, 13};
    for (std::uint16_t size : sizes) ASSERT_TRUE(res.font_resource_ref(dejavu_key(size)).has_value());
    // Asking again returns the first index and adds nothing.
    EXPECT_EQ(res.font_resource_ref(dejavu_key(11)), 1);
    // The last number holds the flags: 1 for external, 2 for auto, and 0 both for embedded and for
    // a request with no link policy.
    const std::vector<ResourceRef> expected{{ids.at(dejavu_key(10)), kFontKind, 1},
                                            {ids.at(dejavu_key(11)), kFontKind, 2},
                                            {ids.at(dejavu_key(12)), kFontKind, 0},
                                            {ids.at(dejavu_key(13)), kFontKind, 0}};
    EXPECT_EQ(res.res_refs(), expected);
}

TEST(FontRefs, UnbuiltKeyIsAnInternalError) {
    auto res = resource_state(built_fonts({{12}}));
    const auto ref = res.font_resource_ref(dejavu_key(14));
    ASSERT_FALSE(ref.has_value());
    EXPECT_EQ(ref.error().kind, ContextErrorKind::Internal);
    EXPECT_TRUE(res.res_refs().empty());
}

// ---- images

TEST(Images, SameBytesUnderAnotherPathRegisterOnce) {
    // Ids count up from the given first id. The fixture gives its images one shared hash, so a
    // wrong merge would show up here.
    auto res = resource_state({}, 7);
    EXPECT_EQ(res.register_image(encoded("a.png", 1)), 7u);
    EXPECT_EQ(res.register_image(encoded("b/c.png", 1)), 7u);
    EXPECT_EQ(res.register_image(encoded("a.png", 1, 1)), 8u);  // cache policy differs
    EXPECT_EQ(res.register_image(encoded("a.png", 2)), 9u);     // same hash, other bytes
    ASSERT_EQ(res.images().size(), 3u);
    EXPECT_EQ(res.images()[0].second.source, "a.png");
    // Reference indices follow the order of asking, not the ids: image 8 is asked for first and
    // gets index 0.
    EXPECT_EQ(res.image_resource_ref(8), 0);
    EXPECT_EQ(res.image_resource_ref(7), 1);
    EXPECT_EQ(res.image_resource_ref(8), 0);
    const std::vector<ResourceRef> expected{{8, kImageKind, 0}, {7, kImageKind, 0}};
    EXPECT_EQ(res.res_refs(), expected);
}

TEST(Images, EveryDeviceFieldTakesPartInTheComparison) {
    using Change = void (*)(image::EncodedImage&);
    const Change changes[] = {
        [](image::EncodedImage& e) { e.width = 3; },        [](image::EncodedImage& e) { e.height = 3; },
        [](image::EncodedImage& e) { e.pixel_format = 1; }, [](image::EncodedImage& e) { e.alpha_mode = 1; },
        [](image::EncodedImage& e) { e.codec = 5; },        [](image::EncodedImage& e) { e.stride = 6; },
        [](image::EncodedImage& e) { e.aux = 6; },          [](image::EncodedImage& e) { e.raw_size = 9; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh state per change makes the ids plain: 2 means the changed field kept the images
        // apart, 1 would mean it was ignored.
        auto res = resource_state();
        auto changed = encoded("a.png", 1);
        changes[i](changed);
        EXPECT_EQ(res.register_image(encoded("a.png", 1)), 1u);
        EXPECT_EQ(res.register_image(changed), 2u) << "change " << i;
    }
    // Not compared: frame count and the animation statistics.
    auto res = resource_state();
    auto animated = encoded("x.gif", 1);
    animated.frame_count = 3;
    animated.patch_pixels = 5;
    animated.full_frame_pixels = 12;
    EXPECT_EQ(res.register_image(encoded("a.png", 1)), 1u);
    EXPECT_EQ(res.register_image(animated), 1u);
}

TEST(Capacity, ResourceReferencesStopBeforeTheNoneIndex) {
    // No image is registered here, because image_resource_ref takes an id as it is. Ids 0 to 65534
    // fill the indices 0 to 65534; one more would need 65535, the value kept for "none".
    auto res = resource_state();
    for (std::uint32_t id = 0; id < 65535; ++id) ASSERT_EQ(res.image_resource_ref(id), id);
    EXPECT_FALSE(res.capacity_error().has_value());
    EXPECT_EQ(res.image_resource_ref(65535), scene::ir::kNone16);
    EXPECT_EQ(res.res_refs().size(), 65535u);
    ASSERT_TRUE(res.capacity_error().has_value());
    EXPECT_EQ(res.capacity_error()->message, "scene resource reference count must fit in 16 bits");
    // Known ids are still found.
    EXPECT_EQ(res.image_resource_ref(12), 12);
}

TEST(Capacity, ResourceIdsDoNotWrap) {
    auto res = resource_state({}, 0xFFFFFFFF);
    // Handing out the last 32-bit id is not yet an error; the next new image is, because its id
    // would wrap to 0.
    EXPECT_EQ(res.register_image(encoded("a.png", 1)), 0xFFFFFFFFu);
    EXPECT_FALSE(res.capacity_error().has_value());
    res.register_image(encoded("a.png", 2));
    ASSERT_TRUE(res.capacity_error().has_value());
    EXPECT_EQ(res.capacity_error()->message, "image resource id must fit in 32 bits");
    EXPECT_EQ(res.images().size(), 1u);
}

}  // namespace
}  // namespace qenc::context::test
