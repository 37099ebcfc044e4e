#pragma once
// Runs work in a child process whose address space is capped just above
// what it uses: how a library call behaves when memory has run out, without
// putting the test process itself at risk. Open such tests with
// QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS().

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/peak_memory_probe.hpp"

namespace qenc::test {

// The child's status when its cap could not be set.
inline constexpr int kCapNotSet = 99;

// In a child process: runs `prepare`, caps the address space `headroom_kib`
// above what the child then uses, and exits with what `work` returns. The
// child's standard error goes to /dev/null (what an abort prints is not the
// test's). Returns the child's exit status, or 128 + the signal that killed
// it.
inline int run_capped_child(const std::function<void()>& prepare, long headroom_kib,
                            const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
        prepare();
        const long used_kib = status_kib("VmSize");
        const auto bytes = static_cast<rlim_t>(used_kib + headroom_kib) * 1024;
        const rlimit cap{bytes, bytes};
        if (used_kib <= 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(kCapNotSet);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qenc::test
