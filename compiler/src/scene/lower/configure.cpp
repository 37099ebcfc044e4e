// The configuration step of the container path: containers that clip their
// children, drawers, page flows and stack views get a transform group and
// their configuration in the context (the moving kinds also two offset
// states, x then y), and a dropdown its selection property.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/props/lookups.hpp"
#include "scene/lower/state.hpp"
#include "widget/kind_facts.hpp"
#include "widget/readers.hpp"
#include "widget/registry.hpp"

namespace qenc::lower {

namespace {

using diagnostics::Diagnostic;
using scene::ir::Box;
using scene::ir::kNone16;

// Held as 64-bit values so that offsets and edges can be compared before they are cut down to 16
// bits.
constexpr std::int64_t kMinI16 = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kMaxI16 = std::numeric_limits<std::int16_t>::max();

// "QENC-RS-OBJECT-BOUNDS" on the field whose value put `what` (the initial
// offset or the viewport) of the container's transform outside the 16-bit range.
void push_transform_bounds(DriverState& state, std::size_t index, std::string_view field, std::string_view what) {
    helpers::push_object_diagnostic(
        Diagnostic::error_with(
            "QENC-RS-OBJECT-BOUNDS",
            fmt::format("$.objects[{}].{}: {} exceeds QSB i16 coordinate range", index, field, what)),
        fmt::format("$.objects[{}].{}", index, field), field, state.reports(index));
}

// Appends the container's transform group; returns its index.
std::uint16_t push_group(context::DynamicLowerContext& ctx, const Box& viewport, const Box& content,
                         std::uint16_t state_x, std::uint16_t state_y) {
    // Taken before the push, so it equals the record's own position: with three groups present the
    // new one gets 3. If the count does not fit 16 bits the index becomes kNone16, yet the record
    // is still appended.
    const std::uint16_t group =
        ctx.narrow<std::uint16_t>(ctx.transform_groups.size(), "scene transform group count").value_or(kNone16);
    scene::ir::TransformGroup record;
    record.viewport_x1 = viewport.x1;
    record.viewport_y1 = viewport.y1;
    record.viewport_x2 = viewport.x2;
    record.viewport_y2 = viewport.y2;
    record.x1 = content.x1;
    record.y1 = content.y1;
    record.x2 = content.x2;
    record.y2 = content.y2;
    record.state_x = state_x;
    record.state_y = state_y;
    ctx.transform_groups.push_back(record);
    return group;
}

void set_viewport(TransformConfig& config, const Box& viewport) {
    config.viewport_x1 = viewport.x1;
    config.viewport_y1 = viewport.y1;
    config.viewport_x2 = viewport.x2;
    config.viewport_y2 = viewport.y2;
}

// Sets up a container that clips its children but does not move them. With clip_children off it
// returns true and changes nothing. It returns false only after reporting a dynamic width or
// height: the group stores its viewport as plain numbers taken now, with no state that could
// follow a size changing at run time.
bool configure_clip(DriverState& state, std::size_t index, const json::Value& object, std::string_view type,
                    const Box& box) {
    if (!widget::read_bool(object, type, "clip_children")) return true;
    if (props::dynamic_field_spec(object, "w") || props::dynamic_field_spec(object, "h")) {
        helpers::push_object_diagnostic(
            Diagnostic::error_with("QENC-RS-CLIP-SIZE",
                                   "clip_children requires fixed w and h; move the container with x/y or resize its "
                                   "content"),
            fmt::format("$.objects[{}].clip_children", index), "clip_children", state.reports(index));
        return false;
    }
    // Set only once the size check has passed; check_and_bake later treats a flagged object as one
    // whose drawing may change at run time.
    state.container_flags[index] = 1;
    context::DynamicLowerContext& ctx = *state.ctx;
    TransformConfig config;
    config.kind = "clip";
    config.axis = "horizontal";
    config.easing = "linear";
    config.edge = "top";
    set_viewport(config, box);
    // Viewport and content are the same box, and kNone16 in both state places leaves the group
    // without an offset.
    config.group = push_group(ctx, box, box, kNone16, kNone16);
    ctx.transform_configs.insert_or_assign(index, std::move(config));
    return true;
}

// The initial offset of a moving container and the field that chose it.
struct InitialOffset {
    std::int64_t value = 0;  // saturated: anything outside i16 is refused anyway
    std::string_view field;
    bool on_x = true;
};

// A closed drawer starts one full size beyond its edge: with w 200, left gives x -200 and right x
// 200; with h 120, top gives y -120 and bottom y 120.
InitialOffset drawer_offset(const TransformConfig& config, std::int64_t w, std::int64_t h) {
    const std::string_view edge = config.edge;
    InitialOffset offset;
    offset.on_x = edge == "left" || edge == "right";
    // An open drawer rests at 0, so the field can stay empty: 0 passes the caller's range check
    // and no diagnostic needs the name.
    if (config.open != 0) return offset;
    const bool vertical = edge == "top" || edge == "bottom";
    const std::int64_t size = vertical ? h : w;
    offset.field = vertical ? "h" : "w";
    offset.value = edge == "left" || edge == "top" ? -size : size;
    return offset;
}

// Shifts the content back by one page size for each page before the starting one: page 2 at width
// 240 gives x -480. "selected" wins over "initial_page" when both are present, and a missing,
// unreadable or negative page counts as 0.
InitialOffset page_offset(const json::Value& object, const TransformConfig& config, std::int64_t w, std::int64_t h,
                          std::int64_t bar_height) {
    InitialOffset offset;
    offset.field = json::member(object, "selected") != nullptr ? "selected" : "initial_page";
    const json::Value* chosen = json::member(object, offset.field);
    const std::int64_t page = chosen == nullptr ? 0 : std::max<std::int64_t>(json::as_i64(*chosen).value_or(0), 0);
    offset.on_x = config.axis == "horizontal";
    std::int64_t size = offset.on_x ? w : h;
    // In a vertical page flow the bar takes its room from the page: h 320 with a bar of 40 leaves
    // 280, so page 2 starts at y -560.
    if (!offset.on_x && config.kind == "page_flow") size = num::sat_sub(size, bar_height);
    // Saturating steps keep a huge page number far out of range, where the caller refuses it; a
    // wrapped product could land on an offset that looks valid.
    offset.value = num::sat_sub(std::int64_t{0}, num::sat_mul(page, size));
    return offset;
}

// Reads the fields, works out the viewport and the initial offset, then creates the two states and
// the group that refers to them. Both range checks come before the first push, so a refused
// container leaves no state, group or configuration behind, though its container flag stays set.
bool configure_transform(DriverState& state, std::size_t index, const json::Value& object, std::string_view type,
                         const Box& box) {
    state.container_flags[index] = 1;
    context::DynamicLowerContext& ctx = *state.ctx;

    TransformConfig config;
    config.kind = std::string(type);
    config.name = std::string(widget::read_str_or(object, "name", ""));
    config.axis = std::string(widget::read_str_or(object, "axis", "horizontal"));
    config.easing = std::string(widget::read_str_or(object, "transition_easing", "linear"));
    config.edge = std::string(widget::read_str_or(object, "edge", "top"));
    config.page_count = ctx.narrow<std::uint16_t>(widget::read_u64(object, type, "page_count"),
                                                  fmt::format("$.objects[{}].page_count", index))
                            .value_or(0);
    config.cyclic = widget::read_bool(object, type, "cyclic") ? 1 : 0;
    config.stop_anywhere = widget::read_bool(object, type, "stop_anywhere") ? 1 : 0;
    config.open = widget::read_bool(object, type, "open") ? 1 : 0;
    config.page_extent = widget::read_i64(object, type, "page_extent");
    config.selected = widget::read_i64(object, type, "selected");
    config.initial_page = widget::read_i64(object, type, "initial_page");
    config.capacity = widget::read_i64(object, type, "capacity");
    config.transition_ms = widget::read_i64(object, type, "transition_ms");
    const std::int64_t bar_height = widget::read_i64(object, type, "bar_height");

    // The page flow's tab bar sits above its pages, outside the viewport.
    Box viewport = box;
    if (type == "page_flow") {
        // With y1 at 20 and a bar of 40 the pages start at 60. The sum is checked while still
        // 64-bit, because the cast below would wrap silently.
        const std::int64_t top = num::sat_add(std::int64_t{box.y1}, bar_height);
        if (top < kMinI16 || top > kMaxI16) {
            push_transform_bounds(state, index, "bar_height", "viewport");
            return false;
        }
        viewport.y1 = static_cast<std::int16_t>(top);
    }

    const std::int64_t w = std::int64_t{box.x2} - box.x1;
    const std::int64_t h = std::int64_t{box.y2} - box.y1;
    const InitialOffset offset =
        type == "drawer" ? drawer_offset(config, w, h) : page_offset(object, config, w, h, bar_height);
    // The offset state is signed 16-bit at run time: refuse what would wrap.
    if (offset.value < kMinI16 || offset.value > kMaxI16) {
        push_transform_bounds(state, index, offset.field, "initial offset");
        return false;
    }
    const auto start = static_cast<std::int16_t>(offset.value);
    const auto offset_state = [](std::int16_t value) {
        scene::ir::StateDefault s;
        // Widened with its sign before the unsigned cast, so -480 is stored as 0xFFFFFE20 and
        // reads back as a negative 32-bit number too.
        s.value = static_cast<std::uint32_t>(std::int32_t{value});
        s.kind = scene::ir::StateValueKind::value;
        return s;
    };
    // Two separate statements fix the order, x before y; as arguments of one call the pushes could
    // run either way round. The axis that does not carry the offset starts at 0.
    const std::uint16_t state_x =
        ctx.push_state(offset_state(offset.on_x ? start : std::int16_t{0}), scene::ir::StatePhase::transform);
    const std::uint16_t state_y =
        ctx.push_state(offset_state(offset.on_x ? std::int16_t{0} : start), scene::ir::StatePhase::transform);

    set_viewport(config, viewport);
    // The content keeps the whole box, while a page flow's viewport starts lower by the bar
    // height.
    config.group = push_group(ctx, viewport, box, state_x, state_y);
    ctx.transform_configs.insert_or_assign(index, std::move(config));
    return true;
}

// Registers the selection under the "bind" name or, without one, under a name made from the index,
// such as __obj5_value for object 5, so unnamed dropdowns do not collide. A selected value that
// does not fit 32 bits starts as 0.
void configure_dropdown(DriverState& state, std::size_t index, const json::Value& object) {
    context::DynamicLowerContext& ctx = *state.ctx;
    const std::string* bind = json::string_member(object, "bind");
    const std::string name = bind != nullptr ? *bind : fmt::format("__obj{}_value", index);
    const std::uint32_t selected = ctx.narrow<std::uint32_t>(widget::read_u64(object, "dropdown", "selected"),
                                                             fmt::format("$.objects[{}].selected", index))
                                       .value_or(0);
    const auto& codes = ctx.codes();
    ctx.register_property(name, selected, scene::ir::StateValueKind::value, codes.bind_type.i32,
                          codes.state_kind.value, 0xFFFFFFFFu, {});
}

}  // namespace

// Picks the setup by what the kind supports. A kind with a clip_children field goes to
// configure_clip even when the field is off, so it is not tried as a moving container or a
// dropdown. False means a diagnostic was reported; a kind with nothing to set up returns true.
bool configure_container(DriverState& state, std::size_t index, const json::Value& object, std::string_view type,
                         const Box& box) {
    if (widget::field_for(type, "clip_children") != nullptr) return configure_clip(state, index, object, type, box);
    if (widget::moves_children(widget::kind_facts(type).component)) {
        return configure_transform(state, index, object, type, box);
    }
    if (type == "dropdown") configure_dropdown(state, index, object);
    return true;
}

}  // namespace qenc::lower
