#pragma once
// The editor service's method names, in the order the service documents
// them (the doctor report lists them in this order).

#include <array>
#include <string_view>

namespace qenc::daemon {

inline constexpr std::array<std::string_view, 16> METHODS{
    "format/get",          "project/open",      "project/updateScreen", "project/dirtyScreens",
    "diagnostics/pull",    "diagnostics/watch", "diagnostics/unwatch",  "compile/pack",
    "compile/preview",     "compile/previewProject", "compile/build",   "cards/get",
    "doctor/get",          "schema/get",        "lifecycle/ping",       "lifecycle/shutdown",
};

}  // namespace qenc::daemon
