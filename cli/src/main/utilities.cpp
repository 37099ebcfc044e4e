/*
 * Derives names and paths and words the error messages that several drivers share. scene_symbol
 * builds on label_chars and only trims its result. The path-bearing errors are plain formatters:
 * they open no file and take the failure text from the caller, so the read or parse must already
 * have failed. The asset id functions give one cell of a report, the list being made of single
 * formatted ids.
 */
#include "main/utilities.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "main/text_lists.hpp"

namespace qenc::cli {

namespace {

// Shared by the four sidecar messages so that their advice stays the same.
constexpr std::string_view kRebuild = "rebuild the scene with qenc 0.7.0";

std::string shown(const std::filesystem::path& path) { return path.string(); }

}  // namespace

// Only the ends are trimmed; inner underscores stay. "__Home Screen!" maps to "__home_screen_",
// where first is 2 and last is 12, giving the 11 characters "home_screen".
std::string scene_symbol(std::string_view name) {
    const std::string mapped = label_chars(name);
    const auto first = mapped.find_first_not_of('_');
    if (first == std::string::npos) return "scene";
    // Needs no npos test: a character other than "_" was found above, so the backward search finds
    // one too.
    const auto last = mapped.find_last_not_of('_');
    return mapped.substr(first, last - first + 1);
}

bool is_bundle_path(const std::filesystem::path& path) {
    // A leading "." alone does not start an extension; "name." has an empty one.
    const std::string name = path.filename().string();
    // The last dot decides, and filename() has already dropped the directories: "a.b.qenb" is a
    // bundle, "dir.qenb/a" is not. The comparison is case-sensitive, so "a.QENB" is refused.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return std::string_view(name).substr(dot + 1) == "qenb";
}

DriverError path_io_error(const std::filesystem::path& path, std::error_code error) {
    return error_from_message(fmt::format("{}: {}", shown(path), error.message()));
}

DriverError not_a_file_path(const std::filesystem::path& path) {
    return error_from_message(fmt::format("{}: not a file path", shown(path)));
}

// Works on a copy and swaps only the last extension, adding the dot itself: "home.v2.qenb" gives
// "home.v2.execution.json", and "home" gives "home.execution.json".
std::filesystem::path requirements_sidecar_path(const std::filesystem::path& member) {
    std::filesystem::path sidecar = member;
    sidecar.replace_extension("execution.json");
    return sidecar;
}

// This message and the invalid JSON one begin with the scene member; the two about requirements
// begin with the sidecar, as they are given no member path.
DriverError sidecar_unreadable(const std::filesystem::path& member, const std::filesystem::path& sidecar,
                               std::string_view io_error) {
    return error_from_message(fmt::format("{}: missing valid requirements sidecar {}; {}: {}", shown(member),
                                          shown(sidecar), kRebuild, io_error));
}

DriverError sidecar_invalid_json(const std::filesystem::path& member, const std::filesystem::path& sidecar,
                                 std::string_view json_error) {
    return error_from_message(fmt::format("{}: invalid requirements sidecar {}; {}: {}", shown(member),
                                          shown(sidecar), kRebuild, json_error));
}

DriverError sidecar_missing_requirements(const std::filesystem::path& sidecar) {
    return error_from_message(
        fmt::format("{}: missing requirements in {}; {}", shown(sidecar), shown(sidecar), kRebuild));
}

DriverError sidecar_invalid_requirements(const std::filesystem::path& sidecar, std::string_view json_error) {
    return error_from_message(
        fmt::format("{}: invalid requirements in {}; {}: {}", shown(sidecar), shown(sidecar), kRebuild, json_error));
}

DriverError catalog_misses_font(const std::filesystem::path& app, std::uint32_t font_id) {
    return error_from_message(fmt::format("{}: catalog misses font 0x{:08x}", shown(app), font_id));
}

std::string format_asset_id(std::uint32_t id) { return fmt::format("`0x{:08x}`", id); }

std::string asset_id_list(std::span<const std::uint32_t> ids) {
    if (ids.empty()) return "\u2014";
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The separator goes before every id but the first, so none trails at the end.
        if (i > 0) out.append(", ");
        out += format_asset_id(ids[i]);
    }
    return out;
}

nlohmann::json abi_version_json(std::uint16_t major, std::uint16_t minor) {
    nlohmann::json out = nlohmann::json::object();
    out["major"] = major;
    out["minor"] = minor;
    return out;
}

}  // namespace qenc::cli
