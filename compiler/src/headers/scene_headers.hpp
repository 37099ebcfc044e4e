#pragma once
// The four headers of one built scene, made together against one symbol
// table: what the driver writes beside the scene binary, and what a check
// of the scene runs to find the names the headers would refuse, without
// writing anything.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/header.hpp"
#include "diagnostics/diagnostics.hpp"
#include "scene/mod/build.hpp"

namespace qenc::codegen {

// The texts of "{stem}_binds.h", "{stem}_actions.h", "{stem}_objects.h" and
// "{stem}_templates.h".
struct SceneHeaderTexts {
    std::string binds, actions, objects, templates;
};

// The binds application code may name: every bind of the build whose name
// does not begin with "__" (internal binds such as "__obj3_value").
std::map<std::string, std::uint16_t> public_binds(const scene::BuildOutput& build);

// Builds the binds, actions, objects and templates headers of `build` in
// that order, with `stem` as the scene name, against one symbol table that
// notes collisions instead of stopping at the first (once per pair of
// colliding things, SymbolTable::Mode::Collect). The error is the first
// problem met: a refused name or value stops at once, unless a collision
// was noted before it; a Collision error lists the collisions noted, all of
// the scene's when no name was refused.
std::expected<SceneHeaderTexts, HeaderError> build_scene_headers(const scene::BuildOutput& build,
                                                                 std::string_view stem);

// What build_scene_headers refuses, as scene diagnostics (errors, without
// file or range), none when it refuses nothing: each collision
// ("QENC-RS-C-SYMBOL-COLLISION") at the name of the object that came second,
// or of the first when only it is an object; a name or value the headers
// cannot use ("QENC-RS-HEADER") at its object when it has one. The object is
// the one the author wrote (a component use, not its members).
std::vector<diagnostics::Diagnostic> scene_header_diagnostics(const scene::BuildOutput& build, std::string_view stem);

// scene_header_diagnostics under the scene's own stem: the check a scene
// build makes (scene::BuildOptions::check_output) so that a scene whose
// headers cannot be generated fails as any scene problem does.
std::vector<diagnostics::Diagnostic> check_scene_headers(const scene::BuildOutput& build);

}  // namespace qenc::codegen
