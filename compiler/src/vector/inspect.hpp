#pragma once
// A dry run of the vector encoders over one SVG file: for the whole canvas
// and each named element, whether it compiles, why not, and what it costs.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/files.hpp"
#include "image/error.hpp"
#include "vector/svg/tree.hpp"

namespace qenc::vector {

// At most this many element ids are inspected when none is named.
inline constexpr std::size_t kInspectElementLimit = 256;

inline constexpr std::string_view kCacheEstimateNote =
    "intrinsic size only; actual cache size depends on target dimensions";

// The whole report; fails only when the file cannot be read, pre-scanned or
// parsed. Problems of the canvas or an element are reported inside.
// `streams`: whether the file may be one of the process's own streams (only
// for a path given on the command line).
std::expected<nlohmann::json, image::ImageError> inspect(const std::filesystem::path& path,
                                                         std::optional<std::string_view> element,
                                                         files::Streams streams = files::Streams::Refused);

// One entry: the canvas when `id` is absent, else the element with that id.
nlohmann::json inspect_element(const std::filesystem::path& path, const svg::Tree& tree,
                               std::optional<std::string_view> id);

// Depth-first ids of `group`'s descendants, appended to `ids`; stops and sets
// `truncated` on meeting an id beyond the limit.
void collect_inspect_elements(const svg::Group& group, std::vector<std::string>& ids, bool& truncated);

}  // namespace qenc::vector
