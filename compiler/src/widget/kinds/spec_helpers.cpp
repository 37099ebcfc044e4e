/*
 * Copies the interaction group's three state fields by name onto a composite's list, so one
 * renamed in the group would silently go missing.
 */
#include "widget/kinds/spec_helpers.hpp"

#include "widget/groups.hpp"

#include <string_view>

namespace qenc::widget {

void append_interaction_state_fields(std::vector<widget::FieldSpec>& fields) {
    for (const widget::FieldSpec& f : widget::FieldGroup(widget::INTERACTION_FIELDS)) {
        if (f.name == "enabled" || f.name == "disabled_color" || f.name == "disabled_opacity") {
            fields.push_back(f);
        }
    }
}

}  // namespace qenc::widget
