#pragma once
// A temporary scene folder holding the box-glyph test font (text_font.hpp),
// for fixtures that lower scene documents: the scene file is "scene.json"
// in the folder, so relative image paths name files written with `write`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "json/json.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::test {

class FontSceneDir {
public:
    FontSceneDir() { font_path_ = std::filesystem::canonical(dir_.write("text.ttf", text_font_bytes())); }

    const std::filesystem::path& dir() const noexcept { return dir_.path(); }
    const std::filesystem::path& font_path() const noexcept { return font_path_; }
    std::filesystem::path scene_file() const { return dir_ / "scene.json"; }
    template <class Content>
    std::filesystem::path write(std::string_view name, const Content& content) const {
        return dir_.write(name, content);
    }

    // The scene document with the test font at 10 px filled in where none is named.
    json::Value with_test_font(std::string_view scene_text) const {
        json::Value scene = scene::value(scene_text);
        if (!scene.is_object()) {
            ADD_FAILURE() << "test scene is not an object";
            return json::Value::object();
        }
        if (!scene.contains("font")) {
            scene["font"] = font_path_.string();
            if (!scene.contains("default_font_size")) scene["default_font_size"] = kTextFontSize;
        }
        return scene;
    }

private:
    TempDir dir_;
    std::filesystem::path font_path_;
};

}  // namespace qenc::test
