#include "frontend/components.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/filters.hpp"
#include "frontend/substitution.hpp"
#include "unicode/text.hpp"

namespace qenc::frontend {

namespace {

constexpr std::string_view kCode = "QENC-RS-COMPONENTS";

// The keys a use object may carry besides its component's parameters.
constexpr std::array<std::string_view, 6> kReservedUseKeys = {"name", "parent", "parent_name", "use", "x", "y"};

void report(Diagnostics& diagnostics, std::string message) {
    diagnostics.push_back(diagnostics::Diagnostic::error_with(kCode, std::move(message)));
}

bool is_use(const json::Value& entry) { return entry.is_object() && entry.contains("use"); }

template <class Names>
std::string quoted_names(const Names& names) {
    return text::quoted_list(std::vector<std::string>(names.begin(), names.end()));
}

// Reports the first faulty declaration in name order; true when all are sound.
bool check_declarations(const json::Value* components, Diagnostics& diagnostics) {
    if (components == nullptr) return true;
    for (const auto& [name, declaration] : components->get_ref<const json::Value::object_t&>()) {
        const std::string at = fmt::format("$.components.{}", name);
        if (!declaration.is_object()) {
            report(diagnostics, fmt::format("{}: expected object", at));
            return false;
        }
        if (const auto extra = component_extra_keys(declaration); !extra.empty()) {
            report(diagnostics, fmt::format("{}: unknown keys: {}", at, quoted_names(extra)));
            return false;
        }
        const json::Value* list = json::member(declaration, "objects");
        if (list == nullptr || !list->is_array() || list->empty()) {
            report(diagnostics, fmt::format("{}.objects: must be a non-empty array", at));
            return false;
        }
    }
    return true;
}

// The declared parameters: the string entries of "params", in order.
std::vector<std::string_view> parameter_names(const json::Value& declaration) {
    std::vector<std::string_view> names;
    const json::Value* params = json::member(declaration, "params");
    if (params == nullptr || !params->is_array()) return names;
    for (const json::Value& entry : *params) {
        if (entry.is_string()) names.push_back(entry.get_ref<const std::string&>());
    }
    return names;
}

// Where one use lands and what it reads.
struct Use {
    const json::Value& object;
    std::size_t index;
    std::size_t base;  // n - 1 + the number of copies appended for earlier uses
};

// The copies of one use, placed and marked; nothing when a check fails (then
// reported).
std::optional<std::vector<json::Value>> expand_use(const Use& use, const json::Value* components,
                                                   Diagnostics& diagnostics) {
    const json::Value& e = use.object;
    const std::string at = fmt::format("$.objects[{}]", use.index);

    const json::Value& requested = *json::member(e, "use");
    if (!requested.is_string()) {
        report(diagnostics, fmt::format("{}.use: expected string", at));
        return std::nullopt;
    }
    const std::string& name = requested.get_ref<const std::string&>();
    const json::Value* declaration = components == nullptr ? nullptr : json::member(*components, name);
    if (declaration == nullptr) {
        report(diagnostics, fmt::format("{}.use: unknown component {} (defined: {})", at, text::quoted(name),
                                        quoted_key_list(components)));
        return std::nullopt;
    }

    const std::vector<std::string_view> params = parameter_names(*declaration);
    const auto is_param = [&](std::string_view key) { return std::ranges::find(params, key) != params.end(); };
    std::vector<std::string_view> unknown;
    for (auto it = e.begin(); it != e.end(); ++it) {
        const std::string& key = it.key();
        if (std::ranges::find(kReservedUseKeys, std::string_view(key)) == kReservedUseKeys.end() && !is_param(key))
            unknown.push_back(key);
    }
    if (!unknown.empty()) {
        report(diagnostics, fmt::format("{}: unknown keys: {}", at, quoted_names(unknown)));
        return std::nullopt;
    }
    std::vector<std::string_view> missing;
    for (const std::string_view param : params) {
        if (json::member(e, param) == nullptr) missing.push_back(param);
    }
    if (!missing.empty()) {
        report(diagnostics, fmt::format("{}: missing arguments: {}", at, quoted_names(missing)));
        return std::nullopt;
    }

    json::Value arguments = json::Value::object();
    for (const std::string_view param : params) arguments[std::string(param)] = *json::member(e, param);
    const json::Value& entries = *json::member(*declaration, "objects");
    std::vector<json::Value> copies;
    copies.reserve(entries.size());
    for (const json::Value& entry : entries) {
        auto copy = substitute_params(entry, arguments);
        if (!copy) {
            report(diagnostics,
                   fmt::format("{}: component {} substitution exceeds the 1 MiB limit on a substituted text", at,
                               text::quoted(name)));
            return std::nullopt;
        }
        copies.push_back(std::move(*copy));
    }
    if (const auto nested = first_component_use(copies)) {
        const auto object_index = static_cast<std::uint32_t>(
            std::min<std::size_t>(use.index, std::numeric_limits<std::uint32_t>::max()));
        diagnostics.push_back(
            diagnostics::Diagnostic::error_with(
                kCode, fmt::format("{}: component {} objects[{}] must be a widget object, not a nested component use",
                                   at, text::quoted(name), *nested))
                .at_path(fmt::format("{}.use", at))
                .at_object(object_index, "use"));
        return std::nullopt;
    }

    // Indices stay far below 2^63; the authored "parent" may not, so the sum saturates
    // and the parent checks report it as out of range.
    const auto base = static_cast<std::int64_t>(use.base);
    const bool use_has_parent = e.contains("parent") || e.contains("parent_name");
    for (std::size_t k = 0; k < copies.size(); ++k) {
        json::Value& copy = copies[k];
        copy[std::string(kComponentSourceKey)] = json::Value::array({use.index, name, k});
        if (k == 0) {
            if (use_has_parent) {
                copy.erase("parent");
                copy.erase("parent_name");
            }
            copy_present_keys(e, copy, {"x", "y", "parent", "parent_name", "name"});
        } else if (!copy.contains("parent_name")) {
            const auto p = read_int(copy, "parent");
            copy["parent"] = p && *p >= 1 ? json::Value(num::sat_add(base, *p)) : json::Value(use.index);
        }
    }
    return copies;
}

}  // namespace

void expand_user_components(std::vector<json::Value>& objects, const json::Value* components,
                            Diagnostics& diagnostics) {
    if (components != nullptr && !components->is_object()) {
        report(diagnostics, "$.components: expected object");
        return;
    }
    if (std::ranges::none_of(objects, is_use)) return;
    if (!check_declarations(components, diagnostics)) return;

    // Each use is read only in its own turn, before its entry is replaced, so
    // replacing in place reads the list exactly as it was when expansion began.
    const std::size_t n = objects.size();
    std::vector<json::Value> appended;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_use(objects[i])) continue;
        auto copies = expand_use({objects[i], i, n - 1 + appended.size()}, components, diagnostics);
        if (!copies) continue;
        objects[i] = std::move(copies->front());
        std::move(copies->begin() + 1, copies->end(), std::back_inserter(appended));
    }
    std::move(appended.begin(), appended.end(), std::back_inserter(objects));
}

}  // namespace qenc::frontend
