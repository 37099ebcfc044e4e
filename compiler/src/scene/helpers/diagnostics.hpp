#pragma once
// Building the diagnostics that scene checks report about one object. Every
// report carries the scene file it came from, when one is known, so that an
// editor can open the right document.

#include <filesystem>
#include <optional>

#include "diagnostics/diagnostics.hpp"

namespace qenc::helpers {

// With a path, the diagnostic's file becomes the path's display text,
// replacing any earlier file; without one it comes back unchanged.
diagnostics::Diagnostic attach_file(diagnostics::Diagnostic diagnostic,
                                    const std::optional<std::filesystem::path>& file);

}  // namespace qenc::helpers
