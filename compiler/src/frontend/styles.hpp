#pragma once
// Named styles: a scene's top-level "styles" map names sets of object keys;
// an object that refers to one by "style" receives every key of it that the
// object does not set itself.

#include <vector>

#include "frontend/composite.hpp"
#include "frontend/limits.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// Resolves every object's "style" reference against `styles`, the value of
// the scene's "styles" key (nullptr when the scene has none: then nothing
// changes). A faulty table is reported once ("QENC-RS-STYLES", the first
// faulty style in name order) and touches no object; otherwise every object
// loses its "style" key, also when the reference fails, and receives deep
// copies of the style's keys it lacks.
// The bytes of those copies are counted against `budget` before any is
// made: when they would cross its limit, the object at which they do is
// reported as the one diagnostic and no object changes.
void apply_styles(std::vector<json::Value>& objects, const json::Value* styles, ExpansionBudget& budget,
                  Diagnostics& diagnostics);

// The same, counted against the limits from what `objects` holds.
void apply_styles(std::vector<json::Value>& objects, const json::Value* styles, Diagnostics& diagnostics);

}  // namespace qenc::frontend
