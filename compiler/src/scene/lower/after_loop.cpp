#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the after-loop steps land.
void demote_conditional_opaque_fills(std::vector<scene::ir::DrawCommand>&, const context::DynamicLowerContext&) {}
void finish_object_loop(DriverState&) {}

}  // namespace qenc::lower
