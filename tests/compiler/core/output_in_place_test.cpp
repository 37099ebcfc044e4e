// A file written in place (a regular file mounted over its name or in a
// folder that refuses new files, a FIFO, a device) is reached again by its
// name when it is written: only the file the walk checked is written,
// whatever mounts and renames do meanwhile; a regular file learns of what
// would stop the write before its old bytes go, and a termination signal
// lets a write begun there finish.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "support/child_process.hpp"
#include "support/failing_ops.hpp"
#include "support/output_commits.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace qenc::files {
namespace {

namespace fs = std::filesystem;

using qenc::test::error_of;
using qenc::test::FailingOps;
using qenc::test::TempDir;

std::string text(const fs::path& p) { return qenc::test::read_text(p); }

using qenc::test::call_of;

// `text` with "{d}" standing for the test's folder `dir`.
std::string in_folder(std::string text, const TempDir& dir) {
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir.path().string());
    return text;
}

std::string bind(const fs::path& file, const fs::path& over) {
    if (::mount(file.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return "no bind mount: " + qenc::test::os_error_text(errno);
    }
    return {};
}

// The outputs of one commit: the file at "out.qenb", then a new "other.h",
// which a failure at the first takes back.
std::string commit_out(const TempDir& dir, const std::vector<fs::path>& inputs, FailingOps& ops) {
    OutputSet set;
    set.add(dir / "out.qenb", std::string_view("new out"));
    set.add(dir / "other.h", std::string_view("other"));
    return error_of(set.commit(inputs, CommitOptions{.ops = ops.ops()}));
}

// What the folder holds: each file's text, FIFOs and devices by their
// kind, without the name `skipped`.
std::string held_in(const TempDir& dir, std::string_view skipped = "") {
    std::string out;
    for (const std::string& name : dir.listing()) {
        if (name == skipped) continue;
        const fs::file_status status = fs::symlink_status(dir / name);
        const std::string what = fs::is_regular_file(status) ? "'" + text(dir / name) + "'"
                                 : fs::is_fifo(status)       ? "fifo"
                                                             : "device";
        out += fmt::format("{}={} ", name, what);
    }
    return out;
}

// What the folder holds after a commit, the mounts gone.
std::string left_in(const TempDir& dir) {
    static_cast<void>(::umount2((dir / "out.qenb").c_str(), MNT_DETACH));
    return held_in(dir);
}

// A mount made over the output's name after the walk looked at it (an
// input bound there, or any other file), one removed from over it, or one
// replaced by another: the file the name leads to when it is written is not
// the one checked, so nothing is written into it; the other outputs go back
// as after any failure. The mounts are made in a namespace of the test's
// own, between two calls of the commit.
TEST(OutputSet, AWriteInPlaceReachesOnlyTheFileTheWalkChecked) {
    struct Row {
        const char* what;
        bool hard_link;         // out.qenb is another name of the input s.json
        const char* mounted;    // bound over out.qenb before the commit, "" for none
        const char* before_op;  // the call of the commit before which the mounts change
        std::function<std::string(const TempDir&)> change;
        std::string error;  // "{d}" for the test's folder
        std::string left;   // the folder afterwards, the mounts gone
    };
    const std::string took_name = "{d}/out.qenb: another file took its name after it was checked; nothing was "
                                  "written into it";
    const std::vector<Row> rows = {
        {"an input bound over a plain file", false, "", "link",
         [](const TempDir& d) { return bind(d / "s.json", d / "out.qenb"); },
         "output {d}/out.qenb would replace the input {d}/s.json",
         "f.qenb='handed' g.qenb='other' out.qenb='old' s.json='scene' "},
        {"another file bound over a plain file", false, "", "link",
         [](const TempDir& d) { return bind(d / "f.qenb", d / "out.qenb"); }, took_name,
         "f.qenb='handed' g.qenb='other' out.qenb='old' s.json='scene' "},
        {"the mount over another name of the input removed", true, "f.qenb", "open_in_place",
         [](const TempDir& d) {
             return ::umount((d / "out.qenb").c_str()) == 0 ? std::string() : "no unmount";
         },
         "output {d}/out.qenb would replace the input {d}/s.json",
         "f.qenb='handed' g.qenb='other' out.qenb='scene' s.json='scene' "},
        {"the mount replaced by another", false, "f.qenb", "open_in_place",
         [](const TempDir& d) {
             if (::umount((d / "out.qenb").c_str()) != 0) return std::string("no unmount");
             return bind(d / "g.qenb", d / "out.qenb");
         },
         took_name, "f.qenb='handed' g.qenb='other' out.qenb='old' s.json='scene' "},
        {"nothing changed", false, "f.qenb", "open_in_place", [](const TempDir&) { return std::string(); }, "",
         "f.qenb='new out' g.qenb='other' other.h='other' out.qenb='old' s.json='scene' "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const auto reset = [&] {
            dir.write("s.json", "scene");
            dir.write("f.qenb", "handed");
            dir.write("g.qenb", "other");
            fs::remove(dir / "other.h");
            fs::remove(dir / "out.qenb");
            if (row.hard_link) {
                fs::create_hard_link(dir / "s.json", dir / "out.qenb");
            } else {
                dir.write("out.qenb", "old");
            }
        };
        const auto r = qenc::test::in_own_mounts({}, [&]() -> std::string {
            const auto mount = [&]() -> std::string { return *row.mounted ? bind(dir / row.mounted, dir / "out.qenb") : ""; };
            // The call to change things before, found by a commit that changes nothing.
            reset();
            if (std::string why = mount(); !why.empty()) return why;
            FailingOps counting({}, 0);
            static_cast<void>(commit_out(dir, {dir / "s.json"}, counting));
            const std::uint64_t call = call_of(counting.calls(), row.before_op);
            if (call == 0) return fmt::format("no {} call", row.before_op);
            static_cast<void>(left_in(dir));

            reset();
            if (std::string why = mount(); !why.empty()) return why;
            FailingOps changing({}, 0);
            std::string why_not;
            changing.before_call(call, [&] { why_not = row.change(dir); });
            const std::string error = commit_out(dir, {dir / "s.json"}, changing);
            if (!why_not.empty()) return why_not;
            return error + "|" + left_in(dir);
        });
        if (!r.ready) GTEST_SKIP() << r.text;
        EXPECT_EQ(r.text, in_folder(row.error + "|" + row.left, dir));
    }
}

// In a folder that refuses new files, another file renamed over the
// output's name between the look and the write (another name of an input,
// or any file) is not written into; without a change the file is.
TEST(OutputSet, AFileRenamedOverAnOutputWrittenInPlaceIsNotWritten) {
    struct Row {
        const char* what;
        const char* renamed;  // moved over out.qenb before it is written, nullptr for nothing
        std::string error;
        std::string left;
    };
    const std::vector<Row> rows = {
        {"another name of the input", "input-link", "output {d}/out.qenb would replace the input {d}/s.json",
         "out.qenb='scene' s.json='scene' spare='spare' "},
        {"another file", "spare", "{d}/out.qenb: another file took its name after it was checked; nothing was "
                                  "written into it",
         "out.qenb='spare' s.json='scene' "},
        {"nothing", nullptr, "", "other.h='other' out.qenb='new out' s.json='scene' spare='spare' "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const auto reset = [&] {
            dir.write("s.json", "scene");
            dir.write("out.qenb", "old");
            dir.write("spare", "spare");
            fs::remove(dir / "input-link");
            fs::create_hard_link(dir / "s.json", dir / "input-link");
            fs::remove(dir / "other.h");
        };
        // The folder refuses the temporary file: the first file made fails with EACCES.
        reset();
        FailingOps counting({}, 0);
        ASSERT_EQ(commit_out(dir, {dir / "s.json"}, counting), "");
        const std::uint64_t create = call_of(counting.calls(), "open");
        reset();
        FailingOps refusing({create}, EACCES);
        ASSERT_EQ(commit_out(dir, {dir / "s.json"}, refusing), "");
        const std::uint64_t open = call_of(refusing.calls(), "open_in_place");
        ASSERT_NE(open, 0u) << "written in place";

        reset();
        FailingOps changing({create}, EACCES);
        if (row.renamed != nullptr) {
            changing.before_call(open, [&] { fs::rename(dir / row.renamed, dir / "out.qenb"); });
        }
        std::string error = commit_out(dir, {dir / "s.json"}, changing);
        EXPECT_EQ(error, in_folder(row.error, dir));
        EXPECT_EQ(held_in(dir, "input-link"), row.left);
    }
}

// How a child that ran `work` ended: "signal N", or "exit N".
std::string ending_of(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // SIGQUIT's default action also dumps core: not into the test's folder.
        struct rlimit no_core{};
        ::setrlimit(RLIMIT_CORE, &no_core);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? fmt::format("signal {}", WTERMSIG(status))
                               : fmt::format("exit {}", WEXITSTATUS(status));
}

// A termination signal that arrives once the write into a file written in
// place has begun (as room is made for it, as its bytes go in, as it is cut
// to their length) lets that write finish: the file holds all its new bytes, the other outputs go back, and
// the process then ends as the signal ends it. One that arrives before the
// file is opened leaves it as it was.
TEST(OutputSet, AnInterruptLetsAWriteInPlaceFinish) {
    TempDir dir;
    const auto reset = [&] {
        dir.write("out.qenb", "old");
        fs::remove(dir / "other.h");
    };
    reset();
    FailingOps counting({}, 0);
    ASSERT_EQ(commit_out(dir, {}, counting), "");
    const std::uint64_t create = call_of(counting.calls(), "open");
    reset();
    FailingOps refusing({create}, EACCES);
    ASSERT_EQ(commit_out(dir, {}, refusing), "");
    const std::vector<std::string> calls = refusing.calls();
    const std::uint64_t open = call_of(calls, "open_in_place");
    ASSERT_NE(open, 0u);
    const std::string new_bytes(1 << 20, 'n');

    const struct {
        const char* moment;
        std::uint64_t call;
        std::string left;
    } moments[] = {
        {"as the file is opened", open, "old"},
        {"as room is made", call_of(calls, "reserve", open), new_bytes},
        {"as its bytes go in", call_of(calls, "write", open), new_bytes},
        {"as it is cut to their length", call_of(calls, "truncate", open), new_bytes},
    };
    for (const auto& moment : moments) {
        ASSERT_NE(moment.call, 0u) << moment.moment;
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(fmt::format("{} {}", moment.moment, strsignal(sig)));
            reset();
            const std::string ending = ending_of([&] {
                FailingOps interrupting({create}, EACCES);
                interrupting.before_call(moment.call, [sig] { ::raise(sig); });
                OutputSet set;
                set.add(dir / "out.qenb", new_bytes);
                set.add(dir / "other.h", std::string_view("other"));
                static_cast<void>(set.commit({}, CommitOptions{.ops = interrupting.ops()}));
            });
            EXPECT_EQ(ending, fmt::format("signal {}", sig));
            EXPECT_TRUE(text(dir / "out.qenb") == moment.left) << fs::file_size(dir / "out.qenb") << " bytes";
            EXPECT_EQ(dir.listing(), std::vector<std::string>{"out.qenb"});
        }
    }
}

// A FIFO or a device at an output's name is written only while it is the
// one the walk checked: another name of an input, another file or another
// FIFO put at the name before it is opened (from the user's shell, or a
// build step) gets nothing, with or without patience (the service's), and
// the other outputs go back.
TEST(OutputSet, AStreamIsWrittenOnlyWhileItIsTheOneTheWalkChecked) {
    struct Row {
        const char* what;
        bool device;           // out.qenb is a null device of the test's own, else a FIFO with a reader
        bool patience;         // as the service commits
        const char* put;       // renamed over out.qenb before it is opened, nullptr for nothing
        std::string error;     // "{d}" for the test's folder
        std::string left;      // the folder afterwards, without input-link
        std::string read;      // what the FIFO's reader got
    };
    const std::string took_name = "{d}/out.qenb: another file took its name after it was checked; nothing was "
                                  "written into it";
    const std::string would_replace = "output {d}/out.qenb would replace the input {d}/s.json";
    const std::vector<Row> rows = {
        {"a FIFO, another name of the input put there", false, false, "input-link", would_replace,
         "out.qenb='scene' s.json='scene' spare='spare' spare-fifo=fifo ", ""},
        {"a FIFO, another file put there", false, false, "spare", took_name,
         "out.qenb='spare' s.json='scene' spare-fifo=fifo ", ""},
        {"a FIFO, another FIFO put there", false, false, "spare-fifo", took_name,
         "out.qenb=fifo s.json='scene' spare='spare' ", ""},
        {"a FIFO with patience, another name of the input put there", false, true, "input-link", would_replace,
         "out.qenb='scene' s.json='scene' spare='spare' spare-fifo=fifo ", ""},
        {"a FIFO, nothing changed", false, false, nullptr, "",
         "other.h='other' out.qenb=fifo s.json='scene' spare='spare' spare-fifo=fifo ", "new out"},
        {"a FIFO with patience, nothing changed", false, true, nullptr, "",
         "other.h='other' out.qenb=fifo s.json='scene' spare='spare' spare-fifo=fifo ", "new out"},
        {"a device, another name of the input put there", true, false, "input-link", would_replace,
         "out.qenb='scene' s.json='scene' spare='spare' spare-fifo=fifo ", ""},
        {"a device, nothing changed", true, false, nullptr, "",
         "other.h='other' out.qenb=device s.json='scene' spare='spare' spare-fifo=fifo ", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const auto reset = [&]() -> std::string {
            for (const char* name : {"out.qenb", "other.h", "input-link", "spare-fifo"}) fs::remove(dir / name);
            dir.write("s.json", "scene");
            dir.write("spare", "spare");
            fs::create_hard_link(dir / "s.json", dir / "input-link");
            if (::mkfifo((dir / "spare-fifo").c_str(), 0600) != 0) return "no FIFO";
            if (row.device) return qenc::test::make_memory_device(dir / "out.qenb", 3);
            return ::mkfifo((dir / "out.qenb").c_str(), 0600) == 0 ? "" : "no FIFO";
        };
        const auto commit = [&](FailingOps& ops) {
            std::optional<qenc::test::FifoReader> reader;
            if (!row.device) reader.emplace(dir / "out.qenb");
            // The other FIFO has a reader too, so that opening it waits for nobody.
            qenc::test::FifoReader other_reader(dir / "spare-fifo");
            OutputSet set;
            set.add(dir / "out.qenb", std::string_view("new out"));
            set.add(dir / "other.h", std::string_view("other"));
            CommitOptions options{.ops = ops.ops()};
            if (row.patience) options.stream_patience = std::chrono::seconds(10);
            const std::vector<fs::path> inputs{dir / "s.json"};
            const std::string error = error_of(set.commit(inputs, options));
            return std::pair{error, reader ? reader->finish() : std::string()};
        };
        if (std::string why = reset(); !why.empty()) GTEST_SKIP() << why;
        FailingOps counting({}, 0);
        ASSERT_EQ(commit(counting).first, "");
        const std::uint64_t open = call_of(counting.calls(), "open_existing");
        ASSERT_NE(open, 0u);

        ASSERT_EQ(reset(), "");
        FailingOps changing({}, 0);
        if (row.put != nullptr) changing.before_call(open, [&] { fs::rename(dir / row.put, dir / "out.qenb"); });
        const auto [error, read] = commit(changing);
        EXPECT_EQ(error, in_folder(row.error, dir));
        EXPECT_EQ(held_in(dir, "input-link"), row.left);
        EXPECT_EQ(read, row.read);
    }
}

// A description of a file's bytes: their count, and the one byte they all
// are ("mixed" otherwise).
std::string described(const fs::path& file) {
    const std::string bytes = text(file);
    if (bytes.empty()) return "empty";
    const bool same = bytes.find_first_not_of(bytes.front()) == std::string::npos;
    return fmt::format("{} x {}", bytes.size(), same ? std::string(1, bytes.front()) : "mixed");
}

// A file written in place learns of what would stop its write while its
// old bytes are whole: under a file-size limit below the new length (as
// `ulimit -f` sets it, in sandboxes and CI runners), longer or shorter than
// the old bytes, and on a disk that has no room for them, the file keeps
// its old bytes on every road that writes in place, and the other outputs
// go back. A replaced file keeps them as ever; within the limit each is
// written whole, its old tail gone. Each row runs in a child, whose limit
// the test process does not take.
TEST(OutputSet, AWriteInPlaceLearnsOfALimitBeforeItsOldBytesGo) {
    struct Road {
        const char* what;
        const char* op;  // the call failed to send the file down this road, "" for none
        int err;
        // A temporary file is written first, which meets the limit itself.
        bool temporary_first;
    };
    const Road roads[] = {
        {"a folder that refuses new files", "open", EACCES, false},
        {"an immutable folder", "open", EPERM, false},
        {"a link and a rename that cross mounts", "link", EXDEV, true},
        {"replaced", "", 0, true},
    };
    struct Case {
        const char* what;
        std::size_t old_size;
        std::size_t new_size;
        rlim_t limit;       // RLIM_INFINITY for none
        bool no_room;       // the reservation finds the disk full (only where the file is written in place)
        std::string error;  // "{d}" for the test's folder
        std::string left;   // out.qenb afterwards
    };
    const std::string too_large = "{d}/out.qenb: " + qenc::test::os_error_text(EFBIG);
    const Case cases[] = {
        {"growing past the limit", 2000, 5000, 4096, false, too_large, "2000 x o"},
        {"shrinking to above the limit", 9000, 5000, 4096, false, too_large, "9000 x o"},
        {"within the limit, shrinking", 9000, 5000, 8192, false, "", "5000 x n"},
        {"a full disk", 2000, 5000, RLIM_INFINITY, true, "{d}/out.qenb: " + qenc::test::os_error_text(ENOSPC),
         "2000 x o"},
    };
    for (const Road& road : roads) {
        for (const Case& c : cases) {
            if (c.no_room && *road.op == '\0') continue;
            SCOPED_TRACE(fmt::format("{}: {}", road.what, c.what));
            TempDir dir;
            const std::string new_bytes(c.new_size, 'n');
            const auto r = qenc::test::in_child({}, [&]() -> std::string {
                // Past the limit the kernel also sends SIGXFSZ, which the command ignores.
                std::signal(SIGXFSZ, SIG_IGN);
                const auto reset = [&] {
                    dir.write("out.qenb", std::string(c.old_size, 'o'));
                    fs::remove(dir / "other.h");
                };
                const auto commit = [&](FailingOps& ops) {
                    OutputSet set;
                    set.add(dir / "out.qenb", new_bytes);
                    set.add(dir / "other.h", std::string_view("other"));
                    return error_of(set.commit({}, CommitOptions{.ops = ops.ops()}));
                };
                reset();
                FailingOps counting({}, 0);
                if (std::string error = commit(counting); !error.empty()) return "counting: " + error;
                std::set<std::uint64_t> failing;
                if (*road.op != '\0') failing.insert(call_of(counting.calls(), road.op));
                FailingOps ops(failing, road.err);
                if (c.no_room) {
                    FailingOps down_the_road(failing, road.err);
                    reset();
                    if (std::string error = commit(down_the_road); !error.empty()) return "road: " + error;
                    const std::uint64_t reserve = call_of(down_the_road.calls(), "reserve");
                    if (reserve == 0) return "no reservation";
                    ops.fail_call(reserve, ENOSPC);
                }
                reset();
                const rlimit limit{c.limit, RLIM_INFINITY};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
                const std::string error = commit(ops);
                const bool in_place = call_of(ops.calls(), "open_in_place") != 0;
                return fmt::format("{}|{}|{}|{}", error, described(dir / "out.qenb"), dir.listing().size(),
                                   in_place);
            });
            ASSERT_TRUE(r.ready) << r.text;
            const bool failed = !c.error.empty();
            const bool in_place = *road.op != '\0' && !(road.temporary_first && c.limit != RLIM_INFINITY && failed);
            EXPECT_EQ(r.text, fmt::format("{}|{}|{}|{}", in_folder(c.error, dir), c.left, failed ? 1 : 2, in_place));
        }
    }
}

}  // namespace
}  // namespace qenc::files
