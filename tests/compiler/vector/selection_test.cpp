/*
 * Checks how find_element turns a parsed SVG and an optional element id into a whole-number
 * selection box or an error text. Most tests build a small drawing with svg_doc, parse it with
 * parse_ok and compare the single string that selection_of returns. Without an id the box is the
 * canvas, and with one it is the painted box of that element, rounded outward. The last two tests
 * call first_offending_leaf and painted_bounds directly, to pin the leaf labels and the bounds
 * that the longer viewport messages report.
 */
#include <gtest/gtest.h>

#include <string>

#include "vector/prescan.hpp"
#include "vector/selection.hpp"
#include "svg_test_support.hpp"

namespace qenc::vector {
namespace {

using svg::testing::parse_ok;
using svg::testing::svg_doc;

// Folds both outcomes into one string, "x y width height" or the error message, so a test can
// compare either with a plain EXPECT_EQ. The file name passed here reappears in the viewport
// messages, so changing it breaks those expectations.
std::string selection_of(const svg::Tree& tree, std::optional<std::string_view> element) {
    auto sel = find_element("art/icon.svg", tree, element);
    if (!sel) return sel.error().message;
    return fmt::format("{} {} {} {}", svg::testing::num(sel->x), svg::testing::num(sel->y),
                       svg::testing::num(sel->width), svg::testing::num(sel->height));
}

TEST(Selection, CanvasIsTheWholeViewport) {
    // The rect covers only 5 to 7 on both axes, yet the expected box is the full 24 by 16, so
    // painted content does not shrink a canvas selection.
    const svg::Tree tree = parse_ok(svg_doc(R"~(<rect width="2" height="2" x="5" y="5"/>)~", 24, 16));
    EXPECT_EQ(selection_of(tree, std::nullopt), "0 0 24 16");
    EXPECT_EQ(selection_of(parse_ok(svg_doc("", 7, 9)), std::nullopt), "0 0 7 9");
    // Nothing painted: nothing to check.
    EXPECT_EQ(selection_of(parse_ok(svg_doc(R"~(<g/><path d="M0 0" />)~", 7, 9)), std::nullopt), "0 0 7 9");
}

TEST(Selection, ElementIsItsPaintedBoxSnappedOutward) {
    const svg::Tree tree = parse_ok(svg_doc(R"~(<path id="e" d="M2.5 3.2 H10.1 V4 H2.5 Z"/>)~", 24, 24));
    // Left and top round down, right and bottom round up: 2.5 to 10.1 becomes 2 to 11 (width 9),
    // and 3.2 to 4 becomes 3 to 4 (height 1).
    EXPECT_EQ(selection_of(tree, "e"), "2 3 9 1");
    // A group's box is the union of its children's, strokes included.
    const svg::Tree g = parse_ok(svg_doc(R"~(<g id="g"><rect x="2" y="2" width="2" height="2"/>)~"
                                         R"~(<path d="M10 10 H12" stroke="red" stroke-width="2"/></g>)~", 24, 24));
    // The stroke of width 2 spreads the line at y 10 over 9 to 11, so the union with the rect runs
    // from 2,2 to 12,11, which is 10 wide and 9 high.
    EXPECT_EQ(selection_of(g, "g"), "2 2 10 9");
}

TEST(Selection, UnknownAndUnpaintedElements) {
    // The flat path has a fill but no area, and its stroke is off, so it paints nothing. An id
    // that exists without painting gets a different message from an id that is absent.
    const svg::Tree tree = parse_ok(svg_doc(R"~(<g id="empty"/><path id="hidden" visibility="hidden" d="M0 0H1V1Z"/>)~"
                                            R"~(<path id="flat" d="M0 0 H5" stroke="none"/>)~"));
    EXPECT_EQ(selection_of(tree, "nope"), "vector image: SVG element 'nope' was not found or has no visible geometry");
    EXPECT_EQ(selection_of(tree, "empty"), "vector image: SVG element 'empty' has no painted bounds");
    EXPECT_EQ(selection_of(tree, "hidden"), "vector image: SVG element 'hidden' has no painted bounds");
    EXPECT_EQ(selection_of(tree, "flat"), "vector image: SVG element 'flat' has no painted bounds");
}

TEST(Selection, ViewportSlackIsATenThousandth) {
    const auto at = [](const char* x) {
        return parse_ok(svg_doc(fmt::format(R"~(<rect id="r" x="{}" y="1" width="5" height="5"/>)~", x), 10, 10));
    };
    EXPECT_EQ(selection_of(at("-0.00005"), std::nullopt), "0 0 10 10");
    // The slack only suppresses the error and does not move the box: -0.00005 still rounds down to
    // -1 and 4.99995 up to 5, giving width 6.
    EXPECT_EQ(selection_of(at("-0.00005"), "r"), "-1 1 6 5");
    // At -0.001 the overhang exceeds the slack, so even a canvas selection fails. The selected
    // bounds in the message are then the rounded painted bounds, not the canvas.
    EXPECT_EQ(selection_of(at("-0.001"), std::nullopt),
              "vector image: art/icon.svg: SVG image root (unnamed selection) paints outside its viewport; offending "
              "element \"r\"; viewport [0.000, 0.000, 10.000, 10.000], selected bounds [-1.000, 1.000, 5.000, 6.000], "
              "actual painted bounds [-0.001, 1.000, 4.999, 6.000], excess left 0.001, top 0.000, right 0.000, "
              "bottom 0.000; inset the path/stroke or expand the viewBox");
    EXPECT_EQ(selection_of(at("-0.001"), "r"),
              "vector image: art/icon.svg: SVG element \"r\" paints outside its viewport; offending element \"r\"; "
              "viewport [0.000, 0.000, 10.000, 10.000], selected bounds [-1.000, 1.000, 5.000, 6.000], actual "
              "painted bounds [-0.001, 1.000, 4.999, 6.000], excess left 0.001, top 0.000, right 0.000, bottom "
              "0.000; inset the path/stroke or expand the viewBox");
}

TEST(Selection, StrokesCountTowardsTheViewport) {
    const svg::Tree tree = parse_ok(svg_doc(R"~(<g id="g"><path d="M1 1H2V2Z"/><path d="M5 9.5 H8" stroke="red"/>)~"
                                            R"~(<path id="edge" d="M0 5 H10" stroke="red"/></g>)~", 10, 10));
    // The butt-capped horizontal line at the edge stays inside; the 9.5 one reaches 10.0 exactly.
    EXPECT_EQ(selection_of(tree, std::nullopt), "0 0 10 10");
    const svg::Tree out = parse_ok(svg_doc(R"~(<g id="g"><path d="M1 1H2V2Z"/><path d="M5 9.6 H8" stroke="red"/></g>)~", 10, 10));
    // The stroke of default width 1 around y 9.6 ends at 10.1, which gives the excess of 0.100 and
    // the rounded bottom of 11. The triangle is counted first, so the stroked path is leaf #2.
    EXPECT_EQ(selection_of(out, "g"),
              "vector image: art/icon.svg: SVG element \"g\" paints outside its viewport; offending unnamed painted "
              "leaf #2 under element \"g\"; viewport [0.000, 0.000, 10.000, 10.000], selected bounds [1.000, 1.000, "
              "8.000, 11.000], actual painted bounds [1.000, 1.000, 8.000, 10.100], excess left 0.000, top 0.000, "
              "right 0.000, bottom 0.100; inset the path/stroke or expand the viewBox");
}

TEST(Selection, OffendingLeafLabels) {
    const auto label = [](const char* content) {
        const svg::Tree tree = parse_ok(svg_doc(content, 10, 10));
        // One counter is shared by all top-level children, so leaf numbers run on across siblings.
        // The walk stops at the first offender, and the count in the result shows how many leaves
        // were visited until then.
        std::uint64_t counter = 0;
        std::optional<std::string> found;
        for (const svg::Node& child : tree.root().children) {
            found = first_offending_leaf(child, std::nullopt, counter, tree.width(), tree.height());
            if (found) break;
        }
        return found.value_or("none") + " after " + std::to_string(counter);
    };
    EXPECT_EQ(label(R"~(<rect width="1" height="1"/><rect x="11" width="1" height="1"/>)~"), "unnamed painted leaf #2 after 2");
    // The inner group has no id, so the label falls back to the nearest ancestor that has one. In
    // the next case the leaf's own id wins over its group's.
    EXPECT_EQ(label(R"~(<g id="outer"><g><rect width="1" height="1"/><rect x="-3" width="1" height="1"/></g></g>)~"),
              "unnamed painted leaf #2 under element \"outer\" after 2");
    EXPECT_EQ(label(R"~(<g id="outer"><rect id="in" y="9.5" width="1" height="1"/></g>)~"), "element \"in\" after 1");
    // Invisible leaves count but never offend.
    EXPECT_EQ(label(R"~(<rect visibility="hidden" x="-5" width="1" height="1"/><rect width="1" height="1"/>)~"),
              "none after 2");
}

TEST(Selection, PaintedBoundsOfNodeKinds) {
    const svg::Tree tree = parse_ok(svg_doc(R"~(<g id="g"><rect id="a" width="2" height="2"/>)~"
                                            R"~(<rect id="h" x="50" width="2" height="2" visibility="hidden"/></g>)~"));
    // The hidden rect at x 50 adds nothing to the group's box, which stays that of the visible
    // child.
    EXPECT_EQ(svg::testing::describe(*painted_bounds(*tree.node_by_id("g"))), "[0, 0, 2, 2]");
    EXPECT_FALSE(painted_bounds(*tree.node_by_id("h")).has_value());
    svg::Node text{svg::Text{"t", {}, svg::Rect{1, 2, 3, 4}}};
    EXPECT_EQ(svg::testing::describe(*painted_bounds(text)), "[1, 2, 3, 4]");
}

}  // namespace
}  // namespace qenc::vector
