#pragma once
// A scene folder for the build benchmarks: `count` objects in the mix of a
// typical screen (two in five rectangles, labels in one font, buttons,
// images cycling through eight small PNGs written here), removed when the
// value goes away.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "png_file.hpp"

namespace qenc::bench {

struct SceneFolder {
    std::filesystem::path dir;
    std::string text;  // the scene document
    bool ok = true;    // false when an image could not be written

    SceneFolder(std::string_view tag, int count) {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / fmt::format("qenc-{}-{}-{}", tag, count, ::getpid());
        fs::create_directories(dir);
        ok = write_pattern_pngs(dir, 8, 32);
        const int rects = count * 2 / 5, labels = count * 7 / 25, buttons = count * 4 / 25;
        const int images = count - rects - labels - buttons;
        std::string objects;
        const auto add = [&](const std::string& object) {
            if (!objects.empty()) objects += ",\n";
            objects += object;
        };
        for (int i = 0; i < rects; ++i) {
            add(fmt::format(R"({{"type": "rect", "x": {}, "y": {}, "w": 40, "h": 20, "bg_color": "#{:02X}4080"}})",
                            (i % 10) * 46, (i / 10) % 10 * 26, i * 12 % 256));
        }
        for (int i = 0; i < labels; ++i) {
            add(fmt::format(R"({{"type": "label", "name": "label{}", "x": {}, "y": {}, "w": 100, "h": 18,
                 "text": "Label {}", "fg_color": "#FFFFFF"}})",
                            i, (i % 4) * 110, 60 + (i / 4) % 4 * 22, i));
        }
        for (int i = 0; i < buttons; ++i) {
            add(fmt::format(R"({{"type": "button", "name": "button{}", "x": {}, "y": 160, "w": 50, "h": 24,
                 "bg_color": "#2060A0", "callback": "pressed{}"}})",
                            i, i % 8 * 56, i));
        }
        for (int i = 0; i < images; ++i) {
            add(fmt::format(R"({{"type": "image", "x": {}, "y": 200, "w": 32, "h": 32, "image": "pic{}.png"}})",
                            i % 12 * 40, i % 8));
        }
        text = fmt::format(R"({{"screen": "bench", "w": 480, "h": 320, "font": "{}", "default_font_size": 14,
            "objects": [{}]}})",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", objects);
    }
    ~SceneFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    SceneFolder(const SceneFolder&) = delete;
    SceneFolder& operator=(const SceneFolder&) = delete;
};

}  // namespace qenc::bench
