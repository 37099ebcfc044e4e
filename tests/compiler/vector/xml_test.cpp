/*
 * Checks the tree that the XML parser builds and the refusals it gives. The first tests read nodes
 * through the document by index, because top_level and children hold indices that doc->node
 * resolves, and they pin namespaces, attribute order and source positions. The XmlRefusal rows
 * then compare whole error messages, positions included, and the last test covers the nesting
 * limit.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "unicode/text.hpp"
#include "vector/xml.hpp"

namespace qenc::vector::xml {
namespace {

TEST(Xml, NamesPositionsAndAttributes) {
    // Columns count characters: "é" and "→" are one column each.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<?pi data here?>\n<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" "
        "xmlns:x=\"http://www.w3.org/1999/xlink\" id=\"é\">\n\t<s:use x:href=\"#a\" b=\"1\" a=\"2\"/><!--→--><g/>\n</s:svg>";
    auto doc = parse(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    ASSERT_EQ(doc->top_level().size(), 2u);
    const Node& pi = doc->node(doc->top_level()[0]);
    EXPECT_EQ(pi.kind, NodeKind::ProcessingInstruction);
    EXPECT_EQ(pi.local, "pi");
    EXPECT_EQ(pi.text, "data here");
    EXPECT_EQ(pi.line, 2u);
    const Node& root = doc->node(doc->root());
    EXPECT_EQ(root.ns, kSvgNamespace);
    EXPECT_EQ(root.local, "svg");
    EXPECT_EQ(doc->attr(doc->root(), "id"), "é");
    // The line breaks inside the root can yield children that are not elements, so the elements
    // are collected first and then addressed by position.
    std::vector<std::uint32_t> elements;
    for (const std::uint32_t c : root.children) {
        if (doc->node(c).is_element()) elements.push_back(c);
    }
    ASSERT_EQ(elements.size(), 2u);
    const Node& use = doc->node(elements[0]);
    EXPECT_EQ(use.local, "use");
    EXPECT_EQ(use.line, 4u);
    // The leading tab counts as one column, so the tag starts at column 2.
    EXPECT_EQ(use.column, 2u);
    ASSERT_EQ(use.attributes.size(), 3u);
    EXPECT_EQ(use.attributes[0].ns, kXlinkNamespace);
    EXPECT_EQ(use.attributes[0].local, "href");
    EXPECT_EQ(use.attributes[1].local, "b");  // document order
    EXPECT_EQ(use.attributes[2].local, "a");
    EXPECT_NE(doc->attribute(elements[0], kXlinkNamespace, "href"), nullptr);
    // A lookup without a namespace does not find the prefixed href; only the call above, which
    // passes the namespace, does.
    EXPECT_FALSE(doc->attr(elements[0], "href").has_value());
    const Node& g = doc->node(elements[1]);
    // The document binds only prefixes and sets no default namespace, so the unprefixed element
    // has an empty one.
    EXPECT_EQ(g.ns, "");
    // The use tag fills columns 2 to 33 and the comment 34 to 41, with its arrow as one column.
    // Counting bytes would give 44.
    EXPECT_EQ(g.column, 42u);
    EXPECT_EQ(g.parent, doc->root());
}

TEST(Xml, ColumnsCountCharactersNotBytes) {
    auto doc = parse("<svg><title>ééé</title><g/></svg>");
    ASSERT_TRUE(doc.has_value());
    const Node& root = doc->node(doc->root());
    // The tag follows 5 + 7 + 3 + 8 = 23 characters. Each accented letter takes two bytes, so a
    // byte count would give 27.
    EXPECT_EQ(doc->node(root.children[1]).column, 24u);
}

TEST(Xml, TextMergesAcrossCdata) {
    auto doc = parse("<svg><style>a{} <![CDATA[b{}]]> &amp;&#x41;</style></svg>");
    ASSERT_TRUE(doc.has_value());
    const std::uint32_t style = doc->node(doc->root()).children[0];
    // Plain text, the CDATA section and both kinds of reference join into one string, with the
    // spaces around the section kept.
    EXPECT_EQ(doc->text_content(style), "a{} b{} &A");
}

struct XmlErrorRow {
    const char* text;
    const char* message;
};

void PrintTo(const XmlErrorRow& row, std::ostream* os) { *os << qenc::text::quoted(row.text); }

class XmlRefusal : public ::testing::TestWithParam<XmlErrorRow> {};

TEST_P(XmlRefusal, Message) {
    auto doc = parse(GetParam().text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message, GetParam().message);
}

// Columns start at 1 and point at the spot where parsing fails: just past the end for an unclosed
// element, at the name inside a mismatched end tag, at the second of two equal attributes, and at
// the closing bracket of a document type declaration.
INSTANTIATE_TEST_SUITE_P(
    Rows, XmlRefusal,
    ::testing::Values(XmlErrorRow{"", "no element found at line 1 column 1"},
                      XmlErrorRow{"<svg>", "no element found at line 1 column 6"},
                      XmlErrorRow{"<svg></g>", "mismatched tag at line 1 column 8"},
                      XmlErrorRow{"<svg/><svg/>", "junk after document element at line 1 column 7"},
                      XmlErrorRow{"<svg>&nbsp;</svg>", "undefined entity at line 1 column 6"},
                      XmlErrorRow{"<svg a='1' a='2'/>", "duplicate attribute at line 1 column 12"},
                      XmlErrorRow{"<a:svg/>", "unbound prefix at line 1 column 1"},
                      XmlErrorRow{"<!DOCTYPE svg><svg/>", "document type declarations are not allowed at line 1 column 14"},
                      XmlErrorRow{"<!DOCTYPE svg SYSTEM \"http://x/y.dtd\"><svg/>",
                                  "document type declarations are not allowed at line 1 column 38"}));

TEST(Xml, DepthIsLimited) {
    std::string ok, deep;
    for (std::size_t i = 0; i < kMaxDepth; ++i) ok += "<g>";
    for (std::size_t i = 0; i < kMaxDepth; ++i) ok += "</g>";
    EXPECT_TRUE(parse(ok).has_value());
    for (std::size_t i = 0; i < 100000; ++i) deep += "<g>";
    auto refused = parse(deep);
    ASSERT_FALSE(refused.has_value());
    // Each tag is 3 characters long, so 256 levels fill 768 columns and the 257th tag starts at
    // 769. The depth error comes before the missing end tags could be noticed.
    EXPECT_EQ(refused.error().message, "elements nest deeper than 256 levels at line 1 column 769");
}

}  // namespace
}  // namespace qenc::vector::xml
