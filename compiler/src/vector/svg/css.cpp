/*
 * Reads CSS text into rules and decides whether a selector hits an element of an XML document.
 * parse_style_sheet strips comments, cuts the sheet into blocks, and hands each comma-separated
 * part of a prelude to parse_selector and the body to parse_declarations, which also works alone
 * on a bare declaration list. Malformed pieces are dropped without an error. matches tests a
 * selector from its last compound leftwards and charges the caller's MatchBudget. Ranking the
 * rules by specificity and order is left to the caller.
 */
#include "vector/svg/css.hpp"

#include <algorithm>

#include "core/utf8.hpp"
#include "vector/css_scan.hpp"

namespace qenc::vector::svg::css {

namespace {

// Longest selector chain accepted: matching recurses once per compound.
constexpr std::size_t kMaxCompounds = 64;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Changes ASCII letters only, so the bytes of a UTF-8 sequence pass through untouched and the
// locale plays no part.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The result is a view into `s` and lives no longer than the text under it. Text that is all space
// gives an empty view.
std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Bytes from 128 up count as name bytes, so a multi-byte UTF-8 character enters a name whole
// without being decoded. The parameter is unsigned because such bytes can be negative as plain
// char and would fail that test. A digit or hyphen is accepted in first place too.
bool is_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c >= 128;
}

// Removes comments and the HTML comment markers that may wrap a sheet,
// leaving strings untouched.
std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
            const std::size_t end = text.find("*/", pos + 2);
            // A comment that is never closed swallows the rest of the text.
            pos = end == std::string_view::npos ? text.size() : end + 2;
            out.push_back(' ');
            continue;
        }
        if (text.substr(pos, 4) == "<!--") {
            // Only the marker goes; the text between the two markers stays and is parsed as CSS.
            pos += 4;
            continue;
        }
        if (text.substr(pos, 3) == "-->") {
            pos += 3;
            continue;
        }
        if (c == '"' || c == '\'') {
            // The string is copied in one piece with its quotes, so a comment opener inside it is
            // not acted on. A backslash skips the next byte as well, which keeps an escaped quote
            // from ending the string.
            const std::size_t start = pos++;
            while (pos < text.size() && text[pos] != c) {
                if (text[pos] == '\\') ++pos;
                ++pos;
            }
            // The loop can run past the end on an unclosed string or a trailing backslash; this
            // brings the position back to the text's size.
            pos = std::min(pos + 1, text.size());
            out.append(text.substr(start, pos - start));
            continue;
        }
        out.push_back(c);
        ++pos;
    }
    return out;
}

// Steps over a backslash escape or a quoted string that starts at `pos`,
// leaving `pos` on the last byte it consumed; false when neither starts there.
bool skip_escape_or_string(std::string_view s, std::size_t& pos) {
    const char c = s[pos];
    if (c == '\\') {
        // Lands on the escaped byte, and the caller's loop increment then steps over it, so an
        // escaped `;` or `{` is not taken for a delimiter.
        ++pos;
        return true;
    }
    if (c == '"' || c == '\'') {
        ++pos;
        while (pos < s.size() && s[pos] != c) {
            if (s[pos] == '\\') ++pos;
            ++pos;
        }
        return true;
    }
    return false;
}

// Position of the first `stop` byte at nesting level 0 of (), [] and
// outside strings; npos when none.
std::size_t find_top_level(std::string_view s, std::size_t from, std::string_view stops) {
    int nesting = 0;
    for (std::size_t pos = from; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (skip_escape_or_string(s, pos)) continue;
        // Tested before the nesting level changes, so a closing bracket can itself be a stop.
        // parse_compound starts just after a '(' and asks for ')': in `a(b)c)` the inner pair is
        // passed at level 1 and the last bracket is returned.
        if (nesting == 0 && stops.find(c) != std::string_view::npos) return pos;
        if (c == '(' || c == '[') ++nesting;
        // A stray closing bracket at level 0 is ignored; a negative level would keep later stops
        // from being seen.
        if ((c == ')' || c == ']') && nesting > 0) --nesting;
    }
    return std::string_view::npos;
}

// End of the block whose '{' is at `open`: the position of its '}' (or the end).
std::size_t block_end(std::string_view s, std::size_t open) {
    int depth = 0;
    for (std::size_t pos = open; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (skip_escape_or_string(s, pos)) continue;
        if (c == '{') ++depth;
        // The brace at `open` raises the depth to 1, so nested blocks are passed over and the
        // match is where the depth returns to 0.
        if (c == '}' && --depth == 0) return pos;
    }
    return s.size();
}

// An identifier at `pos` with escapes decoded; empty when none starts there.
std::string read_name(std::string_view s, std::size_t& pos) {
    std::string out;
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c == '\\') {
            const auto esc = css_unescape(s, pos);
            // An escape that cannot be decoded ends the name with `pos` still on the backslash,
            // and the caller then meets it as an unexpected byte.
            if (!esc) break;
            utf8::append(out, static_cast<char32_t>(esc->first));
            pos = esc->second;
            continue;
        }
        if (!is_name_byte(c)) break;
        out.push_back(static_cast<char>(c));
        ++pos;
    }
    return out;
}

// A quoted string or an identifier (attribute test values).
std::optional<std::string> read_value(std::string_view s, std::size_t& pos) {
    if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
        const char q = s[pos++];
        std::string out;
        while (pos < s.size() && s[pos] != q) {
            if (s[pos] == '\\') {
                const auto esc = css_unescape(s, pos);
                if (esc) {
                    utf8::append(out, static_cast<char32_t>(esc->first));
                    pos = esc->second;
                    continue;
                }
                // An escape that does not decode is dropped together with the byte after it.
                pos += 2;
                continue;
            }
            out.push_back(s[pos++]);
        }
        // The text ended before the closing quote. The test is >= because the step of two above
        // can overshoot the end.
        if (pos >= s.size()) return std::nullopt;
        ++pos;
        return out;
    }
    std::string name = read_name(s, pos);
    // An unquoted value must have at least one byte, while a quoted one may be empty: `[a=""]`
    // parses and `[a=]` does not.
    if (name.empty()) return std::nullopt;
    return name;
}

// Reads an optional type or '*', then a run of ids, classes, attribute tests and pseudo-classes.
// Fails when nothing was read or a part is malformed; `pos` and `out` may then be half advanced,
// so the caller must give up the selector. `specificity` adds up over the whole chain, with types,
// classes and ids weighted ten bits apart: `g.b#a` adds 1 + 1024 + 1048576 = 1049601.
bool parse_compound(std::string_view s, std::size_t& pos, Compound& out, std::uint32_t& specificity) {
    bool any = false;
    if (pos < s.size() && s[pos] == '*') {
        ++pos;
        any = true;
    } else {
        std::size_t p = pos;
        std::string name = read_name(s, p);
        if (!name.empty()) {
            out.type = std::move(name);
            pos = p;
            any = true;
            specificity += 1;
        }
    }
    // A namespace prefix (svg|rect, *|rect): the name after the bar counts.
    if (pos < s.size() && s[pos] == '|' && (pos + 1 >= s.size() || s[pos + 1] != '=')) {
        ++pos;
        if (pos < s.size() && s[pos] == '*') {
            ++pos;
            // The prefix was first read and counted as a type, so `svg|*` takes that point back.
            // In the other branch `svg|rect` keeps the point and `*|rect` gains one, so both end
            // at 1.
            if (!out.type.empty()) specificity -= 1;
            out.type.clear();
        } else {
            std::string name = read_name(s, pos);
            if (name.empty()) return false;
            if (out.type.empty()) specificity += 1;
            out.type = std::move(name);
        }
    }
    for (;;) {
        if (pos >= s.size()) break;
        const char c = s[pos];
        if (c == '#') {
            ++pos;
            std::string id = read_name(s, pos);
            if (id.empty()) return false;
            out.ids.push_back(std::move(id));
            specificity += 1u << 20;
        } else if (c == '.') {
            ++pos;
            std::string cls = read_name(s, pos);
            if (cls.empty()) return false;
            out.classes.push_back(std::move(cls));
            specificity += 1u << 10;
        } else if (c == '[') {
            ++pos;
            while (pos < s.size() && is_space(s[pos])) ++pos;
            AttributeTest test;
            test.name = read_name(s, pos);
            if (test.name.empty()) return false;
            // A bar followed by '=' is the dash-match operator, not a prefix: `[xlink|href]` tests
            // `href`, while `[lang|=en]` goes on to the operator switch.
            if (pos < s.size() && s[pos] == '|' && pos + 1 < s.size() && s[pos + 1] != '=') {
                ++pos;  // a namespace prefix: the local name follows
                test.name = read_name(s, pos);
                if (test.name.empty()) return false;
            }
            while (pos < s.size() && is_space(s[pos])) ++pos;
            // A bracket that closes right after the name leaves the test with its default operator
            // and no value.
            if (pos < s.size() && s[pos] != ']') {
                using Op = AttributeTest::Op;
                const char o = s[pos];
                if (o == '=') {
                    test.op = Op::Equals;
                    ++pos;
                } else if (pos + 1 < s.size() && s[pos + 1] == '=') {
                    switch (o) {
                        case '~': test.op = Op::Includes; break;
                        case '|': test.op = Op::DashMatch; break;
                        case '^': test.op = Op::Prefix; break;
                        case '$': test.op = Op::Suffix; break;
                        case '*': test.op = Op::Substring; break;
                        default: return false;
                    }
                    pos += 2;
                } else {
                    return false;
                }
                while (pos < s.size() && is_space(s[pos])) ++pos;
                auto value = read_value(s, pos);
                if (!value) return false;
                test.value = std::move(*value);
                while (pos < s.size() && is_space(s[pos])) ++pos;
                // Case flags ([a=b i]) are not understood.
            }
            // Anything left between the value and the bracket rejects the selector.
            if (pos >= s.size() || s[pos] != ']') return false;
            ++pos;
            out.attributes.push_back(std::move(test));
            specificity += 1u << 10;
        } else if (c == ':') {
            ++pos;
            const bool element = pos < s.size() && s[pos] == ':';
            if (element) ++pos;
            std::string name = read_name(s, pos);
            if (name.empty()) return false;
            for (char& ch : name) ch = lower(ch);
            if (pos < s.size() && s[pos] == '(') {
                // The argument is skipped unread and the test recorded as Never, so `:not(.a)`
                // parses but matches no element. Because it still parses, the other selectors in
                // its list stay in use.
                const std::size_t close = find_top_level(s, pos + 1, ")");
                if (close == std::string_view::npos) return false;
                pos = close + 1;
                out.pseudo.push_back(PseudoClass::Never);
            } else if (element) {
                out.pseudo.push_back(PseudoClass::Never);
            } else if (name == "first-child") {
                out.pseudo.push_back(PseudoClass::FirstChild);
            } else if (name == "last-child") {
                out.pseudo.push_back(PseudoClass::LastChild);
            } else if (name == "only-child") {
                out.pseudo.push_back(PseudoClass::OnlyChild);
            } else if (name == "root") {
                out.pseudo.push_back(PseudoClass::Root);
            } else {
                // Interaction states (hover, focus, ...) never hold in a static drawing.
                out.pseudo.push_back(PseudoClass::Never);
            }
            specificity += element ? 1u : (1u << 10);
        } else {
            // Any other byte is left for parse_selector to judge as a separator or an error.
            break;
        }
        any = true;
    }
    return any;
}

// Siblings and parents as elements (text and instructions skipped).
std::uint32_t parent_element(const xml::Document& doc, std::uint32_t e) { return doc.node(e).parent; }

// Finds the nearest element before (-1) or after (+1) `e` among its parent's children, passing
// over nodes that are not elements. A node without a parent has no siblings. Each child stepped on
// costs one unit of budget, which bounds the work under a parent with very many children.
std::uint32_t sibling_element(const xml::Document& doc, std::uint32_t e, int direction, MatchBudget& budget) {
    const std::uint32_t parent = doc.node(e).parent;
    if (parent == xml::kNoNode) return xml::kNoNode;
    const auto& kids = doc.node(parent).children;
    const auto it = std::find(kids.begin(), kids.end(), e);
    if (it == kids.end()) return xml::kNoNode;
    // Signed, so that stepping left from index 0 gives -1 and ends the loop; an unsigned index
    // would wrap.
    auto i = static_cast<std::ptrdiff_t>(it - kids.begin());
    for (i += direction; i >= 0 && i < static_cast<std::ptrdiff_t>(kids.size()); i += direction) {
        if (budget.remaining == 0) return xml::kNoNode;
        --budget.remaining;
        const std::uint32_t k = kids[static_cast<std::size_t>(i)];
        if (doc.node(k).is_element()) return k;
    }
    return xml::kNoNode;
}

// Compares whole space-separated words: `ab` is found in `x ab` but not in `abc`. An empty token
// is not found in any list.
bool has_token(std::string_view list, std::string_view token) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && is_space(list[pos])) ++pos;
        std::size_t end = pos;
        while (end < list.size() && !is_space(list[end])) ++end;
        if (end > pos && list.substr(pos, end - pos) == token) return true;
        pos = end;
    }
    return false;
}

// An empty test value is refused where it would hold for any text, since every string starts with,
// ends with and contains the empty string.
bool attribute_holds(const AttributeTest& t, std::string_view v) {
    using Op = AttributeTest::Op;
    switch (t.op) {
        case Op::Exists: return true;
        case Op::Equals: return v == t.value;
        case Op::Includes: return !t.value.empty() && has_token(v, t.value);
        case Op::DashMatch:
            // `en` holds for `en` and `en-US` but not for `english`. The size comparison comes
            // before the index, so the byte read exists.
            return v == t.value || (v.starts_with(t.value) && v.size() > t.value.size() && v[t.value.size()] == '-');
        case Op::Prefix: return !t.value.empty() && v.starts_with(t.value);
        case Op::Suffix: return !t.value.empty() && v.ends_with(t.value);
        case Op::Substring: return !t.value.empty() && v.find(t.value) != std::string_view::npos;
    }
    return false;
}

// Every part has to hold, and an empty type accepts any element. The sibling tests, which spend
// budget, run only once the type, ids, classes and attributes have passed.
bool compound_matches(const Compound& c, const xml::Document& doc, std::uint32_t e, MatchBudget& budget) {
    const xml::Node& n = doc.node(e);
    if (!c.type.empty() && c.type != n.local) return false;
    if (!c.ids.empty()) {
        const auto id = doc.attr(e, "id");
        // All wanted ids are compared with the one id attribute, so `#a#b` cannot match.
        for (const std::string& want : c.ids) {
            if (!id || *id != want) return false;
        }
    }
    if (!c.classes.empty()) {
        const auto cls = doc.attr(e, "class");
        for (const std::string& want : c.classes) {
            if (!cls || !has_token(*cls, want)) return false;
        }
    }
    for (const AttributeTest& t : c.attributes) {
        const auto v = doc.attr(e, t.name);
        if (!v || !attribute_holds(t, *v)) return false;
    }
    for (const PseudoClass p : c.pseudo) {
        switch (p) {
            case PseudoClass::FirstChild:
                if (sibling_element(doc, e, -1, budget) != xml::kNoNode) return false;
                break;
            case PseudoClass::LastChild:
                if (sibling_element(doc, e, +1, budget) != xml::kNoNode) return false;
                break;
            case PseudoClass::OnlyChild:
                if (sibling_element(doc, e, -1, budget) != xml::kNoNode ||
                    sibling_element(doc, e, +1, budget) != xml::kNoNode) {
                    return false;
                }
                break;
            case PseudoClass::Root:
                if (n.parent != xml::kNoNode) return false;
                break;
            case PseudoClass::Never: return false;
        }
    }
    return true;
}

// Tests compounds[index] on `e`, then follows the combinator to its left to find candidates for
// the compound before it. combinators[index - 1] joins compounds index - 1 and index: for `g >
// rect` the call at index 1 tests `rect`, reads combinator 0 and tries `g` on the parent. Each
// call costs one unit, and with none left the answer is false.
bool match_from(const Selector& sel, std::size_t index, const xml::Document& doc, std::uint32_t e,
                MatchBudget& budget) {
    if (budget.remaining == 0) return false;
    --budget.remaining;
    if (!compound_matches(sel.compounds[index], doc, e, budget)) return false;
    if (index == 0) return true;
    switch (sel.combinators[index - 1]) {
        case Combinator::Child: {
            const std::uint32_t p = parent_element(doc, e);
            return p != xml::kNoNode && match_from(sel, index - 1, doc, p, budget);
        }
        case Combinator::Descendant:
            for (std::uint32_t p = parent_element(doc, e); p != xml::kNoNode; p = parent_element(doc, p)) {
                // A failure further left does not settle it, so the walk goes on to the next
                // ancestor. For `a > b c` the nearest `b` may not sit in an `a` while an outer `b`
                // does.
                if (match_from(sel, index - 1, doc, p, budget)) return true;
                // With the budget spent, every further call would fail at once, so the climb stops
                // here.
                if (budget.remaining == 0) return false;
            }
            return false;
        case Combinator::Adjacent: {
            const std::uint32_t s = sibling_element(doc, e, -1, budget);
            return s != xml::kNoNode && match_from(sel, index - 1, doc, s, budget);
        }
        case Combinator::Sibling:
            for (std::uint32_t s = sibling_element(doc, e, -1, budget); s != xml::kNoNode;
                 s = sibling_element(doc, s, -1, budget)) {
                // Unlike Adjacent, which tries just the nearest earlier sibling, this goes on
                // through all the earlier ones until one fits.
                if (match_from(sel, index - 1, doc, s, budget)) return true;
                if (budget.remaining == 0) return false;
            }
            return false;
    }
    return false;
}

}  // namespace

// Items without a colon, a name or a value are skipped and the rest are still read. Duplicates are
// kept in source order for the caller to resolve. Names and values are copied out, because the
// stripped text they are cut from dies with this call.
std::vector<Declaration> parse_declarations(std::string_view text_in) {
    const std::string text = strip_comments(text_in);
    const std::string_view s(text);
    std::vector<Declaration> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // Only a top-level semicolon ends an item, so one inside quotes or `url(...)` stays in the
        // value.
        std::size_t end = find_top_level(s, pos, ";");
        if (end == std::string_view::npos) end = s.size();
        const std::string_view item = s.substr(pos, end - pos);
        pos = end + 1;
        // The first colon splits the item, and later ones belong to the value: `fill: url(a:b)`
        // gives `fill` and `url(a:b)`.
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(item.substr(0, colon));
        std::string_view value = trim(item.substr(colon + 1));
        if (name.empty()) continue;
        Declaration d;
        d.name.reserve(name.size());
        // Only the name is lowered. The value keeps its case, since ids such as the one in
        // `url(#Grad)` are case-sensitive.
        for (const char c : name) d.name.push_back(lower(c));
        // "!important" at the end, with optional space after the bang.
        const std::size_t bang = value.rfind('!');
        if (bang != std::string_view::npos) {
            const std::string_view flag = trim(value.substr(bang + 1));
            // Nine is the length of "important". `red ! Important` is flagged and leaves `red`;
            // with any other text after the bang the value stays whole.
            if (flag.size() == 9) {
                std::string lowered;
                for (const char c : flag) lowered.push_back(lower(c));
                if (lowered == "important") {
                    d.important = true;
                    value = trim(value.substr(0, bang));
                }
            }
        }
        // Tested after the flag is cut off, so `fill: !important` is dropped as well.
        if (value.empty()) continue;
        d.value.assign(value);
        out.push_back(std::move(d));
    }
    return out;
}

// On success `out` holds one combinator fewer than compounds, which match_from relies on for its
// indexing. On failure it may hold part of a chain and must not be used.
bool parse_selector(std::string_view text, Selector& out) {
    out = Selector{};
    const std::string_view s = trim(text);
    if (s.empty()) return false;
    std::size_t pos = 0;
    std::uint32_t specificity = 0;
    for (;;) {
        Compound c;
        if (!parse_compound(s, pos, c, specificity)) return false;
        out.compounds.push_back(std::move(c));
        if (out.compounds.size() > kMaxCompounds) return false;
        bool space = false;
        while (pos < s.size() && is_space(s[pos])) {
            ++pos;
            space = true;
        }
        // Ends before a combinator is stored, so none is left dangling. For `g >` the symbol is
        // consumed, the next parse_compound finds nothing and the selector is rejected.
        if (pos >= s.size()) break;
        // Space alone means descendant. Space around a symbol adds nothing, so `g > rect` and
        // `g>rect` parse alike.
        Combinator comb = Combinator::Descendant;
        const char ch = s[pos];
        if (ch == '>' || ch == '+' || ch == '~') {
            comb = ch == '>' ? Combinator::Child : ch == '+' ? Combinator::Adjacent : Combinator::Sibling;
            ++pos;
            while (pos < s.size() && is_space(s[pos])) ++pos;
        } else if (!space) {
            // Two compounds need a space or a symbol between them; any other leftover byte, as in
            // `g&`, rejects the selector.
            return false;
        }
        out.combinators.push_back(comb);
    }
    out.specificity = specificity;
    return true;
}

// Appends to `rules` and counts `order` on from the caller's value, so passing the same counter
// for several sheets gives later sheets higher numbers.
void parse_style_sheet(std::string_view text_in, std::vector<Rule>& rules, std::size_t& order) {
    const std::string text = strip_comments(text_in);
    const std::string_view s(text);
    std::size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && is_space(s[pos])) ++pos;
        if (pos >= s.size()) break;
        if (s[pos] == '@') {
            // At-rules: up to their ';' or over their block.
            const std::size_t stop = find_top_level(s, pos, ";{");
            if (stop == std::string_view::npos) break;
            // Nothing inside an at-rule is read, so rules nested in `@media` are skipped with it.
            // For an unclosed block, block_end gives the text's size, and the step past it ends
            // the loop.
            pos = s[stop] == ';' ? stop + 1 : block_end(s, stop) + 1;
            continue;
        }
        if (s[pos] == '}') {  // a stray closing brace
            ++pos;
            continue;
        }
        const std::size_t open = find_top_level(s, pos, "{");
        if (open == std::string_view::npos) break;
        const std::size_t close = block_end(s, open);
        const std::string_view prelude = s.substr(pos, open - pos);
        const std::string_view body = s.substr(open + 1, std::min(close, s.size()) - open - 1);
        // Moved on before the selectors are parsed, so each `continue` below resumes after this
        // block.
        pos = close + 1;

        std::vector<Selector> selectors;
        bool valid = true;
        std::size_t from = 0;
        while (valid) {
            // Commas inside brackets or strings do not split the list.
            std::size_t comma = find_top_level(prelude, from, ",");
            if (comma == std::string_view::npos) comma = prelude.size();
            Selector sel;
            valid = parse_selector(prelude.substr(from, comma - from), sel);
            if (valid) selectors.push_back(std::move(sel));
            if (comma >= prelude.size()) break;
            from = comma + 1;
        }
        // One bad selector drops the whole rule, the good ones included. An empty entry counts as
        // bad, so `g, , rect` adds nothing.
        if (!valid) continue;
        const std::vector<Declaration> decls = parse_declarations(body);
        if (decls.empty()) continue;
        // Each selector becomes a rule of its own, because specificity differs between them, with
        // its own copy of the declarations. `g, .a` adds two rules with consecutive order numbers.
        for (Selector& sel : selectors) rules.push_back(Rule{std::move(sel), decls, order++});
    }
}

// Starts at the last compound, the one the element itself must satisfy. The guard keeps size() - 1
// from wrapping on an empty selector. The budget is spent in place, so reusing it shares one limit
// between calls; a false result can mean that it ran out.
bool matches(const Selector& selector, const xml::Document& doc, std::uint32_t element, MatchBudget& budget) {
    if (selector.compounds.empty()) return false;
    return match_from(selector, selector.compounds.size() - 1, doc, element, budget);
}

}  // namespace qenc::vector::svg::css
