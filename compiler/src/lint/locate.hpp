#pragma once
// Where the lint's object checks place their diagnostics. Checks called on
// their own locate at once, from the text. The lint body defers instead:
// its final range pass sets the range of every diagnostic that carries an
// object index and a property, from the same scans, so the body only needs
// to know whether a key would be found, which one index of the text answers
// without rescanning the whole text for each diagnostic.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "lint/lint.hpp"
#include "project/source_ranges.hpp"
#include "widget/registry.hpp"

namespace qenc::project {

class FieldLocator {
public:
    static FieldLocator immediate(std::string_view text) { return FieldLocator(text, false); }
    static FieldLocator deferred(std::string_view text) { return FieldLocator(text, true); }
    // Deferred, for objects numbered in the array that `path` names in the
    // text ("$.components.tile.objects") rather than in the root "objects".
    static FieldLocator deferred_in(std::string_view text, std::string path) {
        FieldLocator at(text, true);
        at.array_path_ = std::move(path);
        return at;
    }

    std::string_view text() const { return text_; }
    // The extent of object `index` of the text (objects and arrays only).
    std::optional<Extent> element(std::size_t index) const;
    // The range of the first character of object `index`, when it has an extent.
    std::optional<diagnostics::Range> element_start(std::size_t index) const;
    // The text the value-kind check may locate with: none when deferred.
    std::string_view located_text() const { return deferred_ ? std::string_view() : text_; }

    // Path "$.objects[{index}].{key}", object index and property; the key's
    // range when locating at once and the text has it.
    diagnostics::Diagnostic at_field(diagnostics::Diagnostic diagnostic, std::size_t index,
                                     std::string_view key) const;
    // The range of the member's value, when locating at once.
    std::optional<diagnostics::Range> value_range(std::size_t index, std::string_view key) const;
    // Whether object `index` of the text has the member `key` in one place,
    // as the range lookups find it.
    bool has_member(std::size_t index, std::string_view key) const;
    // Whether entry `event` of the "events" of object `index` has the member
    // `key` in the text.
    bool has_event_member(std::size_t index, std::size_t event, std::string_view key) const;

private:
    FieldLocator(std::string_view text, bool deferred) : text_(text), deferred_(deferred) {}

    SourceIndex& index() const;

    std::string_view text_;
    bool deferred_;
    std::optional<std::string> array_path_;
    mutable std::optional<std::optional<std::size_t>> array_open_;  // looked for once
    mutable std::optional<SourceIndex> index_;  // built when first asked
};

// The lint's checks of one element of an objects array, numbered `index`
// there: the element's kind, its events, a component use's keys, its type,
// and the rules of its widget kind; without `kind_rules`, the kind's own
// rules are left out. `given` names the fields whose values a component's
// use gave: a kind rule's finding that one of them decides is reported at it.
void check_object(const SceneFile& file, const FieldLocator& at, const json::Value& object, std::size_t index,
                  Diagnostics& diagnostics, bool kind_rules = true, std::span<const std::string_view> given = {});

// The checks of lint.hpp and widget_rules.hpp on a locator.
void check_object_string_field(const SceneFile& file, const FieldLocator& at, const json::Value& object,
                               std::size_t index, std::string_view key, Diagnostics& diagnostics);
void check_object_integer_field(const SceneFile& file, const FieldLocator& at, const json::Value& object,
                                std::size_t index, std::string_view key, Diagnostics& diagnostics);
void push_object_field_error(const SceneFile& file, const FieldLocator& at, std::size_t index,
                             std::string_view field, std::string_view code, std::string_view detail,
                             Diagnostics& diagnostics);
void check_event_arguments(const SceneFile& file, const FieldLocator& at, const json::Value& object,
                           std::size_t index, Diagnostics& diagnostics);
void check_widget_rules(const SceneFile& file, const FieldLocator& at, const json::Value& object, std::size_t index,
                        const widget::WidgetSpec& kind, Diagnostics& diagnostics, bool kind_rules = true,
                        std::span<const std::string_view> given = {});

}  // namespace qenc::project
