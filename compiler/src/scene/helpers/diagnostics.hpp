#pragma once
// Building the diagnostics that scene checks report about one object. Every
// report carries the scene file it came from, when one is known, so that an
// editor can open the right document.
//
// The pushers append one finished diagnostic each and never stop the caller,
// which decides itself whether to go on. `index` is the object's position in
// the scene's object list; it fills the JSON paths and becomes the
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

// Locates `diagnostic` on object `index` (JSON path, object index, property),
// attaches the scene file and appends it. The one place every object report
// of the lowering goes through.
void push_object_diagnostic(diagnostics::Diagnostic diagnostic, std::string path, std::size_t index,
                            std::string_view property, Diagnostics& out, const SceneFile& file);

// Locates `diagnostic` on object `index` and `property` without a JSON
// path, attaches the scene file and appends it.
void push_property_diagnostic(diagnostics::Diagnostic diagnostic, std::size_t index, std::string_view property,
                              Diagnostics& out, const SceneFile& file);

// "QENC-RS-OBJECT-{FIELD}-RANGE" error on $.objects[index].field; FIELD is
// the field with ASCII letters upper-cased.
void push_out_of_range(std::size_t index, std::string_view field, Diagnostics& out, const SceneFile& file);
// "QENC-RS-OBJECT-BOUNDS" error: the object's rectangle leaves the i16 range.
void push_coordinate_overflow(std::size_t index, Diagnostics& out, const SceneFile& file);
// "QENC-RS-UNSUPPORTED-DYNAMIC" error: a bind that no property of the widget takes.
void push_unsupported_dynamic(std::size_t index, Diagnostics& out, const SceneFile& file);
// "QENC-RS-EMPTY-VISUAL" warning; `label` names the object (its type).
void push_invisible_object(std::string_view label, std::size_t index, Diagnostics& out, const SceneFile& file);
// "QENC-RS-MISSING-VISUAL-COLOR" warning on $.objects[index].field.
void push_missing_visual(std::string_view label, std::string_view field, std::size_t index, Diagnostics& out,
                         const SceneFile& file);
// True when both sides are at least 1; else pushes the "QENC-RS-INVALID-SIZE"
// warning and returns false. A valid size builds nothing.
bool check_positive_size(std::string_view label, std::int64_t width, std::int64_t height, std::size_t index,
                         Diagnostics& out, const SceneFile& file);
// "QENC-RS-BORDER-WIDTH" warning: border_color with a zero border_width.
void push_zero_border_width(std::string_view label, std::size_t index, Diagnostics& out, const SceneFile& file);
// "QENC-RS-SHAPE-VISUAL" warning: a shape with nothing to draw.
void push_shape_visual_warning(std::size_t index, Diagnostics& out, const SceneFile& file);

}  // namespace qenc::helpers
