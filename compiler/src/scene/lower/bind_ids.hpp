#pragma once
// The runtime refuses a bind table that holds one bind id twice; this check
// names every such id readably before a binary is written.

#include <span>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "lowering/context/context.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::lower {

// One "QENC-RS-BIND-ID-DUPLICATE" error per bind id that has more than one
// entry in the finished bind table, by ascending id, labelled with the
// lowest-sorting name of the id. When two objects of `objects` made entries,
// it is placed on the second (its "bind" when it has one) and names the
// first; otherwise it carries no place.
std::vector<diagnostics::Diagnostic> check_bind_id_duplicates(const context::DynamicLowerContext& ctx,
                                                              std::span<const json::Value> objects,
                                                              const helpers::SceneFile& file);

}  // namespace qenc::lower
