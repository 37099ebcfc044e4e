#pragma once
// Parameter substitution of user components: a copy of one component value
// in which "$name" references are replaced by the arguments of one use.

#include <cstddef>
#include <expected>

#include "json/json.hpp"

namespace qenc::frontend {

// The longest text, in bytes, that embedded replacement may produce. Chained
// references ("$b$b" with b = "$c$c", ...) double a text with every
// parameter, so an unbounded result could exhaust memory from a tiny scene.
inline constexpr std::size_t kSubstitutedTextLimit = std::size_t{1} << 20;

// Embedded replacement would have produced a text longer than
// kSubstitutedTextLimit.
struct SubstitutionTooLong {};

// A copy of `value` with the parameters of `params` (a JSON object; any other
// value declares none) substituted into its string values; keys are never
// substituted.
// - A string "$name" whose rest names a parameter becomes a copy of that
//   parameter's value, of whatever kind; any other string starting with "$"
//   stays as it is.
// - In any other string, each parameter in key order replaces every
//   non-overlapping "$name", left to right, by its text: a string parameter
//   itself, any other value its compact JSON. Later parameters thus also
//   replace what earlier ones introduced.
// Fails only when one of those replacements would exceed the text limit.
std::expected<json::Value, SubstitutionTooLong> substitute_params(const json::Value& value, const json::Value& params);

}  // namespace qenc::frontend
