// Outputs whose names are no plain file in a folder: the process's own
// descriptors however they are spelt, with /proc or without it, a folder
// reached through a descriptor, the null device; that nothing is made
// under /dev or /proc; and outputs written in place that must not hold the
// process, nor need more of a folder than `touch` does.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/files.hpp"
#include "support/child_process.hpp"
#include "support/output_commits.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace qenc::files {
namespace {

namespace fs = std::filesystem;

using qenc::test::in_child;
using qenc::test::in_own_mounts;
using qenc::test::os_error_text;
using qenc::test::commit_one;
using qenc::test::error_of;
using qenc::test::TempDir;
using qenc::test::up_to_root;

std::string text(const fs::path& p) { return qenc::test::read_text(p); }

// All that the pipe read through `fd` holds now, without waiting.
std::string drain(int fd) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
}

// The names below `folder`, in order, as one line.
std::string names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        names.push_back(e.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return fmt::format("{}", fmt::join(names, " "));
}

// Every spelling of a name of the process's descriptor is written through
// the descriptor, and one that names none is refused, the same with /proc
// as without it: no file or folder is made where /proc would be. A folder
// reached through a descriptor is that folder, even once it has been
// removed (the output is then refused); its old name, which /proc shows
// with " (deleted)", is never made again.
TEST(OutputSet, EverySpellingOfADescriptorIsThatDescriptor) {
    TempDir dir;
    // The pipe's writing end, standard output with it, and two folders, at
    // numbers of the test's choosing.
    constexpr int w = 42;
    constexpr int live = 40;
    constexpr int gone = 41;
    const auto spelt = [&]() -> std::string {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return "no pipe";
        if (::dup2(ends[1], w) != w || ::dup2(w, STDOUT_FILENO) != STDOUT_FILENO) return "no dup2";
        fs::create_directories(dir / "live");
        fs::create_directories(dir / "gd");
        if (::dup2(::open((dir / "live").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), live) != live ||
            ::dup2(::open((dir / "gd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), gone) != gone) {
            return "no folders";
        }
        fs::remove(dir / "gd");
        fs::remove(dir / "link");
        fs::create_symlink(fmt::format("/dev/fd/../fd/{}", w), dir / "link");
        fs::remove(dir / "climbing");
        fs::create_symlink(fmt::format("{}proc/self/../self/fd/{}", up_to_root(dir.path()), w), dir / "climbing");
        const int pid = ::getpid();
        const std::vector<std::string> names = {
            fmt::format("/dev/fd/../fd/{}", w),
            (dir / "link").string(),
            (dir / "climbing").string(),
            fmt::format("/proc/self/../self/fd/{}", w),
            "/proc/self/root/dev/stdout",
            fmt::format("//dev/./fd//{}", w),
            fmt::format("/proc/{0}/task/{0}/fd/{1}", pid, w),
            fmt::format("/proc/thread-self/../../../self/fd/{}", w),
            "/dev/fd/01",
            "/dev/fd/1000000000",
            "/dev/fd/99999999999",
            "/dev/stdout/x",
            fmt::format("/dev/fd/{}/x.h", live),
            fmt::format("/proc/self/fd/{}/sub/y.h", live),
            fmt::format("/dev/fd/{}/x.h", gone),
            fmt::format("/proc/self/fd/{}/sub/x.json", gone),
        };
        std::string report;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string error = commit_one(names[i], fmt::format("<{}>", i));
            report += fmt::format("{}: '{}' '{}'\n", i, error, drain(ends[0]));
        }
        report += fmt::format("live: {}; {}; {}\n", names_in(dir / "live"), text(dir / "live" / "x.h"),
                              text(dir / "live" / "sub" / "y.h"));
        report += fmt::format("folder: {}\n", names_in(dir.path()));
        return report + fmt::format("/proc made: {}\n", fs::exists("/proc/self") ? "" : names_in("/proc"));
    };
    const std::string expected = fmt::format(
        "0: '' '<0>'\n1: '' '<1>'\n2: '' '<2>'\n3: '' '<3>'\n4: '' '<4>'\n5: '' '<5>'\n6: '' '<6>'\n7: '' '<7>'\n"
        "8: '/dev/fd/01: no such descriptor' ''\n"
        "9: '/dev/fd/1000000000: descriptor 1000000000 is closed' ''\n"
        "10: '/dev/fd/99999999999: no such descriptor' ''\n"
        "11: '/dev/stdout/x: {0}' ''\n"
        "12: '' ''\n13: '' ''\n"
        "14: '/dev/fd/41/x.h: {1}' ''\n"
        "15: '/proc/self/fd/41/sub: {1}' ''\n"
        "live: sub sub/y.h x.h; <12>; <13>\n"
        "folder: climbing link live live/sub live/sub/y.h live/x.h\n"
        "/proc made: \n",
        os_error_text(ENOTDIR), os_error_text(ENOENT));
    qenc::test::expect_same_without_proc(spelt, expected);
}

// No file or folder is made under /dev or /proc, whatever the name that
// leads there; a file system of its own mounted below /dev (a scratch
// space such as /dev/shm) is a place like any other. The test's own /dev
// and /proc are empty file systems in a mount namespace of its own.
TEST(OutputSet, NothingIsMadeUnderDevOrProc) {
    const auto mounts = [] {
        if (auto why = qenc::test::hide_proc(); !why.empty()) return why;
        if (::mount("none", "/dev", "tmpfs", 0, "size=64k") != 0) return "/dev not hidden: " + os_error_text(errno);
        for (const char* folder : {"/dev/shm", "/dev/sub"}) {
            if (::mkdir(folder, 0755) != 0) return "no " + std::string(folder);
        }
        if (::mount("none", "/dev/shm", "tmpfs", 0, "size=64k") != 0) return "no scratch: " + os_error_text(errno);
        return std::string();
    };
    const auto r = in_own_mounts(mounts, [] {
        std::string report;
        for (const char* name : {"/proc/x.h", "/proc/self/cwd/x.h", "/proc/1/fd/x", "/dev/x.h", "/dev/sub/made/x.h",
                                 "/dev/sub/x.h", "/dev/shm/x.h", "/dev/shm/made/y.h"}) {
            report += fmt::format("{}: '{}'\n", name, commit_one(name, "x"));
        }
        return report + fmt::format("/dev: {}\n/proc: {}\n", names_in("/dev"), names_in("/proc"));
    });
    if (!r.ready) GTEST_SKIP() << r.text;
    const std::string refused = "no file or folder is made under /dev or /proc";
    EXPECT_EQ(r.text, fmt::format("/proc/x.h: '/proc/x.h: {0}'\n"
                                  "/proc/self/cwd/x.h: '/proc/self/cwd/x.h: {0}'\n"
                                  "/proc/1/fd/x: '/proc/1/fd/x: {0}'\n"
                                  "/dev/x.h: '/dev/x.h: {0}'\n"
                                  "/dev/sub/made/x.h: '/dev/sub/made/x.h: {0}'\n"
                                  "/dev/sub/x.h: '/dev/sub/x.h: {0}'\n"
                                  "/dev/shm/x.h: ''\n"
                                  "/dev/shm/made/y.h: ''\n"
                                  "/dev: shm shm/made shm/made/y.h shm/x.h sub\n"
                                  "/proc: \n",
                                  refused));
}

// The null device takes any number of outputs, under its name or through
// a descriptor, and is no input an output could take the place of. A
// private node of it in the test's folder stands for the system's.
TEST(OutputSet, TheNullDeviceTakesAnyNumberOfOutputs) {
    TempDir dir;
    const fs::path null = dir / "null";
    if (const std::string why = qenc::test::make_memory_device(null, 3); !why.empty()) GTEST_SKIP() << why;
    const int fd = ::open(null.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A link to it, given twice, beside it, and as an input: what reaches
    // the device writes nothing else, and the link stays a link.
    const fs::path link = dir / "lnull";
    fs::create_symlink(null, link);
    OutputSet set;
    set.add(null, std::string_view("bundle"));
    set.add(null, std::string_view("depfile"));
    set.add(fmt::format("/proc/self/fd/{}", fd), std::string_view("through"));
    set.add(link, std::string_view("bundle"));
    set.add(link, std::string_view("depfile"));
    set.add(dir / "file.h", std::string_view("file"));
    const std::vector<fs::path> inputs = {null, link};
    EXPECT_EQ(error_of(set.commit(inputs)), "");
    ::close(fd);
    EXPECT_EQ(text(dir / "file.h"), "file");
    EXPECT_TRUE(fs::is_symlink(link));
    // A regular file named twice is still refused.
    OutputSet twice;
    twice.add(dir / "file.h", std::string_view("a"));
    twice.add(dir / "file.h", std::string_view("b"));
    EXPECT_NE(error_of(twice.commit()), "");
}

// With patience, the whole of an output written in place is taken within
// it: a reader that takes a little every few milliseconds, so that no one
// wait lasts long, cannot hold the process for the seconds it would need.
// The same through a FIFO's name and through a descriptor's.
TEST(OutputSet, WithPatienceTheWholeOutputIsTakenInTime) {
    TempDir dir;
    std::string bundle(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < bundle.size(); ++i) bundle[i] = static_cast<char>(i * 7 + i / 4096);
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool by_descriptor : {false, true}) {
        SCOPED_TRACE(by_descriptor ? "a descriptor" : "a FIFO");
        int reader = -1;
        int writer = -1;
        fs::path target = fifo;
        if (by_descriptor) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            reader = ends[0];
            writer = ends[1];
            target = fmt::format("/dev/fd/{}", writer);
        } else {
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        ASSERT_GE(reader, 0);
        ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        ASSERT_EQ(::fcntl(reader, F_SETFL, O_NONBLOCK), 0);
        std::atomic<bool> done{false};
        std::size_t got = 0;
        std::thread slow([&] {
            char buf[4096];
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const ssize_t n = ::read(reader, buf, sizeof buf);
                if (n > 0) got += static_cast<std::size_t>(n);
            }
        });
        dir.write("old.h", "old");
        OutputSet set;
        set.add(dir / "old.h", std::string_view("new"));
        set.add(target, bundle);
        const std::string error = error_of(set.commit({}, CommitOptions{.stream_patience = std::chrono::milliseconds(300)}));
        done = true;
        slow.join();
        ::close(reader);
        if (writer >= 0) ::close(writer);
        EXPECT_EQ(error, target.string() + ": the reader did not take it all within 300 ms");
        EXPECT_LT(got, bundle.size());
        EXPECT_EQ(text(dir / "old.h"), "old");
    }
}

// A folder that may be written and entered but not listed (a drop box,
// 0733) takes an output as it takes `touch`: nothing of the commit needs
// to open the folder itself.
TEST(OutputSet, ADropBoxTakesAnOutput) {
    TempDir dir;
    fs::create_directories(dir / "dd");
    const std::string error = qenc::test::as_plain_user(
        [&] { ASSERT_EQ(::chmod((dir / "dd").c_str(), 0733), 0); },
        [&] {
            const std::string first = commit_one(dir / "dd" / "n.json", "first");
            return first.empty() ? commit_one(dir / "dd" / "n.json", "second") : first;
        });
    EXPECT_EQ(error, "");
    EXPECT_EQ(text(dir / "dd" / "n.json"), "second");
    EXPECT_EQ(names_in(dir / "dd"), "n.json");
}

}  // namespace
}  // namespace qenc::files
