// Widget cards: field selection, example objects and the document.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "daemon/agent/cards.hpp"
#include "schema/widget_schema.hpp"
#include "widget/registry.hpp"

namespace qenc::agent {
namespace {

// For names that the registry holds. The result refers to the found spec itself, not to a copy.
const widget::WidgetSpec& kind_named(std::string_view name) {
    const widget::WidgetSpec* kind = widget::kind_for(name);
    EXPECT_NE(kind, nullptr) << name;
    return *kind;
}

// Keeps the order of the card, so the comparisons below check the sequence of the fields and not
// just which ones are there.
std::vector<std::string> field_names(const json::Value& card) {
    std::vector<std::string> names;
    for (const json::Value& f : card.at("fields")) names.push_back(f.at("name").get<std::string>());
    return names;
}

// Text that does not parse is reported and becomes null, so the comparison that uses it fails as
// well instead of reading an empty result.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : json::Value();
}

// The card less its field entries, which are checked on their own.
json::Value without_fields(json::Value card) {
    // The card was taken by value, so the caller still has its fields after this.
    card.erase("fields");
    return card;
}

TEST(WidgetCards, ArcCardAsDerivedFromTheRegistry) {
    const json::Value card = widget_card(kind_named("arc"));
    // Sixteen names, the higher cap that arc has; other kinds stop at twelve.
    EXPECT_EQ(field_names(card), (std::vector<std::string>{"type", "parent", "x", "y", "w", "h", "name", "fg_color",
                                                           "bg_color", "min", "max", "value", "bind", "interactive",
                                                           "start_angle", "sweep"}));
    // The example mixes defaults from the fields, such as the 135 of start_angle, with fixed
    // samples such as a width of 120 and the name "item". The value 50 is worked out as the middle
    // of 0 and 100.
    EXPECT_EQ(without_fields(card), parsed(R"J({
      "doc_paths": {"en": "docs/en/components/arc.md", "zh-cn": "docs/zh-cn/components/arc.md"},
      "example": {"type": "arc", "parent": -1, "x": 0, "y": 0, "w": 120, "h": 32, "name": "item",
                  "fg_color": "#ffffff", "bg_color": "#202020", "min": 0, "max": 100, "value": 50,
                  "bind": "item_value", "interactive": true, "start_angle": 135, "sweep": 270},
      "example_kind": "fragment",
      "example_path": "examples/usage/widgets/arc/arc.json",
      "has_events": true,
      "kind": "widget",
      "summary": "Circular value indicator with an optional draggable range.",
      "type": "arc"
    })J"));

    // The indexes below are positions in the name list checked above: 1 is parent, 9 is min, 12 is
    // bind and 13 is interactive. A change in the field order moves them.
    const json::Value& fields = card.at("fields");
    EXPECT_EQ(fields.at(1), parsed(R"J({"default": -1, "doc": "parent object index (-1 = screen root)",
      "dynamic": false, "maximum": 65534, "minimum": -1, "name": "parent", "required": true, "type": "int"})J"));
    EXPECT_EQ(fields.at(9), parsed(R"J({"default": 0, "doc": "value range lower bound", "dynamic": false,
      "maximum": 2147483647, "minimum": -2147483648, "name": "min", "required": false, "type": "int"})J"));
    EXPECT_EQ(fields.at(13), parsed(R"J({"default": true, "doc": "allow pointer interaction", "dynamic": false,
      "name": "interactive", "required": false, "type": "bool"})J"));
    // A field without a default or bounds has no such keys at all; they are not written as null.
    EXPECT_EQ(fields.at(12), parsed(R"J({"doc": "public state name; generates QEN_BIND_<NAME>", "dynamic": false,
      "name": "bind", "required": false, "type": "identifier"})J"));
    // start_angle is a bounded runtime field: its expression comes from the schema entry.
    json::Value start = fields.at(14);
    // Just its presence is checked. The key is then removed so that the remaining entry can be
    // compared exactly.
    EXPECT_TRUE(start.contains("dynamic_expression"));
    start.erase("dynamic_expression");
    EXPECT_EQ(start, parsed(R"J({"default": 135, "doc": "arc start angle clockwise from top (0 top, 90 right)",
      "dynamic": true, "maximum": 359, "minimum": 0, "name": "start_angle", "required": false, "type": "int"})J"));
}

TEST(WidgetCards, LabelCardStopsAtTwelveFields) {
    const json::Value card = widget_card(kind_named("label"));
    EXPECT_EQ(field_names(card), (std::vector<std::string>{"type", "parent", "x", "y", "w", "h", "parent_name", "name",
                                                           "text", "callback", "events", "hidden"}));
    // The example is shorter than the field list: callback and events are skipped in examples, and
    // text has no default to show. hidden has one, false, and so appears.
    EXPECT_EQ(without_fields(card), parsed(R"J({
      "doc_paths": {"en": "docs/en/components/label.md", "zh-cn": "docs/zh-cn/components/label.md"},
      "example": {"type": "label", "parent": -1, "x": 0, "y": 0, "w": 120, "h": 32, "name": "item",
                  "hidden": false},
      "example_kind": "fragment",
      "example_path": "examples/usage/widgets/label/label.json",
      "has_events": true,
      "kind": "widget",
      "summary": "Static or runtime-bound UTF-8 text with alignment and overflow control.",
      "type": "label"
    })J"));
    const json::Value& fields = card.at("fields");
    EXPECT_EQ(fields.at(0), parsed(R"J({"doc": "widget type", "dynamic": false, "name": "type", "required": true,
      "type": "string"})J"));
    // There is no "default" key here, which is why the example above has no text.
    EXPECT_EQ(fields.at(8), parsed(R"J({"doc": "static text content (UTF-8)", "dynamic": true, "name": "text",
      "required": false, "type": "string"})J"));
    EXPECT_EQ(fields.at(11), parsed(R"J({"default": false, "doc": "start hidden (show via actions or set_visible)",
      "dynamic": true, "name": "hidden", "required": false, "type": "bool"})J"));
}

TEST(WidgetCards, SelectionRulesHoldForEveryKind) {
    // Runs over the whole registry, so a newly added kind is held to these rules without a change
    // to the test.
    for (const widget::WidgetSpec& kind : widget::registry()) {
        SCOPED_TRACE(std::string(kind.name));
        const std::vector<const widget::FieldSpec*> all = kind.all_fields();
        const std::vector<const widget::FieldSpec*> selected = card_fields(kind);
        // Repeats the limits that card_fields applies; both have to change together.
        const std::size_t cap = kind.name == "arc" ? 16 : 12;
        std::size_t required = 0;
        for (const widget::FieldSpec* f : all) required += f->required ? 1 : 0;

        // Required fields first, in field order, whatever the cap.
        ASSERT_GE(selected.size(), required);
        std::vector<const widget::FieldSpec*> required_fields;
        for (const widget::FieldSpec* f : all) {
            if (f->required) required_fields.push_back(f);
        }
        // This form of std::equal reads as many items from selected as there are required fields,
        // which is why the size is asserted beforehand.
        EXPECT_TRUE(std::equal(required_fields.begin(), required_fields.end(), selected.begin()));
        // Required fields are never cut, so they can lift the limit: 14 of them under a cap of 12
        // allow 14.
        EXPECT_LE(selected.size(), std::max(cap, required));
        // A kind with fields to spare fills the card up to the cap.
        std::size_t candidates = 0;
        for (const widget::FieldSpec* f : all) candidates += (f->required || f->dynamic) ? 1 : 0;
        // Required and dynamic fields are certain candidates. With fewer of them than the cap
        // nothing is checked, because the card may then be filled up by other fields or stay
        // short.
        if (candidates >= cap) {
            EXPECT_EQ(selected.size(), std::max(cap, required));
        }

        // The set holds pointers, so a field selected twice would make it smaller than the list.
        std::set<const widget::FieldSpec*> unique(selected.begin(), selected.end());
        EXPECT_EQ(unique.size(), selected.size());

        // Every card field is the schema entry with the four keys from the field.
        const json::Value card = widget_card(kind);
        // Has to hold before the loop, which uses one index for both lists.
        ASSERT_EQ(card.at("fields").size(), selected.size());
        for (std::size_t i = 0; i < selected.size(); ++i) {
            // Starts from the schema's own entry and sets the four keys on top, so anything else
            // the schema says about a field must reach the card unchanged.
            json::Value expected = widget::field_schema_json(kind, *selected[i]);
            expected["name"] = std::string(selected[i]->name);
            expected["required"] = selected[i]->required;
            expected["dynamic"] = selected[i]->dynamic;
            expected["doc"] = std::string(selected[i]->doc);
            EXPECT_EQ(card.at("fields").at(i), expected) << selected[i]->name;
        }

        // Example keys: never the skipped names, "parent" unless a parent_name default stands in.
        const json::Value& example = card.at("example");
        EXPECT_EQ(example.at("type"), std::string(kind.name));
        EXPECT_FALSE(example.contains("events"));
        EXPECT_FALSE(example.contains("callback"));
        EXPECT_TRUE(example.contains("parent") || example.contains("parent_name"));
        for (const auto& [key, value] : example.items()) {
            // These two may stand in the example without being among the selected fields, so they
            // are not looked up.
            if (key == "type" || key == "parent") continue;
            const bool listed = std::ranges::any_of(selected, [&](const widget::FieldSpec* f) { return f->name == key; });
            // An arc example gets bind and value in any case, even if the card does not list them
            // as fields.
            const bool arc_fixed = kind.name == "arc" && (key == "bind" || key == "value");
            EXPECT_TRUE(listed || arc_fixed) << key;
        }
        // The samples are checked only where they occur, as not every kind need have a position, a
        // size or a name.
        if (example.contains("x")) {
            EXPECT_EQ(example.at("x"), 0);
        }
        if (example.contains("w")) {
            EXPECT_EQ(example.at("w"), 120);
        }
        if (example.contains("h")) {
            EXPECT_EQ(example.at("h"), 32);
        }
        if (example.contains("name")) {
            EXPECT_EQ(example.at("name"), "item");
        }
        EXPECT_EQ(card.at("kind"), kind.composite ? "composite" : "widget");
        EXPECT_EQ(card.at("has_events"), kind.events);
    }
}

// A made-up kind exercises what the registry does not: a default that is
// not finite, more required fields than the cap, and arc's halfway value
// with odd and negative ranges.
TEST(WidgetCards, ExampleRulesOnMadeUpKinds) {
    using widget::FieldKind;
    widget::WidgetSpec kind;
    kind.name = "made_up";
    // One field for each rule: an infinite default, a parent_name that has a default, a plain
    // number, and a colour on a kind that is not arc.
    kind.fields = {
        widget::field(FieldKind::Number, "value", "v").def_float(std::numeric_limits<double>::infinity()),
        widget::field(FieldKind::String, "parent_name", "p").def_str("root"),
        widget::field(FieldKind::Number, "min", "m").def_float(0.25),
        widget::field(FieldKind::Color, "fg_color", "c").def_str("#123456"),
    };
    const json::Value example = card_example(kind, card_fields(kind));
    // JSON has no infinity, so that default becomes null. The parent_name default takes the place
    // of "parent", and fg_color is left out despite its default.
    EXPECT_EQ(example, parsed(R"J({"type": "made_up", "parent_name": "root", "value": null, "min": 0.25})J"));

    struct Row {
        std::int64_t min, max;
        std::int64_t value;
    };
    // A half is rounded toward min, not toward zero: -5 and 0 have the middle -2.5 and give -3,
    // and the reversed range 10 and 3 has 6.5 and gives 7. The last row covers the full 64-bit
    // range, where max minus min does not fit in a signed 64-bit integer. The exact middle there
    // is -0.5, which gives -1.
    const Row rows[] = {{0, 100, 50}, {0, 5, 2}, {-5, 0, -3}, {-7, -2, -5}, {10, 3, 7},
                        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -1}};
    for (const Row& row : rows) {
        // The name alone brings in the arc rules; the spec has no value, fg_color or bind field,
        // and the example shows all three.
        widget::WidgetSpec arc;
        arc.name = "arc";
        arc.fields = {
            widget::field(FieldKind::Int, "min", "m").def_int(row.min),
            widget::field(FieldKind::Int, "max", "m").def_int(row.max),
            widget::field(FieldKind::Color, "bg_color", "b").def_str("#000000"),
        };
        const json::Value arc_example = card_example(arc, card_fields(arc));
        EXPECT_EQ(arc_example.at("value"), row.value) << row.min << ".." << row.max;
        // The fixed sample colour replaces the field's own default, which is "#000000" here.
        EXPECT_EQ(arc_example.at("bg_color"), "#202020");
        EXPECT_EQ(arc_example.at("fg_color"), "#ffffff");
        EXPECT_EQ(arc_example.at("bind"), "item_value");
    }
    // A float bound leaves the value out.
    widget::WidgetSpec arc;
    arc.name = "arc";
    // One bound that is not an integer is enough to drop the value; max is still an integer.
    arc.fields = {widget::field(FieldKind::Number, "min", "m").def_float(0.0),
                  widget::field(FieldKind::Int, "max", "m").def_int(10)};
    EXPECT_FALSE(card_example(arc, card_fields(arc)).contains("value"));

    widget::WidgetSpec crowded;
    crowded.name = "crowded";
    // Fourteen required fields, two more than the cap for a kind that is not arc.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h2", "i", "j", "k", "l", "m", "n"})
        crowded.fields.push_back(widget::field(FieldKind::Int, name, "r").req());
    // Neither this optional field nor the dynamic one after it gets a place, since the required
    // ones have already passed the cap. The total therefore stays at 14 instead of 16.
    crowded.fields.push_back(widget::field(FieldKind::Int, "name", "n"));
    crowded.fields.push_back(widget::field(FieldKind::Int, "dyn", "d").dyn());
    EXPECT_EQ(card_fields(crowded).size(), 14u);
}

TEST(WidgetCards, DocumentHoldsEveryCardInRegistryOrder) {
    const auto text = emit_cards_json(std::nullopt);
    ASSERT_TRUE(text.has_value());
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix. Together with the next check it pins the layout of the text, the single newline at
    // the end included.
    EXPECT_EQ(text->rfind("{\n  \"cards\": [\n", 0), 0u);
    EXPECT_TRUE(text->ends_with("\n  ],\n  \"schema_version\": 1\n}\n"));
    const json::Value document = parsed(*text);
    ASSERT_EQ(document.at("cards").size(), widget::registry().size());
    // Compares by index, so a card in the wrong place fails even when all of them are present.
    for (std::size_t i = 0; i < widget::registry().size(); ++i)
        EXPECT_EQ(document.at("cards").at(i), widget_card(widget::registry()[i]));
    // Printing the parsed document again must give the same characters, which ties key order and
    // indentation of the emitted text to those of json::to_pretty.
    EXPECT_EQ(json::to_pretty(document) + "\n", *text);

    // The same document as a value instead of text; both forms have to agree.
    const auto value = cards_document(std::nullopt);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, document);
}

TEST(WidgetCards, OneCardByExactName) {
    const auto text = emit_cards_json("dropdown");
    ASSERT_TRUE(text.has_value());
    const json::Value document = parsed(*text);
    // The expected document goes through text and back, as the emitted one did, so both sides are
    // values made by the parser. A single card still comes in an array, with the same outer keys
    // as the full list.
    EXPECT_EQ(document, parsed(json::to_compact(json::Value{
                            {"cards", json::Value::array({widget_card(kind_named("dropdown"))})},
                            {"schema_version", 1}})));
    EXPECT_EQ(cards_document("dropdown").value(), document);
    EXPECT_EQ(document.at("cards").at(0).at("kind"), "composite");
}

TEST(WidgetCards, UnknownNamesFailWithTheQuotedName) {
    struct Row {
        std::string name;
        std::string quoted;
    };
    // The lookup takes the name as given: case counts and a trailing blank is not trimmed. An
    // empty name is an unknown widget, unlike std::nullopt, which asks for all cards. Quotes,
    // backslashes and newlines in the name are escaped, so the message stays on one line.
    const Row rows[] = {{"Arc", "\"Arc\""}, {"", "\"\""}, {"a\"b\\c\n", "\"a\\\"b\\\\c\\n\""}, {"arc ", "\"arc \""}};
    for (const Row& row : rows) {
        const std::string message = "unknown widget " + row.quoted + "; run `qenc cards` for the supported list";
        // Both entry points must fail with the same words, whether text or a value was asked for.
        EXPECT_EQ(emit_cards_json(row.name).error(), message);
        EXPECT_EQ(cards_document(row.name).error(), message);
    }
}

}  // namespace
}  // namespace qenc::agent
