#pragma once
// The entry of the scene frontend: preprocess_scene rewrites a parsed scene
// document in place into the plain form the lowering reads, running the
// frontend's steps in a fixed order, and the two small steps of its own.

#include <vector>

#include "frontend/composite.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// For every object in order: with "disabled_image" and neither
// "disabled_color" nor "disabled_opacity", sets "disabled_opacity" to 0;
// then, without "enabled" and with any of the three disabled keys, sets
// "enabled" to true. Presence means the key exists, whatever its value.
void apply_disabled_defaults(std::vector<json::Value>& objects);

// Removes the markers only the frontend reads (composite geometry, id and
// owner, component source) from every object, whoever wrote them; the
// overlay, theme and dynamic markers stay for the lowering.
void strip_internal_markers(std::vector<json::Value>& objects);

}  // namespace qenc::frontend
