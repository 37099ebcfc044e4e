// Whole-file reads with a cap, and the atomic write of a command's outputs:
// all or none, never a half-written target, a temporary file left behind,
// a followed link or an input replaced.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "support/failing_ops.hpp"
#include "support/temp_dir.hpp"

namespace qenc::files {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;
using qenc::test::TempDir;

constexpr std::uint64_t kCap = std::uint64_t{1} << 20;

Bytes contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text(const fs::path& p) {
    const Bytes b = contents(p);
    return std::string(b.begin(), b.end());
}

std::string os_text(int err) { return std::error_code(err, std::system_category()).message(); }

struct stat entry(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

TEST(AtomicWrite, CreatesParentsAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "a/b/out.bin";
    ASSERT_TRUE(write_file_atomic(target, "first").has_value());
    ASSERT_TRUE(write_file_atomic(target, std::string_view("sec\0nd", 6)).has_value());
    EXPECT_EQ(contents(target), (Bytes{'s', 'e', 'c', 0, 'n', 'd'}));
    const Bytes third{'3'};
    ASSERT_TRUE(write_file_atomic(target, std::span<const std::uint8_t>(third)).has_value());
    EXPECT_EQ(text(target), "3");
    // A name near the length limit still gets a temporary file beside it.
    const fs::path longest = dir / "a" / std::string(255, 'n');
    ASSERT_TRUE(write_file_atomic(longest, "long").has_value());
    EXPECT_EQ(text(longest), "long");
    fs::remove(longest);
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a", "a/b", "a/b/out.bin"}));
}

TEST(AtomicWrite, FailuresNameThePathAndLeaveNothing) {
    TempDir dir;
    // A target that is a directory cannot be replaced by a file; a parent
    // that is a file cannot hold one.
    fs::create_directories(dir / "taken" / "inner");
    dir.write("file", "x");
    struct Row {
        fs::path target;
        fs::path named;  // the path the message names
        int err;
    };
    const std::vector<Row> rows = {
        {dir / "taken", dir / "taken", EISDIR},
        {dir / "file" / "out.bin", dir / "file", ENOTDIR},
        {dir / "file" / "x" / "out.bin", dir / "file" / "x", ENOTDIR},
    };
    for (const Row& row : rows) {
        const auto before = dir.listing();
        auto r = write_file_atomic(row.target, "bytes");
        ASSERT_FALSE(r.has_value()) << row.target;
        EXPECT_EQ(r.error().kind, WriteErrorKind::Io);
        EXPECT_EQ(r.error().message, row.named.string() + ": " + os_text(row.err));
        EXPECT_EQ(r.error().code.value(), row.err);
        EXPECT_EQ(dir.listing(), before) << row.target;
    }
}

TEST(AtomicWrite, OutputWithoutAFileNameIsRefused) {
    TempDir dir;
    for (const fs::path& nameless : {dir / "", dir / "sub" / ".", dir / "..", fs::path()}) {
        auto r = write_file_atomic(nameless, "x");
        ASSERT_FALSE(r.has_value()) << nameless;
        EXPECT_EQ(r.error().kind, WriteErrorKind::NoFileName);
        EXPECT_EQ(r.error().message, nameless.string() + ": output needs a filename");
    }
    EXPECT_TRUE(dir.listing().empty());
}

TEST(AtomicWrite, ReplacesALinkWithoutFollowingIt) {
    TempDir dir;
    dir.write("real.json", "precious");
    fs::create_symlink("real.json", dir / "link.json");
    ASSERT_TRUE(write_file_atomic(dir / "link.json", "new").has_value());
    EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(text(dir / "link.json"), "new");
    EXPECT_EQ(text(dir / "real.json"), "precious");

    // A dangling link is replaced too, and its target is not created.
    fs::create_symlink("missing.json", dir / "dangling.json");
    ASSERT_TRUE(write_file_atomic(dir / "dangling.json", "x").has_value());
    EXPECT_FALSE(fs::exists(dir / "missing.json"));
}

TEST(OutputSet, CommitsEveryOutputOrNone) {
    TempDir dir;
    dir.write("old.h", "old header");
    fs::create_symlink("keep.txt", dir / "link.deps");
    dir.write("keep.txt", "kept");
    const ino_t old_inode = entry(dir / "old.h").st_ino;

    // The last target is a folder: the two renamed before it are undone.
    fs::create_directories(dir / "out.qenb" / "inner");
    const std::string header = "new header", deps = "[]", bundle = "QENB";
    {
        OutputSet set;
        set.add(dir / "old.h", header);
        set.add(dir / "link.deps", deps);
        set.add(dir / "made" / "deeper" / "new.d", deps);
        set.add(dir / "out.qenb", bundle);
        auto r = set.commit();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, (dir / "out.qenb").string() + ": " + os_text(EISDIR));
    }
    EXPECT_EQ(text(dir / "old.h"), "old header");
    EXPECT_EQ(entry(dir / "old.h").st_ino, old_inode) << "the previous file itself is back";
    EXPECT_TRUE(fs::is_symlink(dir / "link.deps"));
    EXPECT_EQ(fs::read_symlink(dir / "link.deps"), "keep.txt");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"keep.txt", "link.deps", "old.h", "out.qenb", "out.qenb/inner"}))
        << "no temporary file, backup or made folder is left";

    // Without the folder in the way all four are written, in one step.
    fs::remove_all(dir / "out.qenb");
    OutputSet set;
    set.add(dir / "old.h", header);
    set.add(dir / "link.deps", deps);
    set.add(dir / "made" / "deeper" / "new.d", deps);
    set.add(dir / "out.qenb", bundle);
    ASSERT_TRUE(set.commit().has_value());
    EXPECT_EQ(text(dir / "old.h"), header);
    EXPECT_FALSE(fs::is_symlink(dir / "link.deps"));
    EXPECT_EQ(text(dir / "link.deps"), deps);
    EXPECT_EQ(text(dir / "keep.txt"), "kept");
    EXPECT_EQ(text(dir / "made" / "deeper" / "new.d"), deps);
    EXPECT_EQ(text(dir / "out.qenb"), bundle);
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"keep.txt", "link.deps", "made", "made/deeper",
                                                       "made/deeper/new.d", "old.h", "out.qenb"}));
}

TEST(OutputSet, RefusesAnOutputThatIsAnInputOrRepeated) {
    TempDir dir;
    const fs::path manifest = dir.write("m.json", "{}");
    const fs::path image = dir.write("img/a.png", "png");
    fs::create_symlink("img/a.png", dir / "alias.png");
    fs::create_hard_link(image, dir / "hard.png");
    const fs::path elsewhere = dir.write("other.txt", "o");
    const std::vector<fs::path> inputs{manifest, dir / "alias.png"};
    struct Row {
        std::vector<fs::path> outputs;
        std::string message;  // empty: accepted
    };
    const std::string d = dir.path().string();
    const std::vector<Row> rows = {
        // Same file, other spellings.
        {{dir / "x.h", dir / "." / "m.json"}, "output " + d + "/./m.json would replace the input " + d + "/m.json"},
        {{dir / "img" / ".." / "m.json"}, "output " + d + "/img/../m.json would replace the input " + d + "/m.json"},
        // The link that is an input is replaced; so is the file it leads to.
        {{dir / "alias.png"}, "output " + d + "/alias.png would replace the input " + d + "/alias.png"},
        {{dir / "img" / "a.png"}, "output " + d + "/img/a.png would replace the input " + d + "/alias.png"},
        {{dir / "hard.png"}, "output " + d + "/hard.png would replace the input " + d + "/alias.png"},
        // Two outputs naming one file, existing or not, folder existing or not.
        {{elsewhere, dir / "img" / ".." / "other.txt"},
         "output " + d + "/img/../other.txt is also written as " + d + "/other.txt"},
        {{dir / "new.h", dir / "img" / ".." / "new.h"}, "output " + d + "/img/../new.h is also written as " + d + "/new.h"},
        {{dir / "no" / "such" / "x.h", dir / "no" / "." / "such" / "x.h"},
         "output " + d + "/no/./such/x.h is also written as " + d + "/no/such/x.h"},
        // Distinct files pass.
        {{dir / "m.h", dir / "m.deps.json", dir / "img" / "b.png", dir / "no" / "x.h"}, ""},
    };
    for (const Row& row : rows) {
        auto checked = check_outputs(row.outputs, inputs);
        if (row.message.empty()) {
            EXPECT_TRUE(checked.has_value()) << checked.error().message;
            continue;
        }
        ASSERT_FALSE(checked.has_value()) << row.message;
        EXPECT_EQ(checked.error().message, row.message);
        // Through a commit nothing is written at all.
        std::vector<std::string> bytes(row.outputs.size(), "new");
        OutputSet set;
        for (std::size_t i = 0; i < row.outputs.size(); ++i) set.add(row.outputs[i], bytes[i]);
        const auto before = dir.listing();
        auto committed = set.commit(inputs);
        ASSERT_FALSE(committed.has_value());
        EXPECT_EQ(committed.error().message, row.message);
        EXPECT_EQ(dir.listing(), before);
    }
    EXPECT_EQ(text(manifest), "{}");
    EXPECT_EQ(text(image), "png");
}

TEST(OutputSet, ChecksManyOutputsWithoutComparingEveryPair) {
    // Thousands of outputs, as a pack of many scenes writes them, against as
    // many inputs; the last output names the file of two inputs.
    TempDir dir;
    fs::create_directories(dir / "sub");
    constexpr std::size_t kCount = 3000;
    std::vector<fs::path> inputs;
    std::vector<fs::path> outputs;
    for (std::size_t i = 0; i < kCount; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i) + ".json"));
        outputs.push_back(dir / ("out" + std::to_string(i) + ".qsb"));
    }
    inputs.back() = dir / "sub" / ".." / "in7.json";
    std::swap(inputs[7], inputs[kCount - 1]);  // the same file, later spelling first
    outputs.back() = dir / "." / "in7.json";

    const std::uint64_t before = file_key_comparisons();
    auto checked = check_outputs(outputs, inputs);
    const std::uint64_t comparisons = file_key_comparisons() - before;

    ASSERT_FALSE(checked.has_value());
    const std::string d = dir.path().string();
    EXPECT_EQ(checked.error().message, "output " + d + "/./in7.json would replace the input " + d + "/sub/../in7.json");
    // n log n in the paths; every pair would be tens of millions.
    const std::uint64_t n = 2 * kCount;
    EXPECT_LE(comparisons, 4 * n * std::bit_width(n));
}

// The n of the next sibling name: the counter is process-wide, so it is
// read off a name made for that purpose.
std::uint64_t next_sibling_number(const fs::path& target) {
    const std::string name = sibling_path(target, "probe").filename().string();
    const std::string head = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
    EXPECT_EQ(name.rfind(head, 0), 0u) << name;
    return std::stoull(name.substr(head.size())) + 1;
}

TEST(SiblingPath, NameBesideTheTargetWithProcessIdAndCounter) {
    const fs::path target = fs::path("out") / "app.qenb";
    const std::uint64_t n = next_sibling_number(target);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(sibling_path(target, "tmp"), fs::path("out") / (".app.qenb." + pid + "." + std::to_string(n) + ".tmp"));
    EXPECT_EQ(sibling_path("x", "bak"), fs::path(".x." + pid + "." + std::to_string(n + 1) + ".bak"));
    // Bytes that are not UTF-8 are replaced in the name; a long name is cut.
    EXPECT_EQ(sibling_path(fs::path("a\xff"), "tmp").filename().string().substr(0, 5), ".a\xEF\xBF\xBD");
    EXPECT_LT(sibling_path(fs::path(std::string(255, 'n')), "tmp").filename().string().size(), 255u);
}

TEST(OutputSet, BackupsNeverReplaceAnExistingFile) {
    TempDir dir;
    dir.write("fonts.qenb", "old catalog");
    dir.write("fonts.md", "old report");
    // Files under the names the next backups would take, left by someone else.
    const std::uint64_t n = next_sibling_number(dir / "fonts.qenb");
    const std::string pid = std::to_string(::getpid());
    std::vector<fs::path> foreign;
    for (std::uint64_t i = n; i < n + 8; ++i) {
        for (const char* name : {".fonts.qenb.", ".fonts.md."}) {
            foreign.push_back(dir.write(name + pid + "." + std::to_string(i) + ".bak", "user " + std::to_string(i)));
        }
    }
    const auto user_files_intact = [&] {
        for (const fs::path& f : foreign) EXPECT_EQ(text(f).rfind("user ", 0), 0u) << f;
    };
    {
        // Fails at the last rename: both previous files come back from their backups.
        fs::create_directories(dir / "blocked");
        OutputSet set;
        set.add(dir / "fonts.qenb", std::string_view("new catalog"));
        set.add(dir / "fonts.md", std::string_view("new report"));
        set.add(dir / "blocked", std::string_view("x"));
        ASSERT_FALSE(set.commit().has_value());
        EXPECT_EQ(text(dir / "fonts.qenb"), "old catalog");
        EXPECT_EQ(text(dir / "fonts.md"), "old report");
        user_files_intact();
        fs::remove(dir / "blocked");
    }
    OutputSet set;
    set.add(dir / "fonts.qenb", std::string_view("new catalog"));
    set.add(dir / "fonts.md", std::string_view("new report"));
    ASSERT_TRUE(set.commit().has_value());
    EXPECT_EQ(text(dir / "fonts.qenb"), "new catalog");
    EXPECT_EQ(text(dir / "fonts.md"), "new report");
    user_files_intact();
    EXPECT_EQ(dir.listing().size(), foreign.size() + 2) << "no backup of this commit is left";
}

// Commits `outputs` (target, new text) with the calls numbered in `fail_at`
// failing with EIO; `calls` receives every call made.
std::expected<void, WriteError> commit_failing(const std::vector<std::pair<fs::path, std::string>>& outputs,
                                               const std::set<std::uint64_t>& fail_at,
                                               std::vector<std::string>* calls = nullptr) {
    test::FailingOps ops(fail_at, EIO);
    OutputSet set;
    for (const auto& [target, bytes] : outputs) set.add(target, bytes);
    auto r = set.commit({}, CommitOptions{ops.ops(), "bak"});
    if (calls != nullptr) *calls = ops.calls();
    return r;
}

// The number of the first call of `op` after call `after`, 0 when none.
std::uint64_t call_of(const std::vector<std::string>& calls, std::string_view op, std::uint64_t after = 0) {
    for (std::size_t i = after; i < calls.size(); ++i) {
        if (calls[i] == op) return i + 1;
    }
    return 0;
}

TEST(OutputSet, PreviousFileThatCannotBeMovedBackStaysInItsBackup) {
    TempDir dir;
    const std::vector<std::pair<fs::path, std::string>> outputs = {{dir / "a.qenb", "new a"}, {dir / "b.qenb", "new b"}};
    const auto reset = [&] {
        dir.write("a.qenb", "old a");
        dir.write("b.qenb", "old b");
    };
    // Find the calls: the second target's rename, then a's restore in the
    // rollback that its failure starts.
    std::vector<std::string> calls;
    reset();
    ASSERT_TRUE(commit_failing(outputs, {}, &calls).has_value());
    const std::uint64_t second_rename = call_of(calls, "rename", call_of(calls, "rename"));
    ASSERT_NE(second_rename, 0u);
    reset();
    ASSERT_FALSE(commit_failing(outputs, {second_rename}, &calls).has_value());
    ASSERT_EQ(text(dir / "a.qenb"), "old a");
    const std::uint64_t restore = call_of(calls, "rename", second_rename);
    ASSERT_NE(restore, 0u);

    reset();
    auto r = commit_failing(outputs, {second_rename, restore});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, (dir / "b.qenb").string() + ": " + os_text(EIO));
    EXPECT_EQ(text(dir / "b.qenb"), "old b");
    EXPECT_EQ(text(dir / "a.qenb"), "new a");
    fs::path backup;
    for (const std::string& name : dir.listing()) {
        if (name.ends_with(".bak")) backup = dir / name;
    }
    ASSERT_FALSE(backup.empty()) << "the previous content is kept";
    EXPECT_EQ(text(backup), "old a");
    EXPECT_EQ(cause_chain(r.error().cause),
              (std::vector<std::string>{(dir / "a.qenb").string() +
                                        ": could not be restored; its previous content is in " + backup.string()}));
    EXPECT_EQ(dir.listing().size(), 3u) << "no temporary file is left";
}

TEST(OutputSet, FolderThatCannotBeSyncedFailsTheCommit) {
    TempDir dir;
    const std::vector<std::pair<fs::path, std::string>> outputs = {{dir / "kept.h", "new"}};
    std::vector<std::string> calls;
    dir.write("kept.h", "old");
    ASSERT_TRUE(commit_failing(outputs, {}, &calls).has_value());
    const std::uint64_t sync = call_of(calls, "sync_dir");
    ASSERT_NE(sync, 0u);
    dir.write("kept.h", "old");
    auto r = commit_failing(outputs, {sync});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, dir.path().string() + ": " + os_text(EIO));
    EXPECT_EQ(text(dir / "kept.h"), "old");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"kept.h"}));
}

TEST(PathMessages, PathThenProblem) {
    EXPECT_EQ(path_message("dir/a.qrb", os_text(EACCES)), "dir/a.qrb: " + os_text(EACCES));
    // Bytes that are not UTF-8 are shown as the replacement character.
    EXPECT_EQ(path_message(fs::path("a\xff.png"), "gone"), "a\xEF\xBF\xBD.png: gone");
    const WriteError e = WriteError::io("out/x.h", std::error_code(ENOSPC, std::system_category()));
    EXPECT_EQ(e.message, "out/x.h: " + os_text(ENOSPC));
    EXPECT_EQ(e.path, fs::path("out/x.h"));
}

TEST(ReadFile, RefusesWhatIsNotARegularFileOrTooLarge) {
    TempDir dir;
    const fs::path small = dir.write("small", "12345");
    EXPECT_EQ(read_file_bytes(small, 5).value(), (Bytes{'1', '2', '3', '4', '5'}));
    auto large = read_file_bytes(small, 4);
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().message, "file is larger than the limit of 4 bytes");
    auto directory = read_file_bytes(dir.path(), kCap);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().code, std::error_code(EISDIR, std::system_category()));
    auto text = read_text_file(dir.write("bad", "a\xc3"), kCap);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8");
}

TEST(ReadFile, APathHoldingANulIsRefusedNotCutShort) {
    TempDir dir;
    const fs::path file = dir.write("font.ttf", "real");
    const fs::path longer = file.native() + std::string("\0.nope", 6);
    auto read = read_file_bytes(longer, kCap);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "path must not contain a NUL character");
    EXPECT_FALSE(read_text_file(longer, kCap).has_value());
}

}  // namespace
}  // namespace qenc::files
