#pragma once
// The procedural visuals the device draws for the effect family, as the
// kind byte of a draw_procedural command holds them, and the families of
// kinds that the lowering treats alike.

#include <cstdint>

namespace qenc::effect {

enum class ProceduralKind : std::uint8_t {
    pulse = 0,
    ring = 1,
    liquid = 2,
    shimmer = 3,
    carousel = 4,
    energy_orb = 5,
    fusion_orb = 6,
    carousel_tilt = 7,
    carousel_perspective = 8,
    flip_card = 9,
    shimmer_soft = 10,
    shimmer_diagonal = 11,
};

constexpr std::uint8_t kind_code(ProceduralKind kind) noexcept { return static_cast<std::uint8_t>(kind); }

// Carousel projections: the orbit of compiled thumbnails.
constexpr bool is_carousel_kind(ProceduralKind kind) noexcept {
    return kind == ProceduralKind::carousel || kind == ProceduralKind::carousel_tilt ||
           kind == ProceduralKind::carousel_perspective;
}

// Kinds drawn from compiled pictures instead of a colour.
constexpr bool is_image_kind(ProceduralKind kind) noexcept {
    return is_carousel_kind(kind) || kind == ProceduralKind::flip_card;
}

constexpr bool is_shimmer_kind(ProceduralKind kind) noexcept {
    return kind == ProceduralKind::shimmer || kind == ProceduralKind::shimmer_soft ||
           kind == ProceduralKind::shimmer_diagonal;
}

}  // namespace qenc::effect
