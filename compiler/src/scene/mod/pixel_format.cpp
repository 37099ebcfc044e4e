/*
 * Matches a name against the profile's own spelling of each accepted format, so the comparison
 * needs no separate name table.
 */
#include "scene/mod/pixel_format.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "unicode/text.hpp"

namespace qenc::scene {

std::expected<PixelFormat, diagnostics::Diagnostic> parse_pixel_format(std::string_view name) {
    static constexpr std::array kFormats{PixelFormat::Rgb565, PixelFormat::Rgb888, PixelFormat::Argb8888};
    for (const PixelFormat format : kFormats) {
        if (name == profile::pixel_format_name(format)) return format;
    }
    // The names in this message are written by hand, so a format added to kFormats must be added
    // here too.
    return std::unexpected(diagnostics::Diagnostic::error_with(
        "QENC-RS-PIXEL-FORMAT",
        fmt::format("unsupported pixel format: {}; expected rgb565, rgb888 or argb8888", text::quoted(name))));
}

}  // namespace qenc::scene
