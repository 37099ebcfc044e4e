#pragma once
// Colour themes: a scene names colours once in its top-level "themes" map,
// and colour fields refer to them as {"theme": name}. References are
// replaced by the theme's default; a dynamic theme also leaves its name in
// "__qen_theme_<field>" so that lowering can bind the field to the theme's
// runtime colour.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/composite.hpp"
#include "frontend/limits.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// The object fields that may hold a theme reference, in resolution order.
inline constexpr std::array<std::string_view, 8> THEMED_COLOR_FIELDS = {
    "bg_color",     "fg_color",      "border_color", "outline_color",
    "shadow_color", "pressed_color", "bg_gradient",  "knob_color"};

// One usable theme. The default is copied as authored; colours are parsed
// during lowering.
struct ThemeEntry {
    json::Value default_value;
    bool dynamic = false;
};

// Theme name to entry, in byte order of the names.
using ThemeTable = std::map<std::string, ThemeEntry, std::less<>>;

// The keys collect_themes reads in a declaration given as an object.
inline constexpr std::array<std::string_view, 3> THEME_DECLARATION_KEYS = {"default", "dynamic", "type"};

// The declarations of `themes`, the scene's "themes" value (nullptr when
// absent), that pass the checks ("QENC-RS-THEMES": the map itself, names
// that are not C identifiers, kinds other than colour, missing defaults).
// Defaults are not resolved further: a default that is itself a reference
// to a theme is copied as it is. Themes whose defaults refer to each other in
// a cycle are reported once per cycle, at the default of its first theme in
// name order, naming the cycle's themes in reference order; they stay in the
// table.
ThemeTable collect_themes(const json::Value* themes, Diagnostics& diagnostics);

// Replaces every theme reference in THEMED_COLOR_FIELDS by a copy of the
// theme's default, marking fields of dynamic themes. A faulty reference is
// reported ("QENC-RS-THEMES") and stays in its field.
// The bytes of the copies are counted against `budget` before any is made:
// when they would cross its limit, the reference at which they do is
// reported as the one diagnostic and no object changes.
void apply_theme_references(const ThemeTable& themes, std::vector<json::Value>& objects, ExpansionBudget& budget,
                            Diagnostics& diagnostics);

// The same, counted against the limits from what `objects` holds.
void apply_theme_references(const ThemeTable& themes, std::vector<json::Value>& objects, Diagnostics& diagnostics);

// The same for one object, the one at `index` of the scene's list, as if it
// stood there alone: its messages name that index.
void apply_object_theme_references(const ThemeTable& themes, json::Value& object, std::size_t index,
                                   ExpansionBudget& budget, Diagnostics& diagnostics);

// Whether a field of THEMED_COLOR_FIELDS holds a theme reference (an object
// with a "theme" key), faulty or not.
bool holds_theme_reference(const json::Value& object);

}  // namespace qenc::frontend
