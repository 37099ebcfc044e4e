#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the overlays land.
bool has_interaction(const DriverState&, std::size_t, std::size_t) { return false; }
void disabled_visual(DriverState&, std::size_t) {}
void flush_deferred_fills(DriverState&, std::size_t) {}

}  // namespace qenc::lower
