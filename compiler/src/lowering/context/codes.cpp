/*
 * Expands the header's one code list twice: once to look each value up in a format family and
 * store it in the matching WireCodes field, once to list the stored codes with their names and
 * widths. Sharing the list keeps both in the same order. The first failed lookup becomes the
 * result of the whole resolution.
 */
#include "lowering/context/codes.hpp"

#include <concepts>
#include <optional>
#include <utility>

#include "core/num.hpp"
#include "format/layout.hpp"

namespace qenc::context {

namespace {

// Looks codes up one after the other, keeping the first failure.
class CodeResolver {
public:
    explicit CodeResolver(const format::FormatFamily& family) : family_(family) {}

    // T is deduced from the destination field, so a found code of 256 fails for an 8-bit field but
    // fits a 16-bit one.
    template <std::unsigned_integral T>
    void code(T& out, std::string_view enum_name, std::string_view listed) {
        // Later lookups become no-ops, so the error kept is the earliest in list order.
        if (error_) return;
        const std::string_view value = format::listed_table_name(listed);
        auto found = family_.enum_value(enum_name, value);
        if (!found) {
            error_ = ContextError::from_format(std::move(found.error()));
            return;
        }
        auto narrowed = num::checked_narrow<T>(*found, value);
        if (!narrowed) {
            error_ = ContextError::wire_code(enum_name, value, static_cast<std::uint8_t>(8 * sizeof(T)));
            return;
        }
        out = *narrowed;
    }

    // Call once, after the last lookup: the moved-from optional still counts as set.
    std::optional<ContextError> take_error() { return std::move(error_); }

private:
    const format::FormatFamily& family_;
    std::optional<ContextError> error_;
};

}  // namespace

std::vector<WireCodes::Listed> WireCodes::listed() const {
#define QENC_CONTEXT_LIST_CODE(E, V)                                                                     \
    Listed{#E, format::listed_table_name(#V), E.V, static_cast<std::uint8_t>(8 * sizeof(E.V))},
    return {QENC_CONTEXT_WIRE_CODES(QENC_CONTEXT_LIST_CODE)};
#undef QENC_CONTEXT_LIST_CODE
}

std::expected<WireCodes, ContextError> resolve_wire_codes(const format::FormatFamily& family) {
    WireCodes out;
    CodeResolver r(family);
#define QENC_CONTEXT_RESOLVE_CODE(E, V) r.code(out.E.V, #E, #V);
    QENC_CONTEXT_WIRE_CODES(QENC_CONTEXT_RESOLVE_CODE)
#undef QENC_CONTEXT_RESOLVE_CODE
    if (auto error = r.take_error()) return std::unexpected(std::move(*error));
    // Reached only with every field resolved; after a failure the remaining fields would still
    // hold 0.
    return out;
}

}  // namespace qenc::context
