#pragma once
// Files that are not regular files, made in a test's own folder: a reader of
// a FIFO, a wait for a pipe to fill, private device nodes like the system's
// (never the system's own /dev), and folders made immutable.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/child_process.hpp"

namespace qenc::test {

// Reads everything written to a FIFO until the writer closes it. The reader
// is open before any writer, so a writer never waits for one.
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& fifo) {
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << fifo;
        if (fd_ < 0) return;
        thread_ = std::thread([this] {
            // Wait for the first writer, then read to its end.
            pollfd p{fd_, POLLIN, 0};
            char buf[4096];
            bool seen_data = false;
            while (::poll(&p, 1, -1) >= 0) {
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0) {
                    seen_data = true;
                    got_.append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 && (seen_data || (p.revents & POLLHUP) != 0)) {
                    break;
                }
            }
        });
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    ~FifoReader() { static_cast<void>(finish()); }

    // What was read, once the writer has closed its end.
    const std::string& finish() {
        if (thread_.joinable()) {
            // A writer of our own that writes nothing ends the reading when
            // nobody else opened the FIFO, even when the FIFO has lost its
            // name: it is opened through the reader's descriptor.
            const std::string own = "/proc/self/fd/" + std::to_string(fd_);
            const int w = ::open(own.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w >= 0) ::close(w);
            thread_.join();
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return got_;
    }

private:
    int fd_ = -1;
    std::string got_;
    std::thread thread_;
};

// Waits until the writer at the other end has filled the pipe read through
// `reader` to `capacity` bytes, where a writer with more to write must wait.
inline bool wait_until_full(int reader, int capacity) {
    for (int i = 0; i < 20000; ++i) {
        int queued = 0;
        if (::ioctl(reader, FIONREAD, &queued) != 0) return false;
        if (queued == capacity) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Makes the character device (1, minor) at `node`: 3 is the null device, 7
// the full device, which refuses every write. Returns why it could not,
// empty when the node is there and can be opened (a test skips otherwise).
inline std::string make_memory_device(const std::filesystem::path& node, unsigned minor) {
    if (::geteuid() != 0) return "making device nodes needs root";
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) != 0) return "mknod: " + os_error_text(errno);
    const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return "the folder does not allow devices: " + os_error_text(errno);
    ::close(fd);
    return {};
}

// Makes the folder `folder` immutable (as `chattr +i` does), or not: no
// entry in it can then be made, removed or renamed, while its files can
// still be written. Returns why it could not, empty when done (a test skips
// otherwise); the caller makes it mutable again before removing it.
inline std::string set_immutable(const std::filesystem::path& folder, bool immutable) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "open: " + os_error_text(errno);
    int flags = 0;
    std::string why;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        why = "the file system keeps no flags: " + os_error_text(errno);
    } else {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) why = "no immutable folder: " + os_error_text(errno);
    }
    ::close(fd);
    return why;
}

}  // namespace qenc::test
