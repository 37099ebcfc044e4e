#include "font/shaping.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "binary/container.hpp"
#include "core/num.hpp"
#include "format/spec.hpp"

namespace qenc::font {

namespace {

std::int16_t clamp_i16(std::int32_t v) noexcept {
    return static_cast<std::int16_t>(
        std::clamp<std::int32_t>(v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

void merge(std::optional<InkBounds>& bounds, const InkBounds& box) noexcept {
    if (!bounds) {
        bounds = box;
        return;
    }
    bounds->min_x = std::min(bounds->min_x, box.min_x);
    bounds->min_y = std::min(bounds->min_y, box.min_y);
    bounds->max_x = std::max(bounds->max_x, box.max_x);
    bounds->max_y = std::max(bounds->max_y, box.max_y);
}

// The two record layouts of a glyph run, looked up once: they are part of the
// read-only format table and every interned run needs them.
struct GlyphRunLayout {
    format::Structure header;
    format::Structure glyph;
};

const std::expected<GlyphRunLayout, format::FormatError>& glyph_run_layout() {
    static const std::expected<GlyphRunLayout, format::FormatError> layout =
        []() -> std::expected<GlyphRunLayout, format::FormatError> {
        const format::FormatSpec spec = format::FormatSpec::load_builtin();
        const format::FormatFamily& qsb = spec.family(format::kFamilyQsb);
        auto header = qsb.structure("glyph_run_header");
        if (!header) return std::unexpected(header.error());
        auto glyph = qsb.structure("glyph_run_glyph");
        if (!glyph) return std::unexpected(glyph.error());
        return GlyphRunLayout{**header, **glyph};
    }();
    return layout;
}

// Signed fields are stored as their two's-complement bit pattern.
std::uint64_t bits_of(std::int16_t v) noexcept { return static_cast<std::uint16_t>(v); }

}  // namespace

ShapedText FontPack::shape_text(std::string_view text) const {
    static const Glyph kNoGlyph{};
    ShapedText out;
    // The context reopens the pack's own font bytes, which were parsed when
    // the pack was built, so shaping a built pack always has a face.
    const std::vector<ShapedGlyph> shaped = shaper.shape_utf8(text);
    out.glyphs.reserve(shaped.size());
    std::int32_t pen = 0;
    for (const ShapedGlyph& s : shaped) {
        // Glyph id 0 and any glyph the pack does not hold show the default glyph.
        std::uint16_t index = default_glyph;
        if (s.glyph_id <= std::numeric_limits<std::uint16_t>::max()) {
            if (const auto it = glyph_index->find(static_cast<std::uint16_t>(s.glyph_id)); it != glyph_index->end()) {
                index = it->second;
            }
        }
        const Glyph& g = index < glyphs->size() ? (*glyphs)[index] : kNoGlyph;
        const std::int32_t x_offset = num::round_half_away<std::int32_t>(s.x_offset);
        const std::int32_t gx = num::sat_add<std::int32_t>(num::sat_add<std::int32_t>(pen, x_offset), g.bearing_x);
        if (g.width > 0 && g.height > 0) {
            merge(out.bounds, InkBounds{gx, -static_cast<std::int32_t>(g.bearing_y),
                                        num::sat_add<std::int32_t>(gx, g.width),
                                        static_cast<std::int32_t>(g.height) - g.bearing_y});
        }
        out.glyphs.push_back(PlacedGlyph{index, clamp_i16(gx), static_cast<std::int16_t>(-g.bearing_y)});
        // Vertical offsets are not used: a run is one horizontal line.
        pen = num::sat_add<std::int32_t>(pen, num::round_half_away<std::int32_t>(s.x_advance));
    }
    out.advance = pen;
    return out;
}

std::expected<std::vector<std::uint8_t>, FontError> build_glyph_run(std::uint16_t font_ref,
                                                                    std::span<const PlacedGlyph> glyphs) {
    const auto& layout = glyph_run_layout();
    if (!layout) return std::unexpected(FontError::from_format(layout.error()));
    const format::Structure& header = layout->header;
    const format::Structure& record = layout->glyph;

    const auto count = num::checked_narrow<std::uint16_t>(glyphs.size(), "glyph_count");
    if (!count) return std::unexpected(FontError::from_binary(binary::BinaryError::integer_range("glyph_count", 16)));

    std::vector<std::uint8_t> bytes(header.size + static_cast<std::size_t>(record.size) * glyphs.size(), 0);
    const auto put = [&](const format::Structure& s, std::size_t base, std::string_view field,
                         std::uint64_t value) { return binary::write_field(bytes, s, base, field, value); };
    for (const auto& [field, value] : {std::pair<std::string_view, std::uint64_t>{"font_ref", font_ref},
                                       {"glyph_count", *count},
                                       {"flags", 0},
                                       {"reserved", 0}}) {
        if (auto r = put(header, 0, field, value); !r) return std::unexpected(FontError::from_binary(r.error()));
    }
    std::size_t base = header.size;
    for (const PlacedGlyph& g : glyphs) {
        for (const auto& [field, value] : {std::pair<std::string_view, std::uint64_t>{"glyph_id", g.glyph},
                                           {"x", bits_of(g.x)},
                                           {"y", bits_of(g.y)}}) {
            if (auto r = put(record, base, field, value); !r) return std::unexpected(FontError::from_binary(r.error()));
        }
        base += record.size;
    }
    return bytes;
}

}  // namespace qenc::font
