// The directory's entries: which objects get one, under which name, with
// which configuration. The rows of an entry come from rows.cpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/props/directory/directory.hpp"

namespace qenc::props {
namespace {

using codegen::ObjectProps;
using codegen::ObjProp;
using scene::ir::kNone16;

// Marks an object without a repeater record. The largest size_t cannot be a position in the
// repeater list, so it never collides with a real record, while 0 would.
constexpr std::size_t kNoRecord = std::numeric_limits<std::size_t>::max();

// A missing bind id is not an error: callers store kNone16 in the row or configuration, so a value
// with a state slot is still listed when its name has no id.
std::uint16_t bind_id_or_none(const context::DynamicLowerContext& ctx, std::string_view name) {
    const auto found = ctx.bind_ids.find(name);
    return found == ctx.bind_ids.end() ? kNone16 : found->second;
}

// The colour themes as one pseudo-component, keys ascending.
ObjectProps theme_entry(const context::DynamicLowerContext& ctx) {
    ObjectProps entry;
    entry.name = "__qen_theme";
    entry.widget_type = "container";
    entry.is_theme = true;
    std::string bind_name;
    for (const auto& [key, slot] : ctx.theme_slots) {
        bind_name.clear();
        fmt::format_to(std::back_inserter(bind_name), "__theme_{}", key);
        // The limits span the full unsigned 32-bit range, so no colour value is excluded. The slot
        // comes straight from the theme table, so the row is added even when the bind name has no
        // id.
        entry.property_rows.push_back(
            ObjProp{key, "direct", "color", "color", 0, 4294967295, bind_id_or_none(ctx, bind_name), slot});
    }
    return entry;
}

// Values the directory cuts to their low 16 bits, as the configuration
// records hold them.
std::uint16_t low16(std::int64_t value) { return static_cast<std::uint16_t>(value); }

// A viewport extent: the 16-bit difference, saturating, in the record's field.
std::uint16_t extent(std::int16_t from, std::int16_t to) {
    // Both ends are widened to 32 bits before subtracting, since the difference of two 16-bit
    // values may not fit in 16: from -32768 to 32767 the distance is 65535, which is stored as
    // 32767.
    return static_cast<std::uint16_t>(num::saturating_cast<std::int16_t>(std::int32_t{to} - std::int32_t{from}));
}

// What the directory looks up per object, gathered once.
struct ObjectFacts {
    // Together with `repeater`, this decides whether an object without a string name still gets an
    // entry under a generated one.
    std::vector<bool> owns_hit;
    std::vector<std::size_t> repeater;  // first record naming the object, kNoRecord for none
    std::vector<std::optional<std::uint16_t>> moved_by;  // first transform group pairing it
    std::vector<std::int64_t> parents;                   // "parent" integer, -1 for none

    // Scans the hits, repeaters and transform roots once, so the loop over objects in
    // collect_dynamic_binds answers its questions by index instead of searching those lists for
    // each object. Records that name an object beyond the list are skipped, because they would
    // write past the end of these vectors.
    ObjectFacts(std::span<const json::Value> objects, const context::DynamicLowerContext& ctx,
                std::span<const scene::ir::StaticTransformRoot> movable_objects,
                std::span<const scene::ir::RepeaterTemplate> repeaters)
        : owns_hit(objects.size(), false),
          repeater(objects.size(), kNoRecord),
          moved_by(objects.size()),
          parents(objects.size(), -1) {
        const std::size_t n = objects.size();
        for (const scene::ir::HitEntry& hit : ctx.hits) {
            if (hit.object < n) owns_hit[hit.object] = true;
        }
        for (std::size_t k = 0; k < repeaters.size(); ++k) {
            const std::size_t object = repeaters[k].object;
            // The first record wins. Its position k is kept rather than the record itself, because
            // list_config also needs the position to derive a template id.
            if (object < n && repeater[object] == kNoRecord) repeater[object] = k;
        }
        for (const scene::ir::StaticTransformRoot& root : movable_objects) {
            if (root.object < n && !moved_by[root.object]) moved_by[root.object] = root.group;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const json::Value* parent = json::member(objects[i], "parent");
            if (parent == nullptr) continue;
            // The integer is stored without a range check; walk_parents_acyclic stops at a
            // negative index or one past the end. A parent that cannot be read as an integer stays
            // -1, the same as no parent.
            if (const auto value = json::as_i64(*parent)) parents[i] = *value;
        }
    }
};

// Builds the part that plain lists, grids and message lists share. `position` is the record's
// index among all repeaters, and `vis_slot` is the slot the caller found on the object itself or
// its nearest ancestor that has one.
codegen::ListConfig list_config(const scene::ir::RepeaterTemplate& record, std::size_t position,
                                std::int32_t template_root_count, const context::DynamicLowerContext& ctx,
                                const json::Value& object, std::string_view type, std::optional<std::uint16_t> vis_slot) {
    codegen::ListConfig list;
    list.items = record.items;
    list.vis_slot = vis_slot;
    list.item_count = record.item_count;
    // A record without its own id gets one from its position: with 3 template roots, the record at
    // position 2 gets 3 + 2 = 5. Records that carry an id still use up a position, so the derived
    // ids depend on the order of the whole repeater list.
    list.template_id = record.template_id
                           ? *record.template_id
                           : low16(std::int64_t{template_root_count} + static_cast<std::int64_t>(position));
    // The cut to 16 bits followed by the signed cast keeps small negative positions intact: -5
    // becomes 65531 and then -5 again.
    list.x = static_cast<std::int16_t>(low16(record.x));
    list.y = static_cast<std::int16_t>(low16(record.y));
    list.width = low16(record.w);
    list.height = low16(record.h);
    list.row_height = low16(record.row_height);
    list.transform_group_ref = 0;
    if (record.object < ctx.object_transform_groups.size()) {
        const std::uint16_t group = ctx.object_transform_groups[record.object];
        // The reference is one-based because 0 already means no group: group 0 is stored as 1 and
        // group 4 as 5. The range check covers an object index past the end of the group table.
        if (group != kNone16) list.transform_group_ref = static_cast<std::uint16_t>(group + 1);
    }
    list.scroll_snapshot = record.scroll_snapshot;
    const json::Value* snap = json::member(object, "snap_to_item");
    // Snapping is switched off just for a wheel with an explicit boolean false; a missing or
    // non-boolean "snap_to_item" leaves it on.
    list.snap_disabled = type == "wheel" && snap != nullptr && snap->is_boolean() && !snap->get<bool>();
    list.cyclic = record.cyclic;
    return list;
}

// A repeater sets list_config in every case, and a grid or bubble record adds its own
// configuration holding a copy of the same list. `list` may be moved from only at the end, after
// those copies are taken.
void attach_repeater(ObjectProps& entry, const scene::ir::RepeaterTemplate& record, codegen::ListConfig list) {
    if (const auto& grid = record.grid) {
        entry.grid_config = codegen::GridConfig{list,
                                                grid->columns,
                                                grid->cell_width,
                                                grid->cell_height,
                                                grid->column_gap,
                                                grid->row_gap,
                                                grid->resource_slot,
                                                grid->text_slot};
    }
    if (const auto& bubbles = record.bubbles) {
        entry.message_list_config = codegen::MessageListConfig{list,
                                                               bubbles->incoming_color,
                                                               bubbles->outgoing_color,
                                                               bubbles->incoming_text_color,
                                                               bubbles->outgoing_text_color,
                                                               bubbles->bubble_x_slot,
                                                               bubbles->bubble_w_slot,
                                                               bubbles->bubble_h_slot,
                                                               bubbles->bubble_color_slot,
                                                               bubbles->text_slot,
                                                               bubbles->text_color_slot,
                                                               bubbles->padding_x,
                                                               bubbles->padding_y,
                                                               bubbles->gap,
                                                               bubbles->side_margin,
                                                               bubbles->max_bubble_width,
                                                               bubbles->max_message_height};
    }
    entry.list_config = std::move(list);
}

// Picks the configuration by `kind`; a kind other than these three leaves the entry unchanged. The
// viewport is stored as corners in the transform configuration but as position and size in the
// entry, hence the extents. `vis_slot` is used for page flows alone.
void attach_transform_config(ObjectProps& entry, const lower::TransformConfig& config,
                             std::optional<std::uint16_t> vis_slot) {
    const std::uint16_t width = extent(config.viewport_x1, config.viewport_x2);
    const std::uint16_t height = extent(config.viewport_y1, config.viewport_y2);
    if (config.kind == "drawer") {
        entry.drawer_config = codegen::DrawerConfig{config.edge, config.group,  config.viewport_x1,
                                                    config.viewport_y1, width, height, config.open != 0};
    } else if (config.kind == "page_flow") {
        codegen::PageFlowConfig flow;
        flow.axis = config.axis;
        flow.selected = config.selected;
        flow.vis_slot = vis_slot;
        flow.group_id = config.group;
        flow.x = config.viewport_x1;
        flow.y = config.viewport_y1;
        flow.width = width;
        flow.height = height;
        flow.page_count = config.page_count;
        flow.page_extent = low16(config.page_extent);
        flow.cyclic = config.cyclic != 0;
        flow.stop_anywhere = config.stop_anywhere != 0;
        entry.page_flow_config = std::move(flow);
    } else if (config.kind == "stackview") {
        codegen::StackViewConfig stack;
        stack.axis = config.axis;
        stack.transition_easing = config.easing;
        stack.initial_page = config.initial_page;
        stack.capacity = config.capacity;
        stack.transition_ms = config.transition_ms;
        stack.group_id = config.group;
        stack.x = config.viewport_x1;
        stack.y = config.viewport_y1;
        stack.width = width;
        stack.height = height;
        stack.page_count = config.page_count;
        entry.stack_view_config = std::move(stack);
    }
}

// One of the reasons collect_dynamic_binds keeps an entry. The transform link is not tested here
// because that caller checks `moved_by` itself. A new configuration field on the entry has to be
// added to this test, or an object that has nothing else to show would be dropped.
bool has_configuration(const ObjectProps& entry) {
    return entry.list_config || entry.grid_config || entry.message_list_config || entry.dropdown_config ||
           entry.page_flow_config || entry.stack_view_config || entry.drawer_config || entry.range_config;
}

}  // namespace

void push_property_row(const context::DynamicLowerContext& ctx, std::vector<ObjProp>& rows,
                       std::string_view property, std::string_view bind_name, std::string_view codec,
                       std::string_view value_type, std::string_view storage, std::int64_t min, std::int64_t max) {
    // The state slot is mandatory and the bind id optional, so a name without a slot adds nothing
    // while a name without an id gets a row with kNone16.
    const auto slot = ctx.state_slots.find(bind_name);
    if (slot == ctx.state_slots.end()) return;
    const std::uint16_t bind = bind_id_or_none(ctx, bind_name);
    // Property and bind id must both match for a row to count as known, so one property may appear
    // several times with different binds. The first row stays as it was; limits or codec passed
    // later do not replace it.
    const bool known = std::ranges::any_of(rows, [&](const ObjProp& row) { return row.bind == bind && row.name == property; });
    if (known) return;
    rows.push_back(ObjProp{std::string(property), std::string(codec), std::string(value_type), std::string(storage),
                           min, max, bind, slot->second});
}

std::optional<std::uint16_t> walk_parents_acyclic(std::span<const std::int64_t> parents,
                                                  const std::map<std::size_t, std::uint16_t>& visible_slots,
                                                  std::size_t index) {
    // A walk longer than the list has met some object twice, so counting
    // the steps stops a parent cycle without remembering the objects.
    std::size_t at = index;
    for (std::size_t steps = 0; steps < parents.size() && at < parents.size(); ++steps) {
        // The object itself is tested before its parents, so the nearest slot wins. With parents
        // {-1, 0, 1} and a slot on object 0, a walk from 2 visits 2, 1 and 0 and finds it on the
        // third step, the last one the count allows.
        if (const auto found = visible_slots.find(at); found != visible_slots.end()) return found->second;
        if (parents[at] < 0) break;
        at = static_cast<std::size_t>(parents[at]);
    }
    return std::nullopt;
}

std::vector<ObjectProps> collect_dynamic_binds(std::span<const json::Value> objects,
                                               const std::vector<bool>& template_members,
                                               const context::DynamicLowerContext& ctx,
                                               std::span<const scene::ir::StaticTransformRoot> movable_objects,
                                               std::int32_t template_root_count,
                                               std::span<const scene::ir::RepeaterTemplate> repeaters) {
    std::vector<ObjectProps> directory;
    if (!ctx.theme_slots.empty()) directory.push_back(theme_entry(ctx));

    // Has to be built from the same object list the loop walks, since its vectors are indexed by
    // the same `i`.
    const ObjectFacts facts(objects, ctx, movable_objects, repeaters);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        if (!object.is_object()) continue;
        ObjectProps entry;
        if (const std::string* name = json::string_member(object, "name")) {
            entry.name = *name;
        } else if (facts.owns_hit[i] || facts.repeater[i] != kNoRecord) {
            entry.name = fmt::format("__hit_{}", i);
        } else {
            // Without a string name, a hit region or a repeater the object is dropped here, before
            // its rows are computed, so a transform or configuration alone does not earn it an
            // entry.
            continue;
        }
        if (const std::string* type = json::string_member(object, "type")) entry.widget_type = *type;
        // Kept for naming the object when its generated names collide.
        if (const auto index = num::checked_narrow<std::uint32_t>(i, "object index")) entry.object_index = *index;

        ObjectRows rows = object_property_rows(ctx, object, i, entry.widget_type);
        entry.property_rows = std::move(rows.rows);
        // A range counts as a configuration in has_configuration, so it is enough to keep an entry
        // that has no rows.
        entry.range_config = rows.range;

        if (const std::size_t k = facts.repeater[i]; k != kNoRecord) {
            const scene::ir::RepeaterTemplate& record = repeaters[k];
            attach_repeater(entry, record,
                            list_config(record, k, template_root_count, ctx, object, entry.widget_type,
                                        walk_parents_acyclic(facts.parents, ctx.object_visible_slots, i)));
        }
        if (entry.widget_type == "dropdown") {
            codegen::DropdownConfig dropdown;
            // The bind name is built from the entry's name, generated or not: an object named
            // "mode" looks up "__mode_label". Without such a bind the field holds kNone16.
            dropdown.text_bind = bind_id_or_none(ctx, fmt::format("__{}_label", entry.name));
            if (const json::Value* items = json::member(object, "items"); items != nullptr && items->is_array()) {
                for (const json::Value& item : *items) {
                    // Items that are not strings are left out, so an option's position counts
                    // string items and can differ from its position in "items".
                    if (item.is_string()) dropdown.options.push_back(item.get<std::string>());
                }
            }
            entry.dropdown_config = std::move(dropdown);
        }
        if (const auto config = ctx.transform_configs.find(i); config != ctx.transform_configs.end()) {
            const bool paging = config->second.kind == "page_flow";
            attach_transform_config(entry, config->second,
                                    paging ? walk_parents_acyclic(facts.parents, ctx.object_visible_slots, i)
                                           : std::nullopt);
        }
        // The range check guards the lookup below. A group outside the table gives no link, yet
        // the object is still kept, because the test further down asks only whether `moved_by` is
        // set.
        if (const auto group = facts.moved_by[i]; group && *group < ctx.transform_groups.size()) {
            const scene::ir::TransformGroup& moved = ctx.transform_groups[*group];
            entry.transform_link = codegen::TransformLink{*group, moved.origin_x, moved.origin_y};
        }

        const bool member = i < template_members.size() && template_members[i];
        // Looks at the "name" member rather than entry.name, because a generated name alone is no
        // reason to keep an entry. A named object outside a template stays even with no rows; a
        // named template member or a "__hit_" entry needs a configuration, a transform or at least
        // one row.
        const bool kept = (json::member(object, "name") != nullptr && !member) || has_configuration(entry) ||
                          facts.moved_by[i].has_value() || !entry.property_rows.empty();
        if (kept) directory.push_back(std::move(entry));
    }
    return directory;
}

}  // namespace qenc::props
