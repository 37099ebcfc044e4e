/*
 * Turns SVG attribute text into typed values: numbers, lengths, colours, paints, URL references,
 * transforms, path outlines, view boxes and aspect ratios. The pieces share a cursor style: a
 * `_at` parser reads at `pos` and moves it only on success, while its whole-string wrapper trims
 * XML white space and demands that nothing is left over. Number scanning sits at the bottom in
 * parse_number_at, and the length, colour, transform and path parsers build on it. Bad input
 * yields nullopt, except in path data and the number-list prefix, which keep what was read before
 * the error.
 */
#include "vector/svg/values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "vector/svg/geometry.hpp"

namespace qenc::vector::svg {

namespace {

// ASCII only, so the result does not depend on the locale; bytes outside A-Z pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Stops at s.size() or at the first other character, so calling it at the end of the text is
// harmless.
void skip_space(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && is_xml_space(s[pos])) ++pos;
}

// White space, then at most one comma, then white space.
void skip_comma_space(std::string_view s, std::size_t& pos) {
    // A second comma is left in place, so the number parser that runs next fails on it: in "1,,2"
    // the cursor stops at the second comma.
    skip_space(s, pos);
    if (pos < s.size() && s[pos] == ',') {
        ++pos;
        skip_space(s, pos);
    }
}

// One row of the keyword table, with rgb packed as 0xRRGGBB. Names must be lower case because
// parse_color lowers its key before searching. A new row has to keep the name order and needs the
// array size raised with it, or the binary search can miss entries.
struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

// The CSS colour keywords, sorted by name for binary search.
constexpr std::array<NamedColor, 148> kNamedColors = {{
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969},
    {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000},
    {"greenyellow", 0xadff2f}, {"grey", 0x808080}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6}, {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc}, {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead},
    {"navy", 0x000080}, {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500}, {"orangered", 0xff4500}, {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee}, {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9}, {"peru", 0xcd853f}, {"pink", 0xffc0cb}, {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57}, {"seashell", 0xfff5ee}, {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb}, {"slateblue", 0x6a5acd}, {"slategray", 0x708090},
    {"slategrey", 0x708090}, {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c}, {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0}, {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
}};

// Rounds to the nearest byte and saturates at both ends: 127.5 gives 128, 300 gives 255, -4 gives
// 0.
std::uint8_t clamp_byte(double v) {
    // Written as a negated comparison so that NaN also lands here; converting NaN to an integer
    // would be undefined.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(std::round(v));
}

// Same shape as clamp_byte for the 0 to 1 range, again sending NaN to 0, but without rounding.
float clamp_unit(double v) {
    if (!(v > 0.0)) return 0.0f;
    if (v >= 1.0) return 1.0f;
    return static_cast<float>(v);
}

// Value 0 to 15 of a hex digit in either case, or -1 for any other character, which
// parse_hex_color uses as its error signal.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes the digits after '#'. All of them are decoded first, then the count picks the layout: 3 or
// 4 single digits, or 6 or 8 digits in pairs, where the fourth component is alpha.
std::optional<ColorValue> parse_hex_color(std::string_view h) {
    std::array<int, 8> v{};
    for (std::size_t i = 0; i < h.size(); ++i) {
        // The index test must come before the assignment, since a ninth digit would write past the
        // array.
        if (i >= v.size() || (v[i] = hex_value(h[i])) < 0) return std::nullopt;
    }
    // Two digits make one byte: "8f" is 8 * 16 + 15 = 143.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(v[i] * 16 + v[i + 1]); };
    // Multiplying by 17 repeats the digit, so "f" becomes 0xff (15 * 17 = 255) and "8" becomes
    // 0x88 (136).
    const auto nibble = [&](std::size_t i) { return static_cast<std::uint8_t>(v[i] * 17); };
    switch (h.size()) {
        case 3: return ColorValue{{nibble(0), nibble(1), nibble(2)}, 1.0f};
        case 4: return ColorValue{{nibble(0), nibble(1), nibble(2)}, static_cast<float>(nibble(3)) / 255.0f};
        case 6: return ColorValue{{byte(0), byte(2), byte(4)}, 1.0f};
        case 8: return ColorValue{{byte(0), byte(2), byte(4)}, static_cast<float>(byte(6)) / 255.0f};
        // Other lengths, including a bare '#', are not colours.
        default: return std::nullopt;
    }
}

// One argument of a colour function: a number with an optional % or angle unit.
struct FnArg {
    // The number as written; percent scaling and the angle factor are left to the consumer,
    // because their meaning depends on the function and the argument position.
    double value = 0.0;
    bool percent = false;
    double degrees_per_unit = 1.0;  // for hue angles
};

// Splits the text between the parentheses into arguments. Spaces, a single comma or a slash may
// separate them, so "1, 2, 3" and "1 2 3 / 0.5" both work. The count is left to the caller to
// check; an empty body gives an empty list.
std::optional<std::vector<FnArg>> parse_fn_args(std::string_view body, bool& slash_alpha) {
    std::vector<FnArg> args;
    slash_alpha = false;
    std::size_t pos = 0;
    skip_space(body, pos);
    while (pos < body.size()) {
        FnArg a;
        const auto v = parse_number_at(body, pos);
        if (!v) return std::nullopt;
        a.value = *v;
        if (pos < body.size() && body[pos] == '%') {
            a.percent = true;
            ++pos;
        } else {
            // parse_number_at takes an 'e' only when an exponent follows, so the letters that
            // remain here form the whole unit.
            std::size_t end = pos;
            while (end < body.size() && is_alpha(body[end])) ++end;
            const std::string_view unit = body.substr(pos, end - pos);
            if (!unit.empty()) {
                if (iequals(unit, "deg")) a.degrees_per_unit = 1.0;
                else if (iequals(unit, "rad")) a.degrees_per_unit = 180.0 / std::numbers::pi;
                else if (iequals(unit, "grad")) a.degrees_per_unit = 0.9;
                else if (iequals(unit, "turn")) a.degrees_per_unit = 360.0;
                else return std::nullopt;
                // An unknown unit has already returned, so the cursor passes only over units that
                // were recognised.
                pos = end;
            }
        }
        args.push_back(a);
        skip_space(body, pos);
        if (pos < body.size() && (body[pos] == ',' || body[pos] == '/')) {
            if (body[pos] == '/') {
                // A slash may only introduce the fourth argument, so exactly three must have been
                // read before it.
                if (args.size() != 3) return std::nullopt;
                slash_alpha = true;
            }
            ++pos;
            skip_space(body, pos);
            // A separator promises another argument; "1, 2, 3," is rejected here.
            if (pos >= body.size()) return std::nullopt;
        }
    }
    return args;
}

// Accepts both notations: 50% and 0.5 each give 0.5, and values outside 0 to 1 are clamped.
float alpha_of(const FnArg& a) { return clamp_unit(a.percent ? a.value / 100.0 : a.value); }

// One channel of the HSL conversion. h is a fraction of a full turn, and m1 and m2 are the lowest
// and highest channel levels. Going round the turn the result ramps up from m1 to m2 over the
// first sixth, stays at m2 until one half, ramps down until two thirds and then stays at m1.
double hue_to_rgb(double m1, double m2, double h) {
    // The caller shifts a hue in 0 to 1 by at most a third, so a single wrap in either direction
    // brings it back into range.
    if (h < 0.0) h += 1.0;
    if (h > 1.0) h -= 1.0;
    if (h * 6.0 < 1.0) return m1 + (m2 - m1) * h * 6.0;
    if (h * 2.0 < 1.0) return m2;
    if (h * 3.0 < 2.0) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6.0;
    return m1;
}

// Handles rgb, rgba, hsl and hsla. The "a" suffix makes no difference: three or four arguments are
// accepted under either spelling, and a fourth one is the alpha. Any other name gives nullopt,
// even when its arguments parse.
std::optional<ColorValue> parse_color_function(std::string_view name, std::string_view body) {
    bool slash = false;
    const auto args = parse_fn_args(body, slash);
    if (!args || (args->size() != 3 && args->size() != 4)) return std::nullopt;
    const auto& a = *args;
    ColorValue out;
    if (a.size() == 4) out.alpha = alpha_of(a[3]);
    if (iequals(name, "rgb") || iequals(name, "rgba")) {
        // A percentage is scaled to 255 before rounding, so 50% becomes 127.5 and then 128.
        const auto channel = [](const FnArg& x) { return clamp_byte(x.percent ? x.value * 255.0 / 100.0 : x.value); };
        out.rgb = Color{channel(a[0]), channel(a[1]), channel(a[2])};
        return out;
    }
    if (iequals(name, "hsl") || iequals(name, "hsla")) {
        if (a[0].percent) return std::nullopt;
        // fmod keeps the sign of its input, so -120 stays -120 and the next line lifts it to 240.
        double hue = std::fmod(a[0].value * a[0].degrees_per_unit, 360.0);
        if (hue < 0.0) hue += 360.0;
        // Saturation and lightness are divided by 100 whether or not a % sign was written, then
        // clamped to 0 to 1.
        const double sat = std::clamp(a[1].value / 100.0, 0.0, 1.0);
        const double light = std::clamp(a[2].value / 100.0, 0.0, 1.0);
        const double h = hue / 360.0;
        // For hsl(120, 100%, 50%), m2 is 0.5 * 2 = 1 and m1 is 0.5 * 2 - 1 = 0. Green is sampled
        // at h = 1/3 and gets m2, while red at 2/3 and blue at 0 get m1, giving (0, 255, 0).
        const double m2 = light <= 0.5 ? light * (sat + 1.0) : light + sat - light * sat;
        const double m1 = light * 2.0 - m2;
        out.rgb = Color{clamp_byte(hue_to_rgb(m1, m2, h + 1.0 / 3.0) * 255.0),
                        clamp_byte(hue_to_rgb(m1, m2, h) * 255.0),
                        clamp_byte(hue_to_rgb(m1, m2, h - 1.0 / 3.0) * 255.0)};
        return out;
    }
    return std::nullopt;
}

// Angle in degrees of a transform argument (unitless means degrees).
std::optional<double> parse_transform_arg(std::string_view s, std::size_t& pos, bool angle) {
    // A failed number leaves the cursor alone, but a rejected unit leaves it past the letters. The
    // caller gives up on any failure, so it does not rely on pos then.
    const auto v = parse_number_at(s, pos);
    if (!v) return std::nullopt;
    std::size_t end = pos;
    while (end < s.size() && is_alpha(s[end])) ++end;
    const std::string_view unit = s.substr(pos, end - pos);
    pos = end;
    if (unit.empty()) return v;
    // Angle units count only where an angle is expected; elsewhere the one accepted unit is px,
    // which does not change the number.
    if (angle) {
        if (iequals(unit, "deg")) return v;
        if (iequals(unit, "rad")) return *v * 180.0 / std::numbers::pi;
        // 100 grad is a quarter turn, 100 * 0.9 = 90 degrees.
        if (iequals(unit, "grad")) return *v * 0.9;
        if (iequals(unit, "turn")) return *v * 360.0;
        return std::nullopt;
    }
    if (iequals(unit, "px")) return v;
    return std::nullopt;
}

}  // namespace

// The four XML white space characters only; vertical tab and form feed do not count, unlike with
// std::isspace.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a view into the same characters, so the result lives no longer than the caller's text.
// An all-space input gives an empty view.
std::string_view trim_xml_space(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_xml_space(s[b])) ++b;
    while (e > b && is_xml_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Compares without regard to ASCII case. The lengths must match, so a prefix never counts as
// equal.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads the longest number that starts exactly at pos; white space is not skipped. What follows is
// left for the caller, which lets numbers run together: "1.5.5" yields 1.5 and leaves ".5", and
// "10-5" yields 10 and leaves "-5". On failure pos is unchanged.
std::optional<double> parse_number_at(std::string_view s, std::size_t& pos) {
    std::size_t p = pos;
    std::size_t lexeme_start = p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        // std::from_chars does not accept a leading plus, so the text handed to it begins after
        // the sign. A minus stays part of it.
        if (s[p] == '+') lexeme_start = p + 1;
        ++p;
    }
    std::size_t digits = 0;
    while (p < s.size() && is_digit(s[p])) {
        ++p;
        ++digits;
    }
    if (p < s.size() && s[p] == '.') {
        // The fraction is scanned with a trial index and taken only if there is a digit on at
        // least one side of the point. That admits ".5" and "5." but not a lone ".".
        std::size_t q = p + 1;
        std::size_t frac = 0;
        while (q < s.size() && is_digit(s[q])) {
            ++q;
            ++frac;
        }
        if (digits + frac > 0) {
            p = q;
            digits += frac;
        }
    }
    if (digits == 0) return std::nullopt;
    // An 'e' belongs to the number only when a digit follows, after an optional sign. Without this
    // test "2em" would lose the first letter of its unit.
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
        if (q < s.size() && is_digit(s[q])) {
            while (q < s.size() && is_digit(s[q])) ++q;
            p = q;
        }
    }
    double value = 0.0;
    const char* first = s.data() + lexeme_start;
    const char* last = s.data() + p;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The scan above and from_chars must agree on where the number ends. This also holds for
    // out-of-range values, for which from_chars still reports the end of the matched text.
    if (ptr != last) return std::nullopt;
    // Out of range: from_chars leaves the value; take the saturated one.
    if (ec == std::errc::result_out_of_range) {
        value = (*first == '-') ? -HUGE_VAL : HUGE_VAL;
        // Tells underflow from overflow, as from_chars reports both with the same error. The scan
        // stops at the exponent so that its digits are not taken for mantissa digits: 1e-400
        // becomes 0, while 1e400 becomes HUGE_VAL. The sign is kept in both cases.
        const bool tiny = [&] {
            for (const char* c = first; c != last && *c != 'e' && *c != 'E'; ++c) {
                if (*c >= '1' && *c <= '9') {
                    // Mantissa has a non-zero digit: the exponent decides; a
                    // negative exponent underflows.
                    const std::string_view rest(c, static_cast<std::size_t>(last - c));
                    const std::size_t e = rest.find_first_of("eE");
                    return e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
                }
            }
            return true;
        }();
        if (tiny) value = (*first == '-') ? -0.0 : 0.0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    // Committed only here, which gives callers the guarantee that a failed parse does not move
    // their cursor.
    pos = p;
    return value;
}

std::optional<double> parse_number(std::string_view s) {
    s = trim_xml_space(s);
    std::size_t pos = 0;
    const auto v = parse_number_at(s, pos);
    // Leftover text such as the "px" in "10px" makes the whole string invalid.
    if (!v || pos != s.size()) return std::nullopt;
    return v;
}

// A number directly followed by an optional % or unit; "10 px" stops after the 10. The work is
// done on a copy of the cursor, so an unknown unit leaves pos before the number rather than after
// it.
std::optional<Length> parse_length_at(std::string_view s, std::size_t& pos) {
    std::size_t p = pos;
    const auto v = parse_number_at(s, p);
    if (!v) return std::nullopt;
    // A bare number keeps LengthUnit::None, so callers can still tell it from an explicit px.
    Length len{*v, LengthUnit::None};
    if (p < s.size() && s[p] == '%') {
        len.unit = LengthUnit::Percent;
        ++p;
    } else {
        std::size_t end = p;
        while (end < s.size() && is_alpha(s[end])) ++end;
        const std::string_view unit = s.substr(p, end - p);
        if (!unit.empty()) {
            static constexpr std::array<std::pair<std::string_view, LengthUnit>, 8> kUnits = {{
                {"px", LengthUnit::Px}, {"pt", LengthUnit::Pt}, {"pc", LengthUnit::Pc}, {"mm", LengthUnit::Mm},
                {"cm", LengthUnit::Cm}, {"in", LengthUnit::In}, {"em", LengthUnit::Em}, {"ex", LengthUnit::Ex},
            }};
            const auto it = std::find_if(kUnits.begin(), kUnits.end(),
                                         [&](const auto& u) { return iequals(u.first, unit); });
            if (it == kUnits.end()) return std::nullopt;
            len.unit = it->second;
            p = end;
        }
    }
    pos = p;
    return len;
}

std::optional<Length> parse_length(std::string_view s) {
    s = trim_xml_space(s);
    std::size_t pos = 0;
    const auto v = parse_length_at(s, pos);
    if (!v || pos != s.size()) return std::nullopt;
    return v;
}

// Lengths separated by white space, a comma, or both. An empty or blank string is a valid empty
// list, while one bad item rejects the whole list.
std::optional<std::vector<Length>> parse_length_list(std::string_view s) {
    s = trim_xml_space(s);
    std::vector<Length> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto v = parse_length_at(s, pos);
        if (!v) return std::nullopt;
        out.push_back(*v);
        const std::size_t before = pos;
        skip_comma_space(s, pos);
        // Items that touch are refused: in "10%20" nothing was skipped after the percent sign, yet
        // text remains.
        if (pos < s.size() && pos == before) return std::nullopt;  // no separator
        // The string was trimmed, so reaching its end after skipping something means that a comma
        // was skipped. "1,2," is rejected for its trailing comma.
        if (pos == s.size() && before != pos && s[s.size() - 1] == ',') return std::nullopt;
    }
    return out;
}

// Tries the forms in order: '#' digits, a function with parentheses, then keywords. Keywords and
// function names ignore case.
std::optional<ColorValue> parse_color(std::string_view s) {
    s = trim_xml_space(s);
    if (s.empty()) return std::nullopt;
    if (s[0] == '#') return parse_hex_color(s.substr(1));
    const std::size_t paren = s.find('(');
    if (paren != std::string_view::npos) {
        // The closing parenthesis must be the last character. It also guarantees at least two
        // characters from the opening one onwards, so the length computed for the body cannot wrap
        // below zero.
        if (s.back() != ')') return std::nullopt;
        const std::string_view name = trim_xml_space(s.substr(0, paren));
        return parse_color_function(name, s.substr(paren + 1, s.size() - paren - 2));
    }
    // Handled apart from the table, whose entries carry no alpha and come out fully opaque.
    if (iequals(s, "transparent")) return ColorValue{{0, 0, 0}, 0.0f};
    std::string key(s);
    for (char& c : key) c = lower(c);
    const auto it = std::lower_bound(kNamedColors.begin(), kNamedColors.end(), key,
                                     [](const NamedColor& n, const std::string& k) { return n.name < k; });
    // lower_bound returns the first name not less than the key, so an unknown word lands on a
    // neighbour or the end and has to be compared again.
    if (it == kNamedColors.end() || it->name != key) return std::nullopt;
    return ColorValue{{static_cast<std::uint8_t>(it->rgb >> 16), static_cast<std::uint8_t>((it->rgb >> 8) & 0xFF),
                       static_cast<std::uint8_t>(it->rgb & 0xFF)},
                      1.0f};
}

// Reads url(...) with a quoted or bare target and returns the fragment name without its '#':
// "url(#a)" gives "a". A well-formed URL that does not begin with '#' gives an empty string, not
// nullopt, so callers can tell it from a syntax error. pos must not exceed s.size(), since the
// length test subtracts unsigned values.
std::optional<std::string> parse_url_at(std::string_view s, std::size_t& pos) {
    std::size_t p = pos;
    if (s.size() - p < 4 || !iequals(s.substr(p, 4), "url(")) return std::nullopt;
    p += 4;
    skip_space(s, p);
    std::string target;
    if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
        const char quote = s[p++];
        const std::size_t end = s.find(quote, p);
        if (end == std::string_view::npos) return std::nullopt;
        // Quoted text is taken exactly as written, spaces and ')' included, whereas the bare form
        // below ends at the first ')' and is trimmed.
        target.assign(s.substr(p, end - p));
        p = end + 1;
    } else {
        const std::size_t end = s.find(')', p);
        if (end == std::string_view::npos) return std::nullopt;
        target.assign(trim_xml_space(s.substr(p, end - p)));
        p = end;
    }
    skip_space(s, p);
    // Needed for the quoted form, where only white space may stand between the closing quote and
    // the parenthesis.
    if (p >= s.size() || s[p] != ')') return std::nullopt;
    pos = p + 1;
    if (target.empty() || target[0] != '#') return std::string();
    return target.substr(1);
}

std::optional<std::string> parse_url(std::string_view s) {
    s = trim_xml_space(s);
    std::size_t pos = 0;
    auto v = parse_url_at(s, pos);
    if (!v || pos != s.size()) return std::nullopt;
    return v;
}

// Tries fixed keywords, then a URL with an optional fallback, then a plain colour. The URL has to
// come before parse_color, which would treat "url(" as an unknown colour function and fail.
std::optional<PaintValue> parse_paint(std::string_view s) {
    s = trim_xml_space(s);
    PaintValue out;
    // The two context keywords are accepted but yield the same default PaintValue as "none".
    if (iequals(s, "none") || iequals(s, "context-fill") || iequals(s, "context-stroke")) return out;
    if (iequals(s, "currentColor")) {
        out.kind = PaintValue::Kind::CurrentColor;
        return out;
    }
    std::size_t pos = 0;
    if (auto url = parse_url_at(s, pos)) {
        out.kind = PaintValue::Kind::Url;
        out.url = std::move(*url);
        // Whatever follows the URL is its fallback: in "url(#g) red" the rest is "red". An
        // unreadable fallback invalidates the whole paint, not just the fallback.
        const std::string_view rest = trim_xml_space(s.substr(pos));
        if (rest.empty()) return out;
        if (iequals(rest, "none")) {
            out.fallback = PaintValue::Fallback::None;
        } else if (iequals(rest, "currentColor")) {
            out.fallback = PaintValue::Fallback::CurrentColor;
        } else if (const auto c = parse_color(rest)) {
            out.fallback = PaintValue::Fallback::Color;
            out.fallback_color = *c;
        } else {
            return std::nullopt;
        }
        return out;
    }
    const auto c = parse_color(s);
    if (!c) return std::nullopt;
    out.kind = PaintValue::Kind::Color;
    out.color = *c;
    return out;
}

// Adds a finiteness check to the list parser. A number such as 1e400 is saturated to infinity and
// parses without error, so only this check turns it away; callers of parse_transform_list have to
// deal with it themselves.
std::optional<Transform> parse_transform(std::string_view s) {
    auto result = parse_transform_list(s);
    if (!result || !result->is_finite()) return std::nullopt;
    return result;
}

// Multiplies the listed functions from left to right, so "translate(...) scale(...)" is the
// translate matrix times the scale matrix. Matrix products do not commute, so the order has to
// stay. A blank string returns the default Transform.
std::optional<Transform> parse_transform_list(std::string_view s) {
    Transform result;
    std::size_t pos = 0;
    for (;;) {
        skip_space(s, pos);
        while (pos < s.size() && (s[pos] == ',' || is_xml_space(s[pos]))) ++pos;
        if (pos >= s.size()) break;
        std::size_t end = pos;
        while (end < s.size() && is_alpha(s[end])) ++end;
        const std::string_view name = s.substr(pos, end - pos);
        pos = end;
        skip_space(s, pos);
        if (pos >= s.size() || s[pos] != '(') return std::nullopt;
        ++pos;
        // Function names are matched with exact case, unlike the units inside the parentheses.
        const bool angles = name == "rotate" || name == "skewX" || name == "skewY";
        std::vector<double> args;
        skip_space(s, pos);
        while (pos < s.size() && s[pos] != ')') {
            // rotate(a cx cy): only the first argument is an angle.
            const auto v = parse_transform_arg(s, pos, angles && args.empty());
            if (!v) return std::nullopt;
            args.push_back(*v);
            skip_comma_space(s, pos);
            // No function takes more than six arguments, so a longer list is dropped early instead
            // of being collected to its end.
            if (args.size() > 6) return std::nullopt;
        }
        // The loop also ends when the text runs out, in which case the parenthesis was never
        // closed.
        if (pos >= s.size()) return std::nullopt;
        ++pos;  // ')'
        // Reads args unchecked; each branch below tests the count before using an index.
        const auto f = [&](std::size_t i) { return static_cast<float>(args[i]); };
        Transform t;
        if (name == "matrix" && args.size() == 6) {
            t = Transform{f(0), f(1), f(2), f(3), f(4), f(5)};
        } else if (name == "translate" && (args.size() == 1 || args.size() == 2)) {
            // A missing second argument means 0 for translate but a repeat of the first for scale:
            // scale(2) scales both axes by 2.
            t = Transform::translate(f(0), args.size() == 2 ? f(1) : 0.0f);
        } else if (name == "scale" && (args.size() == 1 || args.size() == 2)) {
            t = Transform::scale(f(0), args.size() == 2 ? f(1) : f(0));
        } else if (name == "rotate" && (args.size() == 1 || args.size() == 3)) {
            t = Transform::rotate(f(0));
            if (args.size() == 3) {
                // Turns about (cx, cy) rather than the origin by wrapping the rotation in a shift
                // to that point and its inverse. The order of the three factors matters.
                t = Transform::translate(f(1), f(2)) * t * Transform::translate(-f(1), -f(2));
            }
        } else if (name == "skewX" && args.size() == 1) {
            t = Transform::skew_x(f(0));
        } else if (name == "skewY" && args.size() == 1) {
            t = Transform::skew_y(f(0));
        } else {
            // Reached for an unknown name and also for a known one with the wrong number of
            // arguments, such as rotate(1 2).
            return std::nullopt;
        }
        result = result * t;
    }
    return result;
}

namespace {

// Reads path data one argument group at a time, keeping the points that
// later commands continue from.
class PathDataReader {
public:
    // Holds a view, not a copy, so the text must outlive the reader.
    explicit PathDataReader(std::string_view s) : s_(s) {}

    PathData read();

private:
    // Positions are tracked in double and narrowed only when a segment is stored, so long runs of
    // relative commands do not pile up float rounding.
    static float fp(double v) { return static_cast<float>(v); }
    bool number(double& v);
    bool flag(bool& v);
    // A drawing command after a close starts a sub-path at the current point.
    void ensure_move();
    // One argument group of command `up`, relative to (ox, oy); false ends
    // the path.
    bool line_command(char up, double ox, double oy);
    bool curve_command(char up, double ox, double oy);
    bool arc_command(double ox, double oy);
    void close_path();

    std::string_view s_;
    std::size_t pos_ = 0;
    PathData out_;
    double cx_ = 0.0, cy_ = 0.0;  // current point
    double sx_ = 0.0, sy_ = 0.0;  // start of the sub-path
    double qx_ = 0.0, qy_ = 0.0;  // last quadratic control point
    double kx_ = 0.0, ky_ = 0.0;  // last cubic second control point
    char prev_ = 0;               // previous command (upper case)
    bool after_close_ = false;    // a drawing command now needs a move first
};

// Skips a separator before the number, not after it. This is how a comma between two argument
// groups, as in "L1 1,2 2", gets consumed.
bool PathDataReader::number(double& v) {
    skip_comma_space(s_, pos_);
    const auto n = parse_number_at(s_, pos_);
    if (!n) return false;
    v = *n;
    return true;
}

// Takes exactly one character, because arc flags may be written without separators. In "a5 5 0
// 0110 5" the flags are 0 and 1 and x is 10; number() would have read 0110 as one value.
bool PathDataReader::flag(bool& v) {
    skip_comma_space(s_, pos_);
    if (pos_ >= s_.size() || (s_[pos_] != '0' && s_[pos_] != '1')) return false;
    v = s_[pos_] == '1';
    ++pos_;
    return true;
}

// Call it only once a group's arguments have all been read and before the current point moves,
// since it opens the sub-path at that point. After "M0 0 L10 0 Z L5 5" it inserts a move to (0, 0)
// ahead of the last line.
void PathDataReader::ensure_move() {
    if (after_close_) {
        out_.push_back(OutlineSegment::move_to(fp(cx_), fp(cy_)));
        after_close_ = false;
    }
}

// Handles M, L, H and V. Arguments are read before any state changes, so an incomplete group adds
// nothing to the outline. H and V update one coordinate and keep the other.
bool PathDataReader::line_command(char up, double ox, double oy) {
    double x = 0.0, y = 0.0;
    switch (up) {
        case 'M':
            if (!(number(x) && number(y))) return false;
            // A move sets the start of the sub-path along with the current point, and close_path
            // returns there.
            cx_ = sx_ = ox + x;
            cy_ = sy_ = oy + y;
            // A move that follows a move replaces it: nothing was drawn.
            if (!out_.empty() && out_.back().kind == SegmentKind::Move) out_.pop_back();
            out_.push_back(OutlineSegment::move_to(fp(cx_), fp(cy_)));
            after_close_ = false;
            return true;
        case 'L':
            if (!(number(x) && number(y))) return false;
            ensure_move();
            cx_ = ox + x;
            cy_ = oy + y;
            break;
        case 'H':
            if (!number(x)) return false;
            ensure_move();
            cx_ = ox + x;
            break;
        default:  // 'V'
            if (!number(y)) return false;
            ensure_move();
            cy_ = oy + y;
            break;
    }
    out_.push_back(OutlineSegment::line_to(fp(cx_), fp(cy_)));
    return true;
}

// Handles C, S, Q and T. cx_ and cy_ must stay untouched until the end, because the reflected
// control points and ensure_move need the point where the curve starts.
bool PathDataReader::curve_command(char up, double ox, double oy) {
    double x = 0.0, y = 0.0;
    switch (up) {
        case 'C': {
            double x1, y1, x2, y2;
            if (!(number(x1) && number(y1) && number(x2) && number(y2) && number(x) && number(y))) return false;
            ensure_move();
            kx_ = ox + x2;
            ky_ = oy + y2;
            out_.push_back(OutlineSegment::cubic_to(fp(ox + x1), fp(oy + y1), fp(kx_), fp(ky_), fp(ox + x), fp(oy + y)));
            break;
        }
        case 'S': {
            double x2, y2;
            if (!(number(x2) && number(y2) && number(x) && number(y))) return false;
            ensure_move();
            double x1 = cx_, y1 = cy_;
            // Mirrors the last control point through the current point so that the curves join
            // smoothly. After any other command there is nothing to mirror and the control point
            // is the current point itself.
            if (prev_ == 'C' || prev_ == 'S') {
                x1 = 2.0 * cx_ - kx_;
                y1 = 2.0 * cy_ - ky_;
            }
            kx_ = ox + x2;
            ky_ = oy + y2;
            out_.push_back(OutlineSegment::cubic_to(fp(x1), fp(y1), fp(kx_), fp(ky_), fp(ox + x), fp(oy + y)));
            break;
        }
        case 'Q': {
            double x1, y1;
            if (!(number(x1) && number(y1) && number(x) && number(y))) return false;
            ensure_move();
            qx_ = ox + x1;
            qy_ = oy + y1;
            out_.push_back(OutlineSegment::quad_to(fp(qx_), fp(qy_), fp(ox + x), fp(oy + y)));
            break;
        }
        default: {  // 'T'
            if (!(number(x) && number(y))) return false;
            ensure_move();
            // In "M0 0 Q5 5 10 0 T20 0" the control point (5, 5) is mirrored through (10, 0) to
            // (15, -5). The result is stored, so a further T mirrors that one in turn.
            if (prev_ == 'Q' || prev_ == 'T') {
                qx_ = 2.0 * cx_ - qx_;
                qy_ = 2.0 * cy_ - qy_;
            } else {
                qx_ = cx_;
                qy_ = cy_;
            }
            out_.push_back(OutlineSegment::quad_to(fp(qx_), fp(qy_), fp(ox + x), fp(oy + y)));
            break;
        }
    }
    cx_ = ox + x;
    cy_ = oy + y;
    return true;
}

// Reads seven arguments, of which the two flags need their own reader. Only the end point is
// relative to (ox, oy); radii and rotation are used as given.
bool PathDataReader::arc_command(double ox, double oy) {
    double rx, ry, rot, x, y;
    bool large = false, sweep = false;
    if (!(number(rx) && number(ry) && number(rot) && flag(large) && flag(sweep) && number(x) && number(y))) {
        return false;
    }
    ensure_move();
    const double ex = ox + x, ey = oy + y;
    const Point from{fp(cx_), fp(cy_)};
    const Point to{fp(ex), fp(ey)};
    // The end points are compared after narrowing to float, the precision the arc is built with.
    // When they coincide no segment is added, but the current point is still updated.
    if (!(from == to)) append_svg_arc(out_, from, fp(rx), fp(ry), fp(rot), large, sweep, to);
    cx_ = ex;
    cy_ = ey;
    return true;
}

// Repeated closes add only one segment. The current point goes back to the start of the sub-path,
// where a following relative command continues.
void PathDataReader::close_path() {
    if (!out_.empty() && out_.back().kind != SegmentKind::Close) out_.push_back(OutlineSegment::close());
    cx_ = sx_;
    cy_ = sy_;
    after_close_ = true;
}

// Runs commands until the text ends or something is invalid, and then returns the segments
// gathered so far. It moves the result out of the reader, so it can be used only once.
PathData PathDataReader::read() {
    char cmd = 0;
    for (;;) {
        skip_space(s_, pos_);
        if (pos_ >= s_.size()) break;
        const char c = s_[pos_];
        // cmd outlives the iteration: when no letter comes next, the same command is applied to a
        // further group of numbers.
        if (is_alpha(c)) {
            cmd = c;
            ++pos_;
        } else if (cmd == 0 || cmd == 'z' || cmd == 'Z') {
            break;  // numbers without a command
        } else {
            // Another argument group of the same command; after a move they are lines.
            if (cmd == 'M') cmd = 'L';
            if (cmd == 'm') cmd = 'l';
        }
        // Once a move is stored the outline does not become empty again within this loop, so this
        // test concerns the first command only.
        if (out_.empty() && cmd != 'M' && cmd != 'm') break;  // must start with a move
        const bool rel = cmd >= 'a' && cmd <= 'z';
        const char up = static_cast<char>(rel ? cmd - 'a' + 'A' : cmd);
        // The origin is taken afresh for each group. In "M10 10 l5 0 5 0" the first line ends at x
        // = 15 and the second, measured from there, at 20.
        const double ox = rel ? cx_ : 0.0, oy = rel ? cy_ : 0.0;
        bool ok = true;
        switch (up) {
            case 'M':
            case 'L':
            case 'H':
            case 'V': ok = line_command(up, ox, oy); break;
            case 'C':
            case 'S':
            case 'Q':
            case 'T': ok = curve_command(up, ox, oy); break;
            case 'A': ok = arc_command(ox, oy); break;
            case 'Z': close_path(); break;
            default: ok = false; break;
        }
        if (!ok) break;
        // Set only after the command has run, since S and T look at the previous command to decide
        // whether to mirror a control point.
        prev_ = up;
    }
    while (!out_.empty() && out_.back().kind == SegmentKind::Move) out_.pop_back();
    // An explicit move is needed because out_ is a member, which a plain return would copy.
    // Trailing moves were removed above because they draw nothing.
    return std::move(out_);
}

}  // namespace

PathData parse_path_data(std::string_view s) { return PathDataReader(s).read(); }

// Lenient counterpart of the strict list parsers: it stops at the first thing that is not a number
// and keeps the rest, so "1 2 x 3" gives 1 and 2.
std::vector<double> parse_number_list_prefix(std::string_view s) {
    std::vector<double> out;
    std::size_t pos = 0;
    skip_space(s, pos);
    while (pos < s.size()) {
        const auto v = parse_number_at(s, pos);
        if (!v) break;
        out.push_back(*v);
        skip_comma_space(s, pos);
    }
    return out;
}

// Exactly four numbers; fewer fail in the loop and extra text fails the final test. Their values
// are not judged here, so zero or negative sizes get through.
std::optional<std::array<double, 4>> parse_view_box_numbers(std::string_view s) {
    s = trim_xml_space(s);
    std::array<double, 4> v{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) skip_comma_space(s, pos);
        const auto n = parse_number_at(s, pos);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    if (pos != s.size()) return std::nullopt;
    return v;
}

// Adds the range rules to parse_view_box_numbers: width and height must be positive and all four
// values finite.
std::optional<ViewBox> parse_view_box(std::string_view s) {
    const auto numbers = parse_view_box_numbers(s);
    if (!numbers) return std::nullopt;
    const std::array<double, 4>& v = *numbers;
    ViewBox box{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                static_cast<float>(v[3])};
    // The tests run on the narrowed floats on purpose. A width of 1e-50 is positive as a double
    // but becomes 0 as a float, and is refused here.
    if (!(box.width > 0.0f) || !(box.height > 0.0f) || !std::isfinite(box.width) || !std::isfinite(box.height) ||
        !std::isfinite(box.x) || !std::isfinite(box.y)) {
        return std::nullopt;
    }
    return box;
}

// Splits at white space and expects an optional "defer", an alignment, and an optional "meet" or
// "slice", all matched with exact case.
std::optional<AspectRatio> parse_aspect_ratio(std::string_view s) {
    std::vector<std::string_view> words;
    s = trim_xml_space(s);
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = pos;
        while (end < s.size() && !is_xml_space(s[end])) ++end;
        words.push_back(s.substr(pos, end - pos));
        pos = end;
        skip_space(s, pos);
    }
    std::size_t i = 0;
    // "defer" is accepted and then dropped; on its own it is not enough, as an alignment must
    // follow.
    if (i < words.size() && words[i] == "defer") ++i;
    if (i >= words.size()) return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, Align>, 10> kAligns = {{
        {"none", Align::None}, {"xMinYMin", Align::XMinYMin}, {"xMidYMin", Align::XMidYMin},
        {"xMaxYMin", Align::XMaxYMin}, {"xMinYMid", Align::XMinYMid}, {"xMidYMid", Align::XMidYMid},
        {"xMaxYMid", Align::XMaxYMid}, {"xMinYMax", Align::XMinYMax}, {"xMidYMax", Align::XMidYMax},
        {"xMaxYMax", Align::XMaxYMax},
    }};
    const auto it = std::find_if(kAligns.begin(), kAligns.end(), [&](const auto& a) { return a.first == words[i]; });
    if (it == kAligns.end()) return std::nullopt;
    // Without a third keyword the result is the same as for "meet", with slice false.
    AspectRatio out{it->second, false};
    ++i;
    if (i < words.size()) {
        if (words[i] == "slice") out.slice = true;
        else if (words[i] != "meet") return std::nullopt;
        ++i;
    }
    // Any word left over, such as a second "meet", makes the value invalid.
    if (i != words.size()) return std::nullopt;
    return out;
}

}  // namespace qenc::vector::svg
