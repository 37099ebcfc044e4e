/*
 * Bakes a glass pane at build time: the part of a static image under the pane is blurred, tinted,
 * given rounded corners and stored as pictures with ordinary blit commands. This holds only while
 * the image stays as it was compiled, so the keys of both objects, their geometry and the pane's
 * fields are checked before any pixel is loaded. The pixels then go through fitting, blur, tint
 * and corners, dither and a cut into bands, in that order. The first failure travels up as text,
 * and the public entry turns it into a diagnostic.
 */
#include "widgets/glass/glass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/num.hpp"
#include "image/blur.hpp"
#include "image/encode_full.hpp"
#include "json/json.hpp"
#include "lowering/context/image_request.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/text.hpp"
#include "widget/readers.hpp"
#include "widgets/effect_assets/effect_assets.hpp"

namespace qenc::glass {

namespace {

constexpr std::string_view kStaticBackdrop = "glass requires an unmodified static image backdrop with the same parent";
constexpr std::string_view kFit = "glass must fit inside its backdrop; glass bounds 1..512, backdrop bounds 1..2048";
constexpr std::int64_t kMaxGlassSide = 512;
constexpr std::int64_t kMaxBackdropSide = 2048;
constexpr std::uint8_t kRgb565 = 0;

// The pane's own fields, in the order they are checked, with their maxima.
struct FieldRange {
    std::string_view name;
    std::uint64_t max;
};
constexpr std::array<FieldRange, 4> kFieldRanges{{
    {"blur", 32},
    {"radius", 128},
    {"tint_opacity", 255},
    {"opacity", 255},
}};

// Keys that change an image at run time or through its parent's template:
// a pane baked from such a backdrop would go stale on the device.
constexpr std::array<std::string_view, 2> kInstanceKeys{"template", "__qen_dynamic"};
// Looked for in the backdrop only, while kInstanceKeys are refused in the glass too. Presence is
// enough: a rotation of 0 also rules the backdrop out.
constexpr std::array<std::string_view, 6> kModifyingKeys{"rotation", "morph_to", "svg_element",
                                                         "bind",     "tint_color", "tint"};

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view reason) { return Failure(std::string(reason)); }

bool has_any(const json::Value& object, std::span<const std::string_view> keys) {
    return std::ranges::any_of(keys, [&](std::string_view key) { return json::member(object, key) != nullptr; });
}

// An integer "parent" within the signed 64-bit range; -1 for anything else.
std::int64_t parent_of(const json::Value& object) {
    // Two objects without a usable parent both give -1 and so count as siblings.
    const json::Value* parent = json::member(object, "parent");
    if (parent == nullptr) return -1;
    return json::as_i64(*parent).value_or(-1);
}

// The first object before the glass whose `name` is `name`.
const json::Value* find_backdrop(const widgets::WidgetLowerContext& input, std::string_view name,
                                 std::size_t& index) {
    // Stopping before the glass keeps it from naming itself or a later object, and the smaller
    // bound keeps the loop inside the list. With duplicate names the first one wins; index is
    // written only on a match.
    const std::size_t end = std::min(input.index, input.objects.size());
    for (std::size_t i = 0; i < end; ++i) {
        const std::string* own = json::string_member(input.objects[i], "name");
        if (own != nullptr && *own == name) {
            index = i;
            return &input.objects[i];
        }
    }
    return nullptr;
}

// The glass must not move against the picture baked into it, hence the same parent and no template
// on either side. A backdrop below full opacity is refused because whatever lies beneath it would
// show through on the device but be absent from the pane.
bool static_backdrop(const json::Value& glass, const json::Value& backdrop) {
    const std::string* type = json::string_member(backdrop, "type");
    return type != nullptr && *type == "image" && parent_of(glass) == parent_of(backdrop) &&
           !has_any(glass, kInstanceKeys) && !has_any(backdrop, kInstanceKeys) &&
           !has_any(backdrop, kModifyingKeys) && helpers::opacity_of(backdrop) == 255;
}

// Absolute positions and sizes, the glass in the g fields and the backdrop in the b fields.
struct Geometry {
    std::int64_t gx, gy, gw, gh;
    std::int64_t bx, by, bw, bh;
};

// Along one axis: the glass starts at or after the backdrop and ends at or
// before it. The offset is taken unsigned, so far-apart positions cannot overflow.
bool within(std::int64_t glass, std::int64_t glass_size, std::int64_t backdrop, std::int64_t backdrop_size) {
    // The first two tests make both differences non-negative, as the unsigned comparison needs.
    // For a backdrop at 10 of size 100 and a glass of size 40 the offset may be at most 60: a
    // glass at 60 passes with 50, one at 80 fails with 70.
    return glass >= backdrop && glass_size <= backdrop_size &&
           static_cast<std::uint64_t>(glass) - static_cast<std::uint64_t>(backdrop) <=
               static_cast<std::uint64_t>(backdrop_size - glass_size);
}

bool fits(const Geometry& g) {
    const auto in = [](std::int64_t v, std::int64_t max) { return v >= 1 && v <= max; };
    // The side limits come first, so within subtracts only small sizes, and lower can later cast
    // sides and offsets to 32 bits without loss.
    return in(g.gw, kMaxGlassSide) && in(g.gh, kMaxGlassSide) && in(g.bw, kMaxBackdropSide) &&
           in(g.bh, kMaxBackdropSide) && within(g.gx, g.gw, g.bx, g.bw) && within(g.gy, g.gh, g.by, g.bh);
}

// A present field must be an integer within 0..max; absence is fine.
std::expected<void, std::string> check_fields(const json::Value& glass) {
    for (const FieldRange& field : kFieldRanges) {
        const json::Value* value = json::member(glass, field.name);
        if (value == nullptr) continue;
        const auto number = json::as_u64(*value);
        if (!number || *number > field.max) return Failure(fmt::format("{}: expected 0..{}", field.name, field.max));
    }
    return {};
}

// The backdrop's fit as the loader takes it, once its alignment is one the
// centred loader reproduces.
std::expected<std::string_view, std::string> backdrop_fit(const json::Value& backdrop) {
    std::string_view fit = widget::read_str_or(backdrop, "fit", "stretch");
    if (fit == "fill") fit = "stretch";
    if ((fit != "stretch" && fit != "contain" && fit != "cover") ||
        has_any(backdrop, std::array<std::string_view, 3>{"position", "image_x", "image_y"})) {
        return fail("unsupported backdrop fit or position");
    }
    // Stretch fills the box on both axes, so alignment has nothing to move and is not looked at.
    // The loader centres the other fits, so position_x and position_y must be absent or exactly
    // 0.5.
    if (fit != "stretch") {
        for (const std::string_view key : {"position_x", "position_y"}) {
            const json::Value* value = json::member(backdrop, key);
            if (value != nullptr && !(value->is_number() && value->get<double>() == 0.5)) {
                return fail("glass backdrop requires centered image alignment");
            }
        }
    }
    return fit;
}

bool opaque(const image::RgbaImage& picture) {
    const std::uint8_t* bytes = picture.pixels.data();
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) {
        if (bytes[i] != 255) return false;
    }
    return true;
}

// Tints every pixel towards (tr, tg, tb) by strength/255 in integers and
// fades the corners of radius `radius` over about a pixel, in single precision.
void finish_pane(image::RgbaImage& pane, const helpers::ParsedColor& tint, std::uint32_t strength, float radius) {
    const std::array<std::uint32_t, 3> tint_bytes{(tint.color >> 16) & 0xFF, (tint.color >> 8) & 0xFF,
                                                  tint.color & 0xFF};
    const std::uint32_t keep = 255 - strength;
    const float w = static_cast<float>(pane.width);
    const float h = static_cast<float>(pane.height);
    std::uint8_t* pixel = pane.pixels.data();
    for (std::uint32_t y = 0; y < pane.height; ++y) {
        const float fy = static_cast<float>(y);
        const float dy = std::min(fy + 0.5f, h - fy - 0.5f);
        for (std::uint32_t x = 0; x < pane.width; ++x, pixel += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                // The weights sum to 255 and the 127 rounds to nearest: channel 100 towards 216 at
                // strength 70 gives (18500 + 15120 + 127) / 255 = 132.
                pixel[c] = static_cast<std::uint8_t>((pixel[c] * keep + tint_bytes[c] * strength + 127) / 255);
            }
            if (radius > 0.0f) {
                const float fx = static_cast<float>(x);
                const float dx = std::min(fx + 0.5f, w - fx - 0.5f);
                // ex and ey are both positive only inside a corner square, so straight edges keep
                // full coverage. At radius 16 the outermost corner pixel has 15.5 for both and d
                // near 21.9, so it vanishes; the pixel at (4, 4) has 11.5 for both, d near 16.26,
                // coverage near 0.24 and alpha 60.
                const float ex = std::max(radius - dx, 0.0f);
                const float ey = std::max(radius - dy, 0.0f);
                const float d = std::sqrt(ex * ex + ey * ey);
                const float coverage = std::min(std::max(radius + 0.5f - d, 0.0f), 1.0f);
                pixel[3] = num::round_half_away<std::uint8_t>(static_cast<float>(pixel[3]) * coverage);
            }
        }
    }
}

struct Band {
    std::uint32_t y;
    std::uint32_t height;
};

image::RgbaImage band_of(const image::RgbaImage& pane, Band band) {
    const std::uint64_t row = std::uint64_t{pane.width} * 4u;
    const std::uint32_t first = std::min(band.y, pane.height);
    const std::uint32_t rows = std::min(band.height, pane.height - first);
    image::RgbaImage out;
    out.width = pane.width;
    out.height = rows;
    out.pixels = ByteBuffer(std::span<const std::uint8_t>(pane.pixels.data() + first * row, rows * row));
    return out;
}

std::expected<void, std::string> lower(widgets::WidgetLowerContext& input) {
    const json::Value& glass = input.object;

    // Which backdrop, and whether it is one the pane can be baked from.
    const std::string* name = json::string_member(glass, "backdrop");
    if (name == nullptr) return fail("glass requires a backdrop name");
    std::size_t backdrop_index = 0;
    const json::Value* found = find_backdrop(input, *name, backdrop_index);
    if (found == nullptr) return fail("backdrop must precede glass");
    const json::Value& backdrop = *found;
    if (!static_backdrop(glass, backdrop)) return fail(kStaticBackdrop);

    // Where both are, and whether the glass lies within the backdrop.
    const auto glass_at =
        helpers::absolute_position(input.objects, input.index, input.positions, input.diagnostics, input.file);
    if (!glass_at) return fail("invalid glass position");
    const auto backdrop_at =
        helpers::absolute_position(input.objects, backdrop_index, input.positions, input.diagnostics, input.file);
    if (!backdrop_at) return fail("invalid backdrop position");
    const Geometry g{glass_at->x,
                     glass_at->y,
                     widget::read_i64(glass, "glass", "w"),
                     widget::read_i64(glass, "glass", "h"),
                     backdrop_at->x,
                     backdrop_at->y,
                     widget::read_i64(backdrop, "image", "w"),
                     widget::read_i64(backdrop, "image", "h")};
    if (!fits(g)) return fail(kFit);
    if (auto checked = check_fields(glass); !checked) return checked;

    // The backdrop as the device shows it.
    const std::string* source = json::string_member(backdrop, "image");
    if (source == nullptr) return fail("backdrop needs an image path");
    const std::filesystem::path path = helpers::resolve_source_path(*source, input.file, input.resources.paths());
    const auto fit = backdrop_fit(backdrop);
    if (!fit) return std::unexpected(fit.error());
    // Loaded at the backdrop's own size in the scene, so one picture pixel is one scene pixel and
    // positions can index it directly.
    auto picture = effect_assets::load_effect_asset_image(path, static_cast<std::uint32_t>(g.bw),
                                                          static_cast<std::uint32_t>(g.bh), *fit);
    if (!picture) return std::unexpected(files::path_message(path, picture.error()));
    // Transparent source pixels end here, and so does a contain fit whose shape differs from the
    // box, since it leaves clear margins.
    if (!opaque(*picture)) return fail("glass backdrop must be opaque after fitting");

    // Blurred over the whole backdrop, so the pane's edges take colour from
    // beyond it; only the part under the glass is computed.
    const auto blur = widget::read_u64_or(glass, "blur", 12);
    // The glass origin relative to the backdrop, not negative because fits has passed: a glass at
    // (60, 40) over a backdrop at (10, 10) is cut from (50, 30).
    const image::PixelRect cut{static_cast<std::uint32_t>(g.gx - g.bx), static_cast<std::uint32_t>(g.gy - g.by),
                               static_cast<std::uint32_t>(g.gw), static_cast<std::uint32_t>(g.gh)};
    image::RgbaImage pane = image::gaussian_blur_rect(*picture, static_cast<float>(blur), cut);
    // Lets go of the fitted backdrop, up to 2048 x 2048 x 4 bytes or 16 MiB, once the pane has
    // been taken from it.
    picture = image::RgbaImage{};

    // Tint and corners.
    static const json::Value kDefaultTint = "#D8EAFF";
    const json::Value* tint_value = json::member(glass, "tint_color");
    // The format argument is fixed rather than taken from input, because finish_pane splits the
    // colour word into three full bytes whatever the target holds.
    const auto tint = helpers::parse_color(tint_value != nullptr ? *tint_value : kDefaultTint, 1);
    if (!tint) return std::unexpected(tint.error().message);
    // The tint's own alpha scales its opacity: 70 at alpha 128 gives 35, at alpha 255 it stays 70.
    // With both factors at most 255 the result is too, so the subtraction from 255 in finish_pane
    // cannot wrap.
    const auto strength = static_cast<std::uint32_t>(widget::read_u64_or(glass, "tint_opacity", 70) * tint->alpha / 255);
    // A radius past half the shorter side would make the corners overlap, so a 100 x 24 pane with
    // radius 16 gets 12.
    const float radius = std::min(static_cast<float>(widget::read_u64_or(glass, "radius", 16)),
                                  static_cast<float>(std::min(g.gw, g.gh)) * 0.5f);
    finish_pane(pane, *tint, strength, radius);
    // Dithered whole, so that the bands meet as one picture.
    if (input.pixel_format == kRgb565) effect_assets::dither_rgb565(pane);

    // The rounded corners sit in the top and bottom bands; the middle is opaque.
    const auto r = num::round_ceil<std::uint32_t>(radius);
    const auto height = static_cast<std::uint32_t>(g.gh);
    std::array<Band, 3> bands{{{0, height}, {}, {}}};
    std::size_t band_count = 1;
    // The middle band needs at least one row. Height 100 with r 16 gives rows 0..15, 16..83 and
    // 84..99, while height 32 stays one band. The split lets the middle be drawn without blending
    // when the object's opacity is 255.
    if (r > 0 && height > 2 * std::uint64_t{r}) {
        bands = {{{0, r}, {r, height - 2 * r}, {height - r, r}}};
        band_count = 3;
    }

    if (input.positions.size() <= input.index) input.positions.resize(input.index + 1);
    input.positions[input.index] = *glass_at;

    // The code for opaque comes from the format description and is compared below with the mode
    // the encoder returned.
    const auto opaque_code = input.format_spec.common_enum_value("alpha_mode", "opaque");
    if (!opaque_code) return std::unexpected(opaque_code.error().message);
    const std::uint8_t opacity = helpers::opacity_of(glass);
    const image::PixelFormat pixel_format = context::pixel_format_of(input.pixel_format);

    for (std::size_t i = 0; i < band_count; ++i) {
        const image::RgbaImage pixels = band_of(pane, bands[i]);
        // Measured on each band's own pixels, so a band without faded corners is encoded without
        // alpha, even when it is the whole pane.
        const bool has_alpha = !opaque(pixels);
        auto stored = image::encode_store_rgba(path, pixels, pixel_format, input.resources.stride_alignment(), has_alpha);
        if (!stored) return std::unexpected(stored.error().message);
        const std::uint32_t id = input.resources.register_image(*stored);
        // Checked here so that the reference list never notes an overflow of its own.
        if (input.resources.res_refs().size() >= context::kMaxResourceRefs) return fail("too many image references");
        const auto res_ref = input.resources.append_image_ref(id);
        if (!res_ref) return fail("too many image references");

        std::int64_t top = 0;
        std::optional<scene::ir::Box> box;
        // An overflowing sum leaves box empty and so ends in the same message as bounds that
        // object_box refuses.
        if (!__builtin_add_overflow(g.gy, std::int64_t{bands[i].y}, &top)) {
            box = helpers::object_box(g.gx, top, g.gw, pixels.height);
        }
        if (!box) return fail("invalid glass bounds");

        // The opaque blit is given no opacity or alpha mode, so it fits only when neither the
        // stored pixels nor the object need blending.
        if (stored->alpha_mode == *opaque_code && opacity == 255) {
            scene::ir::BlitOpaque blit;
            blit.box = *box;
            blit.res_ref = *res_ref;
            input.commands.push_back(scene::ir::DrawCommand{blit});
        } else {
            scene::ir::BlitAlpha blit;
            blit.box = *box;
            blit.res_ref = *res_ref;
            blit.opacity = opacity;
            blit.alpha_mode = stored->alpha_mode;
            input.commands.push_back(scene::ir::DrawCommand{blit});
        }
    }
    return {};
}

}  // namespace

void lower_glass(widgets::WidgetLowerContext& input) {
    if (auto lowered = lower(input); !lowered) {
        // The object's place becomes part of the message text, as in $.objects[4]: backdrop must
        // precede glass.
        input.diagnostics.push_back(diagnostics::Diagnostic::error_with(
            "QENC-GLASS", fmt::format("$.objects[{}]: {}", input.index, lowered.error())));
    }
}

}  // namespace qenc::glass
