/*
 * Builds the context's errors from one table that gives each kind its message format. Each factory
 * fills its kind's placeholders through the table; the capacity and wire code ones also attach the
 * raw parts, so a caller can read them without parsing the message.
 */
#include "lowering/context/error.hpp"

#include <array>

#include <fmt/format.h>

#include "core/error_table.hpp"

namespace qenc::context {

namespace {

using K = ContextErrorKind;

constexpr std::array<ErrorRow<K>, 5> kRows{{
    {K::Format, ""},
    {K::WireCode, "wire code {}.{} must fit in {} bits"},
    {K::Capacity, "{} must fit in {} bits"},
    {K::Binary, ""},
    {K::Internal, "internal error: {}"},
}};

using Errors = ErrorTable<ContextError, kRows>;
using E = ContextError;

}  // namespace

ContextError ContextError::wire_code(std::string_view enum_name, std::string_view value, std::uint8_t bits) {
    // Enum name `event`, value `click` and width 3 give "wire code event.click must fit in 3
    // bits", while `what` keeps only "wire code event.click".
    return Errors::make<K::WireCode>(enum_name, value, bits)
        .with(&E::what, fmt::format("wire code {}.{}", enum_name, value))
        .with(&E::bits, bits);
}

ContextError ContextError::capacity(std::string_view what, std::uint8_t bits) {
    return Errors::make<K::Capacity>(what, bits).with(&E::what, std::string(what)).with(&E::bits, bits);
}

ContextError ContextError::internal(std::string_view detail) { return Errors::make<K::Internal>(detail); }

}  // namespace qenc::context
