#include "project/components.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/read_record.hpp"
#include "core/utf8.hpp"
#include "project/source_ranges.hpp"
#include "unicode/text.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;

namespace {

std::unexpected<helpers::Diagnostics> fail(std::string_view code, std::string message) {
    return std::unexpected(helpers::Diagnostics{Diagnostic::error_with(code, std::move(message))});
}

// The component a file name defines: the name without its last extension
// when that extension is exactly "json" and the dot is not the first
// character (".json" has no extension).
std::optional<std::string_view> component_name(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name.substr(dot + 1) != "json") return std::nullopt;
    return file_name.substr(0, dot);
}

struct ComponentFile {
    std::string file_name;  // bytes as listed
    std::filesystem::path path;
};

}  // namespace

std::expected<Components, helpers::Diagnostics> load_components_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        return fail("QENC-RS-COMPONENTS-IO",
                    fmt::format("cannot read components directory {}: {}", files::display_path(dir), ec.message()));
    }
    std::vector<ComponentFile> found;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail("QENC-RS-COMPONENTS-IO", ec.message());
        std::error_code kind_ec;
        // symlink_status: a link is no component, whatever it points at.
        const std::filesystem::file_status status = it->symlink_status(kind_ec);
        if (kind_ec || !std::filesystem::is_regular_file(status)) continue;
        std::string file_name = it->path().filename().native();
        if (!component_name(file_name)) continue;
        found.push_back(ComponentFile{std::move(file_name), it->path()});
    }
    if (ec) return fail("QENC-RS-COMPONENTS-IO", ec.message());
    // A component added or removed changes what a build merges.
    files::note_read(dir);
    // The listing order is the file system's; byte order of the names makes
    // the merge and the failure reported the same on every machine.
    std::ranges::sort(found, {}, &ComponentFile::file_name);

    Components components;
    for (const ComponentFile& file : found) {
        auto text = files::read_text_file(file.path, kMaxSceneFileBytes);
        if (!text) {
            return fail("QENC-RS-COMPONENTS-IO",
                        fmt::format("{}: {}", files::display_path(file.path), text.error().message));
        }
        auto parsed = json::parse(*text);
        if (!parsed) {
            // Placed in the file, where the author can mend it.
            Diagnostic d = Diagnostic::error_with(
                "QENC-RS-COMPONENTS-JSON",
                fmt::format("{}: {}", files::display_path(file.path), parsed.error().message()));
            d.file = files::display_path(file.path);
            d.range = syntax_error_range(*text, parsed.error());
            return std::unexpected(helpers::Diagnostics{std::move(d)});
        }
        const std::string_view name = *component_name(file.file_name);
        std::string key = utf8::is_valid(name) ? std::string(name) : std::string();
        components.insert_or_assign(key, std::move(*parsed));
        components.texts.insert_or_assign(std::move(key), std::move(*text));
    }
    return components;
}

std::expected<std::string, helpers::Diagnostics> merge_components_into_scene(std::string_view text,
                                                                              const helpers::SceneFile& path,
                                                                              const std::filesystem::path& dir) {
    return merge_components_into_scene(text, path, load_components_dir(dir));
}

std::expected<std::string, helpers::Diagnostics> merge_components_into_scene(std::string_view text,
                                                                              const helpers::SceneFile& path,
                                                                              const LoadedComponents& folder) {
    auto root = json::parse(text);
    if (!root) {
        Diagnostic d = Diagnostic::error_with("QENC-RS-JSON-SYNTAX",
                                              fmt::format("JSON syntax error: {}", root.error().message()));
        d.file = path ? files::display_path(*path) : std::string();
        // Placed as the lint places it in a scene read without a folder.
        d.range = syntax_error_range(text, root.error());
        return std::unexpected(helpers::Diagnostics{std::move(d)});
    }
    if (!folder) return std::unexpected(folder.error());
    if (!root->is_object()) return fail("QENC-RS-SCENE-TYPE", "scene root must be a JSON object");
    merge_components(*root, *folder);
    return json::to_compact(*root);
}

void merge_components(json::Value& root, const Components& folder) {
    std::map<std::string, json::Value> components(folder.begin(), folder.end());
    if (auto own = root.find("components"); own != root.end()) {
        if (own->is_object()) {
            for (auto& [name, definition] : own->items()) components.try_emplace(name, std::move(definition));
        }
        root.erase(own);
    }
    json::Value merged = json::Value::object();
    for (auto& [name, definition] : components) merged[name] = std::move(definition);
    root["components"] = std::move(merged);
}

void place_in_component_files(std::span<Diagnostic> diagnostics, const std::filesystem::path& dir,
                              const Components& folder, std::span<const std::string> scene_names) {
    constexpr std::string_view kPrefix = "$.components.";
    std::map<std::string, SourceIndex, std::less<>> indices;
    for (Diagnostic& d : diagnostics) {
        if (!d.path || !d.path->starts_with(kPrefix)) continue;
        const std::string_view rest = std::string_view(*d.path).substr(kPrefix.size());
        // The longest name the path begins with: "card.large" before "card".
        const std::string* name = nullptr;
        const auto consider = [&](const std::string& candidate) {
            if (candidate.empty() || !rest.starts_with(candidate)) return;
            const std::string_view after = rest.substr(candidate.size());
            if (!after.empty() && after.front() != '.' && after.front() != '[') return;
            if (name == nullptr || candidate.size() > name->size()) name = &candidate;
        };
        for (const auto& [candidate, definition] : folder) consider(candidate);
        for (const std::string& candidate : scene_names) consider(candidate);
        // A component of the scene's own is placed in the scene.
        if (name == nullptr || !folder.contains(*name)) continue;
        const std::string inside = fmt::format("${}", rest.substr(name->size()));
        const std::string outside = fmt::format("{}{}", kPrefix, *name);
        if (d.message.starts_with(outside)) d.message = "$" + d.message.substr(outside.size());
        d.path = inside;
        d.file = files::display_path(dir / (*name + ".json"));
        d.range.reset();
        if (const auto text = folder.texts.find(*name); text != folder.texts.end()) {
            // One index per file: its scans serve every finding placed in it.
            SourceIndex& index = indices.try_emplace(*name, text->second).first->second;
            locate_by_path(index, std::span(&d, 1));
        }
        // A definition wrapped in its own name, as a scene's "components"
        // holds it: that key is no mistyped one.
        const json::Value& definition = folder.at(*name);
        if (inside == fmt::format("$.{}", *name) && definition.is_object() && definition.size() == 1 &&
            definition.contains(*name)) {
            d.suggestions = {diagnostics::Suggestion::plain(fmt::format(
                "The file holds the definition itself ({{\"params\": ..., \"objects\": ...}}), not wrapped in {}",
                text::quoted(*name)))};
        }
    }
}

void place_merged_findings(std::string_view scene_text, std::span<Diagnostic> diagnostics,
                           const std::filesystem::path& dir, const LoadedComponents& folder) {
    relocate_ranges(scene_text, diagnostics);
    if (!folder) return;
    const bool in_components = std::ranges::any_of(
        diagnostics, [](const Diagnostic& d) { return d.path && d.path->starts_with("$.components."); });
    std::vector<std::string> scene_names;
    if (in_components) {
        // The scene's own declarations, which the folder did not replace.
        const auto root = json::parse(scene_text);
        const json::Value* own = root ? json::member(*root, "components") : nullptr;
        if (own != nullptr && own->is_object()) {
            for (const auto& [name, definition] : own->items()) {
                if (!folder->contains(name)) scene_names.push_back(name);
            }
        }
    }
    place_in_component_files(diagnostics, dir, *folder, scene_names);
}

}  // namespace qenc::project
