// What the executable loads: the drawing library (and the display-client
// libraries behind it) only when a build draws a picture, the text libraries
// (and the GLib stack behind them) only when a build opens a font.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "cli/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::cli {
namespace {

using qenc::test::ProcessOptions;
using qenc::test::run_qenc_with;
using qenc::test::TempDir;

// The loader reports every shared object it initialises on standard error.
const ProcessOptions kLoaderReport{.env = {{"LD_DEBUG", "libs"}}};

// Whether the report has the line "calling init: <path>" of a library whose
// path contains `soname`.
bool loaded(std::string_view report, std::string_view soname) {
    constexpr std::string_view kInit = "calling init: ";
    for (std::size_t at = report.find(kInit); at != std::string_view::npos; at = report.find(kInit, at + 1)) {
        const std::size_t end = report.find('\n', at);
        if (report.substr(at, end == std::string_view::npos ? end : end - at).find(soname) != std::string_view::npos)
            return true;
    }
    return false;
}

TEST(Startup, VersionLoadsNoDrawingDisplayOrTextLibrary) {
    const auto r = run_qenc_with({"--version"}, kLoaderReport);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "qenc 0.7.0\n");
    ASSERT_NE(r.err.find("calling init: "), std::string::npos) << "no loader report:\n" << r.err;
    for (const std::string_view soname : {"libcairo", "libX11", "libxcb", "libpixman", "libfontconfig", "libharfbuzz",
                                          "libfreetype", "libglib", "libgraphite2", "libpcre2", "libbrotli"}) {
        EXPECT_FALSE(loaded(r.err, soname)) << soname << "\n" << r.err;
    }
}

TEST(Startup, ABuildThatDrawsAPictureLoadsTheDrawingLibrary) {
    TempDir dir;
    dir.write("front.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                           R"(<circle cx="5" cy="5" r="4" fill="#2060A0"/></svg>)");
    dir.write("back.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                          R"(<rect x="1" y="1" width="8" height="8" fill="#A02060"/></svg>)");
    const auto scene = dir.write("scene.json", R"({"screen": "cards", "w": 80, "h": 80, "objects": [
        {"type": "flip_card", "name": "card", "x": 0, "y": 0, "w": 60, "h": 60,
         "front": "front.svg", "back": "back.svg"}]})");
    const auto r = run_qenc_with({"build", scene.string(), "-o", (dir / "out").string()}, kLoaderReport);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(loaded(r.err, "libcairo.so.2")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "cards.qrb"));
}

TEST(Startup, ABuildWithTextLoadsTheTextLibraries) {
    TempDir dir;
    dir.write("font.ttf", qenc::test::text_font_bytes());
    const auto scene = dir.write("scene.json", R"({"screen": "words", "w": 80, "h": 40, "font": "font.ttf",
        "default_font_size": 10, "objects": [
        {"type": "label", "name": "title", "x": 0, "y": 0, "w": 60, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"}]})");
    const auto r = run_qenc_with({"build", scene.string(), "-o", (dir / "out").string()}, kLoaderReport);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(loaded(r.err, "libfreetype.so.6")) << r.err;
    EXPECT_TRUE(loaded(r.err, "libharfbuzz.so.0")) << r.err;
    EXPECT_FALSE(loaded(r.err, "libcairo")) << r.err;  // no picture drawn
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "words_font0.qfb"));
}

// A text library the loader finds but cannot load ends the build with the
// font error naming it, before any output is written.
TEST(Startup, ATextLibraryThatCannotLoadIsAFontError) {
    for (const std::string soname : {"libfreetype.so.6", "libharfbuzz.so.0"}) {
        SCOPED_TRACE(soname);
        TempDir dir;
        const auto broken = dir.write("lib/" + soname, "");  // too short to be a library
        dir.write("font.ttf", qenc::test::text_font_bytes());
        const auto scene = dir.write("scene.json", R"({"screen": "words", "w": 80, "h": 40, "font": "font.ttf",
            "default_font_size": 10, "objects": [
            {"type": "label", "name": "title", "x": 0, "y": 0, "w": 60, "h": 12, "text": "Hi"}]})");
        const auto r = run_qenc_with({"build", scene.string(), "-o", (dir / "out").string()},
                                     ProcessOptions{.env = {{"LD_LIBRARY_PATH", (dir / "lib").string()}}});
        EXPECT_NE(r.status, 0);
        const std::string both = r.out + r.err;
        EXPECT_NE(both.find("\"QENC-RS-FONT\""), std::string::npos) << both;
        EXPECT_NE(both.find("cannot load the font library " + soname + ": " + broken.string() + ": file too short"),
                  std::string::npos)
            << both;
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
}

}  // namespace
}  // namespace qenc::cli
