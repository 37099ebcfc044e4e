#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the loop lands.
void lower_objects(DriverState&) {}
void lower_object(DriverState&, std::size_t) {}

}  // namespace qenc::lower
