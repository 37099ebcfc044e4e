#pragma once
// Marker keys that the preprocessing writes on scene objects and that the
// registry's checks, the layout and the lowering read back. Keys beginning
// "__qen_" are internal to the compiler.

#include <string_view>

namespace qenc::widget {

// The per-object record of bounded dynamic declarations.
inline constexpr std::string_view kDynamicKey = "__qen_dynamic";
// Followed by a colour field's name: the theme that field is bound to.
inline constexpr std::string_view kThemeMarkerPrefix = "__qen_theme_";

}  // namespace qenc::widget
