/*
 * Checks how a glass pane over a static image becomes stored pictures and blit commands, and which
 * scenes are refused. Scenes are JSON text made by patching a default backdrop and a default pane;
 * they run through lower_panes, which calls lower_glass directly, while the last test takes the
 * regular dispatch. An accepted pane is cut into one to three horizontal bands, each with its own
 * image reference and blit, so tests that compare pixels build the expected picture first and
 * encode it in the same slices. Refused panes are compared on the complete list of diagnostics.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/anim_fixtures.hpp"
#include "compiler/image/encode_test_support.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "core/files.hpp"
#include "image/blur.hpp"
#include "image/encode_full.hpp"
#include "lowering/context/image_request.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/positions.hpp"
#include "lowering/helpers/text.hpp"
#include "support/peak_memory.hpp"
#include "vector/prescan.hpp"
#include "widgets/effect_assets/effect_assets.hpp"
#include "widgets/glass/glass.hpp"

namespace qenc::glass {
namespace {

using image::RgbaImage;
using image::testing::bmp_of;
using image::testing::Bytes;
using image::testing::png_of;
using image::testing::solid;
using scene::ir::BlitAlpha;
using scene::ir::BlitOpaque;
using scene::ir::Box;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// Marks a member for removal in a patch. JSON null cannot do that job, because some rows need a
// member that is present and null, such as "tint": null.
constexpr const char* kDrop = "<drop>";

// `base` with the members of `patch` set, or removed where they hold "<drop>".
std::string patched(std::string_view base, std::string_view patch) {
    json::Value object = test::scene::value(base);
    const json::Value changes = test::scene::value(patch);
    // The merge is one level deep: a patch member replaces the base member whole, and a null is
    // stored as null. Names that the base lacks are added.
    for (const auto& [key, value] : changes.items()) {
        if (value.is_string() && value.get<std::string>() == kDrop) {
            object.erase(key);
        } else {
            object[key] = value;
        }
    }
    return object.dump();
}

// A 40 x 30 backdrop at (10, 20) and a 20 x 10 glass at (14, 24) over it.
std::string backdrop(std::string_view patch = "{}") {
    // The box covers x 10 to 50 and y 20 to 50, which leaves the default pane 4 pixels of room to
    // the left and above and 16 to the right and below.
    return patched(R"({"type": "image", "name": "bg", "x": 10, "y": 20, "w": 40, "h": 30, "image": "bg.png"})",
                   patch);
}
// No radius, blur, tint or opacity is set, so these take the lowering's defaults. A test that
// wants a single band without corners has to patch radius to 0.
std::string pane(std::string_view patch = "{}") {
    return patched(R"({"type": "glass", "backdrop": "bg", "x": 14, "y": 24, "w": 20, "h": 10})", patch);
}
std::string objects(std::initializer_list<std::string> list) {
    std::string out = "[";
    for (const std::string& object : list) out += (out.size() > 1 ? ", " : "") + object;
    return out + "]";
}

// Lowers only the glass objects, through lower_glass, after appending
// `existing` references to an unrelated image.
Lowered lower_panes(const WidgetScene& scene, const std::string& list, std::uint8_t pixel_format = 1,
                    std::size_t existing = 0) {
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", list), {.pixel_format = pixel_format},
                            [&](widgets::WidgetLowerContext& input) {
                                // Index 0 serves as a hook that runs once. It stands before the
                                // type test, so it would also work with a glass as object 0, and
                                // the references are in place before lower_glass adds its own.
                                if (input.index == 0) {
                                    for (std::size_t i = 0; i < existing; ++i) input.resources.append_image_ref(4000);
                                }
                                // Other types are declined, so the backdrop draws nothing here and
                                // command 0 is the first band of the pane. The tests index
                                // commands on that basis.
                                if (input.widget_type != "glass") return false;
                                lower_glass(input);
                                return true;
                            });
}

// The index is that of the glass, also where the backdrop is what was refused: glass_error(1,
// "opacity: expected 0..255") reads "$.objects[1]: opacity: expected 0..255".
diagnostics::Diagnostic glass_error(std::size_t index, std::string_view reason) {
    return diagnostics::Diagnostic::error_with("QENC-GLASS", fmt::format("$.objects[{}]: {}", index, reason));
}

json::Value reported(const std::vector<diagnostics::Diagnostic>& list) { return test::scene::reported(list); }

// Goes from a place in the reference list to the resource id stored there, and from that id to the
// picture. The result refers into `out`, which therefore has to outlive it.
const image::EncodedImage& image_of(const Lowered& out, std::size_t ref) {
    const std::uint32_t id = out.resources->res_refs().at(ref).resource_id;
    for (const auto& [image_id, stored] : out.resources->images()) {
        if (image_id == id) return stored;
    }
    // A missing picture is recorded as a failure, but a reference must still be returned. The
    // static empty picture gives the caller something valid to compare with.
    ADD_FAILURE() << "no image " << id << " for reference " << ref;
    static const image::EncodedImage none;
    return none;
}

std::uint8_t opaque_code() {
    return static_cast<std::uint8_t>(*widgets::test::format_spec().common_enum_value("alpha_mode", "opaque"));
}

// Rows first .. first + count - 1 of `picture`.
RgbaImage rows_of(const RgbaImage& picture, std::uint32_t first, std::uint32_t count) {
    // Pixels take four bytes each with no padding between rows, so a slice is one contiguous copy.
    // In a picture 4 wide, rows 1 to 4 are bytes 16 up to 80. first + count must stay within the
    // height.
    RgbaImage out{picture.width, count, {}};
    const std::size_t row = std::size_t{picture.width} * 4;
    out.pixels.insert(out.pixels.end(), picture.pixels.begin() + first * row,
                      picture.pixels.begin() + (first + count) * row);
    return out;
}

void set_alpha(RgbaImage& picture, std::uint32_t x, std::uint32_t y, std::uint8_t alpha) {
    picture.pixels[(std::size_t{y} * picture.width + x) * 4 + 3] = alpha;
}

// Writes the uniform 8 x 6 backdrop picture (100, 150, 200) as bg.png.
void write_uniform(const WidgetScene& scene) { scene.write("bg.png", png_of(solid(8, 6, 100, 150, 200))); }

// Each row expects a single diagnostic and nothing left behind. Rows that break several rules pin
// the order of the checks: blur 40 with radius 200 and opacity 300 reports blur alone, and radius
// 129 with tint_opacity 256 reports radius.
TEST(LowerGlass, TheFirstFailingCheckIsTheOnlyReport) {
    WidgetScene scene;
    write_uniform(scene);
    scene.write("clear.png", png_of(solid(8, 6, 100, 150, 200, 254)));
    scene.write("wide.png", png_of(solid(40, 10, 100, 150, 200)));
    // An unfinished start tag makes the SVG parser fail. Its row takes the expected text from the
    // parser itself, so it checks that the message is passed on with the path in front.
    scene.write("bad.svg", "<svg");
    const helpers::SceneFile file = scene.scene_file();
    const auto shown = [&](std::string_view name) {
        return files::display_path(helpers::resolve_source_path(name, file));
    };
    // One reason serves many causes. For some members presence is enough: rotation 0, tint 0 and
    // tint null are refused although the values look harmless. An opacity of 254 counts as a
    // modification too.
    const std::string statics = "glass requires an unmodified static image backdrop with the same parent";
    // With the default sizes the pane may start at x 10 to 30 and y 20 to 40; x 31 would end at
    // 51, past the backdrop's edge at 50. In the rows with coordinates near the 64-bit limits the
    // distance between pane and backdrop does not fit in 64 bits, and they must still end in this
    // reason.
    const std::string fit = "glass must fit inside its backdrop; glass bounds 1..512, backdrop bounds 1..2048";
    const std::string bad_colour = helpers::parse_color(json::Value("nope"), 1).error().message;
    struct Row {
        std::string objects;
        std::size_t glass;
        std::string reason;
    };
    const std::vector<Row> rows{
        {objects({R"({"type": "glass"})"}), 0, "glass requires a backdrop name"},
        {objects({backdrop(), pane(R"({"backdrop": 3})")}), 1, "glass requires a backdrop name"},
        {objects({pane(), backdrop()}), 0, "backdrop must precede glass"},
        {objects({backdrop(), pane(R"({"backdrop": "other"})")}), 1, "backdrop must precede glass"},
        {objects({backdrop(R"({"name": 7})"), pane()}), 1, "backdrop must precede glass"},
        // The first object of that name is the backdrop, even when a later one would do.
        {objects({backdrop(R"({"type": "rect"})"), backdrop(), pane()}), 2, statics},
        {objects({backdrop(R"({"type": "rect"})"), pane()}), 1, statics},
        {objects({backdrop(R"({"type": "<drop>"})"), pane()}), 1, statics},
        {objects({backdrop(R"({"parent": 2})"), pane()}), 1, statics},
        {objects({backdrop(), pane(R"({"parent": 0})")}), 1, statics},
        {objects({backdrop(R"({"__qen_dynamic": {}})"), pane()}), 1, statics},
        {objects({backdrop(R"({"template": "row"})"), pane()}), 1, statics},
        {objects({backdrop(), pane(R"({"template": "row"})")}), 1, statics},
        {objects({backdrop(), pane(R"({"__qen_dynamic": {}})")}), 1, statics},
        {objects({backdrop(R"({"rotation": 0})"), pane()}), 1, statics},
        {objects({backdrop(R"({"morph_to": "b.svg"})"), pane()}), 1, statics},
        {objects({backdrop(R"({"svg_element": "a"})"), pane()}), 1, statics},
        {objects({backdrop(R"({"bind": "pic"})"), pane()}), 1, statics},
        {objects({backdrop(R"({"tint_color": "#FF0000"})"), pane()}), 1, statics},
        // The runtime tint of an image would leave the baked pane stale too.
        {objects({backdrop(R"({"tint": 0})"), pane()}), 1, statics},
        {objects({backdrop(R"({"tint": null})"), pane()}), 1, statics},
        {objects({backdrop(R"({"opacity": 254})"), pane()}), 1, statics},
        {objects({backdrop(), pane(R"({"w": 513})")}), 1, fit},
        {objects({backdrop(), pane(R"({"h": 0})")}), 1, fit},
        {objects({backdrop(), pane(R"({"w": -4})")}), 1, fit},
        {objects({backdrop(R"({"w": 2049})"), pane()}), 1, fit},
        {objects({backdrop(R"({"h": 0})"), pane()}), 1, fit},
        {objects({backdrop(), pane(R"({"x": 9})")}), 1, fit},
        {objects({backdrop(), pane(R"({"y": 19})")}), 1, fit},
        {objects({backdrop(), pane(R"({"x": 31})")}), 1, fit},
        {objects({backdrop(), pane(R"({"y": 41})")}), 1, fit},
        {objects({backdrop(), pane(R"({"x": -9223372036854775808})")}), 1, fit},
        {objects({backdrop(R"({"x": -9223372036854775808})"), pane(R"({"x": 9223372036854775000})")}), 1, fit},
        {objects({backdrop(), pane(R"({"blur": 33})")}), 1, "blur: expected 0..32"},
        {objects({backdrop(), pane(R"({"blur": 1.5})")}), 1, "blur: expected 0..32"},
        {objects({backdrop(), pane(R"({"blur": -1})")}), 1, "blur: expected 0..32"},
        {objects({backdrop(), pane(R"({"blur": "4"})")}), 1, "blur: expected 0..32"},
        {objects({backdrop(), pane(R"({"blur": 40, "radius": 200, "opacity": 300})")}), 1, "blur: expected 0..32"},
        {objects({backdrop(), pane(R"({"radius": 129, "tint_opacity": 256})")}), 1, "radius: expected 0..128"},
        {objects({backdrop(), pane(R"({"tint_opacity": 256, "opacity": -1})")}), 1,
         "tint_opacity: expected 0..255"},
        {objects({backdrop(), pane(R"({"opacity": 256})")}), 1, "opacity: expected 0..255"},
        {objects({backdrop(), pane(R"({"opacity": null})")}), 1, "opacity: expected 0..255"},
        {objects({backdrop(R"({"image": "<drop>"})"), pane()}), 1, "backdrop needs an image path"},
        {objects({backdrop(R"({"image": 4})"), pane()}), 1, "backdrop needs an image path"},
        {objects({backdrop(R"({"fit": "none"})"), pane()}), 1, "unsupported backdrop fit or position"},
        {objects({backdrop(R"({"fit": "Cover"})"), pane()}), 1, "unsupported backdrop fit or position"},
        {objects({backdrop(R"({"position": "center"})"), pane()}), 1, "unsupported backdrop fit or position"},
        {objects({backdrop(R"({"image_x": 0})"), pane()}), 1, "unsupported backdrop fit or position"},
        {objects({backdrop(R"({"fit": "cover", "image_y": 0})"), pane()}), 1, "unsupported backdrop fit or position"},
        {objects({backdrop(R"({"fit": "cover", "position_x": 0.3})"), pane()}), 1,
         "glass backdrop requires centered image alignment"},
        {objects({backdrop(R"({"fit": "contain", "position_x": 0.5, "position_y": "0.5"})"), pane()}), 1,
         "glass backdrop requires centered image alignment"},
        {objects({backdrop(R"({"image": "nope.png"})"), pane()}), 1,
         shown("nope.png") + ": No such file or directory"},
        {objects({backdrop(R"({"image": "bad.svg"})"), pane()}), 1,
         shown("bad.svg") + ": " +
             vector::parse_svg_tree(helpers::resolve_source_path("bad.svg", file)).error().message},
        // A 40 x 10 picture contained in 40 x 30 leaves transparent margins.
        {objects({backdrop(R"({"image": "wide.png", "fit": "contain"})"), pane()}), 1,
         "glass backdrop must be opaque after fitting"},
        {objects({backdrop(R"({"image": "wide.png", "fit": "contain", "position_x": 0.5})"), pane()}), 1,
         "glass backdrop must be opaque after fitting"},
        {objects({backdrop(R"({"image": "clear.png"})"), pane()}), 1, "glass backdrop must be opaque after fitting"},
        {objects({backdrop(), pane(R"({"tint_color": "nope"})")}), 1, bad_colour},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.objects);
        const Lowered out = lower_panes(scene, row.objects);
        // Comparing the whole report shows that the first failure ended the checks. The tests
        // after it show that a refused pane adds no command, reference or stored picture.
        EXPECT_EQ(out.reported(), reported({glass_error(row.glass, row.reason)}));
        EXPECT_TRUE(out.commands.empty());
        EXPECT_TRUE(out.resources->res_refs().empty());
        EXPECT_TRUE(out.resources->images().empty());
    }
}

// Oversized sources must be turned down on what is cheap to know, the header or the file length.
// The message alone would not prove that, so the lowering also runs under a memory limit.
TEST(LowerGlass, RaisedSourcesAreRefusedBeforeTheirPixelsAreAllocated) {
    WidgetScene scene;
    // A PNG that declares 65535 x 65535 pixels in a few dozen bytes.
    Bytes huge{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    // 65535 x 65535 is 4294836225 pixels, nearly sixteen times the limit of 268435456. At four
    // bytes a pixel that would be about 17 GB.
    image::testing::put_be32(ihdr, 65535);
    image::testing::put_be32(ihdr, 65535);
    // After the sizes come bit depth 8, colour type 6 (RGBA) and zeros for compression, filter and
    // interlace. These are valid values, which leaves the size as the reason for the refusal.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    image::testing::png_chunk(huge, "IHDR", ihdr);
    image::testing::png_chunk(huge, "IDAT", image::testing::png_image_data(Bytes(32, 0), 8, 1, 4));
    image::testing::png_chunk(huge, "IEND", {});
    image::testing::BmpSpec bmp;
    bmp.width = 65535;
    bmp.height = 65535;
    bmp.bpp = 32;
    // One byte above the 2 MiB a raster source may hold.
    Bytes big = bmp_of(solid(1, 1, 1, 2, 3));
    // 2097153 is 2 * 1024 * 1024 + 1. The zeros follow a 1 x 1 BMP, so the picture itself is tiny
    // and the length of the file is what gets it refused.
    big.resize(2097153, 0);
    struct Row {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    const std::vector<Row> rows{
        {"huge.png", huge, "PNG: image size 65535 x 65535 exceeds the decoder limit of 268435456 pixels"},
        {"huge.bmp", image::testing::write_bmp(bmp),
         "BMP: image size 65535 x 65535 exceeds the decoder limit of 268435456 pixels"},
        {"big.bmp", big, "effect image source exceeds 2 MiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = scene.write(row.name, row.bytes);
        std::optional<Lowered> out;
        // 64 KiB is far below the length of the 2 MiB source, so that length must be checked
        // before the file is read into memory. Building the object list happens inside the
        // measured call as well and has to fit in the same limit.
        test::expect_peak_below(64 * 1024, [&] {
            out.emplace(lower_panes(scene, objects({backdrop(fmt::format(R"({{"image": "{}"}})", row.name)), pane()})));
        });
        ASSERT_TRUE(out.has_value());
        const std::string reason =
            files::path_message(helpers::resolve_source_path(row.name, scene.scene_file()), row.message);
        EXPECT_EQ(out->reported(), reported({glass_error(1, reason)}));
        EXPECT_TRUE(out->commands.empty());
    }
}

// The same-parent rule and the position resolver read "parent" differently, and some rows sit
// where the two disagree. A drawn pane has to match helpers::absolute_position; a failing one has
// to show the resolver's diagnostics followed by the glass error.
TEST(LowerGlass, PositionsResolveThroughTheParentChain) {
    WidgetScene scene;
    write_uniform(scene);
    const helpers::SceneFile file = scene.scene_file();
    struct Row {
        std::string objects;
        std::string reason;  // empty: the pane is drawn
    };
    // In the first row the container moves the pane to (114, 74), so the blit covers (114, 74) to
    // (134, 84). Parents -1 and 1.0 differ as numbers, yet both count as no parent, and the
    // objects still pass as siblings. Parent 9 is equal on both sides and passes that rule, but a
    // list of two objects has no index 9.
    const std::vector<Row> rows{
        // Both in a container at (100, 50): the boxes are absolute.
        {objects({R"({"type": "container", "x": 100, "y": 50})", backdrop(R"({"parent": 0})"),
                  pane(R"({"parent": 0})")}),
         ""},
        // A fractional parent counts as none for the glass and as a root for the position.
        {objects({backdrop(), pane(R"({"parent": 0.5})")}), ""},
        {objects({backdrop(R"({"parent": -1})"), pane(R"({"parent": 1.0})")}), ""},
        // Both name a parent beyond the list: the glass fails first.
        {objects({backdrop(R"({"parent": 9})"), pane(R"({"parent": 9})")}), "invalid glass position"},
        // Beyond the signed range the glass sees no parent, the resolver one beyond the list.
        {objects({backdrop(R"({"parent": 9223372036854775808})"), pane()}), "invalid backdrop position"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.objects);
        const Lowered out = lower_panes(scene, row.objects);
        // Each row puts the glass last and the backdrop directly before it, so the object whose
        // position fails is the last one or its predecessor.
        const std::size_t glass = out.objects.size() - 1;
        const std::size_t failing = row.reason == "invalid backdrop position" ? glass - 1 : glass;
        // A fresh memo makes the resolver work the position out again, independently of the
        // lowering. Its diagnostics land in `expected` ahead of the glass error, which fixes the
        // order of the report.
        helpers::PositionMemo memo(out.objects.size());
        helpers::Diagnostics expected;
        const auto position = helpers::absolute_position(out.objects, failing, memo, expected, file);
        if (row.reason.empty()) {
            ASSERT_TRUE(out.diagnostics.empty()) << out.reported().dump();
            ASSERT_EQ(out.commands.size(), 1u);
            const std::int64_t x = position->x;
            const std::int64_t y = position->y;
            EXPECT_EQ(out.command<BlitAlpha>(0).box,
                      (Box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                           static_cast<std::int16_t>(x + 20), static_cast<std::int16_t>(y + 10)}));
            EXPECT_EQ(out.positions.at(glass), position);
        } else {
            ASSERT_FALSE(position.has_value());
            expected.push_back(glass_error(glass, row.reason));
            EXPECT_EQ(out.reported(), reported(expected));
            EXPECT_TRUE(out.commands.empty());
        }
    }
}

// Over a uniform backdrop the blur changes nothing, so every stored byte is
// known: the tinted colour, and the corner alphas of a rounded pane.
TEST(LowerGlass, AUniformBackdropGivesExactBands) {
    WidgetScene scene;
    write_uniform(scene);
    scene.write("bg.bmp", bmp_of(solid(8, 6, 100, 150, 200)));
    scene.write("bg.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6">)"
                          R"(<rect width="8" height="6" fill="#6496C8"/></svg>)");
    struct Pixel {
        std::uint8_t r, g, b;
    };
    struct Row {
        std::string source;
        std::string glass;  // patch of a glass at (14, 24)
        Pixel colour;
        // Rows of each band; alpha below 255 only at the corner pixels of
        // `corner` (one value per pixel from the corner inwards, in x then y).
        std::vector<std::uint32_t> bands;
        std::vector<std::uint8_t> corner;
        std::uint8_t opacity;
    };
    // #D8EAFF is (216, 234, 255). Red is 100 + (216 - 100) * 70 / 255 = 131.8, stored as 132;
    // green 173.1 becomes 173 and blue 215.1 becomes 215. Rows that set no tint expect this
    // colour, so it also fixes the default tint and strength.
    const Pixel tinted{132, 173, 215};  // 70 / 255 of #D8EAFF over (100, 150, 200)
    const Pixel plain{100, 150, 200};
    // Corner values are coverage times 255, rounded: 0.379 gives 97, 0.919 gives 234 and 0.793
    // gives 202. At strength 100 of #FF0000 the red is 100 + 155 * 100 / 255 = 161, the green 150
    // - 150 * 100 / 255 = 91 and the blue 200 - 200 * 100 / 255 = 122.
    const std::vector<Row> rows{
        {"bg.png", R"({"radius": 0})", tinted, {10}, {}, 255},
        {"bg.bmp", R"({"radius": 0, "blur": 0, "fit": "cover"})", tinted, {10}, {}, 255},
        {"bg.png", R"({"radius": 0, "fit": "fill", "position_x": 0.2})", tinted, {10}, {}, 255},
        {"bg.svg", R"({"radius": 0, "blur": 32})", tinted, {10}, {}, 255},
        {"bg.png", R"({"radius": 0, "opacity": 128})", tinted, {10}, {}, 128},
        {"bg.png", R"({"radius": 0, "tint_opacity": 0, "tint_color": "#000000"})", plain, {10}, {}, 255},
        // A tint of alpha 0 has no strength whatever tint_opacity says.
        {"bg.png", R"({"radius": 0, "tint_opacity": 255, "tint_color": "#11223300"})", plain, {10}, {}, 255},
        {"bg.png", R"({"radius": 0, "tint_opacity": 255, "tint_color": "#000000"})", {0, 0, 0}, {10}, {}, 255},
        // Strength floor(200 x 128 / 255) = 100.
        {"bg.png", R"({"radius": 0, "tint_opacity": 200, "tint_color": "#FF000080"})", {161, 91, 122}, {10}, {}, 255},
        // Radius 2 on 6 x 6: coverage 0.379 in the corner pixel, 0.919 beside it.
        {"bg.png", R"({"radius": 2, "w": 6, "h": 6})", tinted, {2, 2, 2}, {97, 234}, 255},
        {"bg.svg", R"({"radius": 2, "w": 6, "h": 6, "opacity": 0})", tinted, {2, 2, 2}, {97, 234}, 0},
        // Radius 1 (any blur): one corner pixel of coverage 0.793 each.
        {"bg.png", R"({"radius": 1, "w": 4, "h": 6, "blur": 5})", tinted, {1, 4, 1}, {202}, 255},
        // The radius is at most half the shorter side: 1 on a 2-pixel-high pane,
        // where the two bands of corners leave no middle.
        {"bg.png", R"({"radius": 9, "w": 4, "h": 2})", tinted, {2}, {202}, 255},
    };
    for (const auto& palette : widgets::test::kPalettes) {
        for (const Row& row : rows) {
            SCOPED_TRACE(fmt::format("{} {} pixel format {}", row.source, row.glass, palette.pixel_format));
            json::Value glass = test::scene::value(pane(row.glass));
            json::Value under = test::scene::value(backdrop(fmt::format(R"({{"image": "{}"}})", row.source)));
            // A row has one patch for the glass, but fit and position_x belong to the backdrop.
            // They are moved across here, so the glass is lowered without them.
            for (const char* key : {"fit", "position_x"}) {
                if (glass.contains(key)) {
                    under[key] = glass[key];
                    glass.erase(key);
                }
            }
            const Lowered out = lower_panes(scene, objects({under.dump(), glass.dump()}), palette.pixel_format);
            ASSERT_TRUE(out.diagnostics.empty()) << out.reported().dump();

            const auto w = glass["w"].get<std::uint32_t>();
            const auto h = glass["h"].get<std::uint32_t>();
            RgbaImage expected = solid(w, h, row.colour.r, row.colour.g, row.colour.b);
            // Each value goes along both edges that meet in a corner and is mirrored to the other
            // corners. With {97, 234} on 6 x 6, step 0 sets (0, 0), (5, 0), (0, 5) and (5, 5) to
            // 97; step 1 sets (1, 0), (0, 1) and their mirrors to 234.
            for (std::size_t i = 0; i < row.corner.size(); ++i) {
                const auto k = static_cast<std::uint32_t>(i);
                for (const auto& [x, y] : {std::pair{k, 0u}, std::pair{0u, k}}) {
                    set_alpha(expected, x, y, row.corner[i]);
                    set_alpha(expected, w - 1 - x, y, row.corner[i]);
                    set_alpha(expected, x, h - 1 - y, row.corner[i]);
                    set_alpha(expected, w - 1 - x, h - 1 - y, row.corner[i]);
                }
            }

            ASSERT_EQ(out.commands.size(), row.bands.size());
            ASSERT_EQ(out.resources->res_refs().size(), row.bands.size());
            const auto path = helpers::resolve_source_path(row.source, scene.scene_file());
            std::uint32_t top = 0;
            for (std::size_t i = 0; i < row.bands.size(); ++i) {
                SCOPED_TRACE(i);
                const RgbaImage band = rows_of(expected, top, row.bands[i]);
                // Band 1 is the middle one and holds no corner pixels, so it is stored without
                // alpha even in a rounded pane. A rounded pane of one band, as with h 2, has only
                // band 0 and keeps its alpha.
                const bool has_alpha = !row.corner.empty() && i != 1;
                const auto stored = image::encode_store_rgba(path, band, context::pixel_format_of(palette.pixel_format),
                                                             4, has_alpha);
                ASSERT_TRUE(stored.has_value());
                const image::EncodedImage& got = image_of(out, i);
                EXPECT_EQ(got.data, stored->data);
                EXPECT_EQ(got.source, path);
                EXPECT_EQ(got.alpha_mode, stored->alpha_mode);
                EXPECT_EQ(out.resources->res_refs()[i].kind, out.resources->image_kind());
                EXPECT_EQ(out.resources->res_refs()[i].flags, 0);

                const Box box{14, static_cast<std::int16_t>(24 + top), static_cast<std::int16_t>(14 + w),
                              static_cast<std::int16_t>(24 + top + row.bands[i])};
                // BlitOpaque needs both a band without alpha and full opacity. At opacity 128 the
                // band is stored opaque but drawn with BlitAlpha, and at opacity 0 the bands are
                // still emitted.
                if (!has_alpha && row.opacity == 255) {
                    EXPECT_EQ(stored->alpha_mode, opaque_code());
                    EXPECT_EQ(out.command<BlitOpaque>(i), (BlitOpaque{std::nullopt, box, static_cast<std::uint16_t>(i)}));
                } else {
                    EXPECT_EQ(out.command<BlitAlpha>(i),
                              (BlitAlpha{std::nullopt, box, static_cast<std::uint16_t>(i), row.opacity,
                                         stored->alpha_mode}));
                }
                top += row.bands[i];
            }
            EXPECT_EQ(out.positions.at(1), (helpers::Position{14, 24}));
        }
    }
}

// The blur covers the whole backdrop before the cut: a pane beside a colour
// edge outside it takes colour from across the edge.
TEST(LowerGlass, TheBlurReadsTheBackdropBeyondTheCut) {
    WidgetScene scene;
    // The left half is (200, 30, 40); the loop repaints columns 20 to 39 as (20, 40, 220) and
    // leaves alpha alone. The SVG writes the same colours as #C81E28 and #1428DC.
    RgbaImage halves = solid(40, 30, 200, 30, 40);
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 20; x < 40; ++x) {
            std::uint8_t* p = halves.pixels.data() + (std::size_t{y} * 40 + x) * 4;
            p[0] = 20;
            p[1] = 40;
            p[2] = 220;
        }
    }
    scene.write("halves.png", png_of(halves));
    scene.write("halves.bmp", bmp_of(halves));
    scene.write("halves.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">)"
                              R"(<rect width="20" height="30" fill="#C81E28"/>)"
                              R"(<rect x="20" width="20" height="30" fill="#1428DC"/></svg>)");
    for (const char* source : {"halves.png", "halves.bmp", "halves.svg"}) {
        for (const int blur : {0, 3, 32}) {
            SCOPED_TRACE(fmt::format("{} blur {}", source, blur));
            // The glass ends two columns before the edge at backdrop x 20.
            const Lowered out = lower_panes(
                scene, objects({backdrop(fmt::format(R"({{"image": "{}"}})", source)),
                                pane(fmt::format(R"({{"radius": 0, "tint_opacity": 0, "x": 18, "w": 10, "blur": {}}})",
                                                 blur))}));
            ASSERT_TRUE(out.diagnostics.empty()) << out.reported().dump();
            const auto path = helpers::resolve_source_path(source, scene.scene_file());
            const auto fitted = effect_assets::load_effect_asset_image(path, 40, 30, "stretch");
            ASSERT_TRUE(fitted.has_value());
            // Blurring the fitted picture before the cut is the order under test. Blurring the 10
            // x 10 cut instead would give plain red, because the blue half starts two columns
            // outside it.
            const RgbaImage blurred = blur == 0 ? *fitted : image::gaussian_blur(*fitted, static_cast<float>(blur));
            RgbaImage cut{10, 10, {}};
            // The pane at (18, 24) lies at (8, 4) within the backdrop at (10, 20), so the cut
            // takes rows 4 to 13 and columns 8 to 17. In the loop the first 40 is the backdrop's
            // width in pixels, the last is 10 pixels of four bytes.
            for (std::uint32_t y = 4; y < 14; ++y) {
                const auto* row = blurred.pixels.data() + (std::size_t{y} * 40 + 8) * 4;
                cut.pixels.insert(cut.pixels.end(), row, row + 40);
            }
            const auto stored = image::encode_store_rgba(path, cut, image::PixelFormat::Rgb888, 4, false);
            ASSERT_EQ(out.commands.size(), 1u);
            EXPECT_EQ(image_of(out, 0).data, stored->data);
            // The right column lies in the red half, blue mixed in only by the blur.
            const std::uint8_t* right = cut.pixels.data() + 9 * 4;
            // `right` is the last pixel in the top row of the cut, which is (17, 4) in the
            // backdrop. Index 2 is its blue byte: 40 in the red half and 220 beyond the edge.
            if (blur == 0) {
                EXPECT_EQ(right[2], fitted->pixels[(4 * 40 + 17) * 4 + 2]);
            } else {
                EXPECT_GT(right[2], fitted->pixels[(4 * 40 + 17) * 4 + 2] + 10);
            }
        }
    }
}

// On rgb565 the whole pane is dithered, then split: the one-row corner bands
// of a vertical gradient see their neighbours in the middle band.
TEST(LowerGlass, AnRgb565PaneIsDitheredBeforeItIsSplit) {
    WidgetScene scene;
    RgbaImage gradient = solid(4, 6, 0, 0, 0);
    // From row to row the colour moves by 3, 2 and 3, less than the steps of rgb565, which are
    // about 8 for red and blue and 4 for green. Within a row nothing changes, so variation has to
    // come from the rows next to it.
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            std::uint8_t* p = gradient.pixels.data() + (std::size_t{y} * 4 + x) * 4;
            p[0] = static_cast<std::uint8_t>(100 + 3 * y);
            p[1] = static_cast<std::uint8_t>(60 + 2 * y);
            p[2] = static_cast<std::uint8_t>(180 - 3 * y);
        }
    }
    scene.write("gradient.png", png_of(gradient));
    const std::string list = objects(
        {backdrop(R"({"image": "gradient.png", "w": 4, "h": 6})"),
         pane(R"({"x": 10, "y": 20, "w": 4, "h": 6, "radius": 1, "blur": 0, "tint_opacity": 0})")});
    const auto path = helpers::resolve_source_path("gradient.png", scene.scene_file());
    // Tint strength 0 keeps the colours; radius 1 fades the four corner pixels.
    RgbaImage sharp = gradient;
    for (const auto& [x, y] : {std::pair{0u, 0u}, {3u, 0u}, {0u, 5u}, {3u, 5u}}) set_alpha(sharp, x, y, 202);
    RgbaImage whole = sharp;
    // Copied before `whole` is dithered. Taken afterwards it would already hold the result it is
    // compared with.
    RgbaImage apart_top = rows_of(whole, 0, 1);
    effect_assets::dither_rgb565(apart_top);
    effect_assets::dither_rgb565(whole);
    // The split-first order would leave the top row flat (no neighbour differs).
    ASSERT_NE(rows_of(whole, 0, 1), apart_top);

    for (const std::uint8_t pixel_format : {0, 1}) {
        SCOPED_TRACE(pixel_format);
        const Lowered out = lower_panes(scene, list, pixel_format);
        ASSERT_TRUE(out.diagnostics.empty()) << out.reported().dump();
        ASSERT_EQ(out.commands.size(), 3u);
        const RgbaImage& source = pixel_format == 0 ? whole : sharp;
        // Pairs of first row and row count. Radius 1 gives corner bands of one row, and 1 + 4 + 1
        // makes up the height of 6.
        const std::array<std::pair<std::uint32_t, std::uint32_t>, 3> bands{{{0, 1}, {1, 4}, {5, 1}}};
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const auto stored = image::encode_store_rgba(path, rows_of(source, bands[i].first, bands[i].second),
                                                         context::pixel_format_of(pixel_format), 4, i != 1);
            EXPECT_EQ(image_of(out, i).data, stored->data) << "band " << i;
        }
    }
}

// For each band a reference is appended, then the box is checked, then the command is added. A
// failure stops there and leaves the earlier bands in place, so the rows count commands and
// references separately.
TEST(LowerGlass, ReferencesAndBoxesFailAfterEarlierBands) {
    WidgetScene scene;
    write_uniform(scene);
    struct Row {
        std::string objects;
        std::size_t existing;
        std::string reason;
        std::size_t commands;  // of the bands drawn before the failure
        std::size_t refs;      // references in the list afterwards
    };
    const std::string three = pane(R"({"radius": 2})");
    // The list takes at most 65535 references, so 65534 leaves room for one band and 65532 for
    // exactly three. At x 32750 a pane 20 wide ends at 32770, past 32767, and its reference stays
    // without a command. In the last row bands of 2, 16 and 2 rows start at y 32750: the first
    // ends at 32752, the second at 32768 and fails.
    const std::vector<Row> rows{
        {objects({backdrop(), three}), 65535, "too many image references", 0, 65535},
        {objects({backdrop(), three}), 65534, "too many image references", 1, 65535},
        {objects({backdrop(), three}), 65532, "", 3, 65535},
        // Inside the backdrop but beyond the 16-bit coordinates of a box.
        {objects({backdrop(R"({"x": 32000, "w": 2048})"), pane(R"({"x": 32750, "radius": 0})")}), 0,
         "invalid glass bounds", 0, 1},
        {objects({backdrop(R"({"y": 32000, "h": 2048})"), pane(R"({"y": 32750, "radius": 2, "w": 6, "h": 20})")}), 0,
         "invalid glass bounds", 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.objects + " after " + std::to_string(row.existing));
        const Lowered out = lower_panes(scene, row.objects, 1, row.existing);
        if (row.reason.empty()) {
            EXPECT_TRUE(out.diagnostics.empty()) << out.reported().dump();
        } else {
            EXPECT_EQ(out.reported(), reported({glass_error(1, row.reason)}));
        }
        EXPECT_EQ(out.commands.size(), row.commands);
        EXPECT_EQ(out.resources->res_refs().size(), row.refs);
        EXPECT_FALSE(out.resources->capacity_error().has_value());
    }
}

// Takes the regular dispatch, where the backdrop is lowered as well, so of(1) is used to look at
// the commands of the glass alone.
TEST(LowerGlass, TheDispatchLowersGlassAsItsOwnKind) {
    WidgetScene scene;
    write_uniform(scene);
    const Lowered out = scene.lower(fmt::format(R"({{"objects": {}}})", objects({backdrop(), pane()})));
    ASSERT_TRUE(out.diagnostics.empty()) << out.reported().dump();
    EXPECT_TRUE(out.handled.at(1));
    // Default radius 16 on a 20 x 10 pane: R = 5, two bands of 5 leave no middle.
    ASSERT_EQ(out.of(1).size(), 1u);
    const auto& blit = std::get<BlitAlpha>(out.of(1)[0].params);
    EXPECT_EQ(blit.box, (Box{14, 24, 34, 34}));
    EXPECT_EQ(blit.opacity, 255);
}

}  // namespace
}  // namespace qenc::glass
