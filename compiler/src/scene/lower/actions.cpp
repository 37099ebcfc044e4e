#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the action table lands.
void build_action_table(DriverState&) {}

}  // namespace qenc::lower
