#pragma once
// A strict reader for the small YAML files of target profiles, built on
// libyaml's event parser. It keeps what a strict loader needs and generic YAML
// libraries lose: whether a scalar was quoted, every key of a mapping in
// document order (a repeated key is refused), and where each node starts.
//
// Plain scalars are typed by the YAML 1.2 core schema; quoted and block
// scalars are always strings. A tag is kept on the node but never changes its
// type, so readers look through tags simply by ignoring them. Aliases are
// refused (a profile has no use for them, and refusing them rules out
// expansion bombs); anchors are accepted and ignored.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::profile::yaml {

// Deepest nesting of sequences and mappings accepted, counting the outermost.
inline constexpr std::size_t max_depth = 64;

// A position in the text: line and column both count from 1; the column
// counts characters.
struct Mark {
    std::size_t line = 1;
    std::size_t column = 1;
};

struct ParseError {
    std::string problem;  // e.g. "duplicate key \"name\" in mapping"
    Mark mark;

    // "{problem} at line {line} column {column}"
    std::string message() const;
};

enum class Kind : std::uint8_t { Null, Bool, Int, Float, String, Sequence, Mapping };

enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Entry;

struct Node {
    Kind kind = Kind::Null;
    Mark mark;
    // The resolved tag as libyaml reports it ("tag:yaml.org,2002:int" for
    // !!int, "!local" for a local tag); empty when the node has none.
    std::string tag;
    // Scalars: how the scalar was written, and its text after escapes and
    // folding. For a string this is the value.
    ScalarStyle style = ScalarStyle::Plain;
    std::string text;

    bool boolean = false;  // Kind::Bool
    // Kind::Int: the sign, and the magnitude when it fits 64 bits (an integer
    // too large for that stays an integer, just without a magnitude).
    bool negative = false;
    std::optional<std::uint64_t> magnitude;
    double number = 0.0;  // Kind::Float

    std::vector<Node> items;     // Kind::Sequence
    std::vector<Entry> entries;  // Kind::Mapping, in document order

    bool is_null() const noexcept { return kind == Kind::Null; }
    bool is_mapping() const noexcept { return kind == Kind::Mapping; }
    bool is_sequence() const noexcept { return kind == Kind::Sequence; }
    bool is_string() const noexcept { return kind == Kind::String; }

    std::optional<std::string_view> as_string() const noexcept;
    std::optional<bool> as_bool() const noexcept;
    // The integer when it fits the type; nothing for any other kind.
    std::optional<std::uint64_t> as_u64() const noexcept;
    std::optional<std::int64_t> as_i64() const noexcept;
    std::optional<double> as_float() const noexcept;

    // In a mapping, the value of the first entry whose key is the string
    // `key`; nothing when absent or when this is not a mapping.
    const Node* find(std::string_view key) const noexcept;
};

struct Entry {
    Node key;
    Node value;
};

// Reads exactly one YAML document. The text must be UTF-8 (a UTF-8 byte order
// mark is allowed). Refused: malformed YAML, a stream with no document or
// with more than one, an alias, a repeated key in any mapping, nesting deeper
// than max_depth.
std::expected<Node, ParseError> parse(std::string_view text);

// How a plain scalar is typed (YAML 1.2 core schema): null for "", "~",
// "null", "Null", "NULL"; booleans for true/True/TRUE/false/False/FALSE;
// integers for [-+]?[0-9]+, 0o[0-7]+, 0x[0-9a-fA-F]+; floats for
// [-+]?(.[0-9]+|[0-9]+(.[0-9]*)?)([eE][-+]?[0-9]+)?, [-+]?.inf/.Inf/.INF,
// .nan/.NaN/.NAN; everything else is a string.
Node plain_scalar(std::string text);

}  // namespace qenc::profile::yaml
