// A fault in a component, or in the scene that uses it, is the same one
// finding, in the same place, from diagnose, build, pack, compile and the
// editor service: the component written in the scene or in a components
// folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "core/files.hpp"
#include "support/component_faults.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

using qenc::test::ComponentFault;
using qenc::test::run_qenc;
using qenc::test::TempDir;

TEST(ComponentFindingsProcess, EveryCommandSaysAFaultWhereItWasWritten) {
    for (const ComponentFault& fault : qenc::test::component_faults()) {
        for (const bool inline_tile : {true, false}) {
            SCOPED_TRACE(fmt::format("{}, {}", fault.name, inline_tile ? "inline" : "in a file"));
            TempDir dir;
            const auto scene = dir.write("scene.json", fault.scene_text(inline_tile));
            const auto tile = inline_tile ? std::filesystem::path() : dir.write("components/tile.json", fault.tile);
            const nlohmann::json expected = diagnostics::to_value(std::vector{
                fault.expected(inline_tile, files::display_path(scene), files::display_path(tile))});
            std::vector<std::string> folder;
            if (!inline_tile) folder = {"--components-dir", (dir / "components").string()};
            const auto with_folder = [&folder](std::vector<std::string> args) {
                args.insert(args.end(), folder.begin(), folder.end());
                return args;
            };

            const auto diagnosed = run_qenc(with_folder({"diagnose", scene.string()}));
            EXPECT_EQ(diagnosed.status, fault.warning ? 0 : 1) << diagnosed.err;
            EXPECT_EQ(nlohmann::json::parse(diagnosed.out, nullptr, false), expected) << diagnosed.out;

            // A scene that does not build prints its diagnostics as the same
            // array; one that builds, its warnings.
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"build", scene.string(), "-o", (dir / "built").string()},
                  std::vector<std::string>{"pack", scene.string(), "-o", (dir / "packed/app.qenb").string()},
                  std::vector<std::string>{"compile", scene.string(), "-o", (dir / "compiled/app.qenb").string()}}) {
                const auto r = run_qenc(with_folder(args));
                EXPECT_EQ(r.status, fault.warning ? 0 : 2) << args[0] << "\n" << r.err;
                EXPECT_EQ(nlohmann::json::parse(r.err, nullptr, false), expected) << args[0] << "\n" << r.err;
            }

            // The service reads no components folder: a scene's own components.
            if (!inline_tile) continue;
            const nlohmann::json request = {{"id", 1},
                                            {"method", "diagnostics/pull"},
                                            {"params", {{"path", scene.string()}, {"level", "compile"}}}};
            const auto served = run_qenc({"daemon"}, request.dump() + "\n");
            EXPECT_EQ(served.status, 0) << served.err;
            const auto reply = nlohmann::json::parse(served.out, nullptr, false);
            ASSERT_TRUE(reply.is_object()) << served.out;
            EXPECT_EQ(reply.at("result"),
                      diagnostics::to_value(std::vector{fault.expected(true, scene.string(), "")}))
                << served.out;
        }
    }
}

}  // namespace
}  // namespace qenc::cli
