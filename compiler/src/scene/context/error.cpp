/*
 * Builds context errors through one factory per kind, each pairing a finished message with the
 * kind; the two about bit widths also keep their parts as fields.
 */
#include "scene/context/error.hpp"

#include <fmt/format.h>

namespace qenc::context {

ContextError ContextError::wire_code(std::string_view enum_name, std::string_view value, std::uint8_t bits) {
    ContextError e(ContextErrorKind::WireCode,
                   fmt::format("wire code {}.{} must fit in {} bits", enum_name, value, bits));
    // Holds the subject alone; the limit goes into bits, so callers can read both without parsing
    // the message.
    e.what = fmt::format("wire code {}.{}", enum_name, value);
    e.bits = bits;
    return e;
}

ContextError ContextError::capacity(std::string_view what, std::uint8_t bits) {
    ContextError e(ContextErrorKind::Capacity, fmt::format("{} must fit in {} bits", what, bits));
    e.what = std::string(what);
    e.bits = bits;
    return e;
}

ContextError ContextError::internal(std::string_view problem) {
    return ContextError(ContextErrorKind::Internal, fmt::format("internal error: {}", problem));
}

}  // namespace qenc::context
