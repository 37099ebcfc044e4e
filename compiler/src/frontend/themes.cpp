#include "frontend/themes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/report.hpp"
#include "unicode/text.hpp"
#include "widget/markers.hpp"

namespace qenc::frontend {

namespace {

constexpr std::string_view kCode = "QENC-RS-THEMES";

void report(Diagnostics& diagnostics, std::string message) {
    diagnostics.push_back(placed_error(kCode, std::move(message)));
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Non-empty, an ASCII letter or "_" first, then ASCII letters, digits and "_".
bool is_c_identifier(std::string_view name) {
    if (name.empty() || !(is_ascii_letter(name.front()) || name.front() == '_')) return false;
    for (const char c : name) {
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

std::string defined_names(const ThemeTable& themes) {
    std::vector<std::string> names;
    names.reserve(themes.size());
    for (const auto& [name, entry] : themes) names.push_back(name);
    return text::quoted_list(names);
}

// The theme that `value`, a theme's default, refers to: its string "theme"
// when that names a theme of the table.
std::optional<std::string_view> referred_theme(const ThemeTable& table, const json::Value& value) {
    const std::string* name = value.is_object() ? json::string_member(value, "theme") : nullptr;
    if (name == nullptr || !table.contains(*name)) return std::nullopt;
    return std::string_view(*name);
}

// Each theme refers to at most one other, so following the references from
// every theme once finds every cycle once.
void report_cycles(const ThemeTable& table, Diagnostics& diagnostics) {
    std::set<std::string_view> done;
    for (const auto& [start, entry] : table) {
        std::vector<std::string_view> path;
        std::map<std::string_view, std::size_t> position;
        std::optional<std::string_view> at = std::string_view(start);
        while (at && !done.contains(*at) && !position.contains(*at)) {
            position.emplace(*at, path.size());
            path.push_back(*at);
            at = referred_theme(table, table.find(*at)->second.default_value);
        }
        done.insert(path.begin(), path.end());
        if (!at || !position.contains(*at)) continue;

        // The cycle, from its first theme in name order, in reference order.
        std::vector<std::string_view> cycle(path.begin() + static_cast<std::ptrdiff_t>(position.at(*at)), path.end());
        std::ranges::rotate(cycle, std::ranges::min_element(cycle));
        report(diagnostics,
               fmt::format("$.themes.{}.default: theme defaults refer to each other in a cycle: {}", cycle.front(),
                           text::quoted_list(std::vector<std::string>(cycle.begin(), cycle.end()))));
    }
}

// A reference that apply_theme_references replaces: the field's reference
// object with only a string "theme" naming a theme of the table, except a
// dynamic theme in "bg_gradient".
const ThemeEntry* replaced_by(const ThemeTable& themes, const json::Value& field_value, std::string_view field) {
    if (!field_value.is_object() || field_value.size() != 1) return nullptr;
    const std::string* name = json::string_member(field_value, "theme");
    if (name == nullptr) return nullptr;
    const auto theme = themes.find(*name);
    if (theme == themes.end() || (theme->second.dynamic && field == "bg_gradient")) return nullptr;
    return &theme->second;
}

// Counts the bytes that replacing the references of `objects` copies before
// anything is copied, the first of them being object `first_index` of the
// scene; reports the reference at which the count crosses the budget's limit
// and returns false then, else the budget takes the count.
bool plan_copies(const ThemeTable& themes, std::span<const json::Value> objects, std::size_t first_index,
                 ExpansionBudget& budget, Diagnostics& diagnostics) {
    std::map<const ThemeEntry*, std::uint64_t> measured;  // each default measured once
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        if (!object.is_object()) continue;
        for (const std::string_view field : THEMED_COLOR_FIELDS) {
            const auto at = object.find(field);
            if (at == object.end()) continue;
            const ThemeEntry* theme = replaced_by(themes, *at, field);
            if (theme == nullptr) continue;
            auto known = measured.find(theme);
            if (known == measured.end()) known = measured.emplace(theme, measured_size(theme->default_value)).first;
            bytes = num::sat_add(bytes, known->second);
            if (!budget.fits_bytes(bytes)) {
                report(diagnostics,
                       fmt::format("$.objects[{}].{}.theme: copying theme {} exceeds the limit of {} bytes of copies "
                                   "in a scene",
                                   first_index + i, field, text::quoted(*json::string_member(*at, "theme")),
                                   budget.limits().bytes));
                return false;
            }
        }
    }
    budget.take(0, bytes);
    return true;
}

// Replaces the references of `object`, object `index` of the scene; `defined`
// holds the quoted list of theme names once an unknown theme has needed it.
void resolve_references(const ThemeTable& themes, json::Value& object, std::size_t index, std::string& defined,
                        Diagnostics& diagnostics) {
    if (!object.is_object() || object.empty()) return;
    for (const std::string_view field : THEMED_COLOR_FIELDS) {
        const auto at = object.find(field);
        if (at == object.end() || !at->is_object()) continue;
        const auto reference = at->find("theme");
        if (reference == at->end()) continue;

        const std::string path = fmt::format("$.objects[{}].{}", index, field);
        if (at->size() != 1) {
            report(diagnostics, fmt::format("{}: theme reference accepts only the 'theme' key", path));
            continue;
        }
        if (!reference->is_string()) {
            report(diagnostics, fmt::format("{}.theme: expected string", path));
            continue;
        }
        const std::string& name = reference->get_ref<const std::string&>();
        const auto theme = themes.find(name);
        if (theme == themes.end()) {
            if (defined.empty()) defined = defined_names(themes);
            report(diagnostics,
                   fmt::format("{}.theme: unknown theme {} (defined: {})", path, text::quoted(name), defined));
            continue;
        }
        if (theme->second.dynamic) {
            if (field == "bg_gradient") {
                report(diagnostics, fmt::format("{}: dynamic gradient-stop themes are unsupported; use a static "
                                                "theme token or literal color for bg_gradient",
                                                path));
                continue;
            }
            object[fmt::format("{}{}", widget::kThemeMarkerPrefix, field)] = name;
        }
        // `name` lives in the reference that this assignment replaces.
        *at = theme->second.default_value;
    }
}

}  // namespace

ThemeTable collect_themes(const json::Value* themes, Diagnostics& diagnostics) {
    ThemeTable table;
    if (themes == nullptr) return table;
    if (!themes->is_object()) {
        report(diagnostics, "$.themes: expected object");
        return table;
    }
    for (const auto& [name, declaration] : themes->get_ref<const json::Value::object_t&>()) {
        if (!is_c_identifier(name)) {
            report(diagnostics, fmt::format("$.themes.{}: theme name must be a C identifier", name));
            continue;
        }
        if (!declaration.is_object()) {
            table.emplace(name, ThemeEntry{declaration, false});
            continue;
        }
        const std::optional<std::string_view> kind = read_string(declaration, "type");
        if (kind && *kind != "color") {
            report(diagnostics, fmt::format("$.themes.{}.type: only color themes are currently supported", name));
            continue;
        }
        const auto fallback = declaration.find("default");
        if (fallback == declaration.end()) {
            report(diagnostics, fmt::format("$.themes.{}.default: required", name));
            continue;
        }
        table.emplace(name, ThemeEntry{*fallback, read_bool(declaration, "dynamic").value_or(false)});
    }
    report_cycles(table, diagnostics);
    return table;
}

void apply_theme_references(const ThemeTable& themes, std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    ExpansionBudget budget(objects.size());
    apply_theme_references(themes, objects, budget, diagnostics);
}

void apply_theme_references(const ThemeTable& themes, std::vector<json::Value>& objects, ExpansionBudget& budget,
                            Diagnostics& diagnostics) {
    if (!plan_copies(themes, objects, 0, budget, diagnostics)) return;
    std::string defined;  // the quoted name list, built for the first unknown theme
    for (std::size_t i = 0; i < objects.size(); ++i) resolve_references(themes, objects[i], i, defined, diagnostics);
}

void apply_object_theme_references(const ThemeTable& themes, json::Value& object, std::size_t index,
                                   ExpansionBudget& budget, Diagnostics& diagnostics) {
    if (!plan_copies(themes, std::span(&object, 1), index, budget, diagnostics)) return;
    std::string defined;
    resolve_references(themes, object, index, defined, diagnostics);
}

bool holds_theme_reference(const json::Value& object) {
    if (!object.is_object()) return false;
    return std::ranges::any_of(THEMED_COLOR_FIELDS, [&object](std::string_view field) {
        const json::Value* value = json::member(object, field);
        return value != nullptr && value->is_object() && value->contains("theme");
    });
}

}  // namespace qenc::frontend
