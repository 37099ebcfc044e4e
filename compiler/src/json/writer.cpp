// The JSON writers. Output is appended to a caller's string in bulk runs; no
// stream and no per-character allocation on the hot path.

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "json/json.hpp"
#include "unicode/text.hpp"

namespace qenc::json {

namespace {

// Per ASCII byte: 0 when written as it is, else the letter of its short
// escape, or 'u' for the \u00xx form.
constexpr std::array<char, 128> make_escapes() {
    // Starts zeroed, so a byte not assigned below is written unchanged; that includes DEL (0x7F).
    std::array<char, 128> t{};
    // Fills all controls first; the assignments after it replace 'u' for the five that have a
    // short form, so the order matters.
    for (int c = 0; c < 0x20; ++c) t[c] = 'u';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}
constexpr std::array<char, 128> escapes = make_escapes();

// U+FFFD as UTF-8 bytes, ready to append.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Goes through a stack buffer, so the only memory it may need is the growth of `out`.
template <class Int>
void write_integer(std::string& out, Int value) {
    // The longest 64-bit integer takes 20 characters (20 digits unsigned, or a sign and 19
    // digits), so to_chars cannot run out of room here. It writes no terminator, hence the length
    // taken from r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void write_binary(std::string& out, const Value::binary_t& bytes) {
    // Not produced by the reader; written as its byte values so that no
    // value is ever unwritable.
    out.push_back('[');
    bool first = true;
    for (const std::uint8_t b : bytes) {
        if (!first) out.push_back(',');
        first = false;
        // to_chars treats an 8-bit value as a number, so byte 65 comes out as 65 and not as the
        // letter A.
        write_integer(out, b);
    }
    out.push_back(']');
}

// Everything but arrays and objects, which the two layouts handle themselves.
void write_scalar(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            out.append("null");
            break;
        case Value::value_t::boolean:
            out.append(value.get_ref<const Value::boolean_t&>() ? "true" : "false");
            break;
        case Value::value_t::number_integer:
            write_integer(out, value.get_ref<const Value::number_integer_t&>());
            break;
        case Value::value_t::number_unsigned:
            write_integer(out, value.get_ref<const Value::number_unsigned_t&>());
            break;
        case Value::value_t::number_float:
            write_double(out, value.get_ref<const Value::number_float_t&>());
            break;
        case Value::value_t::string:
            write_string(out, value.get_ref<const Value::string_t&>());
            break;
        case Value::value_t::binary:
            write_binary(out, value.get_binary());
            break;
        // Appends nothing. Both layout functions test for containers before they call this, so
        // these cases only complete the switch.
        case Value::value_t::array:
        case Value::value_t::object:
            break;
    }
}

// Recurses once per nested value, so stack use follows nesting depth. Members come out in the
// object's own iteration order, which keeps the text the same for equal values.
void write_compact_value(std::string& out, const Value& value) {
    if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
            if (!first) out.push_back(',');
            first = false;
            write_string(out, key);
            out.push_back(':');
            write_compact_value(out, member);
        }
        out.push_back('}');
    } else if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const Value& item : value.get_ref<const Value::array_t&>()) {
            if (!first) out.push_back(',');
            first = false;
            write_compact_value(out, item);
        }
        out.push_back(']');
    } else {
        write_scalar(out, value);
    }
}

// `level` counts nesting steps, not spaces: level 3 gives a newline and six spaces.
void newline_and_indent(std::string& out, std::size_t level) {
    out.push_back('\n');
    out.append(level * 2, ' ');
}

// `level` is the depth of the line on which this value starts. The caller has already placed the
// cursor there, so the opening bracket is not indented; children go one level deeper and the
// closing bracket returns to `level`.
void write_pretty_value(std::string& out, const Value& value, std::size_t level) {
    if (value.is_object()) {
        const auto& members = value.get_ref<const Value::object_t&>();
        // Without this early return an empty object would be split over two lines by the newline
        // before its closing brace.
        if (members.empty()) {
            out.append("{}");
            return;
        }
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) out.push_back(',');
            first = false;
            newline_and_indent(out, level + 1);
            write_string(out, key);
            out.append(": ");
            write_pretty_value(out, member, level + 1);
        }
        newline_and_indent(out, level);
        out.push_back('}');
    } else if (value.is_array()) {
        const auto& items = value.get_ref<const Value::array_t&>();
        if (items.empty()) {
            out.append("[]");
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const Value& item : items) {
            if (!first) out.push_back(',');
            first = false;
            newline_and_indent(out, level + 1);
            write_pretty_value(out, item, level + 1);
        }
        newline_and_indent(out, level);
        out.push_back(']');
    } else {
        write_scalar(out, value);
    }
}

}  // namespace

void write_compact(std::string& out, const Value& value) { write_compact_value(out, value); }

// A negative level counts as 0; converted directly to std::size_t it would become a huge indent.
// The level affects only the lines after the first, so a caller can embed the value in text it has
// already indented.
void write_pretty(std::string& out, const Value& value, int indent_level) {
    write_pretty_value(out, value, indent_level > 0 ? static_cast<std::size_t>(indent_level) : 0);
}

std::string to_compact(const Value& value) {
    std::string out;
    out.reserve(64);
    write_compact(out, value);
    return out;
}

std::string to_pretty(const Value& value) {
    std::string out;
    out.reserve(64);
    write_pretty(out, value);
    return out;
}

// Bytes from `run` up to `p` are pending: examined, fit to copy as they are, but not yet appended.
// They are copied in one go when an escape, an ill-formed part or the end of the text is reached.
void write_string(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    out.push_back('"');
    const unsigned char* run = p;
    // Leaves `run` where it is, so each branch that flushes inside the loop must then set `run`
    // past the bytes it replaced, or they would be copied too.
    auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            const char e = escapes[c];
            if (e == 0) {
                ++p;
                continue;
            }
            flush();
            if (e == 'u') {
                static constexpr char hex[] = "0123456789abcdef";
                const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(u, 6);
            } else {
                const char s[2] = {'\\', e};
                out.append(s, 2);
            }
            run = ++p;
            continue;
        }
        const utf8::Scan s = utf8::scan(p, end);
        if (s.status == utf8::Scan::Status::ok) {
            p += s.length;
            continue;
        }
        // One U+FFFD for each maximal ill-formed part.
        flush();
        out.append(replacement_character);
        // A length of 0 means the lead byte itself is bad; stepping over one byte keeps the loop
        // moving. Otherwise only the reported prefix is skipped, and the byte after it is examined
        // afresh, since it may start a valid character or need an escape.
        p += s.length == 0 ? 1 : s.length;
        run = p;
    }
    flush();
    out.push_back('"');
}

// Takes the digits and exponent from to_chars and lays them out again. Zero arrives as 0e+00 and
// leaves as 0.0; negative zero keeps its sign.
void write_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // Shortest round-trip digits, in scientific form: [-]d[.ddd]e(+|-)xx.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = r.ptr;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[32];
    std::size_t n = 0;
    // Collects the significant digits without the point: 12.5 arrives as 1.25e+01 and gives digits
    // 125, n = 3. The shortest form of a double has at most 17 digits, so `digits` has room.
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    ++p;  // 'e'
    const bool negative_exponent = *p == '-';
    // The scientific form always carries an exponent sign, plus included, so one character is
    // skipped in either case.
    ++p;  // sign
    int exponent = 0;
    for (; p != end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative_exponent) exponent = -exponent;

    char text[64];
    std::size_t len = 0;
    if (negative) text[len++] = '-';
    // The bounds are inclusive: 1e15 is written 1000000000000000.0 and 1e16 as 1e+16; 1e-5 is
    // written 0.00001 and 1e-6 as 1e-6.
    if (exponent >= -5 && exponent <= 15) {
        if (exponent >= 0) {
            // Count of digits before the point. For 1500, digits 15 and exponent 3 give whole = 4:
            // the loop pads with zeros to 1500, then .0 follows. For 12.5, whole = 2 leaves the 5
            // for the fraction.
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            for (std::size_t i = 0; i < whole; ++i) text[len++] = i < n ? digits[i] : '0';
            text[len++] = '.';
            if (n > whole) {
                for (std::size_t i = whole; i < n; ++i) text[len++] = digits[i];
            } else {
                text[len++] = '0';
            }
        } else {
            text[len++] = '0';
            text[len++] = '.';
            // Zeros between the point and the first digit, one fewer than the exponent's size:
            // 0.0015 has exponent -3, so two zeros precede 15.
            for (int i = 1; i < -exponent; ++i) text[len++] = '0';
            for (std::size_t i = 0; i < n; ++i) text[len++] = digits[i];
        }
    } else {
        text[len++] = digits[0];
        if (n > 1) {
            text[len++] = '.';
            for (std::size_t i = 1; i < n; ++i) text[len++] = digits[i];
        }
        text[len++] = 'e';
        text[len++] = negative_exponent ? '-' : '+';
        // The sign is already written, so only the magnitude is passed. Printing it as an integer
        // also drops the zero padding of the first conversion: e-07 becomes e-7.
        const auto r2 = std::to_chars(text + len, text + sizeof text, negative_exponent ? -exponent : exponent);
        len = static_cast<std::size_t>(r2.ptr - text);
    }
    out.append(text, len);
}

std::string format_double(double value) {
    std::string out;
    write_double(out, value);
    return out;
}

std::string describe_value(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Value::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Value::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Value::value_t::number_float:
            return fmt::format("floating point `{}`", format_double(value.get<double>()));
        // The compact writer adds the quotes and escapes, so a string holding a newline still
        // gives a one-line description.
        case Value::value_t::string: return fmt::format("string {}", to_compact(value));
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        // Reached by binary and discarded values.
        default: return "value";
    }
}

std::string debug_notation(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "Null";
        case Value::value_t::boolean: return value.get<bool>() ? "Bool(true)" : "Bool(false)";
        case Value::value_t::number_unsigned:
        case Value::value_t::number_integer:
        // Uses the compact writer, so a whole double keeps its .0, as in Number(2.0), and a
        // non-finite one shows as Number(null).
        case Value::value_t::number_float: return fmt::format("Number({})", to_compact(value));
        // Strings are quoted by text::quoted here, not by write_string as in describe_value;
        // strings inside an array or object still go through write_string.
        case Value::value_t::string: return fmt::format("String({})", text::quoted(value.get_ref<const std::string&>()));
        case Value::value_t::array: return fmt::format("Array({})", to_compact(value));
        case Value::value_t::object: return fmt::format("Object({})", to_compact(value));
        default: return fmt::format("Value({})", to_compact(value));
    }
}

}  // namespace qenc::json
