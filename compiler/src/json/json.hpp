#pragma once
// JSON: values are nlohmann::json trees (objects ordered by key bytes); text
// goes in and out only through the reader and writer here, whose messages,
// escapes and number spellings are part of qenc's output contract.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qenc::json {

using Value = nlohmann::json;

// Nesting allowed for arrays and objects, counting the outermost.
inline constexpr std::size_t max_depth = 127;

// Frees everything `value` holds, leaving it null, without allocating. The
// library's own destructor first moves a container's elements to a list of
// its own, which takes memory in proportion to the container; when memory
// has run out that fails inside a destructor, and the process ends. Trees
// that can grow as large as an expanded scene are freed this way. Containers
// nested deeper than max_depth (only values built in code reach that) are
// left to the library.
void free_tree(Value& value) noexcept;

// Frees a value that one scope owns with free_tree when the scope is left,
// by a return or by an exception. Declared right after the value.
class FreedOnExit {
public:
    explicit FreedOnExit(Value& value) noexcept : value_(value) {}
    ~FreedOnExit() { free_tree(value_); }
    FreedOnExit(const FreedOnExit&) = delete;
    FreedOnExit& operator=(const FreedOnExit&) = delete;

private:
    Value& value_;
};

// Where one member of the outermost object or one element of the outermost
// array lies in the text: its key (empty for an element) and the byte
// offsets where its value starts and where reading it ended.
struct TopLevelSpan {
    std::string key;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

struct ReadOptions {
    // Refuse an object that names a key twice ("duplicate field `{}`");
    // otherwise the last occurrence wins.
    bool reject_duplicate_keys = false;
    // Keys of the outermost object that must not repeat even when
    // reject_duplicate_keys is off (same message); other keys keep the
    // last-wins rule. The viewed names must outlive the parse call.
    std::span<const std::string_view> unique_top_level_keys = {};
    // When set, receives the spans of the outermost container's members or
    // elements in text order (repeated keys included), so that a caller
    // checking the document's shape can report at the reader's positions.
    std::vector<TopLevelSpan>* top_level_spans = nullptr;
};

struct ParseError {
    std::string problem;   // e.g. "EOF while parsing a value"
    std::size_t line = 1;  // from 1
    std::size_t column = 0;  // bytes of that line read when the problem was found

    // "{problem} at line {line} column {column}"
    std::string message() const;
};

// The error for `problem` found when `offset` bytes of `text` had been read:
// line counts from 1 (each LF starts a new one), column is the number of bytes
// of that line read so far. For callers that check a parsed document further
// and must report at the reader's positions.
ParseError error_at(std::string_view text, std::size_t offset, std::string problem);

// Reads exactly one document: whitespace (space, tab, LF, CR) may surround it.
// Non-negative integers become unsigned 64-bit, negative ones signed 64-bit,
// everything else (fraction, exponent, out of range, -0) a double.
std::expected<Value, ParseError> parse(std::string_view text, const ReadOptions& options = {});

// Writers. Compact: no whitespace. Pretty: two-space indent, ": " after keys,
// "{}" and "[]" for empty containers, no trailing newline.
void write_compact(std::string& out, const Value& value);
void write_pretty(std::string& out, const Value& value, int indent_level = 0);
std::string to_compact(const Value& value);
std::string to_pretty(const Value& value);

// A JSON string literal: quote, backslash and controls below U+0020 escaped
// (\b \f \n \r \t, else \u00xx); everything else as UTF-8. Invalid UTF-8 is
// written as U+FFFD.
void write_string(std::string& out, std::string_view text);

// Shortest text that reads back as the same double: positional for decimal
// exponents -5..15 with ".0" on whole values, else d[.ddd]e(+|-)x; non-finite
// values are null.
std::string format_double(double value);
void write_double(std::string& out, double value);

// How a value is named in reading problems of strict document readers:
// "null", "boolean `true`", "integer `7`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe_value(const Value& value);

// How a value is shown where a message quotes an authored value verbatim:
// "Null", "Bool(true)", "Number(7)" (our writer's number text), "String(" +
// the quoted form + ")", "Array(" / "Object(" + the compact text + ")".
std::string debug_notation(const Value& value);

// Integer readers: the value when it is an integer token (no fraction, no
// exponent) that fits T, else nothing.
std::optional<std::uint64_t> as_u64(const Value& value);
std::optional<std::int64_t> as_i64(const Value& value);
std::optional<std::uint32_t> as_u32(const Value& value);
std::optional<std::int32_t> as_i32(const Value& value);
std::optional<std::uint16_t> as_u16(const Value& value);
std::optional<std::int16_t> as_i16(const Value& value);
std::optional<std::uint8_t> as_u8(const Value& value);

// The member `key` of `object`, or nullptr when there is none or `object`
// is not an object.
const Value* member(const Value& object, std::string_view key);

// Lookups `member` has made on the calling thread since it started; tests
// compare two readings to bound the work of a pass in lookups.
std::uint64_t member_lookups() noexcept;

// The text of member `key`, or nullptr when it is absent or not a string.
const std::string* string_member(const Value& object, std::string_view key);

}  // namespace qenc::json
