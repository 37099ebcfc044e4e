#pragma once
// The scene binary (qsb) member: the scene_meta record, the draw commands
// and the runtime tables of a lowered scene, one container section each,
// written in ascending section type id, at the lowest version that carries
// every feature the scene uses.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "binary/container.hpp"
#include "format/spec.hpp"
#include "opt/tile_index.hpp"
#include "profile/profile.hpp"
#include "scene/lower/lower.hpp"

namespace qenc::qsb {

// One scene binary: the lowered scene's tables and pools, and what the
// build adds to them, borrowed for one call.
struct QsbInput {
    const lower::LoweredScene& scene;
    std::uint16_t scene_id = 0;
    std::uint16_t screen_w = 0;
    std::uint16_t screen_h = 0;
    std::uint32_t bg_color = 0;
    // Given only when the scene's background names its alpha.
    std::optional<std::uint8_t> background_alpha;
    profile::PixelFormat pixel_format = profile::PixelFormat::Rgb565;
    std::uint32_t target_profile_id = 0;
    std::string_view source_text;  // its CRC-32 is the member's content id
    bool swipe_enabled = true;
    const opt::TileIndex* tile_index = nullptr;
    bool debug = false;
};

// The member bytes, or the first range error or failed lookup; nothing is
// written on failure.
std::expected<std::vector<std::uint8_t>, binary::BinaryError> build_qsb(const format::FormatSpec& spec,
                                                                         const QsbInput& input);

// The packed version the scene's features call for: the variant of the
// first feature used, from input_cancel down to vector, else the base.
std::uint32_t choose_version(const format::FormatFamily& family, const QsbInput& input);

}  // namespace qenc::qsb
