#pragma once
// The `assets` subcommand: exports an asset-package manifest into a bundle of
// preprocessed images and animation frames, a C header naming them, a
// dependency list and, when asked, a Make dependency file.

#include <expected>
#include <filesystem>

#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// The files one export writes, all derived from the -o path.
struct AssetOutputPaths {
    std::filesystem::path bundle;        // the -o path itself
    std::filesystem::path header;        // its extension replaced by "h"
    std::filesystem::path dependencies;  // its extension replaced by "deps.json"
};

// The output paths, or "external asset output must end in .qenb" unless the
// path's extension is exactly "qenb".
std::expected<AssetOutputPaths, DriverError> asset_output_paths(const std::filesystem::path& output);

// The `assets` arm. The package, header, dependency list and dependency-file
// line are all built first, then committed together as one set of outputs
// (header, dependency list, depfile, bundle): when any cannot be written,
// or one would replace a file the export read (the manifest, a source, a
// scene, a placeholder, the profile and its artefacts), no target changes.
// The dependency file lists those files, as every command's does. The
// manifest may be a stream named on the command line (/dev/stdin), whose
// files are found from the working folder.
std::expected<void, DriverError> run_assets(const Commands::Assets& command);

}  // namespace qenc::cli
