#pragma once
// Expected diagnostics for whole-list comparisons (with scene::reported):
// errors located at an object's key, and errors that carry only a code and
// a message.

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/diagnostics.hpp"

namespace qenc::test {

// An error with path "$.objects[{index}].{property}", that object index and property.
inline diagnostics::Diagnostic located_error(std::string_view code, std::string_view message, std::uint32_t index,
                                             std::string_view property) {
    diagnostics::Diagnostic d;
    d.code = code;
    d.message = message;
    d.severity = diagnostics::Severity::Error;
    d.path = "$.objects[" + std::to_string(index) + "]." + std::string(property);
    d.object_index = index;
    d.property = std::string(property);
    return d;
}

// The error of geometry that auto-layout would set while it is runtime-bindable.
inline diagnostics::Diagnostic layout_dynamic_error(std::uint32_t index, std::string_view key) {
    return located_error("QENC-RS-LAYOUT-DYNAMIC",
                         "$.objects[" + std::to_string(index) + "]." + std::string(key) +
                             ": explicit layout alignment conflicts with bounded dynamic geometry",
                         index, key);
}

// An error with code and message only.
inline diagnostics::Diagnostic plain_error(std::string_view code, std::string_view message) {
    diagnostics::Diagnostic d;
    d.code = code;
    d.message = message;
    d.severity = diagnostics::Severity::Error;
    return d;
}

}  // namespace qenc::test
