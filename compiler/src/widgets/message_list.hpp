#pragma once
// The message list: a conversation viewport of incoming bubbles at the left
// edge and outgoing ones at the right. With a "row_template" it becomes a
// value state and one repeater record carrying the bubble style, whose
// row-template slots the lowering driver fills in later; without one, a
// preview of alternating bubbles is drawn. The object's own box comes first.

#include <cstdint>
#include <string_view>

#include "json/json.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// Pushes no diagnostic of its own; colours that do not parse take their
// defaults silently.
void lower_message_list(WidgetLowerContext& input);

// The colour word of `field` in the target pixel format when it parses,
// else that of the default `rgb` (0xRRGGBB, encoded exactly like the text
// "#RRGGBB" would be). The alpha is dropped; nothing is reported.
std::uint32_t read_color_or(const json::Value& object, std::uint8_t pixel_format, std::string_view field,
                            std::uint32_t rgb);

}  // namespace qenc::widgets
