// The editor service as editors use it: the real `qenc daemon` over pipes,
// one request line out and its reply line back per iteration, on a
// 50-object scene text (its diagnostics pulled, or the scene previewed).
// The mixed run reports the daemon's resident set after 1,000 and after
// 10,000 requests on the same screens (it should stay flat: the service
// keeps only the last text of each screen).

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "scene_folder.hpp"
#include "support/daemon_session.hpp"

namespace {

using qenc::test::DaemonSession;

std::string line(const nlohmann::json& request) { return request.dump() + "\n"; }

void round_trip(benchmark::State& state, DaemonSession& session, const std::string& request) {
    if (!session.send(request) || !session.read_line()) state.SkipWithError("the daemon did not answer");
}

void BM_DaemonPull(benchmark::State& state) {
    static const qenc::bench::SceneFolder folder("daemon-bench", 50);
    const bool compile = state.range(0) != 0;
    DaemonSession session;
    const std::string request = line({{"id", 1},
                                      {"method", "diagnostics/pull"},
                                      {"params",
                                       {{"text", folder.text},
                                        {"path", (folder.dir / "scene.json").string()},
                                        {"level", compile ? "compile" : "schema"}}}});
    round_trip(state, session, request);  // warm: caches filled, pages touched
    for (auto _ : state) round_trip(state, session, request);
    state.SetLabel(compile ? "compile" : "schema");
}
// Real time picks the iteration count, as for the preview below.
BENCHMARK(BM_DaemonPull)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The text road of compile/preview as an editor drives it while typing:
// the scene compiled into its own bundle, which comes back as Base64 in the
// reply or, streamed, as raw bytes on descriptor 3 (read here before the
// next request).
void BM_DaemonPreview(benchmark::State& state) {
    static const qenc::bench::SceneFolder folder("daemon-bench-preview", 50);
    const bool stream = state.range(0) != 0;
    DaemonSession session(DaemonSession::Options{.extra_fds = {3}});
    const std::string request = line({{"id", 1},
                                      {"method", "compile/preview"},
                                      {"params",
                                       {{"text", folder.text},
                                        {"path", (folder.dir / "scene.json").string()},
                                        {"streamBinary", stream}}}});
    std::size_t bundle_bytes = 0;
    const auto trip = [&] {
        std::optional<std::string> reply;
        if (!session.send(request) || !(reply = session.read_line())) {
            state.SkipWithError("the daemon did not answer");
            return;
        }
        if (!stream) return;
        // Only the length is needed; the reply is not parsed as a whole.
        constexpr std::string_view key = "\"binaryLength\":";
        const std::size_t at = reply->find(key);
        if (at == std::string::npos) {
            state.SkipWithError("the bundle was not streamed");
            return;
        }
        bundle_bytes = std::stoull(reply->substr(at + key.size()));
        if (!session.read_bytes(3, bundle_bytes)) state.SkipWithError("the streamed bundle did not arrive");
    };
    trip();  // warm: caches filled, pages touched
    for (auto _ : state) trip();
    state.SetLabel(stream ? "stream" : "base64");
    if (stream) state.counters["bundle_bytes"] = static_cast<double>(bundle_bytes);
}
// Real time picks the iteration count: the work is in the daemon, and this
// process's own CPU time would ask for thousands of compiles.
BENCHMARK(BM_DaemonPreview)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The resident set of the daemon, from its /proc status.
double resident_mib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    long kib = 0;
    while (status >> name) {
        if (name == field) {
            status >> kib;
            return static_cast<double>(kib) / 1024;
        }
    }
    return -1;
}

void BM_DaemonMixedRequestsMemory(benchmark::State& state) {
    static const qenc::bench::SceneFolder folder("daemon-bench-mixed", 50);
    const std::string root = folder.dir.string();
    std::vector<std::string> requests;
    for (int screen = 0; screen < 4; ++screen) {
        const std::string path = (folder.dir / ("screen" + std::to_string(screen) + ".json")).string();
        requests.push_back(line({{"id", 1}, {"method", "diagnostics/watch"}, {"params", {{"path", path}}}}));
        for (int edit = 0; edit < 2; ++edit) {
            std::string text = folder.text;
            text.insert(text.size() - 1, std::string(static_cast<std::size_t>(edit), ' '));
            requests.push_back(line({{"id", 2},
                                     {"method", "project/updateScreen"},
                                     {"params", {{"root", root}, {"path", path}, {"text", text}}}}));
        }
        requests.push_back(line({{"id", 3}, {"method", "project/dirtyScreens"}, {"params", {{"root", root}}}}));
        // The held text previewed: the one-slot preview cache must not grow.
        requests.push_back(line({{"id", 5}, {"method", "compile/preview"}, {"params", {{"root", root}, {"path", path}}}}));
        requests.push_back(line({{"id", 4}, {"method", "lifecycle/ping"}}));
    }
    for (auto _ : state) {
        DaemonSession session;
        // Reading up to a ping's reply also drops the replies before it, so
        // this process does not hoard them.
        const auto sync = [&session](std::string_view tag) {
            session.send(line({{"id", tag}, {"method", "lifecycle/ping"}}));
            const std::string start = "{\"id\":\"" + std::string(tag) + "\"";
            while (auto reply = session.read_line()) {
                if (reply->starts_with(start)) break;
            }
        };
        double after_1000 = 0;
        for (int i = 0; i < 10000; ++i) {
            if (!session.send(requests[static_cast<std::size_t>(i) % requests.size()])) {
                state.SkipWithError("the daemon stopped");
                return;
            }
            if (i % 500 == 499) sync("sync");
            if (i == 999) after_1000 = resident_mib(session.pid(), "VmRSS:");
        }
        sync("end");
        state.counters["rss_after_1000_MiB"] = after_1000;
        state.counters["rss_after_10000_MiB"] = resident_mib(session.pid(), "VmRSS:");
        state.counters["peak_MiB"] = resident_mib(session.pid(), "VmHWM:");
    }
}
BENCHMARK(BM_DaemonMixedRequestsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
