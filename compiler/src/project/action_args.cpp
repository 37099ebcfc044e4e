/*
 * Checks action arguments from JSON before they are handed on as runtime values.
 * check_background_color_action accepts a 32-bit number or an opaque color string, and
 * check_action_int_arg reduces an integer to one 32-bit word within the range its action allows.
 * Neither keeps state, and a refused argument comes back as a Diagnostic with its own code.
 */
#include "project/action_args.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "lowering/helpers/fields.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;

namespace {

// The same number as PixelFormat::Rgb888.
constexpr std::uint8_t kRgb888 = 1;

Diagnostic alpha_refused() {
    return Diagnostic::error("QENC-RS-ACTION-COLOR-ALPHA",
                             "set_bg_color does not accept an alpha channel; set opacity separately");
}

// Navigation and goto arguments land in 16-bit fields of the runtime.
bool has_u16_argument(std::string_view action) {
    // Names are matched exactly; an action not listed here gets the 32-bit limit.
    constexpr std::array<std::string_view, 6> names{"goto",      "set_page",    "stack_push",
                                                    "stack_pop", "drawer_open", "drawer_close"};
    for (std::string_view name : names) {
        if (name == action) return true;
    }
    return false;
}

bool takes_negative(std::string_view action) { return action == "call" || action == "add_value"; }

}  // namespace

std::expected<BgColorArg, Diagnostic> check_background_color_action(const json::Value* arg) {
    if (arg == nullptr) {
        return std::unexpected(Diagnostic::error("QENC-RS-ACTION-COLOR-MISSING",
                                                 "set_bg_color requires arg (or the legacy value alias)"));
    }
    if (auto word = json::as_u64(*arg)) {
        if (*word > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(Diagnostic::error("QENC-RS-ACTION-COLOR-RANGE",
                                                     "set_bg_color numeric arg must fit in an unsigned 32-bit integer"));
        }
        return BgColorArg{static_cast<std::uint32_t>(*word)};
    }
    // An integer gets this far only if as_u64 turned it down, so it is reported as negative and
    // not as a wrong type.
    if (json::as_i64(*arg)) {
        return std::unexpected(
            Diagnostic::error("QENC-RS-ACTION-COLOR-RANGE", "set_bg_color numeric arg must be non-negative"));
    }
    if (arg->is_string()) {
        auto parsed = helpers::parse_color(*arg, kRgb888);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        std::string_view text = arg->get_ref<const std::string&>();
        // Dropping the # lets the size count digits alone: "#112233FF" leaves 8 and is refused
        // although its alpha is 255.
        if (text.starts_with('#')) text.remove_prefix(1);
        // An explicit alpha of FF is refused too: the runtime keeps opacity apart.
        if (parsed->alpha != 255 || text.size() == 8) return std::unexpected(alpha_refused());
        // The original spelling is returned, including any #; the parsed color served only as a
        // check.
        return BgColorArg{arg->get<std::string>()};
    }
    return std::unexpected(
        Diagnostic::error("QENC-RS-ACTION-COLOR-TYPE",
                          "set_bg_color arg must be a profile-native unsigned integer or a color string like #RRGGBB"));
}

std::expected<std::uint32_t, Diagnostic> check_action_int_arg(std::string_view action, const json::Value& arg) {
    const std::uint64_t largest = has_u16_argument(action) ? std::numeric_limits<std::uint16_t>::max()
                                                           : std::numeric_limits<std::uint32_t>::max();
    const bool negative_ok = takes_negative(action);
    // goto with 70000 exceeds 65535 here, fails the negative branch too and ends in the error.
    if (auto value = json::as_u64(arg); value && *value <= largest) return static_cast<std::uint32_t>(*value);
    // For call or add_value, -1 becomes 4294967295 and -2147483648 becomes 2147483648; anything
    // lower is refused.
    if (auto value = json::as_i64(arg); negative_ok && value && *value < 0 &&
                                        *value >= std::numeric_limits<std::int32_t>::min()) {
        // Two's complement of the 32-bit value, as the runtime reads it back.
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(*value));
    }
    // Built from the limits tested above, so the message matches the check: "0..=65535" for goto,
    // "-2147483648..=4294967295" for call.
    const std::string range = negative_ok
                                  ? fmt::format("{}..={}", std::numeric_limits<std::int32_t>::min(), largest)
                                  : fmt::format("0..={}", largest);
    return std::unexpected(Diagnostic::error_with(
        "QENC-RS-ACTION-ARG", fmt::format("{} argument must be an integer in {}", action, range)));
}

}  // namespace qenc::project
