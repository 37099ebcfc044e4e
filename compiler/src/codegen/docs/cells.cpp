/*
 * Turns the tagged default of a widget field into table cell text, reading only the member that
 * the tag selects.
 */
#include "codegen/docs/cells.hpp"

#include <fmt/format.h>

#include "core/num.hpp"

namespace qenc::codegen {

std::optional<std::string> default_value_cell(const widget::FieldDefault& value) {
    using Tag = widget::FieldDefault::Tag;
    switch (value.tag) {
        case Tag::Boolean: return value.boolean ? "`true`" : "`false`";
        case Tag::Integer: return fmt::format("`{}`", value.integer);
        case Tag::Float: return fmt::format("`{}`", num::shortest_decimal(value.number));
        case Tag::String: return fmt::format("`\"{}\"`", value.string);
        // Falls through to the empty result, for which docs_default_cell then picks its own text.
        case Tag::None: break;
    }
    return std::nullopt;
}

}  // namespace qenc::codegen
