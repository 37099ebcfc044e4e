#pragma once
// Errors of the frontend steps whose messages begin with the JSON path of
// the place they are about ("$.styles.card: expected object").

#include <string>
#include <string_view>

#include "diagnostics/diagnostics.hpp"

namespace qenc::frontend {

// An error placed at the path its message begins with (the text before the
// first ": ", when it starts with "$"), with the object index and property
// when that path is one object's key or lies inside one ("$.objects[3].style",
// "$.objects[0].bg_color.theme": property "bg_color"), so that the range
// falls on that key; with the object index alone when the path is one
// object ("$.objects[3]"), so that it falls on the object; unplaced when the
// message begins otherwise.
diagnostics::Diagnostic placed_error(std::string_view code, std::string message);

}  // namespace qenc::frontend
