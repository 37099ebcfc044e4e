#include "vector/drawing_library.hpp"

#include <dlfcn.h>

#include <string>

#include <fmt/format.h>

#include "vector/drawing_functions.hpp"

namespace qenc::vector {

namespace {

image::ImageError not_loaded(std::string_view soname, std::string_view why) {
    return image::ImageError::vector(
        fmt::format("SVG rendering failed: the drawing library {} cannot be loaded: {}", soname, why));
}

// The loader's description of its last failure, or `fallback`.
std::string loader_error(std::string_view fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

std::expected<std::shared_ptr<const DrawingLibrary>, image::ImageError> load_drawing_library(std::string_view soname) {
    const std::string name(soname);
    // Not global: the library's symbols must not take the place of another
    // copy's. Never closed: its functions may be held for the whole run.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::unexpected(not_loaded(soname, loader_error("not found")));
    auto library = std::make_shared<DrawingLibrary>();
#define QENC_DRAWING_RESOLVE(fn)                                                                            \
    library->fn = reinterpret_cast<decltype(library->fn)>(::dlsym(handle, #fn));                            \
    if (library->fn == nullptr) {                                                                           \
        return std::unexpected(not_loaded(soname, fmt::format("it has no function {}", #fn)));              \
    }
    QENC_DRAWING_FUNCTIONS(QENC_DRAWING_RESOLVE)
#undef QENC_DRAWING_RESOLVE
    return library;
}

std::expected<const DrawingLibrary*, image::ImageError> drawing_library() {
    // Initialised once, by whichever thread comes first; the others wait.
    static const std::expected<std::shared_ptr<const DrawingLibrary>, image::ImageError> loaded =
        load_drawing_library(kDrawingLibrary);
    if (!loaded) return std::unexpected(loaded.error());
    return loaded->get();
}

}  // namespace qenc::vector
