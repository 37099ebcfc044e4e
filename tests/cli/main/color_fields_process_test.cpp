// A theme reference in a colour field that themes do not reach is one
// placed error, worded alike by diagnose, build, pack and the service.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "core/files.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

using qenc::test::run_qenc;
using qenc::test::TempDir;

constexpr const char* kScene = R"({"screen": "s", "w": 200, "h": 120,
    "themes": {"accent": {"default": "#FF8000", "dynamic": true}},
    "objects": [{"type": "msgbox", "buttons": ["OK"], "button_color": {"theme": "accent"}}]})";

constexpr const char* kMessage =
    "$.objects[0].button_color: invalid color value; theme references are accepted only in [\"bg_color\", "
    "\"fg_color\", \"border_color\", \"outline_color\", \"shadow_color\", \"pressed_color\", \"bg_gradient\", "
    "\"knob_color\"]";

// The one error of a diagnostics list, checked for code, message, place and file.
void expect_the_error(const nlohmann::json& list, const std::string& file) {
    ASSERT_TRUE(list.is_array()) << list;
    ASSERT_EQ(list.size(), 1u) << list;
    const nlohmann::json& d = list[0];
    EXPECT_EQ(d.at("severity"), "error");
    EXPECT_EQ(d.at("code"), "QENC-RS-SCHEMA-FIELD");
    EXPECT_EQ(d.at("message"), kMessage);
    EXPECT_EQ(d.at("path"), "$.objects[0].button_color");
    EXPECT_EQ(d.at("objectIndex"), 0);
    EXPECT_EQ(d.at("property"), "button_color");
    EXPECT_EQ(d.at("file"), file);
    // The range covers the reference object on line 3.
    EXPECT_EQ(d.at("range"), (nlohmann::json{{"start", {{"line", 2}, {"character", 70}}},
                                             {"end", {{"line", 2}, {"character", 89}}}}));
}

TEST(ColorFieldsProcess, AnUnresolvedThemeReferenceFailsEveryCommandAlike) {
    TempDir dir;
    const auto scene = dir.write("scene.json", kScene);
    const std::string file = files::display_path(scene);

    const auto diagnosed = run_qenc({"diagnose", scene.string()});
    EXPECT_EQ(diagnosed.status, 1) << diagnosed.err;
    expect_the_error(nlohmann::json::parse(diagnosed.out, nullptr, false), file);

    // A scene that does not build prints its diagnostics as the same array.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build", scene.string(), "-o", (dir / "built").string()},
          std::vector<std::string>{"pack", scene.string(), "-o", (dir / "packed/app.qenb").string()}}) {
        const auto r = run_qenc(args);
        EXPECT_EQ(r.status, 2) << args[0];
        expect_the_error(nlohmann::json::parse(r.err, nullptr, false), file);
        EXPECT_FALSE(std::filesystem::exists(dir / "built")) << args[0];
        EXPECT_FALSE(std::filesystem::exists(dir / "packed")) << args[0];
    }

    const nlohmann::json request = {
        {"id", 1}, {"method", "diagnostics/pull"}, {"params", {{"path", scene.string()}}}};
    const auto served = run_qenc({"daemon"}, request.dump() + "\n");
    EXPECT_EQ(served.status, 0) << served.err;
    const auto reply = nlohmann::json::parse(served.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << served.out;
    EXPECT_EQ(reply.at("ok"), true) << served.out;
    expect_the_error(reply.at("result"), scene.string());
}

}  // namespace
}  // namespace qenc::cli
