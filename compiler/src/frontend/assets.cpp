#include "frontend/assets.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/files.hpp"
#include "frontend/components.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::frontend {

namespace {

void add_asset(const json::Value& text, const std::filesystem::path& base, const files::PathResolver& paths,
               std::vector<std::filesystem::path>& out) {
    if (!text.is_string()) return;
    out.push_back(paths.resolve(base / text.get_ref<const std::string&>()));
}

void add_member(const json::Value& object, std::string_view key, const std::filesystem::path& base,
                const files::PathResolver& paths, std::vector<std::filesystem::path>& out) {
    if (const json::Value* value = json::member(object, key)) add_asset(*value, base, paths, out);
}

// A folder the build has just read lists the same now; should it fail, the
// files that could be listed are all that is known.
void add_component_files(const std::filesystem::path& dir, const files::PathResolver& paths,
                         std::vector<std::filesystem::path>& inputs) {
    inputs.push_back(paths.resolve(dir));
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".json") entries.push_back(it->path());
    }
    std::ranges::sort(entries, [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const std::filesystem::path& entry : entries) inputs.push_back(paths.resolve(entry));
}

// The scene as the build lowers it as far as files go: the folder's
// components merged in and every use replaced by its component's objects
// with the use's arguments substituted. The declarations go: their "$name"
// references are no files, and a component nobody uses reads none.
void expand_uses(json::Value& root, const project::Components* folder) {
    if (folder != nullptr) project::merge_components(root, *folder);
    const auto objects = root.find("objects");
    const auto components = root.find("components");
    if (objects != root.end() && objects->is_array() && components != root.end()) {
        std::vector<json::Value> list(std::make_move_iterator(objects->begin()),
                                      std::make_move_iterator(objects->end()));
        // A use that does not expand fails the build, which reports it.
        Diagnostics ignored;
        expand_user_components(list, &*components, ignored);
        *objects = json::Value(std::move(list));
    }
    root.erase("components");
}

}  // namespace

std::vector<std::filesystem::path> compile_inputs(std::span<const std::filesystem::path> scenes,
                                                  const std::optional<std::filesystem::path>& components_dir,
                                                  const std::optional<std::filesystem::path>& profile,
                                                  const files::ReadRecord& read, const files::PathResolver& paths) {
    std::vector<std::filesystem::path> inputs;
    if (profile) inputs.push_back(paths.resolve(*profile));
    // The folder is read once for every scene; one that does not load fails
    // the compile, which reports it, and adds no component.
    std::optional<project::LoadedComponents> folder;
    if (components_dir) folder.emplace(project::load_components_dir(*components_dir));
    const project::Components* loaded = folder && *folder ? &**folder : nullptr;
    for (const std::filesystem::path& scene : scenes) {
        inputs.push_back(paths.resolve(scene));
        for (std::filesystem::path& asset : scene_asset_inputs(scene, paths, loaded)) {
            inputs.push_back(std::move(asset));
        }
    }
    if (components_dir) add_component_files(*components_dir, paths, inputs);
    std::unordered_set<std::string> listed;
    for (const std::filesystem::path& input : inputs) listed.insert(input.native());
    for (std::filesystem::path& file : read.resolved(paths)) {
        if (listed.insert(file.native()).second) inputs.push_back(std::move(file));
    }
    return inputs;
}

std::vector<std::filesystem::path> scene_asset_inputs(const std::filesystem::path& scene_path,
                                                      const files::PathResolver& paths,
                                                      const project::Components* folder) {
    std::vector<std::filesystem::path> out;
    auto text = files::read_text_file(scene_path, project::kMaxSceneFileBytes);
    if (!text) return out;
    auto root = json::parse(*text);
    if (!root) return out;
    // Expanded, the scene can hold hundreds of thousands of objects.
    const json::FreedOnExit free_root(*root);
    if (root->is_object()) expand_uses(*root, folder);
    const std::filesystem::path base = scene_path.has_parent_path() ? files::folder_of_names(scene_path) : ".";
    collect_asset_references(*root, base, paths, out);
    return out;
}

void collect_asset_references(const json::Value& value, const std::filesystem::path& base,
                              const files::PathResolver& paths, std::vector<std::filesystem::path>& out) {
    if (value.is_array()) {
        for (const json::Value& element : value) collect_asset_references(element, base, paths, out);
        return;
    }
    if (!value.is_object()) return;
    if (const json::Value* icons = json::member(value, "icons"); icons && icons->is_array()) {
        for (const json::Value& icon : *icons) add_asset(icon, base, paths, out);
    }
    const json::Value* type = json::member(value, "type");
    const std::string_view kind = type && type->is_string() ? std::string_view(type->get_ref<const std::string&>()) : "";
    const widget::KindFacts& facts = widget::kind_facts(kind);
    if (facts.image_sets) {
        if (const json::Value* sets = json::member(value, "image_sets"); sets && sets->is_array()) {
            for (const json::Value& set : *sets) {
                if (!set.is_array()) continue;
                for (const json::Value& image : set) add_asset(image, base, paths, out);
            }
        }
    }
    for (const std::string_view key : facts.image_fields) add_member(value, key, base, paths, out);
    for (const std::string_view key : {"image", "font", "font_charset_file", "morph_to"}) {
        add_member(value, key, base, paths, out);
    }
    // Objects iterate their members in byte order of the keys.
    for (const auto& [key, member] : value.items()) collect_asset_references(member, base, paths, out);
}

}  // namespace qenc::frontend
