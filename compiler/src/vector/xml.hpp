#pragma once
// A small XML document model over expat: elements with namespace-qualified
// names and their attributes in document order, text, processing
// instructions, and the 1-based line and column (in characters) where each
// node starts. Documents are refused when they declare a document type (so
// no entity beyond the five predefined ones can exist and nothing external
// is ever loaded) or nest elements deeper than kMaxDepth.
//
// Nodes live in one array and refer to each other by index, so neither
// building nor destroying a document recurses.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::vector::xml {

inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Deepest element nesting accepted (the root element is at depth 1).
inline constexpr std::size_t kMaxDepth = 256;

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

struct Attribute {
    std::string ns;     // namespace name; empty for none
    std::string local;  // local name
    std::string value;
};

enum class NodeKind : std::uint8_t { Element, Text, ProcessingInstruction };

struct Node {
    NodeKind kind = NodeKind::Element;
    std::uint32_t parent = kNoNode;
    std::uint32_t line = 0;    // 1-based
    std::uint32_t column = 0;  // 1-based, in characters
    // Element: namespace name and local name. Processing instruction: the
    // target in `local`.
    std::string ns;
    std::string local;
    // Text: its characters (adjacent text and CDATA merged). Processing
    // instruction: its data.
    std::string text;
    std::vector<Attribute> attributes;    // elements, document order
    std::vector<std::uint32_t> children;  // elements, text and instructions, document order

    bool is_element() const { return kind == NodeKind::Element; }
};

class Document {
public:
    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    std::size_t size() const { return nodes_.size(); }
    std::uint32_t root() const { return root_; }
    // Nodes outside the root element (processing instructions) and the root, in order.
    const std::vector<std::uint32_t>& top_level() const { return top_level_; }

    // The attribute with this namespace and local name.
    const Attribute* attribute(std::uint32_t element, std::string_view ns, std::string_view local) const;
    // The value of an attribute without a namespace.
    std::optional<std::string_view> attr(std::uint32_t element, std::string_view local) const;
    // The text children of a node, concatenated.
    std::string text_content(std::uint32_t element) const;

private:
    friend class Builder;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> top_level_;
    std::uint32_t root_ = kNoNode;
};

struct XmlError {
    std::string message;  // e.g. "mismatched tag at line 3 column 5"
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// Parses UTF-8 text.
std::expected<Document, XmlError> parse(std::string_view text);

}  // namespace qenc::vector::xml
