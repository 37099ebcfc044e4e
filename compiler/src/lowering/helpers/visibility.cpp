/*
 * Decides from the authored JSON which objects are hidden for good and which can still change, and
 * registers runtime-adjustable geometry with the lowering context. The set built by
 * collect_visibility_targets is passed to static_visibility_flags, which visits parents before
 * children so that both flags flow down the tree. The geometry half reads a declared field, turns
 * its default into a percentage and hands the context a named value for it. The visibility half
 * only computes answers from the list; the geometry half writes to the context it is given.
 */
#include "lowering/helpers/visibility.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include <fmt/format.h>

#include "lowering/context/object_lookup.hpp"
#include "lowering/helpers/event_entry.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/markers.hpp"

namespace qenc::helpers {

namespace {

// The returned view borrows the string inside `object`, so it must not outlive it. A member of
// another type reads as missing, which is why a numeric "bind" or "name" has no effect below.
std::optional<std::string_view> string_member(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

bool has_key(const json::Value& object, std::string_view key) { return json::member(object, key) != nullptr; }

bool non_empty_string(const json::Value& object, std::string_view key) {
    const auto text = string_member(object, key);
    return text && !text->empty();
}

// Two int64 limits can lie almost 2^64 apart and percent_position multiplies such a distance by
// 100, so 64 bits do not suffice. __extension__ keeps pedantic builds quiet about the non-standard
// type.
__extension__ using Wide = __int128;

// An unreadable parent, or one at or past `count`, becomes none, so the ordering and flag code can
// index with the result unchecked. An object that names itself passes; parent_first_order copes
// with that.
std::optional<std::size_t> parent_index(const json::Value& object, std::size_t count) {
    const json::Value* parent = json::member(object, "parent");
    if (parent == nullptr) return std::nullopt;
    const auto value = json::as_u64(*parent);
    if (!value || *value >= count) return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// Does nothing when dynamic_field_spec finds no declaration. The percentage comes from the full
// 64-bit bounds, while the registered limits are the narrowed ones, with 0 standing in for a bound
// that does not fit.
void register_dynamic_field(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                            std::string_view field, std::uint8_t kind, std::span<const std::uint32_t> targets) {
    const auto spec = props::dynamic_field_spec(object, field);
    if (!spec) return;
    // The bounds become the render effect's 16-bit parameters; the frontend
    // reports declarations beyond that range, and one that still arrives is
    // kept as the context's capacity error rather than cut to its low bits.
    const auto min = ctx.narrow<std::int16_t>(spec->min, fmt::format("$.objects[{}].{}.min", index, field));
    const auto max = ctx.narrow<std::int16_t>(spec->max, fmt::format("$.objects[{}].{}.max", index, field));
    ctx.register_named_value(index, field, percent_position(spec->min, spec->max, spec->default_value), kind,
                             min.value_or(0), max.value_or(0), targets);
}

// One condition is enough: a string bind aimed at "visible", a container bind, a string name, the
// mere presence of "events" or "callback" whatever they hold, or an action elsewhere that
// addresses this index.
bool is_dynamic(const json::Value& object, std::size_t index, const VisibilityTargets& targets) {
    if (string_member(object, "bind_target") == "visible" && string_member(object, "bind")) return true;
    if (container_visibility_bind(object, string_member(object, "type").value_or(""))) return true;
    if (string_member(object, "name")) return true;
    if (has_key(object, "events")) return true;
    if (has_key(object, "callback")) return true;
    return targets.contains(index);
}

}  // namespace

VisibilityTargets collect_visibility_targets(std::span<const json::Value> objects) {
    VisibilityTargets targets;
    context::ObjectLookup lookup(objects);
    for (const json::Value& object : objects) {
        const json::Value* events = json::member(object, "events");
        if (events == nullptr || !events->is_array()) continue;
        const bool callback_object = context::is_callback_object(object);
        for (const json::Value& event : *events) {
            if (!event.is_object()) continue;
            // An entry the lowering refuses addresses nothing; its messages are the lowering's.
            const auto read = context::read_event_action(event, callback_object, {});
            if (!read || read->action->drives != context::Drives::visibility) continue;
            const auto aimed = context::read_event_targets(*read, callback_object, objects, lookup, {});
            if (!aimed || !aimed->object) continue;
            targets.insert(*aimed->object);
            if (!read->action->is(&context::ActionCodes::goto_)) continue;
            // A goto shows one layer of a set of sibling layers and hides the rest.
            for (const std::size_t layer : lookup.layers_beside(*aimed->object)) targets.insert(layer);
        }
    }
    return targets;
}

std::vector<std::optional<std::size_t>> parent_indices(std::span<const json::Value> objects) {
    std::vector<std::optional<std::size_t>> out;
    out.reserve(objects.size());
    for (const json::Value& object : objects) out.push_back(parent_index(object, objects.size()));
    return out;
}

std::vector<std::size_t> parent_first_order(std::span<const std::optional<std::size_t>> parents) {
    std::vector<std::size_t> order;
    order.reserve(parents.size());
    std::vector<bool> placed(parents.size(), false);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        // Climb to the first object already placed (or a root), then place
        // the chain downwards, so every parent comes before its children.
        std::optional<std::size_t> at = i;
        // Marking before climbing is what ends a parent cycle: if 0 and 1 are each other's parent,
        // starting at 0 gathers 0 and 1, meets 0 again as placed and appends 1, 0. Without a
        // cycle, parents {none, 2, 0} give 0, 2, 1.
        while (at && !placed[*at]) {
            placed[*at] = true;
            chain.push_back(*at);
            at = parents[*at];
        }
        order.insert(order.end(), chain.rbegin(), chain.rend());
        chain.clear();
    }
    return order;
}

StaticVisibility static_visibility_flags(std::span<const json::Value> objects, const VisibilityTargets& targets) {
    const auto parents = parent_indices(objects);
    StaticVisibility out{std::vector<bool>(objects.size(), false), std::vector<bool>(objects.size(), false)};
    for (const std::size_t u : parent_first_order(parents)) {
        const json::Value& object = objects[u];
        // A non-object entry keeps both flags false, so its children inherit nothing from it.
        if (!object.is_object()) continue;
        const auto p = parents[u];
        const bool in_template = has_key(object, "template") || (p && out.in_template[*p]);
        out.in_template[u] = in_template;
        const json::Value* hidden = json::member(object, "hidden");
        const bool hides = hidden != nullptr && hidden->is_boolean() && hidden->get<bool>() &&
                           (in_template || !is_dynamic(object, u, targets));
        // Hiding passes down unconditionally: a named child of a container hidden for good is
        // flagged too, although on its own it would count as dynamic.
        out.statically_hidden[u] = (p && out.statically_hidden[*p]) || hides;
    }
    return out;
}

std::optional<std::string_view> container_visibility_bind(const json::Value& object, std::string_view type) {
    static constexpr std::array<std::string_view, 5> kContainers = {"container", "page_flow", "stackview", "drawer",
                                                                   "layer"};
    if (std::ranges::find(kContainers, type) == kContainers.end()) return std::nullopt;
    const auto bind = string_member(object, "bind");
    if (!bind) return std::nullopt;
    // A string target settles the matter before the drawing test: "visible" yields the bind even
    // for a container with text, and another target yields none.
    if (const auto target = string_member(object, "bind_target")) {
        if (*target == "visible") return bind;
        return std::nullopt;
    }
    // An object that draws something of its own binds that, not its visibility.
    if (has_fill_key(object) || non_empty_string(object, "image") || non_empty_string(object, "text")) {
        return std::nullopt;
    }
    return bind;
}

std::uint32_t percent_position(std::int64_t min, std::int64_t max, std::int64_t value) {
    if (max <= min) return 0;
    // The range and the scaled distance can exceed 64 bits.
    const Wide range = static_cast<Wide>(max) - min;
    // Half the range is added to round to the nearest percent: for -20..60 and the value 10, 30 *
    // 100 + 40 = 3040, and 3040 / 80 = 38, where plain truncation gives 37. The clamp pulls a
    // value outside the bounds to 0 or 100.
    const Wide scaled = (static_cast<Wide>(value) - min) * 100 + range / 2;
    return static_cast<std::uint32_t>(std::clamp<Wide>(scaled / range, 0, 100));
}

void bind_dynamic_geometry(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                           std::uint32_t target, bool with_radius) {
    const json::Value* declared = json::member(object, widget::kDynamicKey);
    if (declared == nullptr || !declared->is_object()) return;
    const auto& kinds = ctx.codes().render_effect_kind;
    const std::uint32_t targets[] = {target};
    register_dynamic_field(ctx, object, index, "w", kinds.width, targets);
    register_dynamic_field(ctx, object, index, "h", kinds.height, targets);
    register_dynamic_field(ctx, object, index, "opacity", kinds.opacity, targets);
    if (with_radius) register_dynamic_field(ctx, object, index, "radius", kinds.radius, targets);
}

void bind_arc_start_angle(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                          std::span<const std::uint32_t> targets) {
    if (targets.empty() || !props::dynamic_field_spec(object, "start_angle")) return;
    // Copied because the caller's span is read-only; {4, 4, 7, 4} is registered as {4, 7, 4}.
    std::vector<std::uint32_t> distinct(targets.begin(), targets.end());
    // Only runs of one target collapse; a target met again later stays.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    register_dynamic_field(ctx, object, index, "start_angle", ctx.codes().render_effect_kind.arc_start, distinct);
}

}  // namespace qenc::helpers
