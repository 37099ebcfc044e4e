#pragma once
// The methods the editor service answers, in the order in which they are
// listed to clients (the doctor report names them from this table).

#include <array>
#include <string_view>

namespace qenc::daemon {

inline constexpr std::array<std::string_view, 16> METHODS = {
    "format/get",
    "project/open",
    "project/updateScreen",
    "project/dirtyScreens",
    "diagnostics/pull",
    "diagnostics/watch",
    "diagnostics/unwatch",
    "compile/pack",
    "compile/preview",
    "compile/previewProject",
    "compile/build",
    "cards/get",
    "doctor/get",
    "schema/get",
    "lifecycle/ping",
    "lifecycle/shutdown",
};

}  // namespace qenc::daemon
