#pragma once
// A project everybody may read, in a folder below one that the user who
// builds it may not search: a project in someone's private home folder,
// built by another user standing in it. The system then resolves none of
// its paths, which it walks from the root, while each opens from the
// working folder.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/image_fixtures.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::test {

class ClosedFolder {
public:
    // The project's folder.
    std::filesystem::path project() const { return dir_ / "home/project"; }

    // Writes `name`, a path below the project, and returns its path.
    template <class Content>
    std::filesystem::path write(std::string_view name, const Content& content) const {
        return dir_.write(fmt::format("home/project/{}", name), content);
    }

    // What `work` returns, run in a child process as nobody standing in
    // `folder` of the project, with the folder above the project searchable
    // by others or not; "not ready: ..." when the child could not be made
    // so. Only root can become nobody: a test skips where it is not root.
    std::string as_nobody(bool searchable, const std::function<std::string()>& work,
                          std::string_view folder = ".") const {
        using enum std::filesystem::perms;
        // Everybody may read the project, whatever the test's umask.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            if (entry.is_symlink()) continue;
            std::filesystem::permissions(entry.path(), entry.is_directory() ? kFolder : group_read | others_read,
                                         std::filesystem::perm_options::add);
        }
        std::filesystem::permissions(dir_.path(), kFolder, std::filesystem::perm_options::add);
        std::filesystem::permissions(dir_ / "home", searchable ? owner_all | group_exec | others_exec : owner_all);
        const std::filesystem::path stand = project() / folder;
        const ChildResult r = in_child(
            [&] {
                if (::chdir(stand.c_str()) != 0) return "cannot enter the project: " + os_error_text(errno);
                return become_nobody();
            },
            work);
        return r.ready ? r.text : "not ready: " + r.text;
    }

private:
    static constexpr std::filesystem::perms kFolder =
        std::filesystem::perms::group_read | std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
        std::filesystem::perms::others_exec;

    TempDir dir_;
};

// Two scenes of one linked compile in two folders of the project, as given
// from the project: each names one picture its own way (one through a
// link), both another picture, and both one font.
inline std::vector<std::filesystem::path> write_linked_scenes(const ClosedFolder& folder) {
    folder.write("fonts/text.ttf", text_font_bytes());
    folder.write("assets/logo.png", image::testing::solid_png(4, 4, 0xC0));
    folder.write("screens/icon.png", image::testing::solid_png(4, 4, 0x40));
    std::filesystem::create_symlink("logo.png", folder.project() / "assets/alias.png");
    const auto scene = [&](std::string_view name, std::string_view objects) {
        folder.write(name, fmt::format(R"({{"screen": "{}", "w": 64, "h": 32, "font": "../fonts/text.ttf",
            "default_font_size": {}, "objects": {}}})",
                                       std::filesystem::path(name).stem().string(), kTextFontSize, objects));
        return std::filesystem::path(name);
    };
    return {scene("screens/a.json",
                  R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "../assets/logo.png"},
                      {"type": "image", "x": 8, "y": 0, "w": 4, "h": 4, "image": "icon.png"},
                      {"type": "label", "x": 0, "y": 8, "w": 40, "h": 12, "text": "ab", "fg_color": "#FFFFFF"}])"),
            scene("menus/b.json",
                  R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "../assets/alias.png"},
                      {"type": "image", "x": 8, "y": 0, "w": 4, "h": 4, "image": "../screens/icon.png"},
                      {"type": "label", "x": 0, "y": 8, "w": 40, "h": 12, "text": "ba", "fg_color": "#FFFFFF"}])")};
}

}  // namespace qenc::test
