/*
 * Loads cairo at run time and turns a loader failure into a vector image error that carries the
 * library's name and the loader's reason.
 */
#include "vector/drawing_library.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/shared_library.hpp"
#include "vector/drawing_functions.hpp"

namespace qenc::vector {

std::expected<std::shared_ptr<const DrawingLibrary>, image::ImageError> load_drawing_library(std::string_view soname) {
    auto library = shared_library::load<DrawingLibrary>(soname);
    if (!library) {
        return std::unexpected(image::ImageError::vector(
            fmt::format("SVG rendering failed: the drawing library {} cannot be loaded: {}", soname, library.error())));
    }
    return std::move(*library);
}

std::expected<const DrawingLibrary*, image::ImageError> drawing_library() {
    // Initialised once, by whichever thread comes first; the others wait.
    static const std::expected<std::shared_ptr<const DrawingLibrary>, image::ImageError> loaded =
        load_drawing_library(kDrawingLibrary);
    if (!loaded) return std::unexpected(loaded.error());
    // The raw pointer stays valid for callers because the static result keeps its shared owner
    // until the process exits.
    return loaded->get();
}

}  // namespace qenc::vector
