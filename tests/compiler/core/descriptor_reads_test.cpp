// Reading a file the user names as one of the process's own descriptors
// (/dev/stdin, /dev/fd/N, /proc/self/fd/N, however spelt): what the
// descriptor is open on is read through it, so a redirected file reads the
// same whether /proc is there or not. /proc is hidden in a mount namespace
// of the test's own, never touched.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/read_record.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace qenc::files {
namespace {

namespace fs = std::filesystem;

using qenc::test::os_error_text;
using qenc::test::TempDir;

// A regular file on standard input and on a descriptor of the test's
// choosing, moved past its start, is read whole, from its start, under
// every name of the descriptor, and the descriptor's offset stays where it
// was; a larger file than the cap is refused as a file by its path is. A
// descriptor open for writing only, or on a folder, or closed, is refused
// with what keeps it from being read. Each name that was read is noted in
// the thread's record as it was given.
TEST(ReadFile, ARedirectedFileIsReadThroughItsDescriptorWithOrWithoutProc) {
    TempDir dir;
    const fs::path scene = dir.write("s.json", std::string_view(R"({"screen": "s"})"));
    constexpr int kOn = 40;
    constexpr int kWriteOnly = 41;
    constexpr int kFolder = 42;
    constexpr int kClosed = 43;
    const auto reads = [&]() -> std::string {
        const int file = ::open(scene.c_str(), O_RDONLY | O_CLOEXEC);
        const int written = ::open(scene.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (file < 0 || written < 0 || folder < 0) return "not opened";
        if (::dup2(file, STDIN_FILENO) != STDIN_FILENO || ::dup2(file, kOn) != kOn ||
            ::dup2(written, kWriteOnly) != kWriteOnly || ::dup2(folder, kFolder) != kFolder) {
            return "no dup2";
        }
        ::close(kClosed);
        if (::lseek(STDIN_FILENO, 3, SEEK_SET) != 3) return "no seek";
        const std::vector<std::string> names = {
            "/dev/stdin",
            "/dev/fd/0",
            "/proc/self/fd/0",
            fmt::format("//dev/./fd/../fd/{}", kOn),
            fmt::format("/proc/self/root/proc/thread-self/fd/{}", kOn),
            fmt::format("/dev/fd/{}", kWriteOnly),
            fmt::format("/dev/fd/{}", kFolder),
            fmt::format("/dev/fd/{}", kClosed),
        };
        ReadRecord record;
        const RecordingReads recording(record);
        std::string report;
        for (const std::string& name : names) {
            const auto read = read_text_file(name, 1024, Streams::Own);
            report += fmt::format("{}: {}\n", name, read ? *read : read.error().message);
        }
        const auto capped = read_text_file("/dev/stdin", 8, Streams::Own);
        report += fmt::format("capped: {}\n", capped ? *capped : capped.error().message);
        report += fmt::format("offset: {}\nnoted: {}\n", ::lseek(STDIN_FILENO, 0, SEEK_CUR), record.files().size());
        return report;
    };
    const std::string expected = fmt::format(
        "/dev/stdin: {{\"screen\": \"s\"}}\n"
        "/dev/fd/0: {{\"screen\": \"s\"}}\n"
        "/proc/self/fd/0: {{\"screen\": \"s\"}}\n"
        "//dev/./fd/../fd/40: {{\"screen\": \"s\"}}\n"
        "/proc/self/root/proc/thread-self/fd/40: {{\"screen\": \"s\"}}\n"
        "/dev/fd/41: descriptor 41 is not open for reading\n"
        "/dev/fd/42: {}\n"
        "/dev/fd/43: descriptor 43 is closed\n"
        "capped: file is larger than the limit of 8 bytes\n"
        "offset: 3\nnoted: 5\n",
        os_error_text(EISDIR));
    qenc::test::expect_same_without_proc(reads, expected);
}

// A file on a descriptor opened for direct I/O (O_DIRECT, which refuses a
// read into a buffer, at an offset or of a length not aligned to the
// file system's block) is read whole, from its start, whatever its size:
// empty, within a block, a block exactly, past the reading piece with a
// short tail. The descriptor keeps its offset and its direct I/O, which
// belong to the open file its parent shares.
TEST(ReadFile, ADescriptorOpenedForDirectIoIsRead) {
    TempDir dir;
    constexpr int kDirect = 40;
    const std::vector<std::size_t> sizes = {0, 17, 4096, 70001};
    std::vector<fs::path> files;
    std::string expected;
    for (const std::size_t size : sizes) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        files.push_back(dir.write(fmt::format("f{}.bin", size), bytes));
        expected += fmt::format("{}: {} {}\n", size, bytes.size(), std::hash<std::string>{}(bytes));
    }
    {
        const int probe = ::open(files.front().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (probe < 0) GTEST_SKIP() << "the test folder's file system opens nothing for direct I/O: " << os_error_text(errno);
        ::close(probe);
    }
    const auto reads = [&]() -> std::string {
        std::string report;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const int fd = ::open(files[k].c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
            if (fd < 0 || ::dup2(fd, kDirect) != kDirect) return "not opened";
            ::close(fd);
            ::lseek(kDirect, sizes[k] > 3 ? 3 : 0, SEEK_SET);
            const off_t offset = ::lseek(kDirect, 0, SEEK_CUR);
            const auto read = read_file_bytes(fmt::format("/dev/fd/{}", kDirect), 1 << 20, Streams::Own);
            if (!read) {
                report += fmt::format("{}: {}\n", sizes[k], read.error().message);
            } else {
                const std::string bytes(read->begin(), read->end());
                report += fmt::format("{}: {} {}\n", sizes[k], bytes.size(), std::hash<std::string>{}(bytes));
            }
            if (::lseek(kDirect, 0, SEEK_CUR) != offset) report += "offset moved\n";
            if ((::fcntl(kDirect, F_GETFL) & O_DIRECT) == 0) report += "direct I/O cleared\n";
            ::close(kDirect);
        }
        return report;
    };
    qenc::test::expect_same_without_proc(reads, expected);
}

}  // namespace
}  // namespace qenc::files
