#pragma once
// The lowering of one scene object by its built-in widget kind: the dispatch
// by exact type name, the preparation shared by the simple value widgets
// (position, size check, shadow, binding filter, input events) and the frame
// pass (border and outline) drawn after a widget's own commands.
//
// Per object the commands come out as: shadow, the widget's own commands,
// border, outline, the image pass, the object-text pass.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/positions.hpp"

namespace qenc::widgets {

// Everything the lowering of one object reads and writes, borrowed from the
// lowering driver for one call.
struct WidgetLowerContext {
    const json::Value& scene;             // the scene document (scene-wide font and default size)
    const json::Value& object;            // the object as authored
    std::string_view widget_type;         // its type name
    const format::FormatSpec& format_spec;
    std::vector<scene::ir::DrawCommand>& commands;  // the object's commands are appended here
    context::DynamicLowerContext& ctx;
    context::ResourceContext& resources;
    std::span<const json::Value> objects;  // all scene objects, in $.objects order
    helpers::PositionMemo& positions;      // resolved absolute positions, by object index
    helpers::Diagnostics& diagnostics;
    std::size_t index;  // the object's index in $.objects
    const helpers::SceneFile& file;
    std::uint8_t pixel_format;  // 0 rgb565, 1 rgb888, 2 argb8888

    // Where the reports about this object go.
    helpers::ObjectReports reports() const { return {index, diagnostics, file}; }
};

// What a value widget's lowerer receives from the shared preparation: the
// object (a copy without "bind" and "bind_target" when the dispatch took a
// visibility or colour binding), its absolute position and size (both at
// least 1), and the lowering state it appends to.
struct ValueWidget {
    const json::Value& object;
    std::size_t index;
    std::int64_t x;
    std::int64_t y;
    std::int64_t w;
    std::int64_t h;
    std::vector<scene::ir::DrawCommand>& commands;
    context::DynamicLowerContext& ctx;
    helpers::Diagnostics& diagnostics;
    const helpers::SceneFile& file;
    std::uint8_t pixel_format;

    helpers::ObjectReports reports() const { return {index, diagnostics, file}; }
};

// How the lowering draws one registered kind: through a lowerer of its own,
// through the value-widget preparation and its value lowerer, by the
// driver's container path, or not at all (a composite the frontend expands
// before lowering).
struct KindLowering {
    using DirectLowerer = void (*)(std::string_view type, WidgetLowerContext& input);
    using ValueLowerer = void (*)(const ValueWidget& widget);

    std::string_view kind;
    DirectLowerer direct = nullptr;
    ValueLowerer value = nullptr;
    bool container = false;
};

// One row per registered kind, in registry order.
std::span<const KindLowering> kind_lowerings();

// Whether the kind named exactly `type` is drawn by the driver's container path.
bool drawn_as_container(std::string_view type);

// The object's absolute position through its parent chain, stored in the
// position memo at its index; none after the resolver has reported why.
std::optional<helpers::Position> place_object(WidgetLowerContext& input);

// Lowers the object when `type` names a built-in kind (exact, case-sensitive
// comparison) and returns true, also when its position or size made it
// undrawable; returns false, touching nothing, for every other name (the
// driver's container path draws those).
bool lower_widget(std::string_view type, WidgetLowerContext& input);

// Border and outline of the frame kinds; nothing for any other type name.
void lower_widget_frame(WidgetLowerContext& input, std::string_view type);

}  // namespace qenc::widgets

namespace qenc::content {

// Ties command `index` to a state slot. Only the kinds that carry an optional
// state change; arcs, needles, procedural and static-tile commands, and an
// index past the end, are left as they are.
void set_command_state_slot(std::vector<scene::ir::DrawCommand>& commands, std::size_t index, std::uint16_t slot);

}  // namespace qenc::content
