#pragma once
// Parameter substitution of user components: a copy of one component value
// in which "$name" references are replaced by the arguments of one use.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
#include <string>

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
// Replaced texts hold no more memory than their bytes need.
std::expected<json::Value, SubstitutionTooLong> substitute_params(const json::Value& value, const json::Value& params);

// The parameter a component value takes from its use: the first reference
// that substitute_params would replace, walking arrays and objects in order
// (object members in key order) and, inside one text, taking the parameters
// in key order as it does. Nothing when the value holds no reference to one
// of `params`.
std::optional<std::string_view> referenced_parameter(const json::Value& value,
                                                     std::span<const std::string_view> params);

// A "$name" of a component text that substitute_params leaves as written:
// in a text starting with "$" and a name start (a letter or "_"), the whole
// rest, which is what names the parameter there, when no parameter has that
// name; inside another text, "$" and a name (a letter or "_", then letters,
// digits and "_") where no parameter is the start of what follows that "$".
// `name` is what was looked up, without the "$".
struct UnmatchedReference {
    std::size_t offset;     // of the "$" in the text
    std::string_view name;  // without the "$"
    bool whole = false;     // the whole rest of a text starting with "$"
};
std::vector<UnmatchedReference> unmatched_references(std::string_view text,
                                                     std::span<const std::string_view> params);

// An embedded "$meant" that substitute_params replaces as "$taken" followed
// by the rest of `meant`: parameters are taken in key order, so of two names
// where one begins the other, the shorter one is replaced first.
struct ShadowedReference {
    std::size_t offset;      // of the "$" in the text
    std::string_view taken;  // the parameter that is replaced there
    std::string_view meant;  // the longest parameter written there
};
std::vector<ShadowedReference> shadowed_references(std::string_view text, std::span<const std::string_view> params);

// What substitute_params makes with one parameter map, counted before
// anything is copied, in the measure of the expansion's byte limit
// (measured_size in frontend/limits.hpp). A whole-value reference counts the
// measured size of its parameter's value, measured once per sizer however
// often it is named. A text with embedded references counts every text its
// replacements write, the ones it only passes through included: replacing
// "$a" by a long text that a later parameter empties again costs the long
// text, though the copy keeps none of it. Each is counted before it is
// written, so past the limit nothing more is made.
class SubstitutionSizer {
public:
    // `params` must outlive the sizer.
    explicit SubstitutionSizer(const json::Value& params);

    // The bytes substitute_params(value, params) writes; once the count
    // passes `limit` the walk stops and the count so far, above `limit`, is
    // the result. Fails where substitute_params fails.
    std::expected<std::uint64_t, SubstitutionTooLong> size_of(const json::Value& value, std::uint64_t limit);

private:
    struct Count;
    std::expected<void, SubstitutionTooLong> walk(const json::Value& value, Count& count);

    const json::Value& params_;
    std::map<std::string, std::uint64_t, std::less<>> measured_;  // by parameter name
};

}  // namespace qenc::frontend
