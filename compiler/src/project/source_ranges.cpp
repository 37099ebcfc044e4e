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

// Whether the quoted key (quotes included) decodes to `key`; nothing when it
// does not decode. Keys without escapes and controls are their own decoding,
// which spares the reader (and an allocation) for nearly every key.
std::optional<bool> key_equals(std::string_view quoted, std::string_view key) {
    const std::string_view raw = quoted.substr(1, quoted.size() - 2);
    const bool plain = std::none_of(raw.begin(), raw.end(), [](char c) {
        return c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) {
        if (!utf8::is_valid(raw)) return std::nullopt;
        return raw == key;
    }
    auto decoded = json::parse(quoted);
    if (!decoded || !decoded->is_string()) return std::nullopt;
    return decoded->get_ref<const std::string&>() == key;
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
                    at_ = text_.size();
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

ObjectElements::ObjectElements(std::string_view text) {
    const auto open = objects_array_open(text);
    if (!open) return;
    ElementScanner scanner(text, *open);
    while (const auto closed = scanner.next()) {
        // An element that closes twice (text that is not JSON) is found
        // at its first close, as the single lookup finds it.
        if (closed_.empty() || closed_.back().index != closed->index) {
            closed_.push_back(Closed{closed->index, closed->extent});
        }
    }
}

std::optional<Extent> ObjectElements::element(std::size_t index) const {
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

// The key `key` (without quotes) inside the object [start, end): as a member
// of that object, else its first quoted occurrence there.
std::optional<Extent> key_in_object(std::string_view text, std::string_view key, std::size_t start, std::size_t end) {
    if (const auto member = find_object_member(text, key, start, end)) return key_text(*member);
    if (const auto at = find_quoted_key(text, key, start, end)) return Extent{*at, *at + key.size()};
    return std::nullopt;
}

// For a path "...events[N].K...", the key K inside event N of the element.
std::optional<Extent> event_key_extent(std::string_view text, Extent element, std::string_view path) {
    const std::size_t marker = path.find(kEventsMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view rest = path.substr(marker + kEventsMarker.size());
    const std::size_t close = rest.find("].");
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view number = rest.substr(0, close);
    const std::string_view key = rest.substr(close + 2);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t event_index = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), event_index);
    if (parsed.ec != std::errc() || event_index > std::numeric_limits<std::size_t>::max()) return std::nullopt;

    const auto events = find_quoted_key(text, kEventsKey, element.start, element.end);
    if (!events) return std::nullopt;
    const std::size_t open = text.find('[', *events);
    if (open == std::string_view::npos || open >= element.end) return std::nullopt;
    const auto event = array_element_extent(text, open, static_cast<std::size_t>(event_index));
    if (!event) return std::nullopt;
    return key_in_object(text, key, event->start, event->end);
}

bool locates_value(std::string_view code) {
    return code == "QENC-RS-UNSUPPORTED-TYPE" || code == "QENC-RS-SCHEMA-FIELD";
}

std::uint32_t saturate_u32(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

Range range_of(std::string_view text, Extent extent) {
    return Range{line_character_at(text, extent.start), line_character_at(text, extent.end)};
}

// Positions of many offsets in one walk over the text, in ascending order:
// the same positions line_character_at gives, without rescanning the text
// from its start for each.
void positions_of(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& offsets,
                  std::vector<Position>& out) {
    std::sort(offsets.begin(), offsets.end());
    out.resize(offsets.size());
    std::size_t at = 0;
    std::size_t line = 0;
    std::size_t line_start = 0;
    std::size_t characters = 0;  // from line_start to at
    for (const auto& [target, slot] : offsets) {
        const std::size_t offset = std::min(target, text.size());
        bool new_line = false;
        for (;;) {
            const std::size_t lf = text.find('\n', at);
            if (lf == std::string_view::npos || lf >= offset) break;
            ++line;
            line_start = at = lf + 1;
            new_line = true;
        }
        characters = new_line ? utf8::char_count(text.substr(line_start, offset - line_start))
                              : characters + utf8::char_count(text.substr(at, offset - at));
        at = offset;
        out[slot] = Position{saturate_u32(line), saturate_u32(characters)};
    }
}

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
    limit = std::min(limit, text.size());
    if (start >= limit || text[start] != '{' || start + 1 >= limit) return std::nullopt;
    std::optional<MemberExtent> found;
    std::size_t at = start + 1;
    for (;;) {
        at = skip_space(text, at, limit);
        if (at >= limit) return std::nullopt;
        if (text[at] == '}') return found;
        if (text[at] != '"') return std::nullopt;
        const auto key_extent = json_value_extent(text, at, limit);
        if (!key_extent) return std::nullopt;
        const auto equal = key_equals(text.substr(key_extent->start, key_extent->end - key_extent->start), key);
        if (!equal) return std::nullopt;
        at = skip_space(text, key_extent->end, limit);
        if (at >= limit || text[at] != ':') return std::nullopt;
        at = skip_space(text, at + 1, limit);
        const auto value = json_value_extent(text, at, limit);
        if (!value) return std::nullopt;
        if (*equal) {
            // A key given twice has no one place.
            if (found) return std::nullopt;
            found = MemberExtent{*key_extent, *value};
        }
        at = skip_space(text, value->end, limit);
        if (at >= limit) return std::nullopt;
        if (text[at] == '}') return found;
        if (text[at] != ',') return std::nullopt;
        ++at;
    }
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
    const std::size_t root = text.find('{');
    if (root != std::string_view::npos) {
        if (const auto member = find_object_member(text, key, root, text.size())) {
            diagnostic.range = range_of(text, key_text(*member));
            return diagnostic;
        }
    }
    if (const auto at = find_quoted_key(text, key, 0, text.size())) {
        diagnostic.range = range_of(text, Extent{*at, *at + key.size()});
    }
    return diagnostic;
}

Diagnostic locate_object_field(Diagnostic diagnostic, std::string_view text, std::size_t object_index,
                               std::string_view key) {
    Diagnostic located = std::move(diagnostic)
                             .at_path(fmt::format("$.objects[{}].{}", object_index, key))
                             .at_object(saturate_u32(object_index), key);
    if (auto range = json_path_span(text, object_index, key)) located.range = *range;
    return located;
}

void locate_diagnostic_range(std::string_view text, std::span<Diagnostic> diagnostics) {
    std::optional<ObjectElements> elements;  // built when first needed
    // (offset, slot): slot 2k is the start and 2k + 1 the end of located[k].
    std::vector<std::pair<std::size_t, std::size_t>> offsets;
    std::vector<std::size_t> located;
    for (std::size_t d = 0; d < diagnostics.size(); ++d) {
        Diagnostic& diagnostic = diagnostics[d];
        if (!diagnostic.object_index || !diagnostic.property) continue;
        diagnostic.range.reset();
        if (!elements) elements.emplace(text);
        const auto element = elements->element(*diagnostic.object_index);
        if (!element) continue;
        auto extent = member_extent(text, *element, *diagnostic.property, locates_value(diagnostic.code));
        if (diagnostic.path && diagnostic.path->find(kEventsMarker) != std::string::npos) {
            if (auto key = event_key_extent(text, *element, *diagnostic.path)) extent = key;
        }
        if (!extent) continue;
        offsets.emplace_back(extent->start, 2 * located.size());
        offsets.emplace_back(extent->end, 2 * located.size() + 1);
        located.push_back(d);
    }
    std::vector<Position> positions;
    positions_of(text, offsets, positions);
    for (std::size_t k = 0; k < located.size(); ++k) {
        diagnostics[located[k]].range = Range{positions[2 * k], positions[2 * k + 1]};
    }
}

Range element_start_range(std::string_view text, Extent element) {
    return Range{line_character_at(text, element.start),
                 line_character_at(text, std::min(element.start + 1, element.end))};
}

void relocate_ranges(std::string_view author_text, std::span<Diagnostic> diagnostics) {
    // Members of objects go through one final pass together, as the lint's do.
    std::vector<Diagnostic> members;
    std::vector<std::size_t> member_slots;
    for (std::size_t d = 0; d < diagnostics.size(); ++d) {
        Diagnostic& diagnostic = diagnostics[d];
        if (!diagnostic.range) continue;
        if (diagnostic.object_index && diagnostic.property) {
            members.push_back(diagnostic);
            member_slots.push_back(d);
            continue;
        }
        diagnostic.range.reset();
        if (!diagnostic.path || !diagnostic.path->starts_with("$.")) continue;
        const std::string_view rest = std::string_view(*diagnostic.path).substr(2);
        if (rest.find_first_of(".[") == std::string_view::npos) {
            diagnostic = with_root_key_range(std::move(diagnostic), author_text, rest);
            continue;
        }
        constexpr std::string_view kElement = "objects[";
        if (!rest.starts_with(kElement) || !rest.ends_with(']')) continue;
        const std::string_view digits = rest.substr(kElement.size(), rest.size() - kElement.size() - 1);
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) continue;
        if (const auto element = object_element_extent(author_text, index)) {
            diagnostic.range = element_start_range(author_text, *element);
        }
    }
    locate_diagnostic_range(author_text, members);
    for (std::size_t k = 0; k < members.size(); ++k) diagnostics[member_slots[k]].range = members[k].range;
}

}  // namespace qenc::project
