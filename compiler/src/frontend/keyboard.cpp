// On-screen keyboard: a root container in the composite's place and three
// full-size key layers (lower case, capitals, symbols) of which only the
// first starts visible. Character keys call "{name}_key" with their code
// point; shift, symbols and letters keys switch layers by hiding their own
// and showing another.

#include "frontend/keyboard.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "core/utf8.hpp"
#include "frontend/composite.hpp"

namespace qenc::frontend {

namespace {

// The ten digit keys of the symbol layer's top row, left to right as on a keyboard, so zero comes
// last. The second text is both the key's label and the source of the code it sends.
constexpr std::array<SymbolEntry, 10> kDigits = {{
    {"one", "1"},
    {"two", "2"},
    {"three", "3"},
    {"four", "4"},
    {"five", "5"},
    {"six", "6"},
    {"seven", "7"},
    {"eight", "8"},
    {"nine", "9"},
    {"zero", "0"},
}};

// Evaluated at compile time by the assertion below, so an entry with an empty text stops the
// build. Without it such a key would fall through to code point 0 in symbol_key_records.
constexpr bool all_non_empty(std::span<const SymbolEntry> entries) {
    return std::ranges::none_of(entries, [](const SymbolEntry& e) { return e.text.empty(); });
}
static_assert(all_non_empty(kKeyboardSymbols) && all_non_empty(kDigits), "every key needs a character to send");

// Codes the function keys send through the keyboard's call target.
constexpr std::int64_t kDeleteCode = 8;
constexpr std::int64_t kOkCode = 13;
constexpr std::int64_t kSpaceCode = 32;

// Fixed icon box inside a key: 26 high, 26 wide (30 for delete).
constexpr std::int64_t kIconHeight = 26;

// Builds the record of a function key. `kind` is kept as a view, so callers pass string literals;
// place_layer later compares it to choose icons, font size and text theme.
KeySpec key(std::string label, std::string_view fill, std::string_view text_color, std::string_view kind, double width,
            json::Value events) {
    return KeySpec{std::move(label), std::string(fill), std::string(text_color), kind, width, std::move(events)};
}

// Character keys share the kind "key" and a width of one unit. The kind is what makes place_layer
// apply the theme of fg_color, so a function key must not use it.
void push_character_key(std::vector<KeySpec>& keys, std::string label, char32_t character, std::string key_color,
                        std::string_view text_color, std::string_view keyboard_name) {
    keys.push_back(KeySpec{std::move(label), std::move(key_color), std::string(text_color), "key", 1.0,
                           key_click_events(keyboard_name, character)});
}

// The one place where layer names are formed: "pad" and "sym" give "pad_sym". The layer containers
// and the events that hide or show them both go through here, because a switch finds its layer by
// this name.
std::string layer_name(std::string_view keyboard_name, std::string_view suffix) {
    return fmt::format("{}_{}", keyboard_name, suffix);
}

// One and a half units, the same as shift: in the third letter row 1.5 + 7 letters + 1.5 makes 10
// units, the total of the top row.
KeySpec delete_key(const KeyboardSettings& s) {
    return key(std::string(s.delete_label), s.delete_color, s.delete_text_color, "delete", 1.5,
               composite_click_event(s.name, kDeleteCode));
}

KeySpec ok_key(const KeyboardSettings& s) {
    return key(std::string(s.ok_label), s.ok_color, s.ok_text_color, "ok", 2.0, composite_click_event(s.name, kOkCode));
}

// The width is a parameter because the bottom rows differ: the symbol layer also holds a delete
// key there, so space shrinks from 6.0 to 4.5 units and the row still totals 10.
KeySpec space_key(const KeyboardSettings& s, double width) {
    return key(std::string(s.space_label), s.space_color, s.space_text_color, "space", width,
               composite_click_event(s.name, kSpaceCode));
}

// A row of letter keys: `letters` as written, mapped to the layer's case.
void push_letters(std::vector<KeySpec>& keys, std::string_view letters, LetterLayer layer, const KeyboardSettings& s) {
    // The letters must be lower-case ASCII, since capitals are reached by a fixed offset: 'q' is
    // 113, minus 97 plus 65 gives 81, 'Q'. The shifted letter serves as label and as code sent, so
    // the two letter layers send different codes for the same position.
    for (const char c : letters) {
        const char cased = layer == LetterLayer::upper ? static_cast<char>(c - 'a' + 'A') : c;
        push_character_key(keys, std::string(1, cased), static_cast<char32_t>(cased), std::string(s.key_color),
                           s.fg_color, s.name);
    }
}

// The symbol layer: digits, the two symbol rows, then letters, space, delete, ok.
KeyRows symbol_layer_keys(const KeyboardSettings& s) {
    KeyRows rows;
    symbol_key_records(kDigits, std::string(s.key_color), s.fg_color, s.name, rows[0]);
    // The two symbol rows take the first ten and the last ten entries of the table. It needs at
    // least ten entries for these calls to be valid, and exactly twenty for each symbol to appear
    // once.
    const std::span<const SymbolEntry> symbols(kKeyboardSymbols);
    symbol_key_records(symbols.first(10), std::string(s.key_color), s.fg_color, s.name, rows[1]);
    symbol_key_records(symbols.last(10), std::string(s.key_color), s.fg_color, s.name, rows[2]);
    // Hides this layer and shows the lower-case one, whichever letter layer the user came from. As
    // every switch key hides its own layer and shows one other, a single layer stays visible.
    rows[3].push_back(key(std::string(s.letters_label), s.function_color, s.function_text_color, "letters", 2.0,
                          layer_switch_events(layer_name(s.name, "sym"), layer_name(s.name, "lower"))));
    rows[3].push_back(space_key(s, 4.5));
    rows[3].push_back(delete_key(s));
    rows[3].push_back(ok_key(s));
    return rows;
}


// Fixed geometry of one keyboard, in pixels.
struct Geometry {
    std::int64_t gap;      // between keys and between rows
    std::int64_t margin;   // left and right of the rows
    // Also the x of the first key when a row fills `usable` exactly; place_layer adds the centring
    // offset to it.
    std::int64_t row_h;    // height of every key
    std::int64_t usable;   // width between the margins
};

// Where the keys of one layer go and what they look like beyond their record.
struct ButtonStyle {
    std::int64_t radius;
    // These three pointers borrow from the composite's object, which must stay alive and unchanged
    // until the layers are placed. The values are copied into each button as they are, without a
    // type check here.
    const json::Value* font;                // nullptr when absent
    const json::Value* font_size;           // nullptr when absent
    const json::Value* function_font_size;  // nullptr when absent
    // Set when the author gave a string, even an empty one; then the key shows an image and its
    // button text is left empty.
    std::optional<std::string_view> shift_icon, delete_icon, ok_icon;
    // The dynamic theme of the keyboard's fg_color, which character keys write in.
    std::optional<std::string_view> character_text_theme;
};

// A key kind's icon: the keyboard's key that names it, and its picture.
struct Icon {
    std::string_view key;
    std::string_view picture;
};

// Gives the icon for a key kind, or nothing when the kind has none or the author named no picture.
// The key is returned with the picture so that the image can record which field it came from.
// keyboard_size tests the same three fields and has to agree with this choice.
std::optional<Icon> icon_of(const ButtonStyle& style, std::string_view kind) {
    const auto named = [](std::string_view key, std::optional<std::string_view> picture) -> std::optional<Icon> {
        if (!picture) return std::nullopt;
        return Icon{key, *picture};
    };
    if (kind == "shift") return named("shift_icon", style.shift_icon);
    if (kind == "delete") return named("delete_icon", style.delete_icon);
    if (kind == "ok") return named("ok_icon", style.ok_icon);
    return std::nullopt;
}

// Lays the rows of one layer out as buttons (and icon images) appended to `out`.
void place_layer(const KeyRows& rows, std::string_view layer, const Geometry& geometry, const ButtonStyle& style,
                 std::vector<json::Value>& out) {
    using num::sat_add;
    using num::sat_mul;
    using num::sat_sub;

    // Reused from row to row; all widths of a row must be known before its first x can be
    // computed.
    std::vector<std::int64_t> widths;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<KeySpec>& row = rows[r];
        // Rows must not be empty: no keys would give minus one gap and a division by zero units
        // below. Both layer builders fill all four rows.
        const auto gaps = sat_mul(static_cast<std::int64_t>(row.size()) - 1, geometry.gap);
        double units = 0.0;
        for (const KeySpec& k : row) units += k.width;
        // Pixels per width unit once the gaps are taken out. With w 800 the gap is 6 and `usable`
        // is 744, so ten letters have 9 gaps, 54 pixels, and a unit of 690 / 10 = 69.
        const double unit = static_cast<double>(sat_sub(geometry.usable, gaps)) / units;

        widths.clear();
        std::int64_t used = gaps;
        for (const KeySpec& k : row) {
            // Each key is rounded on its own, so a row can miss `usable` by a few pixels either
            // way. At w 800 the third letter row has a unit of 69.6: two keys of 104, seven of 70
            // and 48 of gaps use 746 of 744, and the centring below then starts one pixel left of
            // the margin, at 27.
            widths.push_back(num::round_half_even<std::int64_t>(k.width * unit));
            used = sat_add(used, widths.back());
        }
        // Centre the row; an odd pixel left over goes to the right (floor).
        std::int64_t x = sat_add(geometry.margin, sat_sub(geometry.usable, used) >> 1);
        // The first row touches the top of the layer and the gap lies only between rows; pixels
        // lost in dividing the height by four stay below the last row.
        const std::int64_t y = sat_mul(static_cast<std::int64_t>(r), sat_add(geometry.gap, geometry.row_h));

        for (std::size_t j = 0; j < row.size(); ++j) {
            const KeySpec& k = row[j];
            const std::int64_t width = widths[j];
            const std::optional<Icon> icon = icon_of(style, k.kind);
            // Built from layer, row and column, such as "kb3_lower_key_2_0", so it is distinct
            // within the keyboard. The icon image finds its button by this name.
            const std::string name = fmt::format("{}_key_{}_{}", layer, r, j);

            json::Value button = json::Value::object();
            button["type"] = "button";
            button["parent_name"] = layer;
            button["x"] = x;
            button["y"] = y;
            button["w"] = width;
            button["h"] = geometry.row_h;
            button["bg_color"] = k.fill;
            button["radius"] = style.radius;
            button["text"] = icon ? std::string() : k.label;
            // Character keys write in the keyboard's fg_color, and follow its theme.
            set_part_color(button, "fg_color",
                           {k.text_color, k.kind == "key" ? style.character_text_theme : std::nullopt});
            button["name"] = name;
            button["events"] = k.events;
            if (style.font != nullptr) button["font"] = *style.font;
            if (style.font_size != nullptr) button["font_size"] = *style.font_size;
            // The layer switches "symbols" and "letters" replace the size set just above:
            // function_font_size first, then font_size, then 16. Shift is not among them and keeps
            // the ordinary size, or no font_size at all when none was authored.
            if (k.kind == "symbols" || k.kind == "letters") {
                const json::Value* size = style.function_font_size != nullptr ? style.function_font_size
                                                                              : style.font_size;
                button["font_size"] = size != nullptr ? *size : json::Value(16);
            }
            // The button is moved out here, so the icon code below works from `name`, `width` and
            // `k` and must not read `button`. The parent also precedes its image in the list.
            out.push_back(std::move(button));

            if (icon) {
                const std::int64_t icon_w = k.kind == "delete" ? 30 : 26;
                json::Value image = json::Value::object();
                image["type"] = "image";
                image["parent_name"] = name;
                // Positions are relative to the button. The shift rounds down for negatives too: a
                // 104 wide delete key puts its 30 wide icon at 37, while a 25 wide one gives -5 >>
                // 1 = -3 and the icon sticks out on both sides.
                image["x"] = sat_sub(width, icon_w) >> 1;
                image["y"] = sat_sub(geometry.row_h, kIconHeight) >> 1;
                image["w"] = icon_w;
                image["h"] = kIconHeight;
                image["image"] = icon->picture;
                // A problem with this image's picture is then reported at the keyboard's own
                // field, for example "shift_icon", instead of at an "image" key the author never
                // wrote.
                image[std::string(kFieldSourceKey)] = json::Value{{"image", std::string(icon->key)}};
                // The image lies over the middle of the button, so it carries the same events and
                // a press on the icon acts like a press on the key.
                image["events"] = k.events;
                out.push_back(std::move(image));
            }
            x = sat_add(x, sat_add(width, geometry.gap));
        }
    }
}


}  // namespace

// Appends one key per entry to `keys`, keeping what is already there. The label is the whole text,
// but only its first code point is sent, so a text of several characters would show more than it
// types.
void symbol_key_records(std::span<const SymbolEntry> symbols, std::string key_color, std::string_view text_color,
                        std::string_view keyboard_name, std::vector<KeySpec>& keys) {
    for (const SymbolEntry& symbol : symbols) {
        std::size_t pos = 0;
        const std::optional<char32_t> first = utf8::next_char(symbol.text, pos);
        // The built-in tables hold only non-empty ASCII texts (checked above).
        push_character_key(keys, std::string(symbol.text), first.value_or(U'\0'), key_color, text_color,
                           keyboard_name);
    }
}

// Builds the four rows of a letter layer. Both cases have the same keys in the same places and
// differ in letters, shift label and the layer that shift opens, so switching does not move a key.
// The number of keys must not depend on the settings, because key_counts calls this with default
// ones.
KeyRows keyboard_layer_keys(const KeyboardSettings& s, LetterLayer layer) {
    const bool upper = layer == LetterLayer::upper;
    const std::string own = layer_name(s.name, upper ? "upper" : "lower");
    KeyRows rows;
    push_letters(rows[0], "qwertyuiop", layer, s);
    push_letters(rows[1], "asdfghjkl", layer, s);
    rows[2].push_back(key(std::string(upper ? s.upper_shift_label : s.lower_shift_label), s.function_color,
                          s.function_text_color, "shift", 1.5,
                          layer_switch_events(own, layer_name(s.name, upper ? "lower" : "upper"))));
    push_letters(rows[2], "zxcvbnm", layer, s);
    rows[2].push_back(delete_key(s));
    rows[3].push_back(key(std::string(s.symbols_label), s.function_color, s.function_text_color, "symbols", 2.0,
                          layer_switch_events(own, layer_name(s.name, "sym"))));
    rows[3].push_back(space_key(s, 6.0));
    rows[3].push_back(ok_key(s));
    return rows;
}

// Checks the size, fixes the geometry, resolves colours and labels with their defaults, then emits
// the root and the three layers. Each layer's container goes into the children before its keys.
// Both rejections happen before anything is built and add a diagnostic under the keyboard's code.
std::optional<CompositeExpansion> expand_keyboard(const json::Value& object, std::size_t index,
                                                  Diagnostics& diagnostics) {
    const std::int64_t w = read_int(object, "w").value_or(0);
    const std::int64_t h = read_int(object, "h").value_or(0);
    // A missing or non-integer size has become 0 by now and is rejected here together with
    // negative ones.
    if (w <= 0 || h <= 0) return reject_composite(diagnostics, "QENC-RS-KEYBOARD", fmt::format("$.objects[{}]: keyboard requires w and h > 0", index));

    // w and h are positive and g <= w / 128 + 2, so none of these can overflow.
    Geometry geometry;
    // For w 800 and h 300: gap 6, margin 28, usable 744, and 300 - 18 = 282 pixels for the rows,
    // 70 each. A keyboard narrower than 384 gets the minimum gap of 2.
    geometry.gap = std::max<std::int64_t>(w / 128, 2);
    geometry.margin = w / 28;
    const std::int64_t rows_h = h - 3 * geometry.gap;
    // Keeps every row at least 8 pixels high and `usable` above 11 gaps. The fullest rows have ten
    // keys and 9 gaps, so the unit width in place_layer stays positive.
    if (rows_h < 32 || w <= 11 * geometry.gap + 2 * geometry.margin) {
        return reject_composite(diagnostics, "QENC-RS-KEYBOARD", fmt::format("$.objects[{}]: keyboard too small for 4 key rows", index));
    }
    geometry.row_h = rows_h / 4;
    geometry.usable = w - 2 * geometry.margin;

    const auto authored_name = read_string(object, "name");
    // The name prefixes every layer and key name and the call target, so an unnamed keyboard takes
    // one from its index, such as "kb3", to keep two of them apart.
    const std::string name = authored_name ? std::string(*authored_name) : fmt::format("kb{}", index);
    const PartColor bg_color = part_color(object, "bg_color", "#141a26");
    const PartColor fg_color = part_color(object, "fg_color", "#FFFFFF");

    KeyboardSettings s;
    s.name = name;
    s.key_color = read_string(object, "key_color").value_or("#2A3550");
    s.fg_color = fg_color.text;
    s.function_color = read_string(object, "function_color").value_or("#223048");
    s.function_text_color = read_string(object, "function_text_color").value_or("#A0C0E0");
    s.delete_color = read_string(object, "delete_color").value_or("#503038");
    s.delete_text_color = read_string(object, "delete_text_color").value_or("#FFB0B0");
    s.ok_color = read_string(object, "ok_color").value_or("#2F6E4F");
    s.ok_text_color = read_string(object, "ok_text_color").value_or("#C8F0D8");
    s.space_color = read_string(object, "space_color").value_or("#223048");
    s.space_text_color = read_string(object, "space_text_color").value_or("#B0B8D0");
    s.delete_label = read_string(object, "delete_label").value_or("DEL");
    s.ok_label = read_string(object, "ok_label").value_or("OK");
    s.symbols_label = read_string(object, "symbols_label").value_or("1#");
    s.letters_label = read_string(object, "letters_label").value_or("abc");
    s.space_label = read_string(object, "space_label").value_or("SPACE");
    const auto shift_label = read_string(object, "shift_label");
    // Without an authored label, shift shows what it leads to: "ABC" on the lower-case layer and
    // "abc" on the capitals. An authored label is used on both.
    s.lower_shift_label = shift_label.value_or("ABC");
    s.upper_shift_label = shift_label.value_or("abc");

    ButtonStyle style;
    style.radius = read_int(object, "key_radius").value_or(10);
    style.font = json::member(object, "font");
    style.font_size = json::member(object, "font_size");
    style.function_font_size = json::member(object, "function_font_size");
    style.shift_icon = read_string(object, "shift_icon");
    style.delete_icon = read_string(object, "delete_icon");
    style.ok_icon = read_string(object, "ok_icon");
    style.character_text_theme = fg_color.theme;

    CompositeExpansion out;
    json::Value& root = out.container;
    root = placed_object("container", read_int(object, "x").value_or(0), read_int(object, "y").value_or(0), w, h);
    root["name"] = name;
    set_parent_reference(root, object);
    // Written only for an authored true; false, absent or another type leaves the key out.
    if (read_bool(object, "hidden") == true) root["hidden"] = true;
    copy_enabled_fields(object, root);

    // The first entry is the layer visible at the start. The suffixes must be the ones the switch
    // events use, or a key would hide its layer and show none.
    const struct {
        std::string_view suffix;
        bool hidden;
        KeyRows rows;
    } layers[] = {
        {"lower", false, keyboard_layer_keys(s, LetterLayer::lower)},
        {"upper", true, keyboard_layer_keys(s, LetterLayer::upper)},
        {"sym", true, symbol_layer_keys(s)},
    };
    // Three containers and 31, 31 and 34 keys, plus some room for icons. This is only a capacity;
    // the vector still grows when more is added.
    out.children.reserve(3 + 31 + 31 + 34 + 6);
    for (const auto& layer : layers) {
        const std::string layer_id = layer_name(name, layer.suffix);
        json::Value container = json::Value::object();
        container["type"] = "container";
        // The root takes the composite's own place in the object list, so its index is known and
        // used here. The keys have no such index for their layer yet and refer to it by name.
        container["parent"] = index;
        container["x"] = 0;
        container["y"] = 0;
        container["w"] = w;
        container["h"] = h;
        set_part_color(container, "bg_color", bg_color);
        container["name"] = layer_id;
        if (layer.hidden) container["hidden"] = true;
        out.children.push_back(std::move(container));
        place_layer(layer.rows, layer_id, geometry, style, out.children);
    }
    return out;
}

namespace {

// The keys of the three layers, by the kinds that can carry an icon, taken
// from the same tables the layers are built from.
struct KeyCounts {
    std::uint64_t keys = 0;
    std::uint64_t shift = 0;
    std::uint64_t del = 0;
    std::uint64_t ok = 0;
};

// Counts by building the three layers once, on first use, with empty settings, since labels and
// colours do not change how many keys there are. The result is 96 keys, among them 2 shift, 3
// delete and 3 ok.
const KeyCounts& key_counts() {
    static const KeyCounts counts = [] {
        const KeyboardSettings s{};
        KeyCounts c;
        for (const KeyRows& layer :
             {keyboard_layer_keys(s, LetterLayer::lower), keyboard_layer_keys(s, LetterLayer::upper),
              symbol_layer_keys(s)}) {
            for (const std::vector<KeySpec>& row : layer) {
                for (const KeySpec& k : row) {
                    ++c.keys;
                    if (k.kind == "shift") ++c.shift;
                    if (k.kind == "delete") ++c.del;
                    if (k.kind == "ok") ++c.ok;
                }
            }
        }
        return c;
    }();
    return counts;
}

}  // namespace

// Predicts how many children expand_keyboard will append, without expanding: 3 + 96 = 99 with no
// icons and 107 with all three. A change to what place_layer emits per key has to be repeated
// here.
CompositeSize keyboard_size(const json::Value& object) {
    // A container per layer and a button per key; a key whose kind has an
    // icon also gets the icon's image.
    const KeyCounts& c = key_counts();
    std::uint64_t objects = 3 + c.keys;
    if (read_string(object, "shift_icon")) objects += c.shift;
    if (read_string(object, "delete_icon")) objects += c.del;
    if (read_string(object, "ok_icon")) objects += c.ok;
    return composite_size(object, objects, {}, 0);
}

}  // namespace qenc::frontend
