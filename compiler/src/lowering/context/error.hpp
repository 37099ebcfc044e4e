#pragma once
// The error of the lowering context: a wire code the format family lacks or
// cannot fit its field, a call the driver's order rules out (internal
// faults, returned rather than stopping the process), a table that
// outgrew its field during registration, and a table encoding the scene
// binary writer refuses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "binary/container.hpp"
#include "core/error.hpp"
#include "format/spec.hpp"

namespace qenc::context {

enum class ContextErrorKind {
    Format,    // a wire code is missing from the format family
    WireCode,  // a wire code is wider than the field that stores it
    Capacity,  // a slot, id, index or count outgrew its field
    Binary,    // an encoded table does not fit the scene binary
    Internal,  // a broken calling order, or tables in a state registration never produces
};

struct ContextError : ModuleError<ContextErrorKind>, FromLowerLayers<ContextError> {
    using ModuleError::ModuleError;

    std::optional<format::FormatError> format;  // Format
    std::optional<binary::BinaryError> binary;  // Binary
    std::string what;                           // WireCode, Capacity: what did not fit
    std::uint8_t bits = 0;                      // WireCode, Capacity: the field's width

    // "wire code {enum}.{value} must fit in {bits} bits"
    static ContextError wire_code(std::string_view enum_name, std::string_view value, std::uint8_t bits);
    // "{what} must fit in {bits} bits", as the scene writer's count checks say it.
    static ContextError capacity(std::string_view what, std::uint8_t bits);
    // "internal error: {detail}"
    static ContextError internal(std::string_view detail);
};

}  // namespace qenc::context
