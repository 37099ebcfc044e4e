#pragma once
// Small helpers shared by the widget-kind builders.

#include "widget/registry.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace qenc::widget {

// Appends copies of the interaction group's `enabled`, `disabled_color` and
// `disabled_opacity`, in the group's order. Composite kinds take only these
// three so that an expanded composite can still be disabled as a whole.
void append_interaction_state_fields(std::vector<widget::FieldSpec>& fields);

// Removes every field named "effect", "shimmer_style" or "ring_style",
// keeping the order of the rest; the charging orb is the effect without them.
void drop_effect_style_fields(std::vector<widget::FieldSpec>& fields);

// The builder's own rows followed by the three interaction copies.
template <std::size_t N>
std::vector<widget::FieldSpec> with_interaction_state(const std::array<widget::FieldSpec, N>& own) {
    std::vector<widget::FieldSpec> fields(own.begin(), own.end());
    append_interaction_state_fields(fields);
    return fields;
}

}  // namespace qenc::widget
