#include "frontend/substitution.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/expand_macros.hpp"

namespace qenc::frontend {

namespace {

// Non-overlapping occurrences of `pattern` in `text`, scanning left to right
// as replace_all does; `pattern` is never empty here.
std::size_t count_occurrences(std::string_view text, std::string_view pattern) {
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size()))
        ++count;
    return count;
}

std::expected<json::Value, SubstitutionTooLong> substitute_embedded(const std::string& text, const json::Value& params) {
    std::string t = text;
    std::string pattern;
    for (auto it = params.begin(); it != params.end(); ++it) {
        pattern.assign("$").append(it.key());
        const std::size_t count = count_occurrences(t, pattern);
        if (count == 0) continue;
        const json::Value& v = it.value();
        const std::string compact = v.is_string() ? std::string() : json::to_compact(v);
        const std::string_view replacement = v.is_string() ? std::string_view(v.get_ref<const std::string&>())
                                                           : std::string_view(compact);
        // The result's size is known before building it, so an oversized
        // text is never allocated.
        const std::size_t kept = t.size() - count * pattern.size();
        const std::size_t size = num::sat_add(kept, num::sat_mul(count, replacement.size()));
        if (size > kSubstitutedTextLimit) return std::unexpected(SubstitutionTooLong{});
        t = replace_all(t, pattern, replacement);
    }
    return json::Value(std::move(t));
}

std::expected<json::Value, SubstitutionTooLong> substitute(const json::Value& value, const json::Value& params) {
    if (value.is_array()) {
        json::Value out = json::Value::array();
        for (const json::Value& element : value) {
            auto substituted = substitute(element, params);
            if (!substituted) return substituted;
            out.push_back(std::move(*substituted));
        }
        return out;
    }
    if (value.is_object()) {
        json::Value out = json::Value::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto substituted = substitute(it.value(), params);
            if (!substituted) return substituted;
            out[it.key()] = std::move(*substituted);
        }
        return out;
    }
    if (!value.is_string()) return value;
    const std::string& s = value.get_ref<const std::string&>();
    if (s.empty()) return value;
    if (s.front() == '$') {
        // A whole-value reference names the parameter with the rest of the
        // string; anything else starting with "$" is plain text.
        const auto found = params.find(std::string_view(s).substr(1));
        return found != params.end() ? *found : value;
    }
    if (s.find('$') == std::string::npos) return value;
    return substitute_embedded(s, params);
}

}  // namespace

std::expected<json::Value, SubstitutionTooLong> substitute_params(const json::Value& value, const json::Value& params) {
    static const json::Value no_params = json::Value::object();
    return substitute(value, params.is_object() ? params : no_params);
}

}  // namespace qenc::frontend
