// Layout advice: which objects are static root boxes, the screen and circle
// checks, the number forms of the messages, the fitted-image search and the
// whole advice on scenes that lint and build.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/image_fixtures.hpp"
#include "core/files.hpp"
#include "core/num.hpp"
#include "diagnose/layout_advice.hpp"
#include "lint/lint.hpp"
#include "scene/mod/build.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"

namespace qenc::project {
namespace {

namespace scene_json = test::scene;
using diagnostics::Diagnostic;
using diagnostics::Severity;
using scene::ResourceMeta;

// Checks layout advice from its single steps up to the whole pass. The first tests hand small
// objects, boxes and image records straight to the predicates, the message builders and the
// fitted-image search. The fixture then writes a real picture into a temporary folder and runs
// layout_advice on complete scene texts. Those results are compared with what the lint or the
// build reports for the same text, because advice is expected after the build's warnings and only
// when both stages succeed.
const helpers::SceneFile kFile = std::filesystem::path("ui/main.json");

TEST(LayoutAdvice, StaticRootBoxes) {
    // Left without braces so that rows can append one more property and vary nothing else. The
    // fractional y shows below that coordinates are not rounded.
    const std::string base = R"("parent": -1, "type": "rect", "x": 1, "y": 2.5, "w": 30, "h": 40)";
    struct Row {
        std::string object;
        bool is_box;
    };
    // The parent must be the integer -1: a missing one, -1.0 and "-1" are all refused. Keys such
    // as "visible", "scale", "rotation" and "style" refuse the object by being there, even with a
    // value that changes nothing, like a rotation of 0. A "dynamic_x" of false is accepted, and so
    // are a negative x and a zero w, since the question is whether the box is static, not whether
    // it is sensible.
    const Row rows[] = {
        {"{" + base + "}", true},
        {R"({"parent": -1, "type": "image", "x": 0, "y": 0, "w": 1, "h": 1, "dynamic_x": false})", true},
        {R"({"parent": -1, "type": "arc", "x": 0, "y": 0, "w": 1, "h": 1, "items": [1, {"a": 1}]})", true},
        {R"({"parent": -1, "type": "button", "x": -5, "y": 0, "w": 0, "h": 1, "text": "x"})", true},
        {R"({"parent": 0, "type": "rect", "x": 0, "y": 0, "w": 1, "h": 1})", false},
        {R"({"type": "rect", "x": 0, "y": 0, "w": 1, "h": 1})", false},
        {R"({"parent": -1.0, "type": "rect", "x": 0, "y": 0, "w": 1, "h": 1})", false},
        {R"({"parent": "-1", "type": "rect", "x": 0, "y": 0, "w": 1, "h": 1})", false},
        {R"({"parent": -1, "type": "list", "x": 0, "y": 0, "w": 1, "h": 1})", false},
        {R"({"parent": -1, "type": "Rect", "x": 0, "y": 0, "w": 1, "h": 1})", false},
        {R"({"parent": -1, "type": "rectangle", "x": 0, "y": 0, "w": 1, "h": 1})", false},
        {"{" + base + R"(, "visible": true})", false},
        {"{" + base + R"(, "scale": 1})", false},
        {"{" + base + R"(, "rotation": 0})", false},
        {"{" + base + R"(, "scalable": false})", false},
        {"{" + base + R"(, "dynamic_x": true})", false},
        {"{" + base + R"(, "dynamic_text": "no"})", false},
        {"{" + base + R"(, "style": {}})", false},
        {R"({"parent": -1, "type": "rect", "x": "0", "y": 0, "w": 1, "h": 1})", false},
        {R"({"parent": -1, "type": "rect", "y": 0, "w": 1, "h": 1})", false},
        {"[1]", false},
    };
    for (const Row& row : rows) {
        // The object's own JSON is the failure text, as the rows carry no names. The last row is
        // an array, which must give an empty result like any other refusal.
        EXPECT_EQ(static_root_box(scene_json::value(row.object)).has_value(), row.is_box) << row.object;
    }
    // The table asks only whether a box is found; here its values are read back. The ASSERT stops
    // the test before an empty result is dereferenced.
    const auto box = static_root_box(scene_json::value("{" + base + "}"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x, 1.0);
    EXPECT_EQ(box->y, 2.5);
    EXPECT_EQ(box->w, 30.0);
    EXPECT_EQ(box->h, 40.0);
}

TEST(LayoutAdvice, ScreenAndCircleChecks) {
    struct Row {
        AuthoredBox box;
        double sw, sh;
        bool leaves_screen, leaves_circle;
    };
    // The exact row is a 3-4-5 triangle: the box (48,24,144,192) has corners 72 and 96 from the
    // centre (120,120), and 72² + 96² = 14400 = 120². Moving its left edge to 47 gives 73² + 96² =
    // 14545, just outside. On the 320x100 screen the centre is (160,50) and r is 50: the last box
    // has corners 10 and 50 away, about 50.99, so it leaves the circle while still on the screen.
    const Row rows[] = {
        {{0, 0, 240, 240}, 240, 240, false, true},       // full screen: the corners leave the circle
        {{1, 0, 240, 240}, 240, 240, true, true},        // one pixel too far right
        {{-1, 10, 20, 20}, 240, 240, true, true},
        {{10, -0.5, 20, 20}, 240, 240, true, true},
        {{70, 70, 100, 100}, 240, 240, false, false},    // corners 70.7 from the centre, r = 120
        {{48, 24, 144, 192}, 240, 240, false, false},    // every corner exactly on the circle: inside
        {{47, 24, 145, 192}, 240, 240, false, true},     // the left corners just beyond it
        {{48, 24, 144, 193}, 240, 240, false, true},     // the bottom corners just beyond it
        {{140, 30, 40, 40}, 320, 100, false, false},     // r is half the smaller side, centred on the screen
        {{150, 0, 20, 100}, 320, 100, false, true},
    };
    for (const Row& row : rows) {
        const AuthoredBox& b = row.box;
        const std::string name = fmt::format("({},{},{},{}) on {}x{}", b.x, b.y, b.w, b.h, row.sw, row.sh);
        // An edge lying on the screen's border counts as inside, as in the first row, where 0 +
        // 240 equals the width.
        EXPECT_EQ(leaves_screen(b, row.sw, row.sh), row.leaves_screen) << name;
        EXPECT_EQ(leaves_inscribed_circle(b, row.sw, row.sh), row.leaves_circle) << name;
    }
}

TEST(LayoutAdvice, MessagesWriteShortestNumbersAndThreeDecimalScales) {
    const Diagnostic bounds = bounds_advice(kFile, 4, AuthoredBox{1, 0, 240, 240}, 240, 240);
    EXPECT_EQ(bounds.message,
              "Authored box (1,0,240,240) extends beyond the 240x240 screen; verify whether clipping is intentional.");
    // The values 1e-7 and 1e21 are ones that shortest-form printing often gives an exponent; the
    // message must write them out in full. A whole number such as 240 gets no decimal point.
    EXPECT_EQ(bounds_advice(kFile, 0, AuthoredBox{-0.5, 1e-7, 1e21, 2.25}, 320.5, 240).message,
              "Authored box (-0.5,0.0000001,1000000000000000000000,2.25) extends beyond the 320.5x240 screen; verify "
              "whether clipping is intentional.");
    EXPECT_EQ(bounds.code, "QENC-LAYOUT-BOUNDS");
    EXPECT_EQ(bounds.severity, Severity::Warning);
    EXPECT_EQ(bounds.path, "$.objects[4]");
    EXPECT_EQ(bounds.file, "ui/main.json");
    // The object's index is given through the path alone; the separate place fields stay empty.
    EXPECT_FALSE(bounds.object_index || bounds.property || bounds.range || bounds.screen);
    EXPECT_TRUE(bounds.suggestions.empty());

    // No box is passed, so this text is the same for every object and only the path tells them
    // apart.
    const Diagnostic round = round_safe_advice(kFile, 2);
    EXPECT_EQ(round.code, "QENC-LAYOUT-ROUND-SAFE");
    EXPECT_EQ(round.severity, Severity::Warning);
    EXPECT_EQ(round.message,
              "Authored box corners leave the screen's inscribed circle. This is a rectangular content-safe-area "
              "check, not pixel-level visibility or occlusion analysis.");
    const Diagnostic skipped = skipped_advice(kFile, 7);
    EXPECT_EQ(skipped.code, "QENC-LAYOUT-SKIPPED");
    // Information rather than a warning: the object was not examined, so nothing is claimed
    // against it.
    EXPECT_EQ(skipped.severity, Severity::Information);
    EXPECT_EQ(skipped.path, "$.objects[7]");
    EXPECT_EQ(skipped.message,
              "Layout advice skipped: only explicit static root x/y/w/h boxes are supported; dynamic geometry, "
              "parent transforms, component viewports and visibility require runtime inspection.");

    struct Row {
        AuthoredBox box;
        std::uint16_t width, height;
        std::string scale;
    };
    // The scale is the larger of w / width and h / height, so that neither side is stored smaller
    // than it is shown. For the 20x120 box, 20 / 400 = 0.05 and 120 / 240 = 0.5, which gives
    // 0.500. The first row is 100 / 480 = 0.2083, written 0.208. In the second, 1 / 10000 is
    // raised to 0.050.
    const Row rows[] = {
        {{0, 0, 100, 100}, 480, 480, "0.208"},
        {{0, 0, 1, 1}, 10000, 10000, "0.050"},     // the floor
        {{0, 0, 100, 50}, 400, 400, "0.250"},      // the larger of the two ratios
        {{0, 0, 20, 120}, 400, 240, "0.500"},
        {{0, 0, 12.5, 10}, 100, 100, "0.125"},
    };
    for (const Row& row : rows) {
        ResourceMeta image;
        image.width = row.width;
        image.height = row.height;
        // Both byte counts are the same for every row, whatever its pixel size, so the message
        // must quote them from the record and not work them out from width and height.
        image.encoded_bytes = 12345;
        image.decoded_bytes = 460800;
        const Diagnostic d = storage_scale_advice(kFile, 1, row.box, image);
        EXPECT_EQ(d.message,
                  fmt::format("Runtime-fit image retains {}x{} pixels for a {}x{} display box (12345 encoded bytes, "
                              "460800 raw pixel bytes; not a measured runtime peak). Consider store_scale around {} "
                              "with a compatible qoi/jpeg codec after checking zoom and visual quality; resources "
                              "are unchanged.",
                              row.width, row.height, num::shortest_decimal(row.box.w),
                              num::shortest_decimal(row.box.h), row.scale));
        EXPECT_EQ(d.code, "QENC-IMAGE-STORAGE-SCALE");
        EXPECT_EQ(d.severity, Severity::Warning);
        // An ASSERT, because the checks below index the first suggestion.
        ASSERT_EQ(d.suggestions.size(), 1u);
        EXPECT_EQ(d.suggestions[0].title,
                  "Use store_scale only when future runtime enlargement does not need the original resolution; raw "
                  "store does not support it.");
        // The suggestion is advice in words only and carries no text to put into the scene.
        EXPECT_FALSE(d.suggestions[0].replacement);
    }
}

// Gives a record that the search accepts when its path and size fit. The variants below change one
// thing each, so a refusal can be traced to that change.
ResourceMeta image_record(std::string source, std::uint16_t w, std::uint16_t h) {
    ResourceMeta meta;
    meta.source_path = std::move(source);
    meta.width = w;
    meta.height = h;
    meta.codec = "qoi";
    meta.encoded_bytes = 1000;
    return meta;
}

// Puts the records into the resource's entries in the given order and leaves its own meta alone.
// Ids start at 1 while positions start at 0; the tests address entries by position.
scene::CompiledResource blob(std::vector<ResourceMeta> records) {
    scene::CompiledResource resource;
    resource.name = "images.qrb";
    for (std::size_t i = 0; i < records.size(); ++i) {
        resource.entries.emplace_back(static_cast<std::uint32_t>(i + 1), std::move(records[i]));
    }
    return resource;
}

TEST(LayoutAdvice, FittedImageSearch) {
    // The folder in the scene path matters: "pic.png" named by this scene is looked for as
    // "ui/pic.png".
    const std::filesystem::path scene_path = "ui/main.json";
    const AuthoredBox box{0, 0, 100, 100};
    // The closing brace is left off so that rows can add a "store_scale".
    const std::string contain = R"({"type": "image", "image": "pic.png", "fit": "contain")";
    // Large enough to match, so only the frame count can be what rules it out.
    const auto animated = [] {
        ResourceMeta meta = image_record("ui/pic.png", 480, 480);
        meta.frame_count = 3;
        return meta;
    }();
    const auto drawing = [] {
        ResourceMeta meta = image_record("ui/pic.png", 480, 480);
        // An empty payload is enough: having one marks the record as a drawing, whatever it holds.
        meta.vector = vector::PayloadStats{};
        return meta;
    }();
    // The same picture and size as its neighbour in the "ambiguous" row, in another spelling of
    // the path and with another codec. Two matching records that differ leave no single answer,
    // while the two equal ones in "first of several" resolve to the earlier.
    const auto other_codec = [] {
        ResourceMeta meta = image_record("ui/./pic.png", 480, 480);
        meta.codec = "rle16";
        return meta;
    }();
    struct Row {
        const char* name;
        std::string object;
        std::vector<ResourceMeta> records;
        std::optional<std::size_t> match;  // index into records
    };
    // The box is 100x100 throughout, so a picture must have at least 200 pixels along both sides:
    // 200x200 is found, and 199x480 is not although its height is ample. In "first of several" an
    // unrelated picture comes first, so the expected index is 1 and not 0.
    const Row rows[] = {
        {"beside the scene", contain + "}", {image_record("ui/pic.png", 480, 480)}, 0},
        // The build never records the name as given beside a scene in a folder.
        {"not as given", contain + "}", {image_record("pic.png", 480, 480)}, std::nullopt},
        {"compared by components", contain + "}", {image_record("ui//./pic.png", 480, 480)}, 0},
        {"cover fits too", R"({"image": "pic.png", "fit": "cover"})", {image_record("ui/pic.png", 480, 480)}, 0},
        {"first of several", contain + "}",
         {image_record("other.png", 480, 480), image_record("ui/pic.png", 200, 200),
          image_record("ui/pic.png", 200, 200)},
         1},
        {"no fit stretches", R"({"image": "pic.png"})", {image_record("ui/pic.png", 480, 480)}, std::nullopt},
        {"fill", R"({"image": "pic.png", "fit": "fill"})", {image_record("ui/pic.png", 480, 480)}, std::nullopt},
        {"a non-text fit stretches", R"({"image": "pic.png", "fit": 1})", {image_record("ui/pic.png", 480, 480)},
         std::nullopt},
        {"already stored smaller", contain + R"(, "store_scale": 0.5})", {image_record("ui/pic.png", 480, 480)},
         std::nullopt},
        {"store_scale 1 goes on", contain + R"(, "store_scale": 1})", {image_record("ui/pic.png", 480, 480)}, 0},
        {"no image text", R"({"image": 5, "fit": "contain"})", {image_record("5", 480, 480)}, std::nullopt},
        {"not found", contain + "}", {image_record("ui/other.png", 480, 480)}, std::nullopt},
        {"too narrow to halve", contain + "}", {image_record("ui/pic.png", 199, 480)}, std::nullopt},
        {"exactly twice", contain + "}", {image_record("ui/pic.png", 200, 200)}, 0},
        {"ambiguous", contain + "}", {image_record("ui/pic.png", 480, 480), other_codec}, std::nullopt},
        {"animation", contain + "}", {animated}, std::nullopt},
        {"vector drawing", contain + "}", {drawing}, std::nullopt},
    };
    for (const Row& row : rows) {
        // Must outlive the result, which points into this vector.
        const std::vector<scene::CompiledResource> resources = {blob(row.records)};
        const ResourceMeta* found =
            oversized_fit_image(scene_json::value(row.object), box, scene_path, files::PathResolver(), resources);
        if (!row.match) {
            EXPECT_EQ(found, nullptr) << row.name;
        } else {
            // Compares addresses, not contents, since equal records could not otherwise be told
            // apart.
            EXPECT_EQ(found, &resources[0].entries[*row.match].second) << row.name;
        }
    }
    // A picture that exists is recorded canonically, whatever the scene path
    // looked like.
    {
        qenc::test::TempDir dir;
        // The content is a single letter: the search goes by paths and records, so the file has to
        // exist but need not be a picture.
        const std::filesystem::path picture = std::filesystem::canonical(dir.write("ui/pic.png", "x"));
        // The scene path is relative while the recorded one is absolute, so the two meet only once
        // the picture's path has been made canonical.
        const std::filesystem::path relative_scene = std::filesystem::relative(dir / "ui/main.json");
        const std::vector<scene::CompiledResource> resources = {blob({image_record(picture.string(), 480, 480)})};
        EXPECT_EQ(oversized_fit_image(scene_json::value(contain + "}"), box, relative_scene, files::PathResolver(),
                                      resources),
                  &resources[0].entries[0].second);
    }
    // A resource's own record is searched before its further ones.
    scene::CompiledResource own = blob({image_record("ui/pic.png", 480, 480)});
    // Equal to the entry in all that is set here, so only the returned address shows which was
    // searched first.
    own.meta = image_record("ui/pic.png", 480, 480);
    const std::vector<scene::CompiledResource> resources = {own};
    EXPECT_EQ(
        oversized_fit_image(scene_json::value(contain + "}"), box, scene_path, files::PathResolver(), resources),
        &*resources[0].meta);
}

// Scenes in a folder of their own, with a 480 x 480 picture beside them.
class LayoutAdviceScene : public ::testing::Test {
protected:
    // Rgb565 takes two bytes per pixel, which is where the 460800 raw bytes expected later come
    // from: 480 * 480 * 2. The picture is written anew for each test, as googletest constructs the
    // fixture once per test.
    LayoutAdviceScene() : profile_(profile::Profile::default_host(profile::PixelFormat::Rgb565)) {
        image::testing::PngSpec png;
        png.width = 480;
        png.height = 480;
        // Four bytes per pixel, the last being alpha.
        png.rows.resize(std::size_t{480} * 480 * 4);
        for (std::size_t i = 0; i < png.rows.size(); ++i) {
            png.rows[i] = i % 4 == 3 ? 0xFF : static_cast<std::uint8_t>(i * 7 / 3);  // opaque
        }
        dir_.write("pic.png", image::testing::write_png(png));
    }

    // The scene file itself is not written. Its path serves to resolve "pic.png" and to name the
    // file in the diagnostics.
    helpers::Diagnostics advise(std::string_view text, LayoutChecks checks) {
        return layout_advice(text, dir_ / "main.json", profile_, lower::SlotLimits{}, checks);
    }
    // The baseline for advise: same path and profile, so that the warnings of both can be compared
    // entry by entry. A failed build is recorded as a test failure and gives an empty list, so the
    // warnings of a missing result are never read.
    helpers::Diagnostics build_warnings(std::string_view text) {
        auto built = scene::build_scene_text_with_opts(text, dir_ / "main.json", profile_, scene::BuildOptions{});
        EXPECT_TRUE(built) << scene_json::reported(built.error()).dump();
        return built ? built->warnings : helpers::Diagnostics{};
    }

    test::TempDir dir_;
    profile::Profile profile_;
};

// The part of a diagnostic the tables compare; messages are checked separately. PrintTo makes
// googletest show the code and path on a mismatch.
struct Advice {
    std::string code;
    std::string path;
    bool operator==(const Advice&) const = default;
    friend void PrintTo(const Advice& a, std::ostream* os) { *os << a.code << " " << a.path; }
};

// Drops the first `warnings` entries and keeps the rest in order. A diagnostic without a path gets
// an empty one, which would not match an expected row.
std::vector<Advice> advice_after(const helpers::Diagnostics& all, std::size_t warnings) {
    std::vector<Advice> out;
    for (std::size_t i = warnings; i < all.size(); ++i) out.push_back({all[i].code, all[i].path.value_or("")});
    return out;
}

TEST_F(LayoutAdviceScene, CleanScenesGetTheirWarningsThenAdviceInObjectOrder) {
    // Object 0 spans 1 to 241 and so leaves both screen and circle. Object 1 lies inside both but
    // shows a 480-pixel picture at 100. Object 2 has a parent and is skipped. Object 3 lies far
    // off the screen, yet with zero width it is expected to get no advice at all. Object 4 stays
    // on the screen with a corner outside the circle.
    const std::string text = R"({"screen": "s", "w": 240, "h": 240, "objects": [
        {"type": "rect", "parent": -1, "x": 1, "y": 0, "w": 240, "h": 240, "bg_color": "#102030"},
        {"type": "image", "parent": -1, "x": 70, "y": 70, "w": 100, "h": 100, "image": "pic.png", "fit": "contain"},
        {"type": "rect", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"},
        {"type": "rect", "parent": -1, "x": 500, "y": 0, "w": 0, "h": 10, "bg_color": "#FF0000"},
        {"type": "rect", "parent": -1, "x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "#00FF00"}]})";
    const helpers::Diagnostics warnings = build_warnings(text);
    struct Row {
        LayoutChecks checks;
        std::vector<Advice> expected;
    };
    // Advice follows the objects, and within one object bounds come before the circle. The flags
    // switch only their own check: the skipped note for object 2 appears in every row.
    const Row rows[] = {
        {{true, true},
         {{"QENC-LAYOUT-BOUNDS", "$.objects[0]"},
          {"QENC-LAYOUT-ROUND-SAFE", "$.objects[0]"},
          {"QENC-IMAGE-STORAGE-SCALE", "$.objects[1]"},
          {"QENC-LAYOUT-SKIPPED", "$.objects[2]"},
          {"QENC-LAYOUT-ROUND-SAFE", "$.objects[4]"}}},
        {{true, false},
         {{"QENC-LAYOUT-BOUNDS", "$.objects[0]"},
          {"QENC-IMAGE-STORAGE-SCALE", "$.objects[1]"},
          {"QENC-LAYOUT-SKIPPED", "$.objects[2]"}}},
        // Only the circle asked for: the storage check still runs.
        {{false, true},
         {{"QENC-LAYOUT-ROUND-SAFE", "$.objects[0]"},
          {"QENC-IMAGE-STORAGE-SCALE", "$.objects[1]"},
          {"QENC-LAYOUT-SKIPPED", "$.objects[2]"},
          {"QENC-LAYOUT-ROUND-SAFE", "$.objects[4]"}}},
    };
    for (const Row& row : rows) {
        const helpers::Diagnostics all = advise(text, row.checks);
        // Needed before the slice below, which would run past the end of a shorter list.
        ASSERT_GE(all.size(), warnings.size());
        EXPECT_EQ(scene_json::reported(helpers::Diagnostics(all.begin(), all.begin() + warnings.size())),
                  scene_json::reported(warnings));
        EXPECT_EQ(advice_after(all, warnings.size()), row.expected)
            << row.checks.screen_bounds << row.checks.round_safe_area;
    }
    // Now the message of a real build: 100 / 480 gives 0.208. The encoded size is left out of the
    // searched pieces, so the test does not depend on how well the picture compresses.
    const helpers::Diagnostics all = advise(text, {true, false});
    const auto storage = std::ranges::find(all, std::string("QENC-IMAGE-STORAGE-SCALE"), &Diagnostic::code);
    ASSERT_NE(storage, all.end());
    EXPECT_NE(storage->message.find("retains 480x480 pixels for a 100x100 display box ("), std::string::npos)
        << storage->message;
    EXPECT_NE(storage->message.find(" 460800 raw pixel bytes;"), std::string::npos) << storage->message;
    EXPECT_NE(storage->message.find("store_scale around 0.208 with"), std::string::npos) << storage->message;
    EXPECT_EQ(storage->file, files::display_path(dir_ / "main.json"));

    // The same picture also stretched into another box is stored twice, at
    // two sizes: which one the contained object keeps is ambiguous.
    const std::string twice = R"({"screen": "s", "w": 240, "h": 240, "objects": [
        {"type": "image", "parent": -1, "x": 70, "y": 70, "w": 100, "h": 100, "image": "pic.png", "fit": "contain"},
        {"type": "image", "parent": -1, "x": 0, "y": 0, "w": 100, "h": 100, "image": "pic.png"}]})";
    // Both box checks are off because the second object starts at (0,0) and would otherwise add
    // circle advice of its own.
    EXPECT_EQ(scene_json::reported(advise(twice, {false, false})), scene_json::reported(build_warnings(twice)));
}

TEST_F(LayoutAdviceScene, ScenesWithErrorsOrNoObjectsGetNoAdvice) {
    // A lint error: exactly the lint's list.
    const std::string lint_error = R"({"screen": "s", "w": 0, "h": 240, "objects": [
        {"type": "rect", "parent": -1, "x": 1, "y": 0, "w": 240, "h": 240}]})";
    // Both checks are on and the box reaches x = 241, so advice given in spite of the error would
    // show up as an extra entry.
    EXPECT_EQ(scene_json::reported(advise(lint_error, {true, true})),
              scene_json::reported(diagnose_scene_text(lint_error, dir_ / "main.json")));
    // A scene that lints but does not build: exactly the build's list.
    const std::string build_error = R"({"screen": "s", "w": 240, "h": 240, "objects": [
        {"type": "image", "parent": -1, "x": 0, "y": 0, "w": 10, "h": 10, "image": "missing.png"}]})";
    const auto failed =
        scene::build_scene_text_with_opts(build_error, dir_ / "main.json", profile_, scene::BuildOptions{});
    // Makes sure there is an error list to read below. This scene's box touches the corner (0,0),
    // outside the circle, so stray advice would be noticed here too.
    ASSERT_FALSE(failed);
    EXPECT_EQ(scene_json::reported(advise(build_error, {true, true})), scene_json::reported(failed.error()));
    // An empty objects array ends the advice with the warnings alone.
    const std::string empty = R"({"screen": "s", "w": 240, "h": 240, "objects": []})";
    EXPECT_EQ(scene_json::reported(advise(empty, {true, true})), scene_json::reported(build_warnings(empty)));
}

}  // namespace
}  // namespace qenc::project
