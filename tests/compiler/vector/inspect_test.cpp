/*
 * Checks the JSON report that inspect builds for an SVG file: document fields, one entry for the
 * whole canvas, and one entry per named element. Each test writes its drawing into a directory of
 * its own, calls inspect with or without an element id, and reads the result as JSON or as compact
 * text. Two kinds of failure are kept apart: a canvas or element that cannot be encoded gets an
 * entry with a reason, while a file that cannot be read or parsed fails the whole call.
 */
#include "vector/inspect.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace qenc::vector {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty scratch directory. The helper write may be called only from a test
// body, since SetUp creates the directory and TearDown deletes it with everything in it.
class VectorInspect : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep tests that run in parallel processes out of each
        // other's files.
        dir_ = fs::temp_directory_path() / fmt::format("qenc_inspect_{}_{}", ::getpid(), info->name());
        // A crashed run leaves its directory behind, and process ids are reused, so old contents
        // go first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before inspect opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir_;
};

// Wraps content in a square drawing; size serves as both width and height, and without a viewBox
// one unit is one pixel.
std::string svg(const std::string& content, int size = 24) {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{0}">{1}</svg>)", size,
                       content);
}

TEST_F(VectorInspect, SupportedCanvasWithTwoNamedElements) {
    const auto path = write("icon.svg", svg(R"(<rect id="a" x="0" y="0" width="12" height="24" fill="#ff0000"/>)"
                                            R"(<g id="b"><rect x="12" y="0" width="12" height="24" fill="#00ff00"/>)"
                                            R"(<rect x="4" y="4" width="4" height="4" fill="#0000ff"/></g>)"));
    const auto doc = inspect(path, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;

    EXPECT_EQ((*doc)["cache_estimate_note"], "intrinsic size only; actual cache size depends on target dimensions");
    EXPECT_EQ((*doc)["schema_version"], 1);
    EXPECT_EQ((*doc)["source"], path.string());
    EXPECT_EQ((*doc)["elements_truncated"], false);
    EXPECT_EQ((*doc)["canvas_px"], nlohmann::json::array({24.0, 24.0}));

    const auto& image = (*doc)["image"];
    EXPECT_TRUE(image["id"].is_null());
    EXPECT_EQ(image["supported"], true);
    EXPECT_FALSE(image.contains("reason"));
    EXPECT_EQ(image["bounds_px"], nlohmann::json::array({0.0, 0.0, 24.0, 24.0}));
    // One rectangle in a and two in b.
    EXPECT_EQ(image["paths"], 3);
    EXPECT_GT(image["points"].get<std::uint64_t>(), 0u);
    EXPECT_GT(image["encoded_bytes"].get<std::uint64_t>(), 8u);
    // One byte per pixel for a8, 24 * 24 = 576, and four for argb8888, 576 * 4 = 2304. Element a
    // below is 12 pixels wide, hence 288 and 1152.
    EXPECT_EQ(image["intrinsic_cache_bytes"], (nlohmann::json{{"a8", 576}, {"argb8888", 2304}}));

    const auto& elements = (*doc)["elements"];
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]["id"], "a");
    EXPECT_EQ(elements[0]["supported"], true);
    EXPECT_EQ(elements[0]["paths"], 1);
    EXPECT_EQ(elements[0]["bounds_px"], nlohmann::json::array({0.0, 0.0, 12.0, 24.0}));
    EXPECT_EQ(elements[0]["intrinsic_cache_bytes"], (nlohmann::json{{"a8", 288}, {"argb8888", 1152}}));
    EXPECT_EQ(elements[1]["id"], "b");
    EXPECT_EQ(elements[1]["supported"], true);
    EXPECT_EQ(elements[1]["paths"], 2);
    // Bounds are x, y, width and height of the union: the rectangles span x 12 to 24 and 4 to 8,
    // so the box starts at 4 and is 20 wide.
    EXPECT_EQ(elements[1]["bounds_px"], nlohmann::json::array({4.0, 0.0, 20.0, 24.0}));
}

TEST_F(VectorInspect, KeysAreListedInByteOrder) {
    const auto path = write("k.svg", svg(R"(<rect id="a" width="24" height="24" fill="#ff0000"/>)"));
    const auto doc = inspect(path, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    const std::string text = json::to_compact(*doc);
    const std::string entry_keys =
        R"("bounds_px":[0.0,0.0,24.0,24.0],"encoded_bytes":)";
    // Document keys in order, with the canvas entry between "elements_truncated" and "schema_version".
    const auto pos = [&](const std::string& key) { return text.find("\"" + key + "\":"); };
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("{\"cache_estimate_note\":", 0), 0u) << text;
    EXPECT_LT(pos("cache_estimate_note"), pos("canvas_px"));
    EXPECT_LT(pos("canvas_px"), pos("elements"));
    EXPECT_LT(pos("elements"), pos("elements_truncated"));
    EXPECT_LT(pos("elements_truncated"), pos("image"));
    EXPECT_LT(pos("image"), pos("schema_version"));
    EXPECT_LT(pos("schema_version"), pos("source"));
    EXPECT_NE(text.find(entry_keys), std::string::npos) << text;
    // The image object is printed by itself because the entries under elements come earlier in the
    // document and hold the same keys, so a search of the full text would find theirs.
    const std::string image_text = json::to_compact((*doc)["image"]);
    EXPECT_EQ(image_text.rfind(R"({"bounds_px":)", 0), 0u) << image_text;
    const auto ipos = [&](const std::string& key) { return image_text.find("\"" + key + "\":"); };
    EXPECT_LT(ipos("encoded_bytes"), ipos("id"));
    EXPECT_LT(ipos("id"), ipos("intrinsic_cache_bytes"));
    EXPECT_LT(ipos("intrinsic_cache_bytes"), ipos("paths"));
    EXPECT_LT(ipos("paths"), ipos("points"));
    EXPECT_LT(ipos("points"), ipos("supported"));
    EXPECT_NE(image_text.find(R"("intrinsic_cache_bytes":{"a8":576,"argb8888":2304})"), std::string::npos);
}

TEST_F(VectorInspect, UnsupportedEntriesCarryTheEncodersReason) {
    const auto path = write("u.svg", svg(R"(<g id="faded" opacity="0.5">)"
                                         R"(<rect width="12" height="24" fill="#ff0000"/>)"
                                         R"(<rect x="12" width="12" height="24" fill="#00ff00"/></g>)"));
    const std::string compositing =
        "vector image: SVG group 'faded': multi-paint group opacity requires unsupported compositing; flatten this "
        "group into a PNG or simplify it to opaque plain paths";
    const auto doc = inspect(path, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    // The canvas fails for the same group; the element entry still resolves its bounds.
    EXPECT_EQ((*doc)["image"]["supported"], false);
    EXPECT_EQ((*doc)["image"]["reason"], compositing);
    // For a const array, at throws when the index is missing, where operator[] would be undefined
    // behaviour.
    const auto& faded = (*doc)["elements"].at(0);
    EXPECT_EQ(faded["id"], "faded");
    EXPECT_EQ(faded["supported"], false);
    EXPECT_EQ(faded["reason"], compositing);
    EXPECT_TRUE(faded.contains("bounds_px"));
    // These figures describe an encoded result, so an entry that cannot be encoded must leave them
    // out instead of reporting zeros.
    for (const char* key : {"paths", "points", "encoded_bytes", "intrinsic_cache_bytes"})
        EXPECT_FALSE(faded.contains(key)) << key;

    // A named id the drawing lacks: its own entry fails at selection, no bounds.
    const auto one = inspect(path, "missing");
    // An unknown id is reported inside the document; the call itself still succeeds.
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ((*one)["elements"].size(), 1u);
    const auto& missing = (*one)["elements"][0];
    EXPECT_EQ(missing["id"], "missing");
    EXPECT_EQ(missing["supported"], false);
    EXPECT_FALSE(missing.contains("bounds_px"));
    EXPECT_EQ(missing["reason"], "vector image: SVG element 'missing' was not found or has no visible geometry");
    EXPECT_EQ((*one)["elements_truncated"], false);
}

TEST_F(VectorInspect, IdListStopsAt256InDepthFirstOrder) {
    // 300 named nodes: a named group holding the rest, then more at top level.
    std::string content = R"(<g id="g0">)";
    // With g0 these make 200 names, and the second loop adds 100. The remainder by 24 keeps each
    // unit square inside the canvas.
    for (int i = 1; i < 200; ++i)
        content += fmt::format(R"(<rect id="r{}" x="{}" y="0" width="1" height="1" fill="#000000"/>)", i, i % 24);
    content += "</g>";
    for (int i = 200; i < 300; ++i)
        content += fmt::format(R"(<rect id="r{}" x="{}" y="1" width="1" height="1" fill="#000000"/>)", i, i % 24);
    const auto path = write("many.svg", svg(content));
    const auto doc = inspect(path, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    const auto& elements = (*doc)["elements"];
    ASSERT_EQ(elements.size(), 256u);
    EXPECT_EQ(elements[0]["id"], "g0");
    EXPECT_EQ(elements[1]["id"], "r1");
    // Since g0 takes index 0, r200 lands at index 200: the list finishes the group's children
    // before it moves on to the next top-level element.
    EXPECT_EQ(elements[200]["id"], "r200");
    EXPECT_EQ(elements[255]["id"], "r255");
    EXPECT_EQ((*doc)["elements_truncated"], true);

    // A requested id is listed alone, so the cut at 256 does not apply and the flag stays false.
    const auto one = inspect(path, "r7");
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ((*one)["elements"].size(), 1u);
    EXPECT_EQ((*one)["elements"][0]["id"], "r7");
    EXPECT_EQ((*one)["elements"][0]["supported"], true);
    EXPECT_EQ((*one)["elements_truncated"], false);
}

// The boundary case: a full list of 256 with nothing left over must not be flagged, so the flag
// means that names were dropped, not that the list is full.
TEST_F(VectorInspect, ExactlyTheLimitIsNotTruncated) {
    std::string content;
    for (int i = 0; i < 256; ++i)
        content += fmt::format(R"(<rect id="r{}" width="1" height="1" fill="#000000"/>)", i);
    const auto path = write("limit.svg", svg(content));
    const auto doc = inspect(path, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ((*doc)["elements"].size(), 256u);
    EXPECT_EQ((*doc)["elements_truncated"], false);
}

TEST_F(VectorInspect, UnreadableOrRefusedFilesFailAsAWhole) {
    EXPECT_FALSE(inspect(dir_ / "absent.svg", std::nullopt).has_value());
    // Text makes the parser refuse the drawing, so there is no tree to build entries from.
    const auto text = write("text.svg", svg(R"(<text id="t" x="1" y="10">hi</text>)"));
    const auto doc = inspect(text, std::nullopt);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().kind, image::ImageErrorKind::Vector);
}

}  // namespace
}  // namespace qenc::vector
