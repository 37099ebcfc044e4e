// The static bake of a 480 x 320 screen whose 500 commands are all static:
// solid and gradient rectangles, round rectangles, glyph runs and blended
// image blits, as a scene's background, decorations and fixed labels give
// them. Reported as baked megapixels per second; the lowering state is
// rebuilt outside the timing, since each bake consumes its input.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "font_fixture.hpp"
#include "font/manager.hpp"
#include "format/layout.hpp"
#include "format/spec.hpp"
#include "image/encode_auto.hpp"
#include "scene/bake/bake.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/resources.hpp"

namespace {

using qenc::scene::ir::DrawCommand;

constexpr std::int16_t kWidth = 480;
constexpr std::int16_t kHeight = 320;
constexpr std::size_t kCommands = 500;

// Loaded by the first call and kept for the rest of the process. That call comes from make_input,
// while the timing is paused, so the loading is not measured.
const qenc::format::FormatSpec& spec() {
    static const qenc::format::FormatSpec s = qenc::format::FormatSpec::load_builtin();
    return s;
}

// The enum lookup is dereferenced untested, so `value` must be a name that resource_kind has.
std::uint8_t qsb_code(std::string_view value) {
    return static_cast<std::uint8_t>(*spec().family(qenc::format::kFamilyQsb).enum_value("resource_kind", value));
}

// What one bake takes. `commands`, `owners`, `spans`, `varying` and the scene's "objects" array
// run in parallel: entry i of each belongs to command i, so a command added to one needs an entry
// in the others.
struct Input {
    std::vector<DrawCommand> commands;
    std::vector<std::size_t> owners;
    std::vector<std::optional<qenc::helpers::CommandSpan>> spans;
    // Empty until make_input emplaces it, which lets BM_StaticBake declare an Input before the
    // first round.
    std::optional<qenc::context::DynamicLowerContext> ctx;
    std::unique_ptr<qenc::context::ResourceContext> resources;
    qenc::json::Value scene;
    std::vector<std::uint8_t> varying;
};

// A 32 x 32 rgb565 image with an alpha ramp in its A8 plane.
qenc::image::EncodedImage translucent_image() {
    const auto& pf = qenc::format::layouts().common.pixel_format;
    qenc::image::EncodedImage image;
    image.width = 32;
    image.height = 32;
    // 32 pixels of two bytes make a 64-byte row, and 32 rows take 2048 bytes, the offset at which
    // the alpha bytes start below.
    image.stride = 64;
    image.aux = 64 * 32;
    image.pixel_format = static_cast<std::uint8_t>(pf.rgb565_a8);
    image.codec = static_cast<std::uint8_t>(*spec().common_enum_value("codec", "store"));
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 32 * 32; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
        bytes.push_back(static_cast<std::uint8_t>(i >> 3));
    }
    // The alpha plane follows the colours at one byte a pixel. The product wraps at 256, pixel 36
    // getting 252 and pixel 37 getting 3, so the ramp starts again about every 37 pixels.
    for (int i = 0; i < 32 * 32; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    image.data = qenc::ByteBuffer(std::span<const std::uint8_t>(bytes));
    image.raw_size = static_cast<std::uint32_t>(bytes.size());
    return image;
}

// Builds a new input in the order its parts depend on each other: the fonts are requested and
// built before they move into the resource context, which then hands out the font, glyph run and
// image references that the commands carry.
Input make_input() {
    Input in;
    qenc::font::FontManager fonts;
    // The key may come back empty; the font reference and the run then stay 0 and the text
    // commands are still made.
    const auto key = fonts.request_with_options(qenc::bench::kFontPath, 16, "Static label 0123456789", std::nullopt,
                                                std::nullopt, false);
    (void)fonts.build(4);
    in.ctx.emplace(*qenc::context::DynamicLowerContext::create(spec().family(qenc::format::kFamilyQsb), 0));
    // `fonts` is moved from here, so the pack is looked up afterwards through the resource
    // context.
    in.resources = std::make_unique<qenc::context::ResourceContext>(
        std::move(fonts), qsb_code("font"), qsb_code("image"), 64, qenc::image::AutoCodecConfig{}, 1);
    const std::uint16_t font_ref = key ? in.resources->font_resource_ref(*key).value_or(0) : 0;
    std::uint32_t run = 0;
    if (const auto* pack = key ? in.resources->fonts().find_pack(*key) : nullptr) {
        std::vector<qenc::font::PlacedGlyph> glyphs;
        std::int16_t x = 0;
        for (const char c : std::string_view("Static label 0123")) {
            const auto found = pack->cmap->find(static_cast<std::uint32_t>(c));
            // A character the font lacks is left out and does not move the pen.
            if (found == pack->cmap->end()) continue;
            const auto& glyph = (*pack->glyphs)[found->second];
            // The pen position is shifted by the glyph's bearings, with the baseline at y = 12: a
            // bearing_y of 11 places the glyph at y = 1.
            glyphs.push_back({found->second, static_cast<std::int16_t>(x + glyph.bearing_x),
                              static_cast<std::int16_t>(12 - glyph.bearing_y)});
            x = static_cast<std::int16_t>(x + glyph.advance);
        }
        run = in.resources->intern_glyph_run(font_ref, glyphs);
    }
    const std::uint16_t image_ref = in.resources->image_resource_ref(in.resources->register_image(translucent_image()));

    const auto& dirs = qenc::format::layouts().qsb.grad_dir;
    in.scene = qenc::json::Value::object();
    in.scene["screen_bg"] = "#202020";
    in.scene["objects"] = qenc::json::Value::array();
    for (std::size_t i = 0; i < kCommands; ++i) {
        // The remainders keep the 60 x 40 boxes on the screen: x is at most 419 and y at most 279,
        // so the far edges stay within 479 and 319. Command 12 lands at x = 444 mod 420 = 24, y =
        // 636 mod 280 = 76.
        const auto x = static_cast<std::int16_t>((i * 37) % 420);
        const auto y = static_cast<std::int16_t>((i * 53) % 280);
        const qenc::scene::ir::Box box{x, y, static_cast<std::int16_t>(x + 60), static_cast<std::int16_t>(y + 40)};
        // The multiplier is odd, so the low 16 bits differ for all 500 values of i; command 1 gets
        // 0x79B1.
        const auto color = static_cast<std::uint32_t>((i * 2654435761u) & 0xFFFF);
        // The full-screen fill takes one turn of case 0, which leaves 99 solid rectangles and 100
        // commands of each other kind.
        if (i == 0) {
            qenc::scene::ir::FillRect background;
            background.box = {0, 0, kWidth, kHeight};
            background.color = 0x18E3;
            background.opacity = 255;
            in.commands.push_back(DrawCommand{background});
        } else {
            switch (i % 5) {
                case 0: {
                    qenc::scene::ir::FillRect solid;
                    solid.box = box;
                    solid.color = color;
                    solid.opacity = 255;
                    in.commands.push_back(DrawCommand{solid});
                    break;
                }
                case 1: {
                    qenc::scene::ir::FillRect gradient;
                    gradient.box = box;
                    gradient.color = color;
                    // The complement of the start colour within 16 bits: 0x79B1 gives 0x864E.
                    gradient.grad_color = ~color & 0xFFFF;
                    gradient.grad_dir = static_cast<std::uint8_t>(i % 2 == 0 ? dirs.vertical : dirs.horizontal);
                    gradient.opacity = 200;
                    in.commands.push_back(DrawCommand{gradient});
                    break;
                }
                case 2: {
                    qenc::scene::ir::FillRoundRect round;
                    round.box = box;
                    round.color = color;
                    round.radius = 10;
                    round.stroke_width = static_cast<std::uint16_t>(i % 3);
                    round.opacity = 230;
                    in.commands.push_back(DrawCommand{round});
                    break;
                }
                case 3: {
                    qenc::scene::ir::DrawGlyphRun text;
                    // Text boxes are 140 wide, so those starting right of x = 340 reach past the
                    // right edge of the screen.
                    text.box = {x, y, static_cast<std::int16_t>(x + 140), static_cast<std::int16_t>(y + 20)};
                    text.run_off = run;
                    text.font_ref = font_ref;
                    text.color = 0xFFFF;
                    text.opacity = 255;
                    in.commands.push_back(DrawCommand{text});
                    break;
                }
                default: {
                    qenc::scene::ir::BlitAlpha picture;
                    picture.box = {x, y, static_cast<std::int16_t>(x + 32), static_cast<std::int16_t>(y + 32)};
                    picture.res_ref = image_ref;
                    picture.opacity = 220;
                    in.commands.push_back(DrawCommand{picture});
                    break;
                }
            }
        }
        in.owners.push_back(i);
        in.spans.push_back(qenc::helpers::CommandSpan{static_cast<std::uint32_t>(i), 1});
        in.scene["objects"].push_back(qenc::json::Value::object());
        in.varying.push_back(0);
    }
    return in;
}

void BM_StaticBake(benchmark::State& state) {
    // Declared outside the loop so that the assignment under the pause also frees the last round's
    // input; a variable inside the loop would be destroyed while the clock runs.
    Input in;
    for (auto _ : state) {
        state.PauseTiming();
        in = make_input();
        state.ResumeTiming();
        auto summary = qenc::bake::bake_scene(in.commands, in.owners, in.spans, *in.ctx, *in.resources, spec(),
                                              in.scene, 0, kWidth, kHeight, 64, in.varying, 1);
        if (!summary) state.SkipWithError("the bake declined");
        benchmark::DoNotOptimize(summary);
    }
    // One bake counts as 480 x 320 / 1e6 = 0.1536 megapixels, and kIsRate divides the sum by the
    // measured time.
    state.counters["Mpx"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StaticBake)->Unit(benchmark::kMillisecond);

}  // namespace
