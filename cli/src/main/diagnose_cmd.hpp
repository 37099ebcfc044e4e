#pragma once
// `qenc diagnose`: every scene given checked without writing any build
// output, one after another in command-line order (lint and a real build, or
// layout advice), and all their diagnostics printed as one JSON array.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>

#include "main/args.hpp"
#include "main/driver_error.hpp"
#include "profile/profile.hpp"
#include "project/components.hpp"
#include "diagnose/layout_advice.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/options.hpp"

namespace qenc::cli {

// What every scene of one run is checked with.
struct DiagnoseContext {
    std::span<const Path> scenes;  // in command-line order
    const profile::Profile& profile;
    lower::SlotLimits limits;
    std::optional<Path> components_dir;
    // Layout advice replaces the plain lint and build when either check is asked for.
    project::LayoutChecks layout;
};

// One scene's diagnostics: an unreadable file reports its read failure, a
// failed merge of the components folder its one diagnostic; otherwise the
// lint and build (or the layout advice) of the scene's text, with ranges
// that point into the file the diagnostics name.
helpers::Diagnostics diagnose_one_scene(const Path& scene, const DiagnoseContext& context);
// The same with the components folder already loaded (none: no folder).
helpers::Diagnostics diagnose_one_scene(const Path& scene, const DiagnoseContext& context,
                                        const project::LoadedComponents* folder);

// Every scene's list, concatenated in scene order; never stops early.
helpers::Diagnostics diagnose_scenes(const DiagnoseContext& context);

// The whole command: target, format check, the scenes, the report to -o or
// standard output; then exit status 1 when any diagnostic is an error.
std::expected<void, DriverError> run_diagnose(const Commands::Diagnose& args);

}  // namespace qenc::cli
