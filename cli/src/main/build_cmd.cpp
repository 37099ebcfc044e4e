#include "main/build_cmd.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/api.hpp"
#include "codegen/headers/actions_header.hpp"
#include "codegen/headers/binds_header.hpp"
#include "codegen/headers/objects_header.hpp"
#include "codegen/headers/templates_header.hpp"
#include "codegen/reports/manifest.hpp"
#include "codegen/reports/plan.hpp"
#include "core/files.hpp"
#include "main/output.hpp"
#include "main/resource_usage.hpp"
#include "main/scene_bundle.hpp"
#include "main/scene_outputs.hpp"
#include "main/target.hpp"
#include "qmd/qmd.hpp"
#include "requirements/requirements.hpp"

namespace qenc::cli {

namespace {

std::map<std::string, std::uint16_t> public_binds(const scene::BuildOutput& build) {
    std::map<std::string, std::uint16_t> out;
    for (const auto& [name, id] : build.binds) {
        if (!name.starts_with("__")) out.emplace(name, id);
    }
    return out;
}

// The four headers' texts, checked together.
struct HeaderTexts {
    std::string binds, actions, objects, templates;
};

std::expected<HeaderTexts, DriverError> build_headers(const scene::BuildOutput& build,
                                                      const std::map<std::string, std::uint16_t>& binds,
                                                      std::string_view stem) {
    codegen::SymbolTable symbols;
    auto b = codegen::build_binds_header(stem, binds, symbols);
    if (!b) return failed(b.error());
    auto a = codegen::build_actions_header(stem, stem, build.scene_id, build.actions, symbols);
    if (!a) return failed(a.error());
    auto o = codegen::build_objects_header(stem, stem, binds, build.objects, build.dynamic_image_targets, symbols);
    if (!o) return failed(o.error());
    auto t = codegen::build_templates_header(stem, stem, build.templates, symbols);
    if (!t) return failed(t.error());
    return HeaderTexts{b->text(), a->text(), o->text(), t->text()};
}

std::expected<void, DriverError> write(const std::filesystem::path& path, std::string_view text) {
    if (auto written = files::write_file_atomic(path, text); !written) return failed(written.error());
    return {};
}

// The plan's file name: the source's last component when it is UTF-8 text.
std::string source_file_name(const std::filesystem::path& source) {
    const std::string name = source.filename().string();
    if (name.empty() || files::display_path(name) != name) return "scene.json";
    return name;
}

std::expected<void, DriverError> write_outputs(const scene::BuildOutput& build, const HeaderTexts& headers,
                                               const std::map<std::string, std::uint16_t>& binds,
                                               const std::filesystem::path& dir, const profile::Profile& profile,
                                               const std::filesystem::path& source, std::string_view stem) {
    for (const auto& [suffix, text] : {std::pair<const char*, const std::string*>{"_binds.h", &headers.binds},
                                       {"_actions.h", &headers.actions},
                                       {"_objects.h", &headers.objects},
                                       {"_templates.h", &headers.templates}}) {
        if (auto written = write(dir / fmt::format("{}{}", stem, suffix), *text); !written) return written;
    }

    std::vector<codegen::ManifestOutput> listed;
    const std::filesystem::path qsb = dir / fmt::format("{}.qsb", stem);
    std::error_code ec;
    if (std::filesystem::exists(qsb, ec) && !ec) listed.emplace_back("qsb", qsb);
    std::vector<std::string> warnings;
    for (const diagnostics::Diagnostic& d : build.warnings) {
        if (d.severity == diagnostics::Severity::Warning) warnings.push_back(d.message);
    }
    print_warnings(build.warnings);

    if (auto written = codegen::emit_manifest(dir / fmt::format("{}.manifest.md", stem), build.screen,
                                              files::display_path(source), profile, build, binds, build.actions,
                                              listed, build.content_id, build.templates, build.resources, warnings);
        !written) {
        return failed(written.error());
    }
    if (auto written = codegen::emit_execution_plan(dir / fmt::format("{}.execution.json", stem), build.screen,
                                                    source_file_name(source), profile, build.content_id,
                                                    build.requirements, build.resources);
        !written) {
        return failed(written.error());
    }
    if (auto written = agent::emit_scene_api_json(dir / fmt::format("{}.api.json", stem), build); !written) {
        return failed(written.error());
    }
    return {};
}

// "app.qenb" -> "app.api.json"; a path without extension gains it.
std::filesystem::path api_path_of(std::filesystem::path bundle) { return bundle.replace_extension("api.json"); }

}  // namespace

std::expected<void, DriverError> write_scene_outputs(const scene::BuildOutput& build, const std::filesystem::path& dir,
                                                     const profile::Profile& profile,
                                                     const std::filesystem::path& source, std::string_view stem) {
    const auto binds = public_binds(build);
    auto headers = build_headers(build, binds, stem);
    if (!headers) return std::unexpected(std::move(headers.error()));
    return write_outputs(build, *headers, binds, dir, profile, source, stem);
}

std::expected<void, DriverError> write_output_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
    if (auto written = files::write_file_atomic(path, bytes); !written) return failed(written.error());
    return {};
}

lower::LowerOptions lower_options_of(const OptimiserArgs& args) {
    return lower::LowerOptions{!args.no_occlusion_cull, !args.no_background_fill_cull, !args.no_rect_merge,
                               !args.no_static_bake};
}

lower::SlotLimits slot_limits_of(const SlotLimitArgs& args) {
    return lower::SlotLimits{args.list_max_slots, args.list_text_slots, args.instance_states_per_slot,
                             args.max_dynamic_image_targets, args.max_font_packs};
}

std::expected<void, DriverError> build_scene_command(const Commands::Build& args, const profile::Profile& profile) {
    scene::BuildOptions options;
    options.scene_id = args.scene_id;
    options.lower = lower_options_of(args.optimiser);
    options.limits = slot_limits_of(args.slot_limits);
    options.debug = args.debug;

    auto built = args.components_dir
                     ? scene::build_scene_file_with_components_opts(args.scene, *args.components_dir, profile, options)
                     : scene::build_scene_file_with_opts(args.scene, profile, options);
    if (!built) fail_with_diagnostics(built.error());
    const scene::BuildOutput& build = *built;

    if (auto refused = requirements::validate_project_requirements(
            build.requirements, args.project_requirements.to_bundle_requirements())) {
        return std::unexpected(error_from_message(*refused));
    }

    // Everything that can fail on content is settled before the first file
    // is written: the descriptor, the headers' names and symbols, the bundle.
    std::optional<std::vector<std::uint8_t>> qmd;
    if (args.deployable) {
        auto bytes = qmd::build_qmd(build.scene_id, build.objects, build.actions, profile.target_profile_id,
                                    build.content_id, args.debug, build.dynamic_image_targets);
        if (!bytes) return failed(bytes.error());
        qmd = std::move(*bytes);
    }
    const auto binds = public_binds(build);
    auto headers = build_headers(build, binds, build.stem);
    if (!headers) return std::unexpected(std::move(headers.error()));
    std::optional<std::vector<std::uint8_t>> bundle;
    if (args.bundle) {
        auto bytes = link_scene_bundle(build, qmd);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        bundle = std::move(*bytes);
    }

    const std::filesystem::path dir =
        args.output ? *args.output : (args.scene.has_parent_path() ? args.scene.parent_path() : ".");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(DriverError::from_io(ec));

    if (auto written = write_output_file(dir / fmt::format("{}.qsb", build.stem), build.qsb); !written) return written;
    if (auto written = write_scene_resources(build, dir, build.stem); !written) return written;
    if (qmd) {
        if (auto written = write_output_file(dir / fmt::format("{}.qmd", build.stem), *qmd); !written) return written;
    }
    if (auto written = write_outputs(build, *headers, binds, dir, profile, args.scene, build.stem); !written) return written;

    std::optional<std::uint64_t> bundle_size;
    if (bundle) {
        if (auto written = write_output_file(*args.bundle, *bundle); !written) return written;
        if (auto api = agent::emit_bundle_api_json(api_path_of(*args.bundle), std::span(&build, 1), *bundle); !api) {
            return failed(api.error());
        }
        const std::uintmax_t size = std::filesystem::file_size(*args.bundle, ec);
        if (ec) return std::unexpected(DriverError::from_io(ec));
        bundle_size = size;
    }

    SceneResourceFigures figures;
    figures.scene_name = build.screen;
    figures.qsb_bytes = build.qsb.size();
    for (const scene::CompiledResource& resource : build.resources) {
        figures.add_resource(resource.name, resource.bytes.size());
    }
    figures.animation_frame_bytes = build.report_counts.animation_frame_bytes;
    return print_resource_usage(figures, qmd ? qmd->size() : 0, bundle_size, profile, dir);
}

std::expected<void, DriverError> run_build(const Commands::Build& args) {
    auto profile = resolve_target_profile(args.target);
    if (!profile) return std::unexpected(std::move(profile.error()));
    return build_scene_command(args, *profile);
}

}  // namespace qenc::cli
