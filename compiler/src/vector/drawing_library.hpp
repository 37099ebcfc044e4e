#pragma once
// The drawing library behind the SVG rasteriser. It and the display-client
// libraries it depends on are only needed for build-time pictures, so they
// are loaded when the first picture is drawn rather than at process start.

#include <expected>
#include <memory>
#include <string_view>

#include "image/error.hpp"

namespace qenc::vector {

// The library's file name, found through the loader's ordinary search.
inline constexpr std::string_view kDrawingLibrary = "libcairo.so.2";

// The library's functions the rasteriser calls (defined where they are used).
struct DrawingLibrary;

// Loads the library named `soname` and resolves every function the
// rasteriser calls. A library that cannot be loaded, or lacks one of the
// functions, is a vector error naming it. The library stays loaded for the
// rest of the process.
std::expected<std::shared_ptr<const DrawingLibrary>, image::ImageError> load_drawing_library(std::string_view soname);

// kDrawingLibrary, loaded once per process on first use (safe to call from
// several threads); a failure is kept and returned to every later caller.
std::expected<const DrawingLibrary*, image::ImageError> drawing_library();

}  // namespace qenc::vector
