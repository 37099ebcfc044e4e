/*
 * Builds the diagnostics about scene objects and appends them to the caller's list. The specific
 * pushers choose a code, a severity, a text and a JSON path, then hand over to
 * push_object_diagnostic, which sets the path, places the report on the object and adds the scene
 * file. Two of them first look back through the list to avoid repeating themselves, which works
 * only while the reports of one object stay next to each other. The two run-time text builders at
 * the end return their warning instead, and the caller places it.
 */
#include "lowering/helpers/diagnostics.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"

namespace qenc::helpers {

using diagnostics::Diagnostic;

namespace {

// Object lists never come near 2^32 entries; the path keeps the exact index.
std::uint32_t object_index(std::size_t index) {
    // Clamps rather than wraps: on a 64-bit host, index 2^32 becomes 4294967295, where a bare cast
    // would blame object 0.
    return static_cast<std::uint32_t>(std::min<std::size_t>(index, std::numeric_limits<std::uint32_t>::max()));
}

std::string object_path(std::size_t index) { return fmt::format("$.objects[{}]", index); }

// These two codes are named because each is used twice, to push the report and to look for an
// earlier one; the two uses must agree.
constexpr std::string_view kInvalidSize = "QENC-RS-INVALID-SIZE";
constexpr std::string_view kObjectBounds = "QENC-RS-OBJECT-BOUNDS";

// Whether the object's latest reports hold `code` already. Each step that
// draws an object (its box, its picture, its text) stops on the same fault
// of the object and would report it; the steps of one object run together,
// so its reports are the last ones.
bool reported_already(const ObjectReports& to, std::string_view code) {
    // The stored index is the clamped one, so the comparison has to use the clamped form too.
    const std::uint32_t index = object_index(to.index);
    // Walks back from the newest report and stops at the first one of another object. With reports
    // for objects 3, 3, 4, 4 and index 4, only the last two are read; an empty list gives false.
    for (auto d = to.out.rbegin(); d != to.out.rend() && d->object_index == index; ++d) {
        if (d->code == code) return true;
    }
    return false;
}

std::string field_path(std::size_t index, std::string_view field) {
    return fmt::format("$.objects[{}].{}", index, field);
}

}  // namespace

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Compares against the ASCII range instead of using the locale, so the codes are the same
        // on every machine and the bytes of multi-byte characters stay intact.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

Diagnostic attach_file(Diagnostic diagnostic, const SceneFile& file) {
    if (file) diagnostic.file = files::display_path(*file);
    return diagnostic;
}

void push_object_diagnostic(Diagnostic diagnostic, std::string path, std::string_view property,
                            const ObjectReports& to) {
    // Set before the next line, which moves the diagnostic away.
    diagnostic.path = std::move(path);
    to.out.push_back(attach_file(std::move(diagnostic).at_object(object_index(to.index), property), to.file));
}

// Differs from push_object_diagnostic only in leaving the diagnostic's path as the caller built
// it.
void push_property_diagnostic(Diagnostic diagnostic, std::string_view property, const ObjectReports& to) {
    to.out.push_back(attach_file(std::move(diagnostic).at_object(object_index(to.index), property), to.file));
}

// The key goes upper-cased into the code and unchanged into the path: "shadow_spread" gives
// QENC-RS-OBJECT-SHADOW_SPREAD-RANGE at $.objects[2].shadow_spread for object 2.
void push_out_of_range(std::string_view field, const ObjectReports& to) {
    push_object_diagnostic(Diagnostic::error_with(fmt::format("QENC-RS-OBJECT-{}-RANGE", ascii_upper(field)),
                                                  fmt::format("$.objects[{}].{} is out of range", to.index, field)),
                           field_path(to.index, field), field, to);
}

// The fault concerns the whole rectangle, so the path names the object, and "x" serves as the
// property to point at.
void push_coordinate_overflow(const ObjectReports& to) {
    if (reported_already(to, kObjectBounds)) return;
    push_object_diagnostic(
        Diagnostic::error_with(kObjectBounds,
                               fmt::format("$.objects[{}] rectangle exceeds QSB i16 coordinate range", to.index)),
        object_path(to.index), "x", to);
}

// No single bind is named; the report points at the object's "type", since the widget kind decides
// which bindings are supported.
void push_unsupported_dynamic(const ObjectReports& to) {
    push_object_diagnostic(
        Diagnostic::error_with("QENC-RS-UNSUPPORTED-DYNAMIC",
                               fmt::format("$.objects[{}] has no matching dynamic property; check this widget's "
                                           "supported bindings and properties",
                                           to.index)),
        object_path(to.index), "type", to);
}

void push_invisible_object(std::string_view label, const ObjectReports& to) {
    push_object_diagnostic(
        Diagnostic::warning_with("QENC-RS-EMPTY-VISUAL",
                                 fmt::format("{} has no visual style and no children; it will not be rendered", label)),
        object_path(to.index), "type", to);
}

void push_missing_visual(std::string_view label, std::string_view field, const ObjectReports& to) {
    push_object_diagnostic(
        Diagnostic::warning_with("QENC-RS-MISSING-VISUAL-COLOR",
                                 fmt::format("{} has no {}; its visual will not be rendered", label, field)),
        field_path(to.index, field), field, to);
}

// Returns false for a bad size whether or not a warning is pushed, so callers can rely on the
// result alone. A 1 by 1 object passes; 100 by 0 does not.
bool check_positive_size(std::string_view label, std::int64_t width, std::int64_t height, const ObjectReports& to) {
    if (width >= 1 && height >= 1) return true;
    // The warning is the object's, so it is given once.
    if (reported_already(to, kInvalidSize)) return false;
    push_object_diagnostic(
        Diagnostic::warning_with(kInvalidSize,
                                 fmt::format("{} has non-positive width or height; it will not be rendered", label)),
        object_path(to.index), "w", to);
    return false;
}

// The path names border_width even when the object lacks that key, because emit_border reads an
// absent width as 0.
void push_zero_border_width(std::string_view label, const ObjectReports& to) {
    push_object_diagnostic(
        Diagnostic::warning_with(
            "QENC-RS-BORDER-WIDTH",
            fmt::format("{} has border_color but border_width is zero; the border will not be rendered", label)),
        field_path(to.index, "border_width"), "border_width", to);
}

void push_shape_visual_warning(const ObjectReports& to) {
    push_object_diagnostic(Diagnostic::warning("QENC-RS-SHAPE-VISUAL",
                                               "shape requires bg_color or border_color with border_width greater "
                                               "than zero"),
                           object_path(to.index), "type", to);
}

// The key appears in the path and in the sentence, and "events" takes the plural verb: "the events
// of a label ... are not compiled", but "the callback ... is".
Diagnostic runtime_text_input_warning(std::size_t index, std::string_view key) {
    return Diagnostic::warning_with(
        kRuntimeTextInputCode, fmt::format("$.objects[{}].{}: the {} of a label whose text is bound at run time {} "
                                           "not compiled",
                                           index, key, key, key == "events" ? "are" : "is"));
}

// `event` is the position inside the label's own "events" list, so the text still leads back to
// the label when the warning is placed elsewhere.
Diagnostic runtime_text_action_warning(std::size_t index, std::size_t event) {
    return Diagnostic::warning_with(
        kRuntimeTextInputCode,
        fmt::format("$.objects[{}].events[{}]: an action on a label whose text is bound at run time is not compiled",
                    index, event));
}

}  // namespace qenc::helpers
