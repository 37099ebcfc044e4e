#include "scene/mod/build.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "codegen/symbols.hpp"
#include "core/crc32.hpp"
#include "core/files.hpp"
#include "format/spec.hpp"
#include "frontend/names.hpp"
#include "frontend/origins.hpp"
#include "frontend/preprocess.hpp"
#include "image/encode_auto.hpp"
#include "json/json.hpp"
#include "project/components.hpp"
#include "lint/component_checks.hpp"
#include "lint/lint.hpp"
#include "project/source_ranges.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/stem.hpp"
#include "scene/lower/lower.hpp"
#include "scene/mod/requirements.hpp"
#include "scene/qsb/writer.hpp"

namespace qenc::scene {

using diagnostics::Diagnostic;

namespace {

// The scene's own settings besides its objects.
struct ScreenSettings {
    std::string screen = "scene";
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    std::uint32_t background = 0;
    std::optional<std::uint8_t> background_alpha;  // only when authored as RRGGBBAA
    bool swipe = true;
};

std::uint16_t screen_extent(const json::Value& root, std::string_view key) {
    const json::Value* value = json::member(root, key);
    if (value == nullptr || !value->is_number_unsigned()) return 0;
    // The lint has range-checked the size; a larger value reads as 0 rather than wrapping.
    const std::uint64_t extent = value->get<std::uint64_t>();
    return extent <= 0xFFFF ? static_cast<std::uint16_t>(extent) : 0;
}

std::expected<ScreenSettings, Diagnostic> screen_settings(const json::Value& root, std::uint8_t pixel_format,
                                                          const std::filesystem::path& path) {
    ScreenSettings settings;
    if (const json::Value* screen = json::member(root, "screen"); screen && screen->is_string()) {
        settings.screen = screen->get<std::string>();
    }
    settings.w = screen_extent(root, "w");
    settings.h = screen_extent(root, "h");
    if (const json::Value* bg = json::member(root, "screen_bg")) {
        auto parsed = helpers::parse_color(*bg, pixel_format);
        if (!parsed) return std::unexpected(helpers::attach_file(std::move(parsed.error()).at_path("$.screen_bg"), path));
        settings.background = parsed->color;
        if (bg->is_string()) {
            std::string_view text = bg->get_ref<const std::string&>();
            if (text.starts_with('#')) text.remove_prefix(1);
            if (text.size() == 8) settings.background_alpha = parsed->alpha;
        }
    }
    if (const json::Value* swipe = json::member(root, "swipe"); swipe && swipe->is_boolean()) {
        settings.swipe = swipe->get<bool>();
    }
    return settings;
}

helpers::Diagnostics& append(helpers::Diagnostics& to, helpers::Diagnostics&& more) {
    std::ranges::move(more, std::back_inserter(to));
    return to;
}

ReportCounts report_counts(const lower::LoweredScene& lowered) {
    ReportCounts counts;
    counts.commands = lowered.commands.size();
    counts.state_slots = lowered.state_defaults.size();
    counts.binds = lowered.bind_entries.size();
    counts.actions = lowered.action_entries.size();
    counts.hits = lowered.hit_entries.size();
    counts.vis_groups = lowered.vis_groups.size();
    counts.resource_refs = lowered.res_refs.size();
    counts.glyph_run_pool_bytes = lowered.glyph_runs.size();
    counts.text_defaults_pool_bytes = lowered.text_defaults.size();
    counts.dead_objects_removed = lowered.dead_objects_removed;
    counts.occluded = lowered.occluded;
    counts.background_fills_removed = lowered.background_fills_removed;
    counts.rects_merged = lowered.rects_merged;
    counts.animation_players = lowered.animation_players;
    counts.animation_frame_bytes = lowered.animation_frame_bytes;
    return counts;
}

BuildResult read_failure(const std::filesystem::path& path, const files::IoError& error) {
    return std::unexpected(helpers::Diagnostics{project::scene_read_error(path, error)});
}

// The frontend over the parsed scene; where each of its objects came from.
// The frontend places its own findings on authored objects; what the
// lowering finds about the objects it made is placed through the same
// origins.
// `copies` receives the component copy each object is, `fields` the keys
// of each made part whose values its composite gave.
frontend::ObjectOrigins preprocess(json::Value& root, std::string_view text, const helpers::SceneFile& file,
                                   helpers::Diagnostics& diagnostics, frontend::ComponentCopies& copies,
                                   frontend::FieldSources& fields) {
    const std::size_t linted = diagnostics.size();
    frontend::ObjectOrigins origins = frontend::preprocess_scene(root, diagnostics, &copies, &fields);
    // The frontend knows objects, not files: its findings get the scene file
    // and, where they name a place, its source range.
    const std::span<Diagnostic> preprocessed = std::span(diagnostics).subspan(linted);
    for (Diagnostic& d : preprocessed) d = helpers::attach_file(std::move(d), file);
    project::SourceIndex index(text);
    project::locate_diagnostic_range(index, preprocessed);
    // Findings placed in a component the scene declares have their path alone.
    for (Diagnostic& d : preprocessed) {
        if (!d.object_index && d.path && d.path->starts_with("$.components.")) {
            project::locate_by_path(index, std::span(&d, 1));
        }
    }
    return origins;
}

// What the lowering reads besides the preprocessed scene.
struct LoweringSource {
    const helpers::SceneFile& file;
    const profile::Profile& profile;
    const BuildOptions& options;
    std::uint32_t content_id;
    std::uint32_t resource_id_base;
};

lower::LowerInputs lower_inputs(const json::Value& root, const LoweringSource& source) {
    const profile::Profile& profile = source.profile;
    lower::LowerInputs inputs{root};
    inputs.file = source.file;
    if (source.options.paths != nullptr) inputs.paths = *source.options.paths;
    inputs.pixel_format = static_cast<std::uint8_t>(profile.pixel_format);
    inputs.capability = profile.capability ? &*profile.capability : nullptr;
    inputs.target_profile_id = profile.target_profile_id;
    inputs.resource_alignment = profile.resource_alignment;
    inputs.stride_alignment = profile.stride_alignment;
    inputs.content_id = source.content_id;
    inputs.options = source.options.lower;
    inputs.limits = source.options.limits;
    inputs.codec = image::AutoCodecConfig::from_profile(profile);
    inputs.static_bake_min_commands = profile.static_bake_min_commands;
    inputs.animation_max_players = profile.animation_max_players;
    inputs.animation_frame_budget_bytes = profile.animation_frame_budget_bytes;
    inputs.resource_id_base = source.resource_id_base;
    return inputs;
}

// The objects of a preprocessed scene, as the lowering numbers them.
std::span<const json::Value> objects_of(const json::Value& root) {
    const json::Value* objects = json::member(root, "objects");
    if (objects == nullptr || !objects->is_array()) return {};
    return objects->get_ref<const json::Value::array_t&>();
}

// Where the objects of the lowered scene came from.
struct Provenance {
    const frontend::ObjectOrigins& origins;
    const frontend::ComponentCopies& copies;
    const frontend::FieldSources& fields;
    const json::Value& root;  // with its "components"
    std::string_view text;
};

// The lowering's warnings placed on the authored objects. Where a composite
// has reported a part it made in the author's terms (the
// field of its own to change), the part's report of the same fault tells
// the author less about the same object, and goes. A value the composite
// gave several parts is found wrong once per part: said once, at the
// composite's key.
void place_lowering_warnings(helpers::Diagnostics& warnings, const Provenance& from,
                             const helpers::Diagnostics& earlier) {
    const frontend::ObjectOrigins& origins = from.origins;
    // What is told of an entry a top-level action became is told of the
    // action, whatever object it was attached to.
    frontend::place_on_scene_actions(warnings, objects_of(from.root), from.text);
    // A part's key is turned to the composite's first, so that a composite
    // written in a component is placed there as its other keys are.
    const std::vector<bool> turned_as_given = frontend::point_at_source_fields(warnings, from.fields);
    // What a component's copy is told is told of the component (or of the
    // use's argument), once.
    const std::vector<std::size_t> left = project::place_on_components(warnings, from.copies, from.root, from.text);
    std::vector<bool> turned(warnings.size(), false);
    std::vector<bool> made(warnings.size(), false);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        turned[i] = turned_as_given[left[i]];
        const std::optional<std::uint32_t> index = warnings[i].object_index;
        made[i] = index && *index < origins.size() && origins[*index] != *index;
    }
    frontend::point_at_origins(warnings, origins);
    std::set<std::pair<std::string_view, std::uint32_t>> said;
    // What the lint said word for word at the same place, with its range.
    std::set<std::tuple<std::string_view, std::string_view, std::string_view>> said_at;
    for (const Diagnostic& d : earlier) {
        if (d.object_index) said.emplace(d.code, *d.object_index);
        if (d.path) said_at.emplace(d.code, *d.path, d.message);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        const Diagnostic& d = warnings[i];
        // An error always stands: a failed lowering hands its errors over here too.
        if (d.severity != diagnostics::Severity::Error &&
            ((made[i] && d.object_index && said.contains({d.code, *d.object_index})) ||
             (d.path && said_at.contains({d.code, *d.path, d.message})))) {
            continue;
        }
        if (turned[i] && std::any_of(warnings.begin(), warnings.begin() + static_cast<std::ptrdiff_t>(kept),
                                     [&d](const Diagnostic& before) { return before == d; })) {
            continue;
        }
        if (kept != i) warnings[kept] = std::move(warnings[i]);
        ++kept;
    }
    warnings.erase(warnings.begin() + static_cast<std::ptrdiff_t>(kept), warnings.end());
}

// The lowering's errors placed as its warnings are, then in the author's
// text. A failed lowering hands its warnings over with its errors.
void place_lowering_errors(helpers::Diagnostics& errors, const Provenance& from, const helpers::Diagnostics& earlier) {
    const std::string_view text = from.text;
    place_lowering_warnings(errors, from, earlier);
    project::locate_diagnostic_range(text, errors);
    // Scene-wide keys (a font or charset file named at the root) are
    // placed by their path.
    for (Diagnostic& d : errors) {
        if (d.range || !d.path || !d.path->starts_with("$.")) continue;
        const std::string key = d.path->substr(2);
        if (key.find_first_of(".[") == std::string::npos) d = project::with_root_key_range(std::move(d), text, key);
    }
}

// A callback name the generated headers refuse, said at the key that wrote
// it: the headers know the name, not where it came from, so the refusal is
// told by the message each name written in the scene would get.
void place_refused_callbacks(helpers::Diagnostics& refused, std::span<const json::Value> objects) {
    std::optional<std::map<std::string, context::CallbackSource, std::less<>>> by_message;
    for (Diagnostic& d : refused) {
        if (d.code != "QENC-RS-HEADER" || d.path) continue;
        if (!by_message) {
            by_message.emplace();
            for (const auto& [name, source] : context::callback_sources(objects)) {
                if (const auto plain = codegen::check_c_name(name, "callback"); !plain) {
                    by_message->try_emplace(plain.error().message, source);
                }
            }
        }
        const auto found = by_message->find(d.message);
        if (found == by_message->end()) continue;
        const context::CallbackSource& source = found->second;
        const auto object = static_cast<std::uint32_t>(std::min<std::size_t>(source.object, UINT32_MAX));
        if (source.event) {
            d = std::move(d)
                    .at_path(fmt::format("$.objects[{}].events[{}].{}", source.object, *source.event, source.key))
                    .at_object(object, "events");
        } else {
            d = std::move(d)
                    .at_path(fmt::format("$.objects[{}].{}", source.object, source.key))
                    .at_object(object, source.key);
        }
    }
}

// The scene binary of a lowered scene, with the summary of its tile index.
struct SceneBinary {
    std::vector<std::uint8_t> qsb;
    std::optional<TileSummary> tile_summary;
};

std::expected<SceneBinary, binary::BinaryError> write_scene_binary(const lower::LoweredScene& lowered,
                                                                   const ScreenSettings& settings,
                                                                   const profile::Profile& profile,
                                                                   const BuildOptions& options,
                                                                   std::string_view text) {
    // The built-in table is part of the program and cannot fail to load.
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& qsb_family = spec.family(format::kFamilyQsb);

    const std::uint64_t template_commands = lower::template_command_total(lowered.templates);
    const PreparedTiles tiles = prepare_tile_index(
        TileCommands{lowered.commands, template_commands, lowered.command_groups, lowered.transform_groups},
        TileSettings{settings.w, settings.h, settings.background, profile.tile_width, profile.tile_height,
                     profile.tile_index_min_commands},
        qsb_family);

    auto member = qsb::build_qsb(spec, qsb::QsbInput{
                                            .scene = lowered,
                                            .scene_id = static_cast<std::uint16_t>(options.scene_id),
                                            .screen_w = settings.w,
                                            .screen_h = settings.h,
                                            .bg_color = settings.background,
                                            .background_alpha = settings.background_alpha,
                                            .pixel_format = profile.pixel_format,
                                            .target_profile_id = profile.target_profile_id,
                                            .source_text = text,
                                            .swipe_enabled = settings.swipe,
                                            .tile_index = tiles.index ? &*tiles.index : nullptr,
                                            .debug = options.debug,
                                        });
    if (!member) return std::unexpected(std::move(member.error()));
    return SceneBinary{std::move(*member), tiles.summary};
}

// The build's result: the scene binary with the tables it takes from the
// lowered scene, the warnings of every phase in phase order. Its objects
// still carry the indices of the lowered scene.
BuildOutput assemble_output(lower::LoweredScene& lowered, ScreenSettings& settings, SceneBinary& binary,
                            const BuildOptions& options, std::uint32_t content_id, helpers::Diagnostics diagnostics) {
    BuildOutput out;
    out.scene_id = static_cast<std::uint16_t>(options.scene_id);
    out.stem = helpers::map_chars(settings.screen);
    out.screen = std::move(settings.screen);
    out.screen_w = settings.w;
    out.screen_h = settings.h;
    out.content_id = content_id;
    out.qsb = std::move(binary.qsb);
    out.report_counts = report_counts(lowered);
    out.tile_summary = binary.tile_summary;
    out.resources = std::move(lowered.resources);
    out.warnings = std::move(diagnostics);
    append(out.warnings, std::move(lowered.warnings));
    out.templates = std::move(lowered.templates);
    out.objects = std::move(lowered.objects);
    out.binds = std::move(lowered.binds);
    out.actions = std::move(lowered.actions);
    out.dynamic_image_targets = lowered.dynamic_image_targets;
    out.text_slots = lowered.text_slots;
    out.static_bake = std::move(lowered.static_bake);
    out.requirements = requirements_for_output(RequirementsSource{out.objects, out.templates, out.resources,
                                                                  out.dynamic_image_targets, out.text_slots});
    return out;
}

}  // namespace

BuildResult build_scene_core(std::string_view text, const std::filesystem::path& path, const profile::Profile& profile,
                             const BuildOptions& options, std::uint32_t resource_id_base) {
    helpers::Diagnostics lint = project::diagnose_scene_core(text, helpers::SceneFile(path));
    if (diagnostics::has_error(lint)) return std::unexpected(std::move(lint));
    return build_linted_scene(text, path, profile, options, resource_id_base, std::move(lint));
}

BuildResult build_linted_scene(std::string_view text, const std::filesystem::path& path, const profile::Profile& profile,
                               const BuildOptions& options, std::uint32_t resource_id_base, helpers::Diagnostics lint) {
    const helpers::SceneFile file = path;
    const auto stop_with = [](helpers::Diagnostics diagnostics) -> BuildResult {
        return std::unexpected(std::move(diagnostics));
    };
    const std::uint32_t content_id = crc32::of(text);
    helpers::Diagnostics diagnostics = std::move(lint);

    auto parsed = json::parse(text);
    if (!parsed) {
        // The lint reads the same syntax; reaching here means the two readers
        // disagree, which must still not end the build without a reason.
        diagnostics.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-JSON-SYNTAX", fmt::format("JSON syntax error: {}", parsed.error().message())),
            file));
        return stop_with(std::move(diagnostics));
    }
    json::Value root = std::move(*parsed);
    // Expanded, the scene can hold hundreds of thousands of objects.
    const json::FreedOnExit free_root(root);
    if (!root.is_object()) return stop_with(std::move(diagnostics));  // the lint reported it

    frontend::ComponentCopies copies;
    frontend::FieldSources fields;
    const frontend::ObjectOrigins origins = preprocess(root, text, file, diagnostics, copies, fields);
    if (diagnostics::has_error(diagnostics)) return stop_with(std::move(diagnostics));

    const auto pixel_format = static_cast<std::uint8_t>(profile.pixel_format);
    auto settings = screen_settings(root, pixel_format, path);
    if (!settings) {
        diagnostics.push_back(std::move(settings.error()));
        return stop_with(std::move(diagnostics));
    }
    if (options.scene_id > 0xFFFF) {
        diagnostics.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-BINARY", "scene_id must fit in 16 bits"),
            file));
        return stop_with(std::move(diagnostics));
    }

    auto lowered = lower::lower_scene_commands(
        lower_inputs(root, LoweringSource{file, profile, options, content_id, resource_id_base}));
    const Provenance provenance{origins, copies, fields, root, text};
    if (!lowered) {
        place_lowering_errors(lowered.error(), provenance, diagnostics);
        return stop_with(std::move(append(diagnostics, std::move(lowered.error()))));
    }
    place_lowering_warnings(lowered->warnings, provenance, diagnostics);

    const std::uint64_t required = codegen::required_dynamic_image_slots(lowered->objects, lowered->dynamic_image_targets);
    if (required > options.limits.max_dynamic_image_targets) {
        diagnostics.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-DYNAMIC-IMAGE-CAPACITY",
                                   fmt::format("dynamic image targets exceed runtime capacity: required={} max={}",
                                               required, options.limits.max_dynamic_image_targets)),
            file));
        return stop_with(std::move(diagnostics));
    }

    auto written = write_scene_binary(*lowered, *settings, profile, options, text);
    if (!written) {
        diagnostics.push_back(
            helpers::attach_file(Diagnostic::error_with("QENC-RS-BINARY", written.error().message), file));
        return stop_with(std::move(diagnostics));
    }

    BuildOutput out = assemble_output(*lowered, *settings, *written, options, content_id, std::move(diagnostics));
    if (options.check_output) {
        // Checked on the lowered objects, whose copies tell where a made
        // name was written.
        helpers::Diagnostics refused = options.check_output(out);
        if (!refused.empty()) {
            place_refused_callbacks(refused, objects_of(root));
            frontend::place_on_scene_actions(refused, objects_of(root), text);
            project::place_header_findings(refused, copies, origins, root, text);
            for (Diagnostic& d : refused) d = helpers::attach_file(std::move(d), file);
            project::locate_diagnostic_range(text, refused);
            return stop_with(std::move(append(out.warnings, std::move(refused))));
        }
    }
    // A problem with an object's generated names is the authored object's:
    // a component member or composite part is reported at its use.
    remap_object_indices(out.objects, [&origins](std::uint64_t index) -> std::optional<std::uint64_t> {
        return index < origins.size() ? origins[static_cast<std::size_t>(index)] : index;
    });
    return out;
}

void remap_object_indices(std::span<codegen::ObjectProps> objects, const frontend::ObjectIndexMap& to) {
    for (codegen::ObjectProps& entry : objects) {
        if (!entry.object_index) continue;
        const auto moved = to(*entry.object_index);
        entry.object_index = moved ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*moved)) : std::nullopt;
    }
}

BuildResult build_scene_file_with_opts(const std::filesystem::path& path, const profile::Profile& profile,
                                       const BuildOptions& options) {
    auto text = files::read_text_file(path, project::kMaxSceneFileBytes, options.scene_streams);
    if (!text) return read_failure(path, text.error());
    return build_scene_core(*text, path, profile, options, 1);
}

BuildResult build_scene_text_with_opts(std::string_view text, const std::filesystem::path& path,
                                       const profile::Profile& profile, const BuildOptions& options) {
    return build_scene_core(text, path, profile, options, 1);
}

BuildResult build_scene_file_with_components_opts(const std::filesystem::path& path,
                                                  const std::filesystem::path& components_dir,
                                                  const profile::Profile& profile, const BuildOptions& options) {
    auto text = files::read_text_file(path, project::kMaxSceneFileBytes, options.scene_streams);
    if (!text) return read_failure(path, text.error());
    const project::LoadedComponents folder = project::load_components_dir(components_dir);
    auto merged = project::merge_components_into_scene(*text, path, folder);
    if (!merged) return std::unexpected(std::move(merged.error()));
    BuildResult built = build_scene_core(*merged, path, profile, options, 1);
    // The diagnostics name the files the authors wrote, not the merged text
    // written back.
    helpers::Diagnostics& reported = built ? built->warnings : built.error();
    project::place_merged_findings(*text, reported, components_dir, folder);
    return built;
}

}  // namespace qenc::scene
