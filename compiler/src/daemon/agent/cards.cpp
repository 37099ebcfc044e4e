/*
 * Builds JSON cards from the widget registry's specs. The document builder walks the whole
 * registry or finds one kind, and has a card made for each kind it takes. A card's field list is
 * selected once and then feeds both the example object and the schema entries, so the two describe
 * the same selection. Text output is a last step over the finished document, and a failed lookup
 * passes through it unchanged. Nothing is kept between calls.
 */
#include "daemon/agent/cards.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/agent/api.hpp"
#include "schema/widget_schema.hpp"
#include "unicode/text.hpp"

namespace qenc::agent {

namespace {

// Order is priority, because the cap cuts from the end. In a kind that has all 17 names and
// requires none beyond the first 12, the places run out after "max", so "callback" and the names
// behind it are left out.
constexpr std::array<std::string_view, 17> kGeneralPreferred = {
    "type", "parent", "parent_name", "name", "x", "y", "w", "h", "text",
    "value", "min", "max", "callback", "events", "hidden", "items", "options",
};
constexpr std::size_t kGeneralCap = 12;

constexpr std::array<std::string_view, 16> kArcPreferred = {
    "type", "parent", "name", "x", "y", "w", "h", "fg_color",
    "bg_color", "min", "max", "value", "bind", "interactive", "start_angle", "sweep",
};
// As large as the preferred list, so a required arc field outside that list can push the last
// names out.
constexpr std::size_t kArcCap = 16;

__extension__ using i128 = __int128;

// Gives nothing for a null pointer, a float or any other non-integer. Unsigned values are read as
// such, since one above the signed 64-bit maximum would turn negative if read as signed.
std::optional<i128> integer_of(const json::Value* v) {
    if (v == nullptr || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) return static_cast<i128>(v->get<std::uint64_t>());
    return static_cast<i128>(v->get<std::int64_t>());
}

// Non-negative integers as unsigned, the form the JSON reader gives them, so
// a card compares equal to its own text read back.
json::Value integer_value(i128 v) {
    // The value must fit in 64 bits, as both casts would silently wrap it otherwise.
    if (v >= 0) return json::Value(static_cast<std::uint64_t>(v));
    return json::Value(static_cast<std::int64_t>(v));
}

}  // namespace

std::vector<const widget::FieldSpec*> card_fields(const widget::WidgetSpec& kind) {
    const std::vector<const widget::FieldSpec*> all = kind.all_fields();
    std::vector<const widget::FieldSpec*> selected;
    // Compares addresses, not names, which works because every candidate comes from the same `all`
    // list.
    const auto taken = [&](const widget::FieldSpec* f) { return std::ranges::find(selected, f) != selected.end(); };

    for (const widget::FieldSpec* f : all) {
        // Required fields ignore the cap. If they alone reach it, both loops below stop at once
        // and the card is longer than the cap.
        if (f->required) selected.push_back(f);
    }

    const bool arc = kind.name == "arc";
    const std::size_t cap = arc ? kArcCap : kGeneralCap;
    const std::span<const std::string_view> preferred =
        arc ? std::span<const std::string_view>(kArcPreferred) : std::span<const std::string_view>(kGeneralPreferred);
    for (std::string_view name : preferred) {
        if (selected.size() >= cap) break;
        // A preferred name this kind lacks is skipped without using up a place.
        const auto it = std::ranges::find_if(all, [&](const widget::FieldSpec* f) { return f->name == name; });
        if (it != all.end() && !taken(*it)) selected.push_back(*it);
    }

    for (const widget::FieldSpec* f : all) {
        if (selected.size() >= cap) break;
        if (f->dynamic && !taken(f)) selected.push_back(f);
    }
    return selected;
}

json::Value card_field(const widget::WidgetSpec& kind, const widget::FieldSpec& field) {
    json::Value entry = widget::field_schema_json(kind, field);
    // Written after the schema entry is built, so these four values replace any it already holds
    // under the same keys.
    entry["name"] = std::string(field.name);
    entry["required"] = field.required;
    entry["dynamic"] = field.dynamic;
    entry["doc"] = std::string(field.doc);
    return entry;
}

json::Value card_example(const widget::WidgetSpec& kind, const std::vector<const widget::FieldSpec*>& fields) {
    json::Value example = json::Value::object();
    example["type"] = std::string(kind.name);
    for (const widget::FieldSpec* f : fields) {
        const std::string name(f->name);
        if (name == "type" || name == "events" || name == "callback") continue;
        // These fixed names come before the default checks, so "w" is 120 whatever default the
        // field declares. A field with no fixed value and no default gets no key at all.
        if (name == "name") example[name] = "item";
        else if (name == "parent") example[name] = -1;
        else if (name == "x" || name == "y") example[name] = 0u;
        else if (name == "w") example[name] = 120u;
        else if (name == "h") example[name] = 32u;
        else if (name == "fg_color" || name == "bg_color") example[name] = "#ffffff";
        else if (f->default_value.tag == widget::FieldDefault::Tag::Float && !std::isfinite(f->default_value.number))
            example[name] = nullptr;
        else if (f->default_value.tag != widget::FieldDefault::Tag::None)
            example[name] = widget::default_json(f->default_value);
    }
    // Tests the keys written, not the fields selected: a "parent_name" without a default leaves no
    // key, so the example still gets a parent of -1.
    if (!example.contains("parent") && !example.contains("parent_name")) example["parent"] = -1;

    // Sets these keys even if the selection left them out, and replaces the white both colours may
    // have received above.
    if (kind.name == "arc") {
        example["fg_color"] = "#ffffff";
        example["bg_color"] = "#202020";
        example["bind"] = "item_value";
        // Taken from the example, so a midpoint needs both fields selected with integer defaults;
        // otherwise "value" stays as it was. For 0 and 100 it is 50; for -10 and 5 the half of 15
        // truncates to 7, giving -3.
        const auto min = integer_of(json::member(example, "min"));
        const auto max = integer_of(json::member(example, "max"));
        // In 128 bits neither the difference nor the sum can overflow, and
        // the halfway value of two 64-bit integers lies between them.
        if (min && max) example["value"] = integer_value(*min + (*max - *min) / 2);
    }
    return example;
}

json::Value widget_card(const widget::WidgetSpec& kind) {
    const std::vector<const widget::FieldSpec*> fields = card_fields(kind);
    const std::string name(kind.name);

    json::Value card = json::Value::object();
    // Each inner pair starts with a string, so the JSON library makes this an object and not an
    // array of arrays.
    card["doc_paths"] = json::Value{
        {"en", fmt::format("docs/en/components/{}.md", name)},
        {"zh-cn", fmt::format("docs/zh-cn/components/{}.md", name)},
    };
    card["example"] = card_example(kind, fields);
    card["example_kind"] = "fragment";
    card["example_path"] = fmt::format("examples/usage/widgets/{}/{}.json", name, name);
    json::Value entries = json::Value::array();
    for (const widget::FieldSpec* f : fields) entries.push_back(card_field(kind, *f));
    card["fields"] = std::move(entries);
    card["has_events"] = kind.events;
    card["kind"] = kind.composite ? "composite" : "widget";
    card["summary"] = std::string(kind.description);
    card["type"] = name;
    return card;
}

std::expected<json::Value, std::string> cards_document(std::optional<std::string_view> widget) {
    json::Value cards = json::Value::array();
    const std::vector<widget::WidgetSpec>& registry = widget::registry();
    // Only an absent name selects every kind; an empty one is looked up like any other.
    if (!widget) {
        for (const widget::WidgetSpec& kind : registry) cards.push_back(widget_card(kind));
    } else {
        const auto it = std::ranges::find_if(registry, [&](const widget::WidgetSpec& k) { return k.name == *widget; });
        if (it == registry.end()) {
            return std::unexpected(
                fmt::format("unknown widget {}; run `qenc cards` for the supported list", text::quoted(*widget)));
        }
        cards.push_back(widget_card(*it));
    }
    json::Value document = json::Value::object();
    document["cards"] = std::move(cards);
    document["schema_version"] = 1u;
    return document;
}

std::expected<std::string, std::string> emit_cards_json(std::optional<std::string_view> widget) {
    auto document = cards_document(widget);
    if (!document) return std::unexpected(std::move(document.error()));
    return json_document_text(*document);
}

}  // namespace qenc::agent
