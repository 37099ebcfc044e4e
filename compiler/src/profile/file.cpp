/*
 * Reads a whole regular file into a string under a byte cap, accepting valid UTF-8 only, and turns
 * a path into text fit for messages. The reader opens first and then inspects the open descriptor,
 * so type, size and content belong to the same file even if the path is replaced meanwhile.
 * Failures come back as an IoError holding a code and a message.
 */
#include "profile/file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "unicode/unicode.hpp"

namespace qenc::profile {

namespace {

// The caller's errno is copied into the argument before Fd's destructor runs, so the close there
// cannot overwrite it.
IoError os_error(int err) {
    const std::error_code code(err, std::system_category());
    return IoError{code, code.message()};
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    Fd f;
    // Non-blocking so that opening a FIFO cannot hang; the regular-file check follows at once.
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
    // A file of exactly max_bytes passes. Testing before the reserve below keeps an oversized file
    // from causing an equally large allocation.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large());

    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        // The file may have grown since fstat.
        if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) return std::unexpected(too_large());
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (!unicode::is_valid_utf8(out)) {
        return std::unexpected(
            IoError{std::make_error_code(std::errc::illegal_byte_sequence), "stream did not contain valid UTF-8"});
    }
    return out;
}

std::string display_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        // On success pos has moved past one character, which is copied unchanged. On failure one
        // byte becomes U+FFFD and the scan resumes at the byte after it, so two bad bytes in a row
        // give two marks.
        if (unicode::next_char(bytes, pos)) {
            out.append(bytes, start, pos - start);
        } else {
            out += "\xEF\xBF\xBD";
            pos = start + 1;
        }
    }
    return out;
}

}  // namespace qenc::profile
