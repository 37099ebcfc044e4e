#pragma once
// Starts the qenc executable (or a shell that starts it) the way a shell
// would start a job in the foreground: the broken-pipe, interrupt,
// termination, hang-up and quit signals at their default action in the
// child, whatever the test process does with them (a test run in the
// background ignores the interrupt signal, one under nohup the hang-up, and
// so would their children).

#include <signal.h>
#include <spawn.h>

namespace qenc::test {

inline int spawn_program(const char* program, pid_t* pid, const posix_spawn_file_actions_t* actions,
                         char* const* argv, char* const* envp) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(pid, program, actions, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    return rc;
}

inline int spawn_qenc(pid_t* pid, const posix_spawn_file_actions_t* actions, char* const* argv, char* const* envp) {
    return spawn_program(QENC_BINARY_PATH, pid, actions, argv, envp);
}

}  // namespace qenc::test
