#pragma once
// `qenc build`: one scene compiled, checked against the project's declared
// capacities, written with every companion file into one folder, optionally
// linked into a bundle, and summed up in one resource-usage line.

#include <expected>
#include <filesystem>
#include <string_view>

#include "main/args.hpp"
#include "main/driver_error.hpp"
#include "profile/profile.hpp"
#include "scene/lower/records/options.hpp"
#include "scene/mod/build.hpp"

namespace qenc::cli {

// The C headers, the manifest, the execution plan and the API description
// of one built scene, written into `dir` after the warnings are printed;
// `stem` names the files and is the scene name the generators are given.
// All four headers are built against one symbol table before any of them is
// written, so a name that cannot stand in C or a symbol generated twice
// writes nothing.
std::expected<void, DriverError> write_scene_outputs(const scene::BuildOutput& build, const std::filesystem::path& dir,
                                                     const profile::Profile& profile,
                                                     const std::filesystem::path& source, std::string_view stem);

// The slot-capacity and optimiser options as the builds take them.
lower::SlotLimits slot_limits_of(const SlotLimitArgs& args);
lower::LowerOptions lower_options_of(const OptimiserArgs& args);

// One output file written atomically.
std::expected<void, DriverError> write_output_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);

std::expected<void, DriverError> build_scene_command(const Commands::Build& args, const profile::Profile& profile);
std::expected<void, DriverError> run_build(const Commands::Build& args);

}  // namespace qenc::cli
