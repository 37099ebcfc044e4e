#pragma once
// Target resolution: the ten target options of the compiling subcommands
// (TargetOptions) become one Profile, from a profile file, from a platform SoC with
// capability flags, or from the host defaults for a pixel format. Every rule
// that ties these options together lives here; the argument parser declares
// none.

#include <expected>
#include <string_view>
#include <variant>

#include "core/read_record.hpp"
#include "diagnostics/diagnostics.hpp"
#include "main/args.hpp"
#include "main/driver_error.hpp"
#include "profile/profile.hpp"

namespace qenc::cli {

// How resolution failed: an error for the error path (status 1), or the
// rejected host pixel format, which ends the process with the diagnostic
// printed as a JSON array (status 2).
using TargetFailure = std::variant<DriverError, diagnostics::Diagnostic>;

// True for "jpeg" and "jpeg_a8" in any ASCII letter case.
bool is_jpeg_codec(std::string_view name) noexcept;

// "rgb565", "rgb888" or "argb8888", compared exactly; anything else gives
// the error diagnostic QENC-RS-PIXEL-FORMAT with the text in quoted form.
std::expected<profile::PixelFormat, diagnostics::Diagnostic> parse_pixel_format(std::string_view name);

// --disable-jpeg on a resolved profile: lossy auto codecs and hardware JPEG
// off, JPEG codecs out of the capability facts (at least one codec must
// remain), JPEG acceleration marked unavailable.
std::expected<void, DriverError> apply_disable_jpeg(profile::Profile& profile);

// The resolution itself, returning every failure.
std::expected<profile::Profile, TargetFailure> resolve_target(const TargetOptions& options);

// The driver's form: a rejected host pixel format ends the process through
// fail_with_diagnostics; every other failure is returned. The files read
// (the profile and its artefacts) are noted in `read` when given.
std::expected<profile::Profile, DriverError> resolve_target_profile(const TargetOptions& options,
                                                                   files::ReadRecord* read = nullptr);

}  // namespace qenc::cli
