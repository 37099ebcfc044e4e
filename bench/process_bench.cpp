// Whole processes, started as make or ninja start them once per scene:
// `qenc --version` and a `qenc build` of a 50-, 500- and 5000-object scene
// (one font, eight pictures), each in a fresh process, so every run pays
// the start-up, the loading and the cold caches. Each run of qenc is paired
// with a run of /bin/true, an empty process, in the same iteration: the
// counter "ratio" is qenc's wall time over /bin/true's (totals of the run),
// "best_ratio" their fastest runs', and "cpu_ms" qenc's own CPU time a run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "scene_folder.hpp"
#include "support/spawn.hpp"

namespace {

struct ProcessRun {
    bool ok = false;  // started, and ended with status 0
    double wall_s = 0;
    double cpu_s = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs `program` with `args` (the program name first), its output thrown away.
ProcessRun run_process(const char* program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = qenc::test::spawn_program(program, &pid, &actions, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void beside_true(benchmark::State& state, const std::vector<std::string>& args) {
    const std::vector<std::string> empty = {"true"};
    double qenc_total = 0, true_total = 0, cpu_total = 0;
    double qenc_best = std::numeric_limits<double>::infinity(), true_best = qenc_best;
    for (auto _ : state) {
        const ProcessRun qenc = run_process(QENC_BINARY_PATH, args);
        const ProcessRun empty_run = run_process("/bin/true", empty);
        if (!qenc.ok || !empty_run.ok) {
            state.SkipWithError("a process failed");
            return;
        }
        state.SetIterationTime(qenc.wall_s);
        qenc_total += qenc.wall_s;
        true_total += empty_run.wall_s;
        cpu_total += qenc.cpu_s;
        qenc_best = std::min(qenc_best, qenc.wall_s);
        true_best = std::min(true_best, empty_run.wall_s);
    }
    if (state.iterations() == 0 || true_total <= 0) return;
    const auto runs = static_cast<double>(state.iterations());
    state.counters["true_ms"] = true_total / runs * 1e3;
    state.counters["cpu_ms"] = cpu_total / runs * 1e3;
    state.counters["ratio"] = qenc_total / true_total;
    state.counters["best_ratio"] = qenc_best / true_best;
}

void BM_ProcessVersion(benchmark::State& state) { beside_true(state, {"qenc", "--version"}); }
BENCHMARK(BM_ProcessVersion)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProcessBuild(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const qenc::bench::SceneFolder folder("process-bench", count);
    const auto scene = folder.dir / "scene.json";
    std::ofstream(scene, std::ios::binary) << folder.text;
    if (!folder.ok) {
        state.SkipWithError("could not prepare the scene folder");
        return;
    }
    beside_true(state, {"qenc", "build", scene.string(), "-o", (folder.dir / "out").string()});
}
BENCHMARK(BM_ProcessBuild)->Arg(50)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
