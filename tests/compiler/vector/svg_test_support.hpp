#pragma once
// Helpers of the SVG tests: wrapping drawings in a root element, parsing
// them, and writing geometry as short text so expected segment lists read
// like path data.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vector/svg/parser.hpp"
#include "vector/svg/tree.hpp"

namespace qenc::vector::svg::testing {

// A drawing of the given size (no viewBox) around the content.
inline std::string svg_doc(std::string_view content, int width = 100, int height = 100) {
    return fmt::format(R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
                       R"~(width="{}" height="{}">{}</svg>)~",
                       width, height, content);
}

// One coordinate, rounded to 4 decimals, without trailing zeros.
inline std::string num(double v) {
    std::string s = fmt::format("{:.4f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// Geometry as path data: "M0 0 L10 0 C1 2 3 4 5 6 Q1 2 3 4 Z".
inline std::string describe(const PathData& data) {
    std::string out;
    for (const OutlineSegment& s : data) {
        if (!out.empty()) out += ' ';
        const auto& p = s.points;
        switch (s.kind) {
            case SegmentKind::Move: out += fmt::format("M{} {}", num(p[0].x), num(p[0].y)); break;
            case SegmentKind::Line: out += fmt::format("L{} {}", num(p[0].x), num(p[0].y)); break;
            case SegmentKind::Quadratic:
                out += fmt::format("Q{} {} {} {}", num(p[0].x), num(p[0].y), num(p[1].x), num(p[1].y));
                break;
            case SegmentKind::Cubic:
                out += fmt::format("C{} {} {} {} {} {}", num(p[0].x), num(p[0].y), num(p[1].x), num(p[1].y),
                                   num(p[2].x), num(p[2].y));
                break;
            case SegmentKind::Close: out += 'Z'; break;
        }
    }
    return out;
}

inline std::string describe(const Rect& r) {
    return fmt::format("[{}, {}, {}, {}]", num(r.left), num(r.top), num(r.right), num(r.bottom));
}

inline std::string describe(const Transform& t) {
    return fmt::format("[{} {} {} {} {} {}]", num(t.a), num(t.b), num(t.c), num(t.d), num(t.e), num(t.f));
}

// Parses a drawing that must parse.
inline Tree parse_ok(std::string_view text) {
    auto tree = parse_text(text);
    EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error().message) << "\n" << text;
    if (!tree) return Tree(1.0f, 1.0f, nullptr);
    return std::move(*tree);
}

// The path with this id, failing the test when there is none.
inline const Path& path_of(const Tree& tree, std::string_view id) {
    const Node* node = tree.node_by_id(id);
    static const Path kEmpty;
    EXPECT_NE(node, nullptr) << "no node " << id;
    if (node == nullptr || node->path() == nullptr) {
        ADD_FAILURE() << id << " is not a path";
        return kEmpty;
    }
    return *node->path();
}

}  // namespace qenc::vector::svg::testing
