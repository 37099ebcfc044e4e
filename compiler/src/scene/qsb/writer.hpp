#pragma once
// The scene binary (qsb) member: the scene_meta record, the draw commands
// and the runtime tables of a lowered scene, one container section each,
// written in ascending section type id, at the lowest version that carries
// every feature the scene uses.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "binary/container.hpp"
#include "format/spec.hpp"
#include "opt/tile_index.hpp"
#include "scene/context/context.hpp"
#include "scene/context/ir.hpp"
#include "scene/lower/records/templates.hpp"

namespace qenc::qsb {

// Everything one scene binary holds, borrowed from the build for one call.
struct QsbInput {
    std::uint16_t scene_id = 0;
    std::uint16_t screen_w = 0;
    std::uint16_t screen_h = 0;
    std::uint32_t bg_color = 0;
    std::optional<std::uint8_t> background_alpha;
    std::uint8_t pixel_format = 0;  // 0 rgb565, 1 rgb888, 2 argb8888
    std::uint32_t target_profile_id = 0;
    std::span<const scene::ir::DrawCommand> commands;
    std::span<const scene::ir::StateDefault> state_defaults;  // scene slots, wire order
    std::span<const scene::ir::BindEntry> binds;
    std::span<const scene::ir::ActionEntry> actions;
    std::span<const scene::ir::HitEntry> hits;
    std::span<const scene::ir::BehaviorTarget> behavior_targets;
    std::span<const scene::ir::VisGroup> vis_groups;
    std::span<const scene::ir::TransformGroup> transform_groups;
    std::span<const std::uint16_t> command_groups;  // per command, 0xFFFF for none
    std::span<const std::uint16_t> hit_groups;      // per hit entry
    std::span<const std::uint8_t> cmd_ref_pool;
    std::span<const std::uint8_t> property_descriptors;
    std::span<const std::uint8_t> effect_descriptors;
    std::span<const std::uint8_t> command_effect_spans;
    std::span<const std::uint8_t> render_effects;
    std::span<const scene::ir::ResourceRef> res_refs;
    std::span<const std::uint8_t> glyph_runs;
    std::span<const std::uint8_t> text_defaults;
    std::string_view source_text;  // its CRC-32 is the member's content id
    bool swipe_enabled = true;
    std::span<const lower::TemplateDef> templates;
    const opt::TileIndex* tile_index = nullptr;
    const context::BindRemap* property_bind_map = nullptr;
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
