// Running out of memory, as the commands meet it under a cap on the address
// space: every allocation that fails is an error naming the work (status 1),
// never an abort. The caps are found from the work's own measured peak, so
// they fit any build of the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/process.hpp"
#include "json/json.hpp"
#include "support/peak_memory_probe.hpp"
#include "support/temp_dir.hpp"

namespace qenc::test {
namespace {

// One component of 512 rectangles used 512 times: the first copy takes the
// use's place, so 38 KB of text expand to exactly the 262,144 objects a
// scene may hold.
std::string expansion_limit_scene() {
    json::Value rectangles = json::Value::array();
    for (int k = 0; k < 512; ++k) {
        rectangles.push_back(
            json::Value{{"type", "rect"}, {"x", k % 300}, {"y", 2}, {"w", 3}, {"h", 4}, {"bg_color", "#FF0000"}});
    }
    const json::Value document = {{"screen", "s"},
                                  {"w", 320},
                                  {"h", 240},
                                  {"components", {{"c", {{"objects", rectangles}}}}},
                                  {"objects", std::vector<json::Value>(512, json::Value{{"use", "c"}})}};
    return json::to_compact(document);
}

// Runs `args` (a command over the scene at the expansion limit) under caps
// across its window, found from the command without a cap: its peak resident
// memory lies below its peak address space, so a cap there runs out late,
// as the expanded scene is freed, and lower ones earlier. Each run succeeds
// or fails with the error naming `work`.
void expect_running_out_names_the_work(const std::vector<std::string>& args, const std::string& work) {
    const auto unlimited = run_qenc(args);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err.substr(0, 2000);
    int out_of_memory = 0;
    for (const double fraction : {0.75, 0.85, 0.95}) {
        const auto kib = static_cast<unsigned>(static_cast<double>(unlimited.peak_rss_kib) * fraction);
        const auto r = run_qenc_with(args, ProcessOptions{.address_space_kib = kib});
        if (r.status == 0) continue;
        EXPECT_EQ(r.status, 1) << kib << " KiB\n" << r.err.substr(0, 2000);
        EXPECT_EQ(r.err, "Error: out of memory while " + work + "\n") << kib << " KiB";
        ++out_of_memory;
    }
    EXPECT_GT(out_of_memory, 0) << "no cap was low enough to run out";
}

TEST(BuildMemoryProcess, RunningOutNearTheExpansionLimitIsAnErrorNamingTheScene) {
    if (kPeakMemoryUnreliable) GTEST_SKIP() << kAddressSpaceCapsUnderSanitizers;
    TempDir dir;
    const auto scene = dir.write("scene.json", expansion_limit_scene());
    expect_running_out_names_the_work({"build", scene.string(), "-o", (dir / "out").string()},
                                      "building " + scene.string());
}

TEST(DiagnoseMemoryProcess, RunningOutNearTheExpansionLimitIsAnErrorNamingTheScene) {
    if (kPeakMemoryUnreliable) GTEST_SKIP() << kAddressSpaceCapsUnderSanitizers;
    TempDir dir;
    const auto scene = dir.write("scene.json", expansion_limit_scene());
    expect_running_out_names_the_work({"diagnose", scene.string()}, "diagnosing " + scene.string());
}

}  // namespace
}  // namespace qenc::test
