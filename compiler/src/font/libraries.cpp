/*
 * Resolves both libraries' function tables into one shared read-only object, or returns the first
 * load error; the process-wide variant keeps that outcome in a static.
 */
#include "font/libraries.hpp"

#include <utility>

#include "font/library_functions.hpp"

namespace qenc::font {

std::expected<std::shared_ptr<const TextLibraries>, FontError> load_text_libraries(std::string_view freetype,
                                                                                   std::string_view harfbuzz) {
    auto ft = shared_library::load<FreeTypeFunctions>(freetype);
    // Returns before HarfBuzz is tried, so when both are missing the error names only FreeType.
    if (!ft) return std::unexpected(FontError::library(std::string(freetype), std::move(ft.error())));
    auto hb = shared_library::load<HarfBuzzFunctions>(harfbuzz);
    if (!hb) return std::unexpected(FontError::library(std::string(harfbuzz), std::move(hb.error())));
    // The first star unwraps the expected, the second reaches the table, which is copied into the
    // shared object.
    return std::make_shared<const TextLibraries>(TextLibraries{**ft, **hb});
}

std::expected<std::shared_ptr<const TextLibraries>, FontError> text_libraries() {
    // Initialised once, by whichever thread comes first; the others wait.
    static const std::expected<std::shared_ptr<const TextLibraries>, FontError> loaded =
        load_text_libraries(kFreeTypeLibrary, kHarfBuzzLibrary);
    // Returns a copy: on success, one more reference to the same tables.
    return loaded;
}

}  // namespace qenc::font
