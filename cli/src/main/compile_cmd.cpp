/*
 * Compiles one or more scenes and writes the results, either as a bundle with companion files or,
 * for a single plain scene, through the build command. Both entry points resolve the target
 * profile first, recording the files read, and pass that record on. The bundle path then checks
 * the arguments, settles the output paths, compiles, validates the result and collects every
 * output in memory before a single commit. Scene order matters throughout: the argument list, the
 * compiled outputs, the descriptors and the symbols are matched by index.
 */
#include "main/compile_cmd.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "daemon/agent/api.hpp"
#include "assets/manifest.hpp"
#include "codegen/depfile.hpp"
#include "headers/bundle_header.hpp"
#include "headers/scene_headers.hpp"
#include "codegen/object_props.hpp"
#include "core/files.hpp"
#include "core/read_record.hpp"
#include "main/build_cmd.hpp"
#include "main/output.hpp"
#include "main/resource_usage.hpp"
#include "main/scene_outputs.hpp"
#include "main/target.hpp"
#include "main/utilities.hpp"
#include "frontend/assets.hpp"
#include "requirements/requirements.hpp"
#include "scene/link/link.hpp"

namespace qenc::cli {

namespace {

using Result = std::expected<void, DriverError>;

// Looks only at the arguments and the profile, so these mistakes are reported before a scene is
// opened. Its caller relies on two of the results: there is at least one scene, and `output` holds
// a value.
Result checks_before_compiling(const MultiSceneArgs& args, const profile::Profile& profile) {
    if (args.scenes.empty()) return std::unexpected(error_from_message("bundle compilation requires at least one scene"));
    // A missing size and an explicit 0 count the same, and both pass with the cache disabled. A
    // size of 65536 is refused if the profile has no image cache or the command line turns it off.
    const std::uint32_t cache_bytes = args.target.image_cache_bytes.value_or(0);
    if (cache_bytes != 0 && (!profile.image_cache_enabled || args.default_disable_image_cache)) {
        return std::unexpected(error_from_message(
            "disabled image cache conflicts with a positive --image-cache-bytes; select cached or region decoding"));
    }
    if (!assets::is_c_identifier(args.symbol)) {
        return std::unexpected(error_from_message("--symbol must be a C identifier"));
    }
    // The font symbol is pasted into C as well.
    if (args.dynamic_font_symbol && !assets::is_c_identifier(*args.dynamic_font_symbol)) {
        return std::unexpected(error_from_message("--dynamic-font-symbol must be a C identifier"));
    }
    if (!args.output) return std::unexpected(error_from_message("bundle compilation requires -o/--output"));
    return {};
}

// The single placeholder takes the number of slots. The text is formatted through fmt::runtime, so
// a wrong placeholder would not be caught at compile time but would throw when the warning is
// made.
constexpr std::string_view kRuntimeImageCacheMessage =
    "{} runtime image target(s) but the decoded image cache is disabled (no PSRAM and no IMAGE_CACHE_BYTES, or "
    "image_cache_enabled: false); runtime PNG/JPEG replacements will be rejected. Encoded image submissions can use "
    "QOI matching the placeholder dimensions; prepared resources also support STORE/RLE. To use PNG/JPEG, enable "
    "CONFIG_NOX_QEN_ENABLE_IMAGE_CACHE and set image_cache_enabled: true in an explicit profile, then omit "
    "--default-disable-image-cache and set IMAGE_CACHE_BYTES in qen_add_bundle (or --image-cache-bytes in the CLI) to "
    "a suitable decoded-image budget";

}  // namespace

// True when the request needs something the single-scene build is not given here: several scenes,
// a generated-files folder, a dependency file, an API header, a font symbol, the cache switch or a
// bundle path as output. An empty scene list also counts, which sends it to the check that reports
// it.
bool compile_takes_bundle_road(const MultiSceneArgs& args) {
    return args.scenes.size() != 1 || args.gen_dir || args.depfile || args.api_header || args.dynamic_font_symbol ||
           args.default_disable_image_cache || (args.output && is_bundle_path(*args.output));
}

Result compile_bundle_command(const MultiSceneArgs& args, const profile::Profile& resolved, files::ReadRecord read) {
    if (auto checked = checks_before_compiling(args, resolved); !checked) return checked;
    // A copy, because the caller's profile is const. The switch can only turn the image cache off:
    // a profile without one stays without one.
    profile::Profile profile = resolved;
    profile.image_cache_enabled = resolved.image_cache_enabled && !args.default_disable_image_cache;

    std::error_code ec;
    const std::filesystem::path& output = *args.output;
    // With an existing folder "out" and the symbol "app" the bundle becomes out/app.qenb. The
    // error code form does not throw, so a path that does not exist yet is simply taken as the
    // file name.
    const std::filesystem::path bundle_path = std::filesystem::is_directory(output, ec)
                                                  ? output / fmt::format("{}.qenb", args.symbol)
                                                  : output;
    // Without a folder option the scene files go next to the bundle. A bare "app.qenb" has no
    // parent path, hence the "." for the working folder.
    const std::filesystem::path gen_dir =
        args.gen_dir ? *args.gen_dir : (bundle_path.has_parent_path() ? bundle_path.parent_path() : ".");
    // Files placed beside an output need its folder, which a stream has not:
    // the command line's mistake, said before anything is read.
    if (!args.gen_dir) {
        if (auto refused = refuse_files_beside_stream(bundle_path, "the scene files", "--gen-dir"); !refused) {
            return refused;
        }
    }
    std::filesystem::path api_json;
    if (args.api_header) {
        // For "include/app.h" this gives "include/app.api.json", so the description lands beside
        // the header and not beside the bundle.
        api_json = *args.api_header;
        api_json.replace_extension("api.json");
        if (auto refused = refuse_files_beside_stream(*args.api_header, files::display_path(api_json.filename()));
            !refused) {
            return refused;
        }
    }

    // The compile and its list of inputs resolve each file once.
    const files::PathResolver paths;
    // Set up before the compile and kept to the end of the function. `read` arrives holding the
    // profile's files, and both the dependency rule and the input list are made from it later.
    const files::RecordingReads recording(read);
    scene::PackOptions options;
    options.build.paths = &paths;
    options.build.scene_streams = files::Streams::Own;
    options.build.lower = lower_options_of(args.optimiser);
    options.build.limits = slot_limits_of(args.slot_limits);
    options.build.debug = args.debug;
    // A scene whose headers cannot be generated ends as any scene problem
    // does; they are generated under the scene's symbol.
    options.build.check_output = [](const scene::BuildOutput& build) {
        // Uses the same scene_symbol call as the symbol list further down, so the headers are
        // checked under the names they will be written with.
        return codegen::scene_header_diagnostics(build, scene_symbol(build.screen));
    };
    options.deployable = args.deployable;
    auto compiled =
        scene::compile_scene_files_with_components_deployable_opts(args.scenes, args.components_dir, profile, options);
    // This call must not return, since the next line dereferences the result.
    if (!compiled) fail_with_diagnostics(compiled.error());
    const scene::PackOutput& packed = *compiled;
    // The dependency file lists every file the compile read, as its
    // resolver found it, whatever key of a scene named it. The target is
    // the bundle path as the user wrote it, which is how a Makefile names
    // it; Make matches targets by their text.
    std::optional<std::expected<std::string, files::IoError>> depfile_rule;
    // The outer optional says whether a dependency file was asked for, the inner result whether
    // its text could be made. A failure is kept here and reported only when the file is added to
    // the outputs.
    if (args.depfile) depfile_rule = codegen::depfile_rule(bundle_path, read, paths);

    // Here a value means refusal and an empty result means the capacities suffice, the reverse of
    // the std::expected checks around it.
    if (auto refused = requirements::validate_project_requirements(
            packed.requirements, args.project_requirements.to_bundle_requirements())) {
        return std::unexpected(error_from_message(*refused));
    }

    std::vector<std::string> symbols;
    symbols.reserve(packed.outputs.size());
    // Different scene names may end up as the same C identifier, and the bundle header lists the
    // scenes by these symbols, so a repeat is an error.
    std::set<std::string> seen;
    for (const scene::BuildOutput& build : packed.outputs) {
        std::string symbol = scene_symbol(build.screen);
        if (!seen.insert(symbol).second) {
            return std::unexpected(
                error_from_message(fmt::format("scene names must produce unique C identifiers: {}", symbol)));
        }
        symbols.push_back(std::move(symbol));
    }

    // Both figures are the largest of any one scene, not a sum: scenes needing 2 and 5 image slots
    // give 5.
    std::uint64_t required_slots = 0;
    std::uint32_t animation_peak = 0;
    for (const scene::BuildOutput& build : packed.outputs) {
        required_slots =
            std::max(required_slots, codegen::required_dynamic_image_slots(build.objects, build.dynamic_image_targets));
        animation_peak = std::max(animation_peak, build.report_counts.animation_frame_bytes);
    }
    // Every output is made before any is written, then all are committed
    // together: a failure leaves every earlier file as it was, and no
    // output may replace a file the compile read.
    OutputFiles outputs;
    std::vector<codegen::SceneHeaders> scene_headers;
    scene_headers.reserve(packed.outputs.size());
    // The folder number is the position on the command line, so the second scene goes to "scene1"
    // under the generated-files folder. Reordering the scenes therefore changes which folder each
    // one is written to.
    for (std::size_t i = 0; i < packed.outputs.size(); ++i) {
        const scene::BuildOutput& build = packed.outputs[i];
        // The descriptor the bundle carries, byte for byte.
        const std::vector<std::uint8_t>* qmd = args.deployable ? &packed.descriptors[i] : nullptr;
        auto headers = add_scene_outputs(outputs, build, qmd, gen_dir / fmt::format("scene{}", i), profile,
                                         args.scenes[i], symbols[i]);
        if (!headers) return std::unexpected(std::move(headers.error()));
        scene_headers.push_back(*headers);
    }
    outputs.add_view(bundle_path, packed.bundle);

    const std::vector<std::filesystem::path> inputs =
        frontend::compile_inputs(args.scenes, args.components_dir, args.target.profile, read, paths);

    if (args.api_header) {
        codegen::BundleHeaderOptions header;
        header.symbol = args.symbol;
        header.scene_names = symbols;
        header.scene_headers = scene_headers;
        header.font_symbol = args.dynamic_font_symbol;
        // Taken from the adjusted copy of the profile, so the header reports the cache as disabled
        // when either the profile or the command line says so.
        header.disable_image_cache = !profile.image_cache_enabled;
        header.image_cache_bytes = args.target.image_cache_bytes;
        header.dynamic_image_slots = required_slots;
        outputs.add(*args.api_header, codegen::bundle_api_header_text(header));
        outputs.add(api_json, agent::json_document_text(agent::bundle_api_document(packed.outputs, packed.bundle)));
    }
    if (depfile_rule) {
        if (!*depfile_rule) return failed(files::WriteError::io(*args.depfile, std::move(depfile_rule->error())));
        outputs.add(*args.depfile, std::move(**depfile_rule));
    }

    // Warnings are printed ahead of the commit, so they are seen even if writing the files then
    // fails.
    for (const scene::BuildOutput& build : packed.outputs) print_warnings(build.warnings);
    print_warnings(packed.warnings);
    // A bundle whose scenes have no runtime image targets loses nothing without the cache, so it
    // gets no warning.
    if (!profile.image_cache_enabled && required_slots > 0) {
        const diagnostics::Diagnostic warning = diagnostics::Diagnostic::warning_with(
            "QENC-RS-RUNTIME-IMAGE-CACHE", fmt::format(fmt::runtime(kRuntimeImageCacheMessage), required_slots));
        print_warnings(std::span(&warning, 1));
    }
    // The stream for the report is settled before the commit, so a failure here still leaves every
    // target file unchanged.
    const auto report_stream = outputs.text_stream();
    if (!report_stream) return std::unexpected(report_stream.error());
    std::FILE* const report = *report_stream;
    if (auto written = outputs.commit(inputs); !written) return written;

    // By now the files are in place, so an error from the report fails the command without undoing
    // them.
    return print_bundle_resource_report(report, packed.requirements, bundle_path, packed.bundle.size(),
                                        packed.scene_count, animation_peak, profile, profile.image_cache_enabled,
                                        gen_dir);
}

// Goes to the bundle path even for one scene, unlike run_compile, and so an output path is
// required here.
Result run_pack(const Commands::Pack& args) {
    files::ReadRecord read;
    auto profile = resolve_target_profile(args.target, &read);
    if (!profile) return std::unexpected(std::move(profile.error()));
    return compile_bundle_command(args, *profile, std::move(read));
}

Result run_compile(const Commands::Compile& args) {
    files::ReadRecord read;
    auto profile = resolve_target_profile(args.target, &read);
    if (!profile) return std::unexpected(std::move(profile.error()));
    if (compile_takes_bundle_road(args)) return compile_bundle_command(args, *profile, std::move(read));

    // Reached only with exactly one scene, which makes front() valid. Each setting the two
    // commands share has to be copied by hand, so an option added to both but not listed here
    // would have no effect on this path. A missing output is allowed: the build then writes beside
    // the scene.
    Commands::Build build;
    build.scene = args.scenes.front();
    build.components_dir = args.components_dir;
    build.output = args.output;
    build.target = args.target;
    build.scene_id = 0;
    build.debug = args.debug;
    build.deployable = args.deployable;
    build.optimiser = args.optimiser;
    build.slot_limits = args.slot_limits;
    build.project_requirements = args.project_requirements;
    return build_scene_command(build, *profile, std::move(read));
}

}  // namespace qenc::cli
