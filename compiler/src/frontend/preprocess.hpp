#pragma once
// The entry of the scene frontend: preprocess_scene rewrites a parsed scene
// document in place into the plain form the lowering reads, running the
// frontend's steps in a fixed order, and the two small steps of its own.

#include <vector>

#include "frontend/composite.hpp"
#include "frontend/origins.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// Rewrites `scene` (a JSON object) in place: takes "objects" out (a missing or
// non-array value is dropped and nothing else happens), expands composites
// and user components, moves overlays to the end, applies styles and
// disabled-state defaults, checks and resolves parents, themes, dynamic
// declarations and top-level actions, checks field support, lays out
// containers, strips the frontend-only markers and puts "objects" back.
// Problems are appended to `diagnostics`. Only the second composite pass and
// the auto-layout look at errors, including errors the caller passed in:
// both are skipped when the list holds one.
// Returns the origin of every object of the final list. The problems it
// appends already name authored objects: one about a made object names the
// authored object behind it (index, "$.objects[n]" of the path and message),
// and an unknown parent name a component wrote, or an argument gave it, is
// placed in the component or at that argument (component_findings.hpp); the
// list the caller passed in is left as it was. A document without an
// objects array gives no origins.
// With `copies`, it receives, by index in the final list, the component
// copy each object is (from the marker the component expansion puts on it).
// With `fields`, it receives, by the same index, the keys of each made part
// that hold a value copied from a key of its composite.
ObjectOrigins preprocess_scene(json::Value& scene, Diagnostics& diagnostics, ComponentCopies* copies = nullptr,
                               FieldSources* fields = nullptr);

// For every object in order: with "disabled_image" and neither
// "disabled_color" nor "disabled_opacity", sets "disabled_opacity" to 0;
// then, without "enabled" and with any of the three disabled keys, sets
// "enabled" to true. Presence means the key exists, whatever its value.
void apply_disabled_defaults(std::vector<json::Value>& objects);

// Removes the markers only the frontend reads (composite geometry, id and
// owner, component and field sources, the keys a use gave) from every
// object, whoever wrote them; the overlay, theme and dynamic markers stay
// for the lowering.
void strip_internal_markers(std::vector<json::Value>& objects);

}  // namespace qenc::frontend
