#pragma once
// Work run in a forked child of the test process, so that what it changes
// about itself (its user, its mounts, its descriptors, its terminal) never
// reaches the test process. What the work returns comes back as text
// through a pipe; the child ends with _exit, so nothing of the test process
// (a temporary folder's removal, say) runs twice.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace qenc::test {

// The user and group "nobody", which a test run as root hands files to.
constexpr unsigned kNobody = 65534;

// Runs `work` in a child process. `prepare` runs there first; a text it
// returns means the child could not be made ready, and comes back with
// `ready` false. Returns "child failed" when the child died.
struct ChildResult {
    bool ready = true;
    std::string text;
};

inline ChildResult in_child(const std::function<std::string()>& prepare, const std::function<std::string()>& work) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {true, "child failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        const std::string why = prepare ? prepare() : std::string();
        const std::string out = (why.empty() ? "D" : "R") + (why.empty() ? work() : why);
        const bool sent = ::write(ends[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.empty()) return {true, "child failed"};
    return {got.front() == 'D', got.substr(1)};
}

inline std::string os_error_text(int err) { return std::error_code(err, std::system_category()).message(); }

// For a child's `prepare`: the child becomes the user and group nobody,
// with no other groups; why it could not, empty when it did.
inline std::string become_nobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        return "cannot become nobody: " + os_error_text(errno);
    }
    return {};
}

// Runs `work` in a child process as a user who is not root (nobody, when
// the test runs as root, after `for_nobody` has handed it the files it
// needs). Returns what `work` returns: its first line the commit's error,
// empty on success; "child failed" when the child could not run it.
inline std::string as_plain_user(const std::function<void()>& for_nobody, const std::function<std::string()>& work) {
    if (::geteuid() == 0) for_nobody();
    const ChildResult r = in_child(
        [] { return ::geteuid() == 0 ? become_nobody() : std::string(); },
        work);
    return r.ready ? r.text : "child failed";
}

// Runs `work` in a child process with a mount namespace of its own, where
// `mounts` (run there first) changes what the child sees: the system's
// mounts are never touched, and the child's go with it. `ready` is false,
// with the reason as text, where the system does not permit a namespace
// (the test then skips) or `mounts` returns why it could not mount.
inline ChildResult in_own_mounts(const std::function<std::string()>& mounts, const std::function<std::string()>& work) {
    return in_child(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace: " + os_error_text(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return "mounts not made private: " + os_error_text(errno);
            }
            return mounts ? mounts() : std::string();
        },
        work);
}

// For in_own_mounts: /proc hidden under an empty file system, as in a
// chroot or a build sandbox without it.
inline std::string hide_proc() {
    if (::mount("none", "/proc", "tmpfs", 0, "size=64k") != 0) return "/proc not hidden: " + os_error_text(errno);
    return {};
}

// Runs `work` in a child with /proc and again with it hidden (hide_proc),
// expecting the text `expected` both times: what goes through a process's
// own descriptors must not depend on /proc. Skips the test where the system
// permits no mount namespace.
inline void expect_same_without_proc(const std::function<std::string()>& work, const std::string& expected) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "without /proc" : "with /proc");
        const ChildResult r = hidden ? in_own_mounts(hide_proc, work) : in_child({}, work);
        if (!r.ready) GTEST_SKIP() << r.text;
        EXPECT_EQ(r.text, expected);
    }
}

}  // namespace qenc::test
