#include "font/pack.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "core/bytes.hpp"
#include "core/crc32.hpp"
#include "core/files.hpp"
#include "core/num.hpp"
#include "font/libraries.hpp"

namespace qenc::font {

namespace {

constexpr std::uint32_t kQuestionMark = 0x3F;
constexpr std::uint32_t kMaxBoxSide = 127;
constexpr std::uint32_t kMinBoxSide = 3;
constexpr std::uint32_t kMaxRows = 65535;

// Font units to pixels. Computed as units x size / em rather than with a
// precomputed size / em factor: the product of two exact values divided once
// keeps values that are whole pixels whole (750 units of a 1000-unit em at
// 16 px is exactly 12, not 12.000000000000002), so ceil and round do not
// step past them.
double to_pixels(double units, std::uint16_t size_px, std::uint16_t units_per_em) noexcept {
    if (units_per_em == 0) return units;
    return units * static_cast<double>(size_px) / static_cast<double>(units_per_em);
}

template <class T>
T clamp_to(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept {
    return static_cast<T>(std::clamp(v, lo, hi));
}

std::uint64_t layout_cost(std::uint16_t width, std::uint16_t height) noexcept {
    return std::uint64_t{width} * (std::uint64_t{height} + 1);
}

// Half of a searched width: the inverse of the doubling, so that the
// widest atlas halves to the largest power of two.
std::uint32_t half_width(std::uint32_t width) noexcept {
    return width == kAtlasMaxWidth ? kAtlasDoublingCap : width / 2;
}

}  // namespace

PixelMetrics pixel_metrics(double ascent, double descent, std::uint16_t size_px, std::uint16_t units_per_em) noexcept {
    const double a = to_pixels(ascent, size_px, units_per_em);
    const double d = to_pixels(descent, size_px, units_per_em);
    PixelMetrics m;
    m.ascent = num::round_ceil<std::int16_t>(a);
    m.descent = num::saturating_cast<std::int16_t>(-std::ceil(d));
    // From the unrounded values, so that two roundings up do not add a row.
    m.line_height = clamp_to<std::uint16_t>(num::round_half_away<std::int64_t>(a + d), 1, 65535);
    return m;
}

Glyph fallback_box_glyph(std::uint16_t size_px) {
    const std::uint32_t w = std::min(std::max<std::uint32_t>(size_px / 2u, kMinBoxSide), kMaxBoxSide);
    const std::uint32_t h = std::min(std::max<std::uint32_t>(size_px, kMinBoxSide), kMaxBoxSide);
    Glyph g;
    g.coverage.assign(static_cast<std::size_t>(w) * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (y == 0 || y == h - 1 || x == 0 || x == w - 1) g.coverage[static_cast<std::size_t>(y) * w + x] = 255;
        }
    }
    g.codepoint = kQuestionMark;
    g.width = static_cast<std::uint8_t>(w);
    g.height = static_cast<std::uint8_t>(h);
    g.bearing_x = 0;
    g.bearing_y = static_cast<std::int8_t>(h);
    g.advance = static_cast<std::uint8_t>(w + 1);
    return g;
}

std::optional<ShelfLayout> shelf_layout(std::span<const Glyph> glyphs, std::uint16_t width) {
    ShelfLayout out;
    out.positions.assign(glyphs.size(), AtlasPosition{0, 0});
    if (glyphs.empty()) return out;

    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (glyphs[a].height != glyphs[b].height) return glyphs[a].height > glyphs[b].height;
        return glyphs[a].codepoint < glyphs[b].codepoint;
    });

    // 32-bit cursors: every value is checked against the u16 range before it is stored.
    std::uint32_t x = 0, y = 0, shelf = 0;
    for (const std::size_t i : order) {
        const Glyph& g = glyphs[i];
        if (g.width == 0 || g.height == 0) continue;
        if (g.width >= width) return std::nullopt;
        if (x + g.width >= width) {
            if (y + shelf >= kMaxRows) return std::nullopt;
            y = y + shelf + 1;
            x = 0;
            shelf = 0;
        }
        out.positions[i] = AtlasPosition{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        shelf = std::max<std::uint32_t>(shelf, g.height);
        x = x + g.width + 1;
    }
    if (y + shelf >= kMaxRows) return std::nullopt;
    out.height = static_cast<std::uint16_t>(y + shelf + 1);
    return out;
}

std::uint16_t initial_atlas_width(std::uint32_t max_glyph_width, std::uint64_t padded_area) noexcept {
    std::uint64_t w = kAtlasStartWidth;
    // 65535 is the last width there is; stopping there keeps the search
    // finite even for an area no u16-wide square can hold.
    while (w != kAtlasMaxWidth && (w <= max_glyph_width || w * w < padded_area)) {
        w *= 2;
        if (w >= kAtlasDoublingCap) w = kAtlasMaxWidth;
    }
    return static_cast<std::uint16_t>(w);
}

std::optional<AtlasLayout> choose_atlas_layout(std::span<const Glyph> glyphs) {
    std::uint32_t max_w = 0;
    std::uint64_t area = 0;
    for (const Glyph& g : glyphs) {
        max_w = std::max<std::uint32_t>(max_w, g.width);
        area += (std::uint64_t{g.width} + 1) * (std::uint64_t{g.height} + 1);
    }
    const std::uint16_t w = initial_atlas_width(max_w, area);
    auto first = shelf_layout(glyphs, w);
    if (!first) return std::nullopt;

    AtlasLayout best{w, first->height, std::move(first->positions)};
    const auto consider = [&](std::uint32_t width) {
        auto layout = shelf_layout(glyphs, static_cast<std::uint16_t>(width));
        if (!layout) return;  // an alternative that does not fit is simply not taken
        const auto candidate = static_cast<std::uint16_t>(width);
        if (layout_cost(candidate, layout->height) < layout_cost(best.width, best.height)) {
            best = AtlasLayout{candidate, layout->height, std::move(layout->positions)};
        }
    };
    const std::uint32_t half = half_width(w);
    if (w >= 128 && half > max_w) consider(half);
    if (w < kAtlasDoublingCap) consider(std::uint32_t{w} * 2);
    return best;
}

std::uint32_t pack_content_hash(std::uint16_t size_px, std::span<const std::uint8_t> font_bytes,
                                const std::set<std::uint32_t>& codepoints) noexcept {
    std::uint32_t crc = crc32::update(
        0, {reinterpret_cast<const std::uint8_t*>(kPackHashTag.data()), kPackHashTag.size()});
    std::uint8_t size_le[sizeof size_px];
    bytes::store_le(size_le, 0, size_px);
    crc = crc32::update(crc, size_le);
    crc = crc32::update(crc, font_bytes);
    // In blocks, so a large set costs few calls.
    std::uint8_t block[4 * 256];
    std::size_t n = 0;
    for (const std::uint32_t c : codepoints) {
        bytes::store_le(block, n, c);
        n += sizeof c;
        if (n == sizeof block) {
            crc = crc32::update(crc, block);
            n = 0;
        }
    }
    return crc32::update(crc, std::span<const std::uint8_t>(block, n));
}

std::expected<Glyph, FontError> rasterize_glyph(FontFace& face, const FontKey& key, std::uint32_t codepoint,
                                                std::uint32_t glyph_id) {
    const auto units = face.advance_units(glyph_id);
    if (!units) return std::unexpected(FontError::parse(key.path));
    Glyph g;
    g.codepoint = codepoint;
    const auto advance =
        num::round_half_away<std::int32_t>(to_pixels(static_cast<double>(*units), key.size_px, face.units_per_em()));
    g.advance = clamp_to<std::uint8_t>(advance, 0, 255);

    RenderedGlyph r = face.render(glyph_id);
    switch (r.status) {
        case RenderedGlyph::Status::Failed:
            return std::unexpected(FontError::parse(key.path));
        case RenderedGlyph::Status::TooLarge:
            return std::unexpected(FontError::glyph_too_large(key.path, key.size_px, codepoint));
        case RenderedGlyph::Status::NoImage:
            return g;
        case RenderedGlyph::Status::Image:
            break;
    }
    const auto width = num::checked_narrow<std::uint8_t>(r.width, "glyph width");
    const auto height = num::checked_narrow<std::uint8_t>(r.height, "glyph height");
    if (!width || !height) return std::unexpected(FontError::glyph_too_large(key.path, key.size_px, codepoint));
    g.width = *width;
    g.height = *height;
    g.bearing_x = clamp_to<std::int8_t>(r.left, -128, 127);
    g.bearing_y = clamp_to<std::int8_t>(r.top, -128, 127);
    g.coverage = std::move(r.coverage);
    return g;
}

std::expected<FontPack, FontError> build_font_pack_uncached(const FontKey& key,
                                                            const std::set<std::uint32_t>& codepoints,
                                                            SharedBytes borrowed) {
    // 1. Font bytes.
    SharedBytes bytes = std::move(borrowed);
    if (!bytes) {
        auto read = files::read_file_bytes(key.path, kMaxFontFileBytes);
        if (!read) return std::unexpected(FontError::io_error(key.path, std::move(read.error())));
        bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    }

    // 2. Face 0. The text libraries are loaded with the first font opened;
    // the face and the shaper below work only through them.
    const auto libraries = text_libraries();
    if (!libraries) return std::unexpected(libraries.error());
    auto opened = FontFace::open(*libraries, bytes);
    if (!opened) return std::unexpected(FontError::parse(key.path));
    FontFace& face = *opened;
    const std::uint16_t em = face.units_per_em();

    // 3. Metrics.
    const FontUnitsMetrics units = face.vertical_metrics();
    const PixelMetrics metrics = pixel_metrics(units.ascent, units.descent, key.size_px, em);

    if (!face.set_pixel_size(key.size_px)) return std::unexpected(FontError::parse(key.path));

    // 4. Glyphs that shaping a single requested character can produce.
    ShapingContext shaper(*libraries, bytes, key.size_px, em);
    std::set<std::uint32_t> shaped;
    for (const std::uint32_t c : codepoints) {
        const char32_t one = static_cast<char32_t>(c);
        for (const ShapedGlyph& g : shaper.shape_codepoints(std::span<const char32_t>(&one, 1))) {
            shaped.insert(g.glyph_id);
        }
    }

    // 5. Character glyphs, in ascending code point order.
    std::vector<Glyph> glyphs;
    std::map<std::uint32_t, std::size_t> index;  // font glyph id -> position in `glyphs`
    std::vector<std::uint32_t> missing;
    for (const std::uint32_t c : codepoints) {
        const std::uint32_t g = face.glyph_for(c);
        if (g != 0) {
            auto glyph = rasterize_glyph(face, key, c, g);
            if (!glyph) return std::unexpected(std::move(glyph.error()));
            index[g] = glyphs.size();
            glyphs.push_back(std::move(*glyph));
        } else {
            missing.push_back(c);
            if (c == kQuestionMark) glyphs.push_back(fallback_box_glyph(key.size_px));
        }
    }

    // 6. Glyphs reached only by shaping, under pseudo code points. An id the
    // font does not have cannot be drawn; shaping shows such glyphs as the
    // default glyph.
    const std::uint32_t glyph_total = face.glyph_count();
    for (const std::uint32_t g : shaped) {
        if (g == 0 || g >= glyph_total || index.contains(g)) continue;
        auto glyph = rasterize_glyph(face, key, kPseudoCodepointBase + g, g);
        if (!glyph) return std::unexpected(std::move(glyph.error()));
        index[g] = glyphs.size();
        glyphs.push_back(std::move(*glyph));
    }

    // 7. Counts.
    if (glyphs.size() > kMaxGlyphs) {
        return std::unexpected(FontError::glyph_limit(key.path, key.size_px, glyphs.size()));
    }
    if (glyphs.empty()) return std::unexpected(FontError::no_glyphs(key.path, key.size_px));

    // 10, 11. Atlas width and layout.
    auto layout = choose_atlas_layout(glyphs);
    if (!layout) return std::unexpected(FontError::atlas_too_tall(key.path, key.size_px));
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i].atlas_x = layout->positions[i][0];
        glyphs[i].atlas_y = layout->positions[i][1];
    }

    // 12. Atlas pixels.
    const std::size_t atlas_w = layout->width;
    auto atlas = std::make_shared<std::vector<std::uint8_t>>(atlas_w * layout->height, std::uint8_t{0});
    for (const Glyph& g : glyphs) {
        for (std::size_t r = 0; r < g.height; ++r) {
            std::memcpy(atlas->data() + (std::size_t{g.atlas_y} + r) * atlas_w + g.atlas_x,
                        g.coverage.data() + r * g.width, g.width);
        }
    }

    // 13. Glyph order. Creation order is already ascending by code point; a
    // stable sort with the ids remapped keeps that true whatever the order.
    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return glyphs[a].codepoint < glyphs[b].codepoint; });
    std::vector<std::size_t> new_position(glyphs.size());
    auto sorted = std::make_shared<std::vector<Glyph>>();
    sorted->reserve(glyphs.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        new_position[order[p]] = p;
        sorted->push_back(std::move(glyphs[order[p]]));
    }
    auto glyph_index = std::make_shared<std::map<std::uint16_t, std::uint16_t>>();
    for (const auto& [g, pos] : index) {
        // Both fit: glyph ids come from a u16 table, positions are below kMaxGlyphs.
        glyph_index->emplace(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(new_position[pos]));
    }
    auto cmap = std::make_shared<std::map<std::uint32_t, std::uint16_t>>();
    for (std::size_t p = 0; p < sorted->size(); ++p) {
        cmap->emplace((*sorted)[p].codepoint, static_cast<std::uint16_t>(p));
    }
    const auto q = cmap->find(kQuestionMark);

    // 15. The pack.
    FontPack pack;
    pack.path = key.path;
    pack.size_px = key.size_px;
    pack.atlas = std::move(atlas);
    pack.glyphs = std::move(sorted);
    pack.cmap = std::move(cmap);
    pack.font_data = bytes;
    pack.glyph_index = std::move(glyph_index);
    pack.missing = std::make_shared<const std::vector<std::uint32_t>>(std::move(missing));
    pack.shaper = std::move(shaper);
    // 14. Content hash.
    pack.content_hash = pack_content_hash(key.size_px, *bytes, codepoints);
    pack.ascent = metrics.ascent;
    pack.descent = metrics.descent;
    pack.line_height = metrics.line_height;
    pack.atlas_width = layout->width;
    pack.atlas_height = layout->height;
    pack.default_glyph = q != pack.cmap->end() ? q->second : 0;
    return pack;
}

}  // namespace qenc::font
