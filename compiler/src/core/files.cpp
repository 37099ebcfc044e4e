#include "core/files.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/error_table.hpp"
#include "core/paths.hpp"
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
};

// Makes sibling names unique within the process; the process id makes
// them unique between processes, and exclusive creation settles the rest.
std::atomic<std::uint64_t> g_sibling_counter{0};

// Names of sibling files tried before a commit gives up with EEXIST.
constexpr int kNameAttempts = 1000;

long failed(int err) { return -static_cast<long>(err); }

bool names_a_file(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

using WK = WriteErrorKind;

constexpr std::array<ErrorRow<WK>, 4> kWriteErrorRows{{
    {WK::Io, "{}: {}"},
    {WK::NoFileName, "{}: output needs a filename"},
    {WK::SameAsInput, "output {} would replace the input {}"},
    {WK::RepeatedOutput, "output {} is also written as {}"},
}};

using WriteErrors = ErrorTable<WriteError, kWriteErrorRows>;

WriteError no_file_name(const std::filesystem::path& path) {
    return WriteErrors::make<WK::NoFileName>(display_path(path))
        .with(&WriteError::path, path)
        .with(&WriteError::code, std::make_error_code(std::errc::invalid_argument));
}

// What one path names, for telling whether two paths name one file.
struct FileKey {
    enum class Form : std::uint8_t { Entry, InFolder, Path } form = Form::Path;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;             // InFolder: the final component
    std::filesystem::path whole;  // Path: absolute and lexically normal
};

// An existing entry by its identity (the link itself unless `follow`); a
// missing one by its folder's identity and its name; a missing one in a
// missing folder by its normalised absolute path.
FileKey file_key(const std::filesystem::path& path, bool follow) {
    struct stat st{};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) {
        return FileKey{FileKey::Form::Entry, st.st_dev, st.st_ino, {}, {}};
    }
    const std::filesystem::path parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (::stat(parent.c_str(), &st) == 0) {
        return FileKey{FileKey::Form::InFolder, st.st_dev, st.st_ino, path.filename().native(), {}};
    }
    std::error_code ignored;
    std::filesystem::path whole = std::filesystem::absolute(path, ignored);
    if (whole.empty()) whole = path;
    return FileKey{FileKey::Form::Path, 0, 0, {}, whole.lexically_normal()};
}

std::atomic<std::uint64_t> g_key_comparisons{0};

// Keys that name one file are equivalent: the same form, then the same
// identity, folder and name, or path compared component-wise.
std::strong_ordering compare_keys(const FileKey& a, const FileKey& b) noexcept {
    g_key_comparisons.fetch_add(1, std::memory_order_relaxed);
    if (const auto c = a.form <=> b.form; c != 0) return c;
    if (a.form == FileKey::Form::Path) return paths::compare(a.whole, b.whole);
    if (const auto c = a.dev <=> b.dev; c != 0) return c;
    if (const auto c = a.ino <=> b.ino; c != 0) return c;
    if (a.form == FileKey::Form::InFolder) return a.name <=> b.name;
    return std::strong_ordering::equal;
}

struct KeyLess {
    bool operator()(const FileKey& a, const FileKey& b) const noexcept { return compare_keys(a, b) < 0; }
};

// Each file once, with the first of the paths that named it.
using FirstNamed = std::map<FileKey, std::size_t, KeyLess>;

// `output` names the same file as `other`, an earlier output or an input.
template <WK Kind>
WriteError conflict(const std::filesystem::path& output, const std::filesystem::path& other) {
    return WriteError(WriteErrors::make<Kind>(display_path(output), display_path(other))
                          .with(&WriteError::path, output)
                          .with(&WriteError::other, other));
}

// Link errors that mean the file system has no hard links, so the previous
// file is moved aside instead of linked.
bool links_unsupported(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Symbolic links followed before an output gives up, as the kernel does.
constexpr int kMaxLinkHops = 40;

// Where one output's bytes go.
struct Destination {
    enum class Way : std::uint8_t {
        Replace,  // a regular file (or none yet) committed through a temporary file
        Stream,   // anything else, opened and written in place
    } way = Way::Replace;
    std::filesystem::path file;     // Replace: the file the links lead to
    bool followed = false;          // Replace: `file` was reached through a link
    std::optional<unsigned> mode;   // Replace: the permission bits of the file there now
};

// Links in /proc (a descriptor's link, /proc/self) name open files, not
// paths: what they lead to can only be reached by opening the link itself.
bool in_procfs(const std::filesystem::path& folder) {
    struct statfs fs{};
    return ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows the links at `target` to what the output really writes. A path
// that cannot be looked at is left to the commit's own steps, which report
// it with their usual messages.
std::expected<Destination, WriteError> destination_of(const std::filesystem::path& target) {
    std::filesystem::path at = target;
    for (int hop = 0;; ++hop) {
        struct stat st{};
        if (::lstat(at.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            return Destination{Destination::Way::Replace, std::move(at), hop > 0, std::nullopt};
        }
        if (S_ISREG(st.st_mode)) {
            return Destination{Destination::Way::Replace, std::move(at), hop > 0, st.st_mode & 0777u};
        }
        if (!S_ISLNK(st.st_mode) || in_procfs(folder_of(at))) return Destination{Destination::Way::Stream, {}, false, {}};
        if (hop == kMaxLinkHops) return std::unexpected(WriteError::io(target, os_error(ELOOP)));
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) return std::unexpected(WriteError::io(target, ec));
        // Joined, never normalised: ".." after a linked folder is the kernel's to resolve.
        at = next.is_absolute() || at.parent_path().empty() ? next : at.parent_path() / next;
        // A link ending in "/" names a folder, which no file can replace.
        if (!names_a_file(at)) return std::unexpected(WriteError::io(target, os_error(EISDIR)));
    }
}

std::expected<std::vector<Destination>, WriteError> destinations_of(std::span<const std::filesystem::path> outputs) {
    std::vector<Destination> out;
    out.reserve(outputs.size());
    for (const std::filesystem::path& output : outputs) {
        if (!names_a_file(output)) return std::unexpected(no_file_name(output));
        auto destination = destination_of(output);
        if (!destination) return std::unexpected(std::move(destination.error()));
        out.push_back(std::move(*destination));
    }
    return out;
}

// check_outputs over outputs already followed to their destinations.
std::expected<void, WriteError> check_destinations(std::span<const std::filesystem::path> outputs,
                                                   std::span<const Destination> destinations,
                                                   std::span<const std::filesystem::path> inputs) {
    FirstNamed input_at;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The entry itself, and the file it leads to when it is a link.
        input_at.try_emplace(file_key(inputs[i], false), i);
        input_at.try_emplace(file_key(inputs[i], true), i);
    }
    FirstNamed output_at;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::filesystem::path& output = outputs[i];
        const Destination& destination = destinations[i];
        // The entry the path names, and the file really written when links lead elsewhere.
        std::array<FileKey, 2> keys{file_key(output, false), FileKey{}};
        std::size_t key_count = 1;
        if (destination.way == Destination::Way::Stream || destination.followed) {
            keys[1] = destination.way == Destination::Way::Stream ? file_key(output, true)
                                                                  : file_key(destination.file, false);
            if (compare_keys(keys[0], keys[1]) != 0) key_count = 2;
        }
        for (std::size_t k = 0; k < key_count; ++k) {
            // Earlier outputs are all distinct, so at most one names this file.
            if (const auto earlier = output_at.find(keys[k]); earlier != output_at.end()) {
                return std::unexpected(conflict<WK::RepeatedOutput>(output, outputs[earlier->second]));
            }
            if (const auto input = input_at.find(keys[k]); input != input_at.end()) {
                return std::unexpected(conflict<WK::SameAsInput>(output, inputs[input->second]));
            }
        }
        for (std::size_t k = 0; k < key_count; ++k) output_at.emplace(std::move(keys[k]), i);
    }
    return {};
}

// The steps of OutputSet::commit and their undoing, every file-system call
// going through `ops`.
class Commit {
public:
    Commit(const FileOps& ops, std::string_view backup_suffix) : ops_(ops), backup_suffix_(backup_suffix) {}
    Commit(const Commit&) = delete;
    Commit& operator=(const Commit&) = delete;
    // Left by an exception: undone like a failed step.
    ~Commit() {
        if (!settled_) static_cast<void>(roll_back(WriteError{}));
    }

    // One output: `named` as given, its bytes going where `destination` says.
    void add(const std::filesystem::path& named, Destination&& destination, std::string_view bytes) {
        Item& item = items_.emplace_back();
        item.named = &named;
        item.stream = destination.way == Destination::Way::Stream;
        item.target = std::move(destination.file);
        item.mode = destination.mode;
        item.bytes = bytes;
    }

    // The folder and its missing ancestors; those made are removed on failure.
    std::expected<void, WriteError> make_folders(const std::filesystem::path& folder) {
        if (folder.empty()) return {};
        std::vector<std::filesystem::path> missing;
        struct stat st{};
        for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
            if (::stat(p.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return std::unexpected(WriteError::io(p, os_error(ENOTDIR)));
                break;
            }
            if (errno != ENOENT) return std::unexpected(WriteError::io(p, os_error(errno)));
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        // Outermost first, so that removal in reverse goes innermost first.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            const long made = ops_.mkdir(*it);
            if (made == 0) {
                made_folders_.push_back(*it);
            } else if (made != failed(EEXIST)) {
                return fail(*it, made);
            }
        }
        return {};
    }

    // The whole file in a new temporary file beside the target, with the
    // permission bits of the file it will replace.
    std::expected<void, WriteError> prepare(std::size_t i) {
        Item& item = items_[i];
        std::filesystem::path temp;
        long fd = failed(EEXIST);
        for (int attempt = 0; attempt < kNameAttempts && fd == failed(EEXIST); ++attempt) {
            temp = sibling_path(item.target, "tmp");
            fd = ops_.create_exclusive(temp);
        }
        if (fd < 0) return fail(*item.named, fd);
        item.temp = std::move(temp);
        const int handle = static_cast<int>(fd);
        const auto give_up = [&](long err) {
            static_cast<void>(ops_.close(handle));
            return fail(*item.named, err);
        };
        struct stat st{};
        if (::fstat(handle, &st) != 0) return give_up(failed(errno));
        item.device = st.st_dev;
        if (const long r = write_all(handle, item.bytes); r < 0) return give_up(r);
        if (item.mode) {
            if (const long r = ops_.chmod(handle, *item.mode); r < 0) return give_up(r);
        }
        if (const long r = ops_.close(handle); r < 0) return fail(*item.named, r);
        return {};
    }

    // Renames the temporary file onto its target, keeping the previous file
    // under a backup name until the commit is finished.
    std::expected<void, WriteError> replace(std::size_t i) {
        Item& item = items_[i];
        struct stat st{};
        if (::lstat(item.target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(*item.named, failed(EISDIR));
            if (auto kept = keep_previous(item); !kept) return kept;
        } else if (errno != ENOENT) {
            return fail(*item.named, failed(errno));
        }
        if (const long r = ops_.rename(item.temp, item.target, false); r < 0) return fail(*item.named, r);
        item.replaced = true;
        return {};
    }

    // The bytes written straight into what the path names; the file there
    // is neither created nor replaced.
    std::expected<void, WriteError> stream(std::size_t i) {
        const Item& item = items_[i];
        const long fd = ops_.open_existing(*item.named);
        if (fd < 0) return fail(*item.named, fd);
        const int handle = static_cast<int>(fd);
        if (const long r = write_all(handle, item.bytes); r < 0) {
            static_cast<void>(ops_.close(handle));
            return fail(*item.named, r);
        }
        if (const long r = ops_.close(handle); r < 0) return fail(*item.named, r);
        return {};
    }

    // Each file system holding a temporary file, once, through the folder of
    // the first file on it: the cost is one call per file system, however
    // many files and folders the command writes.
    std::expected<void, WriteError> sync_file_systems() {
        std::vector<dev_t> synced;
        for (const Item& item : items_) {
            if (item.temp.empty() || std::find(synced.begin(), synced.end(), item.device) != synced.end()) continue;
            const std::filesystem::path folder = folder_of(item.target);
            if (const long r = ops_.sync_fs(folder); r < 0) return fail(folder, r);
            synced.push_back(item.device);
        }
        return {};
    }

    // Whether the i-th output is written in place rather than replaced.
    bool streams(std::size_t i) const { return items_[i].stream; }
    // The file the i-th output replaces, its links followed.
    const std::filesystem::path& target(std::size_t i) const { return items_[i].target; }

    // The commit is done: the previous files go. One that cannot be deleted
    // stays; the targets already hold their new contents.
    void drop_backups() {
        settled_ = true;
        for (const Item& item : items_) {
            if (!item.backup.empty()) static_cast<void>(ops_.unlink(item.backup));
        }
    }

    // Puts every target back as it was, removes what the commit made, and
    // returns `error` with a cause for each previous file left in its backup.
    // What was streamed stays written.
    WriteError roll_back(WriteError error) {
        settled_ = true;
        std::vector<std::string> unrestored;
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
            const Item& item = *it;
            if (item.replaced || item.moved_aside) {
                if (item.backup.empty()) {
                    static_cast<void>(ops_.unlink(item.target));
                } else if (ops_.rename(item.backup, item.target, false) < 0) {
                    unrestored.push_back(fmt::format("{}: could not be restored; its previous content is in {}",
                                                     display_path(item.target), display_path(item.backup)));
                }
            } else if (!item.backup.empty()) {
                static_cast<void>(ops_.unlink(item.backup));
            }
            if (!item.replaced && !item.temp.empty()) static_cast<void>(ops_.unlink(item.temp));
        }
        for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
            static_cast<void>(ops_.rmdir(*it));
        }
        for (auto it = unrestored.rbegin(); it != unrestored.rend(); ++it) {
            error.cause = std::make_shared<const ErrorCause>(ErrorCause{std::move(*it), error.cause});
        }
        return error;
    }

private:
    struct Item {
        const std::filesystem::path* named = nullptr;  // the output as given, which errors name
        std::filesystem::path target;  // the file committed: `named` with its links followed
        std::string_view bytes;
        std::optional<unsigned> mode;  // of the file replaced
        bool stream = false;           // written in place at `named`, not through `target`
        std::filesystem::path temp;    // once this commit has created it
        dev_t device = 0;              // of the temporary file
        std::filesystem::path backup;  // the previous file under its second name, when there was one
        bool moved_aside = false;      // the backup is the previous file renamed, not a second link
        bool replaced = false;         // the temporary file is now the target
    };

    static std::unexpected<WriteError> fail(const std::filesystem::path& path, long err) {
        return std::unexpected(WriteError::io(path, os_error(static_cast<int>(-err))));
    }

    // All of `bytes`: 0, or the negated errno of the call that failed.
    long write_all(int fd, std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const long n = ops_.write(fd, bytes.substr(done));
            if (n < 0) return n;
            // A write that makes no progress would never finish.
            if (n == 0) return failed(EIO);
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // A second link to the previous file under a fresh name, or the file
    // itself moved there; an existing file of that name is never replaced.
    std::expected<void, WriteError> keep_previous(Item& item) {
        long r = failed(EEXIST);
        for (int attempt = 0; attempt < kNameAttempts && r == failed(EEXIST); ++attempt) {
            std::filesystem::path backup = sibling_path(item.target, backup_suffix_);
            r = ops_.link(item.target, backup);
            if (r < 0 && links_unsupported(static_cast<int>(-r))) {
                r = ops_.rename(item.target, backup, true);
                item.moved_aside = r == 0;
            }
            if (r == 0) item.backup = std::move(backup);
        }
        if (r < 0) return fail(*item.named, r);
        return {};
    }

    const FileOps& ops_;
    std::string_view backup_suffix_;
    std::vector<Item> items_;
    std::vector<std::filesystem::path> made_folders_;
    bool settled_ = false;  // finished or rolled back
};

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> read_file_bytes(const std::filesystem::path& path,
                                                                  std::uint64_t max_bytes) {
    if (paths::holds_nul(path.native())) {
        return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument), std::string(paths::kNulInPath)});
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

std::filesystem::path sibling_path(const std::filesystem::path& target, std::string_view suffix) {
    // Room for the dots, the process id, the counter and the suffix within
    // the usual 255-byte limit of a file name.
    constexpr std::size_t kNameBytes = 160;
    const std::uint64_t n = g_sibling_counter.fetch_add(1, std::memory_order_relaxed);
    std::string name = display_path(target.filename());
    if (name.size() > kNameBytes) name.resize(kNameBytes);
    std::filesystem::path out = target;
    out.replace_filename(fmt::format(".{}.{}.{}.{}", name, ::getpid(), n, suffix));
    return out;
}

const FileOps& FileOps::system() {
    using Path = std::filesystem::path;
    const auto status = [](int r) -> long { return r == 0 ? 0 : failed(errno); };
    static const FileOps ops{
        .mkdir = [status](const Path& p) { return status(::mkdir(p.c_str(), 0777)); },
        .rmdir = [status](const Path& p) { return status(::rmdir(p.c_str())); },
        .create_exclusive =
            [](const Path& p) -> long {
                int fd = -1;
                do {
                    fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
                } while (fd < 0 && errno == EINTR);
                return fd >= 0 ? fd : failed(errno);
            },
        .open_existing =
            [](const Path& p) -> long {
                int fd = -1;
                do {
                    fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
                } while (fd < 0 && errno == EINTR);
                return fd >= 0 ? fd : failed(errno);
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
        .close = [status](int fd) { return status(::close(fd)); },
        .link = [status](const Path& from,
                         const Path& to) { return status(::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0)); },
        .rename =
            [status](const Path& from, const Path& to, bool exclusive) {
                return status(exclusive ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                                        : ::rename(from.c_str(), to.c_str()));
            },
        .unlink = [status](const Path& p) { return status(::unlink(p.c_str())); },
        .sync_fs =
            [](const Path& folder) -> long {
                const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dfd < 0) return failed(errno);
                const long out = ::syncfs(dfd) == 0 ? 0 : failed(errno);
                ::close(dfd);
                return out;
            },
    };
    return ops;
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

std::expected<void, WriteError> check_outputs(std::span<const std::filesystem::path> outputs,
                                              std::span<const std::filesystem::path> inputs) {
    auto destinations = destinations_of(outputs);
    if (!destinations) return std::unexpected(std::move(destinations.error()));
    return check_destinations(outputs, *destinations, inputs);
}

std::uint64_t file_key_comparisons() { return g_key_comparisons.load(std::memory_order_relaxed); }

void OutputSet::add(std::filesystem::path target, std::string_view bytes) {
    pending_.push_back(Pending{std::move(target), bytes});
}

void OutputSet::add(std::filesystem::path target, std::span<const std::uint8_t> bytes) {
    add(std::move(target), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<void, WriteError> OutputSet::commit(std::span<const std::filesystem::path> inputs,
                                                  const CommitOptions& options) {
    const std::vector<Pending> items = std::move(pending_);
    pending_.clear();
    std::vector<std::filesystem::path> targets;
    targets.reserve(items.size());
    for (const Pending& p : items) targets.push_back(p.target);
    auto destinations = destinations_of(targets);
    if (!destinations) return std::unexpected(std::move(destinations.error()));
    if (auto checked = check_destinations(targets, *destinations, inputs); !checked) return checked;

    Commit commit(options.ops != nullptr ? *options.ops : FileOps::system(), options.backup_suffix);
    for (std::size_t i = 0; i < items.size(); ++i) commit.add(targets[i], std::move((*destinations)[i]), items[i].bytes);
    const auto steps = [&]() -> std::expected<void, WriteError> {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (commit.streams(i)) continue;
            if (auto made = commit.make_folders(commit.target(i).parent_path()); !made) return made;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (commit.streams(i)) continue;
            if (auto written = commit.prepare(i); !written) return written;
        }
        // Stored before any of them takes its file's name, so no name ever
        // shows a file cut short by a crash.
        if (auto synced = commit.sync_file_systems(); !synced) return synced;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (auto put = commit.streams(i) ? commit.stream(i) : commit.replace(i); !put) return put;
        }
        return commit.sync_file_systems();
    };
    if (auto done = steps(); !done) return std::unexpected(commit.roll_back(std::move(done.error())));
    commit.drop_backups();
    return {};
}

std::expected<void, WriteError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    OutputSet set;
    set.add(path, bytes);
    return set.commit();
}

std::expected<void, WriteError> write_file_atomic(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes) {
    return write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qenc::files
