#pragma once
// The lowering driver: one preprocessed scene document in, everything the
// scene binary needs out (draw commands, the runtime tables of the lowering
// context in wire order, compiled resources, templates, the runtime property
// directory), or the diagnostics that stopped it.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codegen/object_props.hpp"
#include "core/path_resolver.hpp"
#include "image/encode_auto.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/options.hpp"
#include "lowering/records/templates.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::lower {

// What one lowering reads besides the scene.
struct LowerInputs {
    const json::Value& scene;  // the preprocessed scene root
    helpers::SceneFile file;   // attached to every diagnostic
    files::PathResolver paths;  // the build's: each file an object names is resolved once
    std::uint8_t pixel_format = 0;          // 0 rgb565, 1 rgb888, 2 argb8888
    const json::Value* capability = nullptr;  // the target's capability document, if any
    std::uint32_t target_profile_id = 0;
    std::uint32_t resource_alignment = 64;
    std::uint32_t stride_alignment = 64;
    std::uint32_t content_id = 0;  // CRC-32 of the scene's source text
    LowerOptions options;
    SlotLimits limits;
    image::AutoCodecConfig codec{};
    std::uint32_t static_bake_min_commands = 0;  // 0 never bakes
    std::uint32_t animation_max_players = 0;
    std::uint32_t animation_frame_budget_bytes = 0;
    // Id of the first image request; scene k of a linked compile starts at k * 65536 + 1.
    std::uint32_t resource_id_base = 1;
};

// A lowered scene, every table in wire order. Screen size, scene name and
// content id are the build's, not part of it.
struct LoweredScene {
    std::vector<scene::ir::DrawCommand> commands;  // scene commands, then template commands
    std::vector<scene::ir::StateDefault> state_defaults;
    std::vector<scene::ir::BindEntry> bind_entries;
    std::vector<scene::ir::ActionEntry> action_entries;
    std::vector<scene::ir::HitEntry> hit_entries;
    std::vector<scene::ir::BehaviorTarget> behavior_targets;
    std::vector<scene::ir::VisGroup> vis_groups;
    std::vector<scene::ir::TransformGroup> transform_groups;
    std::vector<std::uint16_t> command_groups;  // one per command, 0xFFFF for none
    std::vector<std::uint16_t> hit_groups;      // one per hit entry, 0xFFFF for none
    std::vector<std::uint8_t> cmd_ref_pool;
    std::vector<std::uint8_t> property_descriptors;
    std::vector<std::uint8_t> effect_descriptors;
    std::vector<std::uint8_t> command_effect_spans;
    std::vector<std::uint8_t> render_effects;
    std::vector<scene::ir::ResourceRef> res_refs;
    std::vector<std::uint8_t> glyph_runs;
    std::vector<std::uint8_t> text_defaults;
    std::vector<scene::CompiledResource> resources;
    std::vector<TemplateDef> templates;
    std::vector<codegen::ObjectProps> objects;  // the runtime property directory
    helpers::Diagnostics warnings;              // none of them an error
    std::optional<std::string> static_bake;     // the bake's summary line
    std::map<std::string, std::uint16_t> binds;
    std::map<std::string, std::uint16_t> actions;
    context::BindRemap property_bind_map;
    std::uint64_t dynamic_image_targets = 0;
    std::uint64_t text_slots = 0;
    std::uint64_t dead_objects_removed = 0;
    std::uint64_t occluded = 0;
    std::uint64_t background_fills_removed = 0;
    std::uint64_t rects_merged = 0;
    std::uint32_t animation_players = 0;
    std::uint32_t animation_frame_bytes = 0;
};

// Lowers one preprocessed scene: every phase in order, each error gate
// returning the whole diagnostics list (warnings included) at once.
std::expected<LoweredScene, helpers::Diagnostics> lower_scene_commands(const LowerInputs& inputs);

}  // namespace qenc::lower
