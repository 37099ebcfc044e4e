/*
 * Turns XML text into a flat array of nodes by driving expat. The free callbacks forward each
 * parser event to a Builder, which tracks the open elements on a stack and the text node still
 * growing, and links every new node to its parent by index. A refusal recorded by the Builder
 * stops the parser and takes precedence over expat's own error. The finished document is moved out
 * to the caller, whose lookups then scan a node's attributes or children.
 */
#include "vector/xml.hpp"

#include <algorithm>
#include <utility>

#include <expat.h>
#include <fmt/format.h>

namespace qenc::vector::xml {

namespace {

// Separates the namespace name from the local name in expat's names. A
// line feed cannot occur in a local name, and attribute-value normalisation
// keeps it out of namespace names unless written as a character reference,
// which splitting at the last separator still handles.
constexpr char kSeparator = '\n';

void split_name(const char* name, std::string& ns, std::string& local) {
    const std::string_view full(name);
    const std::size_t cut = full.rfind(kSeparator);
    if (cut == std::string_view::npos) {
        ns.clear();
        local.assign(full);
    } else {
        ns.assign(full.substr(0, cut));
        local.assign(full.substr(cut + 1));
    }
}

// Frees the parser on every return path of parse. A copy would free the same parser twice, so it
// stays a single local.
struct ParserHandle {
    XML_Parser parser;
    ~ParserHandle() {
        if (parser != nullptr) XML_ParserFree(parser);
    }
};

}  // namespace

// Stays outside the unnamed namespaces because Document befriends this exact name, which gives
// access to its private arrays. An empty stack means the parser is outside the root element.
class Builder {
public:
    explicit Builder(XML_Parser parser) : parser_(parser) {}

    Document doc;
    std::optional<XmlError> failure;  // our own refusal, which stops the parser

    void start_element(const char* name, const char** atts) {
        // The stack holds the ancestors of the new element, so the root sees 0 and an element at
        // depth 257 sees 256 and is refused.
        if (stack_.size() >= kMaxDepth) {
            refuse(fmt::format("elements nest deeper than {} levels", kMaxDepth));
            return;
        }
        // The node is added before its own index is pushed, so the top of the stack is still its
        // parent.
        const std::uint32_t index = add(NodeKind::Element);
        Node& n = doc.nodes_[index];
        split_name(name, n.ns, n.local);
        // Expat passes names and values alternately in one array that ends with a null name.
        for (const char** a = atts; a[0] != nullptr; a += 2) {
            Attribute attr;
            split_name(a[0], attr.ns, attr.local);
            attr.value = a[1];
            n.attributes.push_back(std::move(attr));
        }
        if (stack_.empty()) doc.root_ = index;
        stack_.push_back(index);
        open_text_ = kNoNode;
    }

    void end_element() {
        // After a refusal expat may still report the end of an empty element that was never
        // pushed. The pop then removes its parent, which does no harm because parse discards the
        // document.
        if (!stack_.empty()) stack_.pop_back();
        open_text_ = kNoNode;
    }

    void characters(const char* s, int len) {
        if (stack_.empty() || len <= 0) return;
        // Expat may deliver one run in pieces, for example around "&amp;" or at a chunk boundary.
        // The first piece creates the node and later ones append to it.
        if (open_text_ == kNoNode) open_text_ = add(NodeKind::Text);
        doc.nodes_[open_text_].text.append(s, static_cast<std::size_t>(len));
    }

    void processing_instruction(const char* target, const char* data) {
        const std::uint32_t index = add(NodeKind::ProcessingInstruction);
        doc.nodes_[index].local = target;
        doc.nodes_[index].text = data;
        open_text_ = kNoNode;
    }

    // A comment leaves no node but ends the text run, so "a", a comment and "b" give two Text
    // nodes.
    void comment() { open_text_ = kNoNode; }

    void refuse(std::string what) {
        // The first refusal wins, so later callbacks cannot replace its message or position.
        if (failure) return;
        const auto line = static_cast<std::uint32_t>(XML_GetCurrentLineNumber(parser_));
        const auto column = static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(parser_) + 1);
        failure = XmlError{fmt::format("{} at line {} column {}", what, line, column), line, column};
        // XML_FALSE makes the stop final, so XML_Parse returns an error instead of a suspended
        // state.
        XML_StopParser(parser_, XML_FALSE);
    }

private:
    // Call only from within a parser callback, since the position is that of the current event.
    // Expat counts columns from 0, hence the + 1.
    std::uint32_t add(NodeKind kind) {
        Node n;
        n.kind = kind;
        n.line = static_cast<std::uint32_t>(XML_GetCurrentLineNumber(parser_));
        n.column = static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(parser_) + 1);
        const auto index = static_cast<std::uint32_t>(doc.nodes_.size());
        if (stack_.empty()) {
            doc.top_level_.push_back(index);
        } else {
            n.parent = stack_.back();
            doc.nodes_[stack_.back()].children.push_back(index);
        }
        // The push may reallocate the array, so a Node reference taken before a call to add must
        // not be used after it.
        doc.nodes_.push_back(std::move(n));
        return index;
    }

    XML_Parser parser_;
    std::vector<std::uint32_t> stack_;
    std::uint32_t open_text_ = kNoNode;
};

namespace {

Builder& builder_of(void* user) { return *static_cast<Builder*>(user); }

void on_start(void* user, const XML_Char* name, const XML_Char** atts) { builder_of(user).start_element(name, atts); }
void on_end(void* user, const XML_Char*) { builder_of(user).end_element(); }
void on_text(void* user, const XML_Char* s, int len) { builder_of(user).characters(s, len); }
void on_pi(void* user, const XML_Char* target, const XML_Char* data) {
    builder_of(user).processing_instruction(target, data);
}
void on_comment(void* user, const XML_Char*) { builder_of(user).comment(); }
void on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    builder_of(user).refuse("document type declarations are not allowed");
}
// Such declarations occur only inside a document type, so on_doctype has normally refused already
// and its message is kept.
void on_entity_decl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                    const XML_Char*, const XML_Char*) {
    builder_of(user).refuse("entity declarations are not allowed");
}

}  // namespace

const Attribute* Document::attribute(std::uint32_t element, std::string_view ns, std::string_view local) const {
    for (const Attribute& a : nodes_[element].attributes) {
        if (a.local == local && a.ns == ns) return &a;
    }
    return nullptr;
}

// Matches only an empty namespace, so "href" does not find xlink:href. An attribute with an empty
// value gives an empty view, unlike a missing one. The view points into the document.
std::optional<std::string_view> Document::attr(std::uint32_t element, std::string_view local) const {
    const Attribute* a = attribute(element, "", local);
    if (a == nullptr) return std::nullopt;
    return std::string_view(a->value);
}

// Reads direct children only: text "a", an element containing "c", then text "d" give "ad".
std::string Document::text_content(std::uint32_t element) const {
    std::string out;
    for (const std::uint32_t child : nodes_[element].children) {
        if (nodes_[child].kind == NodeKind::Text) out += nodes_[child].text;
    }
    return out;
}

std::expected<Document, XmlError> parse(std::string_view text) {
    // The bytes are UTF-8 whatever an XML declaration says.
    ParserHandle handle{XML_ParserCreateNS("UTF-8", kSeparator)};
    if (handle.parser == nullptr) return std::unexpected(XmlError{"cannot create an XML parser", 0, 0});
    XML_Parser p = handle.parser;
    Builder builder(p);
    XML_SetUserData(p, &builder);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    XML_SetProcessingInstructionHandler(p, on_pi);
    XML_SetCommentHandler(p, on_comment);
    XML_SetStartDoctypeDeclHandler(p, on_doctype);
    XML_SetEntityDeclHandler(p, on_entity_decl);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_Parse takes an int length, so the text goes in pieces of at most 1,048,576 bytes. Expat
    // keeps its state between calls, so a tag may span two pieces. Empty text still makes one
    // final call with length 0.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t n = std::min(kChunk, text.size() - pos);
        const bool last = pos + n == text.size();
        const XML_Status status = XML_Parse(p, text.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        // Checked before the status, because a stopped parser also reports an error and its
        // generic message would hide the real reason.
        if (builder.failure) return std::unexpected(std::move(*builder.failure));
        if (status != XML_STATUS_OK) {
            const auto line = static_cast<std::uint32_t>(XML_GetCurrentLineNumber(p));
            const auto column = static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(p) + 1);
            const XML_LChar* what = XML_ErrorString(XML_GetErrorCode(p));
            return std::unexpected(XmlError{
                fmt::format("{} at line {} column {}", what != nullptr ? what : "XML error", line, column), line,
                column});
        }
        pos += n;
        if (last) break;
    }
    if (builder.doc.root() == kNoNode) return std::unexpected(XmlError{"no element found", 1, 1});
    return std::move(builder.doc);
}

}  // namespace qenc::vector::xml
