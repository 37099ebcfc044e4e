#pragma once
// `qenc pack` and `qenc compile`: several scenes compiled through one shared
// resource registry into one bundle, every scene's own files written into
// one folder per scene, optionally the bundle's application header, its
// API description and a dependency file, and a closing resource report.
// `compile` of one scene without bundle-only options takes the `build` road.

#include <expected>

#include "core/read_record.hpp"
#include "main/args.hpp"
#include "main/driver_error.hpp"
#include "profile/profile.hpp"

namespace qenc::cli {

// Whether `compile` takes the bundle road: not exactly one scene, any of the
// bundle-only options, or an output whose extension is "qenb".
bool compile_takes_bundle_road(const MultiSceneArgs& args);

// The bundle road for `profile`; `read` holds what was read before it (the
// profile's files), to which the compile adds its own reads.
std::expected<void, DriverError> compile_bundle_command(const MultiSceneArgs& args, const profile::Profile& profile,
                                                        files::ReadRecord read = {});

std::expected<void, DriverError> run_pack(const Commands::Pack& args);
std::expected<void, DriverError> run_compile(const Commands::Compile& args);

}  // namespace qenc::cli
