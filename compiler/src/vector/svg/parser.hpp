#pragma once
// The SVG parser: an XML document into a render tree. It cascades style
// sheets, style attributes and presentation attributes, inherits properties,
// resolves units, gradients and clip paths, expands `use` references (with
// a cycle guard), turns shapes and arcs into path geometry and computes
// absolute transforms and tight bounding boxes.
//
// It parses what the pre-scan lets through; elements that never render
// (defs content, gradients, clip paths, titles, metadata, elements of other
// namespaces) are read only where referenced. Text needs font layout and is
// refused. Work is bounded: nesting depth, node count, total path segments
// and style matching all have limits, so no input can exhaust the stack or
// memory.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vector/svg/tree.hpp"
#include "vector/xml.hpp"

namespace qenc::vector::svg {

// Deepest render-tree nesting (groups made by elements and by `use`).
inline constexpr std::size_t kMaxRenderDepth = 512;
// Most nodes a tree may hold, `use` expansions included.
inline constexpr std::size_t kMaxNodes = 200000;
// Most path segments over all paths of a tree, each `use` instance counted.
inline constexpr std::uint64_t kMaxPathSegments = 8000000;
// Most selector tests while applying style sheets.
inline constexpr std::uint64_t kMaxStyleMatchSteps = 50000000;

struct ParseError {
    std::string message;
};

std::expected<Tree, ParseError> parse_document(const xml::Document& doc);

// XML parse, then parse_document; XML errors keep their own text.
std::expected<Tree, ParseError> parse_text(std::string_view text);

}  // namespace qenc::vector::svg
