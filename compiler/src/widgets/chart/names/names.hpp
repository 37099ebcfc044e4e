#pragma once
// The names a runtime-updated chart generates: one bind per data point
// ("temp.0", "temp.cpu.3"), reached through "QEN_BIND_{macro name}", and the
// C helpers of each series, named from the chart and series names. Both are
// derived, so two different authored things can meet on one C symbol or bind
// macro; the check finds every such meeting while the scene is lowered, so
// the scene, not a C compiler far away, reports it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/object_props.hpp"
#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"

namespace qenc::chart {

// Where one generated name comes from.
struct NameOrigin {
    std::string path;         // JSON path into the scene, e.g. "$.objects[3].name"
    std::string description;  // for messages, e.g. "chart name cpu"
    std::string property;     // "name", "series" or "bind" for charts
    std::uint32_t object_index = 0;

    bool operator==(const NameOrigin&) const = default;
};

// The origin of series `series_index` of the chart `chart_name` at
// `object_index`: the chart's name when it has one series, else the series'
// name when it has one, else the series itself.
NameOrigin describe_name_origin(std::uint32_t object_index, std::string_view chart_name, std::size_t series_index,
                                const std::optional<std::string>& series_name, std::size_t series_count);

// Every collision of generated chart names in one scene, as error
// diagnostics: "QENC-RS-CHART-C-SYMBOL-COLLISION" for two chart series with
// one C helper namespace (each later one reported), then
// "QENC-RS-CHART-BIND-MACRO-COLLISION" for a chart point bind whose macro
// another bind has too (each pair of origins once). `objects` is the
// preprocessed object array, `template_members` flags objects inside
// templates (missing entries count as not flagged), `binds` is the scene's
// bind table. Charts that do not parse are left to their own checks.
std::vector<diagnostics::Diagnostic> check_generated_names(
    std::span<const json::Value> objects, const std::vector<bool>& template_members,
    std::span<const codegen::ObjectProps> records, const std::map<std::string, std::uint16_t, std::less<>>& binds);

}  // namespace qenc::chart
