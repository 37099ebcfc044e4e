#pragma once
// The peak-memory probe: the growth of the process's peak resident set
// (reset through /proc/self/clear_refs) over its resident set just before,
// after free heap pages went back to the system. Every page the work or a
// library under it touches counts. Shared by the tests that bound a peak and
// the benchmarks that report one.

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/sanitizers.hpp"

namespace qenc::test {

// Sanitizer allocators keep freed memory and add shadow memory, so peaks
// measured under them say nothing about the code.
inline constexpr bool kPeakMemoryUnreliable = kSanitized;

// A "VmXXX:  1234 kB" line of /proc/self/status (or of process `pid`'s), in
// KiB; -1 when absent.
inline long status_kib(const char* name, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(status, line)) {
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
    }
    return -1;
}

// The peak resident growth of `run`, in KiB; nothing when the peak cannot be
// reset on this machine.
inline std::optional<long> peak_growth_kib(const std::function<void()>& run) {
    ::malloc_trim(0);
    const long before = status_kib("VmRSS");
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    if (before < 0 || !clear || status_kib("VmHWM") > before + 1024) return std::nullopt;
    run();
    return status_kib("VmHWM") - before;
}

}  // namespace qenc::test
