#pragma once
// The C helpers of a chart's series in the objects header: per series a
// point-bind array, a series record and two inline wrappers over the
// runtime's chart calls.

#include <expected>
#include <span>
#include <string_view>

#include "codegen/header.hpp"
#include "codegen/object_props.hpp"
#include "codegen/symbols.hpp"

namespace qenc::chart {

// Appends the lines of every series of `series`, in order, named from
// `prefix` ("qen_{scene}_{component}") and the series: "{prefix}_{name}"
// for a named series, "{prefix}" for the only series of an unnamed chart,
// "{prefix}_{position}" for an unnamed one among several. Nothing for an
// empty list.
void emit_chart_helpers(codegen::HeaderLines& lines, std::string_view prefix,
                        std::span<const codegen::ChartSeriesApi> series);

// What emit_chart_helpers will define for the same arguments, checked before
// it runs: each series name that reaches a symbol must be a plain name, and
// each of the four symbols per series is recorded in `symbols` under
// `origin`.
std::expected<void, codegen::HeaderError> declare_chart_helpers(codegen::SymbolTable& symbols,
                                                                codegen::SymbolTable::Origin origin,
                                                                std::string_view prefix,
                                                                std::span<const codegen::ChartSeriesApi> series);

}  // namespace qenc::chart
