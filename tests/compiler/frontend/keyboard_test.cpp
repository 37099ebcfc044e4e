/*
 * Checks how a keyboard object is expanded into plain containers, buttons and images, and how a
 * keyboard that cannot be laid out is refused. Most tests turn JSON text into a scene value, pass
 * it through the expand helper, and compare the container, children and overlays of the result
 * with literal JSON. Children come in a fixed order, each layer container followed by its keys and
 * their icons, and several tests address them by index, so a change in that order breaks them. The
 * last two tests skip the expansion and check the key records themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "frontend/keyboard.hpp"
#include "support/composite_expansion.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// Expands a keyboard that must produce no diagnostics and returns the result as one JSON document.
// The index stands for the keyboard's place in the scene: the layer containers carry it as their
// parent, and an unnamed keyboard gets its name from it, so the default 3 gives kb3.
json::Value expand(const json::Value& object, std::size_t index = 3) {
    Diagnostics diagnostics;
    json::Value out = scene::expansion(expand_keyboard(object, index, diagnostics));
    EXPECT_EQ(scene::reported(diagnostics), json::Value::array()) << object;
    return out;
}

// The generated object of the given name; null when there is none.
json::Value named(const json::Value& expansion, std::string_view name) {
    for (const json::Value& child : expansion["children"]) {
        if (child.value("name", "") == name) return child;
    }
    ADD_FAILURE() << "no child named " << name;
    return json::Value();
}

// The x and w of every key of one row, in order.
json::Value row_geometry(const json::Value& expansion, std::string_view layer, int row) {
    json::Value out = json::Value::array();
    for (const json::Value& child : expansion["children"]) {
        const std::string name = child.value("name", "");
        // The type test leaves out layer containers and icon images, and the closing underscore in
        // the prefix ends the row number, so main_lower_key_1_ selects only row 1 of that layer.
        if (child["type"] == "button" && name.starts_with(fmt::format("{}_key_{}_", layer, row))) {
            out.push_back(json::Value::array({child["x"], child["w"]}));
        }
    }
    return out;
}

// Builds the x and w pairs of a row of equal keys. The step is the key width plus the gap, so
// evenly(16, 42, 45, 10) runs from [16, 42] to [421, 42] with gaps of 3.
json::Value evenly(std::int64_t x, std::int64_t w, std::int64_t step, int count) {
    json::Value out = json::Value::array();
    for (int k = 0; k < count; ++k) out.push_back(json::Value::array({x + k * step, w}));
    return out;
}

TEST(Keyboard, WorkedExample) {
    const json::Value result = expand(scene::value(R"({"type": "keyboard", "name": "main", "w": 480, "h": 200})"));
    EXPECT_EQ(result["container"],
              scene::value(R"({"type": "container", "x": 0, "y": 0, "w": 480, "h": 200, "name": "main", "parent": -1})"));
    EXPECT_EQ(result["overlays"], json::Value::array());

    // Children: each layer container, then its keys row by row, left to right.
    std::vector<std::string> expected_names;
    const struct {
        const char* layer;
        std::vector<int> row_sizes;
    } layers[] = {{"main_lower", {10, 9, 9, 3}}, {"main_upper", {10, 9, 9, 3}}, {"main_sym", {10, 10, 10, 4}}};
    for (const auto& layer : layers) {
        expected_names.push_back(layer.layer);
        for (std::size_t r = 0; r < 4; ++r) {
            for (int j = 0; j < layer.row_sizes[r]; ++j) expected_names.push_back(fmt::format("{}_key_{}_{}", layer.layer, r, j));
        }
    }
    std::vector<std::string> names;
    for (const json::Value& child : result["children"]) names.push_back(child.value("name", ""));
    EXPECT_EQ(names, expected_names);

    // The lower layer has no hidden key while the other two are hidden, so exactly one layer shows
    // at the start. Parent 3 is the index the helper passes.
    EXPECT_EQ(result["children"][0], scene::value(R"({"type": "container", "parent": 3, "x": 0, "y": 0, "w": 480,
        "h": 200, "bg_color": "#141a26", "name": "main_lower"})"));
    EXPECT_EQ(named(result, "main_upper"), scene::value(R"({"type": "container", "parent": 3, "x": 0, "y": 0,
        "w": 480, "h": 200, "bg_color": "#141a26", "name": "main_upper", "hidden": true})"));
    EXPECT_EQ(named(result, "main_sym"), scene::value(R"({"type": "container", "parent": 3, "x": 0, "y": 0, "w": 480,
        "h": 200, "bg_color": "#141a26", "name": "main_sym", "hidden": true})"));

    // g 3, m 17, R 47, U 446.
    const json::Value row2 = scene::value(
        "[[18, 63], [84, 42], [129, 42], [174, 42], [219, 42], [264, 42], [309, 42], [354, 42], [399, 63]]");
    // Row 3 has three keys and two gaps: (446 - 6) / 10 = 44 pixels per unit, so widths of 2, 6
    // and 2 units become 88, 264 and 88. With the gaps they fill 446, and (480 - 446) / 2 = 17 is
    // the first x.
    const json::Value row3 = scene::value("[[17, 88], [108, 264], [375, 88]]");
    for (const char* layer : {"main_lower", "main_upper"}) {
        // Ten keys and nine gaps: (446 - 27) / 10 = 41.9 rounds to 42. The row then takes 420 + 27
        // = 447 pixels, and half of the remaining 33 rounds down to a start of 16.
        EXPECT_EQ(row_geometry(result, layer, 0), evenly(16, 42, 45, 10)) << layer;
        EXPECT_EQ(row_geometry(result, layer, 1), evenly(16, 47, 50, 9)) << layer;
        // Shift and delete are 1.5 units wide: the unit is (446 - 24) / 10 = 42.2, giving 63 for
        // them and 42 for the letters. Because each width is rounded by itself, the row takes 444
        // pixels and is centred at (480 - 444) / 2 = 18.
        EXPECT_EQ(row_geometry(result, layer, 2), row2) << layer;
        EXPECT_EQ(row_geometry(result, layer, 3), row3) << layer;
    }
    for (int row : {0, 1, 2}) EXPECT_EQ(row_geometry(result, "main_sym", row), evenly(16, 42, 45, 10)) << row;
    // The unit is (446 - 9) / 10 = 43.7, so 2, 4.5, 1.5 and 2 units round to 87, 197, 66 and 87.
    // Together with three gaps they take 446 pixels, hence the start at 17.
    EXPECT_EQ(row_geometry(result, "main_sym", 3), scene::value("[[17, 87], [107, 197], [307, 66], [376, 87]]"));
    for (std::size_t k = 0; k < result["children"].size(); ++k) {
        const json::Value& child = result["children"][k];
        if (child["type"] != "button") continue;
        const std::string name = child["name"];
        // Button names end in the row and the position, and with at most ten keys in a row the
        // position is one digit, so the row digit sits third from the end. A row of eleven keys
        // would break this.
        const int row = name[name.size() - 3] - '0';
        // Rows advance by key height plus gap, 47 + 3 = 50, where the height is (200 - 3 * 3) / 4
        // = 47.75 rounded down.
        EXPECT_EQ(child["y"], row * 50) << name;
        EXPECT_EQ(child["h"], 47) << name;
    }

    // One key of each kind, whole.
    const struct {
        // Each entry gives a button's name and its complete JSON. Keys that enter something call
        // main_key with a character code, while keys that switch layers hide their own layer and
        // then show the other; the order of those two events is part of the comparison.
        const char* name;
        const char* expected;
    } keys[] = {
        {"main_lower_key_0_0", R"({"type": "button", "parent_name": "main_lower", "x": 16, "y": 0, "w": 42, "h": 47,
            "bg_color": "#2A3550", "radius": 10, "text": "q", "fg_color": "#FFFFFF", "name": "main_lower_key_0_0",
            "events": [{"event": "click", "action": "call", "target_name": "main_key", "arg": 113}]})"},
        {"main_upper_key_0_0", R"({"type": "button", "parent_name": "main_upper", "x": 16, "y": 0, "w": 42, "h": 47,
            "bg_color": "#2A3550", "radius": 10, "text": "Q", "fg_color": "#FFFFFF", "name": "main_upper_key_0_0",
            "events": [{"event": "click", "action": "call", "target_name": "main_key", "arg": 81}]})"},
        {"main_lower_key_2_0", R"({"type": "button", "parent_name": "main_lower", "x": 18, "y": 100, "w": 63,
            "h": 47, "bg_color": "#223048", "radius": 10, "text": "ABC", "fg_color": "#A0C0E0",
            "name": "main_lower_key_2_0",
            "events": [{"event": "click", "action": "hide", "target_name": "main_lower"},
                       {"event": "click", "action": "show", "target_name": "main_upper"}]})"},
        {"main_upper_key_2_0", R"({"type": "button", "parent_name": "main_upper", "x": 18, "y": 100, "w": 63,
            "h": 47, "bg_color": "#223048", "radius": 10, "text": "abc", "fg_color": "#A0C0E0",
            "name": "main_upper_key_2_0",
            "events": [{"event": "click", "action": "hide", "target_name": "main_upper"},
                       {"event": "click", "action": "show", "target_name": "main_lower"}]})"},
        {"main_lower_key_2_8", R"({"type": "button", "parent_name": "main_lower", "x": 399, "y": 100, "w": 63,
            "h": 47, "bg_color": "#503038", "radius": 10, "text": "DEL", "fg_color": "#FFB0B0",
            "name": "main_lower_key_2_8",
            "events": [{"event": "click", "action": "call", "target_name": "main_key", "arg": 8}]})"},
        {"main_upper_key_3_0", R"({"type": "button", "parent_name": "main_upper", "x": 17, "y": 150, "w": 88,
            "h": 47, "bg_color": "#223048", "radius": 10, "text": "1#", "fg_color": "#A0C0E0", "font_size": 16,
            "name": "main_upper_key_3_0",
            "events": [{"event": "click", "action": "hide", "target_name": "main_upper"},
                       {"event": "click", "action": "show", "target_name": "main_sym"}]})"},
        {"main_lower_key_3_1", R"({"type": "button", "parent_name": "main_lower", "x": 108, "y": 150, "w": 264,
            "h": 47, "bg_color": "#223048", "radius": 10, "text": "SPACE", "fg_color": "#B0B8D0",
            "name": "main_lower_key_3_1",
            "events": [{"event": "click", "action": "call", "target_name": "main_key", "arg": 32}]})"},
        {"main_lower_key_3_2", R"({"type": "button", "parent_name": "main_lower", "x": 375, "y": 150, "w": 88,
            "h": 47, "bg_color": "#2F6E4F", "radius": 10, "text": "OK", "fg_color": "#C8F0D8",
            "name": "main_lower_key_3_2",
            "events": [{"event": "click", "action": "call", "target_name": "main_key", "arg": 13}]})"},
        {"main_sym_key_3_0", R"({"type": "button", "parent_name": "main_sym", "x": 17, "y": 150, "w": 87,
            "h": 47, "bg_color": "#223048", "radius": 10, "text": "abc", "fg_color": "#A0C0E0", "font_size": 16,
            "name": "main_sym_key_3_0",
            "events": [{"event": "click", "action": "hide", "target_name": "main_sym"},
                       {"event": "click", "action": "show", "target_name": "main_lower"}]})"},
        {"main_sym_key_3_2", R"({"type": "button", "parent_name": "main_sym", "x": 307, "y": 150, "w": 66,
            "h": 47, "bg_color": "#503038", "radius": 10, "text": "DEL", "fg_color": "#FFB0B0",
            "name": "main_sym_key_3_2",
            "events": [{"event": "click", "action": "call", "target_name": "main_key", "arg": 8}]})"},
        {"main_sym_key_2_6", R"({"type": "button", "parent_name": "main_sym", "x": 286, "y": 100, "w": 42,
            "h": 47, "bg_color": "#2A3550", "radius": 10, "text": "\"", "fg_color": "#FFFFFF",
            "name": "main_sym_key_2_6",
            "events": [{"event": "click", "action": "call", "target_name": "main_key", "arg": 34}]})"},
    };
    for (const auto& key : keys) EXPECT_EQ(named(result, key.name), scene::value(key.expected)) << key.name;
}

// The label and code of every character key, layer by layer.
TEST(Keyboard, CharacterKeys) {
    // The keyboard has no name, so index 4 gives the prefix kb4 for its layers, its keys and its
    // call target.
    const json::Value result = expand(scene::value(R"({"type": "keyboard", "w": 480, "h": 200})"), 4);
    const struct {
        const char* layer;
        const char* rows[3];
    } layers[] = {
        {"kb4_lower", {"qwertyuiop", "asdfghjkl", "zxcvbnm"}},
        {"kb4_upper", {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"}},
        {"kb4_sym", {"1234567890", "!@#$%&*()-", "_=+;:'\",.?"}},
    };
    for (const auto& layer : layers) {
        const bool symbols = std::string_view(layer.layer) == "kb4_sym";
        for (int r = 0; r < 3; ++r) {
            const std::string_view characters = layer.rows[r];
            for (std::size_t j = 0; j < characters.size(); ++j) {
                // The letter layers' row 2 starts with the shift key.
                const std::size_t position = (!symbols && r == 2) ? j + 1 : j;
                const json::Value key = named(result, fmt::format("{}_key_{}_{}", layer.layer, r, position));
                EXPECT_EQ(key["text"], std::string(1, characters[j])) << key;
                EXPECT_EQ(key["events"], composite_click_event("kb4", static_cast<unsigned char>(characters[j])))
                    << key;
            }
        }
    }
}

TEST(Keyboard, AuthoredKeys) {
    const json::Value object = scene::value(R"({
        "type": "keyboard", "name": "k", "x": 4, "y": -2, "w": 480, "h": 89, "hidden": true, "parent_name": 9,
        "parent": 1, "enabled": false, "disabled_color": "#999999", "bg_color": "#000001", "fg_color": "#000002",
        "key_color": "#000003", "function_color": "#000004", "function_text_color": "#000005",
        "delete_color": "#000006", "delete_text_color": "#000007", "ok_color": "#000008",
        "ok_text_color": "#000009", "space_color": "#00000A", "space_text_color": "#00000B", "key_radius": -1,
        "shift_label": "Shift", "delete_label": "<-", "ok_label": "Go", "symbols_label": "?123",
        "letters_label": "ABC", "space_label": " ", "shift_icon": "shift.png", "delete_icon": "",
        "ok_icon": "ok.png", "font": "f.ttf", "font_size": 20, "function_font_size": 14,
        "events": [{"event": "click"}], "style": "s"})");
    const json::Value result = expand(object);
    // parent_name wins over parent, which is dropped. Visibility and enabled state stay on the
    // container, the background colour moves to the layers, and the authored events and style
    // appear in none of the objects compared here. The number 9 as parent_name passes through
    // unchanged.
    EXPECT_EQ(result["container"], scene::value(R"({"type": "container", "x": 4, "y": -2, "w": 480, "h": 89,
        "name": "k", "parent_name": 9, "hidden": true, "enabled": false, "disabled_color": "#999999"})"));
    // 96 keys, and an icon after each of the two shift, three delete and three ok keys.
    EXPECT_EQ(result["children"].size(), 3u + 96u + 8u);

    // g 3, R 20, so the icons sit 3 pixels above their key.
    const struct {
        // Rows now advance by 20 + 3 = 23, which puts rows 2 and 3 at y 46 and 69. Of the keys
        // listed, function_font_size reaches only those that switch to or from the symbol layer;
        // shift, delete and space keep the general size of 20.
        const char* name;
        const char* expected;
    } objects[] = {
        {"k_lower", R"({"type": "container", "parent": 3, "x": 0, "y": 0, "w": 480, "h": 89,
            "bg_color": "#000001", "name": "k_lower"})"},
        {"k_lower_key_0_0", R"({"type": "button", "parent_name": "k_lower", "x": 16, "y": 0, "w": 42, "h": 20,
            "bg_color": "#000003", "radius": -1, "text": "q", "fg_color": "#000002", "name": "k_lower_key_0_0",
            "font": "f.ttf", "font_size": 20,
            "events": [{"event": "click", "action": "call", "target_name": "k_key", "arg": 113}]})"},
        {"k_upper_key_2_0", R"({"type": "button", "parent_name": "k_upper", "x": 18, "y": 46, "w": 63, "h": 20,
            "bg_color": "#000004", "radius": -1, "text": "", "fg_color": "#000005", "name": "k_upper_key_2_0",
            "font": "f.ttf", "font_size": 20,
            "events": [{"event": "click", "action": "hide", "target_name": "k_upper"},
                       {"event": "click", "action": "show", "target_name": "k_lower"}]})"},
        {"k_sym_key_3_2", R"({"type": "button", "parent_name": "k_sym", "x": 307, "y": 69, "w": 66, "h": 20,
            "bg_color": "#000006", "radius": -1, "text": "", "fg_color": "#000007", "name": "k_sym_key_3_2",
            "font": "f.ttf", "font_size": 20,
            "events": [{"event": "click", "action": "call", "target_name": "k_key", "arg": 8}]})"},
        {"k_lower_key_3_0", R"({"type": "button", "parent_name": "k_lower", "x": 17, "y": 69, "w": 88, "h": 20,
            "bg_color": "#000004", "radius": -1, "text": "?123", "fg_color": "#000005", "name": "k_lower_key_3_0",
            "font": "f.ttf", "font_size": 14,
            "events": [{"event": "click", "action": "hide", "target_name": "k_lower"},
                       {"event": "click", "action": "show", "target_name": "k_sym"}]})"},
        {"k_lower_key_3_1", R"({"type": "button", "parent_name": "k_lower", "x": 108, "y": 69, "w": 264, "h": 20,
            "bg_color": "#00000A", "radius": -1, "text": " ", "fg_color": "#00000B", "name": "k_lower_key_3_1",
            "font": "f.ttf", "font_size": 20,
            "events": [{"event": "click", "action": "call", "target_name": "k_key", "arg": 32}]})"},
        {"k_sym_key_3_0", R"({"type": "button", "parent_name": "k_sym", "x": 17, "y": 69, "w": 87, "h": 20,
            "bg_color": "#000004", "radius": -1, "text": "ABC", "fg_color": "#000005", "name": "k_sym_key_3_0",
            "font": "f.ttf", "font_size": 14,
            "events": [{"event": "click", "action": "hide", "target_name": "k_sym"},
                       {"event": "click", "action": "show", "target_name": "k_lower"}]})"},
    };
    for (const auto& o : objects) EXPECT_EQ(named(result, o.name), scene::value(o.expected)) << o.name;

    // Each icon follows its key directly and carries the key's events.
    // Each also names the keyboard's key its picture came from.
    const struct {
        const char* key;
        const char* image;
        // x is the image's offset inside its key: half of the key width less the image width,
        // rounded down. Shift gives (63 - 26) / 2 = 18, delete (63 - 30) / 2 = 16 on a letter
        // layer and (66 - 30) / 2 = 18 on the symbol layer.
        std::int64_t x, w;
        const char* source;
    } icons[] = {
        {"k_lower_key_2_0", "shift.png", 18, 26, "shift_icon"}, {"k_upper_key_2_0", "shift.png", 18, 26, "shift_icon"},
        {"k_lower_key_2_8", "", 16, 30, "delete_icon"},         {"k_upper_key_2_8", "", 16, 30, "delete_icon"},
        {"k_sym_key_3_2", "", 18, 30, "delete_icon"},           {"k_lower_key_3_2", "ok.png", 31, 26, "ok_icon"},
        {"k_upper_key_3_2", "ok.png", 31, 26, "ok_icon"},       {"k_sym_key_3_3", "ok.png", 30, 26, "ok_icon"},
    };
    const json::Value& children = result["children"];
    for (const auto& icon : icons) {
        std::size_t k = 0;
        while (k < children.size() && children[k].value("name", "") != icon.key) ++k;
        // Covers both a key that was not found, where k equals the size, and a key with nothing
        // after it. It must end the test, since children[k + 1] is read below.
        ASSERT_LT(k + 1, children.size()) << icon.key;
        json::Value expected = json::Value::object();
        expected["type"] = "image";
        expected["parent_name"] = icon.key;
        expected["x"] = icon.x;
        expected["y"] = -3;
        expected["w"] = icon.w;
        expected["h"] = 26;
        expected["image"] = icon.image;
        expected["__qen_field_source"] = json::Value{{"image", icon.source}};
        // Taken from the key itself, so a click on the picture must do just what a click on the
        // key does.
        expected["events"] = children[k]["events"];
        EXPECT_EQ(children[k + 1], expected) << icon.key;
        // An authored icon empties the label, even where a label such as Go is also authored.
        EXPECT_EQ(children[k]["text"], "") << icon.key;
    }
}

// One value of the result, addressed by a JSON pointer into the expansion document.
TEST(Keyboard, Defaults) {
    // Each row adds keys to a 480 by 200 keyboard. Child 0 is the lower layer, 1 its first key, 29
    // its symbols key (1 + 10 + 9 + 9), 31 its ok key and 32 the upper layer. A delete icon
    // follows child 28 and so becomes child 29.
    struct Row {
        const char* object;
        const char* pointer;
        const char* expected;
    } rows[] = {
        {R"({"hidden": false})", "/container/hidden", "null"},
        {R"({"hidden": "true"})", "/container/hidden", "null"},
        {R"({"name": 5})", "/container/name", R"("kb3")"},
        {R"({"name": ""})", "/children/0/name", R"("_lower")"},
        {R"({"parent": "p"})", "/container/parent", R"("p")"},
        {R"({"x": 1.5, "y": "top"})", "/container/x", "0"},
        {R"({"key_radius": 2.0})", "/children/1/radius", "10"},
        {R"({"key_color": 3, "bg_color": null})", "/children/1/bg_color", R"("#2A3550")"},
        {R"({"key_color": 3, "bg_color": null})", "/children/0/bg_color", R"("#141a26")"},
        // "font_size" reaches every key; the symbols key takes it too without a function size.
        {R"({"font_size": 20})", "/children/1/font_size", "20"},
        {R"({"font_size": 20})", "/children/29/font_size", "20"},
        {R"({"function_font_size": 14})", "/children/1/font_size", "null"},
        {R"({"function_font_size": 14})", "/children/29/font_size", "14"},
        {R"({"function_font_size": "big"})", "/children/29/font_size", R"("big")"},
        {R"({"font": null})", "/children/1/font", "null"},
        {R"({"font": null})", "/children/1", R"({"type": "button", "parent_name": "kb3_lower", "x": 16, "y": 0,
            "w": 42, "h": 47, "bg_color": "#2A3550", "radius": 10, "text": "q", "fg_color": "#FFFFFF",
            "name": "kb3_lower_key_0_0", "font": null,
            "events": [{"event": "click", "action": "call", "target_name": "kb3_key", "arg": 113}]})"},
        // Icon offsets are floor halves: a row height of 21 puts the image (21 - 26) / 2 = -2.5 -> -3 up.
        {R"({"delete_icon": "d.png", "h": 93})", "/children/29/y", "-3"},
        {R"({"delete_icon": "d.png", "h": 93})", "/children/29/type", R"("image")"},
        // An icon that is not a string gives no image.
        {R"({"ok_icon": 1})", "/children/31/text", R"("OK")"},
        {R"({"ok_icon": 1})", "/children/32/name", R"("kb3_upper")"},
    };
    for (const Row& row : rows) {
        json::Value object = scene::value(R"({"type": "keyboard", "w": 480, "h": 200})");
        object.update(scene::value(row.object));
        const json::Value result = expand(object);
        // A missing path yields null, so an expected null does not tell an absent key from one
        // that holds null. The second row for the null font settles that by comparing the whole
        // button.
        EXPECT_EQ(result.value(json::Value::json_pointer(row.pointer), json::Value()), scene::value(row.expected))
            << row.object << " at " << row.pointer;
    }
}

TEST(Keyboard, SmallestKeyboards) {
    // h 38, w 200: g 2, R 8.
    const json::Value tall_enough = expand(scene::value(R"({"type": "keyboard", "w": 200, "h": 38})"));
    EXPECT_EQ(tall_enough["children"][1]["h"], 8);
    // Child 11 is the first key of row 1, after the layer and ten keys, so its y is 8 + 2 = 10.
    EXPECT_EQ(tall_enough["children"][11]["y"], 10);
    // w 23: g 2, m 0, U 23; row 0 has a unit of 0.5 that rounds to the even 0, used 18.
    const json::Value narrow = expand(scene::value(R"({"type": "keyboard", "w": 23, "h": 38})"));
    // Keys of width 0 are accepted here: the nine gaps alone take 18 pixels, (23 - 18) / 2 = 2.5
    // rounds down to 2, and the step is just the gap.
    EXPECT_EQ(row_geometry(narrow, "kb3_lower", 0), evenly(2, 0, 2, 10));
    // Row 1: unit (23 - 16) / 9 = 0.777..., keys 1 wide, used 25: the row starts one pixel left of the margin.
    EXPECT_EQ(row_geometry(narrow, "kb3_lower", 1), evenly(-1, 1, 3, 9));
}

TEST(Keyboard, Rejections) {
    // The object is refused with one error and no partial result. Both sizes must be positive
    // integers, so 200.0 fails like a missing value. Then (37 - 6) / 4 rounds down to 7, below the
    // 8 pixels a row needs, and a width of 22 is one less than the narrowest keyboard accepted
    // above.
    struct Row {
        const char* object;
        const char* message;
    } rows[] = {
        {R"({"h": 200})", "$.objects[3]: keyboard requires w and h > 0"},
        {R"({"w": 480})", "$.objects[3]: keyboard requires w and h > 0"},
        {R"({"w": 480, "h": 200.0})", "$.objects[3]: keyboard requires w and h > 0"},
        {R"({"w": -480, "h": 200})", "$.objects[3]: keyboard requires w and h > 0"},
        {R"({"w": 200, "h": 37})", "$.objects[3]: keyboard too small for 4 key rows"},
        {R"({"w": 22, "h": 38})", "$.objects[3]: keyboard too small for 4 key rows"},
        {R"({"w": 1, "h": 1000})", "$.objects[3]: keyboard too small for 4 key rows"},
        // g 4 from w 512: h must reach 32 + 12.
        {R"({"w": 512, "h": 43})", "$.objects[3]: keyboard too small for 4 key rows"},
    };
    for (const Row& row : rows) {
        Diagnostics diagnostics;
        json::Value object = scene::value(row.object);
        object["type"] = "keyboard";
        EXPECT_FALSE(expand_keyboard(object, 3, diagnostics).has_value()) << row.object;
        EXPECT_EQ(scene::reported(diagnostics),
                  scene::reported({diagnostics::Diagnostic::error_with("QENC-RS-KEYBOARD", row.message)}))
            << row.object;
    }
}

// Authored integers are unbounded: nothing overflows at the i64 limits.
TEST(Keyboard, HugeSizes) {
    json::Value object = scene::value(R"({"type": "keyboard"})");
    object["w"] = INT64_MAX;
    object["h"] = INT64_MAX;
    object["x"] = INT64_MIN;
    const json::Value result = expand(object);
    // The container keeps x at the lowest i64. Children are placed relative to their layer, so the
    // offset is not added to their positions and they stay at or above 0.
    EXPECT_EQ(result["container"]["x"], INT64_MIN);
    for (const json::Value& child : result["children"]) {
        if (child["type"] != "button") continue;
        const auto x = child["x"].get<std::int64_t>();
        const auto w = child["w"].get<std::int64_t>();
        EXPECT_GE(x, 0) << child["name"];
        EXPECT_GT(w, 0) << child["name"];
        // Written as a subtraction because x + w could itself overflow in the test. It says that
        // the right edge of the key still fits in an i64.
        EXPECT_LE(x, INT64_MAX - w) << child["name"];
        EXPECT_GE(child["y"].get<std::int64_t>(), 0) << child["name"];
    }
}

TEST(KeyboardKeys, SymbolKeyRecords) {
    std::vector<KeySpec> keys;
    // The vector starts with one foreign record, so the call must append and leave what is there.
    // The fields are label, fill, text colour, kind, width in key units and events.
    keys.push_back(KeySpec{"x", "#1", "#2", "shift", 1.5, json::Value::array()});
    symbol_key_records(std::span(kKeyboardSymbols).last(1), "#2A3550", "#FFFFFF", "kb7", keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].label, "x");
    const KeySpec& question = keys[1];
    EXPECT_EQ(question.label, "?");
    EXPECT_EQ(question.fill, "#2A3550");
    EXPECT_EQ(question.text_color, "#FFFFFF");
    EXPECT_EQ(question.kind, "key");
    EXPECT_EQ(question.width, 1.0);
    EXPECT_EQ(question.events,
              scene::value(R"([{"event": "click", "action": "call", "target_name": "kb7_key", "arg": 63}])"));

    // The code is the first character's, also beyond ASCII.
    const SymbolEntry wide[] = {{"euro", "\u20ac"}, {"pair", "ab"}};
    keys.clear();
    symbol_key_records(wide, "c", "t", "k", keys);
    ASSERT_EQ(keys.size(), 2u);
    // The code is the decoded code point U+20AC, not the first of its three UTF-8 bytes.
    EXPECT_EQ(keys[0].events, composite_click_event("k", 0x20ac));
    EXPECT_EQ(keys[1].label, "ab");
    EXPECT_EQ(keys[1].events, composite_click_event("k", 'a'));
}

// Row widths add up to 10 units except for row 1 with its nine letters, and that smaller sum is
// what makes its keys wider on screen, 47 against 42 pixels in the worked example.
TEST(KeyboardKeys, RowWidthsInKeyUnits) {
    KeyboardSettings settings;
    settings.name = "k";
    for (const LetterLayer layer : {LetterLayer::lower, LetterLayer::upper}) {
        const KeyRows rows = keyboard_layer_keys(settings, layer);
        std::vector<double> widths;
        for (const auto& row : rows) {
            double sum = 0;
            for (const KeySpec& key : row) sum += key.width;
            widths.push_back(sum);
        }
        // Exact comparison of doubles works because whole and half units have exact binary forms,
        // and so do their sums.
        EXPECT_EQ(widths, (std::vector<double>{10, 9, 10, 10}));
        EXPECT_EQ(rows[2].front().kind, "shift");
        EXPECT_EQ(rows[2].back().kind, "delete");
        EXPECT_EQ(rows[3][0].kind, "symbols");
        EXPECT_EQ(rows[3][1].kind, "space");
        EXPECT_EQ(rows[3][2].kind, "ok");
    }
}

}  // namespace
}  // namespace qenc::frontend
