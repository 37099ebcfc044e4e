// Running out of memory, as the commands and the editor service meet it under
// a cap on the address space: every allocation that fails is an error naming
// the work (status 1) or the service's error reply, never an abort, and the
// service answers afterwards as a fresh one. The caps are found from the
// work's own measured peak, so they fit any build of the program.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/process.hpp"
#include "support/daemon_session.hpp"
#include "support/peak_memory_probe.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::test {
namespace {

// One component of 512 rectangles used 512 times: 38 KB of text that
// expand to exactly the 262,144 objects a scene may hold.
std::string expansion_limit_scene() { return scene::component_scene(512, 512); }

// A small scene with text: building it loads the text libraries.
std::filesystem::path write_text_scene(const TempDir& dir) {
    dir.write("font.ttf", text_font_bytes());
    return dir.write("text.json", R"({"screen": "t", "w": 100, "h": 60, "font": "font.ttf",
        "default_font_size": 10, "objects": [
        {"type": "label", "name": "title", "x": 0, "y": 0, "w": 60, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"}]})");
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
    QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS();
    TempDir dir;
    const auto scene = dir.write("scene.json", expansion_limit_scene());
    expect_running_out_names_the_work({"build", scene.string(), "-o", (dir / "out").string()},
                                      "building " + scene.string());
}

TEST(DiagnoseMemoryProcess, RunningOutNearTheExpansionLimitIsAnErrorNamingTheScene) {
    QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS();
    TempDir dir;
    const auto scene = dir.write("scene.json", expansion_limit_scene());
    expect_running_out_names_the_work({"diagnose", scene.string()}, "diagnosing " + scene.string());
}

// A text library whose segments cannot be mapped for want of memory is the
// process running out of memory, not a font error of the scene.
TEST(TextLibraryMemoryProcess, ALibraryThatCannotBeMappedIsRunningOutOfMemory) {
    QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS();
    TempDir dir;
    const auto scene = write_text_scene(dir);
    const std::vector<std::string> args = {"build", scene.string(), "-o", (dir / "out").string()};
    const auto run = [&](unsigned kib) { return run_qenc_with(args, ProcessOptions{.address_space_kib = kib}); };
    // The lowest cap that lets the build through, to 256 KiB, by halving.
    constexpr unsigned kStep = 256;
    unsigned fails = 0, passes = 4u << 20;
    ASSERT_EQ(run(passes).status, 0);
    while (passes - fails > kStep) {
        const unsigned middle = fails + (passes - fails) / 2;
        (run(middle).status == 0 ? passes : fails) = middle;
    }
    // Below it the libraries are mapped when the first font is opened, after
    // the start and the checks: every cap in the last 12 MiB ends the same
    // ways whichever mapping or allocation fails.
    int building = 0;
    for (unsigned kib = passes - kStep; kib + (12u << 10) > passes && kib > kStep; kib -= kStep) {
        const auto r = run(kib);
        if (r.status == 0) continue;
        EXPECT_EQ(r.status, 1) << kib << " KiB\n" << r.err.substr(0, 2000);
        if (r.err == "Error: out of memory while starting\n") continue;
        EXPECT_EQ(r.err, "Error: out of memory while building " + scene.string() + "\n") << kib << " KiB";
        ++building;
    }
    EXPECT_GT(building, 0) << "no cap ran out while building";
}

// Sets the soft cap on the address space of process `pid` to `kib` KiB, or
// lifts it (0); the hard limit stays, so the cap can be raised again.
void cap_address_space(pid_t pid, long kib) {
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, nullptr, &limit), 0) << std::strerror(errno);
    const rlim_t wanted = kib == 0 ? RLIM_INFINITY : static_cast<rlim_t>(kib) * 1024;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
}

// The service given the scene at the expansion limit under caps across its
// window: each request that runs out is answered with an error, the service
// lives on with its project, and it gives the memory back: a preview that
// loads the text libraries is then answered as by a fresh service.
TEST(ServiceMemoryProcess, RunningOutIsAnErrorReplyAndTheNextAnswerIsAFreshServicesOne) {
    QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS();
    constexpr std::chrono::minutes kLong(5);  // a large preview on a busy machine
    TempDir dir;
    const std::string big = expansion_limit_scene();
    const auto text = write_text_scene(dir);
    const std::string big_preview = request_line(2, "compile/preview", {{"text", big}});
    const std::string text_preview = request_line(3, "compile/preview", {{"path", text.string()}});

    // A fresh service's answer, then the peak the large preview reaches.
    std::string fresh_answer;
    long peak_kib = 0;
    {
        DaemonSession fresh;
        fresh.send(text_preview);
        fresh_answer = fresh.read_line(kLong).value_or("");
        ASSERT_TRUE(fresh_answer.starts_with(R"({"id":3,"ok":true)")) << fresh_answer.substr(0, 2000);
        ASSERT_NE(fresh_answer.find(R"("changed":["bundle"])"), std::string::npos) << fresh_answer.substr(0, 2000);
        fresh.send(big_preview);
        const auto answer = fresh.read_line(kLong).value_or("");
        ASSERT_TRUE(answer.starts_with(R"({"id":2,"ok":true)")) << answer.substr(0, 2000);
        peak_kib = status_kib("VmPeak", std::to_string(fresh.pid()));
        fresh.close_stdin();
        ASSERT_EQ(fresh.wait(), 0);
    }

    DaemonSession session;
    const std::string root = (dir / "project").string();
    const std::string screen = (dir / "project/screen.json").string();
    session.send(request_line(0, "project/open", {{"root", root}}));
    session.send(request_line(1, "project/updateScreen", {{"root", root}, {"path", screen}, {"text", "{}"}}));
    session.send(request_line(4, "project/dirtyScreens", {{"root", root}}));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(session.read_line());
    const auto dirty = session.read_line();
    ASSERT_TRUE(dirty && dirty->find("screen.json") != std::string::npos) << dirty.value_or("");
    const long rest_kib = status_kib("VmSize", std::to_string(session.pid()));
    ASSERT_GT(peak_kib, rest_kib);

    int out_of_memory = 0;
    for (const double fraction : {0.3, 0.55, 0.75, 0.9}) {
        const auto cap = rest_kib + static_cast<long>(static_cast<double>(peak_kib - rest_kib) * fraction);
        SCOPED_TRACE(std::to_string(cap) + " KiB");
        cap_address_space(session.pid(), cap);
        session.send(big_preview);
        const auto answer = session.read_line(kLong);
        ASSERT_TRUE(answer) << "no answer: " << session.stderr_text().substr(0, 2000);
        if (!answer->starts_with(R"({"id":2,"ok":true)")) {
            EXPECT_EQ(*answer, R"({"id":2,"ok":false,"error":"out of memory while handling compile/preview"})");
            ++out_of_memory;
        }
        session.send(text_preview);
        EXPECT_EQ(session.read_line(kLong).value_or(""), fresh_answer);
        session.send(request_line(4, "project/dirtyScreens", {{"root", root}}));
        EXPECT_EQ(session.read_line(), dirty);
    }
    EXPECT_GT(out_of_memory, 0) << "no cap was low enough to run out";
    cap_address_space(session.pid(), 0);
    session.send(kPingLine);
    EXPECT_EQ(session.read_line(), kPongReply);
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
}

}  // namespace
}  // namespace qenc::test
