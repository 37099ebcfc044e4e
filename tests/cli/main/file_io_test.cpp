/*
 * Exercises the file helpers against a scratch directory: the atomic write that creates missing
 * parents, and the reads that enforce a size limit and UTF-8. The write tests compare the whole
 * directory listing as well as the result, so a temporary file left behind on success or on
 * failure would show up. Expected system errors are built from errno values, which ties the
 * messages to the platform's own text.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/main/member_files.hpp"
#include "main/file_io.hpp"

namespace qenc::cli::test {
namespace {

namespace fs = std::filesystem;

TEST(AtomicWrite, CreatesParentsAndLeavesNoTemporaryFile) {
    ScratchDir dir;
    const fs::path target = dir / "a/b/out.bin";
    ASSERT_TRUE(write_file_atomic_with_parents(target, "first").has_value());
    // The second write replaces an existing target. The explicit length 6 carries the NUL through;
    // without it the literal would end at "sec".
    ASSERT_TRUE(write_file_atomic_with_parents(target, std::string_view("sec\0nd", 6)).has_value());
    EXPECT_EQ(read_bytes(target), (Bytes{'s', 'e', 'c', 0, 'n', 'd'}));
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a", "a/b", "a/b/out.bin"}));
}

TEST(AtomicWrite, FailureKeepsTheTargetAndRemovesTheTemporaryFile) {
    ScratchDir dir;
    // A target that is a non-empty directory cannot be replaced by a file.
    const fs::path target = dir / "taken";
    fs::create_directories(target / "inner");
    auto r = write_file_atomic_with_parents(target, "bytes");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, std::error_code(EISDIR, std::system_category()).message());
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"taken", "taken/inner"}));

    // A parent that is a file: the operating system's text, nothing added.
    dir.write("file", std::string_view("x"));
    auto under_file = write_file_atomic_with_parents(dir / "file/out.bin", "bytes");
    ASSERT_FALSE(under_file.has_value());
    EXPECT_EQ(under_file.error().message, std::error_code(ENOTDIR, std::system_category()).message());
}

TEST(ReadFile, RefusesWhatIsNotARegularFileOrTooLarge) {
    ScratchDir dir;
    const fs::path small = dir.write("small", std::string_view("12345"));
    // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
    EXPECT_EQ(read_file_bytes(small, 5).value(), (Bytes{'1', '2', '3', '4', '5'}));
    auto large = read_file_bytes(small, 4);
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().message, "file is larger than the limit of 4 bytes");
    auto directory = read_file_bytes(dir.path());
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().code, std::error_code(EISDIR, std::system_category()));
    // 0xC3 opens a two-byte UTF-8 sequence, so text ending there is incomplete.
    auto text = read_text_file(dir.write("bad", std::string_view("a\xc3")));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace qenc::cli::test
