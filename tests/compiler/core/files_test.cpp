// Whole-file reads with a cap, and the atomic write that never leaves a
// half-written target or a temporary file behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(AtomicWrite, CreatesParentsAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "a/b/out.bin";
    ASSERT_TRUE(write_file_atomic(target, "first").has_value());
    ASSERT_TRUE(write_file_atomic(target, std::string_view("sec\0nd", 6)).has_value());
    EXPECT_EQ(contents(target), (Bytes{'s', 'e', 'c', 0, 'n', 'd'}));
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a", "a/b", "a/b/out.bin"}));
}

TEST(AtomicWrite, FailureKeepsTheTargetAndRemovesTheTemporaryFile) {
    TempDir dir;
    // A target that is a non-empty directory cannot be replaced by a file.
    const fs::path target = dir / "taken";
    fs::create_directories(target / "inner");
    auto r = write_file_atomic(target, "bytes");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, std::error_code(EISDIR, std::system_category()).message());
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"taken", "taken/inner"}));

    // A parent that is a file: the operating system's text, nothing added.
    dir.write("file", "x");
    auto under_file = write_file_atomic(dir / "file/out.bin", "bytes");
    ASSERT_FALSE(under_file.has_value());
    EXPECT_EQ(under_file.error().message, std::error_code(ENOTDIR, std::system_category()).message());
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
