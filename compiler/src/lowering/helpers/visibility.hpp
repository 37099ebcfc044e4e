#pragma once
// Which objects can change their visibility at run time and which are hidden
// for good, decided from the authored objects before any is lowered: hidden
// subtrees that nothing can show are left out of the scene binary, while
// objects that actions or binds can show keep their commands. Also the rule
// that gives a container its visibility bind, and the registration of an
// object's runtime-adjustable geometry ("__qen_dynamic").
//
// Entries of the object list that are not JSON objects are skipped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lowering/context/context.hpp"

namespace qenc::helpers {

// Objects that show, hide, toggle and goto actions address.
using VisibilityTargets = std::set<std::size_t>;

// One entry per object.
struct StaticVisibility {
    std::vector<bool> statically_hidden;  // hidden for good, itself or through an ancestor
    std::vector<bool> in_template;        // inside a subtree whose root has the key "template"

    bool operator==(const StaticVisibility&) const = default;
};

// The objects the "events" of all objects address, each entry read as the
// event lowering reads it (event_entry.hpp: the default action, an index or
// a name): the objects of the show, hide and toggle entries it accepts, and
// of its goto entries with every other "layer" that shares the target's
// parent. An entry the lowering refuses adds nothing.
VisibilityTargets collect_visibility_targets(std::span<const json::Value> objects);

// Per object its "parent" when that is an index of the list, else none.
std::vector<std::optional<std::size_t>> parent_indices(std::span<const json::Value> objects);

// Every object index once, each after its parent (per `parents`, as
// parent_indices gives them), found without recursion and in linear time:
// an answer that an object takes from its parent's is then computed once per
// object, in this order, instead of by climbing the chain for each object.
// In a parent cycle one object of the cycle comes before its parent, and so
// sees its parent's answer not yet computed.
std::vector<std::size_t> parent_first_order(std::span<const std::optional<std::size_t>> parents);

// The static flags of every object, each from its parent's in
// parent_first_order, so chains of any length are fine; in a parent cycle the
// object computed first sees its parent's flags still false. A
// "hidden": true object is hidden for good unless something can show it
// (a visibility bind, a name, events, a callback, an action addressing it);
// inside a template it is hidden regardless.
StaticVisibility static_visibility_flags(std::span<const json::Value> objects, const VisibilityTargets& targets);

// The bind that drives the visibility of a container-like object of type
// `type`: its "bind", when it has no "bind_target" or the target "visible",
// and, without "bind_target", when the object draws nothing of its own (no
// fill colour, image or text). Borrowed from the object.
std::optional<std::string_view> container_visibility_bind(const json::Value& object, std::string_view type);

// Where `value` lies in [min, max] as a percentage: the distance from min
// times 100 plus half the range, divided by the range (truncating), clamped
// to 0..100; 0 for an empty or inverted range.
std::uint32_t percent_position(std::int64_t min, std::int64_t max, std::int64_t value);

// Registers the runtime-adjustable width, height, opacity and, with
// `with_radius`, corner radius of command `target`: one named value per
// field the object declares under "__qen_dynamic", starting at the
// default's percent position.
void bind_dynamic_geometry(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                           std::uint32_t target, bool with_radius);

// Registers the runtime-adjustable start angle of an arc drawn by `targets`
// (a target repeated right after itself counts once), when the object
// declares "start_angle" under "__qen_dynamic".
void bind_arc_start_angle(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                          std::span<const std::uint32_t> targets);

}  // namespace qenc::helpers
