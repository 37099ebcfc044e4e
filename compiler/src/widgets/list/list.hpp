#pragma once
// The list and wheel widgets: a vertical column of text rows with one
// selected row. Rows that fit are drawn statically (a highlight shown only
// for the selected row, the item text, a click area per row); items that do
// not fit, a cyclic wheel and a wheel of runtime items become a row template
// that the runtime renders and recycles itself; a named row_template hands
// the rows to a user template. A wheel also shades the upper and lower part
// of its viewport.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "font/types.hpp"
#include "lowering/context/error.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/fields.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::list {

// Lowers one "list" or "wheel" object after its box decoration.
void lower_list(widgets::WidgetLowerContext& input);

// The text run of a row template: an empty glyph run in the font and the
// empty text default (its index all ones when the pool refused it). A font
// that was never built is an internal error.
std::expected<scene::ir::RepeaterTextRun, context::ContextError> empty_text_run(context::ResourceContext& resources,
                                                                                font::FontKey key);

// `text` parsed as a colour text; none, unreported, when it is not one.
std::optional<helpers::ParsedColor> parse_color_literal(std::uint8_t pixel_format, std::string_view text);

}  // namespace qenc::list
