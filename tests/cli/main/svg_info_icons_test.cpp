// `qenc svg-info` on real drawings from a desktop icon theme: every icon is
// either reported (status 0, the report on standard output) or refused
// (status 1, "Error: " on standard error, nothing on standard output).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "json/json.hpp"

namespace qenc::test {
namespace {

namespace fs = std::filesystem;

const fs::path kIcons = "/usr/share/icons/Adwaita/scalable";

TEST(SvgInfoIcons, ReportsOrRefusesASampleOfEveryFolder) {
    ASSERT_TRUE(fs::is_directory(kIcons)) << kIcons << " is missing: install adwaita-icon-theme (scripts/setup.sh does)";
    std::vector<fs::path> icons;
    for (const auto& entry : fs::recursive_directory_iterator(kIcons)) {
        if (entry.is_regular_file() && entry.path().extension() == ".svg") icons.push_back(entry.path());
    }
    std::sort(icons.begin(), icons.end());
    // Every 40th icon of each folder, from its first: each run is a process
    // of its own, and the library's tests parse and encode every icon in
    // process; this sample brings each folder's kind of drawing to the
    // command, its status and its streams.
    std::vector<fs::path> sample;
    std::size_t in_folder = 0;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        in_folder = i > 0 && icons[i].parent_path() == icons[i - 1].parent_path() ? in_folder + 1 : 0;
        if (in_folder % 40 == 0) sample.push_back(icons[i]);
    }
    std::size_t reported = 0, refused = 0;
    for (const fs::path& icon : sample) {
        const auto r = run_qenc({"svg-info", icon.string()});
        if (r.status == 0) {
            ++reported;
            auto parsed = json::parse(r.out);
            ASSERT_TRUE(parsed.has_value()) << icon;
            EXPECT_EQ((*parsed)["source"], icon.string());
            EXPECT_TRUE((*parsed)["image"].is_object()) << icon;
            EXPECT_TRUE((*parsed)["elements"].is_array()) << icon;
        } else {
            ++refused;
            EXPECT_EQ(r.status, 1) << icon << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << icon;
            EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        }
    }
    EXPECT_GT(reported, refused);
}

}  // namespace
}  // namespace qenc::test
