#pragma once
// The intermediate records of a lowered scene: draw commands and the runtime
// tables that make parts of them dynamic (state slots, binds, visibility and
// transform groups, hit regions, actions, render effects, resource
// references). Widget lowerers, the lowering driver and the scene helpers
// create them, the lowering context keeps most of them, the finalisation
// renumbers them and the scene binary writer turns each into its qsb record.
//
// Codes (bind types, events, actions, effect kinds...) are stored as the
// numbers the context resolved from the format table, never as names. A u16
// state slot, bind id, group index or resource reference of 0xFFFF means
// none; optional fields that the writer turns into such a sentinel are held
// as std::optional here.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qenc::scene::ir {

// "None" for a u16 state slot, bind id, group index or resource reference.
inline constexpr std::uint16_t kNone16 = 0xFFFF;
// "None" for an object index.
inline constexpr std::size_t kNoObject = std::numeric_limits<std::size_t>::max();

// Screen coordinates: top-left corner and exclusive bottom-right corner.
struct Box {
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;

    bool empty() const noexcept { return !(x1 < x2 && y1 < y2); }
    bool operator==(const Box&) const = default;
};

// ---- draw commands: one struct per kind, in kind order

struct FillRect {
    std::optional<std::uint16_t> state;
    std::uint32_t color = 0;
    std::uint32_t grad_color = 0;
    Box box;
    bool opaque = false;
    std::uint8_t opacity = 0;
    std::uint8_t value_mode = 0;  // value_mode code
    std::uint8_t grad_dir = 0;    // grad_dir code
    bool operator==(const FillRect&) const = default;
};

struct FillRoundRect {
    std::optional<std::uint16_t> state;
    std::uint32_t color = 0;
    Box box;
    std::uint16_t radius = 0;
    std::uint16_t stroke_width = 0;  // 0 fills
    std::uint8_t opacity = 0;
    std::uint8_t value_mode = 0;
    std::uint8_t stroke_mode = 0;  // stroke_mode code
    bool operator==(const FillRoundRect&) const = default;
};

struct FillEllipse {
    std::optional<std::uint16_t> state;
    std::uint32_t color = 0;
    Box box;
    std::uint16_t stroke_width = 0;
    std::uint8_t opacity = 0;
    bool operator==(const FillEllipse&) const = default;
};

struct DrawLine {
    std::optional<std::uint16_t> state;
    std::uint32_t color = 0;
    Box box;
    std::uint16_t thickness = 0;
    std::uint8_t diagonal = 0;  // 1: bottom-left to top-right
    std::uint8_t opacity = 0;
    bool operator==(const DrawLine&) const = default;
};

struct DrawArc {
    std::optional<std::uint16_t> state;
    std::uint32_t color = 0;
    Box box;
    std::uint16_t thickness = 0;
    std::uint16_t start_deg = 0;
    std::uint16_t sweep_deg = 0;
    std::uint8_t opacity = 0;
    std::uint8_t value_mode = 0;
    bool operator==(const DrawArc&) const = default;
};

// Never state-bound.
struct DrawNeedle {
    std::uint32_t color = 0;
    Box box;
    std::uint16_t thickness = 0;
    std::uint16_t angle_deg = 0;
    std::uint16_t tail_length = 0;
    std::uint8_t opacity = 0;
    bool operator==(const DrawNeedle&) const = default;
};

// Always state-bound.
struct DrawProcedural {
    std::uint16_t state = 0;
    std::uint32_t color = 0;
    std::uint32_t options = 0;  // strength, depth, spacing, bubbles (procedural_options)
    Box box;
    std::uint16_t phase_slot = 0;
    std::uint16_t playing_slot = 0;
    std::uint16_t period_ms = 0;
    std::uint8_t procedural_kind = 0;  // procedural_kind code
    std::uint8_t opacity = 0;
    bool operator==(const DrawProcedural&) const = default;
};

struct DrawGlyphRun {
    std::optional<std::uint16_t> state;
    std::uint32_t run_off = 0;  // byte offset in the glyph-run pool
    std::uint32_t color = 0;
    Box box;
    std::uint16_t font_ref = 0;
    std::uint8_t opacity = 0;
    bool operator==(const DrawGlyphRun&) const = default;
};

struct BlitOpaque {
    std::optional<std::uint16_t> state;
    Box box;
    std::uint16_t res_ref = 0;
    bool operator==(const BlitOpaque&) const = default;
};

struct BlitAlpha {
    std::optional<std::uint16_t> state;
    Box box;
    std::uint16_t res_ref = 0;
    std::uint8_t opacity = 0;
    std::uint8_t alpha_mode = 0;  // alpha_mode code
    bool operator==(const BlitAlpha&) const = default;
};

struct BlitImageFit {
    std::optional<std::uint16_t> scale_slot;
    std::optional<std::uint16_t> state;
    Box box;
    std::uint16_t res_ref = 0;
    std::uint16_t min_scale_q8 = 0;  // 1/256 units
    std::uint16_t max_scale_q8 = 0;
    bool vector = false;
    bool tint = false;
    std::uint8_t fit_mode = 0;  // image_fit code
    std::uint8_t position_x = 0;
    std::uint8_t position_y = 0;
    bool operator==(const BlitImageFit&) const = default;
};

// Never state-bound; always opaque.
struct DrawStaticTile {
    Box box;
    std::uint16_t res_ref = 0;
    std::int16_t src_x = 0;
    std::int16_t src_y = 0;
    bool operator==(const DrawStaticTile&) const = default;
};

// The internal kind numbers: the alternative index of DrawCommand::params.
// The writer maps each to the opcode code of the same name.
enum class DrawKind : std::uint16_t {
    fill_rect = 0,
    fill_round_rect = 1,
    fill_ellipse = 2,
    draw_line = 3,
    draw_arc = 4,
    draw_needle = 5,
    draw_procedural = 6,
    draw_glyph_run = 7,
    blit_opaque = 8,
    blit_alpha = 9,
    blit_image_fit = 10,
    draw_static_tile = 11,
};

struct DrawCommand {
    std::variant<FillRect, FillRoundRect, FillEllipse, DrawLine, DrawArc, DrawNeedle, DrawProcedural, DrawGlyphRun,
                 BlitOpaque, BlitAlpha, BlitImageFit, DrawStaticTile>
        params;

    DrawKind kind() const noexcept { return static_cast<DrawKind>(params.index()); }
    bool operator==(const DrawCommand&) const = default;
};

// ---- state slots

enum class StateValueKind : std::uint8_t { value = 0, color = 1, text = 2, visible = 3, resource = 4 };

// Initial value of one state slot (qsb state_default).
struct StateDefault {
    std::uint32_t value = 0;              // integer, colour word or 0
    std::uint16_t res_ref = kNone16;      // initial resource of a resource state
    std::uint16_t text_index = kNone16;   // initial text in the text-default pool
    std::uint8_t text_align = 0;          // state_text_align code; no registration sets it
    StateValueKind kind = StateValueKind::value;
    bool visible = true;                  // initial visibility of a visible state, else true
    bool ellipsis = false;                // no registration sets it
    bool operator==(const StateDefault&) const = default;
};

// One per state slot: the wire order puts every visibility state after every
// ordinary one, and the offset states of drawers, page flows and stack views last.
enum class StatePhase : std::uint8_t { ordinary = 0, visibility = 1, transform = 2 };

// ---- binds, groups, hits, actions

// One bind occurrence (qsb bind_index_entry); one bind id may have several.
struct BindEntry {
    std::vector<std::uint32_t> cmd_refs;  // command indices the bind drives directly
    std::uint32_t cmd_list_off = 0;       // byte offset of those indices in the command-ref pool
    std::uint16_t bind_id = 0;
    std::uint16_t state_slot = 0;
    std::uint8_t bind_type = 0;  // bind_type code
    std::uint8_t flags = 0;      // bind_flag bits and the text alignment
    std::size_t object = kNoObject;  // the object whose lowering made it; not written
    bool operator==(const BindEntry&) const = default;
};

// A run of commands shown or hidden by a state (qsb vis_group).
struct VisGroup {
    std::optional<std::uint32_t> match_value;  // value groups only
    std::size_t object = kNoObject;
    std::uint32_t cmd_first = 0;
    std::uint16_t group_id = 0;  // provisional: its own index when registered
    std::uint16_t state_slot = 0;
    std::uint16_t cmd_count = 0;
    Box box;
    bool by_value = false;  // registered through a value state; ranks after the others
    bool operator==(const VisGroup&) const = default;
};

// A touch region with its action span (qsb hit_index_entry).
struct HitEntry {
    std::size_t object = 0;
    std::optional<std::uint16_t> enabled_slot;
    Box box;
    std::uint16_t z = 0;
    std::uint16_t action_first = 0;
    std::uint16_t action_count = 0;
    std::uint8_t flags = 0;  // hit_flag bits
    bool shares_actions = false;
    bool operator==(const HitEntry&) const = default;
};

// One event-to-action binding (qsb action_entry with its parameter bytes).
struct ActionEntry {
    std::vector<std::uint8_t> params;
    std::optional<std::string> target_name;  // resolved to a bind id late
    std::uint32_t arg = 0;
    std::uint16_t action_id = 0;
    std::uint16_t target_bind = kNone16;
    std::uint8_t event = 0;   // event code
    std::uint8_t action = 0;  // action code
    bool operator==(const ActionEntry&) const = default;
};

// One per action (qsb behavior_target).
struct BehaviorTarget {
    std::uint16_t property = kNone16;  // state slot the action drives
    std::uint16_t flags = 0;           // behavior_route in route_mask, plus behavior_flag bits
    bool operator==(const BehaviorTarget&) const = default;
};

// A reference to a resource or font (qsb res_ref).
struct ResourceRef {
    std::uint32_t resource_id = 0;
    std::uint8_t kind = 0;   // resource_kind code
    std::uint8_t flags = 0;  // resource_ref_flag bits
    bool operator==(const ResourceRef&) const = default;
};

// A runtime effect of a state on one command (qsb render_effect).
struct RenderEffect {
    std::uint16_t property = 0;  // state slot
    std::uint8_t kind = 0;       // render_effect_kind code
    std::uint8_t flags = 0;
    std::int16_t min = 0;
    std::int16_t max = 0;
    bool operator==(const RenderEffect&) const = default;
};

// A movable group of commands (qsb transform_group).
struct TransformGroup {
    std::int16_t viewport_x1 = 0;
    std::int16_t viewport_y1 = 0;
    std::int16_t viewport_x2 = 0;
    std::int16_t viewport_y2 = 0;
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;
    std::int16_t origin_x = 0;  // relative to the parent
    std::int16_t origin_y = 0;
    std::uint16_t parent_group = kNone16;
    std::uint16_t state_x = kNone16;
    std::uint16_t state_y = kNone16;
    std::uint16_t flags = 0;  // transform_group_flag bits
    bool operator==(const TransformGroup&) const = default;
};

struct StaticTransformRoot {
    std::size_t object = 0;
    std::uint16_t group = 0;
    bool operator==(const StaticTransformRoot&) const = default;
};

// One list row region handed to the list visibility-group registration.
struct RowHighlight {
    Box box;
    std::uint32_t command = 0;  // the row's highlight command
    std::uint32_t row = 0;      // the row value at which it shows
    bool operator==(const RowHighlight&) const = default;
};

// ---- repeaters (lists, grids, message lists); filled by their lowerers and
// completed by the driver's template phase

struct RepeaterGrid {
    std::uint16_t columns = 0;
    std::uint16_t cell_width = 0;
    std::uint16_t cell_height = 0;
    std::uint16_t column_gap = 0;
    std::uint16_t row_gap = 0;
    std::uint16_t resource_slot = kNone16;
    std::uint16_t text_slot = kNone16;
    bool operator==(const RepeaterGrid&) const = default;
};

struct RepeaterTextRun {
    std::uint32_t run_off = 0;
    std::uint16_t text_index = 0;
    bool operator==(const RepeaterTextRun&) const = default;
};

struct RepeaterBubbles {
    std::uint32_t incoming_color = 0;
    std::uint32_t outgoing_color = 0;
    std::uint32_t incoming_text_color = 0;
    std::uint32_t outgoing_text_color = 0;
    std::uint16_t bubble_x_slot = kNone16;
    std::uint16_t bubble_w_slot = kNone16;
    std::uint16_t bubble_h_slot = kNone16;
    std::uint16_t bubble_color_slot = kNone16;
    std::uint16_t text_slot = kNone16;
    std::uint16_t text_color_slot = kNone16;
    std::uint16_t padding_x = 0;
    std::uint16_t padding_y = 0;
    std::uint16_t gap = 0;
    std::uint16_t side_margin = 0;
    std::uint16_t max_bubble_width = 0;
    std::uint16_t max_message_height = 0;
    bool operator==(const RepeaterBubbles&) const = default;
};

struct RepeaterTemplate {
    std::vector<std::string> items;
    std::optional<std::string> template_name;  // matches the repeater to its template
    std::optional<std::string> callback;
    std::optional<RepeaterGrid> grid;
    std::size_t object = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::int64_t row_height = 0;
    std::optional<RepeaterTextRun> text_run;
    std::optional<RepeaterBubbles> bubbles;
    std::optional<std::uint16_t> template_id;
    std::uint32_t text_color = 0;
    std::uint32_t item_count = 0;
    bool scroll_snapshot = false;
    bool cyclic = false;
    std::uint8_t text_opacity = 0;
    bool operator==(const RepeaterTemplate&) const = default;
};

// A visibility group whose command span is known only after the whole scene
// is lowered (kept by the lowering driver).
struct PendingSubtreeVisGroup {
    std::optional<std::string> name;  // bind name of the visibility property
    std::size_t object = 0;           // root of the subtree
    Box box;                          // for a subtree without commands of its own
    bool visible = true;
    bool operator==(const PendingSubtreeVisGroup&) const = default;
};

// ---- inputs of the registration operations (not stored)

struct VisGroupSpan {
    Box box;
    std::uint32_t cmd_first = 0;
    std::uint16_t cmd_count = 0;
    std::uint8_t match = 0;
};

struct VisibilitySpan {
    std::uint32_t cmd_first = 0;
    std::uint16_t cmd_count = 0;
    Box box;
};

}  // namespace qenc::scene::ir
