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

TEST(SvgInfoIcons, ReportsOrRefusesEveryTenthIcon) {
    ASSERT_TRUE(fs::is_directory(kIcons)) << kIcons << " is missing: install adwaita-icon-theme (scripts/setup.sh does)";
    std::vector<fs::path> icons;
    for (const auto& entry : fs::recursive_directory_iterator(kIcons)) {
        if (entry.is_regular_file() && entry.path().extension() == ".svg") icons.push_back(entry.path());
    }
    std::sort(icons.begin(), icons.end());
    std::size_t reported = 0, refused = 0;
    // A stride keeps the process count small while still sampling every folder.
    for (std::size_t i = 0; i < icons.size(); i += 10) {
        const auto r = run_qenc({"svg-info", icons[i].string()});
        if (r.status == 0) {
            ++reported;
            auto parsed = json::parse(r.out);
            ASSERT_TRUE(parsed.has_value()) << icons[i];
            EXPECT_EQ((*parsed)["source"], icons[i].string());
            EXPECT_TRUE((*parsed)["image"].is_object()) << icons[i];
            EXPECT_TRUE((*parsed)["elements"].is_array()) << icons[i];
        } else {
            ++refused;
            EXPECT_EQ(r.status, 1) << icons[i] << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << icons[i];
            EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        }
    }
    EXPECT_GT(reported, refused);
}

}  // namespace
}  // namespace qenc::test
