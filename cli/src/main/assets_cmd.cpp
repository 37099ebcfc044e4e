#include "main/assets_cmd.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "assets/export.hpp"
#include "assets/write_atomic.hpp"
#include "codegen/depfile.hpp"
#include "core/files.hpp"
#include "main/output.hpp"
#include "main/target.hpp"

namespace qenc::cli {

namespace {

DriverError io_message(const files::IoError& error) { return error_from_message(error.message); }

std::expected<void, DriverError> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
    auto written = assets::write_atomic(path, bytes);
    if (!written) return std::unexpected(io_message(written.error()));
    return {};
}

}  // namespace

std::expected<AssetOutputPaths, DriverError> asset_output_paths(const std::filesystem::path& output) {
    const std::string extension = output.extension().native();
    if (extension != ".qenb") return std::unexpected(error_from_message("external asset output must end in .qenb"));
    AssetOutputPaths paths;
    paths.bundle = output;
    paths.header = output;
    paths.header.replace_extension("h");
    paths.dependencies = output;
    paths.dependencies.replace_extension("deps.json");
    return paths;
}

std::expected<void, DriverError> run_assets(const Commands::Assets& command) {
    auto profile = resolve_target_profile(command.target);
    if (!profile) return std::unexpected(std::move(profile.error()));

    auto paths = asset_output_paths(command.output);
    if (!paths) return std::unexpected(std::move(paths.error()));

    auto package = assets::export_package(command.manifest, *profile, command.symbol);
    if (!package) return std::unexpected(boxed_error_message(package.error()));

    // Everything that can be refused is settled before the first file is
    // touched: the dependency list's text and the dependency-file rule.
    const std::string dependency_list = pretty_json_bytes(package->dependencies);
    std::vector<std::string> prerequisites = package->dependencies;
    prerequisites.push_back(files::display_path(command.manifest));
    if (command.depfile) {
        auto line = codegen::depfile_line(command.output, prerequisites);
        if (!line) return std::unexpected(io_message(line.error()));
    }

    // Folders are made before any file is written, so a folder that cannot
    // be made (the depfile's too) leaves every earlier output as it was.
    for (const std::filesystem::path* file : {&command.output, command.depfile ? &*command.depfile : nullptr}) {
        if (file == nullptr) continue;
        const std::filesystem::path parent = file->parent_path();
        if (parent.empty()) continue;
        std::error_code code;
        std::filesystem::create_directories(parent, code);
        if (code) return std::unexpected(DriverError::from_io(code));
    }

    if (auto w = write_atomic(paths->header, package->header); !w) return w;
    if (auto w = write_atomic(paths->dependencies, dependency_list); !w) return w;
    if (command.depfile) {
        auto written = codegen::write_depfile(*command.depfile, command.output, prerequisites);
        if (!written) return std::unexpected(io_message(written.error()));
    }
    const std::string_view bundle(reinterpret_cast<const char*>(package->bundle.data()), package->bundle.size());
    if (auto w = write_atomic(paths->bundle, bundle); !w) return w;

    const std::string notice = fmt::format("qenc: external assets: {} bytes; copy {} to the mounted filesystem\n",
                                           package->bundle.size(), files::display_path(command.output));
    std::fwrite(notice.data(), 1, notice.size(), stderr);
    std::fflush(stderr);
    return {};
}

}  // namespace qenc::cli
