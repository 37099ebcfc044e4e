// The authoring reference document and its row builders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "codegen/docs/docs.hpp"
#include "schema/widget_schema.hpp"
#include "support/text_file.hpp"
#include "widget/registry.hpp"

namespace qenc::codegen {
namespace {

using test::lines_of;
using widget::FieldKind;

// The text from `heading` up to the next heading of the same or a higher level.
std::string section(const std::string& text, const std::string& heading) {
    // The line feed added to the heading pins its end, so a search for "## Event" cannot stop at
    // "## Events".
    const std::size_t start = text.find(heading + "\n");
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string. The failure is recorded, and the next line returns an empty
    // text, since substr with npos as its start would throw.
    EXPECT_NE(start, std::string::npos) << heading;
    if (start == std::string::npos) return {};
    // The level is the run of hashes with the space after it: "### `label`" has its first space at
    // 3, so the first 4 characters, "### ", are taken. The space matters: without it "##" would
    // also match the start of every deeper heading.
    const std::string level = heading.substr(0, heading.find(' ') + 1);
    // The line feed in front limits the search to the start of a line, and start + 1 keeps it from
    // finding the heading the section begins with.
    std::size_t end = text.find("\n" + level, start + 1);
    // A third-level section is also ended by a second-level heading, as for the last widget before
    // the composites. A search that finds nothing gives npos, the largest value, so std::min then
    // keeps the other result.
    if (level == "### ") end = std::min(end, text.find("\n## ", start + 1));
    // The + 1 keeps the line feed just before the next heading, so the blank line that closes a
    // table belongs to the section. The line count in the widget section test relies on this. With
    // no later heading the section runs to the end of the text.
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// Compares whole lines rather than searching for a substring, so a row that carries an extra mark
// or range at its end does not pass for the expected one.
bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Pins everything before the first widget table word for word, so any change to the wording of a
// fixed table has to be made here too. The expected text runs on through the `container` heading,
// which also fixes the kind that comes first.
TEST(ReferenceDocs, HeadAndFixedTablesVerbatim) {
    const std::string docs = emit_docs();
    const std::string head =
        "# NOX-QEN Authoring Reference\n"
        "\n"
        "QENC version: 0.7.0.\n"
        "\n"
        "Declare runtime-update fields using the dynamic forms listed in the tables. See [dynamic property "
        "scope](../guide/scenes.md#dynamic-property-scope) for declaration forms and object-versus-subtree behavior.\n"
        "\n"
        "## Scene keys\n"
        "\n"
        "| Key | Meaning |\n"
        "|---|---|\n"
        "| `screen` | scene name (drives generated symbol/file stems) |\n"
        "| `w` | logical width in px |\n"
        "| `h` | logical height in px |\n"
        "| `screen_bg` | background color behind every object |\n"
        "| `font` | default TTF/OTF path for baked text |\n"
        "| `default_font_size` | default font pixel size (default 16) |\n"
        "| `font_charset` | additional characters for runtime text; static text is included automatically |\n"
        "| `font_charset_file` | UTF-8 character corpus path relative to the scene; objects can override it |\n"
        "| `font_max_bytes` | optional positive byte limit for all generated QFB resources in this scene |\n"
        "| `objects` | the object array (paint order = array order) |\n"
        "| `styles` | named property-default sets; objects opt in via `style` |\n"
        "| `themes` | named color tokens; static by default, dynamic with `dynamic: true` |\n"
        "| `components` | user-defined parametric composites; instantiate with `{\"use\": <name>}` |\n"
        "| `actions` | event entries written apart from their object: each is added to the end of the `events` of "
        "the first object whose `name` is its `src_name`; its other keys are an entry's (see Event entry keys) |\n"
        "| `swipe` | allow horizontal-drag scene navigation (default true) |\n"
        "\n"
        "## Events\n"
        "\n"
        "| Event | Description |\n"
        "|---|---|\n"
        "| `click` | pointer activation completed on the object |\n"
        "| `press` | pointer entered the object's pressed state |\n"
        "| `release` | pointer released; slider/arc call receives the final authored value, including releases "
        "outside the control |\n"
        "| `cancel` | press cancelled; restores its appearance without release/click; use for application cleanup |\n"
        "| `long` | ordinary control held on the target for 500 ms without dragging; fires once and suppresses click "
        "on release |\n"
        "| `value` | slider/arc value changed; call receives the committed value in authored min/max units |\n"
        "\n"
        "## Actions\n"
        "\n"
        "| Action | Description |\n"
        "|---|---|\n"
        "| `show` | make the target object visible |\n"
        "| `hide` | make the target object hidden |\n"
        "| `toggle` | toggle the target object's visibility |\n"
        "| `set_text` | replace the target text bind with `param` |\n"
        "| `set_bg_color` | set the target color bind: arg is #RRGGBB (converted for the profile), or a legacy "
        "profile-native integer; alpha is not accepted |\n"
        "| `call` | invoke the named application callback |\n"
        "| `goto` | show a target layer or navigate to a scene id |\n"
        "| `back` | rejected; use call with callback back, or stack_pop |\n"
        "| `set_value` | assign the target value bind |\n"
        "| `toggle_value` | toggle the target value bind between zero and one |\n"
        "| `add_value` | add `arg` to the target value bind |\n"
        "| `set_page` | select a page in the target PageFlow |\n"
        "| `stack_push` | push a page onto the target StackView |\n"
        "| `stack_pop` | pop the current page from the target StackView |\n"
        "| `drawer_open` | open the target drawer |\n"
        "| `drawer_close` | close the target drawer |\n"
        "\n"
        "## Event entry keys\n"
        "\n"
        "| Key | Meaning |\n"
        "|---|---|\n"
        "| `event` | the event that fires the entry (see Events); `click` when absent |\n"
        "| `action` | what the entry does (see Actions); when absent, `call` on an object with a `callback`, else "
        "`toggle` |\n"
        "| `target` | the object acted on, by its index in the scene's `objects`, also in a component's event "
        "(every copy then acts on that one object); a text names the bind the action drives instead |\n"
        "| `target_idx` | the object acted on, by its index in the scene's `objects`, also in a component's event; "
        "use only one of `target` and `target_idx` |\n"
        "| `target_name` | the object acted on, by its `name` (a component's copy names its own object by a name "
        "made from a parameter, `lbl_$key`); for `call`, the callback to invoke when no `callback` names one |\n"
        "| `scene` | `goto` only: the scene to show, by its position among the scenes of one pack or compile (from "
        "0); not with a target key |\n"
        "| `param` | `set_text` only: the text written into the target text bind |\n"
        "| `arg` | the action's value: the color of `set_bg_color`, the number of `set_value` and `add_value` |\n"
        "| `animated` | `set_page`, `stack_push`, `stack_pop`, `drawer_open`, `drawer_close`: `false` lands at "
        "once |\n"
        "| `callback` | `call`: the application callback, when the object has no `callback` of its own |\n"
        "\n"
        "## Widgets\n"
        "\n"
        "### `container`\n"
        "\n";
    // substr shortens its result when the document is shorter than the head, so a truncated
    // document fails the comparison instead of throwing.
    EXPECT_EQ(docs.substr(0, head.size()), head);
    // The document ends in a table row and a single line feed. The last section therefore lacks
    // the blank line that the others have, and the next test subtracts one for it.
    EXPECT_TRUE(docs.ends_with("|\n"));
    EXPECT_FALSE(docs.ends_with("\n\n"));
    // A second call must give the same bytes, so the output may not depend on anything an earlier
    // call left behind.
    EXPECT_EQ(emit_docs(), docs);
}

// Walks the registry once and checks each kind's section for its place, its optional sentences,
// its rows and its length. Widgets and composites are ordered separately: the registry order has
// to hold inside each of the two groups.
TEST(ReferenceDocs, WidgetSectionsInRegistryOrderAndCompositesApart) {
    const std::string docs = emit_docs();
    // The introductory sentence is part of the search text, so the position is found only when
    // heading and sentence stand together. The position found is the line feed before the heading.
    const std::size_t composites_at = docs.find("\n## Compile-time composites\n\nThese objects expand into base "
                                                "widget types before scene validation.\n\n");
    ASSERT_NE(composites_at, std::string::npos);
    std::size_t last_widget = 0;
    // Starting at the composites heading instead of 0 makes the first composite prove that it lies
    // behind that heading. The widgets need the separate upper bound checked in the loop.
    std::size_t last_composite = composites_at;
    for (const widget::WidgetSpec& kind : widget::registry()) {
        const std::string heading = "\n### `" + std::string(kind.name) + "`\n";
        const std::size_t at = docs.find(heading);
        ASSERT_NE(at, std::string::npos) << kind.name;
        // Searching again from one past the match must find nothing, so a kind cannot have two
        // sections.
        EXPECT_EQ(docs.find(heading, at + 1), std::string::npos) << kind.name;
        if (kind.composite) {
            EXPECT_GT(at, last_composite) << kind.name;
            last_composite = at;
        } else {
            EXPECT_GT(at, last_widget) << kind.name;
            EXPECT_LT(at, composites_at) << kind.name;
            last_widget = at;
        }
        const std::string body = section(docs, "### `" + std::string(kind.name) + "`");
        // Both sides are booleans, so the test fails when the sentence is missing and also when it
        // appears where it should not. A composite has no such sentence even when its events flag
        // is set.
        EXPECT_EQ(body.find("Supports events: `click`, `press`, `release`, `long`, `cancel`\n") != std::string::npos,
                  kind.events && !kind.composite)
            << kind.name;
        EXPECT_EQ(body.find("A named clock generates") != std::string::npos, kind.name == "clock") << kind.name;
        // One row per field, in field order.
        std::size_t rows = 0;
        // The search for each field starts after the row found before it. A row that exists but
        // stands too early is thus reported as missing, which is how the field order is checked.
        std::size_t from = 0;
        for (const widget::FieldSpec* field : kind.all_fields()) {
            // The closing backtick and bar end the name, so a field such as `w` cannot match the
            // row of a longer name that begins with the same letter.
            const std::size_t row = body.find("\n| `" + std::string(field->name) + "` | ", from);
            EXPECT_NE(row, std::string::npos) << kind.name << "." << field->name;
            // The position moves only on a match, so one missing row does not make the rows after
            // it fail as well. Adding 1 passes the line feed in front of the found row, while the
            // one in front of the next row is still ahead.
            if (row != std::string::npos) from = row + 1;
            ++rows;
        }
        // Heading, blank, table head (2 lines), rows and the blank after them;
        // the document's last table has no line after its final line feed.
        std::size_t expected = rows + 5 + ((kind.events && !kind.composite) ? 2 : 0) + (kind.name == "clock" ? 2 : 0);
        // Compares addresses, not names, so the loop has to bind each kind by reference and
        // registry() has to hand out the same objects on every call. It also takes the last
        // registry entry to be the last section of the document.
        if (&kind == &widget::registry().back()) --expected;
        // The search above proves that every field has a row, and the exact number of lines proves
        // that there is nothing else. A widget with events and 10 fields, other than `clock`,
        // needs 10 + 5 + 2 = 17 lines.
        EXPECT_EQ(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')), expected) << kind.name;
    }
    // Composite rows carry no runtime mark.
    EXPECT_EQ(docs.find(" *(", composites_at), std::string::npos);
    // Shows that the mark is written in the document at all. Without this the check that
    // composites have none would also pass if no mark were ever produced.
    EXPECT_NE(docs.find(" *(dynamic)*"), std::string::npos);
}

// Checks real registry rows in their finished form. The default is written as a JSON value, so
// text and colors keep their quotes inside the code span; a field without a default shows a dash,
// or the word required when it must be given.
TEST(ReferenceDocs, RowsOfChosenRegistryFields) {
    const std::string docs = emit_docs();
    const std::string label = section(docs, "### `label`");
    for (const std::string row : {
             "| `parent` | int | `-1` | parent object index (-1 = screen root) [-1..65534] |",
             "| `parent_name` | string | \u2014 | parent by name instead of index |",
             "| `hidden` | bool | `false` | start hidden (show via actions or set_visible) *(dynamic)* |",
             "| `gradient_dir` | enum(`vertical`/`horizontal`) | `\"vertical\"` | gradient direction |",
             "| `fg_color` | color | `\"#FFFFFF\"` | foreground color (text/knob/line/mark per type) |",
             "| `position_x` | number | `0.5` | image fit horizontal alignment |",
             "| `scale` | number | `1` | initial runtime image scale |",
             "| `store_scale` | number | \u2014 | pre-scale factor applied when encoding |",
             "| `type` | string | **required** | widget type |",
         }) {
        EXPECT_TRUE(has_line(label, row)) << row;
    }
    // A runtime-style field of an effect kind, and the expression mark of a bounded field.
    const std::string effect = section(docs, "### `effect`");
    EXPECT_TRUE(has_line(effect, "| `opacity` | int | `255` | overall effect opacity [0..255] *(runtime_style)* |"));
    EXPECT_TRUE(has_line(effect, "| `fg_color` | color | `\"#38BDF8\"` | effect color *(runtime_style)* |"));
    const widget::WidgetSpec& kind = *widget::kind_for("label");
    // The two words of the bounded mark are read from the schema entry instead of being written
    // here. The test then follows the schema when those words change, and still demands that the
    // document repeats them exactly.
    const json::Value entry = widget::field_schema_json(kind, *kind.field("x"));
    const std::string x_row = "| `x` | int | `0` | x relative to parent [-32768..32767] *(bounded: scene=" +
                              entry["dynamic_expression"]["scene"].get<std::string>() + ", template=" +
                              entry["dynamic_expression"]["template"].get<std::string>() + ")* |";
    // Only an entry whose "dynamic" is true gets a mark, so the expected row makes sense only
    // under this condition.
    ASSERT_EQ(entry["dynamic"], true);
    EXPECT_TRUE(has_line(label, x_row)) << x_row;
}

// Every row is built with a null schema entry, so no runtime mark appears and the cells depend on
// the field alone.
TEST(ReferenceDocs, RowBuildersOnMadeUpFields) {
    // The bar and the angle brackets are here to show that choices and defaults inside code spans
    // stay as they are, while the same characters in a description are escaped: "|" becomes "\|"
    // and "<" becomes "&lt;".
    static constexpr std::array<std::string_view, 3> kChoices = {"a", "b|c", "<d>"};
    // An empty list of choices has to read the same as no list: the bare word enum, with no
    // parentheses after it.
    static constexpr std::array<std::string_view, 0> kNoChoices = {};
    struct Row {
        widget::FieldSpec field;
        std::string expected;
    };
    // A range is shown only for an integer field with both bounds: 0 and 255 give "[0..255]", but
    // a lower bound alone gives nothing, and neither do the bounds of a number field. Numbers are
    // written without an exponent, so 1e21 becomes a 1 with 21 zeros. When a field is both
    // required and has a default, the default takes the cell.
    const Row rows[] = {
        {widget::field(FieldKind::String, "doc", "a|b<c>&d\ne"), "| `doc` | string | \u2014 | a\\|b&lt;c&gt;&amp;d e |"},
        {widget::field(FieldKind::Int, "both", "n").ints(0, 255).def_int(16), "| `both` | int | `16` | n [0..255] |"},
        {widget::field(FieldKind::Int, "neg", "n").ints(-5, -1).def_int(-3), "| `neg` | int | `-3` | n [-5..-1] |"},
        {[] {
             // Set by hand because ints() takes both bounds, and this row needs a field with only
             // the lower one.
             widget::FieldSpec f = widget::field(FieldKind::Int, "low", "n");
             f.int_min = 0;
             return f;
         }(),
         "| `low` | int | \u2014 | n |"},
        {widget::field(FieldKind::Number, "fl", "n").floats(0.0, 1.0).def_float(2.0), "| `fl` | number | `2` | n |"},
        {widget::field(FieldKind::Number, "tenth", "n").def_float(0.1), "| `tenth` | number | `0.1` | n |"},
        {widget::field(FieldKind::Number, "big", "n").def_float(1e21),
         "| `big` | number | `1000000000000000000000` | n |"},
        {widget::field(FieldKind::Number, "tiny", "n").def_float(-1e-7), "| `tiny` | number | `-0.0000001` | n |"},
        {widget::field(FieldKind::Enum, "e", "n").one_of(kChoices).def_str("b|c"),
         "| `e` | enum(`a`/`b|c`/`<d>`) | `\"b|c\"` | n |"},
        {widget::field(FieldKind::Enum, "bare", "n"), "| `bare` | enum | \u2014 | n |"},
        {widget::field(FieldKind::Enum, "empty", "n").one_of(kNoChoices), "| `empty` | enum | \u2014 | n |"},
        {widget::field(FieldKind::Bool, "req", "n").req(), "| `req` | bool | **required** | n |"},
        {widget::field(FieldKind::Bool, "t", "n").req().def_bool(true), "| `t` | bool | `true` | n |"},
        {widget::field(FieldKind::ChartSeries, "s", "n"), "| `s` | chart_series | \u2014 | n |"},
    };
    for (const Row& row : rows) EXPECT_EQ(docs_field_row(row.field, nullptr), row.expected);
}

TEST(ReferenceDocs, RuntimeMarkFromTheSchemaEntry) {
    // The field has a range so that each case also proves the order inside the cell: description,
    // then range, then mark.
    const widget::FieldSpec field = widget::field(FieldKind::Int, "f", "d").ints(1, 2);
    struct Row {
        std::string entry;
        std::string suffix;
    };
    // The cases go from no mark to the strongest one. "dynamic" must be the boolean true; the text
    // "true" does not count. After that "runtime_style" wins over a dynamic expression, an
    // expression gives the bounded mark, and the plain dynamic mark is what remains.
    const Row rows[] = {
        {R"({})", ""},
        {R"({"dynamic": false, "runtime_update": "runtime_style"})", ""},
        {R"({"dynamic": "true"})", ""},
        {R"({"dynamic": true})", " *(dynamic)*"},
        {R"({"dynamic": true, "runtime_update": "runtime_style", "dynamic_expression": {"scene": "a", "template": "b"}})",
         " *(runtime_style)*"},
        {R"({"dynamic": true, "runtime_update": "other", "dynamic_expression": {"scene": "supported", "template": "own_fill"}})",
         " *(bounded: scene=supported, template=own_fill)*"},
    };
    for (const Row& row : rows) {
        const json::Value entry = json::parse(row.entry).value();
        EXPECT_EQ(docs_description_cell(field, &entry), "d [1..2]" + row.suffix) << row.entry;
    }
    // A null entry is accepted and behaves like an entry without "dynamic".
    EXPECT_EQ(docs_description_cell(field, nullptr), "d [1..2]");
}

// The anchor a Markdown renderer gives a heading: lower case, spaces as "-",
// and every character but letters, digits, "-" and "_" dropped.
std::string heading_anchor(std::string_view heading) {
    // For example "Dynamic property scope" gives "dynamic-property-scope". Dropped characters
    // leave nothing behind and spaces are not merged, so "`w` & `h`" gives "w--h".
    std::string anchor;
    for (const char c : heading) {
        // std::isalnum and std::tolower are undefined for negative values other than EOF, and a
        // byte of a UTF-8 sequence can be negative as a plain char.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            anchor += '-';
        } else if (std::isalnum(byte) != 0 || c == '-' || c == '_') {
            anchor += static_cast<char>(std::tolower(byte));
        }
    }
    return anchor;
}

std::set<std::string> heading_anchors(const std::string& markdown) {
    std::set<std::string> anchors;
    for (const std::string& line : lines_of(markdown)) {
        // The index of the first character that is not a hash is also the number of leading
        // hashes. 0 means the line is no heading, and npos means it is empty or all hashes, so
        // npos has to be ruled out before the line is indexed. The space is required, which leaves
        // out a line such as "#tag".
        const std::size_t text = line.find_first_not_of('#');
        if (text == 0 || text == std::string::npos || line[text] != ' ') continue;
        anchors.insert(heading_anchor(std::string_view(line).substr(text + 1)));
    }
    return anchors;
}

// The reference is meant to be written into docs/reference/ of this
// repository; every relative link it carries must then reach a file, and a
// heading of it when the link names an anchor.
TEST(ReferenceDocs, RelativeLinksReachTheGuide) {
    // The fixture folder is taken to lie two levels below the repository root, so moving it breaks
    // the paths built here.
    const std::filesystem::path repository = std::filesystem::path(QENC_TEST_FIXTURES) / "../..";
    const std::filesystem::path reference_folder = repository / "docs/reference";
    const std::string docs = emit_docs();
    // Counts the links that were really checked. Without the final check on it, a document with no
    // relative links would pass with nothing tested.
    std::size_t links = 0;
    // "](" is where the text of a Markdown link ends and its target begins. The target is what
    // lies between it and the next closing parenthesis, so a target that itself contains one would
    // be cut short.
    for (std::size_t at = docs.find("]("); at != std::string::npos; at = docs.find("](", at + 2)) {
        const std::size_t end = docs.find(')', at);
        ASSERT_NE(end, std::string::npos);
        const std::string target = docs.substr(at + 2, end - at - 2);
        // Links with a scheme and links within the document itself are passed over and do not
        // count.
        if (target.find("://") != std::string::npos || target.starts_with('#')) continue;
        ++links;
        // For "../guide/scenes.md#dynamic-property-scope" the part before the hash leads from
        // docs/reference to docs/guide/scenes.md, and the part after it is looked up among that
        // file's headings. Without a hash, npos makes substr return the whole target.
        const std::size_t hash = target.find('#');
        // Lexically: docs/reference/ itself need not exist.
        const std::filesystem::path file = (reference_folder / target.substr(0, hash)).lexically_normal();
        const std::string text = test::read_text(file);
        // An empty text is taken as a missing file, so a link to a file that exists but has no
        // content fails too.
        ASSERT_FALSE(text.empty()) << target << ": " << file << " is missing";
        if (hash != std::string::npos) {
            EXPECT_TRUE(heading_anchors(text).contains(target.substr(hash + 1))) << target;
        }
    }
    EXPECT_GT(links, 0U);
}

}  // namespace
}  // namespace qenc::codegen
