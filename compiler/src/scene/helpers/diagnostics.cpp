/*
 * Sets the scene file on a by-value diagnostic, so a caller passing an lvalue keeps its own
 * unchanged.
 */
#include "scene/helpers/diagnostics.hpp"

#include <utility>

#include "core/files.hpp"

namespace qenc::helpers {

diagnostics::Diagnostic attach_file(diagnostics::Diagnostic diagnostic,
                                    const std::optional<std::filesystem::path>& file) {
    if (file) diagnostic.file = files::display_path(*file);
    return diagnostic;
}

}  // namespace qenc::helpers
