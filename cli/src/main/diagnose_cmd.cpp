/*
 * Checks scenes and reports every finding as one JSON document. run_diagnose resolves the profile,
 * puts the run's settings into a DiagnoseContext and lets diagnose_scenes pass each scene to
 * diagnose_one_scene, which reads the text, merges in the components folder if there is one, and
 * checks the result through check_text. Failures to read or merge a scene become diagnostics as
 * well, so they end up in the report instead of ending the run.
 */
#include "main/diagnose_cmd.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/read_record.hpp"
#include "main/build_cmd.hpp"
#include "main/output.hpp"
#include "main/target.hpp"
#include "frontend/assets.hpp"
#include "project/components.hpp"
#include "diagnose/build.hpp"
#include "lint/lint.hpp"
#include "project/source_ranges.hpp"

namespace qenc::cli {

namespace {

helpers::Diagnostics check_text(std::string_view text, const Path& scene, const DiagnoseContext& context) {
    if (context.layout.screen_bounds || context.layout.round_safe_area) {
        return project::layout_advice(text, scene, context.profile, context.limits, context.layout);
    }
    return project::diagnose_scene_text_with_profile(text, scene, context.profile, context.limits);
}

}  // namespace

helpers::Diagnostics diagnose_one_scene(const Path& scene, const DiagnoseContext& context) {
    // This overload loads the folder on each call; diagnose_scenes loads it once and calls the
    // other overload directly.
    if (!context.components_dir) return diagnose_one_scene(scene, context, nullptr);
    const project::LoadedComponents folder = project::load_components_dir(*context.components_dir);
    return diagnose_one_scene(scene, context, &folder);
}

helpers::Diagnostics diagnose_one_scene(const Path& scene, const DiagnoseContext& context,
                                        const project::LoadedComponents* folder) {
    auto text = files::read_text_file(scene, project::kMaxSceneFileBytes, files::Streams::Own);
    if (!text) return helpers::Diagnostics{project::scene_read_error(scene, text.error())};
    // Without a folder the text is checked exactly as read, so its ranges already fit the file and
    // need no relocation.
    if (folder == nullptr) return check_text(*text, scene, context);

    auto merged = project::merge_components_into_scene(*text, scene, *folder);
    // The merge error is itself a diagnostics list and becomes this scene's whole result; the
    // unmerged text is not checked.
    if (!merged) return std::move(merged.error());
    helpers::Diagnostics found = check_text(*merged, scene, context);
    // The merged text is written back on one line; the diagnostics name the
    // author's file, so their ranges must point into it, and a finding on a
    // component of the folder names the component's file.
    if (context.components_dir) {
        // Both calls take the text as read, not the merged one, because that is what the reported
        // ranges must fit.
        project::place_merged_findings(*text, found, *context.components_dir, *folder);
    } else {
        // Reached when a caller passes a loaded folder but the context names no directory: there
        // is no path to attribute component findings to, so only the ranges are moved.
        project::relocate_ranges(*text, found);
    }
    return found;
}

helpers::Diagnostics diagnose_scenes(const DiagnoseContext& context) {
    helpers::Diagnostics all;
    // The folder is read once for every scene of the run.
    std::optional<project::LoadedComponents> folder;
    if (context.components_dir) folder.emplace(project::load_components_dir(*context.components_dir));
    for (const Path& scene : context.scenes) {
        // The pointer refers into the local optional, which outlives the loop; null stands for no
        // folder.
        helpers::Diagnostics one = diagnose_one_scene(scene, context, folder ? &*folder : nullptr);
        // Lists of 2, 0 and 3 findings give 5 entries, still in scene order.
        all.insert(all.end(), std::make_move_iterator(one.begin()), std::make_move_iterator(one.end()));
    }
    return all;
}

std::expected<void, DriverError> run_diagnose(const Commands::Diagnose& args) {
    files::ReadRecord read;
    // Set up before the profile is resolved, so that the profile's files can enter the record that
    // compile_inputs receives below.
    const files::RecordingReads recording(read);
    auto profile = resolve_target_profile(args.target);
    if (!profile) return std::unexpected(std::move(profile.error()));
    if (args.format != "json") return std::unexpected(error_from_message("only json diagnostics are supported"));

    // The context refers to the profile and the scene list without owning them, so args and
    // profile must outlive it.
    const DiagnoseContext context{args.scenes, *profile, slot_limits_of(args.slot_limits), args.components_dir,
                                  project::LayoutChecks{args.layout_check, args.round_safe_area}};
    const helpers::Diagnostics found = diagnose_scenes(context);
    std::string bytes = pretty_json_bytes(found);
    bytes.push_back('\n');
    const std::vector<Path> inputs = frontend::compile_inputs(args.scenes, args.components_dir, args.target.profile,
                                                              read, files::PathResolver());
    // Must come before the exit below, since std::exit does not unwind this function; a failed
    // write is returned first and so takes precedence over errors in the report.
    if (auto written = write_output(args.output, bytes, inputs); !written) return written;
    // The report is complete; an error in it is the command's failure, with
    // nothing more to print.
    if (diagnostics::has_error(found)) std::exit(1);
    return {};
}

}  // namespace qenc::cli
