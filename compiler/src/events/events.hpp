#pragma once
// The lowering of an object's authored interaction ("callback" and
// "events") into action entries, their behaviour targets and one hit
// region, in the lowering context. It sits above the context because it
// checks arguments with the lint's rules and names target binds with the
// scene helpers.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::context {

// Lowers the events of `object` (entry `reports.index` of `objects`) whose
// hit rectangle is `rect`. An event with an authoring error is reported and
// dropped whole; the others are lowered. The actions added by one call lie
// in one hit region, which extends the object's region when that ends where
// they begin. The scene file is attached to every report that names a
// location.
void lower_object_events(DynamicLowerContext& ctx, std::span<const json::Value> objects, const json::Value& object,
                         const scene::ir::Box& rect, const helpers::ObjectReports& reports);

}  // namespace qenc::context
