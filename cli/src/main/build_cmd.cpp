#include "main/build_cmd.hpp"

#include <cstdio>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "core/read_record.hpp"
#include "daemon/agent/api.hpp"
#include "headers/scene_headers.hpp"
#include "main/output.hpp"
#include "main/resource_usage.hpp"
#include "main/scene_bundle.hpp"
#include "main/scene_outputs.hpp"
#include "main/target.hpp"
#include "frontend/assets.hpp"
#include "qmd/qmd.hpp"
#include "requirements/requirements.hpp"

namespace qenc::cli {

namespace {

// "app.qenb" -> "app.api.json"; a path without extension gains it.
std::filesystem::path api_path_of(std::filesystem::path bundle) { return bundle.replace_extension("api.json"); }

}  // namespace

lower::LowerOptions lower_options_of(const OptimiserArgs& args) {
    return lower::LowerOptions{!args.no_occlusion_cull, !args.no_background_fill_cull, !args.no_rect_merge,
                               !args.no_static_bake};
}

lower::SlotLimits slot_limits_of(const SlotLimitArgs& args) {
    return lower::SlotLimits{args.list_max_slots, args.list_text_slots, args.instance_states_per_slot,
                             args.max_dynamic_image_targets, args.max_font_packs};
}

std::expected<void, DriverError> build_scene_command(const Commands::Build& args, const profile::Profile& profile,
                                                     files::ReadRecord read) {
    // The API description goes beside the bundle, which a stream has no
    // folder for; without -o the files go beside the scene, which a scene
    // read through a stream (/dev/stdin) has no folder for. Both are the
    // command line's mistakes, said before anything is read.
    if (args.bundle) {
        if (auto refused = refuse_files_beside_stream(*args.bundle,
                                                      files::display_path(api_path_of(*args.bundle).filename()));
            !refused) {
            return refused;
        }
    }
    if (!args.output) {
        if (auto refused = refuse_files_beside_stream(args.scene, "the scene files", "-o"); !refused) return refused;
    }

    // The build and the list of what it read resolve each file once.
    const files::PathResolver paths;
    const files::RecordingReads recording(read);
    scene::BuildOptions options;
    options.paths = &paths;
    options.scene_streams = files::Streams::Own;
    options.scene_id = args.scene_id;
    options.lower = lower_options_of(args.optimiser);
    options.limits = slot_limits_of(args.slot_limits);
    options.debug = args.debug;
    // A scene whose headers cannot be generated ends as any scene problem does.
    options.check_output = codegen::check_scene_headers;

    auto built = args.components_dir
                     ? scene::build_scene_file_with_components_opts(args.scene, *args.components_dir, profile, options)
                     : scene::build_scene_file_with_opts(args.scene, profile, options);
    if (!built) fail_with_diagnostics(built.error());
    const scene::BuildOutput& build = *built;

    if (auto refused = requirements::validate_project_requirements(
            build.requirements, args.project_requirements.to_bundle_requirements())) {
        return std::unexpected(error_from_message(*refused));
    }

    std::optional<std::vector<std::uint8_t>> qmd;
    if (args.deployable) {
        auto bytes = qmd::build_qmd(build.scene_id, build.objects, build.actions, profile.target_profile_id,
                                    build.content_id, args.debug, build.dynamic_image_targets);
        if (!bytes) return failed(bytes.error());
        qmd = std::move(*bytes);
    }
    std::optional<std::vector<std::uint8_t>> bundle;
    if (args.bundle) {
        auto bytes = link_scene_bundle(build, qmd);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        bundle = std::move(*bytes);
    }

    // Every output is made before any is written, then all are committed
    // together: a failure leaves every earlier file as it was, and no
    // output may replace a file the build read.
    const std::filesystem::path dir =
        args.output ? *args.output : (args.scene.has_parent_path() ? args.scene.parent_path() : ".");
    OutputFiles outputs;
    if (auto added = add_scene_outputs(outputs, build, qmd ? &*qmd : nullptr, dir, profile, args.scene, build.stem);
        !added) {
        return std::unexpected(std::move(added.error()));
    }
    if (bundle) {
        outputs.add_view(*args.bundle, *bundle);
        outputs.add(api_path_of(*args.bundle),
                    agent::json_document_text(agent::bundle_api_document(std::span(&build, 1), *bundle)));
    }
    const std::vector<std::filesystem::path> inputs =
        frontend::compile_inputs(std::span(&args.scene, 1), args.components_dir, args.target.profile, read, paths);

    print_warnings(build.warnings);
    const auto report_stream = outputs.text_stream();
    if (!report_stream) return std::unexpected(report_stream.error());
    std::FILE* const report = *report_stream;
    if (auto written = outputs.commit(inputs); !written) return written;

    SceneResourceFigures figures;
    figures.scene_name = build.screen;
    figures.qsb_bytes = build.qsb.size();
    for (const scene::CompiledResource& resource : build.resources) {
        figures.add_resource(resource.name, resource.bytes.size());
    }
    figures.animation_frame_bytes = build.report_counts.animation_frame_bytes;
    const std::optional<std::uint64_t> bundle_size =
        bundle ? std::optional<std::uint64_t>(bundle->size()) : std::nullopt;
    return print_resource_usage(report, figures, qmd ? qmd->size() : 0, bundle_size, profile, dir);
}

std::expected<void, DriverError> run_build(const Commands::Build& args) {
    files::ReadRecord read;
    auto profile = resolve_target_profile(args.target, &read);
    if (!profile) return std::unexpected(std::move(profile.error()));
    return build_scene_command(args, *profile, std::move(read));
}

}  // namespace qenc::cli
