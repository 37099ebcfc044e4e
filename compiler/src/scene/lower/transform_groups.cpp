#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until group membership lands.
void assign_transform_groups(DriverState&) {}

}  // namespace qenc::lower
