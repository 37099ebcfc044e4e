/*
 * Assembles the doctor report as one JSON object from the build facts, the service's method table,
 * fixed lists and a directory listing of scene files. Both functions work from their arguments and
 * the current file system, and keep nothing between calls.
 */
#include "daemon/agent/doctor.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "daemon/agent/build_facts.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/version.hpp"
#include "daemon/methods.hpp"

namespace qenc::agent {

namespace fs = std::filesystem;

std::vector<std::string> project_scenes(const std::optional<fs::path>& project) {
    if (!project) return {};
    std::error_code ec;
    const fs::path scenes = *project / "scenes";
    // A "scenes" that is a regular file counts as absent, so the root is listed instead.
    const fs::path folder = fs::is_directory(scenes, ec) ? scenes : *project;
    if (!fs::is_directory(folder, ec)) return {};

    // Only the name is looked at: an entry's kind is not tested.
    std::vector<fs::path> found;
    // The error code replaces exceptions: a folder that cannot be opened gives no entries, and a
    // failure midway ends the loop with those found so far.
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        // The match is case-sensitive and looks at the last extension only: "a.api.json" is
        // listed, "a.JSON" is not.
        if (entry.extension() == ".json") found.push_back(entry);
    }
    // Directory iteration has no specified order.
    std::ranges::stable_sort(found, paths::Less{});

    std::vector<std::string> shown;
    shown.reserve(found.size());
    for (const fs::path& entry : found) shown.push_back(files::display_path(folder / entry.filename()));
    return shown;
}

json::Value doctor_document_with_build(const std::optional<fs::path>& project, const std::optional<fs::path>& build) {
    json::Value build_contract = collect_build_facts(project, build);

    json::Value methods = json::Value::array();
    for (std::string_view method : daemon::METHODS) methods.push_back(std::string(method));

    json::Value document = json::Value::object();
    document["qenc"] = std::string(kVersion);
    document["commands"] =
        json::Value::array({"cards", "diagnose", "compile", "pack", "schema", "compatibility", "doctor"});
    document["diagnostic_levels"] = json::Value::array({"schema", "compile"});
    document["daemon_methods"] = std::move(methods);
    document["sidecars"] = json::Value::array({"*.api.json"});
    // Without a project the key stays, holding null.
    document["project"] = project ? json::Value(files::display_path(*project)) : json::Value();
    document["scenes"] = project_scenes(project);
    document["build_contract"] = std::move(build_contract);
    return document;
}

}  // namespace qenc::agent
