#include "main/assets_cmd.hpp"

#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "assets/export.hpp"
#include "codegen/depfile.hpp"
#include "core/files.hpp"
#include "core/path_resolver.hpp"
#include "core/read_record.hpp"
#include "main/output.hpp"
#include "main/target.hpp"

namespace qenc::cli {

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
    files::ReadRecord read;
    auto profile = resolve_target_profile(command.target, &read);
    if (!profile) return std::unexpected(std::move(profile.error()));

    auto paths = asset_output_paths(command.output);
    if (!paths) return std::unexpected(std::move(paths.error()));
    // The header and the dependency list go beside the bundle, which a stream has no folder for.
    if (auto refused = refuse_files_beside_stream(
            command.output, fmt::format("{} and {}", files::display_path(paths->header.filename()),
                                        files::display_path(paths->dependencies.filename())));
        !refused) {
        return refused;
    }

    // The export and its dependency file resolve each file once. The
    // manifest may come through a stream named on the command line.
    const files::PathResolver resolver;
    std::expected<assets::AssetPackage, assets::AssetError> package;
    {
        const files::RecordingReads recording(read);
        package = assets::export_package(command.manifest, *profile, command.symbol, files::Streams::Own);
    }
    if (!package) return std::unexpected(boxed_error_message(package.error()));

    // Every output is built in memory first, then all are committed
    // together: a failure, or an output that would replace one of the
    // files the export read (the profile and its artefacts among them),
    // leaves every target as it was.
    const std::string dependency_list = pretty_json_bytes(package->dependencies);
    std::string depfile_line;
    if (command.depfile) {
        auto rule = codegen::depfile_rule(command.output, read, resolver);
        if (!rule) return std::unexpected(error_from_message(std::move(rule.error().message)));
        depfile_line = std::move(*rule);
    }

    files::OutputSet outputs;
    outputs.add(paths->header, package->header);
    outputs.add(paths->dependencies, dependency_list);
    if (command.depfile) outputs.add(*command.depfile, depfile_line);
    outputs.add(paths->bundle, std::span<const std::uint8_t>(package->bundle));

    if (auto written = outputs.commit(read.files()); !written) {
        return std::unexpected(DriverError::from_error(written.error()));
    }

    const std::string notice = fmt::format("qenc: external assets: {} bytes; copy {} to the mounted filesystem\n",
                                           package->bundle.size(), files::display_path(command.output));
    std::fwrite(notice.data(), 1, notice.size(), stderr);
    std::fflush(stderr);
    return {};
}

}  // namespace qenc::cli
