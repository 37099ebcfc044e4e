/*
 * Builds a tree of Node values from libyaml's event stream. parse pulls one event at a time and
 * keeps the sequences and mappings still open on a stack of Frames; its attach step puts each
 * finished node into the frame on top, or makes it the root when none is open. Plain scalars get
 * their type from plain_scalar, other scalars stay strings, and key_form gives mapping keys a
 * comparable text for finding repeats. The first problem ends the parse with a ParseError whose
 * mark counts from 1. The Node accessors then read the tree without converting between kinds.
 */
#include "profile/yaml.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <yaml.h>

#include "core/utf8.hpp"
#include "unicode/text.hpp"

namespace qenc::profile::yaml {

std::string ParseError::message() const {
    return fmt::format("{} at line {} column {}", problem, mark.line, mark.column);
}

std::optional<std::string_view> Node::as_string() const noexcept {
    if (kind != Kind::String) return std::nullopt;
    return std::string_view(text);
}

std::optional<bool> Node::as_bool() const noexcept {
    if (kind != Kind::Bool) return std::nullopt;
    return boolean;
}

std::optional<std::uint64_t> Node::as_u64() const noexcept {
    if (kind != Kind::Int || !magnitude) return std::nullopt;
    // "-0" passes and yields 0, while "-5" yields nothing. An integer too large for 64 bits was
    // already turned away above, since it has no magnitude.
    if (negative && *magnitude != 0) return std::nullopt;
    return *magnitude;
}

std::optional<std::int64_t> Node::as_i64() const noexcept {
    if (kind != Kind::Int || !magnitude) return std::nullopt;
    const std::uint64_t m = *magnitude;
    if (!negative) {
        if (m > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(m);
    }
    // The negative side reaches one further than the positive: a magnitude of 9223372036854775808
    // is refused without a sign but is the smallest int64 with one. There m - 1 is
    // 9223372036854775807, which still fits, and negating it and taking away 1 lands exactly on
    // the minimum.
    if (m > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1u) return std::nullopt;
    // -(m) computed without overflow: -(m - 1) - 1.
    return m == 0 ? std::int64_t{0} : -static_cast<std::int64_t>(m - 1) - 1;
}

std::optional<double> Node::as_float() const noexcept {
    if (kind != Kind::Float) return std::nullopt;
    return number;
}

// The pointer leads into this node's own entries, so it holds only while the node lives and its
// entries stay unchanged. Keys must be of kind String: a plain key 1 or true is typed as Int or
// Bool and is not found by its spelling, but a quoted "1" is.
const Node* Node::find(std::string_view key) const noexcept {
    if (kind != Kind::Mapping) return nullptr;
    for (const Entry& e : entries) {
        if (e.key.kind == Kind::String && e.key.text == key) return &e.value;
    }
    return nullptr;
}

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Empty text fails, which is what keeps a bare "0x", "0o" or "-" from being typed as an integer
// without digits; they end up as strings.
bool all_of(std::string_view s, bool (*pred)(char) noexcept) noexcept {
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

// Accumulates digits of the given base; nothing on overflow of 64 bits.
std::optional<std::uint64_t> digits_value(std::string_view digits, unsigned base) noexcept {
    // The caller has already checked that each character is a digit of the base, so whatever is
    // neither 0-9 nor a-f is taken as A-F. "1F" in base 16 gives 1, then 1 * 16 + 15 = 31.
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned d = 0;
        if (is_digit(c)) d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else d = static_cast<unsigned>(c - 'A' + 10);
        // Both steps can overflow by themselves. For 18446744073709551616 the multiplication still
        // fits, at 18446744073709551610, and adding the last digit 6 is what fails.
        if (__builtin_mul_overflow(value, std::uint64_t{base}, &value)) return std::nullopt;
        if (__builtin_add_overflow(value, std::uint64_t{d}, &value)) return std::nullopt;
    }
    return value;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) noexcept {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t int_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    const bool has_int = i > int_start;
    bool has_frac = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t frac_start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        has_frac = i > frac_start;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
    if (!has_int && !has_frac) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        const std::size_t exp_start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        // An exponent sign or letter needs digits after it, so "1e" and "1e+" are not floats and
        // become strings.
        if (i == exp_start) return false;
    }
    // Leftover characters refuse the match, so a version such as 1.2.3 stays a string.
    return i == s.size();
}

// The sign is taken off first because from_chars does not accept a leading plus, and put back at
// the end, so "-0.0" keeps its negative zero.
double float_value(std::string_view s) noexcept {
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars leaves the value untouched when out of range, so without this branch 1e999 would
    // come back as 0.0 and not as infinity.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero after the exponent's sign.
        const std::size_t e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{} || ptr != s.data() + s.size()) {
        value = 0.0;  // not reachable for text that passed is_core_float
    }
    return negative ? -value : value;
}

}  // namespace

// The order of the tests matters. Empty text is handled first, so s[0] is valid further down, and
// integers come before floats because is_core_float would also accept "12". A text that matches no
// form, such as "-0x10", falls through to a string.
Node plain_scalar(std::string text) {
    Node n;
    // This views the parameter's own buffer, so text may only be moved away once the last test has
    // run.
    const std::string_view s = text;
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
        n.kind = Kind::Null;
    } else if (s == "true" || s == "True" || s == "TRUE") {
        n.kind = Kind::Bool;
        n.boolean = true;
    } else if (s == "false" || s == "False" || s == "FALSE") {
        n.kind = Kind::Bool;
        n.boolean = false;
    } else if (s.starts_with("0x") && all_of(s.substr(2), is_hex_digit)) {
        n.kind = Kind::Int;
        // On overflow the magnitude stays empty while the kind is still Int, so as_u64 and as_i64
        // return nothing instead of a wrapped number.
        n.magnitude = digits_value(s.substr(2), 16);
    } else if (s.starts_with("0o") && all_of(s.substr(2), [](char c) noexcept { return c >= '0' && c <= '7'; })) {
        n.kind = Kind::Int;
        n.magnitude = digits_value(s.substr(2), 8);
    } else if (const std::string_view d = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s; all_of(d, is_digit)) {
        n.kind = Kind::Int;
        n.negative = s[0] == '-';
        // Leading zeros do not mean octal here: "010" is ten. Octal needs the 0o prefix.
        n.magnitude = digits_value(d, 10);
    } else if (is_core_float(s)) {
        n.kind = Kind::Float;
        n.number = float_value(s);
    } else if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
        n.kind = Kind::Float;
        n.number = std::numeric_limits<double>::infinity();
    } else if (s == "-.inf" || s == "-.Inf" || s == "-.INF") {
        n.kind = Kind::Float;
        n.number = -std::numeric_limits<double>::infinity();
    } else if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        n.kind = Kind::Float;
        n.number = std::numeric_limits<double>::quiet_NaN();
    } else {
        n.kind = Kind::String;
    }
    n.style = ScalarStyle::Plain;
    n.text = std::move(text);
    return n;
}

namespace {

// libyaml counts lines and columns from 0, Mark from 1.
Mark mark_of(const yaml_mark_t& m) noexcept { return Mark{m.line + 1, m.column + 1}; }

// Position of a byte offset: line after the LFs before it, column in characters.
Mark mark_at_offset(std::string_view text, std::size_t offset) {
    // An offset past the end is treated as the end, which keeps the substr below in range.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    Mark m;
    m.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lf = before.rfind('\n');
    const std::string_view line = lf == std::string_view::npos ? before : before.substr(lf + 1);
    m.column = utf8::char_count(line) + 1;
    return m;
}

// A text that identifies a key up to equality: two keys are the same key when
// their forms are equal. Tags and styles do not take part; strings are
// length-prefixed so that nested forms cannot run together.
void append_key_form(std::string& out, const Node& n) {
    // Each kind starts with its own mark, so keys of different kinds never collide: 16, +16 and
    // 0x10 all give "i16;" and count as repeats, but a quoted "16" gives "s2:16" and 1.0 differs
    // from 1. The recursion is bounded, as parse admits no nesting deeper than max_depth.
    switch (n.kind) {
        case Kind::Null: out += '~'; break;
        case Kind::Bool: out += n.boolean ? "b1" : "b0"; break;
        case Kind::Int:
            if (n.magnitude) {
                out += 'i';
                if (n.negative && *n.magnitude != 0) out += '-';
                out += fmt::format("{};", *n.magnitude);
            } else {
                // Too large for 64 bits: identified by its spelling.
                out += fmt::format("I{}:{}", n.text.size(), n.text);
            }
            break;
        case Kind::Float:
            // NaN never equals itself, so it gets one fixed form and a second .nan key is still a
            // repeat. Other floats compare by their bits, with -0.0 folded into 0.0 first.
            if (std::isnan(n.number)) out += "fnan;";
            else out += fmt::format("f{:x};", std::bit_cast<std::uint64_t>(n.number == 0.0 ? 0.0 : n.number));
            break;
        case Kind::String: out += fmt::format("s{}:{}", n.text.size(), n.text); break;
        case Kind::Sequence:
            out += '[';
            for (const Node& item : n.items) append_key_form(out, item);
            out += ']';
            break;
        case Kind::Mapping:
            out += '{';
            for (const Entry& e : n.entries) {
                append_key_form(out, e.key);
                append_key_form(out, e.value);
            }
            out += '}';
            break;
    }
}

std::string key_form(const Node& n) {
    std::string out;
    append_key_form(out, n);
    return out;
}

// One sequence or mapping whose end event has not come yet. For a mapping, keys holds the key_form
// of each key seen so far; sequences leave it and pending_key unused.
struct Frame {
    Node node;
    std::optional<Node> pending_key;  // mappings: a key still waiting for its value
    std::unordered_set<std::string> keys;
};

struct ParserHandle {
    yaml_parser_t parser;
    bool ok = false;
    ParserHandle() { ok = yaml_parser_initialize(&parser) != 0; }
    ~ParserHandle() {
        // Only a parser that was initialised may be deleted, hence the flag.
        if (ok) yaml_parser_delete(&parser);
    }
    // A copy would make both destructors free the same libyaml buffers.
    ParserHandle(const ParserHandle&) = delete;
    ParserHandle& operator=(const ParserHandle&) = delete;
};

// Owns the memory libyaml allocates for one event. parse declares it inside its loop, so every
// event is freed at the end of its turn and on each early return; whatever the tree keeps must be
// copied out before then.
struct EventHandle {
    yaml_event_t event{};
    bool live = false;
    ~EventHandle() { reset(); }
    void reset() {
        if (live) yaml_event_delete(&event);
        live = false;
    }
};

// libyaml uses a null pointer for an absent tag, which becomes an empty view. The view points into
// the event, so callers copy it while the event is alive.
std::string_view c_text(const yaml_char_t* p) {
    return p == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(p));
}

ParseError parser_error(const yaml_parser_t& p, std::string_view text) {
    ParseError e;
    switch (p.error) {
        case YAML_MEMORY_ERROR:
            e.problem = "out of memory while reading YAML";
            e.mark = mark_of(p.mark);
            return e;
        case YAML_READER_ERROR:
            // -1 means that libyaml has no offending byte or character value to show.
            if (p.problem_value != -1) {
                e.problem = fmt::format("{} (#x{:X})", p.problem ? p.problem : "invalid input", p.problem_value);
            } else {
                e.problem = p.problem ? p.problem : "invalid input";
            }
            // Reader errors come with a byte offset and not a usable mark, which is why this
            // function needs the original text.
            e.mark = mark_at_offset(text, p.problem_offset);
            return e;
        default: break;
    }
    e.problem = p.problem ? p.problem : "invalid YAML";
    if (p.context != nullptr) {
        const Mark c = mark_of(p.context_mark);
        e.problem += fmt::format(" ({} at line {} column {})", p.context, c.line, c.column);
    }
    e.mark = mark_of(p.problem_mark);
    return e;
}

ScalarStyle style_of(yaml_scalar_style_t s) noexcept {
    switch (s) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
        case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
        case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
        default: return ScalarStyle::Plain;
    }
}

}  // namespace

std::expected<Node, ParseError> parse(std::string_view text) {
    ParserHandle h;
    if (!h.ok) return std::unexpected(ParseError{"out of memory while reading YAML", Mark{}});
    // With the encoding fixed, libyaml does not choose UTF-16 from a byte order mark.
    yaml_parser_set_encoding(&h.parser, YAML_UTF8_ENCODING);
    // libyaml reads from the caller's buffer without copying it, so text must stay valid until the
    // last event is pulled.
    yaml_parser_set_input_string(&h.parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());

    std::vector<Frame> stack;
    std::optional<Node> root;
    std::size_t documents = 0;

    // Places a finished node into its parent, or makes it the root.
    auto attach = [&](Node node) -> std::optional<ParseError> {
        if (stack.empty()) {
            root = std::move(node);
            return std::nullopt;
        }
        Frame& top = stack.back();
        if (top.node.kind == Kind::Sequence) {
            top.node.items.push_back(std::move(node));
            return std::nullopt;
        }
        // Nodes reach a mapping alternately as key and value. For "a: 1", "a" finds no pending key
        // and is checked and parked; 1 then finds it and completes the entry. A key without a
        // value keeps the rhythm, because libyaml sends an empty scalar for it.
        if (!top.pending_key) {
            // The form is taken before the node is moved. On a repeat, the error carries the mark
            // of the second key, not the first.
            if (!top.keys.insert(key_form(node)).second) {
                std::string problem = "duplicate key";
                if (node.kind == Kind::String) problem += " " + text::quoted(node.text);
                problem += " in mapping";
                return ParseError{std::move(problem), node.mark};
            }
            top.pending_key = std::move(node);
            return std::nullopt;
        }
        top.node.entries.push_back(Entry{std::move(*top.pending_key), std::move(node)});
        // Moving out of an optional leaves it engaged. Without the reset, the next key would be
        // taken for another value.
        top.pending_key.reset();
        return std::nullopt;
    };

    for (;;) {
        EventHandle ev;
        if (yaml_parser_parse(&h.parser, &ev.event) == 0) return std::unexpected(parser_error(h.parser, text));
        // Set only after success, so a failed call leaves nothing for the handle to delete.
        ev.live = true;
        const yaml_event_t& e = ev.event;
        switch (e.type) {
            case YAML_STREAM_START_EVENT:
            case YAML_DOCUMENT_END_EVENT:
            case YAML_NO_EVENT: break;
            case YAML_STREAM_END_EVENT:
                // Past this test root is set, since a document has exactly one top-level node.
                // Even a lone "---" delivers an empty scalar and so gives a Null root, whereas
                // empty text has no document at all.
                if (documents == 0) {
                    return std::unexpected(ParseError{"no YAML document in the text", mark_of(e.start_mark)});
                }
                return std::move(*root);
            case YAML_DOCUMENT_START_EVENT:
                if (++documents > 1) {
                    return std::unexpected(
                        ParseError{"more than one YAML document (a second one begins here)", mark_of(e.start_mark)});
                }
                break;
            case YAML_ALIAS_EVENT:
                return std::unexpected(ParseError{
                    fmt::format("aliases are not supported (*{})", c_text(e.data.alias.anchor)), mark_of(e.start_mark)});
            case YAML_SCALAR_EVENT: {
                // The length is passed because a double-quoted scalar can contain a NUL through an
                // escape, which would cut short a read up to the terminator.
                std::string value(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
                const ScalarStyle style = style_of(e.data.scalar.style);
                Node n;
                // Only unquoted text is typed: true becomes a Bool, "true" in quotes stays a
                // string.
                if (style == ScalarStyle::Plain) {
                    n = plain_scalar(std::move(value));
                } else {
                    n.kind = Kind::String;
                    n.style = style;
                    n.text = std::move(value);
                }
                // Tag and mark are filled in after typing, because plain_scalar returns a fresh
                // node. The tag has no say in the kind: "!!str 5" is still an Int.
                n.tag = std::string(c_text(e.data.scalar.tag));
                n.mark = mark_of(e.start_mark);
                if (auto err = attach(std::move(n))) return std::unexpected(std::move(*err));
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                // The stack size is the number of levels already open, so the 64th level is
                // accepted and the 65th refused. The limit also bounds the recursion over finished
                // nodes.
                if (stack.size() >= max_depth) {
                    return std::unexpected(ParseError{
                        fmt::format("sequences and mappings nest deeper than {} levels", max_depth),
                        mark_of(e.start_mark)});
                }
                Frame f;
                const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
                f.node.kind = seq ? Kind::Sequence : Kind::Mapping;
                f.node.tag = std::string(c_text(seq ? e.data.sequence_start.tag : e.data.mapping_start.tag));
                f.node.mark = mark_of(e.start_mark);
                stack.push_back(std::move(f));
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // libyaml pairs start and end events; the guard keeps a broken pairing from crashing.
                if (stack.empty()) return std::unexpected(ParseError{"unbalanced YAML structure", mark_of(e.start_mark)});
                Node done = std::move(stack.back().node);
                // The frame must go before attach runs, since attach writes to whatever is on top
                // and that now has to be the parent. The node was moved out first, so it survives
                // the pop.
                stack.pop_back();
                if (auto err = attach(std::move(done))) return std::unexpected(std::move(*err));
                break;
            }
        }
    }
}

}  // namespace qenc::profile::yaml
