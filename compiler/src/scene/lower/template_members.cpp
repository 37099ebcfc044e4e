// Members of one row or cell template: drawn once, relative to the
// template's root, into commands that the runtime replays per instance.
// Their state fields name template slots, the per-instance values the
// runtime fills, not scene state slots.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "events/events.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/spans.hpp"
#include "lowering/helpers/text.hpp"
#include "lowering/helpers/visibility.hpp"
#include "scene/lower/state.hpp"
#include "lowering/props/lookups.hpp"
#include "vector/prescan.hpp"
#include "widget/markers.hpp"
#include "widget/readers.hpp"
#include "widgets/content/image.hpp"
#include "widgets/content/label.hpp"
#include "widgets/content/runtime_text.hpp"

namespace qenc::lower {

namespace {

using diagnostics::Diagnostic;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::RenderEffect;

// Turns the members of one template into draw commands relative to the template's root, and into
// slots for the values that differ per instance. The entry point scans the scene's objects and
// hands each matching one to lower_member, which paints decorations, background and content, then
// adds events. Commands, their owners, hits and diagnostics go to the shared driver state, while
// slots collect in the LoweredTemplate. A slot's index is its link to a drawing: commands carry it
// in their state field, render effects in their slot field. Render effects are keyed by command
// index, so they must be attached right after their command is appended.
__extension__ using Wide = __int128;

// Marks a text slot whose default text could not be interned.
constexpr std::uint16_t kNoText = 0xFFFF;

// The member fields every step reads.
struct Member {
    // Refers into state_.objects, and type views a string inside the same JSON, so that vector
    // must not be resized or changed while a Member is alive.
    const json::Value& object;
    std::size_t index;
    std::string_view type;
    // The object's name in upper case, or OBJ and its index when it has none: object 7 without a
    // name gets slots such as OBJ7_TEXT.
    std::string prefix;  // of its slot names
    // Unlike the object's own "x", which counts from its parent. bounded_dynamics uses the
    // difference between the two to convert declared ranges.
    std::int64_t x = 0;  // relative to the template root
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    // Shadow, border, outline, content and events use this box. The background alone may take the
    // larger motion box instead.
    Box box;  // the static box
    std::uint8_t opacity = 255;
};

// One template being lowered: its slots and the scene state it draws into.
class TemplateLowering {
public:
    TemplateLowering(DriverState& state, LoweredTemplate& out) : state_(state), out_(out) {}

    void lower_member(std::size_t index, const helpers::Position& origin);

private:
    context::DynamicLowerContext& ctx() { return *state_.ctx; }
    const helpers::SceneFile& file() const { return state_.inputs.file; }
    std::uint8_t pixel_format() const { return state_.inputs.pixel_format; }

    // Appends the slot, stores its index in it and returns that index for use in commands and
    // effects.
    std::uint16_t push_slot(TemplateSlot slot);
    std::uint16_t push_value_slot(const Member& m, std::string_view suffix, TemplateSlotKind kind, std::int32_t value);
    std::int16_t narrow16(Wide value, const Member& m, std::string_view field);

    // Must run before background, which consumes both outputs.
    void bounded_dynamics(const Member& m, std::vector<RenderEffect>& effects, std::optional<Box>& motion_box);
    void background(const Member& m, std::vector<RenderEffect> effects, const std::optional<Box>& motion_box,
                    std::uint16_t radius);
    void border(const Member& m, std::uint16_t radius);
    void text(const Member& m);
    void progress(const Member& m);
    void image(const Member& m);
    void events(const Member& m);

    // Both references are borrowed; the driver state and the result must outlive this object.
    DriverState& state_;
    LoweredTemplate& out_;
};

std::int64_t signed_field(const json::Value& object, std::string_view key) {
    return widget::read_i64_or(object, key, 0);
}

// Slot values are signed, so the colour's 32 bits are carried over unchanged: 0xFF000000 is stored
// as -16777216.
std::int32_t color_value(std::uint32_t color) { return static_cast<std::int32_t>(color); }

// Accepts a JSON true and nothing else; a number 1 or the string "true" counts as false.
bool is_true(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::uint16_t TemplateLowering::push_slot(TemplateSlot slot) {
    // The size before the append is the position the slot is about to get. An index that does not
    // fit 16 bits becomes 0xFFFF, and the slot is still appended.
    slot.slot = ctx().narrow<std::uint16_t>(out_.slots.size(), "template slot index").value_or(0xFFFF);
    out_.slots.push_back(std::move(slot));
    return out_.slots.back().slot;
}

// Makes a slot for a number, colour or resource, named after the member: "bar" with suffix VALUE
// gives BAR_VALUE.
std::uint16_t TemplateLowering::push_value_slot(const Member& m, std::string_view suffix, TemplateSlotKind kind,
                                                std::int32_t value) {
    TemplateSlot slot;
    slot.name = fmt::format("{}_{}", m.prefix, suffix);
    slot.value = value;
    slot.kind = kind;
    // lower_member has already rejected sizes of 0 or below, so capping at 65535 is enough to make
    // this cast exact.
    slot.width = static_cast<std::uint16_t>(std::min<std::int64_t>(m.w, 0xFFFF));
    slot.height = static_cast<std::uint16_t>(std::min<std::int64_t>(m.h, 0xFFFF));
    return push_slot(std::move(slot));
}

// Narrows a wide coordinate or bound to 16 bits, with 0 as the result when it does not fit: 40000
// gives 0. Member and field serve to name the place, for example $.objects[3].x.min.
std::int16_t TemplateLowering::narrow16(Wide value, const Member& m, std::string_view field) {
    // The clamp to 64 bits cannot turn an unfit value into a fitting one, because its limits lie
    // far outside the 16-bit range.
    const auto clamped = static_cast<std::int64_t>(
        std::clamp<Wide>(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
    return ctx().narrow<std::int16_t>(clamped, fmt::format("$.objects[{}].{}", m.index, field)).value_or(0);
}

// Fields of a bounded runtime declaration: each an integer or 0.
struct Declared {
    std::int64_t default_value = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
};

// A declaration that is not an object reads as three zeros. The caller still makes a slot for it,
// since it tests for the key and not for its content.
Declared declared_field(const json::Value& spec) {
    Declared out;
    if (!spec.is_object()) return out;
    const auto read = [&spec](std::string_view key) {
        const json::Value* value = json::member(spec, key);
        return value != nullptr ? json::as_i64(*value).value_or(0) : 0;
    };
    out.default_value = read("default");
    out.min = read("min");
    out.max = read("max");
    return out;
}

// Bounded fields become value slots whose render effects move, size or fade
// the background; the background's box grows over everywhere it can move.
void TemplateLowering::bounded_dynamics(const Member& m, std::vector<RenderEffect>& effects,
                                        std::optional<Box>& motion_box) {
    const json::Value* dynamic = json::member(m.object, widget::kDynamicKey);
    // Leaves the effects empty and the motion box unset, which background takes as the sign of a
    // member without bounded fields.
    if (dynamic == nullptr || !dynamic->is_object()) return;
    const auto& kinds = ctx().codes().render_effect_kind;
    // The table fixes the order of slots and effects, so the order of keys in the JSON has no
    // influence on slot indices.
    const std::array<std::pair<std::string_view, std::uint8_t>, 6> fields{{
        {"x", kinds.translate_x},
        {"y", kinds.translate_y},
        {"w", kinds.width},
        {"h", kinds.height},
        {"radius", kinds.radius},
        {"opacity", kinds.opacity},
    }};
    // The box edges reached while moving: left and top extremes, and the far
    // edge's origin and size.
    Wide left = m.x, right = m.x, top = m.y, bottom = m.y;
    // Starts from the member's own size; a bounded "w" or "h" replaces it with the declared
    // maximum, since the box has to hold the largest state.
    Wide far_w = m.w, far_h = m.h;
    // Set by position and size fields. A bounded radius or opacity alone needs no larger box.
    bool geometry = false;
    for (const auto& [key, kind] : fields) {
        const json::Value* spec = json::member(*dynamic, key);
        if (spec == nullptr) continue;
        const Declared declared = declared_field(*spec);
        const json::Value* own = json::member(m.object, key);
        const std::optional<std::int64_t> own_value = own != nullptr ? json::as_i64(*own) : std::nullopt;
        // The object's own integer value wins over the declared default.
        const std::int64_t base = own_value.value_or(declared.default_value);
        const bool position = key == "x" || key == "y";
        // Positions keep their value in pixels; sizes, radius and opacity are stored as their
        // place between min and max.
        const std::int64_t value =
            position ? base : std::int64_t{helpers::percent_position(declared.min, declared.max, base)};
        // Clamping first keeps an extreme JSON integer from wrapping in the cast to the slot's 32
        // bits.
        const auto slot_value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        const std::uint16_t slot = push_value_slot(m, helpers::ascii_upper(key), TemplateSlotKind::value, slot_value);

        // Positions are declared in the parent's coordinates; the effect
        // works in the template's.
        Wide shift = 0;
        // With a member at 30 from the root and an own "x" of 10, its parent lies 20 from the
        // root. A declared range of 0 to 50 therefore becomes 20 to 70.
        if (key == "x") shift = Wide{m.x} - signed_field(m.object, "x");
        if (key == "y") shift = Wide{m.y} - signed_field(m.object, "y");
        // Computed in 128 bits, so adding the shift to an extreme 64-bit bound cannot overflow.
        const Wide min = Wide{declared.min} + shift;
        const Wide max = Wide{declared.max} + shift;
        effects.push_back(RenderEffect{slot, kind, 0, narrow16(min, m, fmt::format("{}.min", key)),
                                       narrow16(max, m, fmt::format("{}.max", key))});
        // The extremes started at the static position, so the box also covers that place when it
        // lies outside the declared range.
        if (key == "x") left = std::min(left, min), right = std::max(right, max);
        if (key == "y") top = std::min(top, min), bottom = std::max(bottom, max);
        if (key == "w") far_w = declared.max;
        if (key == "h") far_h = declared.max;
        geometry = geometry || key == "x" || key == "y" || key == "w" || key == "h";
    }
    if (!geometry) return;
    const auto fits = [](Wide v) {
        return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
    };
    // The far edge combines the largest position with the largest size: positions 20 to 70 with a
    // width of up to 40 need a box from 20 to 110.
    const Wide x2 = right + far_w;
    const Wide y2 = bottom + far_h;
    // If one edge does not fit 16 bits the motion box stays unset, and background falls back to
    // the static box.
    if (fits(left) && fits(top) && fits(x2) && fits(y2)) {
        motion_box = Box{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(x2),
                         static_cast<std::int16_t>(y2)};
    }
}

// Draws the fill and ties the bounded effects to it. Without a "bg_color" string that parses there
// is no command, and the effects are dropped.
void TemplateLowering::background(const Member& m, std::vector<RenderEffect> effects,
                                  const std::optional<Box>& motion_box, std::uint16_t radius) {
    const json::Value* value = json::member(m.object, "bg_color");
    if (value == nullptr || !value->is_string()) return;
    const auto color = helpers::parse_color(*value, pixel_format());
    if (!color) return;
    const std::uint8_t alpha = num::mul8(num::mul8(helpers::read_bg_opacity(m.object), m.opacity), color->alpha);

    std::optional<std::uint16_t> color_slot;
    // The slot starts with the static colour, so the initial look is the same as without a dynamic
    // colour.
    if (is_true(m.object, "dynamic_color")) {
        color_slot = push_value_slot(m, "COLOR", TemplateSlotKind::color, color_value(color->color));
    }
    const Box box = motion_box.value_or(m.box);
    // Decides how the colour slot reaches the runtime: through the command's state field when
    // there are no bounded effects, otherwise through the effect list.
    const bool bounded = !effects.empty();
    // A bounded member's slots travel in its effect list alone.
    const std::optional<std::uint16_t> state = bounded ? std::nullopt : color_slot;
    // A bounded radius needs the rounded form even when the static radius is 0, because the plain
    // rectangle is given no radius that an effect could change.
    if (radius != 0 || props::dynamic_field_spec(m.object, "radius")) {
        scene::ir::FillRoundRect fill;
        fill.state = state;
        fill.color = color->color;
        fill.box = box;
        fill.radius = radius;
        fill.opacity = alpha;
        state_.commands.push_back(DrawCommand{fill});
    } else {
        scene::ir::FillRect fill;
        fill.state = state;
        fill.color = color->color;
        fill.box = box;
        fill.opacity = alpha;
        state_.commands.push_back(DrawCommand{fill});
    }
    if (!bounded) return;
    if (color_slot) {
        // The colour effect goes in front of the position, size, radius and opacity effects.
        effects.insert(effects.begin(), RenderEffect{*color_slot, ctx().codes().render_effect_kind.color, 0, 0, 0});
    }
    // The fill is the last command at this point. A command appended between the fill and this
    // line would receive the effects in its place.
    const auto command = static_cast<std::uint32_t>(state_.commands.size() - 1);
    auto& list = ctx().render_effects[command];
    list.insert(list.end(), effects.begin(), effects.end());
}

// Draws either a border on selected sides through the shared helper, or a full ring here. Both use
// the static box and get none of the member's bounded effects.
void TemplateLowering::border(const Member& m, std::uint16_t radius) {
    const std::string* side = json::string_member(m.object, "border_side");
    if (side != nullptr && *side != "all") {
        helpers::emit_border({m.object, m.box, radius, m.opacity, m.type, pixel_format()}, ctx(), state_.commands,
                             state_.reports(m.index));
        return;
    }
    const json::Value* value = json::member(m.object, "border_color");
    if (value == nullptr || !value->is_string()) return;
    const std::uint64_t width = widget::read_u64_or(m.object, "border_width", 0);
    // A width of 0 means no border, and one above 65535 is not drawn either, which keeps the cast
    // to 16 bits below exact.
    if (width == 0 || width > 0xFFFF) return;
    const auto color = helpers::parse_color(*value, pixel_format());
    if (!color) return;
    scene::ir::FillRoundRect ring;
    ring.color = color->color;
    ring.box = m.box;
    ring.radius = radius;
    ring.stroke_width = static_cast<std::uint16_t>(width);
    ring.opacity = num::mul8(num::mul8(helpers::read_border_opacity(m.object), m.opacity), color->alpha);
    // The stroke lies within the member's box, so the border does not enlarge the area the member
    // covers.
    ring.stroke_mode = static_cast<std::uint8_t>(format::layouts().qsb.stroke_mode.inside);
    state_.commands.push_back(DrawCommand{ring});
}

// The text of a label or button: a text slot and the initial glyph run.
void TemplateLowering::text(const Member& m) {
    const std::string* text = json::string_member(m.object, "text");
    // Without a "text" string there is neither a slot nor a command; a colour slot is not made
    // either.
    if (text == nullptr) return;
    const json::Value* fg = json::member(m.object, "fg_color");
    std::optional<helpers::ParsedColor> parsed;
    if (fg != nullptr) {
        // A colour that does not parse is not reported here; the text then falls back to opaque
        // black further down.
        if (auto color = helpers::parse_color(*fg, pixel_format())) parsed = *color;
    }
    std::optional<std::uint16_t> color_slot;
    if (is_true(m.object, "dynamic_color")) {
        color_slot = push_value_slot(m, "FG_COLOR", TemplateSlotKind::color, parsed ? color_value(parsed->color) : 0);
    }

    std::uint16_t text_default = kNoText;
    // A full pool is an error, but lowering goes on with kNoText in the slot, so later problems of
    // the same template are still reported in this pass.
    if (const auto index = state_.resources->intern_text_default(*text)) {
        text_default = *index;
    } else {
        state_.diagnostics.push_back(helpers::attach_file(
            Diagnostic::error_with(
                "QENC-RS-TEXT-DEFAULT-CAPACITY",
                fmt::format("template text default for {} exceeds the QSB text-default pool", m.prefix)),
            file()));
    }
    TemplateSlot slot;
    slot.name = fmt::format("{}_TEXT", m.prefix);
    slot.kind = TemplateSlotKind::text;
    slot.width = static_cast<std::uint16_t>(std::min<std::int64_t>(m.w, 0xFFFF));
    slot.height = static_cast<std::uint16_t>(std::min<std::int64_t>(m.h, 0xFFFF));
    slot.text_default = text_default;
    const std::string* overflow = json::string_member(m.object, "overflow");
    slot.ellipsis = overflow != nullptr && *overflow == "ellipsis" ? 1 : 0;
    slot.align = helpers::read_text_align(m.object);
    // Pushed before the glyph run is built, because the run refers to the slot by its index. When
    // "dynamic_color" is set, the colour slot comes before it.
    const std::uint16_t text_slot = push_slot(std::move(slot));

    const helpers::ParsedColor color =
        parsed.value_or(helpers::ParsedColor{helpers::color_word(0, 0, 0, pixel_format()), 255});
    const std::uint8_t alpha = num::mul8(color.alpha, m.opacity);
    auto run = content::lower_runtime_text(*state_.resources, state_.scene, m.object, file(), m.box, color.color, alpha,
                                           text_slot, m.index, state_.diagnostics);
    // A font that could not be built is reported through a widget lowering record made for this
    // member, and no text command is added.
    if (!run) {
        widgets::WidgetLowerContext input = state_.object_lowering(m.index, m.object, m.type);
        return content::push_unbuilt_font(input, std::move(run.error().message));
    }
    // No error, but nothing to draw; the slots pushed above stay in the template.
    if (!*run) return;
    state_.commands.push_back(DrawCommand{**run});
    if (color_slot) {
        // The run was appended just now, so its index is the count minus one. The colour travels
        // as an effect because the run's state field already names the text slot.
        const auto command = static_cast<std::uint32_t>(state_.commands.size() - 1);
        ctx().render_effects[command].push_back(
            RenderEffect{*color_slot, ctx().codes().render_effect_kind.color, 0, 0, 0});
    }
}

void TemplateLowering::progress(const Member& m) {
    const std::int64_t min = widget::read_i64(m.object, "progress", "min");
    const std::int64_t max = widget::read_i64(m.object, "progress", "max");
    // A missing value counts as the minimum, so the bar starts out empty.
    const std::int64_t value = widget::read_i64_or(m.object, "value", min);
    const bool vertical = widget::read_bool(m.object, "progress", "vertical");
    // The slot holds the place of the value within min to max and not the raw value. It is pushed
    // before the colour is read, so it exists even when the colour stops the drawing.
    const std::uint16_t slot = push_value_slot(m, "VALUE", TemplateSlotKind::value,
                                               static_cast<std::int32_t>(helpers::value_percent(value, min, max)));
    const auto color = helpers::read_color_field(m.object, "fg_color", pixel_format(), state_.reports(m.index));
    if (!color) return;
    const auto& modes = ctx().codes().value_mode;
    // The value slot scales one side of the fill: the height of a vertical bar, otherwise the
    // width.
    helpers::push_round_rect(
        {m.box, color->color, widget::read_u64(m.object, "progress", "radius"), color->alpha, m.opacity},
        {state_.commands, slot, vertical ? modes.height : modes.width}, state_.reports(m.index));
}

// Requests the image resource and picks a blit for it. The checks come first, so a member with
// unsupported fields returns before a resource is requested for it.
void TemplateLowering::image(const Member& m) {
    const std::string* source = json::string_member(m.object, "image");
    if (source == nullptr) return;
    const std::size_t index = m.index;
    // Reports an error at one field of the object, while push_unlocated attaches just the scene
    // file.
    const auto push_at = [&](std::string_view code, std::string message, std::string_view field) {
        helpers::push_object_diagnostic(Diagnostic::error_with(code, std::move(message)),
                                        fmt::format("$.objects[{}].{}", index, field), field, state_.reports(index));
    };
    const auto push_unlocated = [&](std::string_view code, std::string message) {
        state_.diagnostics.push_back(helpers::attach_file(Diagnostic::error_with(code, std::move(message)), file()));
    };

    // An absent opacity is 255 and larger numbers are capped, so 300 also means fully opaque.
    const auto image_opacity =
        static_cast<std::uint8_t>(std::min<std::uint64_t>(widget::read_u64_or(m.object, "image_opacity", 255), 255));
    const std::filesystem::path path = helpers::resolve_source_path(*source, file(), state_.inputs.paths);
    const std::string* layout = json::string_member(m.object, "svg_layout");
    // The presence of either morph key is enough to reject the image, whatever its value.
    if (json::member(m.object, "morph_to") != nullptr || json::member(m.object, "morph") != nullptr ||
        (layout != nullptr && *layout == "canvas")) {
        return push_unlocated("QENC-RS-VECTOR-MORPH",
                              "template SVG morphing and canvas layout are not supported; use a named scene image");
    }

    const std::int64_t rotation = widget::read_i64_or(m.object, "rotation", 0);
    const std::optional<props::DynamicFieldSpec> rotation_spec = props::dynamic_field_spec(m.object, "rotation");
    const bool svg = vector::is_svg(path);
    const std::uint8_t alpha = num::mul8(image_opacity, m.opacity);
    const bool rotating = content::lower_image_rotation(m.object, alpha, svg, index, file(), state_.diagnostics);

    const std::string* fit_text = json::string_member(m.object, "fit");
    // An image without "fit" is stretched to the member's box.
    const std::string_view fit = fit_text != nullptr ? std::string_view(*fit_text) : std::string_view("stretch");
    const auto fit_mode = content::image_fit_mode(*state_.spec, fit);
    if (!fit_mode) return push_at("QENC-RS-IMAGE-FIT", fmt::format("unsupported image fit: {}", fit), "fit");
    const bool runtime_fit = fit == "contain" || fit == "cover";

    if (!content::register_image_object(m.object, index, file(), true, dynamic::svg_source_of(svg),
                                        state_.diagnostics)) {
        return;
    }
    // Tint is refused by the presence of the key, before its value is looked at.
    if (json::member(m.object, "tint") != nullptr) {
        return push_unlocated(
            "QENC-RS-VECTOR-TINT",
            "template SVG images use source colors; use a named scene image for runtime tint updates");
    }
    const auto options =
        content::image_cache_options(m.object, index, file(), state_.resources->auto_codec(), state_.diagnostics);
    if (!options) return;

    // True when the image is placed, scaled or turned while drawing. It decides the size
    // requested, whether opacity is allowed and which command is emitted.
    const bool transformed = runtime_fit || svg || rotating;
    const std::string* element_text = json::string_member(m.object, "svg_element");
    const std::optional<std::string> element = element_text ? std::optional(*element_text) : std::nullopt;
    std::int64_t source_w = m.w;
    std::int64_t source_h = m.h;
    // A transformed image is requested at its source size, the others at the member's size. A 200
    // by 100 picture in a 50 by 50 box is thus requested at 50 by 50 when stretched, but at 200 by
    // 100 for "contain".
    if (transformed) {
        const auto size = content::image_source_size(path, svg, std::nullopt, element);
        if (!size) return push_at("QENC-RS-IMAGE", size.error().message, "image");
        source_w = size->first;
        source_h = size->second;
    }

    context::ImageRequest request;
    request.path = path;
    request.svg_element = element;
    // A negative size would turn into a huge number in the unsigned request, so it is raised to 0
    // first.
    request.width = static_cast<std::uint64_t>(std::max<std::int64_t>(source_w, 0));
    request.height = static_cast<std::uint64_t>(std::max<std::int64_t>(source_h, 0));
    auto encoded =
        context::request_image(*state_.resources, *state_.spec, std::move(request),
                               content::image_request_options(*options, m.object, "image", pixel_format(), 255));
    if (!encoded) {
        return push_at("QENC-RS-IMAGE", encoded.error().message, content::image_error_field(encoded.error()));
    }
    const auto& [res_ref, encoded_image] = *encoded;

    std::optional<std::uint16_t> resource_slot;
    if (is_true(m.object, "dynamic_image")) {
        // The slot starts with the image compiled here. Its kind matters beyond the runtime:
        // settle_resources compacts the references held in template slots too, so this number is
        // not final.
        resource_slot = push_value_slot(m, "RESOURCE", TemplateSlotKind::resource, res_ref);
    }
    // The fitted blit at the end is given no opacity, so a transformed image that is not fully
    // opaque gets a diagnostic instead of a command.
    if (transformed && alpha != 255) {
        state_.diagnostics.push_back(content::check_image_opacity(m.object, index, svg, file()));
        return;
    }
    // Kept aside until the blit exists, because effects are keyed by command index. A rotating
    // image counts as transformed, so it cannot leave through the plain blit branch and lose the
    // effect.
    std::optional<RenderEffect> rotation_effect;
    if (rotating) {
        TemplateSlot slot;
        slot.name = fmt::format("{}_ROTATION", m.prefix);
        slot.kind = TemplateSlotKind::rotation;
        slot.width = static_cast<std::uint16_t>(std::min<std::int64_t>(m.w, 0xFFFF));
        slot.height = static_cast<std::uint16_t>(std::min<std::int64_t>(m.h, 0xFFFF));
        // With a bounded rotation the slot holds the default's place between min and max, and the
        // bounds go along. Without one it holds the angle itself and the bounds keep their initial
        // values.
        if (rotation_spec) {
            slot.value = static_cast<std::int32_t>(
                helpers::percent_position(rotation_spec->min, rotation_spec->max, rotation_spec->default_value));
            slot.rotation_min = narrow16(rotation_spec->min, m, "rotation.min");
            slot.rotation_max = narrow16(rotation_spec->max, m, "rotation.max");
        } else {
            slot.value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                rotation, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        }
        // Copied out now because the slot is moved away by the push.
        const std::int16_t min = slot.rotation_min;
        const std::int16_t max = slot.rotation_max;
        const std::uint16_t at = push_slot(std::move(slot));
        rotation_effect = RenderEffect{at, ctx().codes().render_effect_kind.image_rotation, 0, min, max};
    }

    // A plain blit needs pixels stored at exactly the size drawn; a different store scale takes
    // the fitted blit below.
    if (!transformed && options->store_scale == 1.0) {
        // Blending can be skipped when neither the member nor the image's own pixels let anything
        // show through.
        if (alpha == 255 && encoded_image.alpha_mode == format::layouts().common.alpha_mode.opaque) {
            state_.commands.push_back(DrawCommand{scene::ir::BlitOpaque{resource_slot, m.box, res_ref}});
        } else {
            state_.commands.push_back(
                DrawCommand{scene::ir::BlitAlpha{resource_slot, m.box, res_ref, alpha, encoded_image.alpha_mode}});
        }
        return;
    }
    // Maps an anchor fraction to 0..255: 0.25 gives 63.75, rounded to 64. An absent anchor is 128,
    // the same as 0.5, since 127.5 rounds up.
    const auto anchor = [&m](std::string_view key) {
        const std::optional<double> value = content::number_field(m.object, key);
        if (!value) return std::uint8_t{128};
        return std::clamp(num::round_half_away<std::uint8_t>(*value * 255.0), std::uint8_t{0}, std::uint8_t{255});
    };
    scene::ir::BlitImageFit blit;
    blit.state = resource_slot;
    blit.box = m.box;
    blit.res_ref = res_ref;
    blit.vector = svg;
    blit.fit_mode = *fit_mode;
    blit.position_x = anchor("position_x");
    blit.position_y = anchor("position_y");
    state_.commands.push_back(DrawCommand{blit});
    if (rotation_effect) {
        ctx().render_effects[static_cast<std::uint32_t>(state_.commands.size() - 1)].push_back(*rotation_effect);
    }
}

// Lets the shared event code append hits for the member's box, then marks the new ones. The box is
// relative to the root, so an unmarked hit would be taken for one in scene coordinates.
void TemplateLowering::events(const Member& m) {
    const std::size_t before = ctx().hits.size();
    context::lower_object_events(ctx(), state_.objects, m.object, m.box, state_.reports(m.index));
    const auto code = state_.spec->family(format::kFamilyQsb).enum_value("hit_flag", "template_local");
    for (std::size_t hit = before; hit < ctx().hits.size(); ++hit) {
        // Combined with "or" so that flags the event code has set survive.
        ctx().hits[hit].flags = static_cast<std::uint8_t>(ctx().hits[hit].flags | code.value_or(1));
    }
}

// Lowers one member in painting order: shadow, background, border, outline, content. The early
// returns all come before the first command, so a skipped member leaves commands and owners in
// step.
void TemplateLowering::lower_member(std::size_t index, const helpers::Position& origin) {
    const json::Value& object = state_.objects[index];
    if (!content::check_static_text_layout(object, index, file(), true, state_.diagnostics)) return;
    if (index >= state_.positions.size() || !state_.positions[index]) return;
    const std::int64_t w = signed_field(object, "w");
    const std::int64_t h = signed_field(object, "h");
    // Members without a positive size are skipped without a report, and later steps rely on both
    // sizes being above 0.
    if (w <= 0 || h <= 0) return;

    const std::string* type = json::string_member(object, "type");
    const std::string* name = json::string_member(object, "name");
    Member m{object, index, type != nullptr ? std::string_view(*type) : std::string_view{},
             name != nullptr ? helpers::ascii_upper(*name) : fmt::format("OBJ{}", index)};
    const helpers::Position at = *state_.positions[index];
    // Absolute positions become relative ones: a member at 130 under a root at 100 gets 30. The
    // subtraction saturates instead of overflowing.
    m.x = num::sat_sub(at.x, origin.x);
    m.y = num::sat_sub(at.y, origin.y);
    m.w = w;
    m.h = h;
    const auto box = helpers::object_box(m.x, m.y, w, h);
    // A box that cannot be represented is reported, and the member adds neither slots nor
    // commands.
    if (!box) return helpers::push_coordinate_overflow(state_.reports(index));
    m.box = *box;
    m.opacity = helpers::opacity_of(object);

    const std::size_t first = state_.commands.size();
    std::vector<RenderEffect> effects;
    std::optional<Box> motion_box;
    // Comes first because the background needs its results; the slots of bounded fields therefore
    // precede the member's other slots.
    bounded_dynamics(m, effects, motion_box);

    const auto radius =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(widget::read_u64_or(object, "radius", 0), 0xFFFF));
    std::size_t before = state_.commands.size();
    helpers::emit_shadow({object, m.box, radius, m.opacity, m.type, pixel_format()}, ctx(), state_.commands,
                         state_.reports(index));
    // Detected by growth of the command list, and once set it stays set for the whole template.
    out_.decorated = out_.decorated || state_.commands.size() > before;
    background(m, std::move(effects), motion_box, radius);
    border(m, radius);
    before = state_.commands.size();
    helpers::emit_outline({object, m.box, radius, m.opacity, m.type, pixel_format()}, ctx(), state_.commands,
                          state_.reports(index));
    out_.decorated = out_.decorated || state_.commands.size() > before;

    // Other types get their decorations, background and events but no content of their own.
    if (m.type == "label" || m.type == "button") {
        text(m);
    } else if (m.type == "image") {
        image(m);
    } else if (m.type == "progress") {
        progress(m);
    }
    // Adds one owner entry per command appended since `first`. Code that adds commands for this
    // member has to run before this line, or the two lists no longer match by index.
    state_.command_owners.insert(state_.command_owners.end(), state_.commands.size() - first, index);
    events(m);
}

}  // namespace

// Takes the command and hit counts before and after the scan; the differences describe the
// template's ranges, which works because members append at the end. Members are drawn in object
// order, so later objects lie on top.
LoweredTemplate lower_template_members(DriverState& state, std::size_t root) {
    LoweredTemplate out;
    out.first_command = state.commands.size();
    const std::size_t hits_before = state.ctx->hits.size();
    out.first_hit = static_cast<std::uint16_t>(hits_before);
    // A root without a resolved position falls back to a default origin, and its members are
    // placed relative to that.
    const helpers::Position origin =
        root < state.positions.size() && state.positions[root] ? *state.positions[root] : helpers::Position{};

    TemplateLowering lowering(state, out);
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        // Takes visible template members only; the parent chain test below then keeps those that
        // belong to this root and not to another template.
        if (state.keys.statically_hidden[i] || !state.keys.in_template[i]) continue;
        if (!helpers::parent_chain_has(state.objects, i, root)) continue;
        if (!state.objects[i].is_object()) continue;
        lowering.lower_member(i, origin);
    }
    out.command_count = static_cast<std::uint16_t>(state.commands.size() - out.first_command);
    out.hit_count = static_cast<std::uint16_t>(state.ctx->hits.size() - hits_before);
    return out;
}

}  // namespace qenc::lower
