#include "frontend/styles.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/filters.hpp"
#include "frontend/report.hpp"
#include "unicode/text.hpp"

namespace qenc::frontend {

namespace {

constexpr std::string_view kCode = "QENC-RS-STYLES";

void report(Diagnostics& diagnostics, std::string message) {
    diagnostics.push_back(placed_error(kCode, std::move(message)));
}

// The first faulty style in name order, reported; true when the table is usable.
bool check_table(const json::Value& styles, Diagnostics& diagnostics) {
    if (!styles.is_object()) {
        report(diagnostics, "$.styles: expected object");
        return false;
    }
    for (const auto& [name, style] : styles.get_ref<const json::Value::object_t&>()) {
        if (!style.is_object()) {
            report(diagnostics, fmt::format("$.styles.{}: expected object", name));
            return false;
        }
        if (style.contains("style")) {
            report(diagnostics, fmt::format("$.styles.{}: styles must not nest styles", name));
            return false;
        }
    }
    return true;
}

// What applying the styles copies: for each object naming a style, the
// style's keys it lacks with their values, counted before anything is copied.
// When the count crosses the budget's byte limit, the object at which it
// does is reported and false returned; otherwise the budget takes the count.
bool plan_copies(const std::vector<json::Value>& objects, const json::Value& styles, ExpansionBudget& budget,
                 Diagnostics& diagnostics) {
    std::map<const json::Value*, std::uint64_t> measured;  // by style value, each measured once
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        const std::string* name = object.is_object() ? json::string_member(object, "style") : nullptr;
        if (name == nullptr) continue;
        const auto style = styles.find(*name);
        if (style == styles.end()) continue;
        for (const auto& [key, value] : style->get_ref<const json::Value::object_t&>()) {
            if (object.contains(key)) continue;
            auto known = measured.find(&value);
            if (known == measured.end()) known = measured.emplace(&value, measured_size(value)).first;
            // The key with its quotes and colon, and the value.
            bytes = num::sat_add(bytes, num::sat_add<std::uint64_t>(key.size() + 3, known->second));
        }
        if (!budget.fits_bytes(bytes)) {
            report(diagnostics, fmt::format("$.objects[{}].style: copying style {} exceeds the limit of {} bytes of "
                                            "copies in a scene",
                                            i, text::quoted(*name), budget.limits().bytes));
            return false;
        }
    }
    budget.take(0, bytes);
    return true;
}

}  // namespace

void apply_styles(std::vector<json::Value>& objects, const json::Value* styles, Diagnostics& diagnostics) {
    ExpansionBudget budget(objects.size());
    apply_styles(objects, styles, budget, diagnostics);
}

void apply_styles(std::vector<json::Value>& objects, const json::Value* styles, ExpansionBudget& budget,
                  Diagnostics& diagnostics) {
    if (styles == nullptr || !check_table(*styles, diagnostics)) return;
    if (!plan_copies(objects, *styles, budget, diagnostics)) return;

    std::string defined;  // the quoted name list, built for the first unknown reference
    for (std::size_t i = 0; i < objects.size(); ++i) {
        json::Value& object = objects[i];
        if (!object.is_object()) continue;
        const auto at = object.find("style");
        if (at == object.end()) continue;
        const json::Value reference = std::move(*at);
        object.erase(at);

        if (!reference.is_string()) {
            report(diagnostics, fmt::format("$.objects[{}].style: expected string", i));
            continue;
        }
        const std::string& name = reference.get_ref<const std::string&>();
        const auto style = styles->find(name);
        if (style == styles->end()) {
            if (defined.empty()) defined = quoted_key_list(styles);
            report(diagnostics,
                   fmt::format("$.objects[{}].style: unknown style {} (defined: {})", i, text::quoted(name), defined));
            continue;
        }
        // The object's own keys win; values are copied whole, never merged.
        auto& keys = object.get_ref<json::Value::object_t&>();
        for (const auto& [key, value] : style->get_ref<const json::Value::object_t&>()) keys.try_emplace(key, value);
    }
}

}  // namespace qenc::frontend
