#pragma once
// The text libraries behind fonts: FreeType opens faces and rasterises
// glyphs, HarfBuzz shapes. They and the libraries they bring in (GLib,
// graphite, PCRE, Brotli) are only needed when a scene has text, so they are
// loaded when the first font is opened rather than at process start.

#include <expected>
#include <memory>
#include <string_view>

#include "font/types.hpp"

namespace qenc::font {

// The libraries' file names, found through the loader's ordinary search.
inline constexpr std::string_view kFreeTypeLibrary = "libfreetype.so.6";
inline constexpr std::string_view kHarfBuzzLibrary = "libharfbuzz.so.0";

// The libraries' functions that faces and the shaper call (defined in
// font/library_functions.hpp, where they are used).
struct TextLibraries;

// Loads `freetype`, then `harfbuzz` (which links FreeType itself: loaded in
// this order, both use the one copy), and resolves every function fonts use.
// A library that cannot be loaded, or lacks one of the functions, is a
// Library error naming it. The libraries stay loaded for the rest of the
// process.
std::expected<std::shared_ptr<const TextLibraries>, FontError> load_text_libraries(std::string_view freetype,
                                                                                   std::string_view harfbuzz);

// kFreeTypeLibrary and kHarfBuzzLibrary, loaded once per process on first use
// (safe to call from several threads); a failure is kept and returned to
// every later caller.
std::expected<std::shared_ptr<const TextLibraries>, FontError> text_libraries();

}  // namespace qenc::font
