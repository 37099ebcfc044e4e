/*
 * Checks the size bounds of scene objects and lists the layout containers among them. Both
 * functions walk the same array independently and identify an object by its position in it, so
 * neither depends on the other having run; problems go to the caller's diagnostics list.
 */
#include "frontend/layout_checks.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qenc::frontend {

bool check_layout_bounds(const std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    // The list may already hold entries from other checks, so the result compares its size before
    // and after instead of testing for empty.
    const std::size_t reported_before = diagnostics.size();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        if (!object.is_object() || object.contains("use")) continue;
        const std::uint32_t at = flow_layout::diagnostic_index(i);
        for (const flow_layout::BoundAxis& axis : flow_layout::kBoundAxes) {
            const std::optional<std::int64_t> min = read_int(object, axis.min_key);
            const std::optional<std::int64_t> max = read_int(object, axis.max_key);
            if (min && max && *max < *min) {
                diagnostics.push_back(flow_layout::object_error(
                    "QENC-RS-LAYOUT-BOUNDS", i, axis.min_key,
                    fmt::format("$.objects[{0}].{1}: {1} ({2}) must be <= {3} ({4})", at, axis.min_key, *min,
                                axis.max_key, *max)));
            }
            // Tested separately from the contradiction above, so one axis can report both
            // problems. With both bounds present the message names the minimum key.
            if ((min || max) && flow_layout::is_dynamic_key(object, axis.size_key)) {
                const std::string_view bound_key = min ? axis.min_key : axis.max_key;
                diagnostics.push_back(flow_layout::object_error(
                    "QENC-RS-LAYOUT-DYNAMIC", i, bound_key,
                    fmt::format("$.objects[{0}].{1}: bounded layout dimensions cannot be paired with bounded dynamic "
                                "{2}; use a literal {2}",
                                at, bound_key, axis.size_key)));
            }
        }
    }
    return diagnostics.size() == reported_before;
}

std::vector<std::size_t> collect_layout_containers(const std::vector<json::Value>& objects) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        if (!object.is_object()) continue;
        // Any string counts, even an empty or unknown one; the text itself is not examined here.
        const auto layout = object.find("layout");
        if (layout != object.end() && layout->is_string()) out.push_back(i);
    }
    return out;
}

}  // namespace qenc::frontend
