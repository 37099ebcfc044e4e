#pragma once
// User components: reusable groups of objects declared under the scene's
// "components" and instantiated by "use" objects in its object list.

#include <string_view>
#include <vector>

#include "frontend/composite.hpp"
#include "frontend/limits.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// Replaces every valid use object of `objects` by the copies of its
// component's objects, with the use's arguments substituted. `components` is
// the scene's "components" value, or nullptr when it has none.
// - The declarations are checked first, in name order, but only when some
//   object uses a component; the first faulty one is reported and nothing is
//   expanded.
// - Copy 0 takes the use's index and its "x", "y", "name" and parent keys;
//   copy k >= 1 is appended at n + a + k - 1 (a: copies appended for earlier
//   uses), its "parent": p >= 1 rewritten to the final index of copy p
//   (saturating) and any other parent, unless it has a "parent_name", to the
//   use's index.
// - Every copy carries "__qen_component_source": [use index, component name,
//   position in the component's objects]; copy 0 "__qen_use_keys", the keys
//   it took from the use.
// A use that fails a check stays as authored, with one "QENC-RS-COMPONENTS"
// error appended to `diagnostics`.
// - Before anything is copied, what all uses will make is counted against
//   `budget`: the objects they add and the bytes of their copies. When the
//   count crosses a limit, the use at which it does is reported (located on
//   its "use" key), no use is expanded and nothing else is reported.
void expand_user_components(std::vector<json::Value>& objects, const json::Value* components,
                            ExpansionBudget& budget, Diagnostics& diagnostics);

// Whether an entry of the objects list uses a component: an object with a
// "use" key. Only a scene holding one has its declarations read.
bool is_component_use(const json::Value& entry);

// The parameters a declaration declares: the string entries of its
// "params", in order.
std::vector<std::string_view> parameter_names(const json::Value& declaration);

// The same, counted against the limits from what `objects` holds.
void expand_user_components(std::vector<json::Value>& objects, const json::Value* components,
                            Diagnostics& diagnostics);

}  // namespace qenc::frontend
