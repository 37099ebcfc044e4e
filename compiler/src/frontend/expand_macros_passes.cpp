// The real pass table of the driver. Kept apart from the pass machinery so
// that only a caller of expand_macros needs every expander linked in.

#include <array>

#include "frontend/expand_macros.hpp"

namespace qenc::frontend {

void expand_macros(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h,
                   Diagnostics& diagnostics) {
    using detail::CompositePass;
    const std::array<CompositePass, 6> passes = {
        CompositePass{"table",
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_table(object, index, out); }},
        CompositePass{"tabview",
                      [](const json::Value& object, std::size_t index, std::size_t base, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_tabview(object, index, base, out); }},
        CompositePass{"keyboard",
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_keyboard(object, index, out); }},
        CompositePass{"dropdown",
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_dropdown(object, index, out); }},
        CompositePass{"msgbox",
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t w, std::int64_t h,
                         Diagnostics& out) { return expand_msgbox(object, index, w, h, out); }},
        CompositePass{"message_list",
                      [](const json::Value& object, std::size_t index, std::size_t base, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_message_list(object, index, base, out); }},
    };
    detail::run_composite_passes(objects, screen_w, screen_h, diagnostics, passes);
}

}  // namespace qenc::frontend
