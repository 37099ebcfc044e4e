#include "scene/link/link.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "frontend/flow_layout/object_keys.hpp"
#include "frontend/origins.hpp"
#include "frontend/preprocess.hpp"
#include "json/json.hpp"
#include "project/components.hpp"
#include "lint/lint.hpp"
#include "lowering/helpers/event_entry.hpp"
#include "project/source_ranges.hpp"

namespace qenc::scene {

using diagnostics::Diagnostic;

namespace {

void append(helpers::Diagnostics& to, helpers::Diagnostics&& more) {
    std::ranges::move(more, std::back_inserter(to));
}

// Phase 1 for one file: its parsed document, or nothing after its
// diagnostics were appended.
// `authored` receives the file's text as read, which the ranges of the
// scene's diagnostics are found in later.
std::optional<json::Value> read_linked_scene(const std::filesystem::path& path,
                                             const std::optional<std::filesystem::path>& components_dir,
                                             const project::LoadedComponents* folder, files::Streams streams,
                                             std::string& authored, helpers::Diagnostics& collected) {
    const helpers::SceneFile file = path;
    auto read = files::read_text_file(path, project::kMaxSceneFileBytes, streams);
    if (!read) {
        collected.push_back(project::scene_read_error(path, read.error()));
        return std::nullopt;
    }
    authored = std::move(*read);
    std::string merged_text;
    std::string_view text = authored;
    if (folder != nullptr) {
        auto merged = project::merge_components_into_scene(text, file, *folder);
        if (!merged) {
            // A component's own problem names the component in its message;
            // the report still belongs to the scene that could not be merged.
            for (Diagnostic& d : merged.error()) {
                if (!d.file) d = helpers::attach_file(std::move(d), file);
            }
            append(collected, std::move(merged.error()));
            return std::nullopt;
        }
        merged_text = std::move(*merged);
        text = merged_text;
    }
    helpers::Diagnostics lint = project::diagnose_scene_core(text, file);
    if (diagnostics::has_error(lint)) {
        // Found in the merged text: placed in the files the authors wrote.
        if (folder != nullptr) project::place_merged_findings(authored, lint, *components_dir, *folder);
        append(collected, std::move(lint));
        return std::nullopt;
    }
    auto parsed = json::parse(text);
    if (!parsed) {
        // The lint reads with the same reader; should the two ever disagree,
        // the scene must still not vanish without a reason, which would shift
        // the ids of the scenes after it.
        append(collected, std::move(lint));
        collected.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-JSON-SYNTAX", fmt::format("JSON syntax error: {}", parsed.error().message())),
            file));
        return std::nullopt;
    }
    return std::move(*parsed);
}

const json::Value::array_t* objects_of(const json::Value& document) {
    const json::Value* objects = json::member(document, "objects");
    return objects != nullptr && objects->is_array() ? &objects->get_ref<const json::Value::array_t&>() : nullptr;
}

std::optional<std::uint32_t> object_index(std::size_t i) {
    if (i > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(i);
}

// A goto must name a scene of this compile by its position.
void check_goto_targets(const std::vector<LinkedDocument>& scenes, helpers::Diagnostics& collected) {
    const std::uint64_t count = scenes.size();
    for (const auto& [path, document] : scenes) {
        const json::Value::array_t* objects = objects_of(document);
        if (objects == nullptr) continue;
        for (std::size_t i = 0; i < objects->size(); ++i) {
            const json::Value* events = json::member((*objects)[i], "events");
            if (events == nullptr || !events->is_array()) continue;
            for (std::size_t j = 0; j < events->size(); ++j) {
                const json::Value& event = (*events)[j];
                const std::string* action = json::string_member(event, "action");
                if (action == nullptr || *action != "goto") continue;
                const json::Value* target = json::member(event, "scene");
                if (target == nullptr) continue;
                if (const auto id = json::as_u64(*target); id && *id < count) continue;
                Diagnostic d = Diagnostic::warning_with(
                    "QENC-RS-GOTO-SCENE-UNKNOWN",
                    fmt::format("goto target {} does not exist in this compile (valid scene ids: 0..{})",
                                json::debug_notation(*target), count - 1));
                d.file = files::display_path(path);
                d.path = fmt::format("$.objects[{}].events[{}].scene", i, j);
                d.object_index = object_index(i);
                d.property = "events";
                collected.push_back(std::move(d));
            }
        }
    }
}

// The scene's own objects behind the registry's, with every index that
// names an object moved past them.
void inject_registry(json::Value& document, const std::vector<json::Value>& registry) {
    if (!document.is_object() || document.empty()) return;
    json::Value* objects = document.contains("objects") ? &document["objects"] : nullptr;
    if (objects == nullptr || !objects->is_array()) return;
    const std::uint64_t shift = registry.size();
    json::Value::array_t combined;
    combined.reserve(registry.size() + objects->size());
    for (const json::Value& object : registry) {
        combined.push_back(object);
        combined.back()[std::string(flow_layout::kRegistryCarrierKey)] = true;
    }
    for (json::Value& object : *objects) {
        if (object.is_object()) {
            context::shift_object_index(object, "parent", shift);
            if (json::Value* events = object.contains("events") ? &object["events"] : nullptr;
                events != nullptr && events->is_array()) {
                for (json::Value& event : *events) {
                    if (event.is_object()) context::shift_event_indices(event, shift);
                }
            }
        }
        combined.push_back(std::move(object));
    }
    *objects = std::move(combined);
    // A top-level action becomes an event of its source object as written;
    // the copies of a component move their indices as they are made.
    if (json::Value* actions = document.contains("actions") ? &document["actions"] : nullptr;
        actions != nullptr && actions->is_array()) {
        for (json::Value& action : *actions) {
            if (action.is_object()) context::shift_event_indices(action, shift);
        }
    }
}

// Object i of a linked build is the scene's object i - R; the registry's
// carriers in front stand for nothing the author wrote.
std::optional<std::uint64_t> authored_object(std::uint64_t index, std::uint64_t registry_count) {
    if (index < registry_count) return std::nullopt;
    return index - registry_count;
}

// The registry's carriers are the compile's own objects, placed in front of
// every scene: a warning about one tells the author nothing their scene's
// own reports do not, and it would differ from the scene's build. Its
// errors are moved to `carriers`: the scene that named the file reports the
// same fault at its own object, so they are needed only where nothing else
// says why the compile failed.
void drop_registry_warnings(helpers::Diagnostics& diagnostics, std::uint64_t registry_count,
                            helpers::Diagnostics& carriers) {
    const auto names_registry = [registry_count](std::string_view text) {
        const auto reference = frontend::leading_object_reference(text, true);
        return reference && reference->first < registry_count;
    };
    std::erase_if(diagnostics, [&](Diagnostic& d) {
        const bool about_carrier = (d.object_index && *d.object_index < registry_count) ||
                                   (d.path && names_registry(*d.path)) || names_registry(d.message);
        if (!about_carrier) return false;
        if (d.severity == diagnostics::Severity::Error) carriers.push_back(std::move(d));
        return true;
    });
}

}  // namespace

LinkedDocument preprocess_linked_scene(const LinkedDocument& scene) {
    LinkedDocument copy = scene;
    if (copy.second.is_object()) {
        helpers::Diagnostics ignored;
        frontend::preprocess_scene(copy.second, ignored);
    }
    return copy;
}

void remap_registry_diagnostics(std::span<Diagnostic> diagnostics, std::uint64_t registry_count) {
    frontend::remap_object_references(diagnostics, [registry_count](std::uint64_t index) {
        return authored_object(index, registry_count);
    });
}

std::expected<LinkedScenes, helpers::Diagnostics> link_scene_files(
    std::span<const std::filesystem::path> scene_paths, const std::optional<std::filesystem::path>& components_dir,
    const profile::Profile& profile, const BuildOptions& options) {
    // The registry and every scene's build resolve a file the scenes share once.
    const files::PathResolver own_paths;
    const files::PathResolver& paths = options.paths != nullptr ? *options.paths : own_paths;
    helpers::Diagnostics collected;
    std::vector<LinkedDocument> parsed;
    // Each parsed scene's text as the author wrote it: ranges found in the
    // rebuilt one-line text mean nothing in the author's file.
    std::vector<std::string> authored;
    // The components folder is read once for every scene.
    std::optional<project::LoadedComponents> folder;
    if (components_dir) folder.emplace(project::load_components_dir(*components_dir));
    for (const std::filesystem::path& path : scene_paths) {
        std::string text;
        if (auto document = read_linked_scene(path, components_dir, folder ? &*folder : nullptr, options.scene_streams,
                                              text, collected)) {
            parsed.emplace_back(path, std::move(*document));
            authored.push_back(std::move(text));
        }
    }
    if (diagnostics::has_error(collected)) return std::unexpected(std::move(collected));

    check_goto_targets(parsed, collected);

    std::vector<json::Value> registry;
    if (parsed.size() > 1) {
        std::vector<LinkedDocument> preprocessed;
        preprocessed.reserve(parsed.size());
        for (const LinkedDocument& scene : parsed) preprocessed.push_back(preprocess_linked_scene(scene));
        auto built = build_resource_registry(preprocessed, options.limits.max_font_packs, paths);
        if (!built) {
            append(collected, std::move(built.error()));
            return std::unexpected(std::move(collected));
        }
        registry = std::move(*built);
    }
    const std::uint64_t registry_count = registry.size();

    LinkedScenes linked;
    helpers::Diagnostics carriers;  // errors about the registry's objects
    for (std::size_t k = 0; k < parsed.size(); ++k) {
        auto& [path, document] = parsed[k];
        inject_registry(document, registry);
        const std::string text = json::to_compact(document);

        BuildOptions scene_options = options;
        scene_options.paths = &paths;
        scene_options.scene_id =
            static_cast<std::uint32_t>(std::min<std::size_t>(k, std::numeric_limits<std::uint32_t>::max()));
        // Each scene numbers its resources in a range of its own. Past scene
        // 65535 the base would leave 32 bits, but such a scene id is refused
        // by the build before any resource is numbered.
        const std::uint64_t base = std::uint64_t{k} * 65536 + 1;
        const auto resource_id_base =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(base, std::numeric_limits<std::uint32_t>::max()));

        auto built = build_scene_core(text, path, profile, scene_options, resource_id_base);
        helpers::Diagnostics& reported = built ? built->warnings : built.error();
        const std::size_t carried = carriers.size();
        drop_registry_warnings(reported, registry_count, carriers);
        const std::span<Diagnostic> scene_carriers = std::span(carriers).subspan(carried);
        remap_registry_diagnostics(scene_carriers, registry_count);
        remap_registry_diagnostics(reported, registry_count);
        if (built) {
            // Generated names' problems are reported on the authored objects too.
            remap_object_indices(built->objects, [registry_count](std::uint64_t index) {
                return authored_object(index, registry_count);
            });
        }
        for (const std::span<Diagnostic> found : {std::span<Diagnostic>(reported), scene_carriers}) {
            if (folder) {
                project::place_merged_findings(authored[k], found, *components_dir, *folder);
            } else {
                project::relocate_ranges(authored[k], found);
            }
        }
        append(collected, std::move(reported));
        reported.clear();
        if (built) linked.outputs.push_back(std::move(*built));
    }
    // A failed compile always says why.
    if (!diagnostics::has_error(collected)) append(collected, std::move(carriers));
    if (diagnostics::has_error(collected)) return std::unexpected(std::move(collected));
    linked.warnings = std::move(collected);
    return linked;
}

PackResult compile_scene_files_with_components_deployable_opts(
    std::span<const std::filesystem::path> scene_paths, const std::optional<std::filesystem::path>& components_dir,
    const profile::Profile& profile, const PackOptions& options) {
    auto linked = link_scene_files(scene_paths, components_dir, profile, options.build);
    if (!linked) return std::unexpected(std::move(linked.error()));
    return pack_scene_bundle(std::move(linked->outputs), std::move(linked->warnings), profile.target_profile_id,
                             profile.resource_alignment, options);
}

}  // namespace qenc::scene
