#pragma once
// The structural faults of the parent graph of a scene's objects: both kinds
// of parent reference on one object, an index outside the array, and cycles.
// Only diagnoses: which parent an object finally gets is the frontend's
// business, and a reference of the wrong kind or to an unknown name simply
// leaves the object without a parent here.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"

namespace qenc::project {

// An error about the parent reference of object `index`: on its
// "parent_name" when it has that key (any value), else on "parent"; path,
// object index and property set, no file and no range.
diagnostics::Diagnostic parent_field_diagnostic(std::span<const json::Value> objects, std::size_t index,
                                                std::string_view code, std::string message);

// "QENC-RS-PARENT-AMBIGUOUS" and "QENC-RS-PARENT-RANGE" in element order,
// then one "QENC-RS-PARENT-CYCLE" per cycle in the order the walks from
// ascending start indices first reach them. A "parent_name" resolves to the
// last object of that name.
std::vector<diagnostics::Diagnostic> parent_graph_diagnostics(std::span<const json::Value> objects);

// The name the frontend's pipeline calls the same check by.
inline constexpr auto& check_parents = parent_graph_diagnostics;

}  // namespace qenc::project
