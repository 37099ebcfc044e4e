#pragma once
// Which runtime bind an authored action drives on the object it addresses:
// the object's visibility for show, hide, toggle and goto, its text, colour
// or value for the setters. The rules read only the target object's
// authored keys; an entry of the object list that is not a JSON object
// reads as an object without keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace qenc::context {

// The kinds of bind an action can drive on an object besides its visibility.
enum class BindKind : std::uint8_t { text, color, value };

// "text", "color" or "value", as messages name the kind.
std::string_view bind_kind_name(BindKind kind);

// The object's "parent" when it is an integer within the signed 64-bit range.
std::optional<std::int64_t> read_parent_index(const json::Value& object);

// The bind through which a container-like object shows and hides, judged by
// its "type" (absent or not a string: the empty type); none for a missing object.
std::optional<std::string_view> type_visibility_bind(const json::Value* object);

// The visibility bind of object `index`: its "bind" when "bind_target" is
// "visible", else its container bind, else "__obj{index}_visible".
std::string visibility_bind_name(const json::Value& object, std::size_t index);

// The bind of `kind` on object `index`, when it has one.
std::optional<std::string> kind_bind_name(const json::Value& object, std::size_t index, BindKind kind);

}  // namespace qenc::context
