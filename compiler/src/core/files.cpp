#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace qenc::files {

namespace {

IoError os_error(int err) {
    const std::error_code code(err, std::system_category());
    return IoError{code, code.message()};
}

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int out = fd;
        fd = -1;
        return out;
    }
};

// Makes temporary names unique within the process; the process id makes
// them unique between processes.
std::atomic<std::uint64_t> g_temp_counter{0};

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> read_file_bytes(const std::filesystem::path& path,
                                                                  std::uint64_t max_bytes) {
    Fd f;
    // Non-blocking, so that naming a FIFO cannot hang; the file-type check follows at once.
    do {
        f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0) return std::unexpected(os_error(errno));

    struct stat st{};
    if (::fstat(f.fd, &st) != 0) return std::unexpected(os_error(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument), "not a regular file"});
    }
    const auto too_large = [&] {
        return IoError{std::make_error_code(std::errc::file_too_large),
                       fmt::format("file is larger than the limit of {} bytes", max_bytes)};
    };
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large());

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        // The file may have grown since fstat.
        if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) return std::unexpected(too_large());
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto bytes = read_file_bytes(path, max_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::string text(bytes->begin(), bytes->end());
    if (!utf8::is_valid(text)) {
        return std::unexpected(
            IoError{std::make_error_code(std::errc::illegal_byte_sequence), "stream did not contain valid UTF-8"});
    }
    return text;
}

std::string display_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (utf8::next_char(bytes, pos)) {
            out.append(bytes, start, pos - start);
        } else {
            out += "\xEF\xBF\xBD";
            pos = start + 1;
        }
    }
    return out;
}

std::expected<void, IoError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code code;
        std::filesystem::create_directories(parent, code);
        if (code) return std::unexpected(IoError{code, code.message()});
    }
    if (!path.has_filename()) return std::unexpected(os_error(EISDIR));

    // ".{name}.{pid}.{n}.tmp" beside the target, so the rename stays on one file system.
    const std::uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
    std::filesystem::path temp = path;
    temp.replace_filename(fmt::format(".{}.{}.{}.tmp", path.filename().native(), ::getpid(), n));

    Fd f;
    do {
        f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0) return std::unexpected(os_error(errno));

    const auto fail = [&](IoError error) -> std::expected<void, IoError> {
        if (f.fd >= 0) ::close(f.release());
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };

    if (auto written = write_all(f.fd, bytes); !written) return fail(written.error());
    if (::fsync(f.fd) != 0) return fail(os_error(errno));
    if (::close(f.release()) != 0) return fail(os_error(errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(os_error(errno));

    // Make the rename itself durable; a directory that cannot be synced
    // does not undo a write that has already happened.
    const std::filesystem::path dir = parent.empty() ? std::filesystem::path(".") : parent;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        static_cast<void>(::fsync(dfd));
        ::close(dfd);
    }
    return {};
}

}  // namespace qenc::files
