// Dimming overlays of interactive objects whose enabled state can switch
// off at run time. An overlay covers its object's whole subtree, so it waits
// until the subtree's last object is lowered; an overlay inside an
// ancestor's overlay of the same owner adds nothing and is dropped.

#include <algorithm>
#include <array>
#include <optional>

#include "core/num.hpp"
#include "format/layout.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "scene/lower/state.hpp"
#include "widget/kind_facts.hpp"
#include "widget/readers.hpp"

namespace qenc::lower {

namespace {

std::string_view type_of(const json::Value& object) {
    const std::string* type = json::string_member(object, "type");
    return type != nullptr ? std::string_view(*type) : std::string_view();
}

// A label-like object draws only glyphs; dimming a box around them would
// grey its background instead.
bool text_only(const json::Value& object) {
    return !helpers::has_fill_key(object) && !helpers::has_border(object) && json::member(object, "image") == nullptr &&
           json::member(object, "text") != nullptr;
}

std::int64_t size_or_zero(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value != nullptr ? json::as_i64(*value).value_or(0) : 0;
}

bool contains(const scene::ir::Box& outer, const scene::ir::Box& inner) {
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 && outer.y2 >= inner.y2;
}

// Whether another overlay of the same owner, on an ancestor of `record`'s
// object, covers it.
bool covered_by_ancestor(std::span<const json::Value> objects, std::span<const DisabledVisual> records,
                         const DisabledVisual& record) {
    const auto covers = [&record](std::size_t ancestor) {
        return [&record, ancestor](const DisabledVisual& other) {
            return other.object == ancestor && other.object != record.object && other.owner == record.owner &&
                   contains(other.box, record.box);
        };
    };
    // A chain longer than the list has looped; no ancestor is new after that.
    std::size_t at = record.object;
    for (std::size_t steps = 0; steps < objects.size() && at < objects.size(); ++steps) {
        const json::Value* parent = json::member(objects[at], "parent");
        const std::optional<std::int64_t> next = parent != nullptr ? json::as_i64(*parent) : std::nullopt;
        if (!next || *next < 0) return false;
        at = static_cast<std::size_t>(*next);
        if (std::ranges::any_of(records, covers(at))) return true;
    }
    return false;
}

void emit_overlay(DriverState& state, const DisabledVisual& record) {
    const auto at = state.ctx->narrow<std::uint32_t>(state.commands.size(), "scene command count");
    if (!at) return;
    helpers::push_round_rect(
        {record.box, record.color, record.radius, record.alpha, 255},
        {state.commands, std::nullopt, static_cast<std::uint8_t>(format::layouts().qsb.value_mode.none)},
        state.reports(record.object));
    state.command_owners.push_back(record.object);
    // Shown only while the owner's enabled state holds 0; no object owns the
    // group, so hiding the object does not hide its overlay a second time.
    state.ctx->push_value_group(record.slot, scene::ir::VisGroupSpan{record.box, *at, 1, 0});
}

}  // namespace

bool has_interaction(const DriverState& state, std::size_t index, std::size_t hits_before) {
    if (state.ctx->hits.size() > hits_before) return true;
    const json::Value& object = state.objects[index];
    if (json::member(object, "callback") != nullptr || json::member(object, "events") != nullptr) return true;
    if (type_of(object) == "button") return true;
    return std::ranges::any_of(state.ctx->repeater_templates,
                               [index](const scene::ir::RepeaterTemplate& t) { return t.object == index; });
}

void disabled_visual(DriverState& state, std::size_t index) {
    const std::optional<context::EnabledOwner> owner = state.ctx->inherited_enabled_slot(state.objects, index);
    if (!owner) return;
    const json::Value& owner_object = state.objects[owner->object];
    if (!owner_object.is_object()) return;
    const std::string_view owner_type = type_of(owner_object);
    const std::uint64_t opacity = std::min<std::uint64_t>(widget::read_u64(owner_object, owner_type, "disabled_opacity"), 255);
    if (opacity == 0) return;

    const json::Value& object = state.objects[index];
    if (!object.is_object()) return;
    if (text_only(object) && !widget::kind_facts(type_of(object)).text_control) return;

    if (index >= state.positions.size() || !state.positions[index]) return;
    const helpers::Position at = *state.positions[index];
    const std::int64_t w = size_or_zero(object, "w");
    const std::int64_t h = size_or_zero(object, "h");
    if (w < 1 || h < 1) return;
    // An overlay over more than half of the screen would dim the screen, not
    // a control. The screen area is below 2^30, so once both sides are within
    // it the doubled product fits 64 bits.
    const std::int64_t screen = std::int64_t{state.screen_w} * state.screen_h;
    if (w > screen || h > screen || w * h * 2 > screen) return;
    const std::optional<scene::ir::Box> box = helpers::object_box(at.x, at.y, w, h);
    if (!box) return;

    const std::optional<std::string_view> color_text = widget::read_str(owner_object, owner_type, "disabled_color");
    if (!color_text) return;
    const auto color = helpers::parse_color(json::Value(std::string(*color_text)), state.inputs.pixel_format);
    if (!color) return;

    const std::uint64_t radius = std::min({widget::read_u64_or(object, "radius", 0), static_cast<std::uint64_t>(w / 2),
                                           static_cast<std::uint64_t>(h / 2), std::uint64_t{0xFFFF}});
    state.deferred_fills[state.subtree_last[index]].push_back(DisabledVisual{
        index, owner->object, *box, color->color, owner->slot, static_cast<std::uint16_t>(radius),
        num::mul8(color->alpha, static_cast<std::uint32_t>(opacity))});
}

void flush_deferred_fills(DriverState& state, std::size_t bound) {
    while (!state.deferred_fills.empty() && state.deferred_fills.begin()->first < bound) {
        const std::vector<DisabledVisual> records = std::move(state.deferred_fills.begin()->second);
        state.deferred_fills.erase(state.deferred_fills.begin());
        for (const DisabledVisual& record : records) {
            if (records.size() > 1 && covered_by_ancestor(state.objects, records, record)) continue;
            emit_overlay(state, record);
        }
    }
}

}  // namespace qenc::lower
