#pragma once
// The per-widget rules of the lint for one authored object of a registered
// kind: keys the kind does not declare (with a suggested name), the declared
// fields (presence and value kind), bind_target without bind, then the
// rules of the kind itself. The kind rules use fixed defaults and bounds of
// their own, not the registry's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lint/lint.hpp"
#include "lint/locate.hpp"
#include "widget/registry.hpp"

namespace qenc::project {

// Appends the object's diagnostics in this order: undeclared keys (key
// order), declared fields (name order), bind_target, the kind's rules.
void check_widget_rules(const SceneFile& file, std::string_view text, const json::Value& object, std::size_t index,
                        const widget::WidgetSpec& kind, Diagnostics& diagnostics);

// One object under the kind rules: its reading conventions and the report
// every rule makes.
struct RuleObject {
    const SceneFile& file;
    const FieldLocator& at;
    const json::Value& object;
    std::size_t index;
    Diagnostics& diagnostics;
    // The fields a component's use gave (none for a scene's own object), and,
    // while a kind rule runs with some, the fields it has read since its
    // last report: a finding one of them decides is the use's.
    std::span<const std::string_view> given{};
    mutable std::optional<std::vector<std::string_view>> read{};

    // A JSON integer within signed 64 bits, else `fallback`.
    std::int64_t integer(std::string_view key, std::int64_t fallback = 0) const;
    // A JSON integer within signed 64 bits, else nothing.
    std::optional<std::int64_t> integer_if(std::string_view key) const;
    // Any JSON number as a double, else `fallback`.
    double number(std::string_view key, double fallback) const;
    // true or false, else `fallback`.
    bool flag(std::string_view key, bool fallback) const;
    // A JSON string, else `fallback`.
    std::string_view string(std::string_view key, std::string_view fallback) const;
    // The member, or nullptr.
    const json::Value* value(std::string_view key) const;
    bool present(std::string_view key) const { return value(key) != nullptr; }

    // The error `code` at `field`: "$.objects[{index}].{field}: {detail}";
    // when a use gave a field the rule read but not `field`, at that field.
    void report(std::string_view field, std::string_view code, std::string_view detail) const;
    // Appends `finding` at `field` as the object writes it, whoever gave its
    // value: a component's copy is placed by the value itself.
    void report_at(std::string_view field, diagnostics::Diagnostic finding) const;
    // Starts the record of what a kind rule reads, when a use gave fields.
    void start_rule() const;
    void note_read(std::string_view key) const;
};

// Kind rules of the value controls, selectors, composites, page flow and chart.
void check_range_rule(const RuleObject& o);
void check_slider_size_rule(const RuleObject& o);
void check_needle_tail_rule(const RuleObject& o);
void check_selection_rule(const RuleObject& o, bool wheel);
void check_tabview_rules(const RuleObject& o);
void check_dropdown_rules(const RuleObject& o);
void check_page_flow_bar_rule(const RuleObject& o);
void check_table_rules(const RuleObject& o);
void check_chart_data_rule(const RuleObject& o);

// Some row of `rows` (an array) is not an array of exactly `columns` strings.
bool table_rows_mismatch(const json::Value& rows, std::size_t columns);
// `weights` (an array) is not `columns` numbers, each greater than 0.
bool table_weights_invalid(const json::Value& weights, std::size_t columns);
// What is wrong with `weights` (an array) for `columns` columns, in words:
// each weight that is no number or not above 0, then a count that differs,
// joined by "; "; nothing when they are right.
std::optional<std::string> table_weights_fault(const json::Value& weights, std::size_t columns);

// Kind rules of bound text, images and shapes.
void check_multiline_bind_rules(const RuleObject& o, bool button);
void check_runtime_text_input_rule(const RuleObject& o);
void check_image_rules(const RuleObject& o);
void check_shape_rules(const RuleObject& o);

}  // namespace qenc::project
