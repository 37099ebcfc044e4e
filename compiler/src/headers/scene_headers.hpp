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

#include "codegen/header.hpp"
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

}  // namespace qenc::codegen
