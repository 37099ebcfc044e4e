#pragma once
// The identifier stem of a screen name, used in the names of a scene's
// output files and generated headers.

#include <cstddef>
#include <string>
#include <string_view>

namespace qenc::helpers {

// ASCII letters lower-cased, digits and "_" kept, every run of other
// characters (non-ASCII ones included) one "_" unless one ends the text so
// far; leading and trailing "_" stripped; "scene" when nothing is left.
// Authored "__" stays.
std::string map_chars(std::string_view name);

// A file name holds at most 255 bytes (NAME_MAX of the file systems outputs
// are written to).
inline constexpr std::size_t kMaxFileNameBytes = 255;
// The longest name a scene's outputs add after the stem: the execution plan
// "{stem}.execution.json" (font binaries "{stem}_font{n}.qfb" take at most 14
// bytes for the 65535 fonts a scene may have).
inline constexpr std::string_view kLongestStemSuffix = ".execution.json";
// The longest stem whose every output file name fits.
inline constexpr std::size_t kMaxStemBytes = kMaxFileNameBytes - kLongestStemSuffix.size();

}  // namespace qenc::helpers
