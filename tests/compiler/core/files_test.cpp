// Whole-file reads with a cap, and the atomic write of a command's outputs:
// all or none, never a half-written target, a temporary file left behind or
// an input replaced, whatever other writers do meanwhile; links followed to
// where they point, FIFOs and devices written in place.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/path_resolver.hpp"
#include "core/read_record.hpp"
#include "support/access_lists.hpp"
#include "support/child_process.hpp"
#include "support/failing_ops.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qenc::files {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;
using qenc::test::access_list;
using qenc::test::as_plain_user;
using qenc::test::attribute;
using qenc::test::kAccessAttr;
using qenc::test::FifoReader;
using qenc::test::kNobody;
using qenc::test::kNoId;
using qenc::test::make_memory_device;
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

TEST(AtomicWrite, FollowsLinksToTheFileTheyNameAndKeepsThem) {
    TempDir dir;
    dir.write("real.json", "old");
    dir.write("sub/deep.json", "old");
    fs::create_directories(dir / "links");
    struct Row {
        std::vector<std::pair<std::string, std::string>> links;  // (link, what it holds), made in order
        std::string output;                                       // the path written
        std::string file;                                         // where the bytes must land
    };
    const std::string d = dir.path().string();
    const std::vector<Row> rows = {
        {{{"rel.json", "real.json"}}, "rel.json", "real.json"},
        {{{"abs.json", d + "/sub/deep.json"}}, "abs.json", "sub/deep.json"},
        // Relative to the folder the link is in, through a linked folder and back.
        {{{"links/up.json", "../sub/deep.json"}}, "links/up.json", "sub/deep.json"},
        {{{"sublink", "sub"}, {"links/via.json", "../sublink/../real.json"}}, "links/via.json", "real.json"},
        // A chain of links.
        {{{"c3", "real.json"}, {"links/c2", "../c3"}, {"c1", "links/c2"}}, "c1", "real.json"},
        // A dangling link creates the file it names, with its folders.
        {{{"dangling.json", "made/new.json"}}, "dangling.json", "made/new.json"},
    };
    for (const Row& row : rows) {
        for (const auto& [link, to] : row.links) fs::create_symlink(to, dir / link);
        const std::string bytes = "new " + row.output;
        ASSERT_TRUE(write_file_atomic(dir / row.output, bytes).has_value()) << row.output;
        EXPECT_EQ(text(dir / row.file), bytes) << row.output;
        for (const auto& [link, to] : row.links) {
            EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir / link), to) << link;
        }
    }
    for (const std::string& name : dir.listing()) EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".bak")) << name;

    // A loop of links, and more links than the kernel follows (hop1 .. hop41), are refused.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    fs::create_symlink("real.json", dir / "hop41");
    for (int i = 40; i >= 1; --i) fs::create_symlink("hop" + std::to_string(i + 1), dir / ("hop" + std::to_string(i)));
    for (const char* name : {"loop-a", "hop1"}) {
        auto r = write_file_atomic(dir / name, "x");
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().message, (dir / name).string() + ": " + os_text(ELOOP));
    }
    // Forty links are followed (hop2 .. hop41).
    ASSERT_TRUE(write_file_atomic(dir / "hop2", "forty").has_value());
    EXPECT_EQ(text(dir / "real.json"), "forty");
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
    EXPECT_EQ(text(dir / "keep.txt"), "kept");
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
    EXPECT_TRUE(fs::is_symlink(dir / "link.deps"));
    EXPECT_EQ(text(dir / "keep.txt"), deps) << "written where the link points";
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
    // Output links that lead to an input, directly, through a chain, or
    // through the input's own link.
    fs::create_symlink("m.json", dir / "to-m.json");
    fs::create_symlink("to-m.json", dir / "to-to-m.json");
    fs::create_symlink("alias.png", dir / "to-alias.png");
    fs::create_symlink("other.txt", dir / "to-other.txt");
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
        {{dir / "to-m.json"}, "output " + d + "/to-m.json would replace the input " + d + "/m.json"},
        {{dir / "to-to-m.json"}, "output " + d + "/to-to-m.json would replace the input " + d + "/m.json"},
        {{dir / "to-alias.png"}, "output " + d + "/to-alias.png would replace the input " + d + "/alias.png"},
        // Two outputs naming one file, existing or not, folder existing or not.
        {{elsewhere, dir / "to-other.txt"}, "output " + d + "/to-other.txt is also written as " + d + "/other.txt"},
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

TEST(SiblingPath, NameBesideTheTargetWithProcessIdCounterAndRandomPart) {
    const fs::path target = fs::path("out") / "app.qenb";
    const std::uint64_t n = next_sibling_number(target);
    const std::string pid = std::to_string(::getpid());
    // ".{name}.{pid}.{n}.{16 hexadecimal digits}.{suffix}"
    const auto random_part = [](const fs::path& name, std::string_view head, std::string_view suffix) {
        const std::string s = name.filename().string();
        EXPECT_EQ(s.rfind(head, 0), 0u) << s;
        EXPECT_TRUE(s.ends_with(suffix)) << s;
        const std::string part = s.substr(head.size(), s.size() - head.size() - suffix.size());
        EXPECT_EQ(part.size(), 16u) << s;
        EXPECT_EQ(part.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        return part;
    };
    const fs::path tmp = sibling_path(target, "tmp");
    EXPECT_EQ(tmp.parent_path(), fs::path("out"));
    const std::string first = random_part(tmp, ".app.qenb." + pid + "." + std::to_string(n) + ".", ".tmp");
    const std::string second =
        random_part(sibling_path("x", "bak"), ".x." + pid + "." + std::to_string(n + 1) + ".", ".bak");
    EXPECT_NE(first, second) << "nobody can tell the next name from the last";
    // Bytes that are not UTF-8 are replaced in the name; a long name is cut.
    EXPECT_EQ(sibling_path(fs::path("a\xff"), "tmp").filename().string().substr(0, 5), ".a\xEF\xBF\xBD");
    EXPECT_LT(sibling_path(fs::path(std::string(255, 'n')), "tmp").filename().string().size(), 255u);
}

// Another user who makes, in a shared folder, every name of the process id
// and the next counters first cannot make the commit fail: the names hold a
// part nobody can predict.
TEST(OutputSet, NamesMadeFirstByOthersNeverBlockACommit) {
    TempDir dir;
    const fs::path target = dir / "app.json";
    const std::uint64_t n = next_sibling_number(target);
    const std::string pid = std::to_string(::getpid());
    for (std::uint64_t i = n; i < n + 1100; ++i) {
        for (const char* suffix : {".tmp", ".bak"}) {
            std::ofstream(dir / (".app.json." + pid + "." + std::to_string(i) + suffix)) << "theirs";
        }
    }
    const std::size_t theirs = dir.listing().size();
    dir.write("app.json", "old");
    ASSERT_TRUE(write_file_atomic(target, "new").has_value());
    EXPECT_EQ(text(target), "new");
    EXPECT_EQ(dir.listing().size(), theirs + 1);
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

using qenc::test::call_of;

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

TEST(OutputSet, FileSystemThatCannotBeSyncedFailsTheCommit) {
    TempDir dir;
    const std::vector<std::pair<fs::path, std::string>> outputs = {{dir / "kept.h", "new"}, {dir / "sub" / "made.h", "m"}};
    std::vector<std::string> calls;
    dir.write("kept.h", "old");
    ASSERT_TRUE(commit_failing(outputs, {}, &calls).has_value());
    // Once before the renames (what takes a name is stored whole) and once after.
    const std::uint64_t before_renames = call_of(calls, "syncfs");
    const std::uint64_t after_renames = call_of(calls, "syncfs", before_renames);
    ASSERT_NE(before_renames, 0u);
    ASSERT_LT(before_renames, call_of(calls, "rename"));
    ASSERT_GT(after_renames, call_of(calls, "rename", call_of(calls, "rename")));
    for (const std::uint64_t sync : {before_renames, after_renames}) {
        fs::remove_all(dir / "sub");
        dir.write("kept.h", "old");
        auto r = commit_failing(outputs, {sync});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, dir.path().string() + ": " + os_text(EIO));
        EXPECT_EQ(text(dir / "kept.h"), "old");
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"kept.h"}));
    }
}

// The calls that make written data durable, under any of the names the
// table has given them.
std::size_t sync_calls(const std::vector<std::string>& calls) {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string& op) {
        return op == "fsync" || op == "sync_dir" || op == "syncfs";
    }));
}

TEST(OutputSet, SyncsOncePerCommitWhateverTheNumberOfFiles) {
    // Files in folders of their own, as a pack of many scenes writes them;
    // some replace files that exist.
    TempDir dir;
    std::vector<std::size_t> counts;
    for (const std::size_t files : {1u, 100u}) {
        std::vector<std::pair<fs::path, std::string>> outputs;
        for (std::size_t i = 0; i < files; ++i) {
            const fs::path folder = dir / std::to_string(files) / ("scene" + std::to_string(i));
            if (i % 2 == 0) dir.write((folder / "a.qsb").lexically_relative(dir.path()).string(), "old");
            outputs.emplace_back(folder / "a.qsb", "qsb");
            outputs.emplace_back(folder / "a.h", "h");
        }
        std::vector<std::string> calls;
        ASSERT_TRUE(commit_failing(outputs, {}, &calls).has_value());
        counts.push_back(sync_calls(calls));
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2})) << "one file system, synced before and after the renames";
}

TEST(OutputSet, ReplacedFileKeepsItsPermissionBits) {
    TempDir dir;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const fs::path secret = dir.write("secret.h", "old");
    const fs::path script = dir.write("run.sh", "old");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(script.c_str(), 0751), 0);
    fs::create_symlink("secret.h", dir / "to-secret.h");
    // A second hard link keeps the previous file: the commit gives the name a new one.
    fs::create_hard_link(script, dir / "other-name.sh");
    OutputSet set;
    set.add(dir / "to-secret.h", std::string_view("new secret"));
    set.add(script, std::string_view("new script"));
    set.add(dir / "fresh.h", std::string_view("fresh"));
    ASSERT_TRUE(set.commit().has_value());
    EXPECT_EQ(text(secret), "new secret");
    EXPECT_EQ(entry(secret).st_mode & 07777, 0600u);
    EXPECT_EQ(entry(script).st_mode & 07777, 0751u);
    EXPECT_EQ(entry(dir / "fresh.h").st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(text(dir / "other-name.sh"), "old");
    EXPECT_EQ(text(script), "new script");
}

// The temporary file at every step from its creation to its rename, held
// there through the file-call table: its permission bits never give the
// group or others more than the committed file's, and it belongs to the
// process's user or to the committed file's owner, also with no
// file-creation mask, so that nobody else may read the new content early
// or write into it, nor find more in what a crash would leave.
TEST(OutputSet, ATemporaryGivesNobodyMoreThanItsFile) {
    TempDir dir;
    const bool root = ::geteuid() == 0;
    const unsigned me = ::geteuid();
    struct Row {
        const char* what;
        std::optional<unsigned> mode;  // of the replaced file; none: a new file
        unsigned owner;                // of the replaced file
        mode_t mask;                   // the file-creation mask
    };
    const std::vector<Row> rows = {
        {"an owner-only file, usual mask", 0600, me, 022},
        {"an owner-only file, no mask", 0600, me, 0},
        {"a group-readable file of another user", 0640, root ? kNobody : me, 0},
        {"a read-only file", 0400, me, 0},
        {"a new file, usual mask", std::nullopt, me, 022},
        {"a new file, a strict mask", std::nullopt, me, 077},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path file = dir / "pub" / "secret.qenb";
        fs::remove_all(dir / "pub");
        fs::create_directories(dir / "pub");
        if (row.mode) {
            dir.write("pub/secret.qenb", "old");
            ASSERT_EQ(::chown(file.c_str(), row.owner, row.owner), 0);
            ASSERT_EQ(::chmod(file.c_str(), *row.mode), 0);
        }
        const unsigned final_mode = row.mode ? *row.mode : 0666u & ~row.mask;
        const mode_t before = ::umask(row.mask);
        std::vector<std::string> calls;
        static_cast<void>(commit_failing({{file, "probe"}}, {}, &calls));
        if (row.mode) {
            ASSERT_EQ(::chown(file.c_str(), row.owner, row.owner), 0);
            ASSERT_EQ(::chmod(file.c_str(), *row.mode), 0);
        } else {
            fs::remove(file);
        }
        const std::uint64_t created = call_of(calls, "open");
        const std::uint64_t renamed = call_of(calls, "rename", created);
        ASSERT_NE(created, 0u);
        ASSERT_NE(renamed, 0u);
        test::FailingOps ops({}, 0);
        std::uint64_t seen = 0;
        for (std::uint64_t at = created + 1; at <= renamed; ++at) {
            ops.before_call(at, [&, at] {
                for (const auto& e : fs::directory_iterator(dir / "pub")) {
                    if (!e.path().filename().string().ends_with(".tmp")) continue;
                    ++seen;
                    const struct stat st = entry(e.path());
                    // The owner may change the bits of its file at will: the group's and others' count.
                    EXPECT_EQ(st.st_mode & 07077 & ~final_mode, 0u)
                        << "before " << calls[at - 1] << ": mode " << std::oct << (st.st_mode & 07777);
                    EXPECT_TRUE(st.st_uid == me || st.st_uid == row.owner) << "before " << calls[at - 1];
                }
            });
        }
        OutputSet set;
        set.add(file, std::string_view("new"));
        auto r = set.commit({}, CommitOptions{ops.ops(), "bak"});
        ::umask(before);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(seen, renamed - created);
        EXPECT_EQ(text(file), "new");
        EXPECT_EQ(entry(file).st_mode & 07777, final_mode);
        EXPECT_EQ(entry(file).st_uid, row.owner);
    }
}

// A folder of an output that vanishes during the commit and comes back as a
// link to the inputs' folder: the path is walked again, and the place it
// leads to now is checked against the inputs before anything is written
// there, so the input is refused, never replaced.
TEST(OutputSet, APlaceLookedAtAgainIsCheckedAgainstTheInputs) {
    TempDir dir;
    const fs::path input = dir.write("in/scene.json", "the scene");
    const std::vector<std::pair<fs::path, std::string>> outputs = {{dir / "out" / "app.qenb", "bundle"},
                                                                   {dir / "out" / "dep" / "scene.json", "rule"}};
    const auto reset = [&] {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out" / "dep");
    };
    reset();
    std::vector<std::string> calls;
    static_cast<void>(commit_failing(outputs, {}, &calls));
    reset();
    // The second temporary file's creation: the depfile's folder is gone by then.
    test::FailingOps ops({}, 0);
    ops.before_call(call_of(calls, "open", call_of(calls, "open")), [&] {
        fs::remove(dir / "out" / "dep");
        fs::create_directory_symlink("../in", dir / "out" / "dep");
    });
    OutputSet set;
    for (const auto& [target, bytes] : outputs) set.add(target, bytes);
    const std::vector<fs::path> inputs = {input};
    auto r = set.commit(inputs, CommitOptions{ops.ops(), "bak"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, WriteErrorKind::SameAsInput);
    EXPECT_EQ(r.error().message,
              "output " + (dir / "out" / "dep" / "scene.json").string() + " would replace the input " + input.string());
    EXPECT_EQ(text(input), "the scene");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"in", "in/scene.json", "out", "out/dep"}));
}

// A link on an output's path that is replaced by a folder between the look
// at it and the reading of its text: the walk looks again and goes on
// through the folder, as opening the path would.
TEST(OutputSet, ALinkThatBecomesAFolderIsLookedAtAgain) {
    TempDir dir;
    const fs::path target = dir / "l" / "x.h";
    const auto reset = [&] {
        fs::remove_all(dir / "l");
        fs::remove_all(dir / "real");
        fs::create_directories(dir / "real");
        fs::create_directory_symlink("real", dir / "l");
    };
    reset();
    std::vector<std::string> calls;
    ASSERT_TRUE(commit_failing({{target, "x"}}, {}, &calls).has_value());
    reset();
    test::FailingOps ops({}, 0);
    ops.before_call(call_of(calls, "read_link"), [&] {
        fs::remove(dir / "l");
        fs::create_directory(dir / "l");
    });
    OutputSet set;
    set.add(target, std::string_view("new"));
    auto r = set.commit({}, CommitOptions{ops.ops(), "bak"});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"l", "l/x.h", "real"}));
    EXPECT_EQ(text(target), "new");
}

TEST(OutputSet, WritesStraightIntoAFifo) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    dir.write("old.h", "old");
    for (const char* name : {"pipe", "to-pipe"}) {
        FifoReader reader(dir / "pipe");
        OutputSet set;
        set.add(dir / "old.h", std::string_view("new"));
        set.add(dir / name, std::string_view("through the pipe"));
        set.add(dir / "new.h", std::string_view("made"));
        ASSERT_TRUE(set.commit().has_value()) << name;
        EXPECT_EQ(reader.finish(), "through the pipe") << name;
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
        EXPECT_TRUE(fs::is_symlink(dir / "to-pipe"));
        EXPECT_EQ(text(dir / "old.h"), "new");
        EXPECT_EQ(text(dir / "new.h"), "made");
        dir.write("old.h", "old");
        fs::remove(dir / "new.h");
    }
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"old.h", "pipe", "to-pipe"}));
}

TEST(OutputSet, FailedWriteIntoAFifoRollsBackTheFiles) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    dir.write("old.h", "old");
    const std::vector<std::pair<fs::path, std::string>> outputs = {
        {dir / "old.h", "new"}, {dir / "pipe", "bytes"}, {dir / "new.h", "made"}};
    std::vector<std::string> calls;
    {
        FifoReader reader(dir / "pipe");
        ASSERT_TRUE(commit_failing(outputs, {}, &calls).has_value());
        EXPECT_EQ(reader.finish(), "bytes");
    }
    // The FIFO is opened after the first file took its name and before the
    // second did: it comes in its place in the order of the outputs.
    const std::uint64_t open_fifo = call_of(calls, "open_existing");
    ASSERT_NE(open_fifo, 0u);
    const std::uint64_t first_rename = call_of(calls, "rename");
    EXPECT_LT(first_rename, open_fifo);
    EXPECT_GT(call_of(calls, "rename", first_rename), open_fifo);
    for (const std::uint64_t failing : {open_fifo, call_of(calls, "write", open_fifo)}) {
        dir.write("old.h", "old");
        fs::remove(dir / "new.h");
        FifoReader reader(dir / "pipe");
        auto r = commit_failing(outputs, {failing});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, (dir / "pipe").string() + ": " + os_text(EIO));
        EXPECT_EQ(text(dir / "old.h"), "old");
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"old.h", "pipe"}));
    }
}

TEST(OutputSet, DeviceNodesAreWrittenInPlaceNeverReplaced) {
    TempDir dir;
    if (const std::string why = make_memory_device(dir / "null", 3); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = make_memory_device(dir / "full", 7); !why.empty()) GTEST_SKIP() << why;
    dir.write("old.h", "old");
    const dev_t null_device = entry(dir / "null").st_rdev;
    {
        OutputSet set;
        set.add(dir / "old.h", std::string_view("new"));
        set.add(dir / "null", std::string_view("into nothing"));
        ASSERT_TRUE(set.commit().has_value());
        EXPECT_TRUE(S_ISCHR(entry(dir / "null").st_mode));
        EXPECT_EQ(entry(dir / "null").st_rdev, null_device);
        EXPECT_EQ(text(dir / "old.h"), "new");
    }
    dir.write("old.h", "old");
    // A device that refuses every write fails the commit, and the file
    // written before it goes back.
    OutputSet set;
    set.add(dir / "old.h", std::string_view("new"));
    set.add(dir / "full", std::string_view("no room"));
    auto r = set.commit();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, (dir / "full").string() + ": " + os_text(ENOSPC));
    EXPECT_TRUE(S_ISCHR(entry(dir / "full").st_mode));
    EXPECT_EQ(text(dir / "old.h"), "old");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"full", "null", "old.h"}));
}

TEST(OutputSet, ASocketCannotBeWrittenAndStays) {
    TempDir dir;
    const fs::path socket_path = dir / "sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
    std::copy(socket_path.native().begin(), socket_path.native().end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    auto r = write_file_atomic(socket_path, "x");
    ::close(sock);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, socket_path.string() + ": " + os_text(ENXIO));
    EXPECT_TRUE(fs::is_socket(socket_path));
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"sock"}));
}

TEST(OutputSet, ProcessOutputThroughProcIsWrittenNotReplaced) {
    // A link to this process's own descriptor of a pipe: the bytes come out
    // of the pipe, and the link stays.
    TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), dir / "to-pipe");
    OutputSet set;
    set.add(dir / "to-pipe", std::string_view("via proc"));
    set.add(dir / "file.h", std::string_view("file"));
    auto r = set.commit();
    ::close(ends[1]);
    std::string got(64, '\0');
    const ssize_t n = ::read(ends[0], got.data(), got.size());
    ::close(ends[0]);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, "via proc");
    EXPECT_TRUE(fs::is_symlink(dir / "to-pipe"));
    EXPECT_EQ(text(dir / "file.h"), "file");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"file.h", "to-pipe"}));
}

// Another writer committing the same files meanwhile: what it does between
// two calls of this commit is played before the call numbered `at`, which
// then reports `err` (0: its own result). Linking a file that lost its name
// a moment before is refused with ENOENT, as the kernel does when a rename
// replaces the file between the lookup and the link.
TEST(OutputSet, AnotherWritersCommitUnderThisOneIsNoError) {
    TempDir dir;
    const auto theirs = [&] {
        dir.write("theirs.tmp", "theirs");
        fs::rename(dir / "theirs.tmp", dir / "a.qenb");
    };
    struct Row {
        const char* what;
        const char* op;  // the other writer acts before the nth call of this operation
        int nth;
        int err;
        std::function<void()> other;
        const char* a_after_success;  // a.qenb once this commit has succeeded
        const char* a_after_failure;  // ... once it failed at its last output; nullptr: no file
    };
    const std::vector<Row> rows = {
        {"a file renamed over the previous one before its backup", "link", 1, ENOENT, theirs, "new a", "theirs"},
        {"the previous file removed before its backup", "link", 1, ENOENT, [&] { fs::remove(dir / "a.qenb"); },
         "new a", nullptr},
        {"a found folder removed before the temporary file is made", "open", 2, 0,
         [&] { fs::remove(dir / "sub"); }, "new a", "old a"},
        {"a file renamed over this commit's own", "rename", 2, 0, theirs, "theirs", "theirs"},
    };
    const auto reset = [&] {
        for (const auto& name : dir.listing()) fs::remove_all(dir / name);
        dir.write("a.qenb", "old a");
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "blocked");
    };
    const std::vector<std::pair<fs::path, std::string>> outputs = {{dir / "a.qenb", "new a"},
                                                                   {dir / "sub" / "b.qenb", "new b"}};
    auto failing = outputs;
    failing.emplace_back(dir / "blocked", "x");
    for (const bool succeeds : {true, false}) {
        for (const Row& row : rows) {
            // Where the nth call of the operation comes in an undisturbed commit.
            reset();
            std::vector<std::string> calls;
            static_cast<void>(commit_failing(succeeds ? outputs : failing, {}, &calls));
            std::uint64_t at = 0;
            for (int n = 0; n < row.nth; ++n) at = call_of(calls, row.op, at);
            ASSERT_NE(at, 0u) << row.what;

            reset();
            test::FailingOps ops(row.err != 0 ? std::set<std::uint64_t>{at} : std::set<std::uint64_t>{}, row.err);
            ops.before_call(at, row.other);
            OutputSet set;
            for (const auto& [target, bytes] : succeeds ? outputs : failing) set.add(target, bytes);
            auto r = set.commit({}, CommitOptions{ops.ops(), "bak"});
            const char* a = succeeds ? row.a_after_success : row.a_after_failure;
            if (succeeds) {
                ASSERT_TRUE(r.has_value()) << row.what << ": " << r.error().message;
                EXPECT_EQ(text(dir / "sub" / "b.qenb"), "new b") << row.what;
            } else {
                ASSERT_FALSE(r.has_value()) << row.what;
                EXPECT_EQ(r.error().message, (dir / "blocked").string() + ": " + os_text(EISDIR)) << row.what;
                EXPECT_FALSE(fs::exists(dir / "sub" / "b.qenb")) << row.what;
            }
            if (a != nullptr) {
                EXPECT_EQ(text(dir / "a.qenb"), a) << row.what << (succeeds ? "" : ", failed");
            } else {
                EXPECT_FALSE(fs::exists(dir / "a.qenb")) << row.what;
            }
            for (const std::string& name : dir.listing()) {
                EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".bak")) << row.what << ": " << name;
            }
        }
    }
}

TEST(OutputSet, ReplacedFileKeepsItsOwnerAndGroupWhereThatIsAllowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    const struct {
        const char* what;
        std::set<std::uint64_t> failing;  // chown calls that fail, counted from 0 at the first
        int err;
        unsigned uid, gid;  // of the file afterwards; the commit fails when err is neither 0 nor EPERM
    } rows[] = {
        {"owner and group kept", {}, 0, kNobody, kNobody},
        {"not allowed to give the file away: the group alone", {0}, EPERM, 0, kNobody},
        {"not allowed either: the process's own", {0, 1}, EPERM, 0, 0},
        {"a failure of another kind", {0}, EIO, kNobody, kNobody},
    };
    for (const auto& row : rows) {
        const fs::path file = dir.write("secret.h", "old");
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        std::vector<std::string> calls;
        ASSERT_TRUE(commit_failing({{file, "probe"}}, {}, &calls).has_value());
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
        // A refused chown is followed at once by the one that keeps the group.
        std::set<std::uint64_t> fail_at;
        for (const std::uint64_t n : row.failing) fail_at.insert(call_of(calls, "chown") + n);
        test::FailingOps ops(fail_at, row.err);
        OutputSet set;
        set.add(file, std::string_view("new"));
        auto r = set.commit({}, CommitOptions{ops.ops(), "bak"});
        if (row.err != 0 && row.err != EPERM) {
            ASSERT_FALSE(r.has_value()) << row.what;
            EXPECT_EQ(r.error().message, file.string() + ": " + os_text(row.err));
            EXPECT_EQ(text(file), "probe") << row.what;
        } else {
            ASSERT_TRUE(r.has_value()) << row.what << ": " << r.error().message;
            EXPECT_EQ(text(file), "new") << row.what;
        }
        EXPECT_EQ(entry(file).st_uid, row.uid) << row.what;
        EXPECT_EQ(entry(file).st_gid, row.gid) << row.what;
        EXPECT_EQ(entry(file).st_mode & 07777, 0600u) << row.what;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"secret.h"})) << row.what;
    }
}

// Every regular file and folder below `folder` (links by their own names),
// with the owner of each file: where a commit wrote, and as whom.
std::vector<std::string> owned_listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const struct stat st = entry(e.path());
        std::string line = e.path().lexically_relative(folder).string();
        if (S_ISREG(st.st_mode)) line += " " + text(e.path()) + " uid " + std::to_string(st.st_uid);
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A folder on the output path that another user swaps for a link to another
// folder while the commit runs: every step stays in the folder looked at
// first, so the file replaced there gives the new one its owner, and what a
// failed commit made or moved is put back there. The other folder is never
// touched, whichever step the swap comes before.
TEST(OutputSet, EveryStepStaysInTheFolderLookedAtFirst) {
    TempDir dir;
    const bool root = ::geteuid() == 0;
    // The looked-at folder's file belongs to another user (when the test
    // may give it away), the other folder's to the process.
    const unsigned theirs = root ? kNobody : ::geteuid();
    const std::string mine = std::to_string(::geteuid());
    const fs::path looked = dir / "att" / "d";
    const fs::path swapped = dir / "att" / "swap";  // after the swap: the folder looked at
    const fs::path other = dir / "other";
    const auto reset = [&] {
        fs::remove_all(dir / "att");
        fs::remove_all(other);
        dir.write("att/d/victim", "looked old");
        dir.write("other/victim", "other old");
        fs::create_symlink(other, swapped);
        ASSERT_EQ(::chown((looked / "victim").c_str(), theirs, theirs), 0);
        ASSERT_EQ(::chmod((looked / "victim").c_str(), 0640), 0);
    };
    const auto swap = [&] {
        ASSERT_EQ(::renameat2(AT_FDCWD, looked.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE), 0);
    };
    // The replaced file, a file in a folder the commit makes, and, to fail
    // the commit at its last step, a folder where a file should go.
    const std::vector<std::pair<fs::path, std::string>> outputs = {{looked / "victim", "new"},
                                                                   {looked / "made" / "x.h", "made"}};
    auto failing = outputs;
    failing.emplace_back(dir / "blocked", "x");
    fs::create_directories(dir / "blocked");

    const std::string who = " uid " + std::to_string(theirs);
    const std::vector<std::string> untouched = {"victim other old uid " + mine};
    for (const bool succeeds : {true, false}) {
        const auto& set_outputs = succeeds ? outputs : failing;
        reset();
        std::vector<std::string> calls;
        static_cast<void>(commit_failing(set_outputs, {}, &calls));
        for (const char* op : {"mkdir", "open", "chown", "chmod", "link", "rename"}) {
            const std::uint64_t at = call_of(calls, op);
            if (at == 0) continue;  // no owner to change when the test may not give files away
            reset();
            test::FailingOps ops({}, 0);
            ops.before_call(at, swap);
            OutputSet set;
            for (const auto& [target, bytes] : set_outputs) set.add(target, bytes);
            auto r = set.commit({}, CommitOptions{ops.ops(), "bak"});
            EXPECT_EQ(r.has_value(), succeeds) << op << (r ? "" : ": " + r.error().message);
            ASSERT_TRUE(fs::is_symlink(looked)) << op << ": swapped";
            EXPECT_EQ(owned_listing(other), untouched) << op << (succeeds ? "" : ", failed");
            const std::vector<std::string> expected =
                succeeds ? std::vector<std::string>{"made", "made/x.h made uid " + mine, "victim new" + who}
                         : std::vector<std::string>{"victim looked old" + who};
            EXPECT_EQ(owned_listing(swapped), expected) << op << (succeeds ? "" : ", failed");
        }
    }
}

// A link in a sticky folder others than its owner may write to (everyone,
// its group, or users an access list names) is followed only when it
// belongs to the process's user or to the folder's owner, as the kernel's
// link protection has it, whatever the machine's setting: another user's
// link there cannot send an output onto the process's own file.
TEST(OutputSet, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    TempDir dir;
    struct Row {
        const char* what;
        unsigned folder_mode;
        unsigned folder_owner;
        unsigned link_owner;
        const char* output;    // below the folder; through the link "out.json" or the folder link "sub"
        const char* refused;   // the link the error names, below the folder; nullptr: followed
        bool listed = false;   // an access list lets another user write in the folder
    };
    const Row rows[] = {
        {"another user's link", 01777, 0, kNobody, "out.json", "out.json"},
        {"another user's link to a folder", 01777, 0, kNobody, "sub/file.json", "sub"},
        {"the process's own link", 01777, 0, 0, "out.json", nullptr},
        {"the folder owner's link", 01777, kNobody, kNobody, "out.json", nullptr},
        {"a folder that is not sticky", 0777, 0, kNobody, "out.json", nullptr},
        {"a sticky folder its group may write", 01775, 0, kNobody, "out.json", "out.json"},
        {"a team's folder", 01770, 0, kNobody, "sub/file.json", "sub"},
        {"a team's folder, set-group-id", 03770, 0, kNobody, "out.json", "out.json"},
        {"a folder an access list lets a member write", 01755, 0, kNobody, "out.json", "out.json", true},
        {"a sticky folder only its owner may write", 01755, 0, kNobody, "out.json", nullptr},
        {"a team's folder that is not sticky", 0770, 0, kNobody, "out.json", nullptr},
    };
    for (const Row& row : rows) {
        fs::remove_all(dir / "shared");
        const fs::path shared = dir / "shared";
        const fs::path secret = dir.write("own/file.json", "secret");
        fs::create_directories(shared);
        fs::create_symlink(secret, shared / "out.json");
        fs::create_symlink(dir / "own", shared / "sub");
        for (const char* link : {"out.json", "sub"}) {
            ASSERT_EQ(::lchown((shared / link).c_str(), row.link_owner, row.link_owner), 0);
        }
        ASSERT_EQ(::chown(shared.c_str(), row.folder_owner, row.folder_owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), row.folder_mode), 0);
        if (row.listed && !qenc::test::let_user_write(shared, 1002)) continue;  // no access lists here

        auto r = write_file_atomic(shared / row.output, "new");
        if (row.refused == nullptr) {
            ASSERT_TRUE(r.has_value()) << row.what << ": " << r.error().message;
            EXPECT_EQ(text(secret), "new") << row.what;
            continue;
        }
        ASSERT_FALSE(r.has_value()) << row.what;
        EXPECT_EQ(r.error().message, (shared / row.refused).string() +
                                         ": link not followed: it belongs to another user, in a sticky folder "
                                         "others may write to")
            << row.what;
        EXPECT_EQ(r.error().code.value(), EACCES) << row.what;
        EXPECT_EQ(text(secret), "secret") << row.what;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"own", "own/file.json", "shared", "shared/out.json",
                                                           "shared/sub"}))
            << row.what;
    }
}

// A replaced file keeps its access list and other extended attributes.
// When the list cannot be set, the new file's permission bits give the
// owning group only what its entry allowed within the mask (not the mask,
// which the group bits of a listed file's mode are); a list the new file
// takes from its folder's default goes when the replaced file had none.
TEST(OutputSet, ReplacedFileKeepsItsAccessListAndAttributes) {
    TempDir dir;
    // user::rw- user:nobody:rw- group::--- mask::rw- other::---
    const std::string list = access_list({{0x01, 6, kNoId}, {0x02, 6, kNobody}, {0x04, 0, kNoId}, {0x10, 6, kNoId},
                                          {0x20, 0, kNoId}});
    const fs::path probe = dir.write("probe", "x");
    if (::setxattr(probe.c_str(), kAccessAttr, list.data(), list.size(), 0) != 0 ||
        ::setxattr(probe.c_str(), "user.origin", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system refuses access lists or user attributes: "
                     << os_text(errno);
    }
    ASSERT_EQ(entry(probe).st_mode & 0777, 0660u) << "the group bits are the mask";
    fs::remove(probe);

    struct Row {
        const char* what;
        bool with_attribute;  // the replaced file has "user.origin" besides its list
        bool fail_list;       // setting the list on the new file fails
        std::optional<std::string> list_after;
        unsigned mode_after;
    };
    const std::vector<Row> rows = {
        {"list and attribute copied", true, false, list, 0660},
        {"list refused: the group gets its own entry, not the mask", false, true, std::nullopt, 0600},
    };
    for (const Row& row : rows) {
        const fs::path file = dir.write("shared.h", "old");
        ASSERT_EQ(::setxattr(file.c_str(), kAccessAttr, list.data(), list.size(), 0), 0);
        if (row.with_attribute) {
            ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "kept", 4, 0), 0);
        }
        std::vector<std::string> calls;
        ASSERT_TRUE(commit_failing({{file, "probe"}}, {}, &calls).has_value()) << row.what;
        ASSERT_EQ(::setxattr(file.c_str(), kAccessAttr, list.data(), list.size(), 0), 0);
        if (row.with_attribute) {
            ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "kept", 4, 0), 0);
        }

        test::FailingOps ops(row.fail_list ? std::set<std::uint64_t>{call_of(calls, "set_xattr")}
                                           : std::set<std::uint64_t>{},
                             EPERM);
        OutputSet set;
        set.add(file, std::string_view("new"));
        auto r = set.commit({}, CommitOptions{ops.ops(), "bak"});
        ASSERT_TRUE(r.has_value()) << row.what << ": " << r.error().message;
        EXPECT_EQ(text(file), "new") << row.what;
        EXPECT_EQ(attribute(file, kAccessAttr), row.list_after) << row.what;
        EXPECT_EQ(attribute(file, "user.origin"), row.with_attribute ? std::optional<std::string>("kept") : std::nullopt)
            << row.what;
        EXPECT_EQ(entry(file).st_mode & 07777, row.mode_after) << row.what;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"shared.h"})) << row.what;
        fs::remove(file);
    }

    // A folder whose default list gives nobody access to every new file; the
    // file replaced in it predates that and has no list of its own.
    const fs::path folder = dir / "defaults";
    const fs::path plain = dir.write("defaults/plain.h", "old");
    ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
    const std::string defaults = access_list({{0x01, 6, kNoId}, {0x02, 6, kNobody}, {0x04, 4, kNoId},
                                              {0x10, 6, kNoId}, {0x20, 0, kNoId}});
    ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0), 0);
    ASSERT_TRUE(write_file_atomic(plain, "new").has_value());
    EXPECT_EQ(text(plain), "new");
    EXPECT_EQ(attribute(plain, kAccessAttr), std::nullopt) << "nobody gains what the replaced file did not give";
    EXPECT_EQ(entry(plain).st_mode & 07777, 0640u);
    // Nor when the replaced file's own list cannot be set in its place.
    const fs::path listed = dir.write("defaults/listed.h", "old");
    ASSERT_EQ(::setxattr(listed.c_str(), kAccessAttr, list.data(), list.size(), 0), 0);
    {
        std::vector<std::string> calls;
        ASSERT_TRUE(commit_failing({{listed, "probe"}}, {}, &calls).has_value());
        ASSERT_EQ(::setxattr(listed.c_str(), kAccessAttr, list.data(), list.size(), 0), 0);
        test::FailingOps ops({call_of(calls, "set_xattr")}, EPERM);
        OutputSet set;
        set.add(listed, std::string_view("new"));
        ASSERT_TRUE(set.commit({}, CommitOptions{ops.ops(), "bak"}).has_value());
        EXPECT_EQ(attribute(listed, kAccessAttr), std::nullopt);
        EXPECT_EQ(entry(listed).st_mode & 07777, 0600u);
    }
    // A new file takes the folder's default, as any file made there does.
    ASSERT_TRUE(write_file_atomic(folder / "fresh.h", "fresh").has_value());
    EXPECT_TRUE(attribute(folder / "fresh.h", kAccessAttr).has_value());
}

TEST(OutputSet, AWritableFileInAFolderThatRefusesNewFilesIsWrittenInPlace) {
    TempDir dir;
    const fs::path shut = dir / "shut";
    const fs::path open = dir / "open";
    struct Row {
        const char* what;
        std::vector<fs::path> outputs;  // each gets "new {its file name}"
        std::string error;              // empty: the commit succeeds
        std::string out_h;              // shut/out.h afterwards
    };
    const std::string refused = ": " + os_text(EACCES);
    const std::vector<Row> rows = {
        {"written in place beside a file replaced as usual", {shut / "out.h", open / "new.h"}, "", "new out.h"},
        {"through a link", {open / "to-out.h"}, "", "new to-out.h"},
        {"a file the user may not write", {shut / "locked.h"}, (shut / "locked.h").string() + refused, "old"},
        {"a new file", {shut / "made.h"}, (shut / "made.h").string() + refused, "old"},
        // Written in place cannot be taken back: it stays when a later output fails.
        {"not all or nothing", {shut / "out.h", open / "blocked"}, (open / "blocked").string() + ": " + os_text(EISDIR),
         "new out.h"},
    };
    for (const Row& row : rows) {
        fs::create_directories(open / "blocked");
        dir.write("shut/out.h", "old");
        dir.write("shut/locked.h", "locked");
        if (!fs::is_symlink(open / "to-out.h")) fs::create_symlink("../shut/out.h", open / "to-out.h");
        ASSERT_EQ(::chmod((shut / "locked.h").c_str(), 0444), 0);
        const ino_t inode = entry(shut / "out.h").st_ino;
        ASSERT_EQ(::chmod(shut.c_str(), 0555), 0);
        const std::string error = as_plain_user(
            [&] {
                for (const fs::path& p : {open, open / "blocked", shut / "out.h", shut / "locked.h"}) {
                    ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
                }
            },
            [&]() -> std::string {
                std::vector<std::string> bytes;
                for (const fs::path& p : row.outputs) bytes.push_back("new " + p.filename().string());
                OutputSet set;
                for (std::size_t i = 0; i < row.outputs.size(); ++i) set.add(row.outputs[i], bytes[i]);
                auto r = set.commit();
                return r ? std::string() : r.error().message;
            });
        ASSERT_EQ(::chmod(shut.c_str(), 0755), 0);
        EXPECT_EQ(error, row.error) << row.what;
        EXPECT_EQ(text(shut / "out.h"), row.out_h) << row.what;
        EXPECT_EQ(entry(shut / "out.h").st_ino, inode) << row.what << ": the file itself was written";
        EXPECT_EQ(text(shut / "locked.h"), "locked") << row.what;
        if (row.error.empty() && row.outputs.size() > 1) {
            EXPECT_EQ(text(open / "new.h"), "new new.h") << row.what;
        }
        for (const std::string& name : dir.listing()) {
            EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".bak")) << row.what << ": " << name;
        }
        fs::remove(open / "new.h");
        fs::remove(shut / "made.h");
    }
}

// With patience, a FIFO is never waited for without end: one without a
// reader fails at once, one whose reader takes nothing fails when the
// patience runs out, and one whose reader reads gets every byte however
// often its pipe fills. The regular files of the commit go back on failure.
TEST(OutputSet, WithPatienceAFifoFailsRatherThanWaitWithoutEnd) {
    TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Many times what a pipe holds.
    std::string bundle(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < bundle.size(); ++i) bundle[i] = static_cast<char>(i * 7 + i / 4096);
    const auto commit = [&](std::chrono::milliseconds patience) {
        dir.write("old.h", "old");
        OutputSet set;
        set.add(dir / "old.h", std::string_view("new"));
        set.add(fifo, bundle);
        set.add(dir / "sub" / "new.h", std::string_view("made"));
        return set.commit({}, CommitOptions{.stream_patience = patience});
    };

    auto r = commit(std::chrono::milliseconds(50));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, fifo.string() + ": no reader");
    EXPECT_EQ(text(dir / "old.h"), "old");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"old.h", "pipe"}));

    {
        // A reader that never reads, its pipe as small as it gets.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        r = commit(std::chrono::milliseconds(50));
        ::close(reader);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, fifo.string() + ": the reader stopped reading");
        EXPECT_EQ(text(dir / "old.h"), "old");
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"old.h", "pipe"}));
    }

    // Patience enough for a reader that is merely slow to be scheduled.
    FifoReader reader(fifo);
    r = commit(std::chrono::seconds(20));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(reader.finish() == bundle);
    EXPECT_EQ(text(dir / "old.h"), "new");
    EXPECT_EQ(text(dir / "sub" / "new.h"), "made");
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

// A stream the process holds on one of its own descriptors, named as
// /dev/fd/N, is read through the descriptor to its end, within the cap;
// nothing is opened by that name. A closed one fails as the system says.
TEST(ReadFile, AnOwnDescriptorsStreamIsReadWithinTheCap) {
    // A writer whose reader gave up must fail, not end the test.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        bool socket;
        std::size_t size;
    };
    const Case cases[] = {{false, 0}, {false, 5}, {false, 200000}, {false, 200001}, {true, 5}, {true, 200001}};
    for (const auto [socket, size] : cases) {
        SCOPED_TRACE(fmt::format("{} of {} bytes", socket ? "a socket" : "a pipe", size));
        int ends[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends), 0);
        const std::string sent(size, 'x');
        // More than a pipe holds: written while the read runs.
        std::thread writer([&] {
            for (std::size_t done = 0; done < sent.size();) {
                const ssize_t n = ::write(ends[1], sent.data() + done, sent.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        const fs::path named = fmt::format("/dev/fd/{}", ends[0]);
        ReadRecord record;
        std::expected<Bytes, IoError> read;
        {
            const RecordingReads recording(record);
            read = read_file_bytes(named, 200000, Streams::Own);
        }
        // What the reader left unread must not hold the writer.
        ::close(ends[0]);
        writer.join();
        if (size > 200000) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message, "file is larger than the limit of 200000 bytes");
            EXPECT_TRUE(record.files().empty());
        } else {
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(read->size(), size);
            EXPECT_EQ(record.files(), std::vector{named});
        }
    }
    std::signal(SIGPIPE, previous);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::close(ends[1]);
    auto closed = read_file_bytes(fmt::format("/dev/fd/{}", ends[0]), kCap, Streams::Own);
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().code, std::error_code(EBADF, std::system_category()));
}

// Every file read while a recording lives is noted in its record, once, in
// the order first read, and in every record of the thread; a failed read
// is not; neither is a read after the recording ended, nor one on another
// thread.
TEST(ReadRecordTest, NotesWhatIsReadWhileRecording) {
    TempDir dir;
    const fs::path a = dir.write("a.json", "{}");
    const fs::path b = dir.write("b.png", "b");
    const fs::path folder = dir.path() / "components";
    ReadRecord outer;
    ReadRecord inner;
    {
        const RecordingReads recording(outer);
        ASSERT_TRUE(read_text_file(a, kCap));
        {
            const RecordingReads nested(inner);
            ASSERT_TRUE(read_file_bytes(b, kCap));
            ASSERT_FALSE(read_file_bytes(dir.path() / "gone.png", kCap));
            ASSERT_FALSE(read_file_bytes(b, 0));
            note_read(folder);
            std::thread([&] { ASSERT_TRUE(read_file_bytes(dir.write("elsewhere", "e"), kCap)); }).join();
        }
        ASSERT_TRUE(read_file_bytes(a, kCap));
    }
    ASSERT_TRUE(read_file_bytes(dir.write("after", "x"), kCap));
    EXPECT_EQ(outer.files(), (std::vector<fs::path>{a, b, folder}));
    EXPECT_EQ(inner.files(), (std::vector<fs::path>{b, folder}));
    // Resolved, two names of one file are one entry; a missing one stays as given.
    ReadRecord named;
    named.add(a);
    named.add(dir.path() / "." / "a.json");
    named.add(dir.path() / "gone.png");
    EXPECT_EQ(named.resolved(PathResolver()),
              (std::vector<fs::path>{fs::canonical(a), dir.path() / "gone.png"}));
}

}  // namespace
}  // namespace qenc::files
