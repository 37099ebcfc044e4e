#include "core/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/error_table.hpp"
#include "core/output_walk.hpp"
#include "core/paths.hpp"
#include "core/read_record.hpp"
#include "core/utf8.hpp"

namespace qenc::files {

using namespace detail;

namespace {

// Makes sibling names unique within the process; the process id makes
// them unique between processes, and exclusive creation settles the rest.
std::atomic<std::uint64_t> g_sibling_counter{0};

// 64 bits from the system's random source: the part of a sibling name that
// nobody can make before the commit does.
std::uint64_t unpredictable() {
    std::uint64_t value = 0;
    auto* at = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = ::getrandom(at + got, sizeof value - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No random source at all (a kernel before getrandom): the
            // library's, which reads the same source by other means, and
            // the clock when even that has none.
            try {
                std::random_device source;
                return (std::uint64_t{source()} << 32) ^ source();
            } catch (const std::exception&) {
                return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            }
        }
    }
    return value;
}

using WK = WriteErrorKind;

constexpr std::array<ErrorRow<WK>, 4> kWriteErrorRows{{
    {WK::Io, "{}: {}"},
    {WK::NoFileName, "{}: output needs a filename"},
    {WK::SameAsInput, "output {} would replace the input {}"},
    {WK::RepeatedOutput, "output {} is also written as {}"},
}};

using WriteErrors = ErrorTable<WriteError, kWriteErrorRows>;


// `output` names the same file as `other`, an earlier output or an input.
template <WK Kind>
WriteError conflict(const std::filesystem::path& output, const std::filesystem::path& other) {
    return WriteError(WriteErrors::make<Kind>(display_path(output), display_path(other))
                          .with(&WriteError::path, output)
                          .with(&WriteError::other, other));
}

}  // namespace

namespace detail {

WriteError no_file_name(const std::filesystem::path& path) {
    return WriteErrors::make<WK::NoFileName>(display_path(path))
        .with(&WriteError::path, path)
        .with(&WriteError::code, std::make_error_code(std::errc::invalid_argument));
}


WriteError repeated_output(const std::filesystem::path& output, const std::filesystem::path& other) {
    return conflict<WK::RepeatedOutput>(output, other);
}

WriteError same_as_input(const std::filesystem::path& output, const std::filesystem::path& other) {
    return conflict<WK::SameAsInput>(output, other);
}

}  // namespace detail

namespace {

IoError too_large(std::uint64_t max_bytes) {
    return IoError{std::make_error_code(std::errc::file_too_large),
                   fmt::format("file is larger than the limit of {} bytes", max_bytes)};
}

// Memory is read into in pieces of this size.
constexpr std::size_t kReadPiece = 65536;

// What a read through `fd` must align its buffer, offset and length to:
// 1 for a descriptor opened without direct I/O. One opened with O_DIRECT (a
// program doing direct I/O hands its file on) refuses anything else with
// EINVAL; the file system says what it needs where the kernel tells, else a
// page covers every block size in use. The descriptor's flags are left as
// they are: they belong to an open file shared with whoever opened it.
std::size_t read_alignment(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_DIRECT) == 0) return 1;
    std::size_t align = std::max<std::size_t>(4096, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
#ifdef STATX_DIOALIGN
    struct statx sx{};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) != 0) {
        align = std::max<std::size_t>({align, sx.stx_dio_mem_align, sx.stx_dio_offset_align});
    }
#endif
    return align;
}

struct FreeBuffer {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

// What `fd` holds from `from` (its own offset when none) to its end,
// within `max_bytes`, or to where `stop` stops it. A descriptor left
// non-blocking by whoever opened it is waited for. One opened for direct
// I/O is read into an aligned buffer by aligned pieces, each read from the
// aligned offset at or before where the last one stopped (the bytes before
// that place dropped), so that its short last piece, at the file's end, is
// taken too.
std::expected<std::vector<std::uint8_t>, IoError> read_to_end(int fd, std::uint64_t max_bytes,
                                                              std::vector<std::uint8_t> out,
                                                              std::optional<off_t> from = std::nullopt,
                                                              const StreamEnd& stop = {}) {
    const std::size_t align = read_alignment(fd);
    std::uint8_t own[kReadPiece];
    std::uint8_t* buf = own;
    std::size_t piece = kReadPiece;
    std::unique_ptr<std::uint8_t, FreeBuffer> aligned;
    if (align > 1) {
        piece = (kReadPiece + align - 1) / align * align;
        aligned.reset(static_cast<std::uint8_t*>(std::aligned_alloc(align, piece)));
        // Running out of memory, as any failed allocation, not a fault of the file.
        if (!aligned) throw std::bad_alloc();
        buf = aligned.get();
    }
    std::optional<std::uint64_t> end;
    for (;;) {
        if (stop && !end) end = stop(out);
        if (end && out.size() >= *end) break;
        const off_t skip = from ? *from % static_cast<off_t>(align) : 0;
        const ssize_t n = from ? ::pread(fd, buf, piece, *from - skip) : ::read(fd, buf, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd ready{fd, POLLIN, 0};
                if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return std::unexpected(os_error(errno));
                continue;
            }
            return std::unexpected(os_error(errno));
        }
        if (n <= skip) break;
        const auto taken = static_cast<std::size_t>(n - skip);
        // A file may have grown since it was measured; a stream is measured here.
        if (out.size() + taken > max_bytes) return std::unexpected(too_large(max_bytes));
        out.insert(out.end(), buf + skip, buf + n);
        if (from) *from += static_cast<off_t>(taken);
    }
    return out;
}

// A regular file, measured by `st`, read through `fd` from `from` (its own
// offset when none, the start of a file just opened).
std::expected<std::vector<std::uint8_t>, IoError> read_regular(int fd, const struct stat& st, std::uint64_t max_bytes,
                                                               std::optional<off_t> from) {
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large(max_bytes));
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    return read_to_end(fd, max_bytes, std::move(out), from);
}

// What one of the process's own descriptors is open on, read through the
// descriptor, so that no /proc is needed: a stream to its end, a
// redirected regular file from its start (as opening it by a name of /proc
// would read it), leaving the descriptor's offset as it was. None when the
// path names no descriptor.
std::optional<std::expected<std::vector<std::uint8_t>, IoError>> read_own_descriptor(const std::filesystem::path& path,
                                                                                      std::uint64_t max_bytes,
                                                                                      const StreamEnd& stream_end) {
    const std::optional<int> fd = descriptor_named(path);
    if (!fd) return std::nullopt;
    if (auto problem = unusable_descriptor(*fd, false)) return std::unexpected(std::move(*problem));
    struct stat st{};
    if (::fstat(*fd, &st) != 0) return std::unexpected(os_error(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
    if (S_ISREG(st.st_mode)) return read_regular(*fd, st, max_bytes, off_t{0});
    return read_to_end(*fd, max_bytes, {}, std::nullopt, stream_end);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> read_file_bytes(const std::filesystem::path& path,
                                                                  std::uint64_t max_bytes, Streams streams,
                                                                  const StreamEnd& stream_end) {
    if (paths::holds_nul(path.native())) {
        return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument), std::string(paths::kNulInPath)});
    }
    if (streams == Streams::Own) {
        if (auto streamed = read_own_descriptor(path, max_bytes, stream_end)) {
            if (*streamed) note_read(path);
            return std::move(*streamed);
        }
    }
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
    auto read = read_regular(f.fd, st, max_bytes, std::nullopt);
    if (read) note_read(path);
    return read;
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                   Streams streams) {
    auto bytes = read_file_bytes(path, max_bytes, streams);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::string text(bytes->begin(), bytes->end());
    if (!utf8::is_valid(text)) {
        return std::unexpected(
            IoError{std::make_error_code(std::errc::illegal_byte_sequence), "stream did not contain valid UTF-8"});
    }
    return text;
}

bool names_own_descriptor(const std::filesystem::path& path) { return descriptor_named(path).has_value(); }

std::filesystem::path folder_of_names(const std::filesystem::path& path) {
    return names_own_descriptor(path) ? std::filesystem::path() : path.parent_path();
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

std::filesystem::path sibling_path(const std::filesystem::path& target, std::string_view suffix) {
    // Room for the dots, the process id, the counter, the random part and
    // the suffix within the usual 255-byte limit of a file name.
    constexpr std::size_t kNameBytes = 140;
    const std::uint64_t n = g_sibling_counter.fetch_add(1, std::memory_order_relaxed);
    std::string name = display_path(target.filename());
    if (name.size() > kNameBytes) name.resize(kNameBytes);
    std::filesystem::path out = target;
    out.replace_filename(fmt::format(".{}.{}.{}.{:016x}.{}", name, ::getpid(), n, unpredictable(), suffix));
    return out;
}

namespace {

// openat, again when a signal interrupts it: the descriptor, or the negated errno.
long open_at(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : failed(errno);
}

// `call(size)` for a file length, again when a signal interrupts it: 0,
// or the negated errno (EFBIG for a length no file can have).
template <class Call>
long sized_call(std::uint64_t size, Call&& call) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return failed(EFBIG);
    int r = -1;
    do {
        r = call(static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : failed(errno);
}

}  // namespace

const FileOps& FileOps::system() {
    const auto status = [](int r) -> long { return r == 0 ? 0 : failed(errno); };
    static const FileOps ops{
        .mkdir = [status](int dir, const char* name) { return status(::mkdirat(dir, name, 0777)); },
        .rmdir = [status](int dir, const char* name) { return status(::unlinkat(dir, name, AT_REMOVEDIR)); },
        .create_exclusive =
            [](int dir, const char* name) {
                return open_at(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
            },
        .open_existing =
            [](int dir, const char* name, bool nonblocking, bool follow) {
                return open_at(dir, name,
                               O_WRONLY | O_NOCTTY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0) |
                                   (follow ? 0 : O_NOFOLLOW));
            },
        .open_in_place =
            [](int dir, const char* name) {
                // Non-blocking: a FIFO put at the name meanwhile is refused, not waited for.
                return open_at(dir, name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            },
        .truncate =
            [](int fd, std::uint64_t size) {
                return sized_call(size, [fd](off_t n) { return ::ftruncate(fd, n); });
            },
        .reserve =
            [](int fd, std::uint64_t size) {
                return sized_call(size, [fd](off_t n) { return ::fallocate(fd, 0, 0, n); });
            },
        .write =
            [](int fd, std::string_view bytes) -> long {
                ssize_t n = -1;
                do {
                    n = ::write(fd, bytes.data(), bytes.size());
                } while (n < 0 && errno == EINTR);
                return n >= 0 ? static_cast<long>(n) : failed(errno);
            },
        .chmod = [status](int fd, unsigned mode) { return status(::fchmod(fd, static_cast<mode_t>(mode))); },
        .chown = [status](int fd, unsigned uid,
                          unsigned gid) { return status(::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid))); },
        .set_xattr = [status](int fd, const char* name,
                              std::string_view value) { return status(::fsetxattr(fd, name, value.data(), value.size(), 0)); },
        .remove_xattr = [status](int fd, const char* name) { return status(::fremovexattr(fd, name)); },
        .close = [status](int fd) { return status(::close(fd)); },
        .link = [status](int dir, const char* from,
                         const char* to) { return status(::linkat(dir, from, dir, to, 0)); },
        .rename =
            [status](int dir, const char* from, const char* to, bool exclusive) {
                return status(::renameat2(dir, from, dir, to, exclusive ? RENAME_NOREPLACE : 0));
            },
        .unlink = [status](int dir, const char* name) { return status(::unlinkat(dir, name, 0)); },
        .sync_fs = [status](int fd) { return status(::syncfs(fd)); },
        .read_link = [](int dir, const char* name, std::string& text) { return read_link_at(dir, name, text); },
        .open_folder =
            [](int dir, const char* name, bool follow) -> long {
                const int fd = detail::open_folder(dir, name, follow);
                return fd >= 0 ? fd : failed(errno);
            },
        .read_default_list =
            [](int dir, std::string& list) -> long {
                constexpr const char* kDefaultList = "system.posix_acl_default";
                // A descriptor that only names the folder holds no attributes.
                Fd own;
                own.fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
                if (own.fd >= 0) {
                    return read_attribute(
                        [&](char* to, std::size_t size) { return ::fgetxattr(own.fd, kDefaultList, to, size); },
                        list);
                }
                if (errno != EACCES) return failed(errno);
                // A folder the process may write in but not read: through its link in /proc.
                const std::string path = fmt::format("/proc/self/fd/{}", dir);
                return read_attribute(
                    [&](char* to, std::size_t size) { return ::getxattr(path.c_str(), kDefaultList, to, size); }, list);
            },
        .read_umask =
            []() -> long {
                // Only /proc shows it: the umask call that reads it also
                // changes it, for a moment, for every thread.
                std::FILE* status = std::fopen("/proc/self/status", "re");
                if (status == nullptr) return failed(errno);
                char line[256];
                unsigned mask = 0;
                bool found = false;
                while (!found && std::fgets(line, sizeof line, status) != nullptr) {
                    found = std::sscanf(line, "Umask: %o", &mask) == 1;
                }
                std::fclose(status);
                return found ? static_cast<long>(mask & 0777u) : failed(ENOENT);
            },
    };
    return ops;
}

bool is_null_device(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

WriteError WriteError::io(std::filesystem::path path, IoError source) {
    return WriteErrors::make<WK::Io>(display_path(path), source.message)
        .with(&WriteError::path, std::move(path))
        .with(&WriteError::code, source.code);
}

WriteError WriteError::io(std::filesystem::path path, std::error_code code) {
    return io(std::move(path), IoError{code, code.message()});
}

std::string path_message(const std::filesystem::path& path, std::string_view problem) {
    return fmt::format("{}: {}", display_path(path), problem);
}

}  // namespace qenc::files
