/*
 * Drives the SVG parser, element selection and stroke expansion with the drawings of an installed
 * desktop icon theme. A recursive directory walk hands each regular SVG file to parse_svg_tree; a
 * refusal is checked for its error kind and message prefix, while a parsed tree goes on to
 * find_element and expand_strokes. A second test pins exact sizes for one icon and the refusal
 * text for another. The outcome depends on the theme on disk, so the walk starts by asserting that
 * its folder exists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vector/prescan.hpp"
#include "vector/selection.hpp"
#include "vector/svg/geometry.hpp"

namespace qenc::vector {
namespace {

const std::filesystem::path kIcons = "/usr/share/icons/Adwaita/scalable";

// Expands every stroke of a group (and the clip paths on the way), as the
// encoders will.
std::size_t expand_strokes(const svg::Group& group) {
    std::size_t strokes = 0;
    // A clip path hangs off the group and is not among its children, so the loop below would miss
    // it. Its root is a group too, so clips on groups inside it are reached by the same recursion.
    if (group.clip_path) strokes += expand_strokes(*group.clip_path->root);
    for (const svg::Node& node : group.children) {
        if (const svg::Group* g = node.group()) {
            strokes += expand_strokes(*g);
        } else if (const svg::Path* p = node.path(); p != nullptr && p->stroke) {
            const auto outline = svg::stroke_path(*p->data, *p->stroke, 1.0f);
            // ASSERT macros need a void function, so a failed outline is recorded here and the
            // walk goes on.
            EXPECT_TRUE(outline.has_value());
            ++strokes;
        }
    }
    return strokes;
}

// Real drawings from a desktop icon theme: each one parses or is refused
// with a message, and selections over the parsed ones answer without fault.
TEST(RealWorldIcons, ParseOrAreRefusedCleanly) {
    ASSERT_TRUE(std::filesystem::is_directory(kIcons))
        << kIcons << " is missing: install adwaita-icon-theme (scripts/setup.sh does)";
    std::size_t parsed = 0, refused = 0, selections = 0, strokes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kIcons)) {
        if (!entry.is_regular_file() || !is_svg(entry.path())) continue;
        auto tree = parse_svg_tree(entry.path());
        if (!tree) {
            ++refused;
            EXPECT_EQ(tree.error().kind, image::ImageErrorKind::Vector);
            EXPECT_TRUE(tree.error().message.starts_with("vector image: ")) << tree.error().message;
            continue;
        }
        ++parsed;
        EXPECT_GT(tree->width(), 0.0f) << entry.path();
        auto canvas = find_element(entry.path(), *tree, std::nullopt);
        if (canvas) {
            EXPECT_EQ(canvas->width, tree->width());
        } else {
            // A parsed icon may still lack a usable canvas, but for this one reason; any other
            // selection error fails the test.
            EXPECT_TRUE(canvas.error().message.find("paints outside its viewport") != std::string::npos)
                << canvas.error().message;
        }
        for (const svg::Node& child : tree->root().children) {
            if (child.id().empty()) continue;
            (void)find_element(entry.path(), *tree, child.id());
            ++selections;
        }
        strokes += expand_strokes(tree->root());
    }
    // Without a floor, an almost empty theme folder would pass with hardly an icon checked.
    EXPECT_GT(parsed, 500u);
    RecordProperty("parsed", static_cast<int>(parsed));
    RecordProperty("refused", static_cast<int>(refused));
    RecordProperty("selections", static_cast<int>(selections));
    RecordProperty("strokes", static_cast<int>(strokes));
}

TEST(RealWorldIcons, KnownIcons) {
    const auto folder = parse_svg_tree(kIcons / "places/folder-symbolic.svg");
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(folder->width(), 16.0f);
    EXPECT_EQ(folder->height(), 16.0f);
    ASSERT_FALSE(folder->root().children.empty());
    const auto canvas = find_element("folder-symbolic.svg", *folder, std::nullopt);
    ASSERT_TRUE(canvas.has_value()) << canvas.error().message;
    EXPECT_EQ(*canvas, (SelectionRect{0.0f, 0.0f, 16.0f, 16.0f}));

    const auto appearance = parse_svg_tree(kIcons / "legacy/preferences-desktop-appearance-symbolic.svg");
    ASSERT_FALSE(appearance.has_value());
    EXPECT_NE(appearance.error().message.find("unsupported SVG element <filter>"), std::string::npos)
        << appearance.error().message;
}

}  // namespace
}  // namespace qenc::vector
