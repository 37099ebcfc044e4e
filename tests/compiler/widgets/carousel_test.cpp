/*
 * Builds small scenes of carousels and flip cards in a temporary WidgetScene, lowers them, and
 * checks what is left behind: the returned word or error text, the reference table and the stored
 * images. Drawings must be written before a scene is lowered, because lowering opens them by name.
 * Most tests go through compile(), which gathers one Result per object, and then use image_of() to
 * follow a reference back to its picture. The last two tests bypass compile() and call
 * lower_carousel_object and path_error_message directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/encode_test_support.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "core/files.hpp"
#include "image/encode_full.hpp"
#include "lowering/helpers/text.hpp"
#include "vector/prescan.hpp"
#include "widget/readers.hpp"
#include "widgets/carousel.hpp"
#include "widgets/effect_assets/effect_assets.hpp"

namespace qenc::widgets {
namespace {

using test::Lowered;
using test::WidgetScene;
using Result = std::expected<std::uint32_t, std::string>;

// A small drawing of one colour, so every file is a different picture.
std::string drawing(std::uint32_t colour) {
    // The colour is printed as exactly six hex digits, so it must stay at or below 0xFFFFFF to
    // remain a valid fill.
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                       R"(<circle cx="5" cy="5" r="4" fill="#{:06X}"/></svg>)",
                       colour);
}

// Writes c0.svg .. c{count-1}.svg, each of its own colour.
void write_drawings(const WidgetScene& scene, int count) {
    // The step is added to each channel without carrying into the next: c1 is #1B2937, and c14,
    // the last one used here, is #AA9E92. A much larger count would overflow a channel and then
    // the six digits.
    for (int i = 0; i < count; ++i) scene.write(fmt::format("c{}.svg", i), drawing(0x102030u + 0x0B0907u * i));
}

// The number is looked up by name, so the tests follow the schema if the value of the enum
// changes.
std::uint8_t image_kind() { return static_cast<std::uint8_t>(*test::qsb().enum_value("resource_kind", "image")); }

// Lowers every object of `objects` through lower_carousel (a flip card by
// its type), after appending `existing` references to an unrelated image.
Lowered compile(const WidgetScene& scene, const std::string& objects, std::vector<Result>& results,
                std::uint8_t pixel_format = 1, std::size_t existing = 0) {
    // `objects` is the text of a whole JSON array, brackets included; the doubled braces come out
    // as single ones around it.
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", objects), {.pixel_format = pixel_format},
                            [&](WidgetLowerContext& input) {
                                // The callback runs once per object, so the filler references go
                                // in only ahead of the first. They then occupy positions 0 to
                                // existing - 1, and the first picture of the first object lands at
                                // position `existing`. They name id 4000 without storing an image,
                                // so image_of() must not be asked about them.
                                if (input.index == 0) {
                                    for (std::size_t i = 0; i < existing; ++i) input.resources.append_image_ref(4000);
                                }
                                // The result is kept even when it is an error, so results[i]
                                // belongs to the i-th object. The type is compared exactly;
                                // anything other than "flip_card" is lowered as a carousel.
                                results.push_back(lower_carousel(input, widget::read_i64(input.object, "effect", "w"),
                                                                 widget::read_i64(input.object, "effect", "h"),
                                                                 input.widget_type == "flip_card"));
                                // Returned for failed objects too: the tests read the failure from
                                // `results`, not from this value.
                                return true;
                            });
}

// The stored image that reference `ref` points at.
const image::EncodedImage& image_of(const Lowered& out, std::size_t ref) {
    // A reference holds an image id, not a position in images(), so the id has to be searched for.
    // An out-of-range `ref` throws from at().
    const std::uint32_t id = out.resources->res_refs().at(ref).resource_id;
    for (const auto& [image_id, image] : out.resources->images()) {
        if (image_id == id) return image;
    }
    // ADD_FAILURE records the failure but does not leave the function, so something must still be
    // returned. The static object keeps the returned reference valid after the call.
    ADD_FAILURE() << "no image " << id << " for reference " << ref;
    static const image::EncodedImage none;
    return none;
}

// Each row breaks one rule and pins both the message and how far the work had come. The shape
// checks (counts, selected index, group layout) fail with no references appended, while a bad
// picture is noticed only when its turn comes, so the references of the pictures before it remain.
TEST(LowerCarousel, TheFirstFailureEndsTheCompilation) {
    WidgetScene scene;
    write_drawings(scene, 3);
    // A truncated tag, which gives a file that exists but does not parse.
    scene.write("bad.svg", "<svg");
    const helpers::SceneFile file = scene.scene_file();
    // Flip cards share this message: with two faces the valid indices are 0 and 1, so "selected":
    // 2 fails in the same way as 3 does for three icons.
    const std::string count = "carousel requires 3..12 icons and a selected index within the list";
    const std::string icons3 = R"("icons": ["c0.svg", "c1.svg", "c2.svg"])";
    struct Row {
        std::string object;
        std::string message;
        std::size_t refs;  // references appended before the failure (they stay)
    };
    // The reference counts show the order of work. With a third icon of null, two are already in
    // place; with a 7 at the end of the first extra group, the three primary icons plus two give
    // 5. A flip card takes its front first, so a missing back leaves 1 and a missing front leaves
    // 0. Four empty groups are rejected for the number of groups, before their lengths are
    // compared. The parser's message for bad.svg is fetched by parsing the file here, so the row
    // does not depend on its wording.
    const std::vector<Row> rows{
        {R"("type": "carousel")", "carousel requires icons", 0},
        {R"("type": "carousel", "icons": "c0.svg")", "carousel requires icons", 0},
        {R"("type": "carousel", "icons": null)", "carousel requires icons", 0},
        {R"("type": "carousel", "icons": ["c0.svg", "c1.svg"])", count, 0},
        {R"("type": "carousel", "icons": ["c0.svg", "c1.svg", "c2.svg", "c0.svg", "c1.svg", "c2.svg", "c0.svg",
            "c1.svg", "c2.svg", "c0.svg", "c1.svg", "c2.svg", "c0.svg"])",
         count, 0},
        {R"("type": "carousel", "selected": 3, )" + icons3, count, 0},
        {R"("type": "flip_card", "front": "c0.svg", "back": "c1.svg", "selected": 2)", count, 0},
        {R"("type": "carousel", "image_sets": "c0.svg", )" + icons3,
         "image_sets must be an array of 1..3 additional image groups", 0},
        {R"("type": "carousel", "image_sets": null, )" + icons3,
         "image_sets must be an array of 1..3 additional image groups", 0},
        {R"("type": "carousel", "image_sets": {}, )" + icons3,
         "image_sets must be an array of 1..3 additional image groups", 0},
        {R"("type": "carousel", "image_sets": [], )" + icons3, "image_sets requires 1..3 additional image groups", 0},
        {R"("type": "carousel", "image_sets": [[], [], [], []], )" + icons3,
         "image_sets requires 1..3 additional image groups", 0},
        {R"("type": "carousel", "image_sets": ["c0.svg"], )" + icons3, "each image set must be an array of paths", 0},
        {R"("type": "carousel", "image_sets": [["c0.svg", "c1.svg", "c2.svg"], ["c0.svg"]], )" + icons3,
         "each image set must have the same image count as the primary group", 0},
        {R"("type": "flip_card", "front": "c0.svg", "back": "c1.svg", "image_sets": [["c2.svg"]])",
         "each image set must have the same image count as the primary group", 0},
        {R"("type": "carousel", "icons": [1, "c0.svg", "c1.svg"])", "icon path must be a string", 0},
        {R"("type": "carousel", "icons": ["c0.svg", "c1.svg", null])", "icon path must be a string", 2},
        {R"("type": "carousel", "image_sets": [["c0.svg", "c1.svg", 7]], )" + icons3, "icon path must be a string", 5},
        {R"("type": "flip_card", "front": "c0.svg")", "icon path must be a string", 1},
        {R"("type": "flip_card", "back": "c0.svg")", "icon path must be a string", 0},
        {R"("type": "flip_card", "front": "c0.svg", "back": ["c1.svg"])", "icon path must be a string", 1},
        {R"("type": "carousel", "icons": ["c0.svg", "nope.png", "c1.svg"])",
         files::display_path(helpers::resolve_source_path("nope.png", file)) + ": No such file or directory", 1},
        {R"("type": "flip_card", "front": "bad.svg", "back": "c1.svg")",
         files::display_path(helpers::resolve_source_path("bad.svg", file)) + ": " +
             vector::parse_svg_tree(helpers::resolve_source_path("bad.svg", file)).error().message,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        std::vector<Result> results;
        const Lowered out =
            compile(scene, fmt::format(R"([{{"x": 0, "y": 0, "w": 100, "h": 100, {}}}])", row.object), results);
        // An ASSERT, because results[0] is read next and an empty vector would make that
        // undefined.
        ASSERT_EQ(results.size(), 1u);
        ASSERT_FALSE(results[0].has_value());
        EXPECT_EQ(results[0].error(), row.message);
        EXPECT_EQ(out.resources->res_refs().size(), row.refs);
        // The error travels only in the returned value; lower_carousel itself reports no
        // diagnostic and emits no command.
        EXPECT_TRUE(out.diagnostics.empty());
        EXPECT_TRUE(out.commands.empty());
    }
}

// The values that are not a non-negative integer must pass as index 0 instead of failing the range
// check. The final "2" is a real index, the last one valid for three icons, and yields the same
// word: the selection is not part of it.
TEST(LowerCarousel, ASelectedIndexThatIsNoCountCountsAsZero) {
    WidgetScene scene;
    write_drawings(scene, 3);
    for (const char* selected : {"-1", "1.5", "\"2\"", "true", "null", "2"}) {
        std::vector<Result> results;
        const Lowered out = compile(
            scene,
            fmt::format(
                R"([{{"type": "carousel", "w": 64, "h": 64, "selected": {}, "icons": ["c0.svg", "c1.svg", "c2.svg"]}}])",
                selected),
            results);
        // The streamed error() is evaluated only when the assertion fails, which is the only case
        // in which the result holds an error.
        ASSERT_TRUE(results.at(0).has_value()) << selected << ": " << results[0].error();
        EXPECT_EQ(*results[0], image_word(3, 0)) << selected;
        EXPECT_EQ(out.resources->res_refs().size(), 3u);
    }
}

// Thumbnails are cut down to whole pixels, faces are rounded: for a side of 64, 25.6 becomes 25,
// while for a face of 32, 25.6 becomes 26. The cap on faces keeps the proportions: 400 x 300 gives
// 320 x 240, which is scaled to 256 x 192. The minimum is applied per side, so 320 x 5 gives 256 x
// 4 and then 256 x 8.
TEST(LowerCarousel, PictureSizesFollowTheWidget) {
    WidgetScene scene;
    write_drawings(scene, 2);
    struct Row {
        const char* type;
        std::int64_t w, h;
        std::uint16_t pw, ph;
    };
    const std::vector<Row> rows{
        // Thumbnails: 40 % of the smaller side, 8 below 20, at most 128.
        {"carousel", 100, 100, 40, 40},
        {"carousel", 64, 64, 25, 25},
        {"carousel", 40, 200, 16, 16},
        {"carousel", 200, 41, 16, 16},
        {"carousel", 320, 320, 128, 128},
        {"carousel", 512, 400, 128, 128},
        {"carousel", 19, 100, 8, 8},
        {"carousel", 20, 20, 8, 8},
        {"carousel", 24, 30, 9, 9},
        {"carousel", -5, 30, 8, 8},
        // Faces: 0.8 of the widget, the longer side at most 256, each side at least 8.
        {"flip_card", 300, 200, 240, 160},
        {"flip_card", 400, 300, 256, 192},
        {"flip_card", 33, 32, 26, 26},
        {"flip_card", 32, 32, 26, 26},
        {"flip_card", 35, 35, 28, 28},
        {"flip_card", 320, 320, 256, 256},
        {"flip_card", 512, 40, 256, 20},
        {"flip_card", 320, 5, 256, 8},
        {"flip_card", 5, 5, 8, 8},
        {"flip_card", 0, 0, 8, 8},
        {"flip_card", -300, -20, 8, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.type << " " << row.w << "x" << row.h);
        // The string_view makes this a comparison of text; two const char pointers would be
        // compared by address. A carousel needs at least three icons, so c0.svg is used twice.
        const std::string sources = std::string_view(row.type) == "flip_card"
                                        ? R"("front": "c0.svg", "back": "c1.svg")"
                                        : R"("icons": ["c0.svg", "c1.svg", "c0.svg"])";
        std::vector<Result> results;
        const Lowered out =
            compile(scene, fmt::format(R"([{{"type": "{}", "w": {}, "h": {}, {}}}])", row.type, row.w, row.h, sources),
                    results);
        ASSERT_TRUE(results.at(0).has_value()) << results[0].error();
        // The drawings are square, yet a 240 x 160 face is expected at that full size: the stored
        // picture has the size of its box, not of the drawing inside it.
        for (std::size_t ref = 0; ref < out.resources->res_refs().size(); ++ref) {
            EXPECT_EQ(image_of(out, ref).width, row.pw);
            EXPECT_EQ(image_of(out, ref).height, row.ph);
        }
    }
}

// Seven filler references move the base away from zero, so a position computed without the base
// would be caught. With n = 5, picture 3 of group 2 sits at 7 + 2 * 5 + 3 = 20 and must come from
// c13.svg.
TEST(LowerCarousel, PictureIOfGroupGSitsAtBasePlusGTimesNPlusI) {
    WidgetScene scene;
    write_drawings(scene, 15);
    const helpers::SceneFile file = scene.scene_file();
    std::vector<Result> results;
    const Lowered out = compile(scene, R"([{"type": "carousel", "w": 100, "h": 100,
        "icons": ["c0.svg", "c1.svg", "c2.svg", "c3.svg", "c4.svg"],
        "image_sets": [["c5.svg", "c6.svg", "c7.svg", "c8.svg", "c9.svg"],
                       ["c10.svg", "c11.svg", "c12.svg", "c13.svg", "c14.svg"]]}])",
                                results, 1, 7);
    ASSERT_TRUE(results.at(0).has_value()) << results[0].error();
    // Spelled out in bits instead of through image_word, to pin the layout itself: pictures per
    // group in the upper half, position of the first reference in the lower 16 bits.
    EXPECT_EQ(*results[0], (5u << 16) | 7u);
    EXPECT_EQ(images_per_group(*results[0]), 5);
    const auto& refs = out.resources->res_refs();
    // 7 fillers plus 3 groups of 5. Only the 15 real pictures appear among the stored images.
    ASSERT_EQ(refs.size(), 22u);
    EXPECT_EQ(out.resources->images().size(), 15u);
    for (std::size_t g = 0; g < 3; ++g) {
        for (std::size_t i = 0; i < 5; ++i) {
            const std::size_t ref = 7 + g * 5 + i;
            SCOPED_TRACE(ref);
            EXPECT_EQ(refs[ref].kind, image_kind());
            EXPECT_EQ(refs[ref].flags, 0);
            // Every drawing has its own file, so the source path proves which picture landed at
            // this position.
            EXPECT_EQ(image_of(out, ref).source, helpers::resolve_source_path(fmt::format("c{}.svg", g * 5 + i), file));
        }
    }
}

TEST(LowerCarousel, ARepeatedPictureStillGetsAReferenceOfItsOwn) {
    // The device finds pictures by position, so a picture shown twice (or
    // already used elsewhere in the scene) needs a reference at each place.
    WidgetScene scene;
    write_drawings(scene, 1);
    std::vector<Result> results;
    const Lowered out = compile(scene, R"([
        {"type": "carousel", "w": 100, "h": 100, "icons": ["c0.svg", "c0.svg", "c0.svg"]},
        {"type": "carousel", "w": 100, "h": 100, "icons": ["c0.svg", "c0.svg", "c0.svg"]}])",
                                results);
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].has_value() && results[1].has_value());
    EXPECT_EQ(*results[0], image_word(3, 0));
    // The first carousel took positions 0 to 2, so the second starts at 3 although it shows the
    // same picture.
    EXPECT_EQ(*results[1], image_word(3, 3));
    const auto& refs = out.resources->res_refs();
    ASSERT_EQ(refs.size(), 6u);
    // Six references share one stored image: pictures are deduplicated, references are not.
    ASSERT_EQ(out.resources->images().size(), 1u);
    for (const auto& ref : refs) EXPECT_EQ(ref.resource_id, out.resources->images()[0].first);
}

// The table may hold 65535 references, and the whole object must fit. 65532 + 3 and 65529 + 6 both
// reach exactly 65535 and pass; one more existing reference makes 65536 and fails. The rows with
// an extra group show that its pictures are counted as well, not just the primary icons.
TEST(LowerCarousel, TheReferenceLimitIsCheckedBeforeAnythingIsAppended) {
    WidgetScene scene;
    write_drawings(scene, 3);
    const std::string three = R"("icons": ["c0.svg", "c1.svg", "c2.svg"])";
    const std::string six = three + R"(, "image_sets": [["c2.svg", "c1.svg", "c0.svg"]])";
    struct Row {
        std::size_t existing;
        std::string sources;
        bool fits;
    };
    const std::vector<Row> rows{
        {65532, three, true}, {65533, three, false}, {65529, six, true}, {65530, six, false}, {65535, three, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.existing << " + " << row.sources);
        std::vector<Result> results;
        const Lowered out =
            compile(scene, fmt::format(R"([{{"type": "carousel", "w": 64, "h": 64, {}}}])", row.sources), results, 1,
                    row.existing);
        const std::size_t existing = std::min<std::size_t>(row.existing, 65535);
        ASSERT_EQ(results.size(), 1u);
        if (row.fits) {
            ASSERT_TRUE(results[0].has_value()) << results[0].error();
            // The base has to fit the lower 16 bits of the word; the largest that passes here is
            // 65532.
            EXPECT_EQ(*results[0], image_word(3, static_cast<std::uint16_t>(row.existing)));
            EXPECT_EQ(out.resources->res_refs().size(), 65535u);
            // A table filled to the last place is not yet an overflow.
            EXPECT_FALSE(out.resources->capacity_error().has_value());
        } else {
            ASSERT_FALSE(results[0].has_value());
            EXPECT_EQ(results[0].error(), "carousel resource references exceed the scene limit");
            // No partial group is left behind: the count is still that of the fillers, and no
            // picture was stored before the limit was checked.
            EXPECT_EQ(out.resources->res_refs().size(), existing);
            EXPECT_TRUE(out.resources->images().empty());
        }
    }
}

TEST(LowerCarousel, OnlyFlipCardFacesAreDitheredAndOnlyForRgb565) {
    WidgetScene scene;
    // A smooth gradient, which the dither changes.
    image::RgbaImage gradient{64, 64, {}};
    // Pixels are appended row by row as four bytes each, red, green, blue and opaque alpha. The
    // largest values are 63 * 2 = 126 and 63 * 3 = 189, so neither ramp wraps around and the
    // gradient stays smooth.
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            gradient.pixels.insert(gradient.pixels.end(),
                                   {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3), 128, 255});
        }
    }
    // The expected images below are encoded under this path and compared as a whole with the
    // stored ones, so it is brought to its canonical form first.
    const auto path = std::filesystem::canonical(scene.write("gradient.png", image::testing::png_of(gradient)));
    struct Row {
        const char* object;
        std::uint8_t pixel_format;
        bool dithered;
    };
    // The widget sizes are chosen so that both kinds reach the 64 pixels of the source: 80 * 0.8
    // for a face and 160 * 0.4 for a thumbnail. No scaling then hides or adds differences. Format
    // 0 is the one in which faces are dithered.
    const std::vector<Row> rows{
        {R"({"type": "flip_card", "w": 80, "h": 80, "front": "gradient.png", "back": "gradient.png"})", 0, true},
        {R"({"type": "flip_card", "w": 80, "h": 80, "front": "gradient.png", "back": "gradient.png"})", 1, false},
        {R"({"type": "flip_card", "w": 80, "h": 80, "front": "gradient.png", "back": "gradient.png"})", 2, false},
        {R"({"type": "carousel", "w": 160, "h": 160, "icons": ["gradient.png", "gradient.png", "gradient.png"]})", 0,
         false},
        {R"({"type": "carousel", "w": 160, "h": 160, "icons": ["gradient.png", "gradient.png", "gradient.png"]})", 1,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.object << " format " << int(row.pixel_format));
        std::vector<Result> results;
        const Lowered out = compile(scene, fmt::format("[{}]", row.object), results, row.pixel_format);
        ASSERT_TRUE(results.at(0).has_value()) << results[0].error();

        // Both widgets get 64 x 64 pictures: the source as it is.
        auto picture = effect_assets::load_effect_asset_image(path, 64, 64, "contain");
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(*picture, gradient);
        const auto format = context::pixel_format_of(row.pixel_format);
        // Must be encoded before the next step, since dither_rgb565 changes the picture in place
        // and the undithered pixels are gone afterwards.
        const auto plain = image::encode_store_rgba(path, *picture, format, 4, true);
        effect_assets::dither_rgb565(*picture);
        const auto dithered = image::encode_store_rgba(path, *picture, format, 4, true);
        ASSERT_TRUE(plain.has_value() && dithered.has_value());
        // Guards the test itself: if dithering left the encoded data unchanged, the rows for
        // format 0 could not tell the two cases apart.
        if (row.pixel_format == 0) {
            ASSERT_NE(plain->data, dithered->data);
        }

        const auto& expected = row.dithered ? *dithered : *plain;
        for (std::size_t ref = 0; ref < out.resources->res_refs().size(); ++ref) {
            EXPECT_EQ(image_of(out, ref), expected) << ref;
        }
    }
}

// The wrapper drops the error that lower_carousel would return, so a failed object shows only in
// its references: none after a failed shape check, and two when the third icon is missing.
// "Flip_card" is treated as a carousel, finds no icons and leaves none.
TEST(LowerCarouselObject, CompilesThePicturesAndReportsNothing) {
    WidgetScene scene;
    write_drawings(scene, 2);
    struct Row {
        const char* object;
        std::size_t refs;
        std::uint16_t pw, ph;
    };
    const std::vector<Row> rows{
        {R"({"type": "carousel", "w": 100, "h": 100, "icons": ["c0.svg", "c1.svg"]})", 0, 0, 0},
        {R"({"type": "carousel", "w": 100, "h": 100, "icons": ["c0.svg", "c1.svg", "missing.svg"]})", 2, 40, 40},
        {R"({"type": "flip_card", "w": 300, "h": 200, "front": "c0.svg", "back": "c1.svg"})", 2, 240, 160},
        // Only the exact type name makes a flip card.
        {R"({"type": "Flip_card", "w": 300, "h": 200, "front": "c0.svg", "back": "c1.svg"})", 0, 0, 0},
        {R"({"type": "carousel", "w": 300, "h": 200, "icons": ["c0.svg", "c1.svg", "c0.svg"], "selected": 9})", 0, 0,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        const Lowered out = scene.lower_with(fmt::format(R"({{"objects": [{}]}})", row.object), {.pixel_format = 1},
                                             [](WidgetLowerContext& input) {
                                                 lower_carousel_object(input);
                                                 return true;
                                             });
        EXPECT_TRUE(out.diagnostics.empty());
        EXPECT_TRUE(out.commands.empty());
        // An ASSERT, because the loop below looks up row.refs positions. Rows with no references
        // never reach the size checks, so their zero sizes are mere fillers.
        ASSERT_EQ(out.resources->res_refs().size(), row.refs);
        for (std::size_t ref = 0; ref < row.refs; ++ref) {
            EXPECT_EQ(image_of(out, ref).width, row.pw);
            EXPECT_EQ(image_of(out, ref).height, row.ph);
        }
    }
}

TEST(CarouselMessages, PathsAreShownInTheirDisplayForm) {
    EXPECT_EQ(path_error_message("/pics/a.png", "effect image source exceeds 2 MiB"),
              "/pics/a.png: effect image source exceeds 2 MiB");
    // The byte FF cannot occur in UTF-8, so the display form replaces it with U+FFFD, which is EF
    // BF BD in UTF-8. The hex escapes end properly only because a dot, not a hex digit, follows
    // them.
    EXPECT_EQ(path_error_message(std::filesystem::path("pics/\xFF.png"), "x"), "pics/\xEF\xBF\xBD.png: x");
}

}  // namespace
}  // namespace qenc::widgets
