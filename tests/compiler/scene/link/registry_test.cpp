// The shared resource registry of a linked compile, on preprocessed scene
// documents made in the tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/image_fixtures.hpp"
#include "scene/link/link.hpp"
#include "scene/link/registry.hpp"
#include "support/font_scene.hpp"
#include "support/scene.hpp"

namespace qenc::scene {
namespace {

// Each test follows one path: scene() wraps a list of objects in a small screen document and
// preprocesses it, registry() builds the shared list from one or more such documents, and the test
// compares the resulting JSON objects. The scenes name their pictures relative to the folder they
// are given, so the same file can be reached under several spellings.
class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() {
        // This is the one picture the fixture writes. The names a.png and b.png in the flip card
        // test have no file written for them here.
        dir_.write("pics/pic.png", image::testing::solid_png(4, 4, 0xFF));
    }

    // A scene file path in `folder` and its document, preprocessed.
    LinkedDocument scene(std::string_view folder, std::string_view objects, bool with_font = false) const {
        // The doubled braces are fmt escapes for literal ones, so the single {} receives the
        // objects text unquoted. That text must therefore be a complete JSON value; it need not be
        // an array, which the font limit test uses.
        const std::string text = fmt::format(R"({{"screen": "s", "w": 64, "h": 32, "objects": {}}})", objects);
        json::Value document = with_font ? dir_.with_test_font(text) : qenc::test::scene::value(text);
        return preprocess_linked_scene({dir_.dir() / folder / "scene.json", std::move(document)});
    }
    // A failed build is recorded as a test failure and gives an empty list, so a test that expects
    // no objects still fails when the build was refused. The default limit of 32 stays clear of
    // the single font and size pair used by the label test that relies on it.
    std::vector<json::Value> registry(const std::vector<LinkedDocument>& scenes, std::uint32_t max_font_packs = 32) {
        auto built = build_resource_registry(scenes, max_font_packs);
        if (!built) {
            ADD_FAILURE() << qenc::test::scene::reported(built.error()).dump();
            return {};
        }
        return std::move(*built);
    }
    // canonical() throws when the file does not exist, so this relies on the constructor having
    // written the picture. It gives the absolute form without "..", which is the form expected in
    // the registry.
    std::string pic() const { return std::filesystem::canonical(dir_.dir() / "pics/pic.png").string(); }

    qenc::test::FontSceneDir dir_;
};

TEST_F(RegistryTest, OneImageFileNamedThroughDifferentFoldersIsOneObject) {
    // On POSIX systems a path that goes through a/../pics resolves only if the folder a exists.
    std::filesystem::create_directories(dir_.dir() / "a");
    const auto objects = registry({
        scene("a", R"([{"type": "image", "x": 1, "y": 2, "w": 4, "h": 4, "image": "../pics/pic.png", "quality": 80}])"),
        scene("pics", R"([{"type": "image", "x": 9, "y": 9, "w": 4, "h": 4, "image": "pic.png", "quality": 80}])"),
    });
    ASSERT_EQ(objects.size(), 1u);
    // Neither scene's position survives: (1, 2) and (9, 9) both become -32768, which is what lets
    // the two entries fall together. to_compact() supplies the quotes and escapes around the path,
    // since the raw string holds a bare {} there.
    EXPECT_EQ(objects[0], qenc::test::scene::value(fmt::format(
                              R"({{"type": "image", "image": {}, "w": 4, "h": 4, "quality": 80,
                                  "x": -32768, "y": -32768, "opacity": 255, "parent": -1}})",
                              json::to_compact(pic()))));

    // The same file and size with quality 80 and 81 stay apart, so a match of the file alone is
    // not enough to merge two images.
    const auto differing = registry({
        scene("a", R"([{"type": "image", "w": 4, "h": 4, "image": "../pics/pic.png", "quality": 80}])"),
        scene("pics", R"([{"type": "image", "w": 4, "h": 4, "image": "pic.png", "quality": 81}])"),
    });
    EXPECT_EQ(differing.size(), 2u);
}

TEST_F(RegistryTest, ImagesFollowTheByteOrderOfTheirTexts) {
    // "h" 100 sorts before "h" 20 as text; a "cache_policy" member sorts first of all.
    const auto objects = registry({scene("pics", R"([
        {"type": "image", "w": 4, "h": 20, "image": "pic.png"},
        {"type": "image", "w": 4, "h": 100, "image": "pic.png"},
        {"type": "image", "w": 4, "h": 20, "image": "pic.png", "cache_policy": "x"}])")});
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_TRUE(objects[0].contains("cache_policy"));
    // The scene lists height 20 before 100, and a numeric sort would keep it so. As text the first
    // digits decide, and '1' comes before '2'.
    EXPECT_EQ(objects[1]["h"], 100);
    EXPECT_EQ(objects[2]["h"], 20);
}

TEST_F(RegistryTest, FittedImagesAreDrawnContained) {
    struct Row {
        const char* members;
        bool contained;
    };
    // Each members text starts with a comma because it is appended after the image member. As
    // doubles, the two long scales are one and two epsilons above 1, so the tolerance includes the
    // first and excludes the second. Rotation counts by being present, whatever its value, while
    // "scalable" must be true; of the dynamic members, rotation counts and x does not.
    const Row rows[] = {
        {"", false},
        {R"(, "scale": 1.0)", false},
        {R"(, "scale": 1)", false},
        {R"(, "scale": 1.5)", true},
        {R"(, "scale": 1.0000000000000002)", false},  // one epsilon away
        {R"(, "scale": 1.0000000000000004)", true},
        {R"(, "fit": "stretch")", false},
        {R"(, "fit": "cover")", true},
        {R"(, "rotation": "anything")", true},
        {R"(, "scalable": true)", true},
        {R"(, "scalable": false)", false},
        {R"(, "__qen_dynamic": {"rotation": {}})", true},
        {R"(, "__qen_dynamic": {"x": {}})", false},
    };
    for (const Row& row : rows) {
        const auto objects = registry(
            {scene("pics", fmt::format(R"([{{"type": "image", "w": 4, "h": 4, "image": "pic.png"{}}}])", row.members))});
        ASSERT_EQ(objects.size(), 1u) << row.members;
        // An object that is not contained has no "fit" member at all, so even the "stretch" given
        // in the scene is gone from the result.
        EXPECT_EQ(objects[0].contains("fit"), row.contained) << row.members;
        if (row.contained) {
            // The scene's own value is replaced and not copied: "cover" also comes out as
            // "contain".
            EXPECT_EQ(objects[0].value("fit", ""), "contain") << row.members;
        }
    }
}

TEST_F(RegistryTest, ObjectsThatCannotBeSharedAreLeftOut) {
    // The four images each differ in one respect from one that is accepted elsewhere in these
    // tests: a zero width, a width written as 4.0 and so not an integer, no width, and a hidden
    // flag. The rect is left out for its type.
    const auto objects = registry({scene("pics", R"([
        {"type": "carousel", "w": 4, "h": 4, "image": ""},
        {"type": "image", "w": 0, "h": 4, "image": "pic.png"},
        {"type": "image", "w": 4.0, "h": 4, "image": "pic.png"},
        {"type": "image", "h": 4, "image": "pic.png"},
        {"type": "image", "w": 4, "h": 4, "image": "pic.png", "hidden": true},
        {"type": "rect", "w": 4, "h": 4}])")});
    EXPECT_TRUE(objects.empty()) << json::Value(objects).dump();
}

TEST_F(RegistryTest, SpinnersAndPicturesAreCopiedAndPlacedAfterImages) {
    const auto objects = registry({scene("pics", R"([
        {"type": "flip_card", "name": "f", "x": 5, "y": 5, "w": 8, "h": 8, "front": "a.png", "back": "b.png", "radius": 3},
        {"type": "spinner", "name": "s", "parent": 0, "x": 1, "y": 1, "w": 8, "h": 8, "bind": "b", "color": "#FF0000"},
        {"type": "image", "w": 4, "h": 4, "image": "pic.png"}])")});
    // The scene lists the flip card first and the image last, so the result shows an order by
    // type: image, spinner, flip card.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["type"], "image");
    // The name, bind and scene parent are dropped, while size and colour stay. Unlike images,
    // these copies sit at 0, 0 and are kept out of sight by opacity 0.
    EXPECT_EQ(objects[1], qenc::test::scene::value(R"({"type": "spinner", "w": 8, "h": 8, "color": "#FF0000",
                                                      "parent": -1, "x": 0, "y": 0, "opacity": 0})"));
    // The radius is dropped, and the two picture names stay as the scene wrote them, where an
    // image gets its full path.
    EXPECT_EQ(objects[2], qenc::test::scene::value(R"({"type": "flip_card", "w": 8, "h": 8, "front": "a.png",
                                                      "back": "b.png", "parent": -1, "x": 0, "y": 0, "opacity": 0})"));
}

TEST_F(RegistryTest, OneTransparentLabelPerFontAndSizeComesFirst) {
    const auto objects = registry({
        scene("a", R"([{"type": "label", "w": 40, "h": 12, "text": "ba", "font_link": "external"},
                       {"type": "image", "w": 4, "h": 4, "image": "../pics/pic.png"}])",
              true),
        scene("b", R"([{"type": "label", "w": 40, "h": 12, "text": "ca", "font_link": "external"}])", true),
    });
    // The labels of both scenes use the same font and size, so they become one entry; the image
    // makes the second.
    ASSERT_EQ(objects.size(), 2u);
    const json::Value& label = objects[0];
    EXPECT_EQ(label["type"], "label");
    EXPECT_EQ(label["font"], dir_.font_path().string());
    EXPECT_EQ(label["font_size"], qenc::test::kTextFontSize);
    EXPECT_EQ(label["text"], "");
    EXPECT_EQ(label["opacity"], 0);
    EXPECT_EQ(label["font_link"], "external");
    // Every requested character, ascending, once.
    const std::string charset = label["font_charset"].get<std::string>();
    // The scenes ask for "ba" and "ca". The run "abc" appears only when the characters of both are
    // merged and sorted. A search is used so that the set may hold further characters.
    EXPECT_NE(charset.find("abc"), std::string::npos) << charset;
    EXPECT_EQ(objects[1]["type"], "image");
}

TEST_F(RegistryTest, TheFontPackLimitCountsEveryScene) {
    const std::vector<LinkedDocument> scenes = {
        scene("a", R"([{"type": "label", "w": 40, "h": 12, "text": "a"},
                       {"type": "label", "w": 40, "h": 12, "text": "a", "font_size": 12}])",
              true),
        scene("b", R"("not objects")"),
    };
    // The first scene needs two packs, one for the default size and one for size 12. The second
    // has a string where the objects belong: it adds no pack, yet it is counted in the "2 scenes"
    // of the message.
    const auto refused = build_resource_registry(scenes, 1);
    ASSERT_FALSE(refused);
    ASSERT_EQ(refused.error().size(), 1u);
    const diagnostics::Diagnostic& d = refused.error()[0];
    EXPECT_EQ(d.code, "QENC-RS-BUNDLE-FONT-LIMIT");
    EXPECT_EQ(d.message,
              "bundle requires 2 distinct (font, size) packs across 2 scenes; --max-font-packs is 1. Reuse font sizes "
              "or raise the limit to match the target runtime capacity");
    // The limit applies to all scenes together, so the diagnostic points to no single file or
    // path.
    EXPECT_FALSE(d.file);
    EXPECT_FALSE(d.path);

    // The limit is inclusive: two packs fit a limit of 2.
    EXPECT_TRUE(build_resource_registry(scenes, 2));
    // A limit of 0 does not mean unlimited; a scene with text is refused under it.
    EXPECT_FALSE(build_resource_registry({scenes[0]}, 0));
    // Without any text, no limit applies.
    EXPECT_TRUE(build_resource_registry({scene("pics", R"([{"type": "image", "w": 4, "h": 4, "image": "pic.png"}])")}, 0));
}

}  // namespace
}  // namespace qenc::scene
