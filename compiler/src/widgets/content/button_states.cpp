/*
 * Draws a button's different looks as separate runs of image commands and lets run-time values
 * choose between them. Each look is a copy of the object with its own "image" and dim, passed
 * through lower_image; the commands this appends become the look's run. The runs are then tied to
 * up to three slots, checked, pressed and enabled, by groups that name the value at which a run
 * shows. All rows must be lowered before any slot is registered, because which groups are needed
 * depends on which runs exist.
 */
#include "widgets/content/button_states.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "lowering/helpers/diagnostics.hpp"
#include "widget/readers.hpp"
#include "widgets/content/button.hpp"
#include "widgets/content/image.hpp"

namespace qenc::content {

namespace {

using diagnostics::Diagnostic;
using scene::ir::VisGroupSpan;

// The enabled slot's values: every normal look shows at the first, the
// disabled image at the second.
constexpr std::uint8_t kEnabledMatch = 100;
constexpr std::uint8_t kDisabledMatch = 0;

// The values index the source and run arrays and also set the order in which the rows are
// appended. row_count is the array size, not a row, and must stay last.
enum Row : std::size_t { normal, selected, pressed, pressed_selected, disabled, row_count };

// A row's commands once lowered; a row that drew nothing stays absent.
struct RowRun {
    // Index in input.commands of the run's first command; the rest follow it directly.
    std::uint32_t first = 0;
    std::uint16_t count = 0;
};

}  // namespace

// The members are filled by position, so the list must keep the order in which WidgetLowerContext
// declares them. Commands appended through the record land in the caller's list, which
// button_state_images relies on to measure a run.
widgets::WidgetLowerContext record_for(const widgets::WidgetLowerContext& input, const json::Value& object,
                                       std::string_view type) {
    return widgets::WidgetLowerContext{input.scene,     object,        type,          input.format_spec,
                                       input.commands,  input.ctx,     input.resources, input.objects,
                                       input.positions, input.diagnostics, input.index, input.file,
                                       input.pixel_format};
}

std::optional<ButtonStates> button_state_images(widgets::WidgetLowerContext& input, const scene::ir::Box& box) {
    const json::Value& object = input.object;
    const std::string* image = json::string_member(object, "image");
    if (image == nullptr) {
        helpers::push_object_diagnostic(
            Diagnostic::error_with(
                "QENC-RS-BUTTON-STATE-IMAGE",
                fmt::format("$.objects[{}]: state images require a normal image fallback", input.index)),
            fmt::format("$.objects[{}].image", input.index), "image", input.reports());
        return std::nullopt;
    }
    // A resource bind swaps the picture of one image, while here every look has its own, and the
    // row copies drop the bind.
    if (const std::string* target = json::string_member(object, "bind_target");
        target != nullptr && *target == "resource") {
        input.diagnostics.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-BUTTON-STATE-IMAGE",
                                   fmt::format("$.objects[{}]: state images cannot share a runtime resource bind",
                                               input.index)),
            input.file));
        return std::nullopt;
    }
    const std::string* selected_image = json::string_member(object, "selected_image");
    const std::string* pressed_image = json::string_member(object, "pressed_image");
    const std::string* disabled_image = json::string_member(object, "disabled_image");

    // Without a pressed image, the press style's dim derives the pressed looks.
    std::uint8_t derived_dim = 0;
    // A given pressed image takes precedence and is drawn undarkened.
    if (pressed_image == nullptr) {
        if (const auto style = button_press_style(object); style && style->dim != 0) derived_dim = style->dim;
    }
    // The dim goes into the image request at compile time, whereas the tint is a colour set at run
    // time, so no darkened version can be prepared.
    if (derived_dim != 0 && json::member(object, "tint") != nullptr) {
        helpers::push_property_diagnostic(
            Diagnostic::error("QENC-RS-BUTTON-PRESS-STYLE",
                              "pressed_dim cannot darken runtime SVG tint; supply pressed_image instead"),
            "pressed_dim", input.reports());
        return std::nullopt;
    }
    const bool checkable = widget::read_bool_or(object, "checkable", false);
    const std::uint32_t checked_default = widget::read_bool_or(object, "checked", false) ? 1 : 0;

    struct Source {
        const std::string* image;
        std::uint8_t dim;
    };
    std::array<Source, row_count> sources{};
    sources[normal] = {image, 0};
    sources[selected] = {selected_image, 0};
    // With a pressed_image there is no pressed_selected row. With a derived dim of 96, pressed is
    // the normal image at 96 and pressed_selected the selected image at 96; without a selected
    // image that last source stays null and is skipped.
    if (pressed_image != nullptr) sources[pressed] = {pressed_image, 0};
    else if (derived_dim != 0) sources[pressed] = {image, derived_dim};
    if (derived_dim != 0) sources[pressed_selected] = {selected_image, derived_dim};
    sources[disabled] = {disabled_image, 0};

    std::array<std::optional<RowRun>, row_count> runs{};
    for (std::size_t row = 0; row < row_count; ++row) {
        if (sources[row].image == nullptr) continue;
        json::Value copy = object;
        copy["image"] = *sources[row].image;
        // Read back by lower_image as the pressed_dim of its image request.
        copy["__pressed_dim"] = sources[row].dim;
        // The button handles these keys itself, once; left in, they would be seen again for each
        // row.
        for (const char* key : {"bind", "bind_target", "events", "callback"}) copy.erase(key);
        const std::size_t before = input.commands.size();
        widgets::WidgetLowerContext record = record_for(input, copy, "button");
        lower_image(record, false);
        // No growth means that lower_image drew nothing, so the row stays absent and gets no
        // groups.
        if (input.commands.size() == before) continue;
        const auto first = input.ctx.narrow<std::uint32_t>(before, "button state image command index");
        const auto count =
            input.ctx.narrow<std::uint16_t>(input.commands.size() - before, "button state image command count");
        runs[row] = RowRun{first.value_or(std::numeric_limits<std::uint32_t>::max()),
                           count.value_or(std::numeric_limits<std::uint16_t>::max())};
    }
    // The groups below use the normal run without checking it, so this must come first.
    if (!runs[normal]) return std::nullopt;

    // Only for a row that has a run. Each group covers the button's whole box.
    const auto span = [&](Row row, std::uint8_t match) {
        return VisGroupSpan{box, runs[row]->first, runs[row]->count, match};
    };
    ButtonStates states;
    if (runs[selected]) {
        std::vector<VisGroupSpan> spans{span(normal, 0), span(selected, 1)};
        // The pressed runs are split by checked only when both exist. A single pressed image gets
        // no checked group, so it serves the checked and the unchecked button alike.
        if (runs[pressed] && runs[pressed_selected]) {
            spans.push_back(span(pressed, 0));
            spans.push_back(span(pressed_selected, 1));
        }
        std::string name = fmt::format("__obj{}_checked", input.index);
        const std::uint16_t slot = input.ctx.register_visibility_bind(name, checked_default, spans);
        // A state nothing toggles stays in the scene for application code.
        if (checkable) states.checked = context::BoundProperty{std::move(name), slot};
    }
    // Together with the checked groups, each pair of values picks one run: checked 1 and pressed 1
    // match pressed_selected, or pressed if that is absent, while normal and selected both need
    // pressed 0.
    if (runs[pressed]) {
        std::vector<VisGroupSpan> spans{span(normal, 0)};
        if (runs[selected]) spans.push_back(span(selected, 0));
        spans.push_back(span(pressed, 1));
        if (runs[pressed_selected]) spans.push_back(span(pressed_selected, 1));
        std::string name = fmt::format("__obj{}_pressed", input.index);
        const std::uint16_t slot = input.ctx.register_visibility_bind(name, 0, spans);
        states.pressed = context::BoundProperty{std::move(name), slot};
    }
    if (runs[disabled]) {
        // The enabled slot's descriptor is written once for all its groups
        // later, so these groups get none here.
        const std::uint16_t enabled =
            input.ctx.object_enabled_slot(input.index, widget::read_bool_or(object, "enabled", true));
        // Every normal look is tied to the enabled value, so a disabled button shows none of them,
        // even while checked or pressed.
        for (const Row row : {normal, selected, pressed, pressed_selected}) {
            if (runs[row]) input.ctx.push_value_group(enabled, span(row, kEnabledMatch));
        }
        input.ctx.push_value_group(enabled, span(disabled, kDisabledMatch));
    }
    // Returned even if no state was registered; lower_button then still registers the button's
    // actions.
    return states;
}

}  // namespace qenc::content
