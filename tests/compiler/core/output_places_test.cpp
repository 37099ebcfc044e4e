// Where the atomic write puts bytes that do not go into a regular file of
// its own: through the process's own descriptors (/dev/stdout and its
// kin), never into another user's entry in a shared sticky folder; what a
// file gets when the access it should take over cannot be kept or read;
// and a path that keeps changing while it is followed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "support/access_lists.hpp"
#include "support/child_process.hpp"
#include "support/output_commits.hpp"
#include "support/failing_ops.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace qenc::files {
namespace {

namespace fs = std::filesystem;

using qenc::test::access_list;
using qenc::test::attribute;
using qenc::test::in_child;
using qenc::test::in_own_mounts;
using qenc::test::kAccessAttr;
using qenc::test::kDefaultAttr;
using qenc::test::kNobody;
using qenc::test::kNoId;
using qenc::test::commit_one;
using qenc::test::error_of;
using qenc::test::TempDir;
using qenc::test::up_to_root;

std::string text(const fs::path& p) { return qenc::test::read_text(p); }

struct stat entry(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// All that a socket holds now, without waiting.
std::string drain(int socket) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::recv(socket, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
}

// An output named as one of the process's own descriptors, under each of
// its names or through a link to one, is written through the descriptor:
// at its offset, after what was written there before and before what comes
// after (never truncating the file behind it), and into a socket, which no
// path can open.
TEST(OutputSet, AnOutputNamingTheProcesssOwnDescriptorIsWrittenThroughIt) {
    TempDir dir;
    const std::vector<std::pair<const char*, std::string>> names = {
        {"/proc/self/fd", "/proc/self/fd/{}"},
        {"/dev/fd", "/dev/fd/{}"},
        {"/proc/{pid}/fd", fmt::format("/proc/{}/fd/{{}}", ::getpid())},
        {"/proc/thread-self/fd", "/proc/thread-self/fd/{}"},
        {"a relative link into /proc", up_to_root(dir.path()) + "proc/self/fd/{}"},
    };
    for (const auto& [what, pattern] : names) {
        SCOPED_TRACE(what);
        {
            const int fd = ::open((dir / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "before|", 7), 7);
            fs::remove(dir / "out");
            fs::create_symlink(fmt::format(fmt::runtime(pattern), fd), dir / "out");
            const auto stream = leads_to_stream(dir / "out");
            EXPECT_TRUE(stream && *stream);
            const std::string error = commit_one(dir / "out", "bundle");
            EXPECT_EQ(::write(fd, "|after", 6), 6);
            ::close(fd);
            EXPECT_EQ(error, "");
            EXPECT_EQ(text(dir / "captured"), "before|bundle|after");
        }
        {
            int ends[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            fs::remove(dir / "out");
            fs::create_symlink(fmt::format(fmt::runtime(pattern), ends[0]), dir / "out");
            const std::string error = commit_one(dir / "out", "into a socket");
            EXPECT_EQ(error, "");
            EXPECT_EQ(drain(ends[1]), "into a socket");
            ::close(ends[0]);
            ::close(ends[1]);
        }
        EXPECT_TRUE(fs::is_symlink(dir / "out"));
    }
}

// A descriptor that is closed, or open only for reading, is refused before
// anything is written, and the refusal says which; so is standard output
// when the process has closed it, even though the commit's own folders then
// take the lowest free descriptors.
TEST(OutputSet, AClosedDescriptorIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    int gone[2];
    ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
    ::close(gone[0]);
    ::close(gone[1]);
    fs::create_symlink(fmt::format("/proc/self/fd/{}", gone[0]), dir / "closed");
    fs::create_symlink(fmt::format("/proc/self/fd/{}", ends[0]), dir / "reading");
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    const auto commit_with_file = [&](const fs::path& stream) {
        OutputSet set;
        set.add(dir / "made" / "x.h", std::string_view("file"));
        set.add(stream, std::string_view("stream"));
        return error_of(set.commit());
    };
    EXPECT_EQ(commit_with_file(dir / "closed"), (dir / "closed").string() + ": descriptor " +
                                                    std::to_string(gone[0]) + " is closed");
    EXPECT_EQ(commit_with_file(dir / "reading"), (dir / "reading").string() + ": descriptor " +
                                                     std::to_string(ends[0]) + " is not open for writing");
    const qenc::test::ChildResult closed_stdout = in_child(
        [] {
            ::close(STDOUT_FILENO);
            return std::string();
        },
        [&] { return commit_with_file(dir / "stdout"); });
    EXPECT_EQ(closed_stdout.text, (dir / "stdout").string() + ": standard output is closed");
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(fs::exists(dir / "made"));
}

// Without /proc (a chroot, a build sandbox), a name of the process's
// descriptor still leads to it: the bytes go through the descriptor, and
// no folder or file is made where /proc would be.
TEST(OutputSet, ADescriptorIsWrittenThroughWithoutProc) {
    TempDir dir;
    const auto r = in_own_mounts(qenc::test::hide_proc, [&]() -> std::string {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
        fs::create_symlink(fmt::format("/proc/self/fd/{}", ends[1]), dir / "out");
        const auto stream = leads_to_stream(dir / "out");
        OutputSet set;
        set.add(dir / "out", std::string_view("through the pipe"));
        set.add(dir / "file.h", std::string_view("file"));
        const std::string error = error_of(set.commit());
        ::close(ends[1]);
        std::string got(64, '\0');
        const ssize_t n = ::read(ends[0], got.data(), got.size());
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        std::string proc;
        for (const auto& e : fs::recursive_directory_iterator("/proc")) proc += e.path().string() + " ";
        return fmt::format("stream {}; error '{}'; got '{}'; /proc holds '{}'", stream && *stream, error, got, proc);
    });
    if (!r.ready) GTEST_SKIP() << r.text;
    EXPECT_EQ(r.text, "stream true; error ''; got 'through the pipe'; /proc holds ''");
    EXPECT_EQ(text(dir / "file.h"), "file");
}

// A file mounted over its name (a container handed one file, bound over a
// file in the folder) is on another mount than its folder, so no rename or
// link there reaches it: it is written through, in place, as a device is,
// beside outputs committed as usual, named directly or through a link, and
// it stays no stream (files may go beside it). It is never an input; a
// failure before the writes leaves it as it was, and like every output
// written in place it stays written when a later one fails. The mounts are
// made in a namespace of the test's own.
TEST(OutputSet, AFileMountedOverItsNameIsWrittenInPlace) {
    struct Row {
        const char* what;
        std::vector<std::string> outputs;  // below the test's folder, each given "new {its name}"
        std::vector<std::string> inputs;
        std::string error;   // with "{d}" for the test's folder; empty: the commit succeeds
        std::string handed;  // the handed file afterwards
    };
    const std::string not_a_folder = qenc::test::os_error_text(ENOTDIR);
    const std::vector<Row> rows = {
        {"beside a file replaced as usual", {"mnt/app.qenb", "mnt/app.h"}, {}, "", "new app.qenb"},
        {"through a link", {"link.qenb"}, {}, "", "new link.qenb"},
        {"the handed file read as an input", {"mnt/app.qenb"}, {"host/app.qenb"},
         "output {d}/mnt/app.qenb would replace the input {d}/host/app.qenb", "old"},
        {"a folder that cannot be made first", {"mnt/app.qenb", "plain/sub/x.h"}, {}, "{d}/plain/sub: " + not_a_folder,
         "old"},
        {"not all or nothing", {"mnt/app.qenb", "blocked"}, {}, "{d}/blocked: " + qenc::test::os_error_text(EISDIR),
         "new app.qenb"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("host/app.qenb", "old");
        dir.write("mnt/app.qenb", "under");
        dir.write("plain", "a file");
        fs::create_directories(dir / "blocked");
        fs::create_symlink("mnt/app.qenb", dir / "link.qenb");
        const auto r = in_own_mounts(
            [&]() -> std::string {
                if (::mount((dir / "host/app.qenb").c_str(), (dir / "mnt/app.qenb").c_str(), nullptr, MS_BIND,
                            nullptr) != 0) {
                    return "no bind mount: " + qenc::test::os_error_text(errno);
                }
                return {};
            },
            [&]() -> std::string {
                std::vector<std::string> bytes;
                std::vector<fs::path> inputs;
                for (const std::string& o : row.outputs) bytes.push_back("new " + fs::path(o).filename().string());
                for (const std::string& in : row.inputs) inputs.push_back(dir / in);
                OutputSet set;
                for (std::size_t i = 0; i < row.outputs.size(); ++i) set.add(dir / row.outputs[i], bytes[i]);
                const std::string error = error_of(set.commit(inputs));
                const auto stream = leads_to_stream(dir / "mnt/app.qenb");
                const bool still_mounted = entry(dir / "mnt/app.qenb").st_ino == entry(dir / "host/app.qenb").st_ino;
                std::string litter;
                for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
                    if (e.path().extension() == ".tmp" || e.path().extension() == ".bak") litter += e.path().string();
                }
                return fmt::format("{}|stream {}|mounted {}|litter '{}'", error, stream && *stream, still_mounted,
                                   litter);
            });
        if (!r.ready) GTEST_SKIP() << r.text;
        std::string error = row.error;
        for (std::size_t at; (at = error.find("{d}")) != std::string::npos;) error.replace(at, 3, dir.path().string());
        EXPECT_EQ(r.text, error + "|stream false|mounted true|litter ''") << row.what;
        EXPECT_EQ(text(dir / "host/app.qenb"), row.handed) << row.what;
        EXPECT_EQ(text(dir / "mnt/app.qenb"), "under") << row.what << ": the file under the mount is not written";
        if (row.error.empty() && row.outputs.size() > 1) {
            EXPECT_EQ(text(dir / "mnt/app.h"), "new app.h") << row.what;
        }
    }
}

// A file that a link or a rename in its folder does not reach (a mount the
// kernel could not show the walk: the link fails as across file systems)
// is written in place all the same, and nothing is left beside it.
TEST(OutputSet, AFileNoRenameReachesIsWrittenInPlace) {
    TempDir dir;
    const auto commit = [&](qenc::test::FailingOps& ops) {
        fs::remove(dir / "other.h");
        dir.write("app.qenb", "old");
        OutputSet set;
        set.add(dir / "other.h", std::string_view("other"));
        set.add(dir / "app.qenb", std::string_view("new"));
        return error_of(set.commit({}, CommitOptions{.ops = ops.ops()}));
    };
    // The call that links the previous file aside, found by a commit that fails nothing.
    qenc::test::FailingOps counting({}, 0);
    ASSERT_EQ(commit(counting), "");
    const auto& calls = counting.calls();
    const std::uint64_t link = static_cast<std::uint64_t>(std::find(calls.begin(), calls.end(), "link") - calls.begin()) + 1;
    ASSERT_LE(link, calls.size());

    qenc::test::FailingOps crossing({link}, EXDEV);
    const ino_t inode = entry(dir / "app.qenb").st_ino;
    EXPECT_EQ(commit(crossing), "");
    EXPECT_EQ(crossing.failed_op(), "link");
    EXPECT_EQ(text(dir / "app.qenb"), "new");
    EXPECT_EQ(text(dir / "other.h"), "other");
    EXPECT_EQ(dir.listing().size(), 2u) << "no temporary or backup file is left";
    EXPECT_EQ(entry(dir / "app.qenb").st_ino, inode) << "the file itself was written";
}

// In a sticky folder that others than its owner may write to (everyone, a
// team through its group, members an access list names), another user's
// file, FIFO or folder at the output's name or on its way is neither
// replaced, written nor entered, whatever the kernel's own protections are
// set to; the refusal names it. The folder owner's entries and the
// process's own are used as ever, and so is anyone's outside such a folder.
TEST(OutputSet, AnotherUsersEntryInAStickyFolderIsNeverTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "entries of another user need root to make";
    TempDir dir;
    const fs::path shared = dir / "shared";
    struct Row {
        const char* what;
        unsigned folder_mode;
        unsigned folder_owner;
        unsigned entry_owner;
        const char* output;    // below the folder
        const char* refused;   // what the refusal says after the entry's path; nullptr: written
        bool listed = false;   // an access list lets another user write in the folder
    };
    const Row rows[] = {
        {"another user's file", 01777, 0, kNobody, "out.qenb", "file not replaced"},
        {"another user's FIFO", 01777, 0, kNobody, "pipe", "FIFO not written"},
        {"another user's folder", 01777, 0, kNobody, "sub/x.h", "folder not entered"},
        {"a member's file in a team's folder", 01770, 0, kNobody, "out.qenb", "file not replaced"},
        {"a member's FIFO in a team's folder", 03770, 0, kNobody, "pipe", "FIFO not written"},
        {"a member's folder in a team's folder", 01770, 0, kNobody, "sub/x.h", "folder not entered"},
        {"a listed member's file", 01755, 0, kNobody, "out.qenb", "file not replaced", true},
        {"a listed member's FIFO", 01755, 0, kNobody, "pipe", "FIFO not written", true},
        {"the folder owner's file", 01777, kNobody, kNobody, "out.qenb", nullptr},
        {"the folder owner's folder", 01777, kNobody, kNobody, "sub/x.h", nullptr},
        {"the process's own file", 01777, 0, 0, "out.qenb", nullptr},
        {"a folder that is not sticky", 0777, 0, kNobody, "out.qenb", nullptr},
        {"a team's folder that is not sticky", 0770, 0, kNobody, "out.qenb", nullptr},
        {"a sticky folder only its owner may write", 01755, 0, kNobody, "out.qenb", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(shared);
        dir.write("shared/out.qenb", "theirs");
        fs::create_directories(shared / "sub");
        ASSERT_EQ(::mkfifo((shared / "pipe").c_str(), 0666), 0);
        for (const char* name : {"out.qenb", "sub", "pipe"}) {
            ASSERT_EQ(::chown((shared / name).c_str(), row.entry_owner, row.entry_owner), 0);
        }
        ASSERT_EQ(::chmod((shared / "out.qenb").c_str(), 0666), 0);
        ASSERT_EQ(::chmod((shared / "sub").c_str(), 0777), 0);
        ASSERT_EQ(::chown(shared.c_str(), row.folder_owner, row.folder_owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), row.folder_mode), 0);
        if (row.listed && !qenc::test::let_user_write(shared, 1002)) continue;  // no access lists here
        // A FIFO without a reader fails at once rather than wait.
        const std::string error =
            commit_one(shared / row.output, "root's", CommitOptions{.stream_patience = std::chrono::milliseconds(0)});
        if (row.refused == nullptr) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(text(shared / row.output), "root's");
            continue;
        }
        const fs::path named = shared / fs::path(row.output).begin()->string();
        EXPECT_EQ(error, named.string() + ": " + row.refused +
                             ": it belongs to another user, in a sticky folder others may write to");
        EXPECT_EQ(text(shared / "out.qenb"), "theirs");
        EXPECT_EQ(entry(shared / "out.qenb").st_uid, kNobody);
        EXPECT_TRUE(fs::is_empty(shared / "sub"));
    }
}

// In a shared sticky folder a file that belongs neither to the process's
// user nor to it may not be renamed over, and a second name of it could
// not be removed again: the commit says so before it makes anything, and
// the folder keeps only its file. Where the process owns the folder the
// file is replaced as ever; where the folder takes no new file of the
// process's, the file is written in place, as in any such folder.
TEST(OutputSet, AFileTheProcessMayNotReplaceIsRefusedBeforeAnythingIsMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root to make";
    constexpr unsigned kOwner = 1234;
    struct Row {
        const char* what;
        unsigned folder_mode;
        unsigned file_owner;
        const char* outcome;  // the error's words after the path, or the file's content and owner
    };
    const Row rows[] = {
        {"the folder owner's file in a shared sticky folder", 01777, kOwner,
         "file not replaced: in a sticky folder only its owner or the folder's owner may replace it"},
        {"the folder owner's file in a team's sticky folder", 01770, kOwner,
         "file not replaced: in a sticky folder only its owner or the folder's owner may replace it"},
        {"the process's own file in a shared sticky folder", 01777, kNobody, "new 65534"},
        {"a sticky folder that takes no file of the process's", 01755, kOwner, "new 1234"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const fs::path file = dir.write("st/x.qenb", "theirs");
        const std::string got = qenc::test::as_plain_user(
            [&] {
                ASSERT_EQ(::chown(file.c_str(), row.file_owner, row.file_owner), 0);
                ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
                // The team's folder: its owner's, its group the process's.
                ASSERT_EQ(::chown(file.parent_path().c_str(), kOwner, kNobody), 0);
                ASSERT_EQ(::chmod(file.parent_path().c_str(), row.folder_mode), 0);
            },
            [&] { return commit_one(file, "new"); });
        if (std::string_view(row.outcome).starts_with("file not replaced")) {
            EXPECT_EQ(got, file.string() + ": " + row.outcome);
            EXPECT_EQ(text(file), "theirs");
        } else {
            EXPECT_EQ(got, "");
            EXPECT_EQ(fmt::format("{} {}", text(file), entry(file).st_uid), row.outcome);
        }
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"st", "st/x.qenb"}));
    }
}

// A folder on the way that another user makes in a sticky folder between
// the commit's look (when it was missing) and its own making is not
// entered either.
TEST(OutputSet, AFolderAnotherUserMakesFirstIsNotEntered) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    TempDir dir;
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path target = shared / "made" / "x.h";
    test::FailingOps probe({}, 0);
    {
        OutputSet set;
        set.add(target, std::string_view("probe"));
        ASSERT_TRUE(set.commit({}, CommitOptions{probe.ops(), "bak"}).has_value());
    }
    fs::remove_all(shared / "made");
    std::uint64_t mkdir_call = 0;
    for (std::size_t i = 0; i < probe.calls().size() && mkdir_call == 0; ++i) {
        if (probe.calls()[i] == "mkdir") mkdir_call = i + 1;
    }
    ASSERT_NE(mkdir_call, 0u);
    test::FailingOps ops({}, 0);
    ops.before_call(mkdir_call, [&] {
        fs::create_directory(shared / "made");
        ASSERT_EQ(::chown((shared / "made").c_str(), kNobody, kNobody), 0);
    });
    OutputSet set;
    set.add(target, std::string_view("root's"));
    EXPECT_EQ(error_of(set.commit({}, CommitOptions{ops.ops(), "bak"})),
              (shared / "made").string() +
                  ": folder not entered: it belongs to another user, in a sticky folder others may write to");
    EXPECT_TRUE(fs::is_empty(shared / "made"));
}

// A folder on the way that turns from a folder into a link and back at
// every look: after forty looks the walk gives up with the same words
// whichever step saw the change last, the reading of the link or the
// opening of the folder.
TEST(OutputSet, AFolderThatKeepsChangingIsNamedTheSameOnEitherRoad) {
    TempDir dir;
    fs::create_directories(dir / "real");
    for (const bool starts_as_folder : {true, false}) {
        SCOPED_TRACE(starts_as_folder ? "the opening sees the last change" : "the reading sees the last change");
        fs::remove_all(dir / "w");
        if (starts_as_folder) {
            fs::create_directory(dir / "w");
        } else {
            fs::create_directory_symlink("real", dir / "w");
        }
        const auto r = in_child({}, [&]() -> std::string {
            // Relative to the folder, so that the first folder the walk opens is the changing one.
            if (::chdir(dir.path().c_str()) != 0) return "no chdir";
            test::FailingOps ops({}, 0);
            for (std::uint64_t call = 1; call < 400; ++call) {
                ops.before_call(call, [&] {
                    std::error_code ec;
                    const std::string& op = ops.calls().back();
                    if (op == "open_folder" && !fs::is_symlink("w")) {
                        fs::remove("w", ec);
                        fs::create_directory_symlink("real", "w", ec);
                    } else if (op == "read_link" && fs::is_symlink("w")) {
                        fs::remove("w", ec);
                        fs::create_directory("w", ec);
                    }
                });
            }
            OutputSet set;
            set.add("w/x.h", std::string_view("x"));
            return error_of(set.commit({}, CommitOptions{ops.ops(), "bak"}));
        });
        EXPECT_EQ(r.text, "w: changed while the output's path was followed");
        EXPECT_TRUE(fs::is_empty(dir / "real"));
    }
}

// Runs as a user who cannot keep the replaced files' group: the new files
// give their own group (the user's, or a setgid folder's) nothing of what
// the old group had, and an access list keeps its named entries but gives
// the owning group nothing. The old group's members are others of the new
// file, so others get no more than that group had: a group the mode or
// the list kept out stays out.
TEST(OutputSet, AGroupThatCannotBeKeptGetsNothingOfTheOldGroupsAccess) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another group need root to make";
    TempDir dir;
    constexpr unsigned kOldGroup = 2000;
    constexpr unsigned kFolderGroup = 3000;
    const fs::path plain = dir / "plain" / "out.h";
    const fs::path setgid = dir / "setgid" / "out.h";
    const fs::path listed = dir / "listed" / "out.h";
    const fs::path kept_out = dir / "kept-out" / "out.h";
    const fs::path listed_out = dir / "listed-out" / "out.h";
    // user::rw- user:1234:r-- group::r-- mask::r-- other::---
    const std::string list = access_list({{0x01, 6, kNoId}, {0x02, 4, 1234}, {0x04, 4, kNoId}, {0x10, 4, kNoId},
                                          {0x20, 0, kNoId}});
    // user::rw- user:1234:r-- group::--- mask::r-- other::r--: everyone but the group reads
    const std::string out_list = access_list({{0x01, 6, kNoId}, {0x02, 4, 1234}, {0x04, 0, kNoId}, {0x10, 4, kNoId},
                                              {0x20, 4, kNoId}});
    const std::vector<fs::path> files = {plain, setgid, listed, kept_out, listed_out};
    for (const fs::path& file : files) dir.write(fs::relative(file, dir.path()).string(), "old");
    const bool lists = ::setxattr(listed.c_str(), kAccessAttr, list.data(), list.size(), 0) == 0 &&
                       ::setxattr(listed_out.c_str(), kAccessAttr, out_list.data(), out_list.size(), 0) == 0;
    const std::string error = qenc::test::as_plain_user(
        [&] {
            for (const fs::path& file : files) {
                ASSERT_EQ(::chown(file.parent_path().c_str(), kNobody, kNobody), 0);
                ASSERT_EQ(::chmod(file.parent_path().c_str(), 0777), 0);
                ASSERT_EQ(::chown(file.c_str(), kNobody, kOldGroup), 0);
            }
            ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
            ASSERT_EQ(::chmod(kept_out.c_str(), 0604), 0);
            ASSERT_EQ(::chown(setgid.parent_path().c_str(), 0, kFolderGroup), 0);
            ASSERT_EQ(::chmod(setgid.parent_path().c_str(), 02777), 0);
            ASSERT_EQ(::chmod(setgid.c_str(), 0660), 0);
        },
        [&] {
            OutputSet set;
            for (const fs::path& file : files) set.add(file, std::string_view("new"));
            return error_of(set.commit());
        });
    ASSERT_EQ(error, "");
    const auto owned = [](const fs::path& p) {
        const struct stat st = entry(p);
        return fmt::format("{} {}:{} {:o}", text(p), st.st_uid, st.st_gid, st.st_mode & 07777);
    };
    EXPECT_EQ(owned(plain), fmt::format("new {0}:{0} 600", kNobody));
    EXPECT_EQ(owned(setgid), fmt::format("new {}:{} 600", kNobody, kFolderGroup));
    EXPECT_EQ(owned(kept_out), fmt::format("new {0}:{0} 600", kNobody)) << "group 2000 may not read as others";
    if (lists) {
        EXPECT_EQ(owned(listed), fmt::format("new {0}:{0} 640", kNobody)) << "the mask, which the group bits are";
        EXPECT_EQ(attribute(listed, kAccessAttr), access_list({{0x01, 6, kNoId}, {0x02, 4, 1234}, {0x04, 0, kNoId},
                                                               {0x10, 4, kNoId}, {0x20, 0, kNoId}}));
        EXPECT_EQ(owned(listed_out), fmt::format("new {0}:{0} 640", kNobody));
        EXPECT_EQ(attribute(listed_out, kAccessAttr),
                  access_list({{0x01, 6, kNoId}, {0x02, 4, 1234}, {0x04, 0, kNoId}, {0x10, 4, kNoId},
                               {0x20, 0, kNoId}}));
    }
}

// A folder's default access list, however long, is what a new file takes
// there, exactly as the kernel gives it to a file it makes with 0666. The
// list lives on a file system of the test's own, which holds lists of any
// length.
TEST(OutputSet, ANewFileTakesAFoldersLongDefaultList) {
    TempDir dir;
    const fs::path many = dir / "many";
    fs::create_directories(many);
    // 600 named users: more than 4 KiB of list.
    std::string list = access_list({{0x01, 6, kNoId}});
    for (std::uint32_t id = 10000; id < 10600; ++id) list += access_list({{0x02, 4, id}}).substr(4);
    list += access_list({{0x04, 6, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}}).substr(4);
    ASSERT_GT(list.size(), 4096u);
    const auto r = in_own_mounts(
        [&]() -> std::string {
            if (::mount("none", many.c_str(), "tmpfs", 0, "size=64k") != 0) return "no file system of its own";
            if (::setxattr(many.c_str(), kDefaultAttr, list.data(), list.size(), 0) != 0) return "no access lists";
            return {};
        },
        [&]() -> std::string {
            const int made = ::open((many / "by-kernel").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (made < 0) return "no file made";
            ::close(made);
            const std::string error = commit_one(many / "out.h", "new");
            const auto ours = attribute(many / "out.h", kAccessAttr);
            const auto kernels = attribute(many / "by-kernel", kAccessAttr);
            return fmt::format("error '{}'; mode {:o}, the kernel's {:o}; list of {} bytes, the same: {}", error,
                               entry(many / "out.h").st_mode & 07777, entry(many / "by-kernel").st_mode & 07777,
                               ours ? ours->size() : 0, ours == kernels);
        });
    if (!r.ready) GTEST_SKIP() << r.text;
    EXPECT_EQ(r.text, fmt::format("error ''; mode 660, the kernel's 660; list of {} bytes, the same: true", list.size()));
}

// Without /proc a new file still takes its folder's default list (read
// through the folder's own descriptor); where the folder has none, the
// umask, which only /proc shows, cannot be read: the file is its owner's
// alone rather than a guess that could give others more.
TEST(OutputSet, WithoutProcANewFileGetsNoMoreThanTheFolderGives) {
    TempDir dir;
    fs::create_directories(dir / "listed");
    fs::create_directories(dir / "plain");
    // user::rw- group::rw- other::---
    const std::string list = access_list({{0x01, 6, kNoId}, {0x04, 6, kNoId}, {0x20, 0, kNoId}});
    if (::setxattr((dir / "listed").c_str(), kDefaultAttr, list.data(), list.size(), 0) != 0) {
        GTEST_SKIP() << "no access lists here";
    }
    const int made = ::open((dir / "listed" / "by-kernel").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(made, 0);
    ::close(made);
    const auto r = in_own_mounts(qenc::test::hide_proc, [&] {
        ::umask(022);
        OutputSet set;
        set.add(dir / "listed" / "out.h", std::string_view("new"));
        set.add(dir / "plain" / "out.h", std::string_view("new"));
        return error_of(set.commit());
    });
    if (!r.ready) GTEST_SKIP() << r.text;
    ASSERT_EQ(r.text, "");
    EXPECT_EQ(entry(dir / "listed" / "out.h").st_mode & 07777, entry(dir / "listed" / "by-kernel").st_mode & 07777);
    EXPECT_EQ(entry(dir / "listed" / "out.h").st_mode & 07777, 0660u);
    EXPECT_EQ(entry(dir / "plain" / "out.h").st_mode & 07777, 0600u);
}

// The same when the reading of the list or of the umask fails for any
// other reason: the new file is its owner's alone.
TEST(OutputSet, ANewFileWhoseAccessCannotBeReadIsItsOwnersAlone) {
    TempDir dir;
    const mode_t before = ::umask(022);
    for (const char* op : {"read_default_list", "read_umask"}) {
        SCOPED_TRACE(op);
        const fs::path file = dir / "out.h";
        fs::remove(file);
        test::FailingOps probe({}, 0);
        {
            OutputSet set;
            set.add(file, std::string_view("probe"));
            ASSERT_TRUE(set.commit({}, CommitOptions{probe.ops(), "bak"}).has_value());
        }
        EXPECT_EQ(entry(file).st_mode & 07777, 0644u);
        fs::remove(file);
        std::uint64_t call = 0;
        for (std::size_t i = 0; i < probe.calls().size() && call == 0; ++i) {
            if (probe.calls()[i] == op) call = i + 1;
        }
        ASSERT_NE(call, 0u);
        test::FailingOps ops({call}, EIO);
        OutputSet set;
        set.add(file, std::string_view("new"));
        EXPECT_EQ(error_of(set.commit({}, CommitOptions{ops.ops(), "bak"})), "");
        EXPECT_EQ(text(file), "new");
        EXPECT_EQ(entry(file).st_mode & 07777, 0600u);
    }
    ::umask(before);
}

}  // namespace
}  // namespace qenc::files
