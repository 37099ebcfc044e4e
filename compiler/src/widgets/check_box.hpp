#pragma once
// Check box and radio: a boolean control whose click toggles a value state
// between 0 and 1; the mark shows while it is 1. Both kinds share one
// lowerer; the radio differs only in its rounder outline and mark, and
// keeps no group logic of its own (application state or authored actions
// coordinate a group).

#include <string_view>

#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// Frame (fill, ring or default outline) and mark of a "checkbox" or "radio"
// (`type`), with the value state, the mark's visibility group and the click
// that toggles it.
void emit_check_box(const ValueWidget& input, std::string_view type);

// The dispatch's entry points, one per kind.
void lower_checkbox(const ValueWidget& input);
void lower_radio(const ValueWidget& input);

}  // namespace qenc::widgets
