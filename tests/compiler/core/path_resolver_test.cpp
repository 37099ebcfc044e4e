#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/path_resolver.hpp"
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

TEST(Canonical, IsNoneForAPathTheFileSystemCannotResolve) {
    const qenc::test::TempDir dir;
    dir.write("a.txt", "a");
    EXPECT_EQ(files::canonical(dir / "a.txt"), fs::canonical(dir / "a.txt"));
    EXPECT_EQ(files::canonical(dir / "none" / ".." / "a.txt"), std::nullopt);
    EXPECT_EQ(files::canonical(dir / "a.txt" / "b"), std::nullopt);
}

}  // namespace
}  // namespace qenc::files
