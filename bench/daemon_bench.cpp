// The editor service as editors use it: the real `qenc daemon` over pipes,
// one request line out and its reply line back per iteration, on a
// 50-object scene text. The mixed run reports the daemon's resident set
// after 1,000 and after 10,000 requests on the same screens (it should stay
// flat: the service keeps only the last text of each screen).

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <fstream>
#include <string>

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
BENCHMARK(BM_DaemonPull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
        requests.push_back(line({{"id", 4}, {"method", "lifecycle/ping"}}));
    }
    for (auto _ : state) {
        DaemonSession session;
        double after_1000 = 0;
        for (int i = 0; i < 10000; ++i) {
            // Replies and notifications are drained by the session; only the
            // request count matters here.
            if (!session.send(requests[static_cast<std::size_t>(i) % requests.size()])) {
                state.SkipWithError("the daemon stopped");
                return;
            }
            if (i == 999) {
                session.send(line({{"id", "sync"}, {"method", "lifecycle/ping"}}));
                while (auto reply = session.read_line()) {
                    if (reply->starts_with("{\"id\":\"sync\"")) break;
                }
                after_1000 = resident_mib(session.pid(), "VmRSS:");
            }
        }
        session.send(line({{"id", "end"}, {"method", "lifecycle/ping"}}));
        while (auto reply = session.read_line()) {
            if (reply->starts_with("{\"id\":\"end\"")) break;
        }
        state.counters["rss_after_1000_MiB"] = after_1000;
        state.counters["rss_after_10000_MiB"] = resident_mib(session.pid(), "VmRSS:");
        state.counters["peak_MiB"] = resident_mib(session.pid(), "VmHWM:");
    }
}
BENCHMARK(BM_DaemonMixedRequestsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
