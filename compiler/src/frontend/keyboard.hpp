#pragma once
// The on-screen keyboard's key records: the keys of a layer as the keyboard
// expander collects them before it lays them out as buttons.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace qenc::frontend {

// One key of a layer before it becomes a button.
struct KeySpec {
    std::string label;       // text shown on the key
    std::string fill;        // background colour text
    std::string text_color;  // text colour text
    std::string_view kind;   // "key", "shift", "delete", "symbols", "letters", "space" or "ok"
    double width = 1.0;      // width weight within the row, in key units
    json::Value events;      // the events array the key's button carries
};

// One entry of the keyboard's symbol table; only `text` reaches the keys.
struct SymbolEntry {
    std::string_view name;
    std::string_view text;  // never empty
};

// The symbols of the symbol layer's two symbol rows, left to right: the
// first ten are row A, the last ten row B.
inline constexpr std::array<SymbolEntry, 20> kKeyboardSymbols = {{
    {"exclamation", "!"},
    {"at", "@"},
    {"number", "#"},
    {"dollar", "$"},
    {"percent", "%"},
    {"ampersand", "&"},
    {"asterisk", "*"},
    {"left_parenthesis", "("},
    {"right_parenthesis", ")"},
    {"minus", "-"},
    {"underscore", "_"},
    {"equals", "="},
    {"plus", "+"},
    {"semicolon", ";"},
    {"colon", ":"},
    {"apostrophe", "'"},
    {"quotation", "\""},
    {"comma", ","},
    {"period", "."},
    {"question", "?"},
}};

// Appends one character key per entry: label the symbol's text, the given
// colours, kind "key", width 1.0, and the keyboard's call event with the code
// point of the text's first character.
void symbol_key_records(std::span<const SymbolEntry> symbols, std::string key_color, std::string_view text_color,
                        std::string_view keyboard_name, std::vector<KeySpec>& keys);

// What the letter layers' keys take from the authored keyboard, defaults applied.
struct KeyboardSettings {
    std::string_view name;
    std::string_view key_color, fg_color;
    std::string_view function_color, function_text_color;
    std::string_view delete_color, delete_text_color;
    std::string_view ok_color, ok_text_color;
    std::string_view space_color, space_text_color;
    std::string_view delete_label, ok_label, symbols_label, letters_label, space_label;
    std::string_view lower_shift_label, upper_shift_label;  // the shift key's text on each letter layer
};

enum class LetterLayer { lower, upper };

using KeyRows = std::array<std::vector<KeySpec>, 4>;

// The four rows of a letter layer: q..p, a..l, shift z..m delete, symbols space ok.
KeyRows keyboard_layer_keys(const KeyboardSettings& settings, LetterLayer layer);

}  // namespace qenc::frontend
