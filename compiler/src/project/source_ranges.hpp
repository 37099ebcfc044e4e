#pragma once
// Source ranges of diagnostics. The parsed JSON tree keeps no positions, so
// the places of root keys, of the elements of the root "objects" array, of
// their members and of the keys of their events are found by scanning the
// raw scene text again.
//
// The scanners are small and tolerant, not a second JSON parser: they expect
// text that has already parsed, give up (nothing) when an expectation fails,
// never read outside the text and never recurse.
//
// Offsets are byte offsets into the UTF-8 text; an extent is [start, end)
// with the end exclusive. A position is (line, character): the line feeds
// before the offset, and the Unicode scalar values between the start of its
// line and the offset (a carriage return is a character).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"

namespace qenc::project {

struct Extent {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const Extent&) const = default;
};

// One member of an object: its key with the quotes, and its value.
struct MemberExtent {
    Extent key;
    Extent value;

    bool operator==(const MemberExtent&) const = default;
};

// The position of `offset` (taken as the end of the text when beyond it).
diagnostics::Position line_character_at(std::string_view text, std::size_t offset);

// The offset of the first character of the first `"key"` in text[from, to).
// A plain text search: the key is not escaped, and the match may be a value
// or the key of a nested object.
std::optional<std::size_t> find_quoted_key(std::string_view text, std::string_view key, std::size_t from,
                                           std::size_t to);

// The extent of the value at `start` that ends before `limit`: a string with
// its quotes, an array or object with its brackets, or a bare word (number,
// true, false, null) up to the next whitespace, ",", "]" or "}".
std::optional<Extent> json_value_extent(std::string_view text, std::size_t start, std::size_t limit);

// The member `key` of the object whose "{" is at `start`, within `limit`.
// Keys are compared decoded (escapes resolved); a key given twice, a key
// that does not decode and an object that does not scan give nothing.
std::optional<MemberExtent> find_object_member(std::string_view text, std::string_view key, std::size_t start,
                                               std::size_t limit);

// The extent of element `index` of the array whose "[" is at `open`. Only
// objects and arrays are found; their extent is exactly their brackets.
std::optional<Extent> array_element_extent(std::string_view text, std::size_t open, std::size_t index);

// The extents of all elements of one array, found in one scan of it: what
// array_element_extent finds, for callers that ask about many elements.
class ArrayElements {
public:
    ArrayElements(std::string_view text, std::size_t open);

    std::optional<Extent> element(std::size_t index) const;
    // The bytes the scan walked.
    std::size_t scanned_bytes() const { return scanned_; }

private:
    struct Closed {
        std::size_t index;
        Extent extent;
    };
    std::vector<Closed> closed_;  // ascending index
    std::size_t scanned_ = 0;
};

// The scans that locating many diagnostics in one text shares. Each array's
// elements, each object's members and each quoted-key search are found once,
// when first asked, and positions continue from the last one asked, so
// locating a whole list costs about one walk over the text however many
// diagnostics point into the same object or array. Answers are those of the
// single lookups above.
class SourceIndex {
public:
    explicit SourceIndex(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }

    // Element `index` of the root "objects" array (objects and arrays only).
    std::optional<Extent> object_element(std::size_t index);
    // Element `index` of the array whose "[" is at `open`.
    std::optional<Extent> array_element(std::size_t open, std::size_t index);
    // What find_object_member finds for `key` in the object whose "{" is at
    // `object.start`, within `object.end`.
    std::optional<MemberExtent> member(Extent object, std::string_view key);
    // What find_quoted_key finds in text[within.start, within.end).
    std::optional<std::size_t> quoted_key(Extent within, std::string_view key);
    // The first "[" after the first quoted "events" inside `element`, within
    // it: the array an event path counts in.
    std::optional<std::size_t> events_array(Extent element);

    // The position of `offset`, as line_character_at gives it. Offsets asked
    // in ascending order cost one walk over the text in total; an earlier
    // one walks again from the start of its line or of the text.
    diagnostics::Position position(std::size_t offset);

    // The bytes the scans have walked so far: a measure of the work done.
    std::uint64_t scanned_bytes() const { return scanned_; }

private:
    struct Member {
        std::string key;  // decoded
        MemberExtent extent;
    };
    using Members = std::vector<Member>;  // by key, in text order within one key

    const ArrayElements& array(std::size_t open);
    const Members& members(Extent object);

    std::string_view text_;
    std::optional<std::optional<std::size_t>> objects_open_;  // looked for once
    std::map<std::size_t, ArrayElements> arrays_;
    std::map<std::pair<std::size_t, std::size_t>, Members> objects_;
    std::map<std::tuple<std::size_t, std::size_t, std::string>, std::optional<std::size_t>, std::less<>> quoted_;
    std::map<std::pair<std::size_t, std::size_t>, std::optional<std::size_t>> events_;
    // The position walk: the offset reached, its line and that line's start,
    // and the characters from the line's start to the offset.
    std::size_t walked_ = 0;
    std::size_t line_ = 0;
    std::size_t line_start_ = 0;
    std::size_t characters_ = 0;
    std::uint64_t scanned_ = 0;
};

// The range of an element's first character: from its start to the smaller
// of start + 1 and its end.
diagnostics::Range element_start_range(SourceIndex& index, Extent element);

// The range of the key `key` (without its quotes), or of its value (a string
// with its quotes), in element `object_index` of the root "objects" array.
std::optional<diagnostics::Range> json_path_span(std::string_view text, std::size_t object_index,
                                                 std::string_view key);
std::optional<diagnostics::Range> json_path_value_span(std::string_view text, std::size_t object_index,
                                                       std::string_view key);

// The diagnostic with a range on the root key `key` (without its quotes): the
// member of the root object, or, when that is not found, the first quoted
// occurrence of the key anywhere. Unchanged when neither is found.
diagnostics::Diagnostic with_root_key_range(diagnostics::Diagnostic diagnostic, std::string_view text,
                                            std::string_view key);

// The range of the key (without its quotes) reached from the root object
// through the members `keys`, each inside the object value of the one
// before: {"themes", "dark", "dynamc"} is the key "dynamc" of the theme
// "dark". Nothing when one is not found.
std::optional<diagnostics::Range> member_key_range(SourceIndex& index, std::span<const std::string_view> keys);

// The diagnostic with path "$.objects[{i}].{key}", object index and property
// set, and the range of the key when the text holds it (else the range stays).
diagnostics::Diagnostic locate_object_field(diagnostics::Diagnostic diagnostic, std::string_view text,
                                            std::size_t object_index, std::string_view key);

// The event and its key that a path "...events[N].K" names (the first
// ".events[" of the path; N decimal, optionally after a "+").
struct EventKey {
    std::size_t event;
    std::string_view key;  // the rest of the path after "]."
};
std::optional<EventKey> event_key_of(std::string_view path);
// The event a path "...events[N]" ends at: about the event as a whole.
std::optional<std::size_t> whole_event_of(std::string_view path);

// The final pass over a list: every diagnostic with an object index and a
// property gets the range of that member's value (unsupported types, schema
// fields) or key (all other codes), or no range when it is not found; a path
// through ".events[N]." narrows it to that key of event N when it is found,
// or to the event's first character when the event does not hold the key.
// One with an object index but no property, on that object's own path
// ("$.objects[3]"), is about the whole object: the range of its first
// character.
void locate_diagnostic_range(std::string_view text, std::span<diagnostics::Diagnostic> diagnostics);
// The same pass on the scans of `index`, which keeps them for later lookups.
void locate_diagnostic_range(SourceIndex& index, std::span<diagnostics::Diagnostic> diagnostics);

// The range of the place `path` names ("$.components.tile.objects[1].fg_colr"),
// walked from the root object: each ".key" a member of the object before
// (where a name itself holds "." or "[", the longest one the object holds),
// each "[n]" an element of the array before (objects and arrays only). The
// last key without its quotes, or its value when `value`; a path ending at
// an element gives the element's first character, and so does one ending at
// a key an event ("events[n]") or a top-level action ("$.actions[n]") does
// not hold. Nothing when a step is not found.
std::optional<diagnostics::Range> path_range(SourceIndex& index, std::string_view path, bool value);
// The same place as an extent of the text.
std::optional<Extent> path_extent(SourceIndex& index, std::string_view path, bool value);

// Every diagnostic of the list placed by its path alone, as path_range finds
// it: at the value for the codes the final pass places at a value, else at
// the key; no range when the path is not found.
void locate_by_path(SourceIndex& index, std::span<diagnostics::Diagnostic> diagnostics);

// Where the JSON reader stopped: the character holding the byte it reports
// (its line from 1 and the bytes of that line it read), one character wide.
diagnostics::Range syntax_error_range(std::string_view text, const json::ParseError& error);

// Ranges made in another text of the same document (a scene written back
// after its components folder was merged in) found again in `author_text`,
// the text of the file the diagnostics name, by the rule that placed them:
// a member of an element of "objects" as the final pass finds it, a root key
// ("$.key"), a key inside root members' objects ("$.themes.dark.dynamc"),
// the first character of an element ("$.objects[N]"), a place in a
// component of the scene or in a top-level action by its path. A range the
// author's text does not hold, or placed by any other rule, is dropped: no
// range is better than one pointing elsewhere.
void relocate_ranges(std::string_view author_text, std::span<diagnostics::Diagnostic> diagnostics);

}  // namespace qenc::project
