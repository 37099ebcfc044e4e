#pragma once
// The runtime property directory of a lowered scene: one component record
// per object that application code can address at run time, with one
// property row per value the runtime can read or set (value, colour, text,
// visibility, enabled state, angles, effect controls, bounded geometry...),
// the configuration of lists, grids, message lists, dropdowns, page flows,
// stack views and drawers, and a leading entry for the scene's colour themes.
// Built once the lowering context holds every bind and state slot in wire
// order; the generated headers and the component descriptor print it.
//
// A row names a bind; it exists only when lowering registered a state slot
// for that bind, so a property nothing registered is never listed. Nothing
// here reports: missing binds, slots or keys simply give fewer rows.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codegen/object_props.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::props {

// Appends a row for `bind_name` when the name has a state slot; its bind id
// is the name's, or 65535 without one. A row with the same property and the
// same bind id already in `rows` keeps it from being added twice.
void push_property_row(const context::DynamicLowerContext& ctx, std::vector<codegen::ObjProp>& rows,
                       std::string_view property, std::string_view bind_name, std::string_view codec,
                       std::string_view value_type, std::string_view storage, std::int64_t min, std::int64_t max);

// The visibility slot of the first object, `index` itself first, on the way
// up through `parents` (one entry per object, negative for none) that has an
// entry in `visible_slots`. The walk stops at a negative index, an index
// beyond the list or an object met before.
std::optional<std::uint16_t> walk_parents_acyclic(std::span<const std::int64_t> parents,
                                                  const std::map<std::size_t, std::uint16_t>& visible_slots,
                                                  std::size_t index);

// The rows and the value range of object `index` (of type `type`, empty when
// it has none), in the order the directory lists them.
struct ObjectRows {
    std::vector<codegen::ObjProp> rows;
    std::optional<codegen::RangeConfig> range;  // present when not 0..100
};
ObjectRows object_property_rows(const context::DynamicLowerContext& ctx, const json::Value& object,
                                 std::size_t index, std::string_view type);

// The directory: the theme entry first (when the context has theme colours),
// then the objects in index order. An object gets an entry under its "name",
// or, unnamed, under "__hit_{index}" when it owns a hit region or a repeater
// names it; the entry is kept when the object is named outside a template,
// has a configuration, a range or a transform (`movable_objects`), or has a
// row. Chart series and visibility targets are left for the driver.
// `template_members` has one flag per object (missing flags read false);
// list template ids not set on a repeater follow `template_root_count`.
std::vector<codegen::ObjectProps> collect_dynamic_binds(
    std::span<const json::Value> objects, const std::vector<bool>& template_members,
    const context::DynamicLowerContext& ctx, std::span<const scene::ir::StaticTransformRoot> movable_objects,
    std::int32_t template_root_count, std::span<const scene::ir::RepeaterTemplate> repeaters);

}  // namespace qenc::props
