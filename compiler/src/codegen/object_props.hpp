#pragma once
// The component records of a scene as the scene build collects them: one
// ObjectProps per runtime-bindable object, with its property rows and the
// optional configuration parts of widgets that have a runtime behaviour of
// their own. The objects header and the component descriptor are both
// generated from these records, so they carry values, not layout.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qenc::codegen {

// One property row of a component.
struct ObjProp {
    std::string name;        // "text", "value", "color", "visible", "checked", "resource", "selected", ...
    std::string codec;       // "direct", "bool_0_1", "bool_0_100" or "range_0_100"
    std::string value_type;  // "bool", "i32", "u32", "color", "text", "resource" or "visible"
    std::string storage;     // "i32", "u32", "bool", "color", "text", "resource" or "visible"
    // The lowest and highest value the application may pass. Binary records
    // that hold 32 bits store the low 32 bits.
    std::int64_t min_value = 0;
    std::int64_t max_value = 0;
    std::uint16_t bind = 0;  // bind id of the scene value behind the property (65535: none)
    std::uint16_t slot = 0;  // the property's runtime state slot

    bool operator==(const ObjProp&) const = default;
};

struct ListConfig {
    std::vector<std::string> items;  // item texts, UTF-8
    std::optional<std::uint16_t> vis_slot;
    std::uint32_t item_count = 0;
    std::uint16_t template_id = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t row_height = 0;
    std::uint16_t transform_group_ref = 0;
    bool scroll_snapshot = false;
    bool snap_disabled = false;
    bool cyclic = false;

    bool operator==(const ListConfig&) const = default;
};

struct GridConfig {
    ListConfig list;
    std::uint16_t columns = 0;
    std::uint16_t cell_width = 0;
    std::uint16_t cell_height = 0;
    std::uint16_t column_gap = 0;
    std::uint16_t row_gap = 0;
    std::uint16_t resource_slot = 0;  // 65535: the cells show no image
    std::uint16_t text_slot = 0;

    bool operator==(const GridConfig&) const = default;
};

struct MessageListConfig {
    ListConfig list;
    std::uint32_t incoming_color = 0;
    std::uint32_t outgoing_color = 0;
    std::uint32_t incoming_text_color = 0;
    std::uint32_t outgoing_text_color = 0;
    std::uint16_t bubble_x_slot = 0;
    std::uint16_t bubble_w_slot = 0;
    std::uint16_t bubble_h_slot = 0;
    std::uint16_t bubble_color_slot = 0;
    std::uint16_t text_slot = 0;
    std::uint16_t text_color_slot = 0;
    std::uint16_t padding_x = 0;
    std::uint16_t padding_y = 0;
    std::uint16_t gap = 0;
    std::uint16_t side_margin = 0;
    std::uint16_t max_bubble_width = 0;
    std::uint16_t max_message_height = 0;

    bool operator==(const MessageListConfig&) const = default;
};

// Present or absent as a whole.
struct RangeConfig {
    std::int64_t min = 0;
    std::int64_t max = 0;

    bool operator==(const RangeConfig&) const = default;
};

struct PageFlowConfig {
    std::string axis;  // expected "horizontal" or "vertical"
    std::int64_t selected = 0;  // as authored; the records that hold fewer bits check it
    std::optional<std::uint16_t> vis_slot;
    std::uint16_t group_id = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t page_count = 0;
    std::uint16_t page_extent = 0;
    bool cyclic = false;
    bool stop_anywhere = false;

    bool operator==(const PageFlowConfig&) const = default;
};

struct StackViewConfig {
    std::string axis;               // expected "horizontal" or "vertical"
    std::string transition_easing;  // expected "linear", "ease_out" or "ease_in_out"
    // As authored; the records that hold fewer bits check them.
    std::int64_t initial_page = 0;
    std::int64_t capacity = 0;
    std::int64_t transition_ms = 0;
    std::uint16_t group_id = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t page_count = 0;

    bool operator==(const StackViewConfig&) const = default;
};

struct DrawerConfig {
    std::string edge;  // expected "top", "bottom", "left" or "right"
    std::uint16_t group_id = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool initially_open = false;

    bool operator==(const DrawerConfig&) const = default;
};

struct DropdownConfig {
    std::vector<std::string> options;  // option texts, UTF-8
    std::uint16_t text_bind = 0;

    bool operator==(const DropdownConfig&) const = default;
};

// Where a component lies on screen and what shows, hides and resizes it.
struct VisibilityTarget {
    std::vector<std::uint16_t> visible_slots;  // own slot first, then ancestors', each once
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t x2 = 0;
    std::int64_t y2 = 0;
    std::int64_t width_min = 0;
    std::uint16_t width_slot_ref = 0;  // state slot + 1; 0: fixed width
    std::int64_t width_max = 0;
    std::int64_t height_min = 0;
    std::uint16_t height_slot_ref = 0;
    std::int64_t height_max = 0;
    std::uint32_t scene_content_id = 0;
    std::uint16_t group_ref = 0;  // transform group + 1; 0: none

    bool operator==(const VisibilityTarget&) const = default;
};

// The C chart API of one chart series.
struct ChartSeriesApi {
    std::string name;  // empty when the chart has one series
    std::vector<std::uint16_t> point_binds;
    std::uint32_t scene_content_id = 0;
    std::int32_t value_min = 0;
    std::int32_t value_max = 0;
    std::uint16_t plot_top = 0;
    std::uint16_t plot_bottom = 0;

    bool operator==(const ChartSeriesApi&) const = default;
};

// A movable component's transform group and that group's origin.
struct TransformLink {
    std::uint16_t group = 0;
    std::int16_t origin_x = 0;
    std::int16_t origin_y = 0;

    bool operator==(const TransformLink&) const = default;
};

// One component of a scene. Readers never change it.
struct ObjectProps {
    std::string name;         // the component's object name
    std::string widget_type;  // "list", "wheel", "dropdown", "stackview", ...
    std::vector<ObjProp> property_rows;

    std::optional<ListConfig> list_config;
    std::optional<GridConfig> grid_config;
    std::optional<MessageListConfig> message_list_config;
    std::optional<RangeConfig> range_config;
    std::optional<PageFlowConfig> page_flow_config;
    std::optional<StackViewConfig> stack_view_config;
    std::optional<DrawerConfig> drawer_config;
    std::optional<DropdownConfig> dropdown_config;

    std::vector<ChartSeriesApi> series;
    std::optional<VisibilityTarget> visibility_target;
    std::optional<TransformLink> transform_link;
    bool is_theme = false;  // the scene's colour-theme pseudo-entry
    // The object's index in the scene's "objects" list, for naming where a
    // problem with its generated names was authored; none for the theme
    // entry. Not part of any output.
    std::optional<std::uint32_t> object_index;

    bool operator==(const ObjectProps&) const = default;
};

// Runtime image slots one scene needs: `base` (the scene's own runtime image
// targets) plus, for every grid whose cells show an image, one slot per cell
// of the rows visible at once and of three further rows. All arithmetic is
// unsigned 64-bit and wraps; it cannot fail.
std::uint64_t required_dynamic_image_slots(std::span<const ObjectProps> objects, std::uint64_t base) noexcept;

}  // namespace qenc::codegen
