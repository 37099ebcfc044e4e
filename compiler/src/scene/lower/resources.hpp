#pragma once
// The scene's resources once every command exists: the reference list
// compacted to what is still drawn, the compiled resource members with
// their referenced and initially-visible flags, and the font and animation
// budgets. Pure pieces here, the driver's step in state.hpp.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/templates.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::lower {

// The procedural kinds drawn from a run of compiled pictures, and the render
// effect that carries a procedural parameter (the picture-group count among them).
struct ProceduralKindCodes {
    std::uint8_t carousel = 0;
    std::uint8_t carousel_tilt = 0;
    std::uint8_t carousel_perspective = 0;
    std::uint8_t flip_card = 0;
    std::uint8_t procedural_parameter = 0;

    bool draws_pictures(std::uint8_t kind) const noexcept {
        return kind == carousel || kind == carousel_tilt || kind == carousel_perspective || kind == flip_card;
    }
};

std::expected<ProceduralKindCodes, format::FormatError> procedural_kind_codes(const format::FormatFamily& qsb);

// Drops the image references nothing uses any more and renumbers the rest
// in commands, resource states and resource template slots; font references
// always stay. Returns the resource ids that the scene itself uses: those
// its commands, resource states and template slots name, without the ones
// kept only because they are retained (a linked compile's registry images,
// which no command of the scene draws). Fails only when the family lacks
// one of the codes above.
std::expected<std::set<std::uint32_t>, format::FormatError> compact_resource_refs(const format::FormatFamily& qsb,
                                                               context::ResourceContext& resources,
                                                               std::vector<scene::ir::DrawCommand>& commands,
                                                               context::DynamicLowerContext& ctx,
                                                               std::span<TemplateDef> templates);

// The resource ids that image-fit commands draw (they need the decoded-image cache).
std::set<std::uint32_t> image_fit_resources(std::span<const scene::ir::DrawCommand> commands,
                                            std::span<const scene::ir::ResourceRef> refs);

// The ids drawn by the scene's image commands and, of those, the ones drawn
// by a scene command visible in the initial state.
struct ResourceUse {
    std::set<std::uint32_t> referenced;
    std::set<std::uint32_t> visible;
};

struct ResourceUseInput {
    std::span<const scene::ir::DrawCommand> commands;
    std::span<const std::size_t> command_owners;  // object index per command
    std::span<const json::Value> objects;
    std::span<const scene::ir::ResourceRef> refs;
    const context::DynamicLowerContext& ctx;
    std::size_t scene_commands = 0;  // the template commands follow them
    std::int16_t screen_w = 0;
    std::int16_t screen_h = 0;
    std::uint16_t static_group_flag = 0;  // transform_group_flag "static"
};

ResourceUse resource_use(const ResourceUseInput& input);
// Sets the referenced and initially-visible flags of every resource entry.
void mark_resource_use(std::vector<scene::CompiledResource>& resources, const ResourceUse& use);

// The "font_max_bytes" check of the scene root against the compiled fonts;
// none when the key is absent or the fonts fit.
std::optional<diagnostics::Diagnostic> check_font_budget(const json::Value& scene,
                                                         std::span<const scene::CompiledResource> resources,
                                                         const helpers::SceneFile& file);

struct AnimationTotals {
    std::uint32_t players = 0;
    std::uint32_t frame_bytes = 0;  // saturates at the largest u32

    bool operator==(const AnimationTotals&) const = default;
};

// The players and frame bytes of the animations among `records` whose id is
// one of `played`: the ones the scene's own objects show.
AnimationTotals animation_totals(std::span<const context::ResourceRecord> records,
                                 const std::set<std::uint32_t>& played);
// The player-limit and frame-budget findings, in that order.
helpers::Diagnostics check_animation_budget(const AnimationTotals& totals, std::uint32_t max_players,
                                            std::uint32_t frame_budget, const helpers::SceneFile& file);

}  // namespace qenc::lower
