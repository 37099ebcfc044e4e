/*
 * Turns declared fields of scene objects into plain default values and gathers the checked
 * declarations into one record per object. For each object with a string type, the declarable
 * fields are visited in table order, and a field takes part only if it holds a JSON object and the
 * widget type has that field. Each declaration is parsed into an entry with its key and bounds,
 * while the keys already taken in the same object are carried along to find duplicates. Problems
 * go to the shared diagnostics and do not stop the scan.
 */
#include "frontend/dynamic.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/filters.hpp"
#include "unicode/text.hpp"
#include "widget/registry.hpp"

namespace qenc::frontend {

namespace {

constexpr std::string_view kCode = "QENC-RS-DYNAMIC";

void report(Diagnostics& diagnostics, std::string message) {
    diagnostics.push_back(diagnostics::Diagnostic::error_with(kCode, std::move(message)));
}

bool is_lower_alnum(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The entry of one declaration, or nothing when it is not read at all.
std::optional<json::Value> declare(const json::Value& declaration, const DynamicFieldRange& range, std::string_view at,
                                   std::vector<std::string>& used_keys, Diagnostics& diagnostics) {
    if (const auto extra = property_extra_keys(declaration); !extra.empty()) {
        report(diagnostics, fmt::format("{}: unknown keys: {}", at,
                                        text::quoted_list(std::vector<std::string>(extra.begin(), extra.end()))));
        return std::nullopt;
    }
    const PropertyReadContext read{declaration, diagnostics, at};
    const auto min = read_int_property(read, "min");
    const auto max = read_int_property(read, "max");
    const auto fallback = read_int_property(read, "default");
    // All three reads come before this test, so one bad number does not keep the others from being
    // read.
    if (!min || !max || !fallback) return std::nullopt;

    // From here on problems are only reported and the entry is still built: for "w", a min of 0,
    // max of 100 and default of 200 gives two errors, min outside 1..32767 and default outside
    // min..max.
    for (const auto& [key, v] : {std::pair{"min", *min}, std::pair{"max", *max}, std::pair{"default", *fallback}}) {
        if (v < range.lowest || v > range.highest)
            report(diagnostics, fmt::format("{}.{}: expected {}..{}, got {}", at, key, range.lowest, range.highest, v));
    }
    if (*min >= *max) report(diagnostics, fmt::format("{}.min: min must be below max", at));
    if (*fallback < *min || *fallback > *max)
        report(diagnostics, fmt::format("{}.default: default must be inside min..max", at));

    const auto named = read_string(declaration, "property");
    const std::string key(named ? *named : range.field);
    if (!is_lower_snake_case(key))
        report(diagnostics, fmt::format("{}.property: invalid property key {}; expected lower_snake_case", at,
                                        text::quoted(key)));
    // Default keys count too: "x" declared with property "y" takes that key, so a later "y"
    // declaration without its own property is the duplicate.
    if (std::ranges::find(used_keys, key) != used_keys.end()) {
        report(diagnostics, fmt::format("{}.property: duplicate property {}", at, text::quoted(key)));
    } else {
        used_keys.push_back(key);
    }
    return json::Value{{"property", key}, {"min", *min}, {"max", *max}, {"default", *fallback}};
}

}  // namespace

bool is_lower_snake_case(std::string_view text) noexcept {
    // Ruling out a trailing "_" here leaves the loop only doubled ones to catch: in "pos__x" the
    // second "_" finds another before it.
    if (text.empty() || text.front() < 'a' || text.front() > 'z' || text.back() == '_') return false;
    char previous = text.front();
    for (const char c : text.substr(1)) {
        if (c == '_' ? previous == '_' : !is_lower_alnum(c)) return false;
        previous = c;
    }
    return true;
}

void declare_dynamic_properties(std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    std::vector<std::string> used_keys;  // property keys of the current object's declarations
    for (std::size_t i = 0; i < objects.size(); ++i) {
        json::Value& object = objects[i];
        if (!object.is_object() || object.empty()) continue;
        const auto type = read_string(object, "type");
        if (!type) continue;
        json::Value record = json::Value::object();
        // Keys need to be unique only within one object.
        used_keys.clear();
        for (const DynamicFieldRange& range : DYNAMIC_FIELD_RANGES) {
            const auto declaration = object.find(range.field);
            if (declaration == object.end() || !declaration->is_object()) continue;
            if (widget::field_for(*type, range.field) == nullptr) continue;
            const std::string at = fmt::format("$.objects[{}].{}", i, range.field);
            auto entry = declare(*declaration, range, at, used_keys, diagnostics);
            // Without an entry the field keeps its declaration object.
            if (!entry) continue;
            *declaration = (*entry)["default"];
            // The default must be copied into the field before this move empties the entry.
            record[std::string(range.field)] = std::move(*entry);
        }
        // Added after the scan, and only when something was recorded.
        if (!record.empty()) object[std::string(flow_layout::kDynamicKey)] = std::move(record);
    }
}

}  // namespace qenc::frontend
