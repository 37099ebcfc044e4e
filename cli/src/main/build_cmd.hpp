#pragma once
// `qenc build`: one scene compiled, checked against the project's declared
// capacities, written with every companion file into one folder (optionally
// with a bundle) in one commit, and summed up in one resource-usage line.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/read_record.hpp"
#include "main/args.hpp"
#include "main/driver_error.hpp"
#include "profile/profile.hpp"
#include "lowering/records/options.hpp"
#include "scene/mod/build.hpp"

namespace qenc::cli {

// The slot-capacity and optimiser options as the builds take them.
lower::SlotLimits slot_limits_of(const SlotLimitArgs& args);
lower::LowerOptions lower_options_of(const OptimiserArgs& args);

// The build of `args` for `profile`; `read` holds what was read before it
// (the profile's files), to which the build adds its own reads.
std::expected<void, DriverError> build_scene_command(const Commands::Build& args, const profile::Profile& profile,
                                                     files::ReadRecord read = {});
std::expected<void, DriverError> run_build(const Commands::Build& args);

}  // namespace qenc::cli
