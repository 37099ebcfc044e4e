#pragma once
// The arguments of authored actions: whether an event's argument fits its
// action, and the 32-bit word the scene binary carries for it. The lint and
// the event lowering both ask these; a refusal comes back as an error
// diagnostic without location, which each caller places itself.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"

namespace qenc::project {

// The argument of a background-colour action: a colour word already in the
// target's native pixel format, or a colour text (without alpha) that the
// caller converts for its own pixel format.
using BgColorArg = std::variant<std::uint32_t, std::string>;

// `arg` is nullptr when the event has no argument.
std::expected<BgColorArg, diagnostics::Diagnostic> check_background_color_action(const json::Value* arg);

// The integer argument of `action` as its 32-bit word: 0..=65535 for the
// navigation actions and goto, 0..=4294967295 for the others; "call" and
// "add_value" also take negative values down to -2147483648, as their
// two's-complement word.
std::expected<std::uint32_t, diagnostics::Diagnostic> check_action_int_arg(std::string_view action,
                                                                           const json::Value& arg);

}  // namespace qenc::project
