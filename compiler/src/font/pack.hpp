#pragma once
// Font pack construction: one font file at one pixel size and one set of
// requested code points becomes a FontPack with pixel metrics, rasterised
// glyphs packed into one A8 atlas by a shelf packer, the code point and
// glyph id maps, and a content hash.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "font/face.hpp"
#include "font/types.hpp"

namespace qenc::font {

// The first bytes of a pack's content hash input; changing how packs are
// built means changing this tag.
inline constexpr std::string_view kPackHashTag = "qen-qfb-a8-v1";

inline constexpr std::uint16_t kAtlasStartWidth = 64;
// Widths double from the start width; a doubling that reaches this becomes
// the widest atlas a u16 field can describe.
inline constexpr std::uint32_t kAtlasDoublingCap = 32768;
inline constexpr std::uint16_t kAtlasMaxWidth = 65535;
inline constexpr std::size_t kMaxGlyphs = 65535;

// Metrics in whole pixels.
struct PixelMetrics {
    std::int16_t ascent = 0;
    std::int16_t descent = 0;
    std::uint16_t line_height = 1;

    bool operator==(const PixelMetrics&) const = default;
};

// `ascent` and `descent` in font units (descent positive below the
// baseline), scaled to `size_px` with `units_per_em` (0: scale 1).
PixelMetrics pixel_metrics(double ascent, double descent, std::uint16_t size_px, std::uint16_t units_per_em) noexcept;

// The framed box that stands in for U+003F when the font cannot map it.
Glyph fallback_box_glyph(std::uint16_t size_px);

// One (x, y) per glyph, in glyph list order.
using AtlasPosition = std::array<std::uint16_t, 2>;

struct ShelfLayout {
    std::uint16_t height = 1;  // rows, one blank row below the last shelf included
    std::vector<AtlasPosition> positions;
};

// Shelf packing at atlas width `width`: glyphs by height (tallest first),
// then code point, left to right with one free column after and one free
// row below every shelf. Nothing when the atlas would need more than 65535
// rows, or when a glyph is too wide for the width (callers pass a width
// above the widest glyph).
std::optional<ShelfLayout> shelf_layout(std::span<const Glyph> glyphs, std::uint16_t width);

// The first atlas width tried: 64, doubled while it is not wider than the
// widest glyph or its square is smaller than the padded glyph area; a
// doubling to 32768 or more gives 65535, where the search stops.
std::uint16_t initial_atlas_width(std::uint32_t max_glyph_width, std::uint64_t padded_area) noexcept;

struct AtlasLayout {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<AtlasPosition> positions;
};

// The chosen layout: the initial width, then half and double that width
// where allowed, keeping the cheapest by width x (height + 1). Nothing when
// the layout at the initial width needs more than 65535 rows.
std::optional<AtlasLayout> choose_atlas_layout(std::span<const Glyph> glyphs);

// CRC-32 over the hash tag, the size (u16 little-endian), the font bytes and
// every requested code point (u32 little-endian, ascending).
std::uint32_t pack_content_hash(std::uint16_t size_px, std::span<const std::uint8_t> font_bytes,
                                const std::set<std::uint32_t>& codepoints) noexcept;

// Rasterises one glyph of `face` (its pixel size already set to the key's)
// and records it under `codepoint`. A bitmap 256 pixels wide or high gives
// GlyphTooLarge; glyph data the font library cannot read gives Parse.
std::expected<Glyph, FontError> rasterize_glyph(FontFace& face, const FontKey& key, std::uint32_t codepoint,
                                                std::uint32_t glyph_id);

// Builds the pack for `key` from the requested code points (which the font
// manager always gives with U+003F). `borrowed` are the bytes of the same
// font file held by a cached pack; without them the file is read.
std::expected<FontPack, FontError> build_font_pack_uncached(const FontKey& key,
                                                            const std::set<std::uint32_t>& codepoints,
                                                            SharedBytes borrowed = nullptr);

// Largest font file read; larger files are refused without being read.
inline constexpr std::uint64_t kMaxFontFileBytes = std::uint64_t{256} << 20;

}  // namespace qenc::font
