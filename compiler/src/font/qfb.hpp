#pragma once
// The font binary (qfb) writer: one built pack as a container member with
// four sections (metrics, glyph table, character map, one A8 atlas page).

#include <cstdint>
#include <expected>
#include <vector>

#include "font/types.hpp"

namespace qenc::font {

// `data_alignment` (a power of two) aligns the atlas pixels within their
// section and the section within the member (at least 4). Fails with
// GlyphLimit for more than 65535 glyphs and Binary for container errors
// (including an alignment that is not a power of two).
std::expected<std::vector<std::uint8_t>, FontError> build_qfb(const FontPack& pack, std::uint32_t target_profile_id,
                                                              std::uint32_t data_alignment, std::uint32_t content_id);

}  // namespace qenc::font
