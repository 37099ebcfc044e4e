#pragma once
// The pixel-format names that the command line and editor requests use.

#include <expected>
#include <string_view>

#include "diagnostics/diagnostics.hpp"
#include "profile/profile.hpp"

namespace qenc::scene {

using PixelFormat = profile::PixelFormat;

// "rgb565", "rgb888" or "argb8888", compared case-sensitively; any other
// name is one error diagnostic that shows it quoted.
std::expected<PixelFormat, diagnostics::Diagnostic> parse_pixel_format(std::string_view name);

}  // namespace qenc::scene
