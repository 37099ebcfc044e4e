#pragma once
// The `bundle` subcommand: packs member files that earlier builds wrote
// (scene binaries, resource blobs, font binaries, component descriptors, a
// requirements record) into one bundle without compiling anything.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "binary/bundle.hpp"
#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// The bundle bytes for the member files, in command-line order. A scene
// member's requirements come from its execution-plan sidecar unless a
// requirements record is among the members. Every file read (members,
// sidecars) is appended to `inputs` when it is given. A member that cannot
// be read fails with "{path}: {I/O error text}".
std::expected<std::vector<std::uint8_t>, DriverError> bundle_member_files(
    std::span<const std::filesystem::path> members, std::vector<std::filesystem::path>* inputs = nullptr);

// The `bundle` arm: builds the bundle and writes it to the output path
// through the atomic write (parents created), refusing an output that is
// one of the files read. Nothing is written when any step fails.
std::expected<void, DriverError> run_bundle(const Commands::Bundle& command);

}  // namespace qenc::cli
