#pragma once
// Building the diagnostics that scene checks report about one object. Every
// report carries the scene file it came from, when one is known, so that an
// editor can open the right document.
//
// The pushers append one finished diagnostic each and never stop the caller,
// which decides itself whether to go on. The object's index is its position
// in the scene's object list; it fills the JSON paths and becomes the
// diagnostic's object index.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"

namespace qenc::helpers {

using SceneFile = std::optional<std::filesystem::path>;
using Diagnostics = std::vector<diagnostics::Diagnostic>;

// The text with ASCII letters upper-cased; digits, "_" and every other byte
// stay: how diagnostic codes are built from keys.
std::string ascii_upper(std::string_view text);

// With a path, the diagnostic's file becomes the path's display text,
// replacing any earlier file; without one it comes back unchanged.
diagnostics::Diagnostic attach_file(diagnostics::Diagnostic diagnostic, const SceneFile& file);

// Where the reports about one object go: the object's index, the list they
// are appended to and the scene file they carry. Borrowed for one object.
struct ObjectReports {
    std::size_t index;
    Diagnostics& out;
    const SceneFile& file;
};

// Locates `diagnostic` on the object (JSON path, object index, property),
// attaches the scene file and appends it. The one place every object report
// of the lowering goes through.
void push_object_diagnostic(diagnostics::Diagnostic diagnostic, std::string path, std::string_view property,
                            const ObjectReports& to);

// Locates `diagnostic` on the object and `property` without a JSON path,
// attaches the scene file and appends it.
void push_property_diagnostic(diagnostics::Diagnostic diagnostic, std::string_view property, const ObjectReports& to);

// "QENC-RS-OBJECT-{FIELD}-RANGE" error on $.objects[index].field; FIELD is
// the field with ASCII letters upper-cased.
void push_out_of_range(std::string_view field, const ObjectReports& to);
// "QENC-RS-OBJECT-BOUNDS" error: the object's rectangle leaves the i16 range;
// once per object, however many of its steps find it.
void push_coordinate_overflow(const ObjectReports& to);
// "QENC-RS-UNSUPPORTED-DYNAMIC" error: a bind that no property of the widget takes.
void push_unsupported_dynamic(const ObjectReports& to);
// "QENC-RS-EMPTY-VISUAL" warning; `label` names the object (its type).
void push_invisible_object(std::string_view label, const ObjectReports& to);
// "QENC-RS-MISSING-VISUAL-COLOR" warning on $.objects[index].field.
void push_missing_visual(std::string_view label, std::string_view field, const ObjectReports& to);
// True when both sides are at least 1; else pushes the "QENC-RS-INVALID-SIZE"
// warning, unless the object's latest reports hold it already, and returns
// false. A valid size builds nothing.
bool check_positive_size(std::string_view label, std::int64_t width, std::int64_t height, const ObjectReports& to);
// "QENC-RS-BORDER-WIDTH" warning: border_color with a zero border_width.
void push_zero_border_width(std::string_view label, const ObjectReports& to);
// "QENC-RS-SHAPE-VISUAL" warning: a shape with nothing to draw.
void push_shape_visual_warning(const ObjectReports& to);
// The code of the warning below.
inline constexpr std::string_view kRuntimeTextInputCode = "QENC-RS-LABEL-EVENTS";
// "QENC-RS-LABEL-EVENTS" warning about $.objects[index].key ("events" or
// "callback") of a label whose text is bound at run time, which compiles
// neither; not yet placed on the object.
diagnostics::Diagnostic runtime_text_input_warning(std::size_t index, std::string_view key);
// The same warning about entry `event` of such a label's "events" that a
// top-level action became ($.objects[index].events[event]), to be said at
// that action.
diagnostics::Diagnostic runtime_text_action_warning(std::size_t index, std::size_t event);

}  // namespace qenc::helpers
