#pragma once
// The files a fuzzed scene may name, written once into a fuzzer's private
// folder: the example scene's pictures and font under the names the example
// uses (and a few shorter names the test scenes use), a character corpus,
// and a components folder with two user components.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_temp.hpp"

namespace qenc::fuzz {

// The example scene's folder in the source tree (a compile definition).
inline std::filesystem::path example_folder() { return QENC_FUZZ_EXAMPLE_DIR; }

inline std::string read_source_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::abort();
    }
    return bytes;
}

// A card with a title parameter, and a badge without parameters.
constexpr std::string_view kCardComponent =
    R"({"params": ["title"], "objects": [)"
    R"({"type": "rect", "name": "frame", "x": 0, "y": 0, "w": 120, "h": 40, "bg_color": "#203040"},)"
    R"( {"type": "label", "name": "caption", "parent": 0, "x": 4, "y": 4, "w": 112, "h": 20, "text": "$title",)"
    R"( "fg_color": "#FFFFFF"}]})";
constexpr std::string_view kBadgeComponent =
    R"({"objects": [{"type": "rect", "x": 0, "y": 0, "w": 16, "h": 16, "radius": 8, "bg_color": "#FF0000"}]})";

inline void write_scene_fixture(const TempFolder& folder) {
    const std::filesystem::path example = example_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder.path() / "images", ec);
    std::filesystem::create_directories(folder.path() / "fonts", ec);
    std::filesystem::create_directories(folder.path() / "components", ec);
    if (ec) {
        std::fprintf(stderr, "cannot create the fixture folders in %s\n", folder.path().c_str());
        std::abort();
    }
    const std::string logo = read_source_file(example / "images/logo.png");
    const std::string font = read_source_file(example / "fonts/DejaVuSans.ttf");
    folder.write("images/logo.png", logo);
    folder.write("images/card.png", read_source_file(example / "images/card.png"));
    folder.write("images/pulse.gif", read_source_file(example / "images/pulse.gif"));
    folder.write("images/gauge.svg", read_source_file(example / "images/gauge.svg"));
    folder.write("fonts/DejaVuSans.ttf", font);
    folder.write("pic.png", logo);
    folder.write("logo.png", logo);
    folder.write("font.ttf", font);
    folder.write("chars.txt", "0123456789 Hello, world! \xC3\xA9\xC3\xBC\xE2\x82\xAC");
    folder.write("components/card.json", kCardComponent);
    folder.write("components/badge.json", kBadgeComponent);
}

}  // namespace qenc::fuzz
