#pragma once
// The wire codes of the scene binary that lowering stores in its records,
// looked up by name in the qsb format family once per scene, so that every
// registration stores numbers and nothing depends on their values.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "format/spec.hpp"
#include "lowering/context/error.hpp"

namespace qenc::context {

// Every stored code with the enum and value it was resolved from, in
// resolution order: C(enum, value). A value that is a C++ keyword is listed
// with a trailing underscore (action goto_, event long_).
#define QENC_CONTEXT_WIRE_CODES(C)                                                                        \
    C(bind_type, i32) C(bind_type, color) C(bind_type, text) C(bind_type, resource) C(bind_type, visible)   \
    C(state_kind, value) C(state_kind, color) C(state_kind, text) C(state_kind, resource)                  \
    C(state_kind, visible)                                                                                 \
    C(bind_flag, ellipsis) C(bind_flag, input)                                                             \
    C(bind_text_align, shift)                                                                              \
    C(effect_kind, command)                                                                                \
    C(event, none) C(event, click) C(event, press) C(event, release) C(event, cancel) C(event, long_)      \
    C(event, value)                                                                                        \
    C(action, none) C(action, show) C(action, hide) C(action, toggle) C(action, set_text)                  \
    C(action, set_color) C(action, call) C(action, goto_) C(action, back) C(action, set_value)             \
    C(action, toggle_value) C(action, add_value) C(action, animate_toggle) C(action, play_glow)            \
    C(action, set_page) C(action, stack_push) C(action, stack_pop) C(action, drawer_open)                  \
    C(action, drawer_close) C(action, set_opacity) C(action, require_enabled)                              \
    C(behavior_route, hit) C(behavior_route, range)                                                        \
    C(behavior_flag, instant) C(behavior_flag, cancel_reset)                                               \
    C(effect_kind, vis_group) C(effect_kind, transform_group)                                              \
    C(value_mode, width) C(value_mode, height) C(value_mode, offset_x) C(value_mode, offset_y)             \
    C(render_effect_kind, needle_angle) C(render_effect_kind, image_rotation)                              \
    C(render_effect_kind, translate_x) C(render_effect_kind, translate_y)                                  \
    C(render_effect_kind, position_y1) C(render_effect_kind, position_y2) C(render_effect_kind, color)      \
    C(render_effect_kind, width) C(render_effect_kind, height) C(render_effect_kind, radius)                \
    C(render_effect_kind, opacity) C(render_effect_kind, arc_start) C(render_effect_kind, arc_sweep)

// Each code in the width of the field it feeds: property-descriptor kinds
// and behaviour flags are 16-bit, the others 8-bit.
struct WireCodes {
    struct {
        std::uint8_t i32 = 0, color = 0, text = 0, resource = 0, visible = 0;
    } bind_type;
    struct {
        std::uint16_t value = 0, color = 0, text = 0, resource = 0, visible = 0;
    } state_kind;
    struct {
        std::uint8_t ellipsis = 0, input = 0;
    } bind_flag;
    struct {
        std::uint8_t shift = 0;
    } bind_text_align;
    struct {
        std::uint8_t command = 0, vis_group = 0, transform_group = 0;
    } effect_kind;
    struct {
        std::uint8_t none = 0, click = 0, press = 0, release = 0, cancel = 0, long_ = 0, value = 0;
    } event;
    struct {
        std::uint8_t none = 0, show = 0, hide = 0, toggle = 0, set_text = 0, set_color = 0, call = 0, goto_ = 0,
                     back = 0, set_value = 0, toggle_value = 0, add_value = 0, animate_toggle = 0, play_glow = 0,
                     set_page = 0, stack_push = 0, stack_pop = 0, drawer_open = 0, drawer_close = 0,
                     set_opacity = 0, require_enabled = 0;
    } action;
    struct {
        std::uint16_t hit = 0, range = 0;
    } behavior_route;
    struct {
        std::uint16_t instant = 0, cancel_reset = 0;
    } behavior_flag;
    struct {
        std::uint8_t width = 0, height = 0, offset_x = 0, offset_y = 0;
    } value_mode;
    struct {
        std::uint8_t needle_angle = 0, image_rotation = 0, translate_x = 0, translate_y = 0, position_y1 = 0,
                     position_y2 = 0, color = 0, width = 0, height = 0, radius = 0, opacity = 0, arc_start = 0,
                     arc_sweep = 0;
    } render_effect_kind;

    // One stored code with its names and the width of its field.
    struct Listed {
        std::string_view enum_name;
        std::string_view value_name;  // the table's name ("goto", not "goto_")
        std::uint32_t code = 0;
        std::uint8_t bits = 0;
    };
    // Every stored code, in resolution order.
    std::vector<Listed> listed() const;
};

// The codes of `family`, or the first one (in resolution order) that the
// family lacks or that does not fit its field.
std::expected<WireCodes, ContextError> resolve_wire_codes(const format::FormatFamily& family);

}  // namespace qenc::context
