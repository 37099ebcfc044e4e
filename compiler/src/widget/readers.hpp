#pragma once
// Typed readers for fields of scene objects (JSON maps). They never report:
// an absent field, a value of the wrong JSON type or an integer that does not
// fit yields the fallback. The plain forms fall back to the default that the
// widget kind declares in the registry; the *_or forms to the caller's.

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.hpp"

namespace qenc::widget {

// An integer that fits in 64 bits signed; else the registry's integer default, else 0.
std::int64_t read_i64(const json::Value& object, std::string_view type, std::string_view field);
// The integers of read_i64, a negative one as its two's-complement bit pattern;
// else the registry's integer default (same bit-pattern rule), else 0.
std::uint64_t read_u64(const json::Value& object, std::string_view type, std::string_view field);
// A JSON string (a view into `object`); else the registry's string default, else none.
std::optional<std::string_view> read_str(const json::Value& object, std::string_view type,
                                         std::string_view field);
// A JSON boolean; else the registry's boolean default, else false.
bool read_bool(const json::Value& object, std::string_view type, std::string_view field);

// An integer that fits in 64 bits signed, else `fallback`.
std::int64_t read_i64_or(const json::Value& object, std::string_view field, std::int64_t fallback);
// A non-negative integer only, else `fallback`.
std::uint64_t read_u64_or(const json::Value& object, std::string_view field, std::uint64_t fallback);
// A JSON string (a view into `object`), else `fallback`.
std::string_view read_str_or(const json::Value& object, std::string_view field,
                             std::string_view fallback);
// A JSON boolean, else `fallback`.
bool read_bool_or(const json::Value& object, std::string_view field, bool fallback);

}  // namespace qenc::widget
