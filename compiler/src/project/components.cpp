#include "project/components.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/utf8.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;

namespace {

std::unexpected<helpers::Diagnostics> fail(std::string_view code, std::string message) {
    return std::unexpected(helpers::Diagnostics{Diagnostic::error_with(code, std::move(message))});
}

// "json" after the last dot, that dot not the name's first character.
bool has_json_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

}  // namespace

std::expected<Components, helpers::Diagnostics> load_components_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        return fail("QENC-RS-COMPONENTS-IO",
                    fmt::format("cannot read components directory {}: {}", files::display_path(dir), ec.message()));
    }
    std::vector<std::filesystem::path> found;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail("QENC-RS-COMPONENTS-IO", ec.message());
        std::error_code kind_ec;
        // symlink_status: a link is no component, whatever it points at.
        const std::filesystem::file_status status = it->symlink_status(kind_ec);
        if (kind_ec || !std::filesystem::is_regular_file(status)) continue;
        if (!has_json_extension(it->path().filename().string())) continue;
        found.push_back(it->path());
    }
    if (ec) return fail("QENC-RS-COMPONENTS-IO", ec.message());
    std::ranges::sort(found);

    Components components;
    for (const std::filesystem::path& file : found) {
        auto text = files::read_text_file(file, kMaxSceneFileBytes);
        if (!text) {
            return fail("QENC-RS-COMPONENTS-IO",
                        fmt::format("{}: {}", files::display_path(file), text.error().message));
        }
        auto parsed = json::parse(*text);
        if (!parsed) {
            return fail("QENC-RS-COMPONENTS-JSON",
                        fmt::format("{}: {}", files::display_path(file), parsed.error().message()));
        }
        const std::string stem = file.stem().string();
        std::string name = utf8::is_valid(stem) ? stem : std::string();
        components.insert_or_assign(std::move(name), std::move(*parsed));
    }
    return components;
}

std::expected<std::string, helpers::Diagnostics> merge_components_into_scene(std::string_view text,
                                                                              const helpers::SceneFile& path,
                                                                              const std::filesystem::path& dir) {
    auto root = json::parse(text);
    if (!root) {
        Diagnostic d = Diagnostic::error_with("QENC-RS-JSON-SYNTAX",
                                              fmt::format("JSON syntax error: {}", root.error().message()));
        d.file = path ? files::display_path(*path) : std::string();
        return std::unexpected(helpers::Diagnostics{std::move(d)});
    }
    auto components = load_components_dir(dir);
    if (!components) return std::unexpected(std::move(components.error()));
    if (!root->is_object()) return fail("QENC-RS-SCENE-TYPE", "scene root must be a JSON object");

    if (auto own = root->find("components"); own != root->end()) {
        if (own->is_object()) {
            for (auto& [name, definition] : own->items()) components->try_emplace(name, std::move(definition));
        }
        root->erase(own);
    }
    json::Value merged = json::Value::object();
    for (auto& [name, definition] : *components) merged[name] = std::move(definition);
    (*root)["components"] = std::move(merged);
    return json::to_compact(*root);
}

}  // namespace qenc::project
