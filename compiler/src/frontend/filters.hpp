#pragma once
// Small readers of the scene document used by the preprocessing and the
// user-component expansion: setting overlay objects aside, listing unknown
// keys of component definitions and property declarations, and reading an
// integer bound of a property declaration.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/composite.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// Whether `object` carries "__qen_overlay" as the boolean true.
bool is_overlay(const json::Value& object);

// Moves every object whose "__qen_overlay" is the boolean true from `objects`
// to the end of `overlays`; both keep the objects' relative order.
void take_overlays(std::vector<json::Value>& objects, std::vector<json::Value>& overlays);

// The keys a component definition holds.
inline constexpr std::array<std::string_view, 2> COMPONENT_DECLARATION_KEYS = {"objects", "params"};

// The keys of a component definition other than those, in byte order. The
// views point into `definition`; a non-object has none.
std::vector<std::string_view> component_extra_keys(const json::Value& definition);

// The keys of `map` in byte order as a quoted list ("[\"a\", \"b\"]"), for
// messages that list what is defined; a non-object (or nullptr) gives "[]".
std::string quoted_key_list(const json::Value* map);

// The keys of a property declaration other than "default", "min", "max" and
// "property", in byte order. The views point into `declaration`.
std::vector<std::string_view> property_extra_keys(const json::Value& declaration);

// Where read_int_property reads and reports: the declaration, the caller's
// list, and the declaration's location text for messages.
struct PropertyReadContext {
    const json::Value& declaration;
    Diagnostics& diagnostics;
    std::string_view location;
};

// The declaration's `key` as a signed 64-bit integer. Absent: nothing, no
// report. Any other non-integer value: nothing, and "QENC-RS-DYNAMIC"
// "{location}.{key}: expected integer" is appended.
std::optional<std::int64_t> read_int_property(const PropertyReadContext& context, std::string_view key);

}  // namespace qenc::frontend
