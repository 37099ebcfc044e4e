#pragma once
// A running `qenc daemon` (or another subcommand) for process tests: pipes
// for its three standard streams and, on request, further pipes the child
// inherits at fd 3 and up.
// A thread drains every output pipe into buffers, so the child never blocks
// on a full pipe; each read takes what it needs under a timeout, so a reply
// that never comes (a missing flush) fails the test instead of hanging it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/spawn.hpp"

extern char** environ;

namespace qenc::test {

class DaemonSession {
public:
    struct Options {
        std::vector<std::string> args{"daemon"};
        // Child descriptor numbers (3 and up) that get a pipe read by the test.
        std::vector<int> extra_fds;
        // Child descriptor numbers that get a pipe the drainer leaves alone:
        // the test reads it at its own pace through held_reader(), so the
        // daemon can be kept waiting on a full pipe.
        std::vector<int> held_fds;
        // The daemon's end of each held pipe is non-blocking: a write to a
        // full pipe fails at once instead of waiting.
        bool held_nonblocking = false;
        // Descriptor numbers closed in the child, so it inherits nothing
        // there whatever the test process has open.
        std::vector<int> closed_fds;
        // Child descriptor numbers opened for writing on a file of the
        // test's folder (a private device node, say).
        std::vector<std::pair<int, std::string>> file_fds;
    };

    DaemonSession() : DaemonSession(Options{}) {}

    explicit DaemonSession(const Options& options) {
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<int> child_ends;
        for (const int target : options.extra_fds) {
            int p[2];
            if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            posix_spawn_file_actions_adddup2(&actions, p[1], target);
            child_ends.push_back(p[1]);
            streams_[target].fd = p[0];
        }
        for (const int target : options.held_fds) {
            int p[2];
            if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            if (options.held_nonblocking) ::fcntl(p[1], F_SETFL, O_NONBLOCK);
            posix_spawn_file_actions_adddup2(&actions, p[1], target);
            child_ends.push_back(p[1]);
            held_[target] = p[0];
        }
        for (const int target : options.closed_fds) posix_spawn_file_actions_addclose(&actions, target);
        for (const auto& [target, path] : options.file_fds) {
            posix_spawn_file_actions_addopen(&actions, target, path.c_str(), O_WRONLY, 0);
        }
        std::vector<std::string> argv_storage{QENC_BINARY_PATH};
        argv_storage.insert(argv_storage.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv;
        for (auto& a : argv_storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = spawn_qenc(&pid_, &actions, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        for (const int fd : child_ends) ::close(fd);
        if (rc != 0) throw std::runtime_error("spawn failed");
        stdin_ = in[1];
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
        streams_[1].fd = out[0];
        streams_[2].fd = err[0];
        drainer_ = std::thread([this] { drain(); });
    }

    ~DaemonSession() {
        close_stdin();
        close_stdout();
        for (const auto& [target, fd] : held_) close_held(target);
        wait();
    }

    DaemonSession(const DaemonSession&) = delete;
    DaemonSession& operator=(const DaemonSession&) = delete;

    // Writes raw bytes to the daemon's standard input; false when it is gone.
    bool send(std::string_view bytes) {
        while (!bytes.empty() && stdin_ >= 0) {
            const ssize_t n = ::write(stdin_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return bytes.empty();
    }

    void close_stdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    // Stops reading standard output: the daemon's next write meets a broken pipe.
    void close_stdout() { close_extra(1); }

    // The next line of standard output without its LF; nothing when none
    // arrives within the timeout or the stream ended first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        Stream& s = streams_[1];
        const bool ready = changed_.wait_for(lock, timeout, [&] {
            return s.data.find('\n', s.taken) != std::string::npos || s.ended;
        });
        const std::size_t lf = s.data.find('\n', s.taken);
        if (!ready || lf == std::string::npos) return std::nullopt;
        std::string line = s.data.substr(s.taken, lf - s.taken);
        s.taken = lf + 1;
        return line;
    }

    // Exactly `count` bytes of the pipe at child descriptor `fd`.
    std::optional<std::string> read_bytes(int fd, std::size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        Stream& s = streams_.at(fd);
        const bool ready =
            changed_.wait_for(lock, timeout, [&] { return s.data.size() - s.taken >= count || s.ended; });
        if (!ready || s.data.size() - s.taken < count) return std::nullopt;
        std::string bytes = s.data.substr(s.taken, count);
        s.taken += count;
        return bytes;
    }

    // Closes the reading end of the pipe at child descriptor `fd`, as a
    // client that stops reading: the daemon's next write there fails.
    void close_extra(int fd) {
        std::unique_lock lock(mutex_);
        Stream& s = streams_.at(fd);
        if (s.fd >= 0) ::close(s.fd);
        s.fd = -1;
        s.ended = true;
        // The drainer's poll still holds the pipe open: wake it and wait
        // until it polls again without it, so the reader is really gone.
        const std::size_t round = rounds_;
        static_cast<void>(::write(wake_[1], "w", 1));
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return rounds_ > round || drained_; });
    }

    // The reading end of the held pipe at child descriptor `fd`; -1 once closed.
    int held_reader(int fd) const { return held_.at(fd); }

    void close_held(int fd) {
        int& reader = held_.at(fd);
        if (reader >= 0) ::close(reader);
        reader = -1;
    }

    // Everything written to standard output and not read yet.
    std::string rest_of_stdout() {
        std::lock_guard lock(mutex_);
        Stream& s = streams_[1];
        std::string rest = s.data.substr(s.taken);
        s.taken = s.data.size();
        return rest;
    }

    // Waits for the process (after the caller closed its input or asked it
    // to stop) and returns its exit status, 128 + signal when killed.
    int wait() {
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            signalled_ = WIFSIGNALED(status);
            pid_ = -1;
        }
        if (drainer_.joinable()) drainer_.join();
        for (int& fd : wake_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        return status_;
    }

    pid_t pid() const { return pid_; }

    // After wait(): the process was killed by a signal, not an exit status of 128 and up.
    bool signalled() const { return signalled_; }

    std::string stderr_text() {
        std::lock_guard lock(mutex_);
        return streams_[2].data;
    }

private:
    struct Stream {
        int fd = -1;
        std::string data;
        std::size_t taken = 0;
        bool ended = false;
    };

    void drain() {
        char buf[65536];
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<int> keys;
            {
                std::lock_guard lock(mutex_);
                ++rounds_;
                for (auto& [key, s] : streams_) {
                    if (s.fd >= 0 && !s.ended) {
                        fds.push_back({s.fd, POLLIN, 0});
                        keys.push_back(key);
                    }
                }
                if (fds.empty()) {
                    drained_ = true;
                    changed_.notify_all();
                    return;
                }
            }
            changed_.notify_all();
            fds.push_back({wake_[0], POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds.back().revents != 0) {
                char drop[16];
                while (::read(wake_[0], drop, sizeof drop) > 0) {
                }
            }
            fds.pop_back();
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
                std::lock_guard lock(mutex_);
                Stream& s = streams_[keys[i]];
                if (s.fd != fds[i].fd) continue;  // closed by the test meanwhile
                const ssize_t n = ::read(s.fd, buf, sizeof buf);
                if (n > 0) {
                    s.data.append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    if (s.fd >= 0) ::close(s.fd);
                    s.fd = -1;
                    s.ended = true;
                }
            }
            changed_.notify_all();
        }
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int wake_[2] = {-1, -1};
    std::size_t rounds_ = 0;  // polls begun by the drainer
    bool drained_ = false;    // every output pipe has ended
    int status_ = -1;
    bool signalled_ = false;
    std::map<int, Stream> streams_;
    std::map<int, int> held_;  // child descriptor -> reading end
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread drainer_;
};

// A ping that any test can send to see the service still answers, and its reply.
inline constexpr const char* kPingLine = "{\"id\":\"p\",\"method\":\"lifecycle/ping\"}\n";
inline constexpr const char* kPongReply = R"({"id":"p","ok":true,"result":{"status":"ok"}})";

// One request line, ended.
inline std::string request_line(int id, std::string_view method, const nlohmann::json& params) {
    return nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
}

// The next reply line, parsed; null (and a failure) when none comes.
inline nlohmann::json read_reply(DaemonSession& session) {
    const auto line = session.read_line();
    if (!line) {
        ADD_FAILURE() << "no reply line";
        return nullptr;
    }
    return nlohmann::json::parse(*line);
}

}  // namespace qenc::test
