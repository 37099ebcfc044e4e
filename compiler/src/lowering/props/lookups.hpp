#pragma once
// Two read-only questions every lowering step asks of a preprocessed scene
// object in the same way: is a field a bounded dynamic field (declared under
// "__qen_dynamic"), and is a colour field bound to a colour theme (the key
// "__qen_theme_" followed by the field name)? Malformed shapes answer none
// without a report; the frontend and the dynamic-object checks report them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace qenc::props {

// A field the application may change at run time within [min, max]. The
// values come as written: their order is not checked here.
struct DynamicFieldSpec {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t default_value = 0;

    bool operator==(const DynamicFieldSpec&) const = default;
};

// The declaration of `field` in the object's "__qen_dynamic" map: its entry
// must be an object whose "min", "max" and "default" are integers in the
// signed 64-bit range; anything else gives none.
std::optional<DynamicFieldSpec> dynamic_field_spec(const json::Value& object, std::string_view field);

// The theme name (a copy; empty stays empty) stored under
// "__qen_theme_{field}" when that is a string, else none.
std::optional<std::string> theme_reference(const json::Value& object, std::string_view field);

}  // namespace qenc::props
