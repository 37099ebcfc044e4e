/*
 * Lowers small scenes with image objects and compares what comes out: draw commands, encoded
 * resources, state slots, render effects, hit regions and diagnostics. A fixture first writes the
 * source files into the scene's folder; helpers then wrap JSON fields into a scene and run either
 * the whole object lowering or the image pass alone. Many tests are tables whose rows share one
 * fixture, while each row is lowered into a result of its own. The last tests call two helpers
 * directly on a diagnostics list, without lowering a scene.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/image_fixtures.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "core/crc32.hpp"
#include "widgets/content/image.hpp"

namespace qenc::content {
namespace {

using scene::ir::BlitAlpha;
using scene::ir::BlitImageFit;
using scene::ir::BlitOpaque;
using scene::ir::Box;
using scene::ir::DrawKind;
using scene::ir::RenderEffect;
using widgets::WidgetLowerContext;
using widgets::test::LowerOptions;
using widgets::test::Lowered;
using widgets::test::WidgetScene;
using widgets::test::format_spec;
using widgets::test::qsb;
using Bytes = image::testing::Bytes;

// A w x h PNG of one colour; alpha 255 makes it opaque.
Bytes png(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    image::testing::PngSpec spec;
    spec.width = w;
    spec.height = h;
    // The buffer takes four bytes per pixel: red, green, blue and alpha. A 20 x 10 image gets 200
    // pixels or 800 bytes. An opaque image keeps its fourth channel, filled with 255.
    for (std::uint32_t i = 0; i < w * h; ++i) spec.rows.insert(spec.rows.end(), {200, 40, 10, alpha});
    return image::testing::write_png(spec);
}

// A PNG header declaring w x h, with a valid IHDR and nothing after it.
Bytes png_header(std::uint32_t w, std::uint32_t h) {
    Bytes bytes = png(1, 1);
    // Cuts a real PNG down to its first 33 bytes: 8 of signature, 4 of chunk length, 4 of chunk
    // type, 13 of IHDR data and 4 of checksum. The pixel data is gone.
    bytes.resize(33);
    // PNG stores width and height big-endian, here at offsets 16 and 20. For a width of 20, i = 0
    // to 2 write 0 and i = 3, with a shift of 0, writes 20.
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        bytes[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    // The checksum covers chunk type and data, 4 + 13 = 17 bytes from offset 12, so it must be
    // computed after the new size is in place. With the old checksum a reader could refuse the
    // header before it ever looks at the size.
    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(bytes).subspan(12, 17));
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return bytes;
}

// A GIF of two 4 x 4 frames.
Bytes animated_gif() {
    // The two frames differ in every pixel: in the palette passed below, index 1 is red and index
    // 2 green. Copying the first frame carries over size and delay, so only its 16 indices, one
    // per pixel, are replaced.
    image::testing::GifFrameSpec a;
    a.width = a.height = 4;
    a.indices.assign(16, 1);
    a.delay_cs = 10;
    image::testing::GifFrameSpec b = a;
    b.indices.assign(16, 2);
    return image::testing::write_gif(4, 4, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}}, {a, b}, 0);
}

// The viewBox equals the declared size, so one drawing unit is one source pixel. The rectangle
// starts at (2, 1) and is 4 high; varying its width gives drawings of equal viewport but different
// outline, as the morph tests need.
std::string svg_rect(int w, int h, int rect_w, const char* fill = "#FF0000") {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}">)"
                       R"(<rect id="r" x="2" y="1" width="{2}" height="4" fill="{3}"/></svg>)",
                       w, h, rect_w, fill);
}

// The scene's fixture folder with the sources every test here uses.
class ImageScene : public WidgetScene {
public:
    ImageScene() {
        // At 40 x 40 this source fills the default box of lower_one exactly, so nothing has to be
        // fitted unless a row changes the box or asks for a transform.
        write("opaque40.png", png(40, 40));
        write("alpha40.png", png(40, 40, 128));
        write("wide.png", png(80, 40));
        write("small.png", png(20, 10));
        write("flat.png", png(48, 48));
        // Two headers without pixels. cut.png declares a usable size and fails only once its
        // pixels are decoded; zero.png declares a width of 0 and is refused for its size.
        write("cut.png", png_header(20, 10));
        write("zero.png", png_header(0, 10));
        write("anim.gif", animated_gif());
        // The first two drawings share a 20 x 10 viewport and can morph into each other; other.svg
        // is 30 wide and cannot be the end of such a morph.
        write("shape.svg", svg_rect(20, 10, 8));
        write("shape2.svg", svg_rect(20, 10, 14));
        write("other.svg", svg_rect(30, 10, 8));
    }
};

Lowered lower_objects(const WidgetScene& scene, const std::string& objects, LowerOptions options = {}) {
    return scene.lower(fmt::format(R"({{"objects": {}}})", objects), options);
}

// One image object at (10, 20) with the given size and fields.
Lowered lower_one(const WidgetScene& scene, const std::string& fields, LowerOptions options = {}, int w = 40,
                  int h = 40) {
    // The fields follow a comma, so they must not be empty, or the JSON would be invalid. With the
    // default size the box runs from (10, 20) to (50, 60).
    return lower_objects(
        scene, fmt::format(R"([{{"type": "image", "x": 10, "y": 20, "w": {}, "h": {}, {}}}])", w, h, fields),
        options);
}

// The image pass over another widget: lower_image in plain mode alone.
Lowered lower_plain(const WidgetScene& scene, const std::string& object, LowerOptions options = {}) {
    return scene.lower_with(fmt::format(R"({{"objects": [{}]}})", object), options, [](WidgetLowerContext& input) {
        // False selects plain mode, in which a missing image is no error, unlike for an object of
        // type image.
        lower_image(input, false);
        return true;
    });
}

// Keeps order and repeats, so comparing the list also catches a surplus or misplaced command.
std::vector<DrawKind> kinds(const Lowered& out) {
    std::vector<DrawKind> list;
    for (const auto& command : out.commands) list.push_back(command.kind());
    return list;
}

// Takes the number from the format spec instead of repeating it in the tests. The lookup result is
// dereferenced at once, so the name has to exist in the spec; the codec lookup below works alike.
std::uint8_t alpha_code(std::string_view name) {
    return static_cast<std::uint8_t>(*format_spec().common_enum_value("alpha_mode", name));
}

std::uint8_t codec_code(std::string_view name) {
    return static_cast<std::uint8_t>(*format_spec().common_enum_value("codec", name));
}

// An empty result means that no property of this name was registered. Tests ask for that outcome
// too, for example after a rotation of 0 has been dropped.
std::optional<std::uint16_t> slot_of(const Lowered& out, const std::string& name) {
    const auto found = out.ctx.state_slots.find(name);
    if (found == out.ctx.state_slots.end()) return std::nullopt;
    return found->second;
}

const std::string kFitAlphaRaster =
    "this image cannot combine opacity with runtime fit, scaling or rotation; compile-time image_opacity baking "
    "requires a fixed non-animated raster, opacity 255, codec omitted/store and store_scale 1; otherwise use "
    "source-image alpha or remove the transform";

// A refused image draws no command, yet its object still counts as handled. A missing image
// property and a number in its place get different texts: only the first starts with the object's
// path.
TEST(LowerImage, SourceAndBindingProblemsStopTheImage) {
    struct Row {
        std::string object;
        std::vector<diagnostics::Diagnostic> reported;
        std::size_t images;  // image commands drawn
    };
    ImageScene scene;
    const auto source = [&](std::string message) {
        return scene.located("error", "QENC-RS-IMAGE-SOURCE", message, "$.objects[0].image", 0, "image");
    };
    // A bind target of color is refused with this error even when bind is a number. The row
    // without any image reports this alone, because bindings are checked first. With a callback on
    // the same object there is no error and the image is drawn.
    const auto unsupported = scene.located(
        "error", "QENC-RS-UNSUPPORTED-IMAGE-DYNAMIC",
        "$.objects[0] image bindings support resource or visibility; use named image properties for transforms",
        "$.objects[0]", 0, "type");
    const auto empty = scene.located("warning", "QENC-RS-INVALID-SIZE",
                                     "image has non-positive width or height; it will not be rendered",
                                     "$.objects[0]", 0, "w");
    // Box edges must fit a signed 16-bit integer, at most 32767. The row with x 32740 and width 40
    // ends at 32780, so it fails although x itself fits.
    const auto bounds = scene.located("error", "QENC-RS-OBJECT-BOUNDS",
                                      "$.objects[0] rectangle exceeds QSB i16 coordinate range", "$.objects[0]", 0, "x");
    // Some rows append a second w or x after these and count on the later of two equal keys
    // winning: the size warning can appear only if w 0 replaces the 40.
    const std::string box = R"("type": "image", "x": 0, "y": 0, "w": 40, "h": 40)";
    const std::vector<Row> rows{
        {"{" + box + "}", {source("$.objects[0] image object requires image")}, 0},
        {"{" + box + R"(, "image": 5})", {source("image object requires image")}, 0},
        {"{" + box + R"(, "image": ""})", {source("image path must not be empty")}, 0},
        {"{" + box + R"(, "image": "opaque40.png", "bind": "pic", "bind_target": "color"})", {unsupported}, 0},
        // Checked before the source.
        {"{" + box + R"(, "bind": "pic", "bind_target": "color"})", {unsupported}, 0},
        {"{" + box + R"(, "image": "opaque40.png", "bind": 7, "bind_target": "color"})", {unsupported}, 0},
        {"{" + box + R"(, "image": "opaque40.png", "bind": "pic", "bind_target": "color", "callback": "cb"})", {}, 1},
        {"{" + box + R"(, "image": "opaque40.png", "bind": "pic", "bind_target": "visible"})", {}, 1},
        {"{" + box + R"(, "image": "opaque40.png", "bind": "pic"})", {}, 1},
        {"{" + box + R"(, "image": "opaque40.png", "bind": "pic", "bind_target": "resource"})", {}, 1},
        // The box decoration and the image both stop on the size; the
        // object gets one warning.
        {"{" + box + R"(, "image": "opaque40.png", "w": 0})", {empty}, 0},
        // The box decoration and the image both find the box out of range;
        // the object gets one error.
        {"{" + box + R"(, "image": "opaque40.png", "x": 32740})", {bounds}, 0},
    };
    for (const Row& row : rows) {
        const auto out = lower_objects(scene, "[" + row.object + "]");
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.reported)) << row.object;
        EXPECT_EQ(out.commands.size(), row.images) << row.object;
        EXPECT_TRUE(out.handled[0]);
    }
}

// Other widgets need not have a picture, so plain mode passes over a missing image in silence. An
// image property that is present but empty is still an error, as the last case shows.
TEST(LowerImage, PlainModeDrawsOnlyAnImageTheObjectHas) {
    ImageScene scene;
    const auto none = lower_plain(scene, R"({"type": "label", "x": 0, "y": 0, "w": 40, "h": 40, "text": "Hi"})");
    EXPECT_TRUE(none.commands.empty());
    EXPECT_TRUE(none.diagnostics.empty());
    // A bind that no image property takes is not the image pass's to judge.
    const auto bound = lower_plain(scene, R"({"type": "label", "x": 0, "y": 0, "w": 40, "h": 40, "bind": "t",
                                              "bind_target": "text"})");
    EXPECT_TRUE(bound.commands.empty());
    EXPECT_TRUE(bound.diagnostics.empty());

    const auto drawn = lower_plain(scene, R"({"type": "label", "x": 5, "y": 6, "w": 40, "h": 40,
                                              "image": "opaque40.png"})");
    ASSERT_EQ(kinds(drawn), std::vector{DrawKind::blit_opaque});
    // A box holds its corners, not a size: position (5, 6) with 40 x 40 ends at (45, 46).
    EXPECT_EQ(drawn.command<BlitOpaque>(0).box, (Box{5, 6, 45, 46}));
    ASSERT_TRUE(drawn.positions[0].has_value());
    EXPECT_EQ(*drawn.positions[0], (helpers::Position{5, 6}));

    const auto empty = lower_plain(scene, R"({"type": "label", "x": 0, "y": 0, "w": 40, "h": 40, "image": ""})");
    EXPECT_EQ(empty.reported(), qenc::test::scene::reported({scene.located(
                                    "error", "QENC-RS-IMAGE-SOURCE", "image path must not be empty",
                                    "$.objects[0].image", 0, "image")}));
}

// Which command an image becomes, and its fields.
TEST(LowerImage, CommandChoice) {
    // Columns that do not concern a row's command kind hold 0 or false and are not compared:
    // opacity is read for blit_alpha, fit mode and scale slot for blit_image_fit.
    struct Row {
        std::string fields;
        int w, h;
        DrawKind kind;
        std::uint8_t opacity;      // blit_alpha
        std::uint8_t fit_mode;     // blit_image_fit
        bool scale_slot;           // blit_image_fit
        std::uint16_t resource_w;  // the encoded image
        std::uint16_t resource_h;
    };
    // The two opacities multiply: 128 * 128 / 255 is 64.25 and gives 64. An image_opacity of 384
    // is 256 + 128, of which 128 remains. The scale 1.0000000000000002 is one double step above 1
    // and still counts as 1; 1.0000000000000004 is two steps away and brings the runtime command
    // with its scale slot.
    const std::vector<Row> rows{
        {R"("image": "opaque40.png")", 40, 40, DrawKind::blit_opaque, 0, 0, false, 40, 40},
        {R"("image": "alpha40.png")", 40, 40, DrawKind::blit_alpha, 255, 0, false, 40, 40},
        {R"("image": "opaque40.png", "opacity": 128)", 40, 40, DrawKind::blit_alpha, 128, 0, false, 40, 40},
        {R"("image": "opaque40.png", "image_opacity": 128)", 40, 40, DrawKind::blit_alpha, 128, 0, false, 40, 40},
        {R"("image": "opaque40.png", "opacity": 128, "image_opacity": 128)", 40, 40, DrawKind::blit_alpha, 64, 0,
         false, 40, 40},
        // Only the low eight bits of image_opacity count.
        {R"("image": "opaque40.png", "image_opacity": 384)", 40, 40, DrawKind::blit_alpha, 128, 0, false, 40, 40},
        // Stretched without a transform: encoded at the box size.
        {R"("image": "opaque40.png")", 80, 80, DrawKind::blit_opaque, 0, 0, false, 80, 80},
        {R"("image": "opaque40.png", "fit": "fill")", 80, 80, DrawKind::blit_opaque, 0, 0, false, 80, 80},
        // Fitted at run time from the source size.
        {R"("image": "opaque40.png", "fit": "contain")", 80, 40, DrawKind::blit_image_fit, 0, 1, false, 40, 40},
        {R"("image": "opaque40.png", "fit": "cover")", 80, 40, DrawKind::blit_image_fit, 0, 2, false, 40, 40},
        {R"("image": "wide.png", "fit": "contain")", 80, 40, DrawKind::blit_opaque, 0, 0, false, 80, 40},
        {R"("image": "alpha40.png", "fit": "contain")", 40, 40, DrawKind::blit_alpha, 255, 0, false, 40, 40},
        {R"("image": "small.png", "fit": "cover")", 40, 40, DrawKind::blit_image_fit, 0, 2, false, 20, 10},
        // Scale, rotation and runtime scaling.
        {R"("image": "opaque40.png", "scale": 2)", 40, 40, DrawKind::blit_image_fit, 0, 0, true, 40, 40},
        {R"("image": "opaque40.png", "scalable": true)", 40, 40, DrawKind::blit_image_fit, 0, 0, true, 40, 40},
        {R"("image": "opaque40.png", "scale": 1.0000000000000002)", 40, 40, DrawKind::blit_opaque, 0, 0, false, 40,
         40},
        {R"("image": "opaque40.png", "scale": 0.9999999999999999)", 40, 40, DrawKind::blit_opaque, 0, 0, false, 40,
         40},
        {R"("image": "opaque40.png", "scale": 1.0000000000000004)", 40, 40, DrawKind::blit_image_fit, 0, 0, true, 40,
         40},
        {R"("image": "opaque40.png", "rotation": 90)", 40, 40, DrawKind::blit_image_fit, 0, 0, false, 40, 40},
        {R"("image": "small.png", "rotation": 0)", 40, 40, DrawKind::blit_image_fit, 0, 0, false, 20, 10},
        {R"("image": "opaque40.png", "__qen_dynamic": {"rotation": {"min": 0, "max": 360, "default": 90}})", 40, 40,
         DrawKind::blit_image_fit, 0, 0, false, 40, 40},
        // A bound resource may be swapped for any size at run time.
        {R"("image": "opaque40.png", "bind": "pic", "fit": "contain")", 40, 40, DrawKind::blit_image_fit, 0, 1, false,
         40, 40},
        {R"("image": "opaque40.png", "bind": "pic")", 40, 40, DrawKind::blit_opaque, 0, 0, false, 40, 40},
        // Stored downscaled: decoded and fitted at run time.
        {R"("image": "opaque40.png", "store_scale": 0.5)", 40, 40, DrawKind::blit_image_fit, 0, 0, false, 20, 20},
    };
    ImageScene scene;
    for (const Row& row : rows) {
        const auto out = lower_one(scene, row.fields, {}, row.w, row.h);
        ASSERT_TRUE(out.diagnostics.empty()) << row.fields << "\n" << json::to_pretty(out.reported());
        ASSERT_EQ(kinds(out), std::vector{row.kind}) << row.fields;
        ASSERT_EQ(out.resources->images().size(), 1u) << row.fields;
        // The resource size shows where scaling takes place. An 80 x 80 resource from the 40 x 40
        // source means the pixels were resampled during encoding; a 40 x 40 resource in an 80 x 40
        // box leaves the fitting to run time.
        const auto& encoded = out.resources->images()[0].second;
        EXPECT_EQ(encoded.width, row.resource_w) << row.fields;
        EXPECT_EQ(encoded.height, row.resource_h) << row.fields;
        // The object's rectangle is the expected box for all three command kinds, since scale and
        // rotation do not alter it. The casts are needed because brace initialisation does not
        // allow narrowing an int to 16 bits.
        const Box box{10, 20, static_cast<std::int16_t>(10 + row.w), static_cast<std::int16_t>(20 + row.h)};
        switch (row.kind) {
            case DrawKind::blit_opaque:
                EXPECT_EQ(out.command<BlitOpaque>(0).box, box) << row.fields;
                EXPECT_EQ(out.command<BlitOpaque>(0).res_ref, 0) << row.fields;
                break;
            case DrawKind::blit_alpha: {
                const auto& blit = out.command<BlitAlpha>(0);
                EXPECT_EQ(blit.box, box) << row.fields;
                EXPECT_EQ(blit.opacity, row.opacity) << row.fields;
                EXPECT_EQ(blit.alpha_mode, encoded.alpha_mode) << row.fields;
                break;
            }
            default: {
                const auto& blit = out.command<BlitImageFit>(0);
                EXPECT_EQ(blit.box, box) << row.fields;
                EXPECT_EQ(blit.fit_mode, row.fit_mode) << row.fields;
                EXPECT_EQ(blit.scale_slot.has_value(), row.scale_slot) << row.fields;
                // Compares two optionals, so it also holds when the command has no slot and no
                // such property exists. A slot on one side alone fails.
                EXPECT_EQ(blit.scale_slot, slot_of(out, "__obj0_scale")) << row.fields;
                EXPECT_FALSE(blit.vector);
                EXPECT_FALSE(blit.tint);
                break;
            }
        }
    }
}

TEST(LowerImage, FitParametersRoundHalfAwayFromZero) {
    struct Row {
        std::string fields;
        std::uint8_t position_x, position_y;
        std::uint16_t min_q8, max_q8;
        std::optional<std::uint32_t> scale;  // initial value of __obj0_scale
    };
    // Positions are multiplied by 255, limits by 256 and the scale by 65536, then rounded.
    // Position 0.5 gives 127.5, a tie that goes to 128; 0.002 gives 0.51 and becomes 1; 0.998
    // gives 254.49 and becomes 254. A min_scale of 0.3 is 76.8, stored as 77, and scale 1.00001 is
    // 65536.66, stored as 65537. Without fields the limits are 0.5 and 4, stored as 128 and 1024.
    const std::vector<Row> rows{
        {"", 128, 128, 128, 1024, std::nullopt},
        {R"("position_x": 0, "position_y": 1)", 0, 255, 128, 1024, std::nullopt},
        {R"("position_x": 0.5, "position_y": 0.25)", 128, 64, 128, 1024, std::nullopt},
        {R"("position_x": 0.002, "position_y": 0.998)", 1, 254, 128, 1024, std::nullopt},
        {R"("min_scale": 0.0625, "max_scale": 16)", 128, 128, 16, 4096, std::nullopt},
        {R"("min_scale": 0.3, "max_scale": 5.5)", 128, 128, 77, 1408, std::nullopt},
        {R"("scale": 2)", 128, 128, 128, 1024, 131072},
        {R"("scale": 0.0625, "min_scale": 0.0625)", 128, 128, 16, 1024, 4096},
        {R"("scale": 1.00001, "scalable": true)", 128, 128, 128, 1024, 65537},
        {R"("scalable": true)", 128, 128, 128, 1024, 65536},
        {R"("scale": 16, "max_scale": 16)", 128, 128, 128, 4096, 1048576},
    };
    ImageScene scene;
    for (const Row& row : rows) {
        // The comma is added only when the row has fields; otherwise the empty row would end in
        // invalid JSON.
        const std::string fields =
            std::string(R"("image": "opaque40.png", "fit": "contain")") + (row.fields.empty() ? "" : ", ") + row.fields;
        // Contain has to fit a square source into an 80 x 40 box, so even the row without fields
        // yields the runtime command that carries these values.
        const auto out = lower_one(scene, fields, {}, 80, 40);
        ASSERT_TRUE(out.diagnostics.empty()) << fields << "\n" << json::to_pretty(out.reported());
        const auto& blit = out.command<BlitImageFit>(0);
        EXPECT_EQ(blit.position_x, row.position_x) << fields;
        EXPECT_EQ(blit.position_y, row.position_y) << fields;
        EXPECT_EQ(blit.min_scale_q8, row.min_q8) << fields;
        EXPECT_EQ(blit.max_scale_q8, row.max_q8) << fields;
        const auto slot = slot_of(out, "__obj0_scale");
        // Tests both directions: the scale property must exist where a value is expected and be
        // absent where none is. After that the slot may serve as an index into the states.
        ASSERT_EQ(slot.has_value(), row.scale.has_value()) << fields;
        if (slot) {
            EXPECT_EQ(blit.scale_slot, slot) << fields;
            EXPECT_EQ(out.ctx.states[*slot].value, *row.scale) << fields;
        }
    }
}

// These checks run after the image has been encoded, so a refusal withholds the command but not
// the resource. The fit word is judged before the numbers: Contain with a capital C and scale 17
// reports the fit alone.
TEST(LowerImage, RangeAndFitProblemsAfterEncoding) {
    struct Row {
        std::string fields;
        diagnostics::Diagnostic reported;
    };
    ImageScene scene;
    // One text and one location serve the scale, its limits and both positions, so a position_y of
    // 1.5 is reported under the property scale as well.
    const auto scale = scene.located("error", "QENC-RS-IMAGE-SCALE",
                                     "$.objects[0] image scale/position is outside its valid range", "$.objects[0]",
                                     0, "scale");
    // The scale must lie between the two limits, so 1 fails against min_scale 2. The limits have a
    // range of their own: 0.0625 and 16 are accepted in the test above, while 0.05 and 17 fail
    // here although the scale lies within them.
    const std::vector<Row> rows{
        {R"("scale": 17)", scale},
        {R"("scale": 1, "min_scale": 2)", scale},
        {R"("scale": 5)", scale},  // above the default max_scale 4
        {R"("scale": 0.25)", scale},  // below the default min_scale 0.5
        {R"("scale": 0.05, "min_scale": 0.05)", scale},
        {R"("max_scale": 17)", scale},
        {R"("position_x": -0.01)", scale},
        {R"("position_y": 1.5)", scale},
        {R"("fit": "zoom")", scene.located("error", "QENC-RS-IMAGE-FIT", "unsupported image fit: zoom",
                                           "$.objects[0].fit", 0, "fit")},
        {R"("fit": "Contain", "scale": 17)", scene.located("error", "QENC-RS-IMAGE-FIT",
                                                           "unsupported image fit: Contain", "$.objects[0].fit", 0,
                                                           "fit")},
    };
    for (const Row& row : rows) {
        const auto out = lower_one(scene, std::string(R"("image": "opaque40.png", )") + row.fields);
        EXPECT_EQ(out.reported(), qenc::test::scene::reported({row.reported})) << row.fields;
        EXPECT_TRUE(out.commands.empty()) << row.fields;
        // The encoded resource stays registered.
        EXPECT_EQ(out.resources->images().size(), 1u) << row.fields;
    }
}

// Translucency under a runtime transform: baked into the pixels when the
// source allows it, refused otherwise.
TEST(LowerImage, OpacityBakingConditions) {
    struct Row {
        std::string fields;
        std::optional<std::string> refused;  // the property of the fit-alpha error
    };
    // Baking covers image_opacity alone, so an opacity of 254 with scale 2 is refused although it
    // is nearly opaque. Codec qoi, a store scale of 0.5, a bound resource and an animation each
    // rule baking out too. When both opacities are below 255, the error names image_opacity.
    const std::vector<Row> rows{
        {R"("image": "opaque40.png", "rotation": 90, "image_opacity": 128)", std::nullopt},
        {R"("image": "opaque40.png", "rotation": 90, "image_opacity": 128, "codec": "store")", std::nullopt},
        {R"("image": "small.png", "fit": "contain", "image_opacity": 128)", std::nullopt},
        {R"("image": "opaque40.png", "rotation": 90, "opacity": 128)", "opacity"},
        {R"("image": "opaque40.png", "rotation": 90, "opacity": 200, "image_opacity": 128)", "image_opacity"},
        {R"("image": "opaque40.png", "rotation": 90, "image_opacity": 128, "codec": "qoi")", "image_opacity"},
        {R"("image": "opaque40.png", "rotation": 90, "image_opacity": 128, "store_scale": 0.5)", "image_opacity"},
        {R"("image": "opaque40.png", "rotation": 90, "image_opacity": 128, "bind": "pic")", "image_opacity"},
        {R"("image": "anim.gif", "rotation": 90, "image_opacity": 128)", "image_opacity"},
        {R"("image": "opaque40.png", "scale": 2, "opacity": 254)", "opacity"},
        {R"("image": "opaque40.png", "store_scale": 0.5, "opacity": 10)", "opacity"},
    };
    ImageScene scene;
    for (const Row& row : rows) {
        const auto out = lower_one(scene, row.fields);
        if (!row.refused) {
            ASSERT_TRUE(out.diagnostics.empty()) << row.fields << "\n" << json::to_pretty(out.reported());
            ASSERT_EQ(kinds(out), std::vector{DrawKind::blit_image_fit}) << row.fields;
            // Stored with its translucency in the pixels.
            const auto& encoded = out.resources->images().at(0).second;
            // Two of the baked rows name no codec and must end in store all the same.
            EXPECT_EQ(encoded.codec, codec_code("store")) << row.fields;
            // The sources of these rows are opaque, so a different alpha mode shows that the
            // opacity of 128 has moved into the pixels.
            EXPECT_NE(encoded.alpha_mode, alpha_code("opaque")) << row.fields;
            continue;
        }
        EXPECT_EQ(out.reported(),
                  qenc::test::scene::reported({scene.located("error", "QENC-RS-IMAGE-FIT-ALPHA", kFitAlphaRaster,
                                                             "$.objects[0]." + *row.refused, 0, *row.refused)}))
            << row.fields;
        EXPECT_TRUE(out.commands.empty()) << row.fields;
    }
}

// Without a decoded-image cache, an automatic codec of a raster sampled at
// run time becomes store.
TEST(LowerImage, RuntimeSampledRasterIsStoredWithoutADecodedImageCache) {
    struct Row {
        std::string fields;
        int w;
        bool sampled;
    };
    // A bound resource with fit cover counts as sampled even at equal size, and so does a declared
    // rotation that starts at 0: what matters is what may happen at run time, not the first
    // picture.
    const std::vector<Row> rows{
        {R"("image": "flat.png")", 48, false},
        {R"("image": "flat.png", "fit": "contain")", 48, false},  // same size: nothing to sample
        {R"("image": "flat.png", "fit": "contain")", 60, true},
        {R"("image": "flat.png", "scalable": true)", 48, true},
        {R"("image": "flat.png", "scale": 2)", 48, true},
        {R"("image": "flat.png", "rotation": 45)", 48, true},
        {R"("image": "flat.png", "bind": "pic", "fit": "cover")", 48, true},
        {R"("image": "flat.png", "__qen_dynamic": {"rotation": {"min": 0, "max": 90, "default": 0}})", 48, true},
    };
    ImageScene scene;
    for (const bool cache : {true, false}) {
        LowerOptions options;
        // In Size mode the automatic choice for this one-colour image is a codec other than store,
        // as the runs with the cache on confirm. Ending in store can therefore be put down to the
        // missing cache.
        options.codec.mode = image::ImageCodecMode::Size;
        options.codec.image_cache_enabled = cache;
        for (const Row& row : rows) {
            const auto out = lower_one(scene, row.fields, options, row.w, 48);
            ASSERT_TRUE(out.diagnostics.empty()) << row.fields << "\n" << json::to_pretty(out.reported());
            ASSERT_EQ(out.commands.size(), 1u) << row.fields;
            const auto& encoded = out.resources->images().at(0).second;
            const bool stored = encoded.codec == codec_code("store");
            // Store is expected in one combination, a sampled image without the cache. With the
            // cache on, no row may be stored.
            EXPECT_EQ(stored, !cache && row.sampled) << row.fields << " cache " << cache;
        }
    }
    // An explicit codec is kept.
    LowerOptions options;
    options.codec.image_cache_enabled = false;
    const auto out = lower_one(scene, R"("image": "flat.png", "scalable": true, "codec": "qoi")", options, 48, 48);
    ASSERT_TRUE(out.diagnostics.empty()) << json::to_pretty(out.reported());
    EXPECT_EQ(out.resources->images().at(0).second.codec, codec_code("qoi"));
}

TEST(LowerImage, SourceSizeAndEncodingFailures) {
    ImageScene scene;
    // The row for this file resolves the path with canonical, since the expected message shows the
    // resolved path. That works for an existing file only, so the row for missing.png joins folder
    // and name instead.
    const std::string cut = (scene.dir() / "cut.png").string();
    struct Row {
        std::string fields;
        LowerOptions options;
        diagnostics::Diagnostic reported;
    };
    // Built by hand because this diagnostic has a file but no path, object index or property,
    // which the fixture's located would fill in.
    auto zero = diagnostics::Diagnostic::error("QENC-RS-IMAGE-SOURCE", "$.objects[0] image source has zero size");
    zero.file = scene.scene_file().string();
    // Failures found while encoding share the code QENC-RS-IMAGE, and their location follows the
    // cause: store_scale and cache_policy are named themselves, while missing pixel data is
    // reported under image.
    const std::vector<Row> rows{
        // The header is read for the source size; its pixels are decoded only by the encoder.
        {R"("image": "cut.png")", {},
         scene.located("error", "QENC-RS-IMAGE",
                       fmt::format("cannot decode image {}: PNG: image data ends before the last row",
                                   files::display_path(std::filesystem::canonical(cut))),
                       "$.objects[0].image", 0, "image")},
        {R"("image": "zero.png", "fit": "contain")", {}, zero},
        {R"("image": "missing.png", "fit": "contain")", {},
         scene.located("error", "QENC-RS-IMAGE-SOURCE",
                       fmt::format("cannot read image {}: ", files::display_path(scene.dir() / "missing.png")),
                       "$.objects[0].image", 0, "image")},
        {R"("image": "opaque40.png", "store_scale": 0.5)", {.pixel_format = 2},
         scene.located("error", "QENC-RS-IMAGE",
                       "store_scale requires a compressed raster codec; the ARGB8888 overlay profile stores native "
                       "pixels only",
                       "$.objects[0].store_scale", 0, "store_scale")},
        {R"("image": "anim.gif", "cache_policy": "preload")", {},
         scene.located("error", "QENC-RS-IMAGE",
                       "compiled animations use a persistent frame buffer; cache_policy does not apply",
                       "$.objects[0].cache_policy", 0, "cache_policy")},
        {R"("image": "opaque40.png", "codec": "bogus")", {},
         scene.located("error", "QENC-RS-UNSUPPORTED-IMAGE-CODEC", "$.objects[0] unsupported codec: bogus",
                       "$.objects[0].codec", 0, "codec")},
    };
    for (const Row& row : rows) {
        const auto out = lower_one(scene, row.fields, row.options);
        ASSERT_EQ(out.diagnostics.size(), 1u) << row.fields << "\n" << json::to_pretty(out.reported());
        auto got = out.diagnostics[0];
        // An I/O failure ends with the system's wording.
        if (got.message.starts_with(row.reported.message) && row.reported.message.ends_with(": ")) {
            // Shortens the message to the expected prefix so that the remaining fields can still
            // be compared exactly. This applies to a row whose text ends in a colon and a space;
            // other rows must match in full.
            got.message = row.reported.message;
        }
        EXPECT_EQ(got, row.reported) << row.fields;
        EXPECT_TRUE(out.commands.empty()) << row.fields;
    }
}

// A runtime property shows up in several places that have to agree: a slot under its name, an
// initial value in the states, and a render effect or a command that refers to the slot.
TEST(LowerImage, RuntimePropertiesOfARasterImage) {
    ImageScene scene;
    // A literal rotation: the shared image scalar with its render effect.
    const auto turned = lower_one(scene, R"("image": "opaque40.png", "rotation": 30)");
    ASSERT_TRUE(turned.diagnostics.empty()) << json::to_pretty(turned.reported());
    const auto rotation = slot_of(turned, "__obj0_rotation");
    ASSERT_TRUE(rotation.has_value());
    // A literal angle is stored unchanged, 30 as 30, and the range in its effect stays 0 to 0.
    EXPECT_EQ(turned.ctx.states[*rotation].value, 30u);
    EXPECT_EQ(turned.ctx.render_effects.at(0),
              (std::vector{RenderEffect{*rotation, turned.ctx.codes().render_effect_kind.image_rotation, 0, 0, 0}}));

    // A declared rotation: a named percentage over the declared range.
    const auto dynamic = lower_one(
        scene, R"("image": "opaque40.png", "__qen_dynamic": {"rotation": {"min": 0, "max": 360, "default": 90}})");
    ASSERT_TRUE(dynamic.diagnostics.empty()) << json::to_pretty(dynamic.reported());
    const auto named = slot_of(dynamic, "__obj0_rotation");
    ASSERT_TRUE(named.has_value());
    // The default is stored as a percentage of the declared range: 90 of 0 to 360 is 25. The
    // effect keeps the ends 0 and 360, so the angle can be worked out again.
    EXPECT_EQ(dynamic.ctx.states[*named].value, 25u);
    EXPECT_EQ(dynamic.ctx.render_effects.at(0),
              (std::vector{RenderEffect{*named, dynamic.ctx.codes().render_effect_kind.image_rotation, 0, 0, 360}}));

    // A bound resource: the command carries the property's slot.
    const auto bound = lower_one(scene, R"("image": "opaque40.png", "bind": "pic")");
    ASSERT_TRUE(bound.diagnostics.empty()) << json::to_pretty(bound.reported());
    const auto pic = slot_of(bound, "pic");
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(bound.command<BlitOpaque>(0).state, pic);
    // The slot starts at the number of the image named in the object, so the first picture is that
    // image until the property changes.
    EXPECT_EQ(bound.ctx.states[*pic].value, bound.command<BlitOpaque>(0).res_ref);

    // A literal rotation of 0 on a translucent image is dropped: drawn plainly, with a warning.
    const auto identity = lower_one(scene, R"("image": "opaque40.png", "rotation": 0, "opacity": 200)");
    // A warning, unlike an error, leaves the image in place: opacity 200 goes into an ordinary
    // blit and no rotation property remains.
    EXPECT_EQ(identity.reported(),
              qenc::test::scene::reported({scene.located(
                  "warning", "QENC-RS-IMAGE-IDENTITY-ROTATION",
                  "literal rotation: 0 is omitted for this translucent image; no runtime rotation property is "
                  "generated; use source-image alpha and opacity 255 for runtime rotation",
                  "$.objects[0].rotation", 0, "rotation")}));
    ASSERT_EQ(kinds(identity), std::vector{DrawKind::blit_alpha});
    EXPECT_EQ(identity.command<BlitAlpha>(0).opacity, 200);
    EXPECT_FALSE(slot_of(identity, "__obj0_rotation").has_value());

    // A visibility bind leaves the command unbound.
    const auto visible = lower_one(scene, R"("image": "opaque40.png", "bind": "pic", "bind_target": "visible")");
    // Without bind_target the same bind gave the command a slot; with visible, the command has
    // none and no slot is registered under the name pic.
    EXPECT_FALSE(visible.command<BlitOpaque>(0).state.has_value());
    EXPECT_FALSE(slot_of(visible, "pic").has_value());

    // A declared size is for SVG sources only: the runtime-update check stops the image.
    const auto sized = lower_one(scene, R"("image": "opaque40.png",
                                            "__qen_dynamic": {"w": {"min": 10, "max": 80, "default": 40}})");
    EXPECT_TRUE(sized.commands.empty());
    ASSERT_EQ(sized.diagnostics.size(), 1u);
    EXPECT_EQ(sized.diagnostics[0].code, "QENC-RS-IMAGE-DYNAMIC");
    EXPECT_EQ(sized.diagnostics[0].file, scene.scene_file().string());
}

TEST(LowerImage, SvgOnlyOptionsAreRefusedInOrder) {
    struct Row {
        std::string object;
        std::string code;
        std::string message;
        std::size_t commands;
    };
    const std::string morph = "morph requires an SVG image and an SVG morph_to end shape";
    const std::string element = "svg_element requires an SVG image and a non-empty element id";
    // The three canvas rows each fail another condition: fit contain, a missing svg_element, and a
    // height declared as a runtime property.
    const std::string layout =
        "canvas layout requires svg_element, static w/h and fit=stretch; use position/rotation/scale/morph for runtime "
        "control";
    // Both ends of a declared size are checked, whatever the default is: a maximum of 20000
    // exceeds 16384, and a minimum of 0 falls below 1.
    const std::string size = "SVG target dimensions must remain within 1..16384; use visibility to hide an image";
    const std::string image = R"("type": "image", "x": 0, "y": 0, "w": 100, "h": 50)";
    const std::string label = R"("type": "label", "x": 0, "y": 0, "w": 100, "h": 50)";
    // One error is expected even when several options are at fault: a raster with svg_element and
    // tint reports only the element. A morph amount without an end shape, or with a number or a
    // raster as its end, is refused just like a raster as the start.
    const std::vector<Row> rows{
        {label + R"(, "image": "shape.svg", "morph_to": "shape2.svg")", "QENC-RS-VECTOR-MORPH", morph, 0},
        {image + R"(, "image": "opaque40.png", "morph_to": "shape2.svg")", "QENC-RS-VECTOR-MORPH", morph, 0},
        {image + R"(, "image": "shape.svg", "morph_to": "opaque40.png")", "QENC-RS-VECTOR-MORPH", morph, 0},
        {image + R"(, "image": "shape.svg", "morph": 40)", "QENC-RS-VECTOR-MORPH", morph, 0},
        {image + R"(, "image": "shape.svg", "morph_to": 3, "morph": 40)", "QENC-RS-VECTOR-MORPH", morph, 0},
        // The morph comes first.
        {image + R"(, "image": "opaque40.png", "morph": 1, "svg_element": "r", "tint": "#FF0000")",
         "QENC-RS-VECTOR-MORPH", morph, 0},
        {image + R"(, "image": "shape.svg", "svg_element": "")", "QENC-RS-VECTOR-ELEMENT", element, 0},
        {image + R"(, "image": "opaque40.png", "svg_element": "r", "tint": "#FF0000")", "QENC-RS-VECTOR-ELEMENT",
         element, 0},
        {image + R"(, "image": "opaque40.png", "tint": "#FF0000")", "QENC-RS-VECTOR-TINT", "tint requires an SVG image",
         0},
        {image + R"(, "image": "shape.svg", "__qen_dynamic": {"w": {"min": 10, "max": 20000, "default": 100}})",
         "QENC-RS-VECTOR-SIZE", size, 0},
        {image + R"(, "image": "shape.svg", "__qen_dynamic": {"h": {"min": 0, "max": 50, "default": 50}})",
         "QENC-RS-VECTOR-SIZE", size, 0},
        {image + R"(, "image": "shape.svg", "svg_layout": "canvas", "svg_element": "r", "fit": "contain")",
         "QENC-RS-VECTOR-LAYOUT", layout, 0},
        {image + R"(, "image": "shape.svg", "svg_layout": "canvas")", "QENC-RS-VECTOR-LAYOUT", layout, 0},
        {image + R"(, "image": "shape.svg", "svg_layout": "canvas", "svg_element": "r",
                     "__qen_dynamic": {"h": {"min": 10, "max": 50, "default": 50}})",
         "QENC-RS-VECTOR-LAYOUT", layout, 0},
        {image + R"(, "image": "shape.svg", "opacity": 128)", "QENC-RS-IMAGE-FIT-ALPHA",
         "SVG requires opacity * image_opacity / 255 to equal 255; use SVG fill/stroke alpha instead", 0},
        // After the command: a translucent tint.
        {image + R"(, "image": "shape.svg", "tint": "#FF000080")", "QENC-RS-VECTOR-TINT",
         "tint must be an opaque color", 1},
    };
    ImageScene scene;
    for (const Row& row : rows) {
        // Runs the image pass alone, so no background or text command can enter the count. The row
        // holds the inside of the object; the format adds the braces around it.
        const auto out = scene.lower_with(fmt::format(R"({{"objects": [{{{}}}]}})", row.object), {},
                                          [](WidgetLowerContext& input) {
                                              // The flag follows the widget type, which sends the
                                              // label row through plain mode. There a morph is
                                              // refused even though both files are SVG.
                                              lower_image(input, input.widget_type == "image");
                                              return true;
                                          });
        ASSERT_EQ(out.diagnostics.size(), 1u) << row.object << "\n" << json::to_pretty(out.reported());
        const auto& got = out.diagnostics[0];
        EXPECT_EQ(got.code, row.code) << row.object;
        EXPECT_EQ(got.message, row.message) << row.object;
        EXPECT_EQ(got.severity, diagnostics::Severity::Error) << row.object;
        if (row.code == "QENC-RS-IMAGE-FIT-ALPHA") {
            EXPECT_EQ(got.path, "$.objects[0].opacity");
        } else {
            // Reported against the scene file alone.
            EXPECT_FALSE(got.path.has_value()) << row.object;
            EXPECT_FALSE(got.object_index.has_value()) << row.object;
            EXPECT_FALSE(got.property.has_value()) << row.object;
            EXPECT_EQ(got.file, scene.scene_file().string()) << row.object;
        }
        EXPECT_EQ(out.commands.size(), row.commands) << row.object;
        // Holds for the translucent tint too: its command exists by then, but the rejected colour
        // does not become a property.
        EXPECT_FALSE(slot_of(out, "__obj0_tint").has_value()) << row.object;
    }
}

TEST(LowerImage, SvgImagesAndTheirRuntimeProperties) {
    ImageScene scene;
    const std::string image = R"("type": "image", "x": 4, "y": 6, "w": 100, "h": 50)";

    const auto plain = lower_objects(scene, "[{" + image + R"(, "image": "shape.svg"}])");
    ASSERT_TRUE(plain.diagnostics.empty()) << json::to_pretty(plain.reported());
    ASSERT_EQ(kinds(plain), std::vector{DrawKind::blit_image_fit});
    EXPECT_TRUE(plain.command<BlitImageFit>(0).vector);
    EXPECT_FALSE(plain.command<BlitImageFit>(0).tint);
    EXPECT_EQ(plain.command<BlitImageFit>(0).box, (Box{4, 6, 104, 56}));

    // Compiled for the largest declared size, with the size as render effects.
    const auto sized = lower_objects(
        scene, "[{" + image + R"(, "image": "shape.svg", "__qen_dynamic": {"w": {"min": 10, "max": 200, "default": 100}}}])");
    ASSERT_TRUE(sized.diagnostics.empty()) << json::to_pretty(sized.reported());
    // The right edge is 4 + 200, from the declared maximum, not 4 + 100 from the default. The
    // height has no declaration and stays 50, which gives 6 + 50 = 56.
    EXPECT_EQ(sized.command<BlitImageFit>(0).box, (Box{4, 6, 204, 56}));
    const auto width = slot_of(sized, "__obj0_w");
    ASSERT_TRUE(width.has_value());
    EXPECT_EQ(sized.ctx.render_effects.at(0),
              (std::vector{RenderEffect{*width, sized.ctx.codes().render_effect_kind.width, 0, 10, 200}}));

    // A morph: its progress with the vector_morph effect over 0..100.
    const auto morph = lower_objects(scene, "[{" + image + R"(, "image": "shape.svg", "morph_to": "shape2.svg", "morph": 30}])");
    ASSERT_TRUE(morph.diagnostics.empty()) << json::to_pretty(morph.reported());
    const auto progress = slot_of(morph, "__obj0_morph");
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(morph.ctx.states[*progress].value, 30u);
    const auto vector_morph = static_cast<std::uint8_t>(*qsb().enum_value("render_effect_kind", "vector_morph"));
    // The progress of 30 is stored unchanged, since its range of 0 to 100 is already a percentage.
    EXPECT_EQ(morph.ctx.render_effects.at(0), (std::vector{RenderEffect{*progress, vector_morph, 0, 0, 100}}));

    // Morph ends with different viewports are the encoder's to refuse.
    const auto mismatched =
        lower_objects(scene, "[{" + image + R"(, "image": "shape.svg", "morph_to": "other.svg"}])");
    // Both ends are SVG files, so the check that comes before encoding lets them through. The
    // viewports of 20 x 10 and 30 x 10 then fail to match, and the error is filed under image, not
    // morph_to.
    ASSERT_EQ(mismatched.diagnostics.size(), 1u);
    EXPECT_EQ(mismatched.diagnostics[0].code, "QENC-RS-IMAGE-SOURCE");
    EXPECT_EQ(mismatched.diagnostics[0].path, "$.objects[0].image");

    // Canvas layout: the element where it sits on the drawing, scaled to the box.
    const auto canvas = lower_objects(
        scene, "[{" + image + R"(, "image": "shape.svg", "svg_layout": "canvas", "svg_element": "r"}])");
    // The factors for the box below are 100 / 20 = 5 across and 50 / 10 = 5 down, moved by the
    // object's origin: x runs from 4 + 2 * 5 = 14 to 4 + 10 * 5 = 54, and y from 6 + 1 * 5 = 11 to
    // 6 + 5 * 5 = 31.
    ASSERT_TRUE(canvas.diagnostics.empty()) << json::to_pretty(canvas.reported());
    // The rect spans x 2..10 and y 1..5 of a 20 x 10 drawing shown at 100 x 50.
    EXPECT_EQ(canvas.command<BlitImageFit>(0).box, (Box{14, 11, 54, 31}));
}

TEST(LowerImage, TintIsAColourPropertyInEveryPixelFormat) {
    struct Row {
        std::uint8_t pixel_format;
        std::uint32_t color;
    };
    // Format 0 packs the colour as RGB565: green 0x80 keeps its upper six bits, 0x20, which move
    // up by 5 to 0x400; blue 0x10 keeps its upper five, 2; together that is 0x0402. Format 1 keeps
    // eight bits per channel.
    const std::vector<Row> rows{{0, 0x0402}, {1, 0x008010}};
    ImageScene scene;
    for (const Row& row : rows) {
        const auto out = lower_one(scene, R"("image": "shape.svg", "tint": "#008010")", {.pixel_format = row.pixel_format});
        ASSERT_TRUE(out.diagnostics.empty()) << json::to_pretty(out.reported());
        EXPECT_TRUE(out.command<BlitImageFit>(0).tint);
        const auto slot = slot_of(out, "__obj0_tint");
        ASSERT_TRUE(slot.has_value());
        EXPECT_EQ(out.ctx.states[*slot].value, row.color) << int(row.pixel_format);
        EXPECT_EQ(out.ctx.render_effects.at(0),
                  (std::vector{RenderEffect{*slot, out.ctx.codes().render_effect_kind.color, 0, 0, 0}}));
    }
    // The overlay format renders no SVG: the encoder's refusal names the image.
    const auto overlay = lower_one(scene, R"("image": "shape.svg", "tint": "#008010")", {.pixel_format = 2});
    EXPECT_EQ(overlay.reported(),
              qenc::test::scene::reported({scene.located("error", "QENC-RS-IMAGE",
                                                         "vector image: SVG rendering requires an RGB565 or RGB888 scene",
                                                         "$.objects[0].image", 0, "image")}));
    EXPECT_TRUE(overlay.commands.empty());

    // A tint that does not parse is the colour reader's report; the command stays.
    const auto bad = lower_one(scene, R"("image": "shape.svg", "tint": "red")");
    EXPECT_EQ(bad.reported(), qenc::test::scene::reported({scene.located(
                                  "error", "QENC-RS-COLOR-FORMAT", "invalid color \"red\"; expected #RRGGBB or #RRGGBBAA",
                                  "$.objects[0].tint", 0, "tint")}));
    // By the time the colour is read the command is already there, as with the translucent tint
    // above, so a bad tint does not take the drawing away.
    EXPECT_EQ(kinds(bad), std::vector{DrawKind::blit_image_fit});
}

TEST(LowerImageObject, BackgroundImageAndEvents) {
    ImageScene scene;
    // Expected only when the radius has nothing to style. With a border_color present it is left
    // out, even if the border itself is not drawn because its width is zero.
    const auto radius_warning = scene.located(
        "warning", "QENC-RS-IMAGE-RADIUS",
        "$.objects[0].radius: styles only the image background/border; it does not clip image pixels; use an "
        "alpha-bearing source for rounded image content",
        "$.objects[0].radius", 0, "radius");
    const auto no_border = scene.located(
        "warning", "QENC-RS-BORDER-WIDTH",
        "image has border_color but border_width is zero; the border will not be rendered",
        "$.objects[0].border_width", 0, "border_width");
    struct Row {
        std::string fields;
        std::vector<diagnostics::Diagnostic> reported;
        std::vector<DrawKind> kinds;
    };
    // The radius values 0, 8.0 and -8 bring no warning; the integer 8 does. With a background or a
    // border of width 2, the radius yields one rounded fill ahead of the image, while a background
    // without radius is a plain rectangle.
    const std::vector<Row> rows{
        {R"("radius": 8)", {radius_warning}, {DrawKind::blit_opaque}},
        {R"("radius": 8, "bg_color": "#112233")", {}, {DrawKind::fill_round_rect, DrawKind::blit_opaque}},
        {R"("radius": 8, "border_color": "#112233")", {no_border}, {DrawKind::blit_opaque}},
        {R"("radius": 8, "border_color": "#112233", "border_width": 2)", {},
         {DrawKind::fill_round_rect, DrawKind::blit_opaque}},
        {R"("radius": 0)", {}, {DrawKind::blit_opaque}},
        {R"("radius": 8.0)", {}, {DrawKind::blit_opaque}},
        {R"("radius": -8)", {}, {DrawKind::blit_opaque}},
        {R"("bg_color": "#112233")", {}, {DrawKind::fill_rect, DrawKind::blit_opaque}},
    };
    for (const Row& row : rows) {
        const auto out = lower_one(scene, std::string(R"("image": "opaque40.png", )") + row.fields);
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.reported)) << row.fields;
        EXPECT_EQ(kinds(out), row.kinds) << row.fields;
    }

    // The object's text comes after its image, also when the image is refused.
    const auto texted = lower_one(scene, R"("image": "opaque40.png", "text": "Hi", "fg_color": "#FFFFFF", "bg_color": "#112233")");
    EXPECT_TRUE(texted.diagnostics.empty()) << json::to_pretty(texted.reported());
    EXPECT_EQ(kinds(texted), (std::vector{DrawKind::fill_rect, DrawKind::blit_opaque, DrawKind::draw_glyph_run}));
    const auto refused = lower_one(scene, R"("image": "opaque40.png", "text": "Hi", "fg_color": "#FFFFFF", "fit": "zoom")");
    EXPECT_EQ(kinds(refused), std::vector{DrawKind::draw_glyph_run});

    // Input events get the object's box as hit region, also without an image.
    const auto clicked = lower_one(scene, R"("callback": "cb")");
    EXPECT_EQ(clicked.ctx.hits.size(), 1u);
    EXPECT_EQ(clicked.reported(), qenc::test::scene::reported({scene.located(
                                      "error", "QENC-RS-IMAGE-SOURCE", "$.objects[0] image object requires image",
                                      "$.objects[0].image", 0, "image")}));
    const auto callback = lower_one(scene, R"("image": "opaque40.png", "callback": "cb")");
    EXPECT_EQ(callback.ctx.hits.size(), 1u);
    EXPECT_EQ(callback.ctx.hits[0].box, (Box{10, 20, 50, 60}));
    // No hit region for a box outside the coordinate range.
    const auto outside = lower_objects(scene, R"([{"type": "image", "x": 32760, "y": 0, "w": 40, "h": 40,
                                                   "image": "opaque40.png", "callback": "cb"}])");
    // The right edge would be 32760 + 40 = 32800, beyond the 16-bit limit of 32767.
    EXPECT_TRUE(outside.ctx.hits.empty());
}

TEST(RegisterImageObject, FindingsCarryTheSceneFile) {
    ImageScene scene;
    // Declares two runtime properties that are judged differently: w is accepted for an SVG
    // outside a template, text in none of the rows. A count of 1 or 2 therefore tells whether w
    // was refused as well.
    const json::Value object = qenc::test::scene::value(
        R"({"type": "image", "image": "a.svg", "__qen_dynamic": {"w": {"min": 1, "max": 9, "default": 5},
            "text": {"min": 0, "max": 1, "default": 0}}})");
    struct Row {
        dynamic::SvgSource svg;
        bool in_template;
        std::size_t findings;
    };
    // A source whose kind is undetermined gets the benefit of the doubt and keeps its w, as an SVG
    // does. Inside a template w is refused even for an SVG.
    const std::vector<Row> rows{
        {dynamic::SvgSource::Svg, false, 1},           // "text" only
        {dynamic::SvgSource::NotSvg, false, 2},        // "text" and "w"
        {dynamic::SvgSource::Undetermined, false, 1},
        {dynamic::SvgSource::Svg, true, 2},
    };
    for (const Row& row : rows) {
        helpers::Diagnostics out;
        // Stands for a finding from an earlier step. The helper has to append behind it and leave
        // it unchanged, hence the expected size of findings + 1 and the loop that starts at 1.
        out.push_back(diagnostics::Diagnostic::warning("EARLIER", "kept"));
        EXPECT_EQ(register_image_object(object, 3, scene.scene_file(), row.in_template, row.svg, out),
                  row.findings == 0);
        ASSERT_EQ(out.size(), row.findings + 1);
        EXPECT_EQ(out[0].code, "EARLIER");
        for (std::size_t i = 1; i < out.size(); ++i) {
            EXPECT_EQ(out[i].file, scene.scene_file().string());
            EXPECT_EQ(out[i].object_index, 3u);
        }
    }
    // An object that declares no runtime properties passes even with a source that is not an SVG.
    // This is the case in which the helper returns true; the rows above all expect false.
    helpers::Diagnostics out;
    EXPECT_TRUE(register_image_object(qenc::test::scene::value(R"({"type": "image"})"), 0, scene.scene_file(), false,
                                      dynamic::SvgSource::NotSvg, out));
    EXPECT_TRUE(out.empty());
}

TEST(AttachPathToDiagnostics, AppendsInOrderWithTheFile) {
    helpers::Diagnostics out{diagnostics::Diagnostic::error("A", "first")};
    // Brings a file of its own, to show that a given scene file replaces it and does not merely
    // fill in where none is set.
    auto with_file = diagnostics::Diagnostic::warning("C", "third");
    with_file.file = "other.json";
    // The braces copy with_file into the batch, so the original still says other.json when it is
    // used again for the last check.
    attach_path_to_diagnostics({diagnostics::Diagnostic::error("B", "second"), with_file},
                               std::filesystem::path("/scenes/main.json"), out);
    ASSERT_EQ(out.size(), 3u);
    // An entry that was in the list before the call is left alone and does not receive the file.
    EXPECT_FALSE(out[0].file.has_value());
    EXPECT_EQ(out[1].code, "B");
    EXPECT_EQ(out[1].file, "/scenes/main.json");
    EXPECT_EQ(out[2].code, "C");
    EXPECT_EQ(out[2].file, "/scenes/main.json");
    // Without a file the batch is appended as it is.
    attach_path_to_diagnostics({with_file}, std::nullopt, out);
    EXPECT_EQ(out.back().file, "other.json");
}

}  // namespace
}  // namespace qenc::content
