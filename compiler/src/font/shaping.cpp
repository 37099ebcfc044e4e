#include "font/shaping.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"

namespace qenc::font {

namespace {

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
        out.glyphs.push_back(PlacedGlyph{index, num::saturating_cast<std::int16_t>(gx), static_cast<std::int16_t>(-g.bearing_y)});
        // Vertical offsets are not used: a run is one horizontal line.
        pen = num::sat_add<std::int32_t>(pen, num::round_half_away<std::int32_t>(s.x_advance));
    }
    out.advance = pen;
    return out;
}

std::expected<std::vector<std::uint8_t>, FontError> build_glyph_run(std::uint16_t font_ref,
                                                                    std::span<const PlacedGlyph> glyphs) {
    const format::QsbLayout& qsb = format::layouts().qsb;
    const auto& header = qsb.glyph_run_header;
    const auto& record = qsb.glyph_run_glyph;

    const auto count = num::checked_narrow<std::uint16_t>(glyphs.size(), "glyph_count");
    if (!count) return std::unexpected(FontError::from_binary(binary::BinaryError::integer_range("glyph_count", 16)));

    // Flags and the reserved word stay zero; every glyph record is written in full.
    std::vector<std::uint8_t> bytes(header.size_bytes + static_cast<std::size_t>(record.size_bytes) * glyphs.size(), 0);
    binary::RecordWriter w(bytes);
    w.put(header.font_ref, font_ref).put(header.glyph_count, *count);
    std::size_t base = header.size_bytes;
    for (const PlacedGlyph& g : glyphs) {
        w.at(base).put(record.glyph_id, g.glyph).put(record.x, g.x).put(record.y, g.y);
        base += record.size_bytes;
    }
    if (auto written = w.finish(); !written) {
        return std::unexpected(FontError::from_binary(binary::BinaryError::from_field_range(written.error())));
    }
    return bytes;
}

}  // namespace qenc::font
