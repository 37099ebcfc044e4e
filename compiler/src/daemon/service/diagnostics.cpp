/*
 * Lints scenes for an editor, once on request or repeatedly for watched paths. A watch stores the
 * list it answered with in service.watched, under the canonical path. A later change is linted
 * again and compared with that stored list, and only a real difference replaces it and queues a
 * notification. Watched scenes are read from the text held by an open project before the file on
 * disk.
 */
#include "daemon/service/diagnostics.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "daemon/service/params.hpp"
#include "diagnose/build.hpp"
#include "lint/lint.hpp"

namespace qenc::daemon {

namespace {

using diagnostics::Diagnostic;
using List = std::vector<Diagnostic>;

// What an editor shows as "the problem": ranges and suggestions may move as
// the text around them changes without the problem changing.
bool same_problems(const List& a, const List& b) {
    // The comparison goes pair by pair in order, so the same problems listed in a different order
    // count as a change.
    return std::ranges::equal(a, b, [](const Diagnostic& x, const Diagnostic& y) {
        return x.code == y.code && x.severity == y.severity && x.message == y.message && x.path == y.path;
    });
}

// A watched scene is linted from the text the first project (in root order)
// holds for it, else from the file.
List lint_watched(const QenService& service, const std::filesystem::path& path) {
    // Held text comes first because it may contain edits that are not yet saved to the file.
    for (const auto& [root, project] : service.projects) {
        if (const auto held = project.screens.find(path); held != project.screens.end())
            return project::diagnose_scene_core(held->second, path);
    }
    return project::diagnose_scene_file(path);
}

json::Value watch_result(const std::filesystem::path& path, const List& list) {
    json::Value result = json::Value::object();
    result["diagnostics"] = diagnostics::to_value(list);
    result["path"] = files::display_path(path);
    return result;
}

}  // namespace

// Without a level the check is the schema one. The compile level also needs a target, so a bad
// pixelFormat is an error there but goes unnoticed at the schema level.
std::expected<json::Value, ServiceError> pull_diagnostics(const json::Value& params) {
    bool compile = false;
    if (const json::Value* level = json::member(params, "level")) {
        if (!level->is_string() || (*level != "schema" && *level != "compile"))
            return std::unexpected(ServiceError::text("level must be `schema` or `compile`"));
        compile = *level == "compile";
    }
    std::optional<ServiceTarget> target;
    if (compile) {
        auto built = service_target(params);
        if (!built) return std::unexpected(std::move(built.error()));
        target = std::move(*built);
    }
    const auto path = optional_str_param(params, "path");
    // Text wins over path when both are given. The path then just tells the linter which file the
    // text belongs to, and the linted content is the text.
    if (const auto text = optional_str_param(params, "text")) {
        const project::SceneFile file = path ? project::SceneFile(*path) : std::nullopt;
        return diagnostics::to_value(target ? project::diagnose_scene_text_with_profile(*text, file, target->profile, target->limits)
                               : project::diagnose_scene_core(*text, file));
    }
    if (path) {
        return diagnostics::to_value(target ? project::diagnose_scene_file_with_profile(*path, target->profile, target->limits)
                               : project::diagnose_scene_file(*path));
    }
    return std::unexpected(ServiceError::missing_field("path or text"));
}

// The reply carries the first list, and the same list becomes the baseline for later
// notifications. Watching a path again replaces its baseline.
std::expected<json::Value, ServiceError> watch_diagnostics(QenService& service, const json::Value& params) {
    auto given = required_str_param(params, "path");
    if (!given) return std::unexpected(std::move(given.error()));
    const std::filesystem::path path = canonical_path(*given);
    List list = lint_watched(service, path);
    json::Value result = watch_result(path, list);
    service.watched.insert_or_assign(path, std::move(list));
    return result;
}

std::expected<json::Value, ServiceError> unwatch_diagnostics(QenService& service, const json::Value& params) {
    auto given = required_str_param(params, "path");
    if (!given) return std::unexpected(std::move(given.error()));
    // The key is built as in watch_diagnostics, so both spellings of a path reach the same entry.
    // Erasing a path that is not watched does nothing and still answers true.
    service.watched.erase(canonical_path(*given));
    json::Value result = json::Value::object();
    result["unwatched"] = true;
    return result;
}

void notify_watched_diagnostics(QenService& service, const std::filesystem::path& path) {
    const auto watched = service.watched.find(path);
    if (watched == service.watched.end()) return;
    List list = lint_watched(service, path);
    // The old baseline stays when just ranges or suggestions moved. That loses nothing, since
    // those fields are not compared.
    if (same_problems(list, watched->second)) return;
    Response note;
    note.method = "diagnostics/notify";
    note.ok = true;
    note.result = watch_result(path, list);
    // The list is moved into the baseline only after the notification has been built from it.
    watched->second = std::move(list);
    service.notifications.push_back(std::move(note));
}

}  // namespace qenc::daemon
