// Phase 4: every object in index order, through the widget dispatch or the
// driver's own container path, with the bindings all widgets share.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "frontend/flow_layout/object_keys.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/fields.hpp"
#include "scene/lower/state.hpp"
#include "widgets/carousel.hpp"
#include "widgets/content/image.hpp"
#include "widgets/spinner/spinner.hpp"
#include "widget/kind_facts.hpp"
#include "widget/registry.hpp"

namespace qenc::lower {

namespace {

using diagnostics::Diagnostic;
using scene::ir::DrawCommand;

bool bool_member(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

bool is_registry_carrier(const json::Value& object) { return flow_layout::is_registry_carrier(object); }

namespace {

bool positive_integer(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return false;
    const std::optional<std::uint64_t> n = json::as_u64(*value);
    return n && *n > 0;
}

bool has_input(const json::Value& object) {
    return json::member(object, "callback") != nullptr || json::member(object, "events") != nullptr;
}

void lower_template_member(DriverState& state, std::size_t index) {
    const json::Value& object = state.objects[index];
    const std::string* type = json::string_member(object, "type");
    // A recycled row cannot carry parameters that live in the scene.
    if (type != nullptr && widget::kind_facts(*type).procedural) {
        // Reported against no location: the template phase lowers the member
        // under another index.
        state.diagnostics.push_back(Diagnostic::error("QENC-EFFECT-TEMPLATE",
                                                      "procedural effects and carousels cannot be template members"));
    }
    helpers::absolute_position(state.objects, index, state.positions, state.diagnostics, state.inputs.file);
}

// A carrier of shared resources in a linked compile: its resources are
// registered, its drawing is not kept.
void lower_registry_carrier(DriverState& state, std::size_t index, std::string_view type) {
    const std::size_t before = state.commands.size();
    const std::size_t refs_before = state.resources->res_refs().size();
    widgets::WidgetLowerContext input = state.object_lowering(index, state.objects[index], type);
    if (type == "image") {
        content::lower_image_object(input);
    } else if (type == "spinner") {
        spinner::lower_spinner(input);
    } else if (widget::kind_facts(type).image_sets) {
        widgets::lower_carousel_object(input);
    }
    state.commands.resize(before);
    // Nothing draws them, yet every scene of the bundle must carry them:
    // the compaction keeps retained resources.
    const auto& refs = state.resources->res_refs();
    for (std::size_t r = refs_before; r < refs.size(); ++r) state.resources->retain_resource(refs[r].resource_id);
}

// The visibility group of a widget's commands, when something can hide it.
void register_widget_visibility(DriverState& state, std::size_t index, const json::Value& object, bool hidden,
                                const helpers::CommandSpan& span) {
    std::optional<std::string> name;
    if (const auto bound = helpers::visible_bind_name(object)) {
        name.emplace(*bound);
    } else if (hidden || state.event_targets.contains(index)) {
        name = fmt::format("__obj{}_visible", index);
    }
    if (!name) return;
    const auto drawn = std::span(state.commands).subspan(span.first, span.count);
    const scene::ir::VisibilitySpan group{span.first, span.count, helpers::decoration_bounds(drawn).value_or(scene::ir::Box{})};
    const std::uint16_t slot =
        state.ctx->register_visible_property(*name, !hidden, std::span(&group, 1), index);
    state.ctx->object_visible_slots[index] = slot;
}

// A shape's or chart's "bind" with bind_target "color": one colour property
// over the widget's own commands, starting at the first one's colour.
void register_shape_color(DriverState& state, std::size_t index, const json::Value& object, std::string_view type) {
    const auto name = helpers::shape_color_bind_name(object, type);
    if (!name) return;
    const std::vector<std::uint32_t> targets = object_command_targets(state, index, type);
    if (targets.empty()) return;
    const std::optional<std::uint32_t> color = command_color(state.commands[targets.front()]);
    if (!color) return;
    context::DynamicLowerContext& ctx = *state.ctx;
    const std::uint16_t slot = ctx.register_property(*name, *color, scene::ir::StateValueKind::color,
                                                     ctx.codes().bind_type.color, ctx.codes().state_kind.color,
                                                     0xFFFFFFFFu, targets);
    for (const std::uint32_t target : targets) content::set_command_state_slot(state.commands, target, slot);
}

}  // namespace

std::optional<helpers::CommandSpan> record_object_commands(DriverState& state, std::size_t index, std::size_t first) {
    const std::size_t count = state.commands.size() - first;
    if (count == 0) return std::nullopt;
    const auto first32 = state.ctx->narrow<std::uint32_t>(first, "scene command count");
    const auto count16 = state.ctx->narrow<std::uint16_t>(count, "object command count");
    if (!first32 || !count16) {
        // The capacity error stops the pass at the next gate; the owner list
        // keeps one entry per command until then.
        state.command_owners.insert(state.command_owners.end(), count, index);
        return std::nullopt;
    }
    if (!helpers::extend_command_refs(state.spans, state.command_owners, index, *first32, *count16)) return std::nullopt;
    return helpers::CommandSpan{*first32, *count16};
}

std::vector<std::uint32_t> object_command_targets(const DriverState& state, std::size_t index,
                                                  std::string_view type) {
    std::vector<std::uint32_t> targets;
    if (index >= state.spans.size() || !state.spans[index]) return targets;
    const helpers::CommandSpan span = *state.spans[index];
    for (std::uint32_t at = span.first; at - span.first < span.count && at < state.commands.size(); ++at) {
        if (state.ctx->decoration_commands.contains(at)) continue;
        if (type == "chart" && state.commands[at].kind() == scene::ir::DrawKind::draw_line) continue;
        targets.push_back(at);
    }
    return targets;
}

std::optional<std::uint32_t> command_color(const DrawCommand& command) {
    return std::visit(
        []<class Params>(const Params& params) -> std::optional<std::uint32_t> {
            if constexpr (requires { params.color; }) {
                return params.color;
            } else {
                return std::nullopt;
            }
        },
        command.params);
}

void lower_objects(DriverState& state) {
    // A count that outgrew its field dooms the scene: the objects after the
    // one that crossed it are not lowered.
    for (std::size_t i = 0; i < state.objects.size() && !state.capacity_stops(); ++i) {
        const std::size_t binds_before = state.ctx->binds.size();
        lower_object(state, i);
        // A bind id taken twice is reported at the objects that took it.
        for (std::size_t b = binds_before; b < state.ctx->binds.size(); ++b) state.ctx->binds[b].object = i;
    }
}

void lower_object(DriverState& state, std::size_t index) {
    flush_deferred_fills(state, index);

    if (state.keys.in_template[index]) return lower_template_member(state, index);
    const json::Value& object = state.objects[index];
    if (!object.is_object()) return;
    const std::string* type_text = json::string_member(object, "type");
    const std::string_view type = type_text != nullptr ? std::string_view(*type_text) : std::string_view();

    if (is_registry_carrier(object)) return lower_registry_carrier(state, index, type);

    const bool hidden = bool_member(object, "hidden");
    if (state.keys.statically_hidden[index]) {
        // Its children still place themselves against it.
        helpers::absolute_position(state.objects, index, state.positions, state.diagnostics, state.inputs.file);
        ++state.hidden_count;
        return;
    }

    if (const json::Value* enabled = json::member(object, "enabled");
        enabled != nullptr && enabled->is_boolean() && positive_integer(object, "w") && positive_integer(object, "h")) {
        state.ctx->object_enabled_slot(index, enabled->get<bool>());
    }

    // An arc that takes no input is lowered without its input keys.
    std::optional<json::Value> arc_copy;
    if (type == "arc" && has_input(object)) {
        const json::Value* interactive = json::member(object, "interactive");
        if (interactive != nullptr && interactive->is_boolean() && !interactive->get<bool>()) {
            helpers::push_object_diagnostic(
                Diagnostic::warning_with(
                    "QENC-RS-ARC-INTERACTION",
                    fmt::format("$.objects[{}]: interactive=false ignores callback/events input actions", index)),
                fmt::format("$.objects[{}].interactive", index), "interactive", state.reports(index));
            arc_copy = object;
            arc_copy->erase("events");
            arc_copy->erase("callback");
        }
    }
    const json::Value& lowered = arc_copy ? *arc_copy : object;

    const std::size_t first = state.commands.size();
    const std::size_t hits_before = state.ctx->hits.size();
    widgets::WidgetLowerContext input = state.object_lowering(index, lowered, type);
    if (!widgets::lower_widget(type, input)) {
        if (widgets::drawn_as_container(widget::registered_kind_name(type))) return lower_container(state, index, object, type);
        helpers::push_object_diagnostic(
            Diagnostic::error_with("QENC-RS-UNSUPPORTED-OBJECT",
                                   fmt::format("$.objects[{}] type {} cannot be compiled; select a type from the "
                                               "QENC widget inventory",
                                               index, type)),
            fmt::format("$.objects[{}].type", index), "type", state.reports(index));
        return;
    }

    if (const auto span = record_object_commands(state, index, first)) {
        register_widget_visibility(state, index, object, hidden, *span);
    }
    if (widget::kind_facts(type).color_bind) register_shape_color(state, index, object, type);
    if (has_interaction(state, index, hits_before)) disabled_visual(state, index);
}

}  // namespace qenc::lower
