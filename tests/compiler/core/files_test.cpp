// Whole-file reads with a cap, and the atomic write of a command's outputs:
// all or none, never a half-written target, a temporary file left behind,
// a followed link or an input replaced.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/files.hpp"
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

}  // namespace
}  // namespace qenc::files
