#pragma once
// The CSS that drawing editors put into SVG files: style sheets of rules
// with the selectors authors use (type, universal, class, id, attribute
// tests, a few structural pseudo-classes; descendant, child and sibling
// combinators; selector groups), declaration lists with !important, and the
// specificity that orders them. At-rules (such as @media) and their blocks
// are skipped: a drawing has no medium to test them against.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vector/xml.hpp"

namespace qenc::vector::svg::css {

struct Declaration {
    std::string name;   // lower-cased
    std::string value;  // trimmed, without "!important"
    bool important = false;
};

// Declarations of a style attribute or a rule block ("a: b; c: d !important").
std::vector<Declaration> parse_declarations(std::string_view text);

struct AttributeTest {
    enum class Op : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring } op = Op::Exists;
    std::string name;
    std::string value;
};

enum class PseudoClass : std::uint8_t { FirstChild, LastChild, OnlyChild, Root, Never };

// One compound selector: all its tests must hold for one element.
struct Compound {
    std::string type;  // local name; empty for the universal selector
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;
    std::vector<PseudoClass> pseudo;
};

enum class Combinator : std::uint8_t { Descendant, Child, Adjacent, Sibling };

// Compounds from left to right; combinators[i] joins compounds[i] and compounds[i + 1].
struct Selector {
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
    std::uint32_t specificity = 0;  // ids << 20 | classes, attributes, pseudo-classes << 10 | types
};

struct Rule {
    Selector selector;
    std::vector<Declaration> declarations;
    std::size_t order = 0;  // position among all rules of the document
};

// Appends the rules of one style sheet; `order` numbers rules across
// several sheets. A rule whose selector list does not parse is dropped
// whole, as CSS does; a selector group becomes one rule per selector.
void parse_style_sheet(std::string_view text, std::vector<Rule>& rules, std::size_t& order);

// Parses one selector (no groups); false when it is not understood.
bool parse_selector(std::string_view text, Selector& out);

// Bounds the work of matching: every compound tested spends one step.
struct MatchBudget {
    std::uint64_t remaining = 0;
    bool exhausted() const { return remaining == 0; }
};

// Whether the element matches the selector. Spends the budget; once it is
// exhausted every answer is false (the caller reports the exhaustion).
bool matches(const Selector& selector, const xml::Document& doc, std::uint32_t element, MatchBudget& budget);

}  // namespace qenc::vector::svg::css
