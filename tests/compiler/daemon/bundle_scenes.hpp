#pragma once
// Scene files and texts for the service's compiling methods: a folder with
// the test font and a small PNG, scenes of labels and images in it, and a
// call helper that keeps the result or the error text of one request.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "compiler/image/image_fixtures.hpp"
#include "daemon/service/service.hpp"
#include "json/json.hpp"
#include "support/font_scene.hpp"

namespace qenc::daemon::testing {

// A label and an image: a scene binary, a resource blob and a font binary.
inline constexpr std::string_view kLabelAndImage =
    R"([{"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi"},
        {"type": "image", "x": 0, "y": 16, "w": 4, "h": 4, "image": "pic.png"}])";
// Fails the lint.
inline constexpr std::string_view kUnknownWidget = R"([{"type": "nope"}])";

class BundleScenes {
public:
    BundleScenes() {
        dir_.write("pic.png", image::testing::solid_png(4, 4, 0xC0));
    }

    const std::filesystem::path& dir() const { return dir_.dir(); }

    // A 64 x 32 scene document with the test font; "pic.png" names the
    // image by its absolute path, so the text builds wherever it is placed.
    std::string text(std::string_view objects, std::string_view screen = "main") const {
        std::string scene = fmt::format(R"({{"screen": "{}", "w": 64, "h": 32, "objects": {}}})", screen, objects);
        const std::string image = nlohmann::json((dir_.dir() / "pic.png").string()).dump();
        for (std::size_t at = scene.find("\"pic.png\""); at != std::string::npos; at = scene.find("\"pic.png\"", at)) {
            scene.replace(at, 9, image);
            at += image.size();
        }
        return json::to_pretty(dir_.with_test_font(scene));
    }
    std::filesystem::path scene(std::string_view name, std::string_view objects, std::string_view screen = "main") const {
        return dir_.write(name, text(objects, screen));
    }

private:
    qenc::test::FontSceneDir dir_;
};

struct Answer {
    bool ok = false;
    nlohmann::json result;
    std::string error;
};

inline Answer call(QenService& service, std::string_view method, const nlohmann::json& params) {
    auto result = service.handle(Request{nlohmann::json(1), std::string(method), params});
    if (!result) return {false, nullptr, result.error().message};
    return {true, std::move(*result), {}};
}

inline std::vector<std::string> keys(const nlohmann::json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

}  // namespace qenc::daemon::testing
