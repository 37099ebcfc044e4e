#include "frontend/substitution.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/expand_macros.hpp"
#include "frontend/limits.hpp"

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

// What replacing the embedded references of one text gave.
struct Embedded {
    std::string text;           // the last text a replacement made
    std::uint64_t written = 0;  // bytes of every text the replacements made, the last one included
    bool replaced = false;      // some reference was replaced; otherwise the text stays as it was
    bool over = false;          // stopped before a replacement that would take `written` past the allowance
};

// Replaces the embedded references of `text` parameter by parameter, in key
// order. Each replacement writes a whole new text, whose size is known
// before it is made: one past the text limit fails, and one that would take
// the bytes written past `allowance` is not made (`over`, with `written`
// counting it).
std::expected<Embedded, SubstitutionTooLong> replace_embedded(std::string_view text, const json::Value& params,
                                                              std::uint64_t allowance) {
    Embedded out;
    std::string_view current = text;
    std::string pattern;
    std::string compact;
    for (auto it = params.begin(); it != params.end(); ++it) {
        // Every reference starts with "$"; without one no later parameter matches.
        if (current.find('$') == std::string_view::npos) break;
        pattern.assign("$").append(it.key());
        const std::size_t count = count_occurrences(current, pattern);
        if (count == 0) continue;
        const json::Value& v = it.value();
        if (!v.is_string()) compact = json::to_compact(v);
        const std::string_view replacement =
            v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view(compact);
        const std::size_t kept = current.size() - count * pattern.size();
        const std::size_t size = num::sat_add(kept, num::sat_mul(count, replacement.size()));
        if (size > kSubstitutedTextLimit) return std::unexpected(SubstitutionTooLong{});
        const std::uint64_t written = num::sat_add<std::uint64_t>(out.written, size);
        out.written = written;
        if (written > allowance) {
            out.over = true;
            return out;
        }
        out.text = replace_all(current, pattern, replacement);
        out.replaced = true;
        current = out.text;
    }
    return out;
}

const json::Value& declared_params(const json::Value& params) {
    static const json::Value no_params = json::Value::object();
    return params.is_object() ? params : no_params;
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
    auto replaced = replace_embedded(s, params, std::numeric_limits<std::uint64_t>::max());
    if (!replaced) return std::unexpected(replaced.error());
    return replaced->replaced ? json::Value(std::move(replaced->text)) : value;
}

}  // namespace

std::expected<json::Value, SubstitutionTooLong> substitute_params(const json::Value& value, const json::Value& params) {
    return substitute(value, declared_params(params));
}

std::optional<std::string_view> referenced_parameter(const json::Value& value,
                                                     std::span<const std::string_view> params) {
    if (value.is_array() || value.is_object()) {
        for (const json::Value& element : value) {
            if (const auto found = referenced_parameter(element, params)) return found;
        }
        return std::nullopt;
    }
    if (!value.is_string()) return std::nullopt;
    const std::string_view s = value.get_ref<const std::string&>();
    if (s.empty() || s.find('$') == std::string_view::npos) return std::nullopt;
    if (s.front() == '$') {
        const auto found = std::ranges::find(params, s.substr(1));
        return found != params.end() ? std::optional(*found) : std::nullopt;
    }
    // Substitution takes the parameters in key order.
    std::optional<std::string_view> first;
    for (const std::string_view param : params) {
        if (s.find(fmt::format("${}", param)) == std::string_view::npos) continue;
        if (!first || param < *first) first = param;
    }
    return first;
}

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The name written after the "$" at `at`, or nothing when none starts there.
std::optional<std::string_view> written_name(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    if (end >= text.size() || !is_name_start(text[end])) return std::nullopt;
    while (end < text.size() && is_name_char(text[end])) ++end;
    return text.substr(at + 1, end - at - 1);
}

}  // namespace

std::vector<UnmatchedReference> unmatched_references(std::string_view text,
                                                     std::span<const std::string_view> params) {
    std::vector<UnmatchedReference> out;
    if (text.empty()) return out;
    if (text.front() == '$') {
        // The whole rest names the parameter; nothing inside is replaced.
        if (std::ranges::find(params, text.substr(1)) != params.end()) return out;
        if (written_name(text, 0)) out.push_back(UnmatchedReference{0, text.substr(1), true});
        return out;
    }
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        const std::string_view after = text.substr(at + 1);
        if (std::ranges::any_of(params, [&](std::string_view param) { return after.starts_with(param); })) continue;
        if (const auto name = written_name(text, at)) out.push_back(UnmatchedReference{at, *name});
    }
    return out;
}

std::vector<ShadowedReference> shadowed_references(std::string_view text, std::span<const std::string_view> params) {
    std::vector<ShadowedReference> out;
    if (text.empty() || text.front() == '$') return out;
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        const std::string_view after = text.substr(at + 1);
        std::optional<std::string_view> taken;
        std::optional<std::string_view> meant;
        for (const std::string_view param : params) {
            if (!after.starts_with(param)) continue;
            // A name that begins another sorts before it.
            if (!taken || param < *taken) taken = param;
            if (!meant || param.size() > meant->size()) meant = param;
        }
        if (taken && *taken != *meant) out.push_back(ShadowedReference{at, *taken, *meant});
    }
    return out;
}

struct SubstitutionSizer::Count {
    std::uint64_t total = 0;
    std::uint64_t limit = 0;

    void add(std::uint64_t n) { total = num::sat_add(total, n); }
    bool over() const { return total > limit; }
    std::uint64_t left() const { return over() ? 0 : limit - total; }
};

SubstitutionSizer::SubstitutionSizer(const json::Value& params) : params_(declared_params(params)) {}

std::expected<std::uint64_t, SubstitutionTooLong> SubstitutionSizer::size_of(const json::Value& value,
                                                                             std::uint64_t limit) {
    Count count{0, limit};
    if (auto walked = walk(value, count); !walked) return std::unexpected(walked.error());
    return count.total;
}

// Follows substitute() case by case; containers are framed as measured_size
// frames them.
std::expected<void, SubstitutionTooLong> SubstitutionSizer::walk(const json::Value& value, Count& count) {
    if (count.over()) return {};
    if (value.is_array()) {
        count.add(2 + (value.empty() ? 0 : value.size() - 1));
        for (const json::Value& element : value) {
            if (auto walked = walk(element, count); !walked || count.over()) return walked;
        }
        return {};
    }
    if (value.is_object()) {
        count.add(2 + (value.empty() ? 0 : value.size() - 1));
        for (auto it = value.begin(); it != value.end(); ++it) {
            count.add(it.key().size() + 3);
            if (auto walked = walk(it.value(), count); !walked || count.over()) return walked;
        }
        return {};
    }
    if (!value.is_string()) {
        count.add(measured_size(value));
        return {};
    }
    const std::string& s = value.get_ref<const std::string&>();
    if (!s.empty() && s.front() == '$') {
        const std::string_view name = std::string_view(s).substr(1);
        const auto found = params_.find(name);
        if (found == params_.end()) {
            count.add(s.size() + 2);
            return {};
        }
        auto known = measured_.find(name);
        if (known == measured_.end()) known = measured_.emplace(std::string(name), measured_size(*found)).first;
        count.add(known->second);
        return {};
    }
    if (s.find('$') == std::string::npos) {
        count.add(s.size() + 2);
        return {};
    }
    // Every text a replacement writes counts, the ones it passes through
    // included, each before it is made.
    auto replaced = replace_embedded(s, params_, count.left());
    if (!replaced) return std::unexpected(replaced.error());
    if (replaced->over) {
        count.add(replaced->written);  // more than was left
        return {};
    }
    count.add(replaced->replaced ? num::sat_add<std::uint64_t>(replaced->written, 2) : s.size() + 2);
    return {};
}

}  // namespace qenc::frontend
