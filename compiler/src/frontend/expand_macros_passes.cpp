// The real pass table of the driver. Kept apart from the pass machinery so
// that only a caller of expand_macros needs every expander linked in.

#include <array>

#include "frontend/expand_macros.hpp"

namespace qenc::frontend {

// Binds six composite kinds to their size counters and expanders, and hands that table to
// run_composite_passes, which does the actual work. The short overload builds a budget of its own
// and forwards to the full one without a theme table, so theme references stay unresolved on that
// path. The full overload builds the table anew on each call and lends it out for the length of
// that call.
void expand_macros(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h,
                   Diagnostics& diagnostics) {
    // The budget starts from the objects already in the scene, so a large scene leaves less room
    // for what its composites add.
    ExpansionBudget budget(objects.size());
    expand_macros(objects, screen_w, screen_h, budget, diagnostics);
}

void expand_macros(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h,
                   ExpansionBudget& budget, Diagnostics& diagnostics, const ThemeTable* themes) {
    using detail::CompositePass;
    // Array order is pass order. The lambdas give all expanders one signature and drop what each
    // has no use for: only tabview and message_list take the base index of their children, and
    // only msgbox takes the screen size.
    const std::array<CompositePass, 6> passes = {
        CompositePass{"table", "QENC-RS-TABLE", table_size,
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_table(object, index, out); }},
        CompositePass{"tabview", "QENC-RS-TABVIEW", tabview_size,
                      [](const json::Value& object, std::size_t index, std::size_t base, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_tabview(object, index, base, out); }},
        CompositePass{"keyboard", "QENC-RS-KEYBOARD", keyboard_size,
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_keyboard(object, index, out); }},
        CompositePass{"dropdown", "QENC-RS-DROPDOWN", dropdown_size,
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_dropdown(object, index, out); }},
        CompositePass{"msgbox", "QENC-RS-MSGBOX", msgbox_size,
                      [](const json::Value& object, std::size_t index, std::size_t, std::int64_t w, std::int64_t h,
                         Diagnostics& out) { return expand_msgbox(object, index, w, h, out); }},
        CompositePass{"message_list", "QENC-RS-MESSAGE-LIST", message_list_size,
                      [](const json::Value& object, std::size_t index, std::size_t base, std::int64_t, std::int64_t,
                         Diagnostics& out) { return expand_message_list(object, index, base, out); }},
    };
    detail::run_composite_passes(objects, screen_w, screen_h, budget, diagnostics, passes, themes);
}

}  // namespace qenc::frontend
