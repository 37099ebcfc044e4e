/*
 * Writes the C code through which an application updates the series of one chart, and reserves the
 * names that code will use. Both jobs build their symbols with the same function, so the names
 * checked are the names written. The check belongs before the writing, since the writer itself
 * tests nothing and cannot fail.
 */
#include "widgets/chart/names/helpers.hpp"

#include <iterator>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qenc::chart {

namespace {

// For the prefix "qen_main_load", a series named cpu gives "qen_main_load_cpu", even when it is
// the only one; the second of two unnamed series gives "qen_main_load_1".
void append_symbol(std::string& out, std::string_view prefix, std::span<const codegen::ChartSeriesApi> series,
                   std::size_t k) {
    // Assigning replaces the previous series' symbol, which lets the callers reuse one buffer.
    out.assign(prefix);
    if (!series[k].name.empty()) {
        out += '_';
        out += series[k].name;
    } else if (series.size() != 1) {
        fmt::format_to(std::back_inserter(out), "_{}", k);
    }
}

}  // namespace

void emit_chart_helpers(codegen::HeaderLines& lines, std::string_view prefix,
                        std::span<const codegen::ChartSeriesApi> series) {
    std::string symbol;
    for (std::size_t k = 0; k < series.size(); ++k) {
        const codegen::ChartSeriesApi& api = series[k];
        append_symbol(symbol, prefix, series, k);
        // The array comes before the record that points to it, and the record before the functions
        // that take its address, because C needs each name declared before use.
        lines.add_format("static const uint16_t {}_point_binds[] = {{", symbol);
        lines.add_format("    {}", fmt::join(api.point_binds, ", "));
        lines.add("};");
        lines.add_format("static const nox_qen_chart_series_t {}_series = {{", symbol);
        lines.add_format("    .point_binds = {}_point_binds,", symbol);
        lines.add_format("    .scene_content_id = 0x{:08x},", api.scene_content_id);
        // The capacity is the length of the array written above, so the two cannot disagree.
        lines.add_format("    .capacity = {}, .plot_top = {}, .plot_bottom = {},", api.point_binds.size(),
                         api.plot_top, api.plot_bottom);
        lines.add_format("    .value_min = {}, .value_max = {},", api.value_min, api.value_max);
        lines.add("};");
        lines.add_format("static inline nox_qen_err_t {}_set_series(", symbol);
        lines.add("        nox_qen_handle_t qen, const int32_t *values, size_t count)");
        lines.add("{");
        lines.add_format("    return nox_qen_chart_set_series(qen, &{}_series, values, count);", symbol);
        lines.add("}");
        lines.add_format("static inline nox_qen_err_t {}_append(nox_qen_handle_t qen, int32_t value)", symbol);
        lines.add("{");
        lines.add_format("    return nox_qen_chart_append(qen, &{}_series, value);", symbol);
        lines.add("}");
    }
}

std::expected<void, codegen::HeaderError> declare_chart_helpers(codegen::SymbolTable& symbols,
                                                                codegen::SymbolTable::Origin origin,
                                                                std::string_view prefix,
                                                                std::span<const codegen::ChartSeriesApi> series) {
    std::string symbol;
    std::string name;
    for (std::size_t k = 0; k < series.size(); ++k) {
        // An unnamed series adds at most an underscore and digits to the prefix, so it has nothing
        // to check.
        if (!series[k].name.empty()) {
            if (auto plain = codegen::check_c_name(series[k].name, "chart series"); !plain) return plain;
        }
        append_symbol(symbol, prefix, series, k);
        // These suffixes must match the four names that emit_chart_helpers writes; a new helper
        // there needs its suffix here.
        for (const std::string_view suffix : {"_point_binds", "_series", "_set_series", "_append"}) {
            name = symbol;
            name += suffix;
            // The first refusal ends the check; symbols defined before it stay in the table.
            if (auto defined = symbols.define(name, origin); !defined) return defined;
        }
    }
    return {};
}

}  // namespace qenc::chart
