/*
 * Starts a child process with pipes on its three standard streams, feeds it input, gathers both
 * outputs until they close and turns its end into one status number. A qenc run is spawned
 * directly unless a limit or launcher is asked for; that case, and each run of another program,
 * goes through a /bin/sh line that sets the limits and then execs. Both routes meet in one
 * blocking function. Failing to create the pipes or to spawn throws, while a child that fails is
 * only reported in the result.
 */
#include "cli/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/sanitizers.hpp"
#include "support/spawn.hpp"

extern char** environ;

namespace qenc::test {

namespace {

// Inherited entries that an override names are dropped before the overrides are appended, so the
// child doesn't see both the old and the new value.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        bool overridden = false;
        // Only the part before '=' is compared: overriding HOME drops HOME=/root but keeps
        // HOMEDIR=/x. An entry without '=' is kept.
        for (const auto& [name, value] : overrides)
            if (entry.compare(0, eq, name) == 0 && eq == name.size()) overridden = true;
        if (!overridden) out.push_back(entry);
    }
    for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
    return out;
}

// The shell that starts a program under the limits `options` asks for: its
// line runs the program named by the argument after it with the rest.
std::vector<std::string> limiting_shell(const ProcessOptions& options) {
    // A capped run would die before main and read as a finding of the test.
    if (options.address_space_kib && kSanitized)
        throw std::logic_error(std::string("address-space caps need QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS(): ") +
                               kAddressSpaceCapSkipReason);
    std::string line;
    // The && stops the line when a limit can't be set, so the program doesn't run unlimited.
    if (options.file_size_blocks) line += "ulimit -f " + std::to_string(*options.file_size_blocks) + " && ";
    if (options.address_space_kib) line += "ulimit -v " + std::to_string(*options.address_space_kib) + " && ";
    // With 8 blocks the line is: ulimit -f 8 && exec "$0" "$@". The arguments stay out of the
    // shell text, so they need no quoting, and exec keeps the pid, so the wait below sees the
    // program's own end.
    return {"/bin/sh", "-c", line + "exec \"$0\" \"$@\""};
}

// Starts `argv_storage` (through /bin/sh when `through_shell`, else the qenc
// executable directly) and collects what it prints.
ProcessResult run(std::vector<std::string> argv_storage, bool through_shell, const ProcessOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
    // File actions run in the order added, so the originals close only after being duplicated. A
    // child still holding in[1] would not see its input end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<char*> argv;
    // These pointers lead into the strings, which must stay unchanged until the spawn returns.
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_storage = child_environment(options.env);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The test process itself must survive writing to a closed pipe.
    signal(SIGPIPE, SIG_IGN);

    // Closing before the spawn means even the child's first write finds no reader.
    if (options.close_stdout) {
        close(out[0]);
        out[0] = -1;
    }

    pid_t pid;
    const int rc = through_shell
                       ? spawn_program("/bin/sh", &pid, &actions, argv.data(), envp.data())
                       : spawn_qenc(&pid, &actions, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends, or the reads below would not reach end
    // of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("spawn failed");

    ProcessResult result;
    std::size_t written = 0;
    const std::string& stdin_text = options.stdin_text;
    // With nothing to send, closing at once gives the child an immediate end of input.
    if (stdin_text.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    // poll skips negative descriptors, so -1 marks a stream as finished.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int open_reads = out[0] >= 0 ? 2 : 1;
    char buf[65536];
    while (open_reads > 0 || fds[2].fd >= 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe; read returns that data first and 0
            // only afterwards.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_reads;
                } else {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(fds[2].fd, stdin_text.data() + written, stdin_text.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A failed write, as when the child has stopped reading, ends the input without
            // failing the run.
            if (n <= 0 || written == stdin_text.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, not a figure over all children waited for.
    wait4(pid, &status, 0, &usage);
    result.peak_rss_kib = usage.ru_maxrss;
    // A child killed by signal 9 yields 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

ProcessResult run_qenc(const std::vector<std::string>& args, const std::string& stdin_text) {
    return run_qenc_with(args, ProcessOptions{.stdin_text = stdin_text});
}

ProcessResult run_qenc_with(const std::vector<std::string>& args, const ProcessOptions& options) {
    static const std::string binary = QENC_BINARY_PATH;
    std::vector<std::string> argv;
    const bool through_shell = options.file_size_blocks || options.address_space_kib || !options.launcher.empty();
    if (through_shell) {
        argv = limiting_shell(options);
        argv.insert(argv.end(), options.launcher.begin(), options.launcher.end());
    }
    // The order matters: shell words, launcher words, the qenc path, then its arguments, so the
    // launcher receives qenc as its own arguments.
    argv.push_back(binary);
    argv.insert(argv.end(), args.begin(), args.end());
    return run(std::move(argv), through_shell, options);
}

bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // Empty PATH elements are skipped rather than taken as the current folder.
        if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

ProcessResult run_program(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::vector<std::string> shell = limiting_shell(options);
    shell.insert(shell.end(), argv.begin(), argv.end());
    return run(std::move(shell), true, options);
}

}  // namespace qenc::test
