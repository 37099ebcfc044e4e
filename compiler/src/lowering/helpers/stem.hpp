#pragma once
// The identifier stem of a screen name, used in the names of a scene's
// output files and generated headers.

#include <string>
#include <string_view>

namespace qenc::helpers {

// ASCII letters lower-cased, digits and "_" kept, every run of other
// characters (non-ASCII ones included) one "_" unless one ends the text so
// far; leading and trailing "_" stripped; "scene" when nothing is left.
// Authored "__" stays.
std::string map_chars(std::string_view name);

}  // namespace qenc::helpers
