#include "project/source_ranges.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "json/json.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;
using diagnostics::Position;
using diagnostics::Range;

namespace {

constexpr std::string_view kObjectsKey = "objects";
constexpr std::string_view kEventsKey = "events";
// The root's list of top-level actions, each an event entry of the object it names.
constexpr std::string_view kActionsKey = "actions";
constexpr std::string_view kEventsMarker = ".events[";

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::size_t skip_space(std::string_view text, std::size_t at, std::size_t limit) {
    while (at < limit && is_space(text[at])) ++at;
    return at;
}

// One past the closing quote of the string opened at `open`, below `limit`.
std::optional<std::size_t> string_end(std::string_view text, std::size_t open, std::size_t limit) {
    for (std::size_t at = open + 1; at < limit; ++at) {
        if (text[at] == '\\') {
            ++at;  // the escaped byte is ordinary
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return std::nullopt;
}

// Keys without escapes and controls are their own decoding, which spares the
// reader (and an allocation) for nearly every key.
bool is_plain_key(std::string_view raw) {
    return std::none_of(raw.begin(), raw.end(),
                        [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// The quoted key (quotes included) decoded; nothing when it does not decode.
std::optional<std::string> decoded_key(std::string_view quoted) {
    const std::string_view raw = quoted.substr(1, quoted.size() - 2);
    if (is_plain_key(raw)) {
        if (!utf8::is_valid(raw)) return std::nullopt;
        return std::string(raw);
    }
    auto decoded = json::parse(quoted);
    if (!decoded || !decoded->is_string()) return std::nullopt;
    return std::move(decoded->get_ref<std::string&>());
}

// Whether the quoted key (quotes included) decodes to `key`; nothing when it
// does not decode.
std::optional<bool> key_equals(std::string_view quoted, std::string_view key) {
    const std::string_view raw = quoted.substr(1, quoted.size() - 2);
    if (is_plain_key(raw)) {
        if (!utf8::is_valid(raw)) return std::nullopt;
        return raw == key;
    }
    const auto decoded = decoded_key(quoted);
    if (!decoded) return std::nullopt;
    return *decoded == key;
}

// Walks the members of the object whose "{" is at `start`, within `limit`,
// handing each key (with its quotes) and value to `visit`, which returns
// false to give up. True when the walk reached the object's "}" without
// giving up; `reached` is where it stopped either way.
template <typename Visit>
bool walk_members(std::string_view text, std::size_t start, std::size_t limit, std::size_t& reached, Visit&& visit) {
    limit = std::min(limit, text.size());
    reached = start;
    if (start >= limit || text[start] != '{' || start + 1 >= limit) return false;
    std::size_t at = start + 1;
    const auto stop = [&](bool closed) {
        reached = std::min(at, limit);
        return closed;
    };
    for (;;) {
        at = skip_space(text, at, limit);
        if (at >= limit) return stop(false);
        if (text[at] == '}') {
            ++at;
            return stop(true);
        }
        if (text[at] != '"') return stop(false);
        const auto key = json_value_extent(text, at, limit);
        if (!key) return stop(false);
        at = skip_space(text, key->end, limit);
        if (at >= limit || text[at] != ':') return stop(false);
        at = skip_space(text, at + 1, limit);
        const auto value = json_value_extent(text, at, limit);
        if (!value) return stop(false);
        at = value->end;
        if (!visit(*key, *value)) return stop(false);
        at = skip_space(text, at, limit);
        if (at >= limit) return stop(false);
        if (text[at] == '}') {
            ++at;
            return stop(true);
        }
        if (text[at] != ',') return stop(false);
        ++at;
    }
}

// The elements of one array as they close, in text order. An element counts
// from the commas at depth 0; only objects and arrays close, and their
// extent runs from their first bracket to the matching one.
class ElementScanner {
public:
    struct Closed {
        std::size_t index;
        Extent extent;
    };

    ElementScanner(std::string_view text, std::size_t open)
        : text_(text), at_(open < text.size() ? open + 1 : text.size()) {}

    // The next element that closes at depth 0; nothing once the array or
    // the text ends.
    std::optional<Closed> next() {
        if (ended_) return std::nullopt;
        for (; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (in_string_) {
                if (c == '\\') ++at_;
                else if (c == '"') in_string_ = false;
                continue;
            }
            if (is_space(c)) continue;
            switch (c) {
            case '"':
                in_string_ = true;
                break;
            case ',':
                if (depth_ == 0) {
                    ++count_;
                    started_ = false;
                } else {
                    begin();
                }
                break;
            case '{':
            case '[':
                begin();
                ++depth_;
                break;
            case '}':
            case ']':
                if (depth_ == 0) {
                    ended_ = true;
                    return std::nullopt;
                }
                if (--depth_ == 0) {
                    started_ = false;
                    const std::size_t end = ++at_;
                    return Closed{count_, Extent{start_, end}};
                }
                break;
            default:
                begin();
                break;
            }
        }
        return std::nullopt;
    }

    // Where the scan is: the array's closing bracket once it ended.
    std::size_t position() const { return at_; }

private:
    void begin() {
        if (!started_) {
            start_ = at_;
            started_ = true;
        }
    }

    std::string_view text_;
    std::size_t at_;
    std::size_t depth_ = 0;
    std::size_t count_ = 0;
    std::size_t start_ = 0;
    bool started_ = false;
    bool in_string_ = false;
    bool ended_ = false;
};

// The value offset of the root object's "objects" member.
std::optional<std::size_t> objects_array_open(std::string_view text) {
    const std::size_t root = text.find('{');
    if (root == std::string_view::npos) return std::nullopt;
    const auto objects = find_object_member(text, kObjectsKey, root, text.size());
    if (!objects) return std::nullopt;
    return objects->value.start;
}

std::optional<Extent> object_element_extent(std::string_view text, std::size_t object_index) {
    const auto open = objects_array_open(text);
    if (!open) return std::nullopt;
    return array_element_extent(text, *open, object_index);
}

}  // namespace

ArrayElements::ArrayElements(std::string_view text, std::size_t open) {
    ElementScanner scanner(text, open);
    while (const auto closed = scanner.next()) {
        // An element that closes twice (text that is not JSON) is found
        // at its first close, as the single lookup finds it.
        if (closed_.empty() || closed_.back().index != closed->index) {
            closed_.push_back(Closed{closed->index, closed->extent});
        }
    }
    scanned_ = scanner.position() > open ? scanner.position() - open : 0;
}

std::optional<Extent> ArrayElements::element(std::size_t index) const {
    const auto it = std::lower_bound(closed_.begin(), closed_.end(), index,
                                     [](const Closed& c, std::size_t i) { return c.index < i; });
    if (it == closed_.end() || it->index != index) return std::nullopt;
    return it->extent;
}

namespace {

// The key's characters, without its quotes.
Extent key_text(const MemberExtent& member) { return Extent{member.key.start + 1, member.key.end - 1}; }

// The key (without quotes) or the value of member `key` of an element.
std::optional<Extent> member_extent(std::string_view text, Extent element, std::string_view key, bool value) {
    const auto member = find_object_member(text, key, element.start, element.end);
    if (!member) return std::nullopt;
    return value ? member->value : key_text(*member);
}

// The event a path names at its first ".events[" (N decimal, optionally
// after a "+"), and the rest of the path after its closing "]".
std::optional<std::pair<std::size_t, std::string_view>> event_in_path(std::string_view path) {
    const std::size_t marker = path.find(kEventsMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view rest = path.substr(marker + kEventsMarker.size());
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view number = rest.substr(0, close);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t event_index = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), event_index);
    if (parsed.ec != std::errc() || event_index > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return std::pair{static_cast<std::size_t>(event_index), rest.substr(close + 1)};
}

}  // namespace

std::optional<EventKey> event_key_of(std::string_view path) {
    const auto named = event_in_path(path);
    if (!named || !named->second.starts_with('.')) return std::nullopt;
    return EventKey{named->first, named->second.substr(1)};
}

std::optional<std::size_t> whole_event_of(std::string_view path) {
    const auto named = event_in_path(path);
    if (!named || !named->second.empty()) return std::nullopt;
    return named->first;
}

namespace {

Extent first_character(Extent element) { return Extent{element.start, std::min(element.start + 1, element.end)}; }

// For a path "...events[N].K...", the key K inside event N of the element:
// as a member of the event, else its first quoted occurrence there. A key
// the event does not hold (a target it lacks) is about the event as a
// whole: its first character.
std::optional<Extent> event_key_extent(SourceIndex& index, Extent element, std::string_view path) {
    const auto named = event_key_of(path);
    if (!named) return std::nullopt;
    const auto open = index.events_array(element);
    if (!open) return std::nullopt;
    const auto event = index.array_element(*open, named->event);
    if (!event) return std::nullopt;
    if (const auto member = index.member(*event, named->key)) return key_text(*member);
    if (const auto at = index.quoted_key(*event, named->key)) return Extent{*at, *at + named->key.size()};
    return first_character(*event);
}

bool locates_value(std::string_view code) {
    return code == "QENC-RS-UNSUPPORTED-TYPE" || code == "QENC-RS-SCHEMA-FIELD" || code == "QENC-RS-COMPONENT-PARAM";
}

// A diagnostic about an object as a whole: its object index without a
// property, on the path of that very object ("$.objects[3]").
bool about_whole_object(const Diagnostic& diagnostic) {
    return diagnostic.object_index && !diagnostic.property && diagnostic.path &&
           *diagnostic.path == fmt::format("$.objects[{}]", *diagnostic.object_index);
}

// Where the final pass places a diagnostic with an object index and a
// property, or about a whole object (at its first character).
std::optional<Extent> located_extent(SourceIndex& index, const Diagnostic& diagnostic) {
    const auto element = index.object_element(*diagnostic.object_index);
    if (!element) return std::nullopt;
    if (!diagnostic.property) return first_character(*element);
    std::optional<Extent> extent;
    if (const auto member = index.member(*element, *diagnostic.property)) {
        extent = locates_value(diagnostic.code) ? member->value : key_text(*member);
    }
    if (diagnostic.path && diagnostic.path->find(kEventsMarker) != std::string::npos) {
        if (auto key = event_key_extent(index, *element, *diagnostic.path)) extent = key;
    }
    return extent;
}

// The root key `key` (without quotes): the member of the root object, else
// the first quoted occurrence of the key anywhere.
std::optional<Extent> root_key_extent(SourceIndex& index, std::string_view key) {
    const std::string_view text = index.text();
    if (const std::size_t root = text.find('{'); root != std::string_view::npos) {
        if (const auto member = index.member(Extent{root, text.size()}, key)) return key_text(*member);
    }
    if (const auto at = index.quoted_key(Extent{0, text.size()}, key)) return Extent{*at, *at + key.size()};
    return std::nullopt;
}

// The key (without its quotes) reached from the root object through the
// members `keys`, each inside the object value of the one before.
std::optional<Extent> member_key_extent(SourceIndex& index, std::span<const std::string_view> keys) {
    const std::string_view text = index.text();
    const std::size_t root = text.find('{');
    if (root == std::string_view::npos || keys.empty()) return std::nullopt;
    Extent object{root, text.size()};
    std::optional<MemberExtent> member;
    for (const std::string_view key : keys) {
        if (member) {
            if (member->value.start >= text.size() || text[member->value.start] != '{') return std::nullopt;
            object = member->value;
        }
        member = index.member(object, key);
        if (!member) return std::nullopt;
    }
    return key_text(*member);
}

std::uint32_t saturate_u32(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

Range range_of(std::string_view text, Extent extent) {
    return Range{line_character_at(text, extent.start), line_character_at(text, extent.end)};
}

// Ranges of many diagnostics gathered first, then found in one ascending
// walk over the text, whatever the order of the diagnostics.
class RangeBatch {
public:
    void add(std::size_t slot, Extent extent) {
        offsets_.emplace_back(extent.start, 2 * slots_.size());
        offsets_.emplace_back(extent.end, 2 * slots_.size() + 1);
        slots_.push_back(slot);
    }

    void apply(SourceIndex& index, std::span<Diagnostic> diagnostics) {
        std::sort(offsets_.begin(), offsets_.end());
        std::vector<Position> positions(offsets_.size());
        for (const auto& [offset, k] : offsets_) positions[k] = index.position(offset);
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            diagnostics[slots_[k]].range = Range{positions[2 * k], positions[2 * k + 1]};
        }
    }

private:
    // (offset, k): k = 2j is the start and 2j + 1 the end of slots_[j].
    std::vector<std::pair<std::size_t, std::size_t>> offsets_;
    std::vector<std::size_t> slots_;
};

}  // namespace

Position line_character_at(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return Position{saturate_u32(lines), saturate_u32(utf8::char_count(before.substr(line_start)))};
}

std::optional<std::size_t> find_quoted_key(std::string_view text, std::string_view key, std::size_t from,
                                           std::size_t to) {
    to = std::min(to, text.size());
    if (from >= to) return std::nullopt;
    std::string pattern;
    pattern.reserve(key.size() + 2);
    pattern.push_back('"');
    pattern.append(key);
    pattern.push_back('"');
    const std::size_t at = text.substr(from, to - from).find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    return from + at + 1;
}

std::optional<Extent> json_value_extent(std::string_view text, std::size_t start, std::size_t limit) {
    limit = std::min(limit, text.size());
    if (start >= limit) return std::nullopt;
    const char first = text[start];
    if (first == '"') {
        const auto end = string_end(text, start, limit);
        if (!end) return std::nullopt;
        return Extent{start, *end};
    }
    if (first == '[' || first == '{') {
        const char close = first == '[' ? ']' : '}';
        std::size_t depth = 0;
        for (std::size_t at = start; at < limit; ++at) {
            const char c = text[at];
            if (c == '"') {
                const auto end = string_end(text, at, limit);
                if (!end) return std::nullopt;
                at = *end - 1;
            } else if (c == first) {
                ++depth;
            } else if (c == close && --depth == 0) {
                return Extent{start, at + 1};
            }
        }
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < limit && !is_space(text[end]) && text[end] != ',' && text[end] != ']' && text[end] != '}') ++end;
    if (end == start) return std::nullopt;
    return Extent{start, end};
}

std::optional<MemberExtent> find_object_member(std::string_view text, std::string_view key, std::size_t start,
                                               std::size_t limit) {
    std::optional<MemberExtent> found;
    std::size_t reached = 0;
    const bool closed = walk_members(text, start, limit, reached, [&](Extent key_extent, Extent value) {
        const auto equal = key_equals(text.substr(key_extent.start, key_extent.end - key_extent.start), key);
        if (!equal) return false;
        if (*equal) {
            // A key given twice has no one place.
            if (found) return false;
            found = MemberExtent{key_extent, value};
        }
        return true;
    });
    if (!closed) return std::nullopt;
    return found;
}

std::optional<Extent> array_element_extent(std::string_view text, std::size_t open, std::size_t index) {
    ElementScanner scanner(text, open);
    while (const auto closed = scanner.next()) {
        if (closed->index == index) return closed->extent;
        if (closed->index > index) return std::nullopt;  // counts only grow
    }
    return std::nullopt;
}

std::optional<Range> json_path_span(std::string_view text, std::size_t object_index, std::string_view key) {
    const auto element = object_element_extent(text, object_index);
    if (!element) return std::nullopt;
    const auto extent = member_extent(text, *element, key, false);
    if (!extent) return std::nullopt;
    return range_of(text, *extent);
}

std::optional<Range> json_path_value_span(std::string_view text, std::size_t object_index, std::string_view key) {
    const auto element = object_element_extent(text, object_index);
    if (!element) return std::nullopt;
    const auto extent = member_extent(text, *element, key, true);
    if (!extent) return std::nullopt;
    return range_of(text, *extent);
}

Diagnostic with_root_key_range(Diagnostic diagnostic, std::string_view text, std::string_view key) {
    SourceIndex index(text);
    if (const auto extent = root_key_extent(index, key)) {
        diagnostic.range = Range{index.position(extent->start), index.position(extent->end)};
    }
    return diagnostic;
}

std::optional<Range> member_key_range(SourceIndex& index, std::span<const std::string_view> keys) {
    const auto extent = member_key_extent(index, keys);
    if (!extent) return std::nullopt;
    return Range{index.position(extent->start), index.position(extent->end)};
}

Diagnostic locate_object_field(Diagnostic diagnostic, std::string_view text, std::size_t object_index,
                               std::string_view key) {
    Diagnostic located = std::move(diagnostic)
                             .at_path(fmt::format("$.objects[{}].{}", object_index, key))
                             .at_object(saturate_u32(object_index), key);
    if (auto range = json_path_span(text, object_index, key)) located.range = *range;
    return located;
}

std::optional<Extent> SourceIndex::object_element(std::size_t index) {
    if (!objects_open_) {
        objects_open_.emplace();
        if (const std::size_t root = text_.find('{'); root != std::string_view::npos) {
            if (const auto objects = member(Extent{root, text_.size()}, kObjectsKey)) {
                *objects_open_ = objects->value.start;
            }
        }
    }
    if (!*objects_open_) return std::nullopt;
    return array_element(**objects_open_, index);
}

std::optional<Extent> SourceIndex::array_element(std::size_t open, std::size_t index) {
    return array(open).element(index);
}

const ArrayElements& SourceIndex::array(std::size_t open) {
    auto it = arrays_.find(open);
    if (it == arrays_.end()) {
        it = arrays_.emplace(open, ArrayElements(text_, open)).first;
        scanned_ += it->second.scanned_bytes();
    }
    return it->second;
}

const SourceIndex::Members& SourceIndex::members(Extent object) {
    const auto [it, inserted] = objects_.try_emplace(std::pair(object.start, object.end));
    Members& table = it->second;
    if (!inserted) return table;
    std::size_t reached = object.start;
    const bool closed = walk_members(text_, object.start, object.end, reached, [&](Extent key, Extent value) {
        auto decoded = decoded_key(text_.substr(key.start, key.end - key.start));
        if (!decoded) return false;
        table.push_back(Member{std::move(*decoded), MemberExtent{key, value}});
        return true;
    });
    scanned_ += reached - object.start;
    // An object that does not scan, or holds a key that does not decode, has
    // no members to find, as for the single lookup.
    if (!closed) table.clear();
    std::stable_sort(table.begin(), table.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    return table;
}

std::optional<MemberExtent> SourceIndex::member(Extent object, std::string_view key) {
    const Members& table = members(object);
    const auto first = std::lower_bound(table.begin(), table.end(), key,
                                        [](const Member& m, std::string_view k) { return m.key < k; });
    // A key given twice has no one place.
    if (first == table.end() || first->key != key) return std::nullopt;
    if (std::next(first) != table.end() && std::next(first)->key == key) return std::nullopt;
    return first->extent;
}

std::optional<std::size_t> SourceIndex::quoted_key(Extent within, std::string_view key) {
    const auto lookup = std::tuple(within.start, within.end, key);
    auto it = quoted_.find(lookup);
    if (it == quoted_.end()) {
        const auto found = find_quoted_key(text_, key, within.start, within.end);
        const std::size_t to = std::min(within.end, text_.size());
        const std::size_t searched_to = found ? *found + key.size() + 1 : to;
        scanned_ += searched_to > within.start ? searched_to - within.start : 0;
        it = quoted_.emplace(std::tuple(within.start, within.end, std::string(key)), found).first;
    }
    return it->second;
}

std::optional<std::size_t> SourceIndex::events_array(Extent element) {
    const auto [it, inserted] = events_.try_emplace(std::pair(element.start, element.end));
    if (!inserted) return it->second;
    const auto events = quoted_key(element, kEventsKey);
    if (!events) return std::nullopt;
    const std::size_t end = std::min(element.end, text_.size());
    const std::size_t open = text_.substr(0, end).find('[', *events);
    scanned_ += (open == std::string_view::npos ? end : open) - *events;
    if (open != std::string_view::npos) it->second = open;
    return it->second;
}

Position SourceIndex::position(std::size_t offset) {
    const std::size_t target = std::min(offset, text_.size());
    if (target < walked_) {
        // Back to the start of the line, or of the text when before it.
        if (target < line_start_) line_ = line_start_ = 0;
        walked_ = line_start_;
        characters_ = 0;
    }
    scanned_ += target - walked_;
    // Line feeds are looked for only below the target, so positions on one
    // long line do not each search the rest of the text.
    const std::string_view before = text_.substr(0, target);
    for (;;) {
        const std::size_t lf = before.find('\n', walked_);
        if (lf == std::string_view::npos) break;
        ++line_;
        line_start_ = walked_ = lf + 1;
        characters_ = 0;
    }
    characters_ += utf8::char_count(text_.substr(walked_, target - walked_));
    walked_ = target;
    return Position{saturate_u32(line_), saturate_u32(characters_)};
}

void locate_diagnostic_range(std::string_view text, std::span<Diagnostic> diagnostics) {
    SourceIndex index(text);
    locate_diagnostic_range(index, diagnostics);
}

void locate_diagnostic_range(SourceIndex& index, std::span<Diagnostic> diagnostics) {
    RangeBatch batch;
    for (std::size_t d = 0; d < diagnostics.size(); ++d) {
        Diagnostic& diagnostic = diagnostics[d];
        if (!(diagnostic.object_index && diagnostic.property) && !about_whole_object(diagnostic)) continue;
        diagnostic.range.reset();
        if (const auto extent = located_extent(index, diagnostic)) batch.add(d, *extent);
    }
    batch.apply(index, diagnostics);
}

Range element_start_range(SourceIndex& index, Extent element) {
    const Extent first = first_character(element);
    return Range{index.position(first.start), index.position(first.end)};
}

namespace {

// The key `rest` begins with (after its "."), as a member of `object`: the
// longest candidate ending at a "." or "[" of the path or at its end that
// the object holds, so that a name holding those characters is found whole.
std::optional<std::pair<MemberExtent, std::size_t>> path_member(SourceIndex& index, Extent object,
                                                                std::string_view rest) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 1; at < rest.size(); ++at) {
        if (rest[at] == '.' || rest[at] == '[') ends.push_back(at);
    }
    ends.push_back(rest.size());
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        if (const auto member = index.member(object, rest.substr(1, *end - 1))) return std::pair(*member, *end);
    }
    return std::nullopt;
}


}  // namespace

std::optional<Extent> path_extent(SourceIndex& index, std::string_view path, bool value) {
    const std::string_view text = index.text();
    const std::size_t root = text.find('{');
    if (!path.starts_with('$') || root == std::string_view::npos) return std::nullopt;
    Extent node{root, text.size()};
    std::optional<Extent> key;
    bool element = false;
    // Whether the array last entered holds event entries: an "events", or
    // the root's "actions".
    bool entries = false;
    for (std::string_view rest = path.substr(1); !rest.empty();) {
        if (node.start >= text.size()) return std::nullopt;
        if (rest.front() == '.') {
            if (text[node.start] != '{') return std::nullopt;
            const auto found = path_member(index, node, rest);
            if (!found) {
                // A key an event does not hold, as the path's last step: the
                // event as a whole, as in a scene's own objects.
                const bool in_event = element && entries;
                if (in_event && rest.find_first_of(".[", 1) == std::string_view::npos) return first_character(node);
                return std::nullopt;
            }
            const bool at_root = node.start == root;
            node = found->first.value;
            key = key_text(found->first);
            const std::string_view name = text.substr(key->start, key->end - key->start);
            entries = name == kEventsKey || (at_root && name == kActionsKey);
            element = false;
            rest.remove_prefix(found->second);
            continue;
        }
        const std::size_t close = rest.find(']');
        if (rest.front() != '[' || close == std::string_view::npos || text[node.start] != '[') return std::nullopt;
        const std::string_view digits = rest.substr(1, close - 1);
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        const auto found = index.array_element(node.start, n);
        if (!found) return std::nullopt;
        node = *found;
        element = true;
        rest.remove_prefix(close + 1);
    }
    if (element) return first_character(node);
    if (!key) return std::nullopt;
    return value ? node : *key;
}

std::optional<Range> path_range(SourceIndex& index, std::string_view path, bool value) {
    const auto extent = path_extent(index, path, value);
    if (!extent) return std::nullopt;
    return Range{index.position(extent->start), index.position(extent->end)};
}

void locate_by_path(SourceIndex& index, std::span<Diagnostic> diagnostics) {
    RangeBatch batch;
    for (std::size_t d = 0; d < diagnostics.size(); ++d) {
        Diagnostic& diagnostic = diagnostics[d];
        diagnostic.range.reset();
        if (!diagnostic.path) continue;
        if (const auto extent = path_extent(index, *diagnostic.path, locates_value(diagnostic.code))) {
            batch.add(d, *extent);
        }
    }
    batch.apply(index, diagnostics);
}

Range syntax_error_range(std::string_view text, const json::ParseError& error) {
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < error.line; ++line) {
        const std::size_t lf = text.find('\n', line_start);
        if (lf == std::string_view::npos) break;
        line_start = lf + 1;
    }
    const std::size_t offset = std::min(line_start + error.column, text.size());
    std::size_t at = offset > line_start ? offset - 1 : offset;
    while (at > line_start && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    const Position start = line_character_at(text, at);
    return Range{start, Position{start.line, start.character + 1}};
}

void relocate_ranges(std::string_view author_text, std::span<Diagnostic> diagnostics) {
    SourceIndex index(author_text);
    RangeBatch batch;
    for (std::size_t d = 0; d < diagnostics.size(); ++d) {
        Diagnostic& diagnostic = diagnostics[d];
        if (!diagnostic.range) continue;
        diagnostic.range.reset();
        // Members of objects are placed as the lint's final pass places them.
        if (diagnostic.object_index && diagnostic.property) {
            if (const auto extent = located_extent(index, diagnostic)) batch.add(d, *extent);
            continue;
        }
        if (!diagnostic.path || !diagnostic.path->starts_with("$.")) continue;
        // A place inside a component declared in the scene ("$.components.tile.objects[0].x"),
        // or in a top-level action ("$.actions[0].arg").
        if (diagnostic.path->starts_with("$.components.") || diagnostic.path->starts_with("$.actions[")) {
            if (const auto extent = path_extent(index, *diagnostic.path, locates_value(diagnostic.code))) {
                batch.add(d, *extent);
            }
            continue;
        }
        const std::string_view rest = std::string_view(*diagnostic.path).substr(2);
        if (rest.find_first_of(".[") == std::string_view::npos) {
            if (const auto extent = root_key_extent(index, rest)) batch.add(d, *extent);
            continue;
        }
        // A key inside a root member's objects ("$.themes.dark.dynamc").
        if (rest.find('[') == std::string_view::npos) {
            std::vector<std::string_view> keys;
            for (std::size_t from = 0;;) {
                const std::size_t dot = rest.find('.', from);
                keys.push_back(rest.substr(from, dot - from));
                if (dot == std::string_view::npos) break;
                from = dot + 1;
            }
            if (const auto extent = member_key_extent(index, keys)) batch.add(d, *extent);
            continue;
        }
        constexpr std::string_view kElement = "objects[";
        if (!rest.starts_with(kElement) || !rest.ends_with(']')) continue;
        const std::string_view digits = rest.substr(kElement.size(), rest.size() - kElement.size() - 1);
        std::size_t element_index = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), element_index);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) continue;
        if (const auto element = index.object_element(element_index)) batch.add(d, first_character(*element));
    }
    batch.apply(index, diagnostics);
}

}  // namespace qenc::project
