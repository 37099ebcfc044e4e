// The bake's pixel rules on canvases of a few pixels, with every expected
// value worked out by hand from the compositing, gradient, coverage and
// blit rules.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "font/shaping.hpp"
#include "font/types.hpp"
#include "format/layout.hpp"
#include "image/encoded_image.hpp"
#include "scene/bake/rasteriser.hpp"

namespace qenc::bake {
namespace {

using scene::ir::Box;

std::uint8_t rgb565() { return static_cast<std::uint8_t>(format::layouts().common.pixel_format.rgb565); }
std::uint8_t rgb888() { return static_cast<std::uint8_t>(format::layouts().common.pixel_format.rgb888); }

BakeCanvas canvas(Box box, std::uint8_t pixel_format, std::uint32_t fill = 0) {
    return BakeCanvas::filled(box, pixel_format, fill);
}

// The canvas rows, top first.
std::vector<std::vector<std::uint32_t>> rows(const BakeCanvas& c) {
    std::vector<std::vector<std::uint32_t>> out;
    for (std::int32_t y = c.box.y1; y < c.box.y2; ++y) {
        std::vector<std::uint32_t> row;
        for (std::int32_t x = c.box.x1; x < c.box.x2; ++x) row.push_back(c.at(x, y));
        out.push_back(row);
    }
    return out;
}

using Rows = std::vector<std::vector<std::uint32_t>>;

TEST(BakeComposite, WeightsAndChannels) {
    struct Row {
        const char* label;
        bool is565;
        std::uint32_t source, dest;
        std::uint8_t alpha;
        std::uint32_t expected;
    };
    const std::array<Row, 9> table{{
        {"888 full weight writes the source", false, 0x123456, 0xABCDEF, 255, 0x123456},
        {"888 zero weight keeps the destination", false, 0x123456, 0xABCDEF, 0, 0xABCDEF},
        // (200 * 128 + 127) / 255 = 100 in each channel.
        {"888 half over black", false, 0xC8C8C8, 0x000000, 128, 0x646464},
        // red (255 * 64 + 127) / 255 = 64; blue (255 * 191 + 127) / 255 = 191.
        {"888 channels apart", false, 0xFF0000, 0x0000FF, 64, 0x4000BF},
        {"565 full weight writes the source", true, 0x1234, 0xFFFF, 255, 0x1234},
        // red 31 -> 255 -> 128 -> 16; blue 31 -> 255 -> 127 -> 15.
        {"565 red over blue at half", true, 0xF800, 0x001F, 128, 0x800F},
        // green 63 -> 255 -> (255 * 200 + 127) / 255 = 200 -> (200 * 63 + 127) / 255 = 49.
        {"565 green widened to 8 bits", true, 0x07E0, 0x0000, 200, 49u << 5},
        // Weight 1 gives 1 in 8 bits, which rounds back down to 0.
        {"565 weight 1 rounds away", true, 0xFFFF, 0x0000, 1, 0x0000},
        // 5-bit 1 widens to 8; (8 * 254 + 127) / 255 = 8; back to 5 bits: (8 * 31 + 127) / 255 = 1.
        {"565 small channel survives", true, 0x0001, 0x0000, 254, 0x0001},
    }};
    for (const Row& row : table) {
        EXPECT_EQ(composite(row.source, row.dest, row.alpha, row.is565 ? rgb565() : rgb888()), row.expected)
            << row.label;
    }
}

scene::ir::FillRect fill(Box box, std::uint32_t color, std::uint8_t opacity = 255) {
    scene::ir::FillRect f;
    f.box = box;
    f.color = color;
    f.opacity = opacity;
    return f;
}

TEST(BakeFillRect, SolidClippedAndTranslucent) {
    struct Row {
        const char* label;
        scene::ir::FillRect command;
        Rows expected;  // a 3 x 2 rgb888 canvas at (10, 20), background 0x010101
    };
    const std::uint32_t bg = 0x010101;
    const std::vector<Row> table{
        {"inside", fill({11, 20, 12, 22}, 0xFF0000), {{bg, 0xFF0000, bg}, {bg, 0xFF0000, bg}}},
        {"reaching past the canvas", fill({12, 21, 40, 40}, 0x00FF00), {{bg, bg, bg}, {bg, bg, 0x00FF00}}},
        {"outside", fill({0, 0, 10, 20}, 0x00FF00), {{bg, bg, bg}, {bg, bg, bg}}},
        {"opacity 0", fill({10, 20, 13, 22}, 0x00FF00, 0), {{bg, bg, bg}, {bg, bg, bg}}},
        // 200 at 128 over 1: (200 * 128 + 1 * 127 + 127) / 255 = 101.
        {"opacity 128", fill({10, 20, 11, 21}, 0xC8C8C8, 128), {{0x656565, bg, bg}, {bg, bg, bg}}},
    };
    for (const Row& row : table) {
        BakeCanvas c = canvas({10, 20, 13, 22}, rgb888(), bg);
        fill_rect(c, row.command);
        EXPECT_EQ(rows(c), row.expected) << row.label;
    }
}

TEST(BakeFillRect, GradientColumnsAndRows) {
    const auto& dirs = format::layouts().qsb.grad_dir;
    struct Row {
        const char* label;
        Box box;
        std::uint32_t dir;
        std::uint32_t from, to;
        Rows expected;  // canvas (0, 0, 3, 3), rgb888, background 0
    };
    const std::vector<Row> table{
        {"horizontal, 2 wide: the two ends",
         {0, 0, 2, 1}, dirs.horizontal, 0x102030, 0xF0E0D0, {{0x102030, 0xF0E0D0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"horizontal, 1 wide: the first colour only",
         {1, 0, 2, 2}, dirs.horizontal, 0x102030, 0xF0E0D0, {{0, 0x102030, 0}, {0, 0x102030, 0}, {0, 0, 0}}},
        // n = 2: (255 * t + 1) / 2 gives 0, 128, 255.
        {"vertical, 3 high", {0, 0, 1, 3}, dirs.vertical, 0x000000, 0x0000FF, {{0, 0, 0}, {0x80, 0, 0}, {0xFF, 0, 0}}},
        // Steps count from the unclipped box: rows -1 .. 3 of a 5-row gradient, n = 4:
        // (40 * t + 2) / 4 for t = 1, 2, 3 gives 10, 20, 30.
        {"vertical, clipped at the top",
         {2, -1, 3, 4}, dirs.vertical, 0x000000, 0x000028, {{0, 0, 0x0A}, {0, 0, 0x14}, {0, 0, 0x1E}}},
        // Falling channel: (-255 * t + 2 * 255 + 1) / 2 gives 255, 128, 0.
        {"horizontal, falling", {0, 2, 3, 3}, dirs.horizontal, 0xFF0000, 0x000000, {{0, 0, 0}, {0, 0, 0}, {0xFF0000, 0x800000, 0}}},
        {"no direction", {0, 0, 3, 1}, dirs.none, 0x111111, 0x999999, {{0x111111, 0x111111, 0x111111}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Row& row : table) {
        BakeCanvas c = canvas({0, 0, 3, 3}, rgb888());
        scene::ir::FillRect f = fill(row.box, row.from);
        f.grad_color = row.to;
        f.grad_dir = static_cast<std::uint8_t>(row.dir);
        fill_rect(c, f);
        EXPECT_EQ(rows(c), row.expected) << row.label;
    }
}

// The ordered-dither thresholds by screen row and column modulo 4.
constexpr std::uint32_t kThreshold[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

TEST(BakeFillRect, Rgb565GradientIsDitheredByScreenPosition) {
    const auto& dirs = format::layouts().qsb.grad_dir;
    // Blue from 0 to 1 over 33 rows (n = 32): at step t the remainder is t,
    // so a pixel is raised to 1 exactly where 32 t > (2 B + 1) 32. The canvas
    // sits at (2, 5) so that the thresholds follow the screen, not the canvas.
    for (const std::int16_t x0 : {std::int16_t{0}, std::int16_t{2}}) {
        BakeCanvas c = canvas({x0, 5, static_cast<std::int16_t>(x0 + 4), 38}, rgb565());
        scene::ir::FillRect f = fill({x0, 5, static_cast<std::int16_t>(x0 + 4), 38}, 0x0000);
        f.grad_color = 0x0001;
        f.grad_dir = static_cast<std::uint8_t>(dirs.vertical);
        fill_rect(c, f);
        for (std::int32_t y = 5; y < 38; ++y) {
            for (std::int32_t x = x0; x < x0 + 4; ++x) {
                const std::uint32_t t = static_cast<std::uint32_t>(y - 5);
                const std::uint32_t expected = t == 32 ? 1u : (t > 2 * kThreshold[y % 4][x % 4] + 1 ? 1u : 0u);
                ASSERT_EQ(c.at(x, y), expected) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(BakeFillRect, Rgb565GradientChannelsAreSeparate) {
    const auto& dirs = format::layouts().qsb.grad_dir;
    // Two columns: the ends exactly, with no remainder left to dither.
    BakeCanvas c = canvas({0, 0, 2, 1}, rgb565());
    scene::ir::FillRect f = fill({0, 0, 2, 1}, 0xF800);
    f.grad_color = 0x07FF;
    f.grad_dir = static_cast<std::uint8_t>(dirs.horizontal);
    fill_rect(c, f);
    EXPECT_EQ(rows(c), (Rows{{0xF800, 0x07FF}}));
}

scene::ir::FillRoundRect round_rect(Box box, std::uint16_t radius, std::uint16_t stroke, std::uint32_t mode,
                                    std::uint8_t opacity = 255) {
    scene::ir::FillRoundRect r;
    r.box = box;
    r.color = 0xFFFFFF;
    r.radius = radius;
    r.stroke_width = stroke;
    r.stroke_mode = static_cast<std::uint8_t>(mode);
    r.opacity = opacity;
    return r;
}

// White over black on rgb888 at full opacity: each channel reads the pixel's a8.
std::uint32_t grey(std::uint32_t a8) { return a8 << 16 | a8 << 8 | a8; }

TEST(BakeFillRoundRect, CoverageOfCornersAndStrokes) {
    const auto& modes = format::layouts().qsb.stroke_mode;
    struct Pixel {
        std::int32_t x, y;
        std::uint32_t a8;
    };
    struct Row {
        const char* label;
        scene::ir::FillRoundRect command;
        std::vector<Pixel> pixels;
    };
    // Coverage = radius + 0.5 - distance of the pixel centre from the corner
    // centre, a8 = coverage * 255 + 0.5 truncated.
    const std::vector<Row> table{
        {"radius 0 is sharp", round_rect({0, 0, 3, 3}, 0, 0, modes.inside), {{0, 0, 255}, {2, 2, 255}, {1, 1, 255}}},
        // Radius 50 on 20 x 20 becomes 10: a disc. (0, 10): distance
        // sqrt(9.5^2 + 0.5^2) = 9.513, coverage 0.987, a8 252.
        {"radius limited to a disc",
         round_rect({0, 0, 20, 20}, 50, 0, modes.inside),
         {{0, 0, 0}, {19, 19, 0}, {0, 10, 252}, {10, 0, 252}, {3, 3, 255}, {10, 10, 255}}},
        // Stroke 2 on 4 x 4: the inner box is empty, so the shape is filled.
        {"stroke leaving no inner box fills", round_rect({0, 0, 4, 4}, 0, 2, modes.inside), {{1, 1, 255}, {2, 2, 255}}},
        {"inside stroke leaves the middle",
         round_rect({0, 0, 5, 5}, 0, 1, modes.inside),
         {{0, 0, 255}, {4, 2, 255}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}},
        // 10 x 10, stroke 2, radius 2. inside: outer radius 2, inner radius 0;
        // (0, 0): distance 2.121, coverage 0.379, a8 97.
        {"inside", round_rect({0, 0, 10, 10}, 2, 2, modes.inside), {{0, 0, 97}, {1, 1, 255}, {2, 2, 0}, {3, 3, 0}}},
        // center: c = 1, rc = 2, outer 3, inner max(2 - 1, 0) = 1;
        // (2, 2): inner coverage 1.5 - 0.707 = 0.793, so 0.207 stays, a8 53.
        {"center", round_rect({0, 0, 10, 10}, 2, 2, modes.center), {{0, 0, 0}, {1, 1, 255}, {2, 2, 53}, {3, 3, 0}}},
        // outside: inner radius 2, outer 4; (1, 1): 4.5 - 3.536 = 0.964, a8 246;
        // (2, 2): 1 - (2.5 - 2.121) = 0.621, a8 158.
        {"outside", round_rect({0, 0, 10, 10}, 2, 2, modes.outside), {{0, 0, 0}, {1, 1, 246}, {2, 2, 158}, {3, 3, 0}}},
    };
    for (const Row& row : table) {
        BakeCanvas c = canvas({0, 0, 20, 20}, rgb888());
        fill_round_rect(c, row.command);
        for (const Pixel& p : row.pixels) {
            EXPECT_EQ(c.at(p.x, p.y), grey(p.a8)) << row.label << " at " << p.x << ", " << p.y;
        }
    }
}

TEST(BakeFillRoundRect, FaintCoverageUnderOpacity) {
    const auto& modes = format::layouts().qsb.stroke_mode;
    // The disc of radius 10 covers pixel (0, 10) with a8 252: t = 252 * o + 127.
    struct Row {
        std::uint8_t opacity;
        std::uint32_t expected;
    };
    // o = 1: t = 379, weight 1; white at weight 1 over black reads 1.
    // A full-coverage pixel at o = 0 is skipped altogether.
    for (const Row& row : std::vector<Row>{{1, grey(1)}, {0, 0}, {255, grey(252)}}) {
        BakeCanvas c = canvas({0, 0, 20, 20}, rgb888());
        fill_round_rect(c, round_rect({0, 0, 20, 20}, 10, 0, modes.inside, row.opacity));
        EXPECT_EQ(c.at(0, 10), row.expected) << int{row.opacity};
    }
    // (0, 0) of a 2 x 2 box with radius 1: distance 0.707 from (1, 1),
    // coverage 0.793, a8 202; at opacity 1, t = 329 gives weight 1.
    BakeCanvas c = canvas({0, 0, 2, 2}, rgb888());
    fill_round_rect(c, round_rect({0, 0, 2, 2}, 1, 0, modes.inside, 1));
    EXPECT_EQ(c.at(0, 0), grey(1));
}

TEST(BakeFillRoundRect, ClippedToTheCanvas) {
    const auto& modes = format::layouts().qsb.stroke_mode;
    BakeCanvas c = canvas({2, 2, 4, 4}, rgb888(), 0x010203);
    fill_round_rect(c, round_rect({0, 0, 3, 3}, 0, 0, modes.inside));
    EXPECT_EQ(rows(c), (Rows{{0xFFFFFF, 0x010203}, {0x010203, 0x010203}}));
}

// A pack whose glyphs are given as (width, height, coverage).
font::FontPack pack_of(std::vector<font::Glyph> glyphs) {
    font::FontPack pack;
    pack.glyphs = std::make_shared<const std::vector<font::Glyph>>(std::move(glyphs));
    return pack;
}

font::Glyph glyph(std::uint8_t w, std::uint8_t h, std::vector<std::uint8_t> coverage) {
    font::Glyph g;
    g.width = w;
    g.height = h;
    g.coverage = std::move(coverage);
    return g;
}

std::vector<std::uint8_t> run_bytes(std::vector<font::PlacedGlyph> glyphs) {
    auto run = font::build_glyph_run(0, glyphs);
    EXPECT_TRUE(run.has_value());
    return run.value_or(std::vector<std::uint8_t>{});
}

scene::ir::DrawGlyphRun glyph_command(Box box, std::uint32_t run_off, std::uint32_t color) {
    scene::ir::DrawGlyphRun g;
    g.box = box;
    g.run_off = run_off;
    g.color = color;
    g.opacity = 255;
    return g;
}

TEST(BakeGlyphRun, CoverageWeightsAndClipping) {
    const font::FontPack pack = pack_of({glyph(0, 0, {}), glyph(2, 2, {0, 128, 255, 64}), glyph(3, 1, {255, 255, 255})});
    const std::uint32_t bg = 0x000000;
    struct Row {
        const char* label;
        std::vector<font::PlacedGlyph> glyphs;
        Box box;
        Rows expected;  // a 4 x 3 rgb888 canvas at (0, 0)
    };
    const std::uint32_t c128 = 0x800000;  // 0xFF at weight 128: (255 * 128 + 127) / 255 = 128
    const std::uint32_t c64 = 0x400000;
    const std::vector<Row> table{
        // Glyph 1 at (1, 1) of the box: 0, 128 over 255, 64.
        {"placed inside the box",
         {{1, 1, 1}},
         {0, 0, 4, 3},
         {{bg, bg, bg, bg}, {bg, bg, c128, bg}, {bg, 0xFF0000, c64, bg}}},
        {"offsets count from the box", {{1, 1, 0}}, {1, 0, 4, 3}, {{bg, bg, bg, c128}, {bg, bg, 0xFF0000, c64}, {bg, bg, bg, bg}}},
        // Glyph 2 reaches columns 1 .. 3, but the box ends at column 2.
        {"clipped to the box on the right",
         {{2, 1, 0}},
         {0, 0, 3, 3},
         {{bg, 0xFF0000, 0xFF0000, bg}, {bg, bg, bg, bg}, {bg, bg, bg, bg}}},
        // Glyph 1 one row above the box's top: its first row is cut.
        {"clipped to the box at the top", {{1, 1, -1}}, {1, 1, 4, 3}, {{bg, bg, bg, bg}, {bg, bg, 0xFF0000, c64}, {bg, bg, bg, bg}}},
        {"a glyph without ink", {{0, 0, 0}}, {0, 0, 4, 3}, {{bg, bg, bg, bg}, {bg, bg, bg, bg}, {bg, bg, bg, bg}}},
        {"no glyphs", {}, {0, 0, 4, 3}, {{bg, bg, bg, bg}, {bg, bg, bg, bg}, {bg, bg, bg, bg}}},
    };
    const auto draw = [&](const std::vector<font::PlacedGlyph>& placed, Box box, std::uint8_t opacity) {
        // A leading byte so that the run does not start at offset 0.
        std::vector<std::uint8_t> pool{0xEE};
        const auto bytes = run_bytes(placed);
        pool.insert(pool.end(), bytes.begin(), bytes.end());
        BakeCanvas c = canvas({0, 0, 4, 3}, rgb888(), bg);
        scene::ir::DrawGlyphRun command = glyph_command(box, 1, 0xFF0000);
        command.opacity = opacity;
        EXPECT_TRUE(draw_glyph_run(c, command, pool, pack));
        return rows(c);
    };
    for (const Row& row : table) EXPECT_EQ(draw(row.glyphs, row.box, 255), row.expected) << row.label;
    // Opacity 128 weighs the coverage: 255 -> 128, 128 -> (128 * 128 + 127) / 255 = 64,
    // 64 -> (64 * 128 + 127) / 255 = 32; opacity 0 draws nothing.
    EXPECT_EQ(draw({{1, 1, 1}}, {0, 0, 4, 3}, 128),
              (Rows{{bg, bg, bg, bg}, {bg, bg, 0x400000, bg}, {bg, 0x800000, 0x200000, bg}}));
    EXPECT_EQ(draw({{1, 1, 1}}, {0, 0, 4, 3}, 0), (Rows{{bg, bg, bg, bg}, {bg, bg, bg, bg}, {bg, bg, bg, bg}}));
}

TEST(BakeGlyphRun, RefusesRunsItCannotRead) {
    const font::FontPack pack = pack_of({glyph(1, 1, {255}), glyph(2, 2, {255})});
    const auto one = run_bytes({{0, 0, 0}});
    const auto beyond = run_bytes({{0, 0, 0}, {2, 0, 0}});
    const auto bad_bitmap = run_bytes({{1, 0, 0}});
    struct Row {
        const char* label;
        std::vector<std::uint8_t> pool;
        std::uint32_t run_off;
    };
    const std::vector<Row> table{
        {"run starting past the pool", one, static_cast<std::uint32_t>(one.size())},
        {"header cut short", std::vector<std::uint8_t>(one.begin(), one.begin() + 4), 0},
        {"glyph records cut short", std::vector<std::uint8_t>(one.begin(), one.end() - 1), 0},
        {"glyph id beyond the pack", beyond, 0},
        {"bitmap smaller than its size", bad_bitmap, 0},
        {"offset near the top of u32", one, 0xFFFFFFFC},
    };
    for (const Row& row : table) {
        BakeCanvas c = canvas({0, 0, 3, 3}, rgb888(), 0x123456);
        EXPECT_FALSE(draw_glyph_run(c, glyph_command({0, 0, 3, 3}, row.run_off, 0xFFFFFF), row.pool, pack))
            << row.label;
        // The first glyph of a refused run is not drawn either.
        EXPECT_EQ(c.at(0, 0), 0x123456u) << row.label;
    }
}

image::EncodedImage stored(std::uint32_t pixel_format, std::uint16_t w, std::uint16_t h, std::uint32_t stride,
                           std::vector<std::uint8_t> bytes, std::uint32_t aux = 0) {
    image::EncodedImage image;
    image.pixel_format = static_cast<std::uint8_t>(pixel_format);
    image.width = w;
    image.height = h;
    image.stride = stride;
    image.aux = aux;
    image.data = ByteBuffer(std::span<const std::uint8_t>(bytes));
    return image;
}

TEST(BakeBlit, LayoutsAndAlpha) {
    const auto& pf = format::layouts().common.pixel_format;
    // 2 x 1 rgb565 pixels 0x1234, 0xF800 in a 4-byte stride, with an A8
    // plane after the rows when the layout has one.
    const auto rgb565_image = stored(pf.rgb565, 2, 1, 4, {0x34, 0x12, 0x00, 0xF8});
    const auto with_alpha = [&](std::uint8_t a0, std::uint8_t a1) {
        return stored(pf.rgb565_a8, 2, 1, 4, {0x34, 0x12, 0x00, 0xF8, a0, a1}, 4);
    };
    // rgb888 stored blue, green, red; argb8888 with alpha in the fourth byte.
    const auto rgb888_image = stored(pf.rgb888, 2, 1, 8, {0x01, 0x02, 0x03, 0xFF, 0x00, 0x80, 0, 0});
    const auto argb_image = stored(pf.argb8888, 2, 1, 8, {0xC8, 0xC8, 0xC8, 128, 0x10, 0x20, 0x30, 0});
    struct Row {
        const char* label;
        bool canvas565;
        image::EncodedImage image;
        std::uint8_t opacity;
        bool blend;
        bool handled;
        std::vector<std::uint32_t> expected;  // the 2 x 1 canvas, background 0
    };
    const std::vector<Row> table{
        {"565 copied", true, rgb565_image, 255, false, true, {0x1234, 0xF800}},
        {"565 blended keeps full alpha", true, rgb565_image, 255, true, true, {0x1234, 0xF800}},
        {"565_a8 alpha 255 copies exactly", true, with_alpha(255, 255), 255, true, true, {0x1234, 0xF800}},
        {"565_a8 alpha 0 leaves the background", true, with_alpha(0, 0), 255, true, true, {0, 0}},
        // Red 0xF800 at (128 * 255 + 127) / 255 = 128 over black: 16 << 11.
        {"565_a8 half alpha", true, with_alpha(0, 128), 255, true, true, {0, 0x8000}},
        // A = 1 * 127 is below 128: skipped.
        {"565_a8 just below the cut", true, with_alpha(1, 1), 127, true, true, {0, 0}},
        {"565_a8 opaque blit refused", true, with_alpha(255, 255), 255, false, false, {0, 0}},
        {"888 image on a 565 canvas refused", true, rgb888_image, 255, false, false, {0, 0}},
        {"888 copied blue first", false, rgb888_image, 255, false, true, {0x030201, 0x8000FF}},
        // 200 at weight (128 * 255 + 127) / 255 = 128: (200 * 128 + 127) / 255 = 100.
        {"argb blended by its alpha byte", false, argb_image, 255, true, true, {0x646464, 0}},
        // Second pixel alpha 0 -> untouched; first at A = 128 * 2 = 256 -> weight 1: (200 + 127) / 255 = 1.
        {"argb under a low opacity", false, argb_image, 2, true, true, {0x010101, 0}},
        {"argb copied refused", false, argb_image, 255, false, false, {0, 0}},
        {"565 image on an 888 canvas refused", false, rgb565_image, 255, true, false, {0, 0}},
        {"opacity 0 draws nothing", true, with_alpha(255, 255), 0, true, true, {0, 0}},
    };
    for (const Row& row : table) {
        BakeCanvas c = canvas({0, 0, 2, 1}, row.canvas565 ? rgb565() : rgb888());
        EXPECT_EQ(blit_into_tile(c, {0, 0, 2, 1}, row.image, row.opacity, row.blend), row.handled) << row.label;
        EXPECT_EQ(c.pixels, row.expected) << row.label;
    }
}

TEST(BakeBlit, OneToOneFromTheBoxCorner) {
    const auto& pf = format::layouts().common.pixel_format;
    // 3 x 2 pixels numbered 0x0A0B + row * 16 + column, stride 6.
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t y = 0; y < 2; ++y) {
        for (std::uint16_t x = 0; x < 3; ++x) {
            const std::uint16_t v = 0x0A0B + y * 16 + x;
            bytes.push_back(static_cast<std::uint8_t>(v));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    const auto image = stored(pf.rgb565, 3, 2, 6, bytes);
    // The box starts one column and one row before the canvas: the canvas
    // shows image pixels (1, 1) and (2, 1).
    BakeCanvas c = canvas({5, 5, 8, 7}, rgb565(), 0x7777);
    EXPECT_TRUE(blit_into_tile(c, {4, 4, 7, 6}, image, 255, false));
    EXPECT_EQ(rows(c), (Rows{{0x0A1C, 0x0A1D, 0x7777}, {0x7777, 0x7777, 0x7777}}));
}

TEST(BakeBlit, RefusesImagesThatDoNotHoldTheBox) {
    const auto& pf = format::layouts().common.pixel_format;
    struct Row {
        const char* label;
        image::EncodedImage image;
    };
    const std::vector<Row> table{
        {"narrower than the box", stored(pf.rgb565, 1, 2, 4, std::vector<std::uint8_t>(8, 0))},
        {"shorter than the box", stored(pf.rgb565, 2, 1, 4, std::vector<std::uint8_t>(8, 0))},
        {"stride below a row", stored(pf.rgb565, 2, 2, 2, std::vector<std::uint8_t>(8, 0))},
        {"bytes shorter than the rows", stored(pf.rgb565, 2, 2, 4, std::vector<std::uint8_t>(7, 0))},
        {"alpha plane cut short", stored(pf.rgb565_a8, 2, 2, 4, std::vector<std::uint8_t>(11, 255), 8)},
    };
    for (const Row& row : table) {
        BakeCanvas c = canvas({0, 0, 2, 2}, rgb565(), 0x5555);
        EXPECT_FALSE(blit_into_tile(c, {0, 0, 2, 2}, row.image, 255, true)) << row.label;
        EXPECT_EQ(c.pixels, (std::vector<std::uint32_t>(4, 0x5555))) << row.label;
    }
    // A box wholly off the canvas draws nothing and is no problem.
    BakeCanvas c = canvas({0, 0, 2, 2}, rgb565());
    EXPECT_TRUE(blit_into_tile(c, {10, 10, 12, 12}, stored(pf.rgb565, 1, 1, 2, {0, 0}), 255, false));
}

}  // namespace
}  // namespace qenc::bake
