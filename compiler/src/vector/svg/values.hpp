#pragma once
// Readers of SVG attribute and property values: numbers, lengths, colours,
// paints, transform lists, path data, point lists, viewBox and
// preserveAspectRatio. Readers of whole values trim surrounding white space
// and fail on anything left over; the path-data and point readers keep what
// was read before an error, as SVG renders a path up to its first error.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vector/svg/tree.hpp"

namespace qenc::vector::svg {

// XML white space: space, tab, line feed, carriage return.
bool is_xml_space(char c);
std::string_view trim_xml_space(std::string_view s);
// ASCII case-insensitive equality.
bool iequals(std::string_view a, std::string_view b);

// One number of the SVG grammar at `pos` (sign, digits, fraction,
// exponent); advances `pos` past it.
std::optional<double> parse_number_at(std::string_view s, std::size_t& pos);
// A whole value that is just a number.
std::optional<double> parse_number(std::string_view s);

enum class LengthUnit : std::uint8_t { None, Px, Pt, Pc, Mm, Cm, In, Em, Ex, Percent };

struct Length {
    double value = 0.0;
    LengthUnit unit = LengthUnit::None;

    bool operator==(const Length&) const = default;
};

std::optional<Length> parse_length_at(std::string_view s, std::size_t& pos);
std::optional<Length> parse_length(std::string_view s);
// A list of lengths separated by commas and/or white space.
std::optional<std::vector<Length>> parse_length_list(std::string_view s);

// A colour with its own alpha (0..1).
struct ColorValue {
    Color rgb;
    float alpha = 1.0f;

    bool operator==(const ColorValue&) const = default;
};

// #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba()/hsl()/hsla() in comma or
// space syntax, the named colours and "transparent" (names and hex digits
// in any case). currentColor is not a colour here (see parse_paint).
std::optional<ColorValue> parse_color(std::string_view s);

// A paint as written: none, currentColor, a colour, or a url() reference
// with an optional fallback (none, currentColor or a colour).
struct PaintValue {
    enum class Kind : std::uint8_t { None, CurrentColor, Color, Url } kind = Kind::None;
    ColorValue color;
    std::string url;  // the local id (text after '#'); empty when the url is not local
    enum class Fallback : std::uint8_t { Absent, None, CurrentColor, Color } fallback = Fallback::Absent;
    ColorValue fallback_color;
};

std::optional<PaintValue> parse_paint(std::string_view s);

// The id of a local url() reference ("url(#a)", quotes allowed): empty
// optional when the value is not a url() at all, an empty string when it
// names something outside this file.
std::optional<std::string> parse_url(std::string_view s);
// A url() at `pos`; advances past the closing parenthesis.
std::optional<std::string> parse_url_at(std::string_view s, std::size_t& pos);

// A transform list; nothing when it does not parse (the attribute is then
// ignored). Angles of the CSS form may carry deg, rad, grad or turn, and
// lengths px.
std::optional<Transform> parse_transform(std::string_view s);
// The same, whatever the values: the matrix may not be finite.
std::optional<Transform> parse_transform_list(std::string_view s);

// Path data into moves, lines, quadratic and cubic curves and closes: H and
// V become lines, S and T curves with reflected control points, arcs cubic
// curves. A drawing command after a close starts a new sub-path there with
// an explicit move. Reading stops at the first error.
PathData parse_path_data(std::string_view s);

// Numbers separated by commas and/or white space, up to the first error.
std::vector<double> parse_number_list_prefix(std::string_view s);

// The four numbers of a viewBox ("min-x min-y width height"), whatever
// their values.
std::optional<std::array<double, 4>> parse_view_box_numbers(std::string_view s);
std::optional<ViewBox> parse_view_box(std::string_view s);  // width and height must be positive
std::optional<AspectRatio> parse_aspect_ratio(std::string_view s);

}  // namespace qenc::vector::svg
