#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the page copies land.
void copy_cyclic_pages(DriverState&) {}

}  // namespace qenc::lower
