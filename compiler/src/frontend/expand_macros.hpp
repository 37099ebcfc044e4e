#pragma once
// The composite expansion driver: finds the composite objects of a scene pass
// by pass, replaces each in place by its expander's container, appends the
// generated children at the end of the pass and the overlays after the last
// pass, marks them, and moves the diagnostics of composites that came from a
// user component onto the object that uses the component.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/composite.hpp"
#include "frontend/limits.hpp"
#include "frontend/themes.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// Expands every composite of `objects` in the passes table, tabview,
// keyboard, dropdown, msgbox, message_list. `screen_w` and `screen_h` are the
// scene's "w" and "h" (0 when absent); only the message box uses them. Never
// fails: problems are appended to `diagnostics`. Objects that already carry
// the geometry marker are not expanded again, so a second run changes nothing.
// What the expansions add is counted against `budget` before any of it is
// made (CompositeSize); when it would cross a limit, the composite at which
// it does is reported with its kind's code (located on its "type" key, or
// re-targeted onto its component use) and nothing more is expanded.
// With `themes`, the theme references in a composite's colour fields are
// resolved before it is expanded, as apply_object_theme_references resolves
// them, so that its parts take the theme's colour and, for a dynamic theme,
// follow it; their problems are reported when the composite is expanded
// (one it refuses keeps its references for the scene's theme step).
// Without, the expanders read colour texts alone.
void expand_macros(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h,
                   ExpansionBudget& budget, Diagnostics& diagnostics, const ThemeTable* themes = nullptr);

// The same, counted against the limits from what `objects` holds.
void expand_macros(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h,
                   Diagnostics& diagnostics);

// `text` with every non-overlapping occurrence of `pattern`, found from left
// to right, replaced by `replacement`. An empty pattern matches nothing. The
// result holds no more memory than its bytes need.
std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement);

namespace detail {

// One expansion pass: the "type" it expands, the code of the kind's problems,
// what an expansion adds (counted from the composite object before it is
// made) and the expander, called with the composite object, its index, the
// base index of its children, the screen size and the diagnostics list. Each
// expander takes what it needs of these.
struct CompositePass {
    std::string_view kind;
    std::string_view code;
    std::function<CompositeSize(const json::Value& object)> size;
    std::function<std::optional<CompositeExpansion>(const json::Value& object, std::size_t index,
                                                    std::size_t base_index, std::int64_t screen_w,
                                                    std::int64_t screen_h, Diagnostics& diagnostics)>
        expand;
};

// The pass machinery of expand_macros over any table of passes, in order.
void run_composite_passes(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h,
                          ExpansionBudget& budget, Diagnostics& diagnostics, std::span<const CompositePass> passes,
                          const ThemeTable* themes = nullptr);

// Re-targets diagnostics[first..] onto the user-component use that created
// `composite` (at `index`), when its component source marker is an array of
// exactly three entries; otherwise leaves them alone.
void retarget_component_diagnostics(const json::Value& composite, std::size_t index, Diagnostics& diagnostics,
                                    std::size_t first);

}  // namespace detail

}  // namespace qenc::frontend
