#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the checks and the bake land.
bool check_and_bake(DriverState& state) { return !state.has_error(); }

}  // namespace qenc::lower
