#include "scene/lower/state.hpp"

namespace qenc::lower {

// Placeholder until the container path lands.
void lower_container(DriverState&, std::size_t, const json::Value&, std::string_view) {}

}  // namespace qenc::lower
