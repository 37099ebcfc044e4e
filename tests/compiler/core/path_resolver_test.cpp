#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/path_resolver.hpp"
#include "support/closed_folder.hpp"
#include "support/temp_dir.hpp"

namespace qenc::files {
namespace {

namespace fs = std::filesystem;

struct Ask {
    fs::path path;
    fs::path expected;
    std::uint64_t resolutions;  // asked of the file system by this call
};

TEST(PathResolver, AsksTheFileSystemOncePerPathAsWritten) {
    const qenc::test::TempDir dir;
    dir.write("a.txt", "a");
    fs::create_symlink("a.txt", dir / "link.txt");
    const fs::path a = fs::canonical(dir / "a.txt");
    const PathResolver paths;
    const Ask asks[] = {
        {dir / "a.txt", a, 1},
        {dir / "a.txt", a, 0},
        // The canonical form it handed out is known without asking.
        {a, a, 0},
        // Another spelling or a link is a path of its own, asked once.
        {dir / "." / "a.txt", a, 1},
        {dir / "link.txt", a, 1},
        {dir / "link.txt", a, 0},
        // A missing file comes back as written, and is not asked again.
        {dir / "missing.txt", dir / "missing.txt", 1},
        {dir / "missing.txt", dir / "missing.txt", 0},
        {dir / "./missing.txt", dir / "./missing.txt", 1},
        // The system would resolve only what comes before a NUL: as written, not asked.
        {dir / std::string("a.txt\0.x", 9), dir / std::string("a.txt\0.x", 9), 0},
    };
    for (const Ask& ask : asks) {
        const std::uint64_t before = path_resolutions();
        EXPECT_EQ(paths.resolve(ask.path), ask.expected) << ask.path;
        EXPECT_EQ(path_resolutions() - before, ask.resolutions) << ask.path;
    }
    // The name of a file comes from what was resolved; a path never asked
    // (a generated picture's name) stays as written, the system not asked.
    const std::uint64_t before = path_resolutions();
    EXPECT_EQ(paths.canonical(dir / "link.txt"), a);
    EXPECT_EQ(paths.canonical(dir / "a.txt" / ".." / "a.txt"), dir / "a.txt" / ".." / "a.txt");
    EXPECT_EQ(path_resolutions(), before);
}

TEST(PathResolver, CopiesShareWhatIsResolvedAndANewOneSeesTheFilesAsTheyAreNow) {
    const qenc::test::TempDir dir;
    const fs::path later = dir / "later.txt";
    const PathResolver paths;
    EXPECT_EQ(paths.resolve(later), later);
    dir.write("later.txt", "x");
    // Within one build the first answer stands, for every part holding it.
    const PathResolver copy = paths;
    const std::uint64_t before = path_resolutions();
    EXPECT_EQ(copy.resolve(later), later);
    EXPECT_EQ(path_resolutions(), before);
    // The next build asks again.
    EXPECT_EQ(PathResolver().resolve(later), fs::canonical(later));
}

// A process standing in a folder below one it may not search opens files
// by paths from the working folder, while the system resolves none of them
// from the root. They are walked from the working folder as the system
// would walk them: each resolves to a form from there that opens, and names
// the file as the system names it where the folder can be searched.
TEST(PathResolver, WalksFromTheWorkingFolderBelowAFolderItMayNotSearch) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can resolve as another user here";
    const qenc::test::ClosedFolder folder;
    folder.write("a.txt", "a");
    folder.write("other/b.txt", "b");
    folder.write("other/deeper/c.txt", "c");
    folder.write("sub/d.txt", "d");
    const fs::path root = fs::canonical(folder.project());
    fs::create_symlink("../a.txt", root / "sub/up.txt");
    fs::create_symlink(root / "a.txt", root / "sub/absolute.txt");
    fs::create_symlink("../other/deeper", root / "sub/deeper");
    fs::create_symlink("loop", root / "loop");
    struct Row {
        std::string_view stand;  // the working folder in the project
        fs::path path;
        fs::path opens;  // what `resolve` gives
        fs::path names;  // what `canonical` gives
    };
    const Row rows[] = {
        {".", "a.txt", "a.txt", root / "a.txt"},
        {".", "sub/../a.txt", "a.txt", root / "a.txt"},
        {".", "sub/up.txt", "a.txt", root / "a.txt"},
        // A link to an absolute path, which the system cannot take either.
        {".", "sub/absolute.txt", "a.txt", root / "a.txt"},
        // ".." after a linked folder leaves the folder the link leads to.
        {".", "sub/deeper/../b.txt", "other/b.txt", root / "other/b.txt"},
        {".", root / "sub/./d.txt", "sub/d.txt", root / "sub/d.txt"},
        {".", "sub/..", ".", root},
        {"sub", "../a.txt", "../a.txt", root / "a.txt"},
        {"sub", "deeper/c.txt", "../other/deeper/c.txt", root / "other/deeper/c.txt"},
        {"sub", root / "other/b.txt", "../other/b.txt", root / "other/b.txt"},
        // What the system would refuse stays as written.
        {".", "missing.txt", "missing.txt", "missing.txt"},
        {".", "a.txt/x", "a.txt/x", "a.txt/x"},
        {".", "a.txt/..", "a.txt/..", "a.txt/.."},
        {".", "loop", "loop", "loop"},
        // Its name is looked up in the folder that may not be searched.
        {".", "../project/a.txt", "../project/a.txt", "../project/a.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{} from {}", row.path.string(), row.stand));
        const std::string got = folder.as_nobody(
            false,
            [&] {
                const PathResolver paths;
                const fs::path opens = paths.resolve(row.path);
                // The system's own answer, which the editor service's keys take, is none.
                const bool system = files::canonical(row.path).has_value();
                return fmt::format("{}\n{}\n{}\n{}", opens.string(), paths.canonical(row.path).string(),
                                   paths.canonical(opens).string(), system);
            },
            row.stand);
        const std::string name = row.names.string();
        EXPECT_EQ(got, fmt::format("{}\n{}\n{}\nfalse", row.opens.string(), name, name));
    }
}

TEST(Canonical, IsNoneForAPathTheFileSystemCannotResolve) {
    const qenc::test::TempDir dir;
    dir.write("a.txt", "a");
    EXPECT_EQ(files::canonical(dir / "a.txt"), fs::canonical(dir / "a.txt"));
    EXPECT_EQ(files::canonical(dir / "none" / ".." / "a.txt"), std::nullopt);
    EXPECT_EQ(files::canonical(dir / "a.txt" / "b"), std::nullopt);
}

}  // namespace
}  // namespace qenc::files
