/*
 * Builds the authoring reference as Markdown, line by line, in one HeaderLines that emit_docs
 * creates and hands down to the table writers. The scene, event and action tables come from
 * constant arrays in this code, while the widget tables are derived from the widget registry. Each
 * registry field becomes one row, put together from separate type, default and description cells.
 * For base widgets the description also draws on the field's schema entry, which tells how the
 * field may change at run time; composites go without it.
 */
#include "codegen/docs/docs.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codegen/docs/cells.hpp"
#include "codegen/header.hpp"
#include "codegen/markdown.hpp"
#include "core/version.hpp"
#include "schema/widget_schema.hpp"

namespace qenc::codegen {

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Rows are printed in this order and unescaped, so a bar inside a text would split its cell. The
// array size must follow the number of rows: too small does not compile, too large prints rows
// with empty cells.
constexpr std::array<Row, 15> kSceneKeys{{
    {"screen", "scene name (drives generated symbol/file stems)"},
    {"w", "logical width in px"},
    {"h", "logical height in px"},
    {"screen_bg", "background color behind every object"},
    {"font", "default TTF/OTF path for baked text"},
    {"default_font_size", "default font pixel size (default 16)"},
    {"font_charset", "additional characters for runtime text; static text is included automatically"},
    {"font_charset_file", "UTF-8 character corpus path relative to the scene; objects can override it"},
    {"font_max_bytes", "optional positive byte limit for all generated QFB resources in this scene"},
    {"objects", "the object array (paint order = array order)"},
    {"styles", "named property-default sets; objects opt in via `style`"},
    {"themes", "named color tokens; static by default, dynamic with `dynamic: true`"},
    {"components", "user-defined parametric composites; instantiate with `{\"use\": <name>}`"},
    {"actions",
     "event entries written apart from their object: each is added to the end of the `events` of the first object "
     "whose `name` is its `src_name`; its other keys are an entry's (see Event entry keys)"},
    {"swipe", "allow horizontal-drag scene navigation (default true)"},
}};

// The first five names are repeated by hand in the "Supports events" line of emit_docs, so a
// change to one of them has to be made there too.
constexpr std::array<Row, 6> kEvents{{
    {"click", "pointer activation completed on the object"},
    {"press", "pointer entered the object's pressed state"},
    {"release",
     "pointer released; slider/arc call receives the final authored value, including releases outside the control"},
    {"cancel", "press cancelled; restores its appearance without release/click; use for application cleanup"},
    {"long",
     "ordinary control held on the target for 500 ms without dragging; fires once and suppresses click on release"},
    {"value", "slider/arc value changed; call receives the committed value in authored min/max units"},
}};

// Texts in kEventEntryKeys mention several of these actions by name, such as goto, set_page and
// set_value, and have to follow when one is renamed.
constexpr std::array<Row, 16> kActions{{
    {"show", "make the target object visible"},
    {"hide", "make the target object hidden"},
    {"toggle", "toggle the target object's visibility"},
    {"set_text", "replace the target text bind with `param`"},
    {"set_bg_color",
     "set the target color bind: arg is #RRGGBB (converted for the profile), or a legacy profile-native integer; "
     "alpha is not accepted"},
    {"call", "invoke the named application callback"},
    {"goto", "show a target layer or navigate to a scene id"},
    {"back", "rejected; use call with callback back, or stack_pop"},
    {"set_value", "assign the target value bind"},
    {"toggle_value", "toggle the target value bind between zero and one"},
    {"add_value", "add `arg` to the target value bind"},
    {"set_page", "select a page in the target PageFlow"},
    {"stack_push", "push a page onto the target StackView"},
    {"stack_pop", "pop the current page from the target StackView"},
    {"drawer_open", "open the target drawer"},
    {"drawer_close", "close the target drawer"},
}};

// The keys of one entry of an object's "events" array.
constexpr std::array<Row, 10> kEventEntryKeys{{
    {"event", "the event that fires the entry (see Events); `click` when absent"},
    {"action",
     "what the entry does (see Actions); when absent, `call` on an object with a `callback`, else `toggle`"},
    {"target",
     "the object acted on, by its index in the scene's `objects`, also in a component's event (every copy then acts "
     "on that one object); a text names the bind the action drives instead"},
    {"target_idx",
     "the object acted on, by its index in the scene's `objects`, also in a component's event; use only one of "
     "`target` and `target_idx`"},
    {"target_name",
     "the object acted on, by its `name` (a component's copy names its own object by a name made from a parameter, "
     "`lbl_$key`); for `call`, the callback to invoke when no `callback` names one"},
    {"scene",
     "`goto` only: the scene to show, by its position among the scenes of one pack or compile (from 0); not with "
     "a target key"},
    {"param", "`set_text` only: the text written into the target text bind"},
    {"arg", "the action's value: the color of `set_bg_color`, the number of `set_value` and `add_value`"},
    {"animated", "`set_page`, `stack_push`, `stack_pop`, `drawer_open`, `drawer_close`: `false` lands at once"},
    {"callback", "`call`: the application callback, when the object has no `callback` of its own"},
}};

// The fixed tables are written as they stand, without escaping.
template <std::size_t N>
void push_table(HeaderLines& lines, std::string_view title, std::string_view head,
                const std::array<Row, N>& rows) {
    // The empty lines set the heading and the table apart, and the last one keeps the next heading
    // from being read as part of the table. The separator row has two columns, so head must have
    // two as well.
    lines.add(title);
    lines.add_empty();
    lines.add(head);
    lines.add("|---|---|");
    for (const auto& [key, text] : rows) lines.add_format("| `{}` | {} |", key, text);
    lines.add_empty();
}

// Writes no empty line after the table; the caller adds it. With runtime_marks false no schema
// entry is built and the descriptions carry no mark.
void push_field_table(HeaderLines& lines, const widget::WidgetSpec& kind, bool runtime_marks) {
    lines.add("| Field | Type | Default | Description |");
    lines.add("|---|---|---|---|");
    for (const widget::FieldSpec* field : kind.all_fields()) {
        if (runtime_marks) {
            // The entry lives only for this turn of the loop, which is enough because
            // docs_field_row uses it to build a string and keeps no pointer.
            const json::Value entry = widget::field_schema_json(kind, *field);
            lines.add(docs_field_row(*field, &entry));
        } else {
            lines.add(docs_field_row(*field, nullptr));
        }
    }
}

std::string string_or_empty(const json::Value& object, std::string_view key) {
    const std::string* text = json::string_member(object, key);
    return text != nullptr ? *text : std::string();
}

// Picks at most one mark, and the order of the tests decides: runtime_style wins over a bounded
// expression, and the plain dynamic mark is what remains. Each mark starts with a space because it
// is appended straight to the description.
std::string runtime_mark(const json::Value& entry) {
    const json::Value* dynamic = json::member(entry, "dynamic");
    // Only a boolean true counts. The type is tested first because get<bool> throws on a value of
    // another type.
    if (dynamic == nullptr || !dynamic->is_boolean() || !dynamic->get<bool>()) return {};
    const std::string* update = json::string_member(entry, "runtime_update");
    if (update != nullptr && *update == "runtime_style") return " *(runtime_style)*";
    if (const json::Value* expression = json::member(entry, "dynamic_expression")) {
        // A missing part leaves its place empty: an expression with only scene "x" gives
        // "(bounded: scene=x, template=)".
        return fmt::format(" *(bounded: scene={}, template={})*", string_or_empty(*expression, "scene"),
                           string_or_empty(*expression, "template"));
    }
    return " *(dynamic)*";
}

}  // namespace

// An enum with the choices a and b reads enum(a/b), each choice in backticks. The slash is used
// because a bar would end the table cell. An enum without choices shows just the name of its kind.
std::string docs_type_cell(const widget::FieldSpec& field) {
    const std::string_view kind = widget::field_kind_name(field.kind);
    if (field.kind != widget::FieldKind::Enum || !field.choices || field.choices->empty()) return std::string(kind);
    std::string cell = "enum(";
    for (std::size_t i = 0; i < field.choices->size(); ++i) {
        if (i > 0) cell += '/';
        cell += fmt::format("`{}`", (*field.choices)[i]);
    }
    cell += ')';
    return cell;
}

// A declared default comes first, so a field that is required and also has a default shows the
// default and not the required mark.
std::string docs_default_cell(const widget::FieldSpec& field) {
    if (auto cell = default_value_cell(field.default_value)) return std::move(*cell);
    return field.required ? "**required**" : "\u2014";
}

std::string docs_description_cell(const widget::FieldSpec& field, const json::Value* schema_entry) {
    // Only the doc text is escaped, and before anything is appended, so the emphasis marks of the
    // runtime note stay Markdown.
    std::string cell = escape_markdown_cell(field.doc);
    // The range needs both bounds: 0 and 255 add " [0..255]", while a field with a single bound
    // shows none.
    if (field.int_min && field.int_max) cell += fmt::format(" [{}..{}]", *field.int_min, *field.int_max);
    if (schema_entry != nullptr) cell += runtime_mark(*schema_entry);
    return cell;
}

// The four cells must keep the column order of the head line in push_field_table.
std::string docs_field_row(const widget::FieldSpec& field, const json::Value* schema_entry) {
    return fmt::format("| `{}` | {} | {} | {} |", field.name, docs_type_cell(field), docs_default_cell(field),
                       docs_description_cell(field, schema_entry));
}

std::string emit_docs() {
    HeaderLines lines;
    lines.add("# NOX-QEN Authoring Reference");
    lines.add_empty();
    lines.add_format("QENC version: {}.", kVersion);
    lines.add_empty();
    // The link is relative, so it resolves only when the written document lies in a directory
    // beside guide.
    lines.add(
        "Declare runtime-update fields using the dynamic forms listed in the tables. See "
        "[dynamic property scope](../guide/scenes.md#dynamic-property-scope) for declaration forms and "
        "object-versus-subtree behavior.");
    lines.add_empty();
    push_table(lines, "## Scene keys", "| Key | Meaning |", kSceneKeys);
    push_table(lines, "## Events", "| Event | Description |", kEvents);
    push_table(lines, "## Actions", "| Action | Description |", kActions);
    push_table(lines, "## Event entry keys", "| Key | Meaning |", kEventEntryKeys);

    // The registry is walked twice, and the composite flag sends each kind to exactly one of the
    // two sections, in registry order within each.
    const std::vector<widget::WidgetSpec>& kinds = widget::registry();
    lines.add("## Widgets");
    lines.add_empty();
    for (const widget::WidgetSpec& kind : kinds) {
        if (kind.composite) continue;
        lines.add_format("### `{}`", kind.name);
        lines.add_empty();
        if (kind.events) {
            lines.add("Supports events: `click`, `press`, `release`, `long`, `cancel`");
            lines.add_empty();
        }
        // This note hangs on the kind's name in the registry: renaming that kind would drop the
        // note silently.
        if (kind.name == "clock") {
            lines.add(
                "A named clock generates `qen_<scene>_<name>_set_time()`; the helper validates a 24-hour time and "
                "updates all three hands atomically.");
            lines.add_empty();
        }
        push_field_table(lines, kind, true);
        lines.add_empty();
    }

    lines.add("## Compile-time composites");
    lines.add_empty();
    lines.add("These objects expand into base widget types before scene validation.");
    lines.add_empty();
    for (const widget::WidgetSpec& kind : kinds) {
        if (!kind.composite) continue;
        lines.add_format("### `{}`", kind.name);
        lines.add_empty();
        // Composites are expanded before scene validation, so their fields are listed without
        // runtime marks.
        push_field_table(lines, kind, false);
        lines.add_empty();
    }
    // The list ends with an empty line, so the text ends with one line feed.
    return lines.text();
}

}  // namespace qenc::codegen
