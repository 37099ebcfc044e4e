/*
 * Gathers what an SDK build directory tells about a project into one JSON object.
 * collect_build_facts finds and parses the project description, then uses the build directory
 * named there to read the configuration file and the CMake cache, and compares the three sources.
 * Gaps go into a list of missing facts and contradictions into a list of stale reasons, and the
 * two lists decide the status. Failures are reported as values: a description that is not found or
 * cannot be used gives a short object with its own status, while trouble with the other two files
 * only leaves facts out.
 */
#include "daemon/agent/build_facts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/path_resolver.hpp"
#include "core/paths.hpp"
#include "unicode/unicode.hpp"

namespace qenc::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDescriptionName = "project_description.json";
constexpr std::string_view kRuntimeComponent = "nox-qen";
// The SDK's files are small; the cap keeps a wrong path (a disk image, a
// log) from being read whole.
constexpr std::uint64_t kMaxSdkFileBytes = std::uint64_t{64} << 20;

// The zafconfig names reported, in lookup order.
constexpr std::array<std::string_view, 6> kZafconfigKeys = {
    "CONFIG_ZAF_TARGET",          "CONFIG_SPIRAM",           "CONFIG_NOX_QEN_ENABLE_JPEG",
    "CONFIG_NOX_QEN_ENABLE_IMAGE_CACHE", "CONFIG_SOC_VXA_SUPPORTED", "CONFIG_SOC_DMA2D_SUPPORTED",
};

// The error code overload keeps a failed query from throwing; a path that cannot be examined
// counts as no file.
bool is_regular(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// A given build path settles the matter: it may be the description itself or the folder holding
// it, and when neither fits, the project is not tried. Otherwise facts from another build could be
// reported for the one asked about.
std::optional<fs::path> locate_description(const std::optional<fs::path>& project,
                                           const std::optional<fs::path>& build) {
    if (build) {
        const fs::path candidate = is_regular(*build) ? *build : *build / kDescriptionName;
        if (is_regular(candidate)) return candidate;
        return std::nullopt;
    }
    if (project) {
        // The project's "build" folder is tried before the project folder itself, so a description
        // in both places is taken from "build".
        for (const fs::path& candidate : {*project / "build" / kDescriptionName, *project / kDescriptionName}) {
            if (is_regular(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

// A member that is present, a string and not blank.
bool has_text(const json::Value& object, std::string_view key) {
    const std::string* text = json::string_member(object, key);
    return text != nullptr && !is_blank(*text);
}

// Copies the member whatever its type, so a number or a blank string appears in the facts as the
// description has it.
json::Value copy_or_null(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value != nullptr ? *value : json::Value();
}

// The views point into text, which must outlive them. A final line feed adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // Without a further line feed the rest was the last line. Going on would add one to npos,
        // which wraps to zero, removes nothing and repeats the line for ever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Also accepts a name with a prefix joined by two underscores, such as "vendor__nox-qen", but not
// "my-nox-qen".
bool is_runtime_component(std::string_view name) {
    return name == kRuntimeComponent || name.ends_with("__nox-qen");
}

// The strings of an array member, other entries skipped; none for a member
// that is not an array.
std::vector<std::string> array_strings(const json::Value* array) {
    std::vector<std::string> out;
    if (array == nullptr || !array->is_array()) return out;
    for (const json::Value& entry : *array) {
        if (entry.is_string()) out.push_back(entry.get<std::string>());
    }
    return out;
}

// Both arrays of one length whose every entry is a string that is not blank.
bool aligned_components(const json::Value* names, const json::Value* paths) {
    if (names == nullptr || paths == nullptr || !names->is_array() || !paths->is_array()) return false;
    if (names->size() != paths->size()) return false;
    const auto text = [](const json::Value& entry) {
        return entry.is_string() && !is_blank(entry.get_ref<const std::string&>());
    };
    // Two empty arrays pass, since there is no entry to object to; the missing component itself is
    // noted separately.
    return std::ranges::all_of(*names, text) && std::ranges::all_of(*paths, text);
}

// Pairs names with paths by index. Lists of unequal length are paired as far as the shorter one
// goes, and the caller reports the mismatch through aligned_components.
std::vector<std::string> selected_component_paths(const json::Value* names, const json::Value* paths) {
    std::vector<std::string> selected;
    if (names != nullptr && paths != nullptr && names->is_array() && paths->is_array()) {
        const std::size_t n = std::min(names->size(), paths->size());
        for (std::size_t i = 0; i < n; ++i) {
            const json::Value& name = (*names)[i];
            const json::Value& path = (*paths)[i];
            if (name.is_string() && path.is_string() && is_runtime_component(name.get_ref<const std::string&>()))
                selected.push_back(path.get<std::string>());
        }
    }
    // Folder names are consulted only when pairing found nothing, so they never add to paths found
    // by name.
    if (!selected.empty()) return selected;
    // Without a name to pair with, a path whose last component is the
    // runtime component's folder still tells where it is.
    for (const std::string& path : array_strings(paths)) {
        const std::vector<paths::Component> parts = paths::components(path);
        if (parts.empty() || parts.back().kind != paths::ComponentKind::Name) continue;
        if (is_runtime_component(parts.back().name)) selected.push_back(path);
    }
    return selected;
}

// Tells three cases apart: no file named (path and values null), a file named but not read (only
// path set), and a file read (values an object and readable true).
struct Zafconfig {
    json::Value path;    // the file as the description names it, or null
    json::Value values;  // the six values, or null when it was not read
    bool readable = false;
};

Zafconfig read_zafconfig(const json::Value& description, const fs::path& build_dir) {
    Zafconfig config;
    const std::string* named = json::string_member(description, "config_file");
    if (named == nullptr) return config;
    const fs::path file(*named);
    config.path = files::display_path(file);
    // A relative name is the SDK's, relative to its build directory, not to
    // wherever this process runs (an absolute one stays as it is).
    auto text = files::read_text_file(build_dir / file, kMaxSdkFileBytes);
    if (!text) return config;
    config.readable = true;
    std::map<std::string, std::string> entries;
    for (std::string_view line : split_lines(*text)) {
        // Assigning through the key lets a later line replace an earlier one for the same name.
        if (auto entry = parse_zafconfig_line(line)) entries[std::move(entry->first)] = std::move(entry->second);
    }
    config.values = json::Value::object();
    for (std::string_view key : kZafconfigKeys) {
        const auto it = entries.find(std::string(key));
        // A name absent from the file is reported as null, which keeps it apart from one that is
        // switched off and reads as false.
        config.values[std::string(key)] = it != entries.end() ? config_value(it->second) : json::Value();
    }
    return config;
}

// The cache object, or null when there is no cache file.
json::Value read_cmake_cache(const fs::path& build_dir) {
    const fs::path file = build_dir / "CMakeCache.txt";
    if (!is_regular(file)) return json::Value();
    json::Value values = json::Value::object();
    // An unreadable cache gives no entries, not a different shape.
    if (auto text = files::read_text_file(file, kMaxSdkFileBytes)) {
        for (std::string_view line : split_lines(*text)) {
            auto entry = parse_cache_line(line);
            // Only selected names are kept, because the cache also holds many entries that say
            // nothing about this project.
            if (entry && is_recorded_cache_key(entry->first)) values[entry->first] = std::move(entry->second);
        }
    }
    // "values" is an object even when the file could not be read; collect_build_facts relies on
    // that when it looks up the cached target.
    return json::Value{{"path", files::display_path(file)}, {"values", std::move(values)}};
}

// Both resolve and name different folders; false when either cannot be resolved.
bool different_project(const fs::path& project, const std::string& described) {
    const auto a = files::canonical(project);
    if (!a) return false;
    const auto b = files::canonical(fs::path(described));
    if (!b) return false;
    return !paths::equal(*a, *b);
}

// The result for a description that was found but cannot be used; it names the file so that the
// reader knows which one failed.
json::Value invalid(const fs::path& source, std::string error) {
    return json::Value{{"error", std::move(error)}, {"source", files::display_path(source)}, {"status", "invalid"}};
}

}  // namespace

// y and n become booleans, a quoted text loses its outer quotes, and anything else stays a string:
// 80 gives "80", not a number. Escapes inside the quotes are kept as written.
json::Value config_value(std::string_view text) {
    if (text == "y") return true;
    if (text == "n") return false;
    // The size check keeps a lone quote, which is both first and last character, from being cut to
    // a negative length.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

// Gives the name and the raw value; turning the value into a boolean or a plain string is left to
// config_value.
std::optional<std::pair<std::string, std::string>> parse_zafconfig_line(std::string_view line) {
    line = unicode::trim(line);
    if (line.empty()) return std::nullopt;
    constexpr std::string_view kNotSet = " is not set";
    // "# CONFIG_SPIRAM is not set" has 26 characters; less 2 and 11 that leaves the 13 of the
    // name, with "n" as its value. The least size of 13 is prefix plus suffix: in "# is not set"
    // the two share a space, and the subtraction would wrap below zero.
    if (line.starts_with("# ") && line.size() >= 13 && line.ends_with(kNotSet))
        return std::pair{std::string(line.substr(2, line.size() - 2 - kNotSet.size())), std::string("n")};
    // Has to follow the test above, which would otherwise never see a switched-off option, as that
    // is written as a comment.
    if (line.starts_with('#')) return std::nullopt;
    // Splits at the first equals sign, so a value may contain others.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

// An entry reads NAME:TYPE=VALUE and the type is dropped. The equals sign is sought only after the
// first colon, so "QEN_DIR:PATH=C:/x" gives QEN_DIR and "C:/x", with the colon in the value
// untouched.
std::optional<std::pair<std::string, json::Value>> parse_cache_line(std::string_view line) {
    line = unicode::trim(line);
    if (line.empty() || line.starts_with('#')) return std::nullopt;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(colon + 1);
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(line.substr(0, colon)), config_value(rest.substr(eq + 1))};
}

// Also weeds out help lines starting with "//" that happen to contain a colon and an equals sign,
// since none of these names begins that way.
bool is_recorded_cache_key(std::string_view name) {
    return name == "ZAF_TARGET" || name == "QENC_EXECUTABLE" || name.starts_with("QEN_") ||
           name.starts_with("CMAKE_PROJECT_");
}

json::Value collect_build_facts(const std::optional<fs::path>& project, const std::optional<fs::path>& build) {
    const std::optional<fs::path> source = locate_description(project, build);
    if (!source) {
        return json::Value{
            {"message", "NOX-ZAF project_description.json was not found; target-specific facts remain unknown"},
            {"requested", build ? json::Value(files::display_path(*build)) : json::Value()},
            {"status", "unavailable"},
        };
    }

    auto text = files::read_text_file(*source, kMaxSdkFileBytes);
    if (!text) return invalid(*source, "read project_description.json: " + text.error().message);
    auto parsed = json::parse(*text);
    if (!parsed) return invalid(*source, "parse project_description.json: " + parsed.error().message());
    const json::Value& d = *parsed;
    // Valid JSON can still be an array or a plain value, which has no members to look up below.
    if (!d.is_object()) return invalid(*source, "project_description.json must contain an object");

    // A blank build_dir names no folder: the cache is looked for beside the
    // description, as when the description names none.
    const std::string* described_build = json::string_member(d, "build_dir");
    const fs::path build_dir = described_build != nullptr && !is_blank(*described_build)
                                   ? fs::path(*described_build)
                                   : source->parent_path();

    const Zafconfig zafconfig = read_zafconfig(d, build_dir);
    const json::Value* component_names = json::member(d, "build_components");
    const json::Value* component_paths = json::member(d, "build_component_paths");
    const std::vector<std::string> selected_paths = selected_component_paths(component_names, component_paths);
    const std::vector<std::string> names = array_strings(component_names);
    // Judged by the names alone, while the paths may come from folder names; so paths can be
    // listed although selected is false.
    const bool selected = std::ranges::any_of(names, [](const std::string& n) { return is_runtime_component(n); });
    json::Value cmake_cache = read_cmake_cache(build_dir);

    const std::string* target = json::string_member(d, "target");
    const json::Value* zaf_target =
        zafconfig.readable ? json::member(zafconfig.values, "CONFIG_ZAF_TARGET") : nullptr;
    // config_value turns a bare y or n into a boolean and an absent key is null, so the type is
    // checked before get_ref, which throws on anything but a string.
    const bool zaf_target_text = zaf_target != nullptr && zaf_target->is_string();

    json::Value missing = json::Value::array();
    for (std::string_view key : {"project_name", "project_path", "build_dir", "target"}) {
        if (!has_text(d, key)) missing.push_back(std::string(key));
    }
    if (!selected) missing.push_back("nox-qen component selection");
    // One blank path among the selected ones is enough to count the path as missing.
    if (selected_paths.empty() || std::ranges::any_of(selected_paths, [](const std::string& p) { return is_blank(p); }))
        missing.push_back("nox-qen component path");
    if (!aligned_components(component_names, component_paths)) missing.push_back("aligned component names and paths");
    if (!zafconfig.readable) missing.push_back("readable zafconfig");
    if (!zaf_target_text) missing.push_back("zafconfig CONFIG_ZAF_TARGET");

    // Each comparison needs both sides. A side that is absent is no contradiction, so it adds
    // nothing here.
    json::Value stale = json::Value::array();
    if (zaf_target_text && target != nullptr && zaf_target->get_ref<const std::string&>() != *target)
        stale.push_back("zafconfig target differs from project_description.json");
    // A cache without the target entry is passed over in silence. This must run before the cache
    // is moved into the facts below.
    if (!cmake_cache.is_null() && target != nullptr) {
        const std::string* cached = json::string_member(cmake_cache.at("values"), "ZAF_TARGET");
        if (cached != nullptr && *cached != *target) stale.push_back("CMakeCache target differs from project_description.json");
    }
    const std::string* project_path = json::string_member(d, "project_path");
    if (project && project_path != nullptr && different_project(*project, *project_path))
        stale.push_back("build description belongs to a different project");

    // Missing facts outrank contradictions, so an "incomplete" result can still carry stale
    // reasons; "observed" needs both lists empty.
    const char* status = !missing.empty() ? "incomplete" : !stale.empty() ? "stale" : "observed";

    json::Value facts = json::Value::object();
    // Shows what the description says, not the folder used: with a blank build_dir the files were
    // looked for beside the description.
    facts["build_dir"] = copy_or_null(d, "build_dir");
    facts["cmake_cache"] = std::move(cmake_cache);
    facts["component"] = json::Value{
        {"name", std::string(kRuntimeComponent)}, {"paths", selected_paths}, {"selected", selected}};
    facts["missing"] = std::move(missing);
    facts["project_name"] = copy_or_null(d, "project_name");
    facts["project_path"] = copy_or_null(d, "project_path");
    facts["project_version"] = copy_or_null(d, "project_version");
    facts["source"] = files::display_path(*source);
    facts["stale_reasons"] = std::move(stale);
    facts["status"] = status;
    facts["target"] = json::Value{{"max_revision", copy_or_null(d, "max_rev")},
                                  {"min_revision", copy_or_null(d, "min_rev")},
                                  {"zaf_target", copy_or_null(d, "target")}};
    facts["zaf_path"] = copy_or_null(d, "zaf_path");
    facts["zaf_revision"] = copy_or_null(d, "git_revision");
    facts["zafconfig"] = json::Value{{"path", zafconfig.path}, {"values", zafconfig.values}};
    return facts;
}

}  // namespace qenc::agent
