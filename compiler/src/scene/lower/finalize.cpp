/*
 * Turns the driver state left by the object loop into the finished scene, in two steps that must
 * run in order. finalize_wire_order orders the states, checks template slots and bind ids, and
 * returns the wire tables; assemble_lowered_scene takes those tables, builds the property
 * directory and moves the lists of the state and its context into the result. Both append their
 * findings to state.diagnostics and return nothing when the gate stops. The commands are one list,
 * with the scene's own first and those of the templates behind them.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "widgets/chart/names/names.hpp"
#include "lowering/context/finalize.hpp"
#include "lowering/props/directory/directory.hpp"
#include "lowering/helpers/fields.hpp"
#include "scene/lower/bind_ids.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower {

using diagnostics::Diagnostic;
using scene::ir::DrawCommand;

// Walks the templates' commands, which lie back to back from scene_count in the order of the
// templates. With scene_count 10 and templates of 3 and 2 commands, the first owns 10 to 12 and
// the second 13 and 14. Each faulty command gets its own error, so one run reports them all.
helpers::Diagnostics check_template_state_slots(std::span<const DrawCommand> commands, std::size_t scene_count,
                                                std::span<const TemplateDef> templates,
                                                const helpers::SceneFile& file) {
    helpers::Diagnostics out;
    std::size_t start = scene_count;
    for (const TemplateDef& definition : templates) {
        // The second test keeps the walk inside the list when the templates claim more commands
        // than it holds.
        for (std::size_t j = 0; j < definition.command_count && start + j < commands.size(); ++j) {
            // Only the command's own slot is local to the template; the
            // scale, phase and playing slots are checked where they are made.
            const std::optional<std::uint16_t> slot = context::command_state(commands[start + j]);
            // Slots count from 0 within the template: with 2 slots, 0 and 1 pass and 2 is
            // reported. A command without a slot passes.
            if (!slot || *slot < definition.slots.size()) continue;
            out.push_back(helpers::attach_file(
                Diagnostic::error_with(
                    "QENC-RS-TEMPLATE-STATE-SLOT-OOB",
                    fmt::format("template {} command {} references state_slot {} but the template only carries {} "
                                "slots (runtime rejects with QEN_ERR_SECTION_BOUNDS)",
                                definition.name, j, *slot, definition.slots.size())),
                file));
        }
        start += definition.command_count;
    }
    return out;
}

// Counts objects, not distinct names: two images bound to the same name add 2. An object without
// an "image" key adds nothing.
std::uint64_t count_dynamic_image_targets(std::span<const json::Value> objects) {
    std::uint64_t count = 0;
    for (const json::Value& object : objects) {
        if (!object.is_object() || !object.contains("image")) continue;
        const std::optional<std::string_view> target = helpers::image_bind_name(object);
        // Generated names ("__...") belong to the scene itself, not to application code.
        if (target && !target->starts_with("__")) ++count;
    }
    return count;
}

// Reads ctx.binds, so it has to be called before assemble_lowered_scene moves that list away.
std::uint64_t count_text_slots(const context::DynamicLowerContext& ctx) {
    return static_cast<std::uint64_t>(std::ranges::count_if(
        ctx.binds, [&](const scene::ir::BindEntry& entry) { return entry.bind_type == ctx.codes().bind_type.text; }));
}

// Brings a group table to one entry per command or hit: a table of 3 for 5 commands gains two
// kNone16 entries, and a longer one is cut. Takes the table by value so that the caller can move
// it in.
std::vector<std::uint16_t> resized_groups(std::vector<std::uint16_t> table, std::size_t count) {
    table.resize(count, scene::ir::kNone16);
    return table;
}

std::optional<context::WireTables> finalize_wire_order(DriverState& state, std::span<const TemplateDef> templates) {
    context::DynamicLowerContext& ctx = *state.ctx;
    const std::uint64_t template_commands = template_command_total(templates);
    const std::size_t total = state.commands.size();
    // A total larger than the list becomes total + 1, which still reads as too large but cannot be
    // cut short by the cast: 12 template commands in a list of 10 give 11.
    const std::size_t template_total =
        template_commands > total ? total + 1 : static_cast<std::size_t>(template_commands);
    const std::size_t scene_count = context::scene_command_count(total, template_total);

    // Comes before the slot check and the tables, so that both see states and commands as the
    // ordering leaves them.
    context::order_states_for_wire(ctx, state.commands, scene_count);
    auto bounds = check_template_state_slots(state.commands, scene_count, templates, state.inputs.file);
    std::ranges::move(bounds, std::back_inserter(state.diagnostics));
    // Stops before the tables are built, so they are not made from commands whose slots have just
    // been rejected.
    if (state.gate_stops()) return std::nullopt;

    // The clamp undoes the total + 1 marker, so the count passed on never exceeds the list.
    auto tables = context::complete_wire_tables(ctx, state.commands, std::min(template_total, total), state.objects);
    if (!tables) {
        state.diagnostics.push_back(
            helpers::attach_file(Diagnostic::error_with("QENC-RS-INTERNAL", tables.error().message), state.inputs.file));
        return std::nullopt;
    }
    auto duplicates = check_bind_id_duplicates(ctx, state.objects, state.inputs.file);
    std::ranges::move(duplicates, std::back_inserter(state.diagnostics));
    if (state.gate_stops()) return std::nullopt;
    return std::move(*tables);
}

// Uses up the state: afterwards its lists are moved from, so it can be called only once, with the
// tables of finalize_wire_order for the same commands.
std::optional<LoweredScene> assemble_lowered_scene(DriverState& state, std::vector<TemplateDef> templates,
                                                   SettledResources settled, context::WireTables tables) {
    context::DynamicLowerContext& ctx = *state.ctx;
    LoweredScene out;
    out.binds.insert(ctx.bind_ids.begin(), ctx.bind_ids.end());
    out.actions.insert(ctx.callback_ids.begin(), ctx.callback_ids.end());
    // Both sizes are taken while the lists are still in place; the group tables are matched to
    // them below.
    const std::size_t command_count = state.commands.size();
    const std::size_t hit_count = ctx.hits.size();
    out.dynamic_image_targets = count_dynamic_image_targets(state.objects);
    out.text_slots = count_text_slots(ctx);

    // The runtime property directory, once every bind and slot is final.
    out.objects = props::collect_dynamic_binds(state.objects, state.keys.in_template, ctx, ctx.static_transform_roots,
                                               static_cast<std::int32_t>(state.template_owners.size()),
                                               ctx.repeater_templates);
    // Extends the directory just collected, and must come before the name check, which reads the
    // complete one.
    add_visibility_targets(state, out.objects);
    auto collisions = chart::check_generated_names(state.objects, state.keys.in_template, out.objects, ctx.bind_ids);
    for (Diagnostic& d : collisions) state.diagnostics.push_back(helpers::attach_file(std::move(d), state.inputs.file));
    // The last way out. Up to here none of the command, state, bind or hit lists has been moved
    // from.
    if (state.gate_stops()) return std::nullopt;

    out.command_groups = resized_groups(std::move(ctx.command_groups), command_count);
    out.hit_groups = resized_groups(std::move(ctx.hit_groups), hit_count);
    out.commands = std::move(state.commands);
    out.state_defaults = std::move(ctx.states);
    out.bind_entries = std::move(ctx.binds);
    out.action_entries = std::move(ctx.actions);
    out.hit_entries = std::move(ctx.hits);
    out.behavior_targets = std::move(ctx.behavior_targets);
    out.vis_groups = std::move(ctx.vis_groups);
    out.transform_groups = std::move(ctx.transform_groups);
    out.cmd_ref_pool = std::move(ctx.cmd_ref_pool);
    out.property_descriptors = std::move(ctx.property_table);
    out.effect_descriptors = std::move(ctx.effect_table);
    // These spans were built for the command list as finalize_wire_order left it, so commands must
    // not be added or reordered between the two calls.
    out.command_effect_spans = std::move(tables.render_effects.spans);
    out.render_effects = std::move(tables.render_effects.effects);
    out.res_refs = state.resources->res_refs();
    out.glyph_runs = state.resources->glyph_pool();
    out.text_defaults = state.resources->text_pool();
    out.resources = std::move(settled.resources);
    out.templates = std::move(templates);
    // Whatever the gate let through is handed on as the scene's warnings, including findings from
    // earlier phases.
    out.warnings = std::move(state.diagnostics);
    out.static_bake = std::move(state.bake_summary);
    out.property_bind_map = std::move(tables.bind_remap);
    out.dead_objects_removed = state.hidden_count;
    out.occluded = state.overlay.occluded;
    out.background_fills_removed = state.overlay.background_fills_removed;
    out.rects_merged = state.overlay.rects_merged;
    out.animation_players = settled.animation_players;
    out.animation_frame_bytes = settled.animation_frame_bytes;
    return out;
}

}  // namespace qenc::lower
