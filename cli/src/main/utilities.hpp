#pragma once
// Small utilities the drivers share: the cap of their text sidecar reads,
// scene symbols, the bundle-path test, path-bearing error values and the
// messages of bundle packaging and font-link, the report cell of asset ids
// and the ABI version object.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

#include "main/driver_error.hpp"

namespace qenc::cli {

// Execution plans and other JSON sidecars.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{256} << 20;

// The C identifier stem of a scene name: ASCII letters lower-cased, digits
// kept, every other character "_", leading and trailing "_" removed, "scene"
// when nothing is left. A leading digit stays.
std::string scene_symbol(std::string_view name);

// True when the final component's extension is exactly "qenb".
bool is_bundle_path(const std::filesystem::path& path);

// "{path}: {I/O error text}".
DriverError path_io_error(const std::filesystem::path& path, std::error_code error);
// "{path}: not a file path".
DriverError not_a_file_path(const std::filesystem::path& path);

// Messages about the requirements sidecar ("<member stem>.execution.json")
// of a scene member.
std::filesystem::path requirements_sidecar_path(const std::filesystem::path& member);
DriverError sidecar_unreadable(const std::filesystem::path& member, const std::filesystem::path& sidecar,
                               std::string_view io_error);
DriverError sidecar_invalid_json(const std::filesystem::path& member, const std::filesystem::path& sidecar,
                                 std::string_view json_error);
DriverError sidecar_missing_requirements(const std::filesystem::path& sidecar);
DriverError sidecar_invalid_requirements(const std::filesystem::path& sidecar, std::string_view json_error);

// "{app}: catalog misses font 0x{id:08x}".
DriverError catalog_misses_font(const std::filesystem::path& app, std::uint32_t font_id);

// "`0x{id:08x}`": one asset id in a Markdown table cell.
std::string format_asset_id(std::uint32_t id);

// "—" for no ids, else "`0x0000002a`, `0x0000012c`" in list order.
std::string asset_id_list(std::span<const std::uint32_t> ids);

// {"major": major, "minor": minor}.
nlohmann::json abi_version_json(std::uint16_t major, std::uint16_t minor);

}  // namespace qenc::cli
