/*
 * Lowers label text to glyph-run draw commands along one of two paths. Text known at build time is
 * laid out into lines, with one command for each line that yields a run; text bound for
 * replacement at run time becomes a single command tied to a property slot, with its default text
 * stored. Shared checks come first, so a label that fails them reports and adds no command. Fonts
 * must be built before this code runs, since it only looks them up. Both paths share the command
 * list, resources and diagnostics in the context, and commands refer to each other by their
 * position in that list. Text on other objects goes through the same route as a label copy.
 */
#include "widgets/content/label.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "font/types.hpp"
#include "events/events.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/positions.hpp"
#include "lowering/helpers/text.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/markers.hpp"
#include "widget/readers.hpp"
#include "widgets/content/text_lines.hpp"

namespace qenc::content {

namespace {

// Text is read with the label's declarations whatever the object's own type.
constexpr std::string_view kLabel = "label";
// Passed as the maximum when a colour property is registered. It is the largest 32-bit value, so
// no 32-bit colour can exceed it.
constexpr std::uint32_t kNoMaximum = 0xFFFFFFFF;

// The property a label's "bind" drives. The bind name is the "bind" text;
// "bind_target" absent, not a string, or "text" selects the text.
struct LabelBinds {
    // The views are used until the label is lowered, so the object they were read from must stay
    // unchanged for that long.
    std::optional<std::string_view> text;
    std::optional<std::string_view> color;
    std::optional<std::string_view> visible;
};

LabelBinds label_binds(const json::Value& object) {
    LabelBinds binds;
    binds.visible = helpers::visible_bind_name(object);
    binds.text = helpers::text_bind_name(object);
    const std::string* target = json::string_member(object, "bind_target");
    // The colour bind is read only when the target asks for it, whereas the other two readers
    // decide for themselves from the object.
    if (target != nullptr && *target == "color") binds.color = helpers::color_bind_name(object);
    return binds;
}

// Clamps instead of wrapping: a width of 3000000000 becomes 2147483647, where a plain cast would
// turn it negative.
std::int32_t saturate_i32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Path and property are separate arguments because an error may concern the whole object: the
// unsupported-bind error points at "$.objects[i]" with the property "type".
void push_error(widgets::WidgetLowerContext& input, std::string_view code, std::string message, std::string path,
                std::string_view property) {
    helpers::push_object_diagnostic(diagnostics::Diagnostic::error_with(code, std::move(message)), std::move(path),
                                    property, input.reports());
}

// Looks the font up without building it. The pack is borrowed, not owned, and null means the error
// has already been reported, so callers simply return.
const font::FontPack* built_pack(widgets::WidgetLowerContext& input, const font::FontKey& key) {
    const font::FontPack* pack = input.resources.fonts().find_pack(key);
    if (pack == nullptr) {
        push_unbuilt_font(input, context::ContextError::internal(
                                     fmt::format("font {} @{}px was not built before its text was lowered",
                                                 key.path.string(), key.size_px))
                                     .message);
    }
    return pack;
}

// The font's resource reference; none after reporting an unbuilt font, or
// when the reference table is full (the resources keep that error).
std::optional<std::uint16_t> font_ref(widgets::WidgetLowerContext& input, const font::FontKey& key) {
    auto ref = input.resources.font_resource_ref(key);
    if (!ref) {
        push_unbuilt_font(input, ref.error().message);
        return std::nullopt;
    }
    // This reserved value means that no reference was given out. It must not reach a draw command,
    // so it becomes an empty result.
    if (*ref == scene::ir::kNone16) return std::nullopt;
    return *ref;
}

// What the static and runtime paths share once the label is known drawable.
struct LabelText {
    // A reference into the object's JSON, so the object must outlive this struct and must not be
    // edited while the label is being lowered.
    const std::string& text;
    font::FontKey key;
    helpers::Position position;
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::uint32_t color = 0;
    std::uint8_t opacity = 0;  // the colour alpha scaled by the object opacity
    std::uint8_t align = helpers::kAlignLeft;
};

// Descent is subtracted, so a negative one adds height: ascent 12 and descent -3 give 15. The
// minimum of 1 keeps lines from collapsing onto each other when a font reports no height.
std::int64_t line_height(const font::FontPack& pack) {
    return std::max<std::int64_t>(1, std::int64_t{pack.ascent} - std::int64_t{pack.descent});
}

void lower_static_text(widgets::WidgetLowerContext& input, const LabelText& label, const LabelBinds& binds,
                       bool interactive) {
    const json::Value& object = input.object;
    const std::int64_t x = label.position.x;
    const std::int64_t y = label.position.y;
    const font::FontPack* pack = built_pack(input, label.key);
    if (pack == nullptr) return;

    // A negative line space lies outside the field's range and counts as none.
    const std::int64_t space =
        std::clamp<std::int64_t>(widget::read_i64_or(object, "text_line_space", 0), 0,
                                 std::numeric_limits<std::int32_t>::max());
    const std::string_view overflow = widget::read_str_or(object, "overflow", "clip");
    const std::string_view vertical = widget::read_str_or(object, "text_vertical_align", "auto");
    const std::int64_t lh = line_height(*pack);
    // Layout takes 32-bit sizes, so the box is saturated for it, while the placement below goes on
    // with the full 64-bit values.
    const std::vector<std::string> lines = layout_static_lines(*pack, label.text, saturate_i32(label.w),
                                                               saturate_i32(label.h), overflow,
                                                               static_cast<std::int32_t>(space));
    // Each line is one glyph run: a line too long for one is refused before
    // it is shaped, and the label draws nothing.
    const auto push_overflow = [&] {
        helpers::push_glyph_run_overflow(fmt::format("$.objects[{}].text", input.index), "text", input.reports());
    };
    // The whole set is tested before any command is added, so one overlong line stops the label
    // with nothing drawn.
    if (std::ranges::any_of(lines, helpers::exceeds_glyph_run)) return push_overflow();

    const auto count = static_cast<std::int64_t>(lines.size());
    // Spacing lies between lines only. Three lines of height 20 with space 4 take 3 * 20 + 2 * 4 =
    // 68. The saturating steps keep huge values from overflowing.
    const std::int64_t block =
        num::sat_add(num::sat_mul(count, lh), num::sat_mul(std::max<std::int64_t>(count - 1, 0), space));
    // With a height of 100 and a block of 68, 32 pixels are free: "center" shifts the text by 16
    // and "bottom" by 32. Text taller than its box leaves 0, so it starts at the top.
    const std::int64_t free = std::max<std::int64_t>(num::sat_sub(label.h, block), 0);
    std::int64_t offset = 0;
    // Other words, "auto" included, keep the offset at 0 here; the word itself is still handed to
    // the layout below.
    if (vertical == "center") offset = free / 2;
    else if (vertical == "bottom") offset = free;

    helpers::LabelLayout layout;
    layout.font = pack;
    layout.box = helpers::TextBox{x, y, num::sat_add(x, label.w), num::sat_add(y, label.h)};
    layout.block_offset = offset;
    // The pitch is the distance from one line's start to the next, so it includes the spacing,
    // unlike the line height.
    layout.line_pitch = lh + space;
    layout.line_height = lh;
    layout.line_count = lines.size();
    layout.align = label.align;
    layout.vertical_align = vertical;

    // Holds the position in the command list of each run drawn, so that the theme and bind steps
    // after the loop can reach the same commands.
    std::vector<std::uint32_t> targets;
    targets.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto run = helpers::label_line_run(layout, i, lines[i]);
        // A line may yield no run and then adds no command, so there can be fewer targets than
        // lines.
        if (!run) continue;
        if (run->glyphs.size() > font::kMaxRunGlyphs) return push_overflow();
        // Asked for only once there is a run to draw, so a label without runs takes no font
        // reference.
        const auto ref = font_ref(input, label.key);
        if (!ref) return;
        const std::uint32_t run_off = input.resources.intern_glyph_run(*ref, run->glyphs);
        // The list size before the push is the index the new command will have. If it does not fit
        // 32 bits, lowering stops here.
        const auto command = input.ctx.narrow<std::uint32_t>(input.commands.size(), "command index");
        if (!command) return;
        input.commands.push_back(
            scene::ir::DrawCommand{scene::ir::DrawGlyphRun{std::nullopt, run_off, label.color, run->box, *ref,
                                                           label.opacity}});
        targets.push_back(*command);
    }

    // One effect is added per drawn line, so a theme change recolours the whole label and not just
    // its first line.
    if (const auto theme = props::theme_reference(object, "fg_color")) {
        for (const std::uint32_t command : targets) input.ctx.add_theme_color_effect(*theme, label.color, command);
    }
    if (binds.color) {
        const auto& codes = input.ctx.codes();
        // One property covers the label: it is registered once with all its commands, and the same
        // slot is then written into each of them.
        const std::uint16_t slot =
            input.ctx.register_property(*binds.color, label.color, scene::ir::StateValueKind::color,
                                        codes.bind_type.color, codes.state_kind.color, kNoMaximum, targets);
        for (const std::uint32_t command : targets) set_command_state_slot(input.commands, command, slot);
    }
    if (interactive) {
        // Events need a representable box; without one the label is simply not hit-testable.
        if (const auto box = helpers::object_box(x, y, label.w, label.h)) {
            context::lower_object_events(input.ctx, input.objects, object, *box, input.reports());
        }
    }
}

void lower_runtime_text(widgets::WidgetLowerContext& input, const LabelText& label, std::string_view bind) {
    const json::Value& object = input.object;
    // Newlines are normalised first, because the stored default, the multiline test and the layout
    // below must all see the same text.
    const std::string text = normalize_newlines(label.text);
    const auto text_index = input.resources.intern_text_default(text);
    // An empty result means the pool of default texts has no room left, and without a stored
    // default the property cannot be registered.
    if (!text_index) {
        push_error(input, "QENC-RS-TEXT-DEFAULTS-RANGE", "text_defaults pool exceeds 16-bit offsets",
                   fmt::format("$.objects[{}].text", input.index), "text");
        return;
    }

    const bool ellipsis = widget::read_str_or(object, "overflow", "clip") == "ellipsis";
    const font::FontPack* pack = built_pack(input, label.key);
    if (pack == nullptr) return;
    const std::int64_t lh = line_height(*pack);

    // The runtime redraws a replacement text in the same box; several lines
    // it can only lay out flush left, clipped and with room for two lines.
    if (text.find('\n') != std::string::npos) {
        std::string_view field;
        std::string message;
        // Only the first failing condition is reported, in the order alignment, overflow, height.
        // For a line height of 15 the box must be at least 30 high.
        if (label.align != helpers::kAlignLeft) {
            field = "text_align";
            message = "runtime multiline text requires text_align: left";
        } else if (ellipsis) {
            field = "overflow";
            message = "runtime multiline text requires overflow: clip";
        } else if (label.h < 2 * lh) {
            field = "h";
            message = fmt::format("runtime multiline text needs h >= {} px for this font (line height {} px); "
                                  "current h is {} px",
                                  2 * lh, lh, label.h);
        }
        // `field` doubles as the failure flag: it stays empty when all three conditions hold, and
        // otherwise names the key for the path.
        if (!field.empty()) {
            push_error(input, "QENC-RS-TEXT-MULTILINE-BIND", std::move(message),
                       fmt::format("$.objects[{}].{}", input.index, field), field);
            return;
        }
    }

    // All lines are placed into one glyph list, so the text is a single run and a single command,
    // unlike the static path with its command per line.
    const std::vector<font::PlacedGlyph> glyphs =
        fit_text_lines(*pack, text, saturate_i32(label.w), saturate_i32(label.h), label.align, ellipsis);
    const auto box = helpers::object_box(label.position.x, label.position.y, label.w, label.h);
    // The box is part of the command itself here, so one that cannot be represented is an error
    // and not just a loss of events.
    if (!box) return helpers::push_coordinate_overflow(input.reports());

    const bool input_flag = widget::read_bool(object, kLabel, "input");
    const auto ref = font_ref(input, label.key);
    // The checks that can refuse the label come before the property is registered, so a refused
    // label leaves no property behind that points at a command never added.
    if (!ref) return;
    const std::uint32_t run_off = input.resources.intern_glyph_run(*ref, glyphs);
    const auto command = input.ctx.narrow<std::uint32_t>(input.commands.size(), "command index");
    if (!command) return;
    // The property is registered with the index the command is about to get, while the command
    // needs the slot this returns. Nothing else may be appended between here and the push.
    const std::uint16_t slot =
        input.ctx.register_text_property(bind, *text_index, *command, label.align, ellipsis, input_flag);
    input.commands.push_back(
        scene::ir::DrawCommand{scene::ir::DrawGlyphRun{slot, run_off, label.color, *box, *ref, label.opacity}});
    // The slot carries the text; a themed colour comes through a colour effect.
    helpers::tie_to_theme(object, "fg_color", label.color, *command, input.commands, input.ctx);
}

// Text the application replaces at run time takes no input: the runtime
// path lowers no events. The lint says so where the author wrote them; this
// says it too of keys the lint does not see (a style's), once placed. An
// entry a top-level action became is said at that action: the "events" it
// was appended to may be none the author wrote.
void warn_uncompiled_input(widgets::WidgetLowerContext& input) {
    for (const std::string_view key : {"events", "callback"}) {
        const json::Value* value = json::member(input.object, key);
        if (value == nullptr) continue;
        // Collects the positions of entries that came from a top-level action. It stays empty for
        // "callback" and for "events" that is not an array.
        std::vector<std::size_t> actions;
        if (key == "events" && value->is_array()) {
            for (std::size_t j = 0; j < value->size(); ++j) {
                if (widget::scene_action_of((*value)[j])) actions.push_back(j);
            }
        }
        const std::string path = fmt::format("$.objects[{}].{}", input.index, key);
        // The key as a whole gets a warning unless every entry is an action. With three entries of
        // which one is an action, this warns once for the key and the loop below once for that
        // entry; with three actions only the three entry warnings appear. An empty array gets the
        // key warning.
        if (actions.empty() || actions.size() < value->size()) {
            helpers::push_object_diagnostic(helpers::runtime_text_input_warning(input.index, key), path, key,
                                            input.reports());
        }
        for (const std::size_t j : actions) {
            helpers::push_object_diagnostic(helpers::runtime_text_action_warning(input.index, j),
                                            fmt::format("{}[{}]", path, j), key, input.reports());
        }
    }
}

}  // namespace

// Takes a finished message, since one caller formats its own text and the other passes on the
// error from the resources.
void push_unbuilt_font(widgets::WidgetLowerContext& input, std::string message) {
    helpers::push_object_diagnostic(diagnostics::Diagnostic::error_with("QENC-RS-LABEL-FONT", std::move(message)),
                                    fmt::format("$.objects[{}].font", input.index), "font", input.reports());
}

void lower_label(widgets::WidgetLowerContext& input) {
    const json::Value& object = input.object;
    const LabelBinds binds = label_binds(object);
    // Comes first because custom spacing or alignment is refused for bound text, whatever the
    // later checks would say.
    if (!check_static_text_layout(object, input.index, input.file, binds.text.has_value(), input.diagnostics)) {
        return;
    }
    // Presence alone counts: an empty "events" array also makes the label interactive.
    const bool interactive = json::member(object, "events") != nullptr || json::member(object, "callback") != nullptr;
    // A bind that selects none of the supported properties is refused only on a label without
    // events or a callback; an interactive one goes on as static text.
    if (json::member(object, "bind") != nullptr && !binds.text && !binds.color && !binds.visible && !interactive) {
        push_error(input, "QENC-RS-UNSUPPORTED-LABEL-DYNAMIC",
                   fmt::format("$.objects[{}] label bindings support text, color and visibility", input.index),
                   fmt::format("$.objects[{}]", input.index), "type");
        return;
    }
    const std::string* text = json::string_member(object, "text");
    if (text == nullptr) {
        push_error(input, "QENC-RS-LABEL-TEXT", "label requires text", fmt::format("$.objects[{}].text", input.index),
                   "text");
        return;
    }
    const auto key = helpers::resolve_object_font(input.scene, object, input.index, input.file,
                                                  input.resources.paths(), input.diagnostics);
    if (!key) return;

    // Placement waits until the text and font are known to be usable.
    const auto position = widgets::place_object(input);
    if (!position) return;

    const std::int64_t w = widget::read_i64(object, kLabel, "w");
    const std::int64_t h = widget::read_i64(object, kLabel, "h");
    if (!helpers::check_positive_size(kLabel, w, h, input.reports())) return;

    const auto color = helpers::read_color_field(object, "fg_color", input.pixel_format, input.reports());
    if (!color) {
        // An invalid colour has been reported by the reader already.
        if (json::member(object, "fg_color") == nullptr) {
            helpers::push_missing_visual(kLabel, "fg_color", input.reports());
        }
        return;
    }

    // The initialisers follow the declaration order of the struct. Width and height have the same
    // type, so swapping them would still compile.
    const LabelText label{*text,
                          *key,
                          *position,
                          w,
                          h,
                          color->color,
                          num::mul8(color->alpha, helpers::opacity_of(object)),
                          helpers::read_text_align(object)};
    // A text bind decides the path. The runtime path gets only the bind's name, and the events are
    // warned about here since that path does not lower them.
    if (binds.text) {
        warn_uncompiled_input(input);
        return lower_runtime_text(input, label, *binds.text);
    }
    lower_static_text(input, label, binds, interactive);
}

void lower_object_text(widgets::WidgetLowerContext& input) {
    // Having no text is normal for other objects, so this returns quietly, where lower_label would
    // report an error.
    if (json::string_member(input.object, "text") == nullptr) return;
    // The text is drawn as a label of its own: the object's events belong to
    // the object, and only the binds a label takes stay.
    json::Value copy = input.object;
    copy["type"] = std::string(kLabel);
    copy.erase("events");
    copy.erase("callback");
    const std::string* target = json::string_member(copy, "bind_target");
    // A "bind" without a target counts as a text bind on a label, so leaving it in would make this
    // text replaceable by a bind meant for the object itself. Only an explicit label target keeps
    // it.
    if (target == nullptr || (*target != "text" && *target != "color" && *target != "visible")) {
        copy.erase("bind");
        copy.erase("bind_target");
    }
    // The original index and file are passed on, so errors found in the copy point at the object
    // the author wrote.
    widgets::WidgetLowerContext label{input.scene,    copy,          kLabel,           input.format_spec,
                                      input.commands, input.ctx,     input.resources,  input.objects,
                                      input.positions, input.diagnostics, input.index, input.file,
                                      input.pixel_format};
    // The copy is local, so views and references into it are valid only during this call.
    lower_label(label);
}

bool check_static_text_layout(const json::Value& object, std::size_t index, const helpers::SceneFile& file,
                              bool text_bound, helpers::Diagnostics& out) {
    std::string_view field;
    if (const json::Value* space = json::member(object, "text_line_space")) {
        const auto as_signed = json::as_i64(*space);
        const auto as_unsigned = json::as_u64(*space);
        // Both readings are tried so that a value too large for the signed one is still noticed. A
        // spacing of 0 is the default and does not count as custom.
        if ((as_signed && *as_signed != 0) || (as_unsigned && *as_unsigned != 0)) field = "text_line_space";
    }
    // Spacing is looked at first, so when both keys are custom the error names "text_line_space"
    // alone.
    if (field.empty()) {
        if (const std::string* vertical = json::string_member(object, "text_vertical_align");
            vertical != nullptr && *vertical != "auto") {
            field = "text_vertical_align";
        }
    }
    // Without custom spacing or alignment there is nothing to restrict, and bound text or dynamic
    // sizes are fine.
    if (field.empty()) return true;

    const bool input = widget::read_bool_or(object, "input", false);
    const bool dynamic_size =
        props::dynamic_field_spec(object, "w").has_value() || props::dynamic_field_spec(object, "h").has_value();
    // Custom layout is worked out once at build time, so it is accepted only when neither the text
    // nor the size can change later.
    if (!text_bound && !input && !dynamic_size) return true;
    helpers::push_object_diagnostic(
        diagnostics::Diagnostic::error_with("QENC-RS-TEXT-STATIC-LAYOUT",
                                            "custom text spacing/alignment requires unbound scene text and static "
                                            "w/h; template text slots use runtime layout"),
        fmt::format("$.objects[{}].{}", index, field), field, {index, out, file});
    return false;
}

}  // namespace qenc::content
