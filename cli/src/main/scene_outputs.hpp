#pragma once
// The files of one built scene, gathered for one commit with the rest of a
// command's outputs: the binary, resource files, the component descriptor,
// the C headers, manifest, execution plan and API description; the warnings
// on standard error. Every name is formed from a file stem the driver gives (an
// identifier made from the screen name), never from the raw screen name, so
// no name can reach outside the output folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "headers/bundle_header.hpp"
#include "diagnostics/diagnostics.hpp"
#include "main/driver_error.hpp"
#include "main/output.hpp"
#include "profile/profile.hpp"
#include "scene/mod/build.hpp"

namespace qenc::cli {

// Adds the scene's files in `dir`: "{stem}.qsb"; the blob as "{stem}.qrb",
// font binaries as "{stem}_font{n}.qfb" counted from 0, any other member
// under its own name; "{stem}.qmd" when `qmd` is given; the four headers,
// "{stem}.manifest.md", "{stem}.execution.json" and "{stem}.api.json".
// `stem` is also the scene name the generators are given. The headers are
// built against one symbol table first, so a name that cannot stand in C or
// a symbol generated twice adds nothing. Returns the headers' texts, which
// stay valid as long as `out`.
std::expected<codegen::SceneHeaders, DriverError> add_scene_outputs(
    OutputFiles& out, const scene::BuildOutput& build, const std::vector<std::uint8_t>* qmd,
    const std::filesystem::path& dir, const profile::Profile& profile, const std::filesystem::path& source,
    std::string_view stem);

// The warnings among `diagnostics` as one pretty array and a line feed on
// standard error; nothing without warnings.
void print_warnings(std::span<const diagnostics::Diagnostic> diagnostics);

}  // namespace qenc::cli
