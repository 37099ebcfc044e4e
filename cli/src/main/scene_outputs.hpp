#pragma once
// The files of one built scene beside its binary: resource files, the C
// headers and reports (written by their generators), the warnings on
// standard error, and the asset files a scene names (for dependency files).
// Every name is formed from a file stem the driver gives (an identifier
// made from the screen name), never from the raw screen name, so no name
// can reach outside the output folder.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "main/driver_error.hpp"
#include "profile/profile.hpp"
#include "scene/mod/build.hpp"

namespace qenc::cli {

// The blob as "{stem}.qrb", font binaries as "{stem}_font{n}.qfb" counted
// from 0, any other member under its own name; each written atomically.
std::expected<void, DriverError> write_scene_resources(const scene::BuildOutput& build,
                                                       const std::filesystem::path& dir, std::string_view stem);

// The warnings among `diagnostics` as one pretty array and a line feed on
// standard error; nothing without warnings.
void print_warnings(std::span<const diagnostics::Diagnostic> diagnostics);

}  // namespace qenc::cli
