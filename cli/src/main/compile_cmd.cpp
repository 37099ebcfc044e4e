#include "main/compile_cmd.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/api.hpp"
#include "assets/manifest.hpp"
#include "codegen/depfile.hpp"
#include "codegen/headers/bundle_header.hpp"
#include "codegen/object_props.hpp"
#include "core/files.hpp"
#include "main/build_cmd.hpp"
#include "main/output.hpp"
#include "main/resource_usage.hpp"
#include "main/scene_outputs.hpp"
#include "project/assets.hpp"
#include "main/target.hpp"
#include "main/utilities.hpp"
#include "requirements/requirements.hpp"
#include "scene/link/link.hpp"

namespace qenc::cli {

namespace {

using Result = std::expected<void, DriverError>;

// Canonical when the file system can resolve it, else as given.
std::string input_path(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return files::display_path(ec ? path : canonical);
}

Result checks_before_compiling(const MultiSceneArgs& args, const profile::Profile& profile) {
    if (args.scenes.empty()) return std::unexpected(error_from_message("bundle compilation requires at least one scene"));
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

// The component files in byte order of their names, as the components merge
// reads them, so the dependency file is the same on every machine.
Result add_component_inputs(const std::filesystem::path& dir, std::vector<std::string>& inputs) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(dir, ec);
    if (ec) return std::unexpected(DriverError::from_io(ec));
    inputs.push_back(files::display_path(canonical));
    std::vector<std::filesystem::path> entries;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(DriverError::from_io(ec));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(DriverError::from_io(ec));
        if (it->path().extension() == ".json") entries.push_back(it->path());
    }
    if (ec) return std::unexpected(DriverError::from_io(ec));
    std::ranges::sort(entries, [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const std::filesystem::path& entry : entries) {
        const std::filesystem::path file = std::filesystem::canonical(entry, ec);
        if (ec) return std::unexpected(DriverError::from_io(ec));
        inputs.push_back(files::display_path(file));
        for (std::string& asset : project::scene_asset_inputs(entry)) inputs.push_back(std::move(asset));
    }
    return {};
}

constexpr std::string_view kRuntimeImageCacheMessage =
    "{} runtime image target(s) but the decoded image cache is disabled (no PSRAM and no IMAGE_CACHE_BYTES, or "
    "image_cache_enabled: false); runtime PNG/JPEG replacements will be rejected. Encoded image submissions can use "
    "QOI matching the placeholder dimensions; prepared resources also support STORE/RLE. To use PNG/JPEG, enable "
    "CONFIG_NOX_QEN_ENABLE_IMAGE_CACHE and set image_cache_enabled: true in an explicit profile, then omit "
    "--default-disable-image-cache and set IMAGE_CACHE_BYTES in qen_add_bundle (or --image-cache-bytes in the CLI) to "
    "a suitable decoded-image budget";

}  // namespace

bool compile_takes_bundle_road(const MultiSceneArgs& args) {
    return args.scenes.size() != 1 || args.gen_dir || args.depfile || args.api_header || args.dynamic_font_symbol ||
           args.default_disable_image_cache || (args.output && is_bundle_path(*args.output));
}

Result compile_bundle_command(const MultiSceneArgs& args, const profile::Profile& resolved) {
    if (auto checked = checks_before_compiling(args, resolved); !checked) return checked;
    profile::Profile profile = resolved;
    profile.image_cache_enabled = resolved.image_cache_enabled && !args.default_disable_image_cache;

    auto compiled = scene::compile_scene_files_with_components_deployable_opts(
        args.scenes, args.components_dir, profile, lower_options_of(args.optimiser), slot_limits_of(args.slot_limits),
        args.debug, args.deployable);
    if (!compiled) fail_with_diagnostics(compiled.error());
    const scene::PackOutput& packed = *compiled;

    if (auto refused = requirements::validate_project_requirements(
            packed.requirements, args.project_requirements.to_bundle_requirements())) {
        return std::unexpected(error_from_message(*refused));
    }

    std::vector<std::string> symbols;
    symbols.reserve(packed.outputs.size());
    std::set<std::string> seen;
    for (const scene::BuildOutput& build : packed.outputs) {
        std::string symbol = scene_symbol(build.screen);
        if (!seen.insert(symbol).second) {
            return std::unexpected(
                error_from_message(fmt::format("scene names must produce unique C identifiers: {}", symbol)));
        }
        symbols.push_back(std::move(symbol));
    }

    std::error_code ec;
    const std::filesystem::path& output = *args.output;
    const std::filesystem::path bundle_path = std::filesystem::is_directory(output, ec)
                                                  ? output / fmt::format("{}.qenb", args.symbol)
                                                  : output;
    const std::filesystem::path gen_dir =
        args.gen_dir ? *args.gen_dir : (bundle_path.has_parent_path() ? bundle_path.parent_path() : ".");

    std::uint64_t required_slots = 0;
    std::uint32_t animation_peak = 0;
    for (const scene::BuildOutput& build : packed.outputs) {
        required_slots =
            std::max(required_slots, codegen::required_dynamic_image_slots(build.objects, build.dynamic_image_targets));
        animation_peak = std::max(animation_peak, build.report_counts.animation_frame_bytes);
    }
    for (std::size_t i = 0; i < packed.outputs.size(); ++i) {
        const scene::BuildOutput& build = packed.outputs[i];
        const std::string& symbol = symbols[i];
        const std::filesystem::path dir = gen_dir / fmt::format("scene{}", i);
        std::filesystem::create_directories(dir, ec);
        if (ec) return std::unexpected(DriverError::from_io(ec));
        if (auto written = write_output_file(dir / fmt::format("{}.qsb", symbol), build.qsb); !written) return written;
        if (auto written = write_scene_resources(build, dir, symbol); !written) return written;
        if (args.deployable) {
            // The descriptor the bundle carries, byte for byte.
            if (auto written = write_output_file(dir / fmt::format("{}.qmd", symbol), packed.descriptors[i]); !written) {
                return written;
            }
        }
        if (auto written = write_scene_outputs(build, dir, profile, args.scenes[i], symbol); !written) return written;
    }

    // Only the dependency file needs every file the compile read; gathered
    // before the bundle, so a failure here leaves no bundle Make could trust.
    std::vector<std::string> inputs;
    if (args.depfile) {
        if (args.target.profile) inputs.push_back(input_path(*args.target.profile));
        for (const std::filesystem::path& scene : args.scenes) {
            inputs.push_back(input_path(scene));
            for (std::string& asset : project::scene_asset_inputs(scene)) inputs.push_back(std::move(asset));
        }
        if (args.components_dir) {
            if (auto added = add_component_inputs(*args.components_dir, inputs); !added) return added;
        }
    }

    if (bundle_path.has_parent_path()) {
        std::filesystem::create_directories(bundle_path.parent_path(), ec);
        if (ec) return std::unexpected(DriverError::from_io(ec));
    }
    if (auto written = write_output_file(bundle_path, packed.bundle); !written) return written;

    print_warnings(packed.warnings);
    if (!profile.image_cache_enabled && required_slots > 0) {
        const diagnostics::Diagnostic warning = diagnostics::Diagnostic::warning_with(
            "QENC-RS-RUNTIME-IMAGE-CACHE", fmt::format(fmt::runtime(kRuntimeImageCacheMessage), required_slots));
        print_warnings(std::span(&warning, 1));
    }

    if (args.api_header) {
        codegen::BundleHeaderOptions header;
        header.symbol = args.symbol;
        header.scene_names = symbols;
        header.gen_dir = gen_dir;
        header.font_symbol = args.dynamic_font_symbol;
        header.disable_image_cache = !profile.image_cache_enabled;
        header.image_cache_bytes = args.target.image_cache_bytes;
        header.dynamic_image_slots = required_slots;
        if (auto written = codegen::emit_bundle_api_header(*args.api_header, header); !written) {
            return failed(written.error());
        }
        std::filesystem::path api_json = *args.api_header;
        api_json.replace_extension("api.json");
        if (auto written = agent::emit_bundle_api_json(api_json, packed.outputs, packed.bundle); !written) {
            return failed(written.error());
        }
    }

    if (args.depfile) {
        if (auto written = codegen::write_depfile(*args.depfile, bundle_path, inputs); !written) {
            return failed(written.error());
        }
    }

    return print_bundle_resource_report(packed.requirements, bundle_path, packed.bundle.size(), packed.scene_count,
                                        animation_peak, profile, profile.image_cache_enabled, gen_dir);
}

Result run_pack(const Commands::Pack& args) {
    auto profile = resolve_target_profile(args.target);
    if (!profile) return std::unexpected(std::move(profile.error()));
    return compile_bundle_command(args, *profile);
}

Result run_compile(const Commands::Compile& args) {
    auto profile = resolve_target_profile(args.target);
    if (!profile) return std::unexpected(std::move(profile.error()));
    if (compile_takes_bundle_road(args)) return compile_bundle_command(args, *profile);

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
    return build_scene_command(build, *profile);
}

}  // namespace qenc::cli
