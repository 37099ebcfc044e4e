#include "frontend/components.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/filters.hpp"
#include "frontend/flow_layout/object_keys.hpp"
#include "frontend/limits.hpp"
#include "frontend/report.hpp"
#include "frontend/substitution.hpp"
#include "lowering/helpers/event_entry.hpp"
#include "project/field_checks.hpp"
#include "unicode/text.hpp"
#include "widget/registry.hpp"

namespace qenc::frontend {

namespace {

constexpr std::string_view kCode = "QENC-RS-COMPONENTS";
// What an authored object's field of the wrong kind gets.
constexpr std::string_view kSchemaField = "QENC-RS-SCHEMA-FIELD";

// The keys a use object may carry besides its component's parameters.
constexpr std::array<std::string_view, 6> kReservedUseKeys = {"name", "parent", "parent_name", "use", "x", "y"};

void report(Diagnostics& diagnostics, std::string message) {
    diagnostics.push_back(placed_error(kCode, std::move(message)));
}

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

// An error located on the "use" key of the use object at `index`.
void report_at_use(Diagnostics& diagnostics, std::size_t index, std::string message) {
    diagnostics.push_back(diagnostics::Diagnostic::error_with(kCode, std::move(message))
                              .at_path(fmt::format("$.objects[{}].use", index))
                              .at_object(diagnostic_object_index(index), "use"));
}

// A use object that passed the checks that need no copy.
struct CheckedUse {
    const std::string& name;               // the component's
    const json::Value& entries;            // its "objects"
    std::vector<std::string_view> params;  // its declared parameters, in order
};

// The checks of one use, in order; the message of the first that fails.
std::expected<CheckedUse, std::string> check_use(const json::Value& e, std::size_t index,
                                                 const json::Value* components) {
    const std::string at = fmt::format("$.objects[{}]", index);

    const json::Value& requested = *json::member(e, "use");
    if (!requested.is_string()) return std::unexpected(fmt::format("{}.use: expected string", at));
    const std::string& name = requested.get_ref<const std::string&>();
    const json::Value* declaration = components == nullptr ? nullptr : json::member(*components, name);
    if (declaration == nullptr) {
        return std::unexpected(fmt::format("{}.use: unknown component {} (defined: {})", at, text::quoted(name),
                                           quoted_key_list(components)));
    }

    std::vector<std::string_view> params = parameter_names(*declaration);
    const auto is_param = [&](std::string_view key) { return std::ranges::find(params, key) != params.end(); };
    std::vector<std::string_view> unknown;
    for (auto it = e.begin(); it != e.end(); ++it) {
        const std::string& key = it.key();
        if (std::ranges::find(kReservedUseKeys, std::string_view(key)) == kReservedUseKeys.end() && !is_param(key))
            unknown.push_back(key);
    }
    if (!unknown.empty()) return std::unexpected(fmt::format("{}: unknown keys: {}", at, quoted_names(unknown)));
    std::vector<std::string_view> missing;
    for (const std::string_view param : params) {
        if (json::member(e, param) == nullptr) missing.push_back(param);
    }
    if (!missing.empty()) return std::unexpected(fmt::format("{}: missing arguments: {}", at, quoted_names(missing)));
    return CheckedUse{name, *json::member(*declaration, "objects"), std::move(params)};
}

// The argument map of a checked use: a copy of its value for each parameter.
json::Value arguments_of(const json::Value& e, const CheckedUse& use) {
    json::Value arguments = json::Value::object();
    for (const std::string_view param : use.params) arguments[std::string(param)] = *json::member(e, param);
    return arguments;
}

// Counts what expanding every use of `objects` will make before any of it is
// made: the objects each use adds (its copies but the first, which takes the
// use's place) and the bytes of all its copies, with every text their
// substitution writes on the way (SubstitutionSizer). When everything fits, the
// budget takes it and the result is true. Otherwise the use that crosses a
// limit is reported as the step's one diagnostic and nothing is expanded:
// uses whose checks fail make nothing and are reported by the expansion.
bool plan_expansion(const std::vector<json::Value>& objects, const json::Value* components,
                    ExpansionBudget& budget, Diagnostics& diagnostics) {
    ExpansionBudget planned = budget;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& e = objects[i];
        if (!is_component_use(e)) continue;
        const auto use = check_use(e, i, components);
        if (!use) continue;

        const std::uint64_t added = use->entries.size() - 1;  // declarations hold at least one entry
        if (!planned.fits_objects(added)) {
            report_at_use(diagnostics, i,
                          fmt::format("$.objects[{}]: component {} expansion exceeds the limit of {} objects in a "
                                      "scene",
                                      i, text::quoted(use->name), planned.limits().objects));
            return false;
        }
        const json::Value arguments = arguments_of(e, *use);
        SubstitutionSizer sizer(arguments);
        const std::uint64_t left = planned.bytes_left();
        std::uint64_t bytes = 0;
        bool too_long = false;
        for (const json::Value& entry : use->entries) {
            const auto size = sizer.size_of(entry, left - bytes);
            if (!size) {
                too_long = true;
                break;
            }
            bytes = num::sat_add(bytes, *size);
            if (bytes > left) break;
        }
        if (too_long) continue;
        if (!planned.fits_bytes(bytes)) {
            report_at_use(diagnostics, i,
                          fmt::format("$.objects[{}]: component {} expansion exceeds the limit of {} bytes of copies "
                                      "in a scene",
                                      i, text::quoted(use->name), planned.limits().bytes));
            return false;
        }
        planned.take(added, bytes);
    }
    budget = planned;
    return true;
}

// The names a use makes reach C and the API description as written ones do,
// so each copy's identifier fields are checked as the lint checks an
// authored object's: a parameter's "wifi on" or a "${b}" left as written is
// refused at the use, the object the author wrote, once per field. True
// when every one is an identifier.
bool check_made_names(const std::vector<json::Value>& copies, std::size_t index, const std::string& name,
                      Diagnostics& diagnostics) {
    bool sound = true;
    for (std::size_t k = 0; k < copies.size(); ++k) {
        const std::string* type = json::string_member(copies[k], "type");
        // A copy of no known type is the field checks' to report.
        const widget::WidgetSpec* kind =
            type != nullptr ? widget::kind_for(widget::registered_kind_name(*type)) : nullptr;
        if (kind == nullptr) continue;
        const auto& fields = kind->field_map();
        for (auto it = copies[k].begin(); it != copies[k].end(); ++it) {
            const auto field = fields.find(it.key());
            if (field == fields.end() || field->second->kind != widget::FieldKind::Identifier) continue;
            if (project::field_value_matches(*field->second, it.value())) continue;
            diagnostics.push_back(placed_error(
                kSchemaField, fmt::format("$.objects[{}]: component {} objects[{}].{}: invalid {} value {}", index,
                                          text::quoted(name), k, it.key(),
                                          widget::field_kind_name(widget::FieldKind::Identifier),
                                          json::debug_notation(it.value()))));
            sound = false;
        }
    }
    return sound;
}

// Where one use lands and what it reads.
struct Use {
    const json::Value& object;
    std::size_t index;
    std::size_t base;    // n - 1 + the number of copies appended for earlier uses
    std::size_t shift;   // the registry carriers in front of the scene's own objects
};

// The copies of one use, placed and marked; nothing when a check fails (then
// reported).
std::optional<std::vector<json::Value>> expand_use(const Use& use, const json::Value* components,
                                                   Diagnostics& diagnostics) {
    const json::Value& e = use.object;
    const std::string at = fmt::format("$.objects[{}]", use.index);

    auto checked = check_use(e, use.index, components);
    if (!checked) {
        report(diagnostics, std::move(checked.error()));
        return std::nullopt;
    }
    const std::string& name = checked->name;
    const json::Value arguments = arguments_of(e, *checked);
    std::vector<json::Value> copies;
    copies.reserve(checked->entries.size());
    for (const json::Value& entry : checked->entries) {
        auto copy = substitute_params(entry, arguments);
        if (!copy) {
            report(diagnostics,
                   fmt::format("{}: component {} substitution exceeds the 1 MiB limit on a substituted text", at,
                               text::quoted(name)));
            return std::nullopt;
        }
        // An index the component wrote names an object of the scene as
        // written, which the carriers in front have moved.
        if (json::Value* events = use.shift > 0 && copy->is_object() && copy->contains("events") ? &(*copy)["events"]
                                                                                                 : nullptr;
            events != nullptr && events->is_array()) {
            for (json::Value& event : *events) {
                if (event.is_object()) context::shift_event_indices(event, use.shift);
            }
        }
        copies.push_back(std::move(*copy));
    }
    if (const auto nested = first_component_use(copies)) {
        report_at_use(diagnostics, use.index,
                      fmt::format("{}: component {} objects[{}] must be a widget object, not a nested component use",
                                  at, text::quoted(name), *nested));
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
            json::Value given = json::Value::array();
            for (const char* key : {"name", "parent", "parent_name", "x", "y"}) {
                const bool parent_key = std::string_view(key).starts_with("parent");
                if (e.contains(key) || (parent_key && use_has_parent)) given.push_back(key);
            }
            if (!given.empty()) copy[std::string(kUseKeysKey)] = std::move(given);
        } else if (!copy.contains("parent_name")) {
            const auto p = read_int(copy, "parent");
            copy["parent"] = p && *p >= 1 ? json::Value(num::sat_add(base, *p)) : json::Value(use.index);
        }
    }
    // The use's own name stands on the first copy now, and is checked with it.
    if (!check_made_names(copies, use.index, name, diagnostics)) return std::nullopt;
    return copies;
}

}  // namespace

bool is_component_use(const json::Value& entry) { return entry.is_object() && entry.contains("use"); }

std::vector<std::string_view> parameter_names(const json::Value& declaration) {
    std::vector<std::string_view> names;
    const json::Value* params = json::member(declaration, "params");
    if (params == nullptr || !params->is_array()) return names;
    for (const json::Value& entry : *params) {
        if (entry.is_string()) names.push_back(entry.get_ref<const std::string&>());
    }
    return names;
}

void expand_user_components(std::vector<json::Value>& objects, const json::Value* components,
                            Diagnostics& diagnostics) {
    ExpansionBudget budget(objects.size());
    expand_user_components(objects, components, budget, diagnostics);
}

void expand_user_components(std::vector<json::Value>& objects, const json::Value* components,
                            ExpansionBudget& budget, Diagnostics& diagnostics) {
    if (components != nullptr && !components->is_object()) {
        report(diagnostics, "$.components: expected object");
        return;
    }
    if (std::ranges::none_of(objects, is_component_use)) return;
    if (!check_declarations(components, diagnostics)) return;
    if (!plan_expansion(objects, components, budget, diagnostics)) return;

    // Each use is read only in its own turn, before its entry is replaced, so
    // replacing in place reads the list exactly as it was when expansion began.
    const std::size_t n = objects.size();
    const std::size_t shift = context::registry_carriers_in_front(objects);
    std::vector<json::Value> appended;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_component_use(objects[i])) continue;
        auto copies = expand_use({objects[i], i, n - 1 + appended.size(), shift}, components, diagnostics);
        if (!copies) continue;
        objects[i] = std::move(copies->front());
        std::move(copies->begin() + 1, copies->end(), std::back_inserter(appended));
    }
    std::move(appended.begin(), appended.end(), std::back_inserter(objects));
}

}  // namespace qenc::frontend
