#include "core/files.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <compare>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/bytes.hpp"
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

// Errors of a change the process is not allowed to make, or that the file
// system does not know: the file keeps what it has.
bool not_allowed(long r) {
    return r == failed(EPERM) || r == failed(EACCES) || r == failed(EINVAL) || r == failed(EOPNOTSUPP);
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Symbolic links followed before an output gives up, as the kernel does.
constexpr int kMaxLinkHops = 40;

// The extended attribute that holds a file's POSIX access list.
constexpr const char* kAccessList = "system.posix_acl_access";
// File capabilities: writing into a file drops them, as it drops the
// set-user-id bit, so new content never takes them over.
constexpr std::string_view kCapabilities = "security.capability";

struct Attribute {
    std::string name;
    std::string value;
};

// What the new file takes over from the regular file it replaces.
struct Previous {
    unsigned mode = 0;  // the permission bits
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<Attribute> attributes;  // the extended attributes, the access list among them
    bool attributes_known = true;       // false: whether it had an access list could not be read
};

// The permission bits that give nobody more than the access list `list`
// gave, for a file that cannot take the list itself: the owning group gets
// what its entry allowed within the mask, named users and groups nothing.
// Without a readable list the owning group gets nothing.
unsigned strict_mode(unsigned mode, const Previous& previous) {
    constexpr std::uint16_t kGroupEntry = 0x04;
    constexpr std::uint16_t kMaskEntry = 0x10;
    constexpr std::size_t kHeader = 4;
    constexpr std::size_t kEntry = 8;
    unsigned group = 0;
    for (const Attribute& a : previous.attributes) {
        if (a.name != kAccessList) continue;
        const auto entries = std::span(reinterpret_cast<const std::uint8_t*>(a.value.data()), a.value.size());
        unsigned group_entry = 0;
        unsigned mask = 07;
        for (std::size_t at = kHeader; at + kEntry <= entries.size(); at += kEntry) {
            const std::uint16_t tag = bytes::read_le<std::uint16_t>(entries, at).value_or(0);
            const unsigned perm = bytes::read_le<std::uint16_t>(entries, at + 2).value_or(0) & 07u;
            if (tag == kGroupEntry) group_entry = perm;
            if (tag == kMaskEntry) mask = perm;
        }
        group = group_entry & mask;
    }
    return (mode & ~070u) | (group << 3);
}

// A command writing into many folders holds one descriptor for each: the
// soft limit on descriptors is raised to the hard one when it is reached.
bool raise_descriptor_limit() {
    static std::atomic<bool> raised{false};
    if (raised.exchange(true)) return false;
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A folder by a descriptor that only names it (O_PATH): enough to look at,
// create, link, rename and remove the files in it.
int open_folder(int dir, const char* name, bool follow) {
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::openat(dir, name, flags);
    if (fd < 0 && errno == EMFILE && raise_descriptor_limit()) fd = ::openat(dir, name, flags);
    return fd;
}

// The folders one commit works in, each held open once: every step on a
// file goes through its folder's descriptor, so a folder on the path that
// is renamed or replaced by a link meanwhile never receives what was meant
// for the one looked at.
class Folders {
public:
    Folders() = default;
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
    ~Folders() {
        for (const int fd : fds_) ::close(fd);
    }

    // Takes `fd`: the descriptor held for that folder, `fd` or an earlier one.
    int keep(int fd) {
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            fds_.push_back(fd);
            return fd;
        }
        const auto [at, added] = by_identity_.try_emplace(std::pair{st.st_dev, st.st_ino}, fd);
        if (added) {
            fds_.push_back(fd);
        } else {
            ::close(fd);
        }
        return at->second;
    }

private:
    std::map<std::pair<dev_t, ino_t>, int> by_identity_;
    std::vector<int> fds_;
};

// Where one output's bytes go.
struct Destination {
    enum class Way : std::uint8_t {
        Replace,  // a regular file (or none yet) committed through a temporary file
        Stream,   // anything else, opened and written in place
    } way = Way::Replace;
    std::filesystem::path file;        // the path the links lead to, as messages show it
    bool followed = false;             // `file` was reached through a link
    std::optional<Previous> previous;  // Replace: the file there now
    std::string name;                  // the file's name in its folder
    int folder = -1;                   // the folder held open; -1 while it is still to be made
    bool follow = false;               // Stream: the name is a link of /proc, opened through
    // A folder that is still to be made: the last one that exists, and the
    // names below it (with "." and ".." as written).
    int base = -1;
    std::filesystem::path base_shown;
    std::vector<std::string> missing;
    int walk_error = 0;  // a folder on the way that exists but cannot be entered
};

// Links in /proc (a descriptor's link, /proc/self) name open files, not
// paths: what they lead to can only be reached by opening the link itself.
bool in_procfs(int folder) {
    struct statfs fs{};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The kernel's link protection, applied whatever the machine's setting: in
// a sticky folder anyone may write to, a link is followed only when it
// belongs to this process's user or to the folder's owner, so that another
// user's link there cannot send an output onto someone else's file.
bool link_may_be_followed(int folder, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    struct stat dir{};
    if (::fstat(folder, &dir) != 0) return false;
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return dir.st_uid == link.st_uid;
}

WriteError foreign_link(const std::filesystem::path& link) {
    return WriteError::io(link, IoError{os_error(EACCES).code,
                                        "link not followed: it belongs to another user, in a sticky folder anyone "
                                        "may write to"});
}

std::expected<std::string, int> read_link(int dir, const char* name) {
    std::string out(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name, out.data(), out.size());
        if (n < 0) return std::unexpected(errno);
        if (static_cast<std::size_t>(n) < out.size()) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
        out.resize(out.size() * 2);
    }
}

// The names of `path` onto `pending`, a stack whose next name is at its
// back; empty names (of "//" and a leading "/") are left out.
void push_names(std::string_view path, std::vector<std::string>& pending) {
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start) pending.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        end = slash;
    }
}

// The extended attributes of `fd`, all read or none; nothing for a file
// system without them.
bool list_attributes(int fd, std::vector<Attribute>& out) {
    std::string names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE || attempt == 3) return false;
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = std::min(names.find('\0', at), names.size());
        Attribute attribute{names.substr(at, end - at), {}};
        at = end + 1;
        bool read = false;
        for (int attempt = 0; attempt < 4 && !read; ++attempt) {
            const ssize_t size = ::fgetxattr(fd, attribute.name.c_str(), nullptr, 0);
            if (size < 0 && errno == ENODATA) break;  // removed meanwhile
            if (size < 0) return false;
            attribute.value.resize(static_cast<std::size_t>(size));
            const ssize_t got = ::fgetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size());
            if (got >= 0) {
                attribute.value.resize(static_cast<std::size_t>(got));
                read = true;
            } else if (errno != ERANGE) {
                return false;
            }
        }
        if (read) out.push_back(std::move(attribute));
    }
    return true;
}

// The regular file `name` in `folder` that an output will replace, as
// `st` shows it; with `attributes`, its extended attributes too, read
// through the file itself (whose own look then counts). A file the process
// may not read still shows its access list, which needs no permission.
Previous look_at_previous(int folder, const std::string& name, const struct stat& st, bool attributes) {
    Previous previous{st.st_mode & 0777u, st.st_uid, st.st_gid, {}, true};
    if (!attributes) return previous;
    Fd file;
    file.fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened{};
    if (file.fd >= 0 && ::fstat(file.fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        previous = Previous{opened.st_mode & 0777u, opened.st_uid, opened.st_gid, {}, true};
        if (list_attributes(file.fd, previous.attributes)) return previous;
    } else if (file.fd < 0 && errno == EACCES) {
        const std::string path = fmt::format("/proc/self/fd/{}/{}", folder, name);
        std::string list(4096, '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), kAccessList, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            previous.attributes.push_back(Attribute{kAccessList, std::move(list)});
            return previous;
        }
        if (errno == ENODATA || errno == ENOTSUP) return previous;
    }
    previous.attributes.clear();
    previous.attributes_known = false;
    return previous;
}

// Follows the links at `target` to what the output really writes, name by
// name from the folder it starts in, each folder entered through the one
// before it, and holds the output's folder open in `folders`. A folder on
// the way that cannot be entered is left to the commit's own steps, which
// report it with their usual messages; `attributes` also reads the
// extended attributes of the file to be replaced.
std::expected<Destination, WriteError> destination_of(const std::filesystem::path& target, Folders& folders,
                                                      bool attributes) {
    Destination out;
    out.file = target;
    Fd dir;
    std::filesystem::path shown;  // the folder `dir` as messages show it
    const auto start_at = [&](bool root) -> std::expected<void, WriteError> {
        if (dir.fd >= 0) ::close(dir.fd);
        dir.fd = open_folder(AT_FDCWD, root ? "/" : ".", true);
        if (dir.fd < 0) return std::unexpected(WriteError::io(target, os_error(errno)));
        shown = root ? std::filesystem::path("/") : std::filesystem::path();
        return {};
    };
    if (auto started = start_at(target.is_absolute()); !started) return std::unexpected(started.error());
    std::vector<std::string> pending;
    push_names(target.native(), pending);
    int hops = 0;
    // The text of the link `name` in `dir`, with its names next in line.
    const auto follow = [&](const std::string& name, const struct stat& st,
                            const std::filesystem::path& link) -> std::expected<std::string, WriteError> {
        if (!link_may_be_followed(dir.fd, st)) return std::unexpected(foreign_link(link));
        if (++hops > kMaxLinkHops) return std::unexpected(WriteError::io(target, os_error(ELOOP)));
        auto text = read_link(dir.fd, name.c_str());
        if (!text) return std::unexpected(WriteError::io(target, os_error(text.error())));
        return std::move(*text);
    };
    const auto go_on_with = [&](const std::string& text) -> std::expected<void, WriteError> {
        push_names(text, pending);
        if (text.starts_with('/')) return start_at(true);
        return {};
    };
    // A folder replaced by a link between its look and its opening is looked at again.
    int retries = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        struct stat st{};
        if (pending.empty()) {
            const bool found = ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (found && S_ISLNK(st.st_mode) && !in_procfs(dir.fd)) {
                auto text = follow(name, st, out.file);
                if (!text) return std::unexpected(text.error());
                // Joined, never normalised: ".." after a linked folder is the kernel's to resolve.
                const std::filesystem::path next(*text);
                out.file = next.is_absolute() || out.file.parent_path().empty() ? next : out.file.parent_path() / next;
                out.followed = true;
                // A link ending in "/" names a folder, which no file can replace.
                if (!names_a_file(out.file)) return std::unexpected(WriteError::io(target, os_error(EISDIR)));
                if (auto went = go_on_with(*text); !went) return std::unexpected(went.error());
                continue;
            }
            out.name = std::move(name);
            out.folder = folders.keep(std::exchange(dir.fd, -1));
            if (!found || S_ISDIR(st.st_mode)) return out;
            if (S_ISREG(st.st_mode)) {
                out.previous = look_at_previous(out.folder, out.name, st, attributes);
            } else {
                out.way = Destination::Way::Stream;
                out.follow = S_ISLNK(st.st_mode);
            }
            return out;
        }
        // A folder on the way.
        if (name == ".") continue;
        if (name != "..") {
            if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    out.walk_error = errno;
                    return out;
                }
                // Missing from here on: the commit makes it.
                out.base = folders.keep(std::exchange(dir.fd, -1));
                out.base_shown = std::move(shown);
                out.missing.push_back(std::move(name));
                while (pending.size() > 1) {
                    out.missing.push_back(std::move(pending.back()));
                    pending.pop_back();
                }
                out.name = std::move(pending.back());
                return out;
            }
            if (S_ISLNK(st.st_mode)) {
                auto text = follow(name, st, shown / name);
                if (!text) return std::unexpected(text.error());
                if (auto went = go_on_with(*text); !went) return std::unexpected(went.error());
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                out.walk_error = ENOTDIR;
                return out;
            }
        }
        const int next = open_folder(dir.fd, name.c_str(), name == "..");
        if (next < 0) {
            if ((errno == ENOTDIR || errno == ELOOP) && ++retries <= kMaxLinkHops) {
                pending.push_back(std::move(name));
                continue;
            }
            out.walk_error = errno;
            return out;
        }
        ::close(dir.fd);
        dir.fd = next;
        shown /= name;
    }
    // Only a path without a name gets here, which callers refuse first.
    return std::unexpected(no_file_name(target));
}

std::expected<std::vector<Destination>, WriteError> destinations_of(std::span<const std::filesystem::path> outputs,
                                                                    Folders& folders, bool attributes) {
    std::vector<Destination> out;
    out.reserve(outputs.size());
    for (const std::filesystem::path& output : outputs) {
        if (!names_a_file(output)) return std::unexpected(no_file_name(output));
        auto destination = destination_of(output, folders, attributes);
        if (!destination) return std::unexpected(std::move(destination.error()));
        out.push_back(std::move(*destination));
    }
    return out;
}

// The file a destination writes, as looked at through its folder.
FileKey destination_key(const Destination& destination) {
    struct stat st{};
    if (destination.folder < 0) return file_key(destination.file, false);
    if (::fstatat(destination.folder, destination.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return FileKey{FileKey::Form::Entry, st.st_dev, st.st_ino, {}, {}};
    }
    if (::fstat(destination.folder, &st) == 0) {
        return FileKey{FileKey::Form::InFolder, st.st_dev, st.st_ino, destination.name, {}};
    }
    return file_key(destination.file, false);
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
            keys[1] = destination.way == Destination::Way::Stream ? file_key(output, true) : destination_key(destination);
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

// A termination signal (SIGINT, SIGTERM, SIGHUP as a terminal or remote
// login closes, SIGQUIT) during a commit. While the commit
// waits in a system call (for the reader of a FIFO, a slow device, the
// disk) nothing is half-changed, and the handler undoes the commit at once;
// at any other moment it leaves the signal to the commit, which stops at
// its next step and rolls back as after a failure. Either way the process
// then ends as the signal would have ended it. One commit at a time is
// covered, on the thread that runs it.
class Commit;

std::atomic<const Commit*> g_signal_commit{nullptr};
std::atomic<long> g_signal_thread{0};
volatile std::sig_atomic_t g_commit_waits = 0;
volatile std::sig_atomic_t g_pending_signal = 0;

constexpr std::array<int, 4> kTerminationSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

long current_thread() { return ::syscall(SYS_gettid); }

void undo_for_signal(const Commit& commit);

void on_termination_signal(int sig) {
    const int saved_errno = errno;
    const Commit* const commit = g_signal_commit.load();
    const long thread = g_signal_thread.load();
    if (commit != nullptr && current_thread() != thread) {
        // Another thread of the process took it; the committing one acts on it.
        ::syscall(SYS_tgkill, ::getpid(), thread, sig);
    } else if (commit != nullptr && g_commit_waits == 0) {
        g_pending_signal = sig;
    } else {
        if (commit != nullptr) undo_for_signal(*commit);
        // The signal is blocked while its handler runs: back at its default
        // action, it ends the process as soon as the handler returns.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    errno = saved_errno;
}

[[noreturn]] void end_as_signalled(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

// The handler in place for as long as one commit runs, over the default
// action only: a signal the process ignores stays ignored, and a handler of
// its own stays in place.
class SignalCover {
public:
    explicit SignalCover(const Commit& commit) {
        const Commit* none = nullptr;
        if (!g_signal_commit.compare_exchange_strong(none, &commit)) return;  // another thread's commit
        g_signal_thread = current_thread();
        g_pending_signal = 0;
        covering_ = true;
        struct sigaction ours{};
        ours.sa_handler = on_termination_signal;
        sigemptyset(&ours.sa_mask);
        for (const int sig : kTerminationSignals) sigaddset(&ours.sa_mask, sig);
        ours.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
            struct sigaction before{};
            if (::sigaction(kTerminationSignals[i], nullptr, &before) != 0) continue;
            if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) continue;
            installed_[i] = ::sigaction(kTerminationSignals[i], &ours, nullptr) == 0;
        }
    }
    SignalCover(const SignalCover&) = delete;
    SignalCover& operator=(const SignalCover&) = delete;
    ~SignalCover() {
        if (const int sig = release(); sig != 0) end_as_signalled(sig);
    }

    bool covering() const { return covering_; }

    // The default actions back; the signal left to the commit, 0 when none.
    int release() {
        if (!covering_) return 0;
        covering_ = false;
        for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
            if (installed_[i]) ::signal(kTerminationSignals[i], SIG_DFL);
        }
        g_signal_commit.store(nullptr);
        const int sig = g_pending_signal;
        g_pending_signal = 0;
        return sig;
    }

private:
    bool covering_ = false;
    std::array<bool, kTerminationSignals.size()> installed_{};
};

// The steps of OutputSet::commit and their undoing, every file-system call
// going through `ops` and every file named within the folder the commit
// holds open for it.
class Commit {
public:
    Commit(const FileOps& ops, const CommitOptions& options, Folders& folders, std::size_t outputs)
        : ops_(ops), backup_suffix_(options.backup_suffix), patience_(options.stream_patience), folders_(folders) {
        items_.reserve(outputs);
    }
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
        item.bytes = bytes;
        take(item, std::move(destination));
    }

    // A termination signal came that the commit must stop for.
    bool interrupted() const { return cover_.covering() && g_pending_signal != 0; }
    static std::unexpected<WriteError> stop() { return std::unexpected(WriteError{}); }

    // The signal cover ends; a signal the commit stopped for ends the process.
    void end_signal_cover() {
        if (const int sig = cover_.release(); sig != 0) end_as_signalled(sig);
    }

    // The output's folder with its missing ancestors, each made in the one
    // before it; those made are removed on failure.
    std::expected<void, WriteError> make_folders(std::size_t i) {
        Item& item = items_[i];
        if (item.folder >= 0) return {};
        if (item.walk_error != 0) return fail(folder_of(item.target), failed(item.walk_error));
        int dir = item.base;
        std::filesystem::path shown = item.base_shown;
        // The folders entered below the base, so that ".." goes back up through them.
        std::vector<int> entered;
        for (const std::string& name : item.missing) {
            if (name == ".") continue;
            if (name == "..") {
                if (!entered.empty()) {
                    entered.pop_back();
                    dir = entered.empty() ? item.base : entered.back();
                } else {
                    const int up = open_folder(dir, "..", true);
                    if (up < 0) return fail(shown / name, failed(errno));
                    dir = folders_.keep(up);
                }
                shown /= name;
                continue;
            }
            shown /= name;
            const long made = ops_.mkdir(dir, name.c_str());
            if (made == 0) {
                made_folders_.push_back(Made{dir, name});
            } else if (made != failed(EEXIST)) {
                return fail(shown, made);
            }
            const int next = open_folder(dir, name.c_str(), false);
            if (next < 0) return fail(shown, failed(errno == ELOOP ? ENOTDIR : errno));
            dir = folders_.keep(next);
            entered.push_back(dir);
        }
        item.folder = dir;
        return {};
    }

    // The whole file in a new temporary file beside the target, with the
    // permission bits, access list, extended attributes, owner and group of
    // the file it will replace.
    std::expected<void, WriteError> prepare(std::size_t i) {
        Item& item = items_[i];
        std::string temp;
        long fd = failed(EEXIST);
        bool folder_remade = false;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            temp = sibling_path(std::filesystem::path(item.name), "tmp").native();
            fd = ops_.create_exclusive(item.folder, temp.c_str());
            if (fd == failed(ENOENT) && !folder_remade) {
                // The folder was there a moment ago: another writer that had
                // made it gave up and removed it. The path is looked at anew.
                folder_remade = true;
                auto again = destination_of(*item.named, folders_, true);
                if (!again) return std::unexpected(std::move(again.error()));
                if (again->way != Destination::Way::Replace) return fail(*item.named, fd);
                take(item, std::move(*again));
                if (auto made = make_folders(i); !made) return made;
                continue;
            }
            if (fd != failed(EEXIST)) break;
        }
        if (fd == failed(EACCES) && writable_in_place(item)) return {};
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
        item.inode = st.st_ino;
        if (const long r = waiting([&] { return write_all(handle, item.bytes, nullptr); }); r < 0) return give_up(r);
        if (item.previous) {
            // The owner before the attributes and the permission bits: a
            // change of owner drops file capabilities and some mode bits.
            if (const long r = keep_owner(handle, *item.previous, st); r < 0) return give_up(r);
            const auto mode = keep_attributes(handle, *item.previous);
            if (!mode) return give_up(mode.error());
            if (const long r = ops_.chmod(handle, *mode); r < 0) return give_up(r);
        }
        if (const long r = ops_.close(handle); r < 0) return fail(*item.named, r);
        return {};
    }

    // Renames the temporary file onto its target, keeping the previous file
    // under a backup name until the commit is finished.
    std::expected<void, WriteError> replace(std::size_t i) {
        Item& item = items_[i];
        struct stat st{};
        if (::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(*item.named, failed(EISDIR));
            if (auto kept = keep_previous(item); !kept) return kept;
        } else if (errno != ENOENT) {
            return fail(*item.named, failed(errno));
        }
        if (const long r = ops_.rename(item.folder, item.temp.c_str(), item.name.c_str(), false); r < 0) {
            return fail(*item.named, r);
        }
        item.replaced = true;
        return {};
    }

    // The bytes written straight into what the path names; the file there
    // is neither created nor replaced.
    std::expected<void, WriteError> stream(std::size_t i) {
        const Item& item = items_[i];
        const long fd = waiting(
            [&] { return ops_.open_existing(item.folder, item.name.c_str(), patience_.has_value(), item.follow); });
        if (fd < 0) {
            struct stat st{};
            if (patience_ && fd == failed(ENXIO) && ::fstatat(item.folder, item.name.c_str(), &st, 0) == 0 &&
                S_ISFIFO(st.st_mode)) {
                return std::unexpected(WriteError::io(*item.named, IoError{os_error(ENXIO).code, "no reader"}));
            }
            return fail(*item.named, fd);
        }
        const int handle = static_cast<int>(fd);
        bool stalled = false;
        if (const long r = waiting([&] { return write_all(handle, item.bytes, &stalled); }); r < 0) {
            static_cast<void>(ops_.close(handle));
            if (stalled) {
                return std::unexpected(
                    WriteError::io(*item.named, IoError{os_error(ETIMEDOUT).code, "the reader stopped reading"}));
            }
            return fail(*item.named, r);
        }
        if (const long r = ops_.close(handle); r < 0) return fail(*item.named, r);
        return {};
    }

    // Each file system holding a temporary file or a file written in place,
    // once, through the folder of the first file on it: the cost is one call
    // per file system, however many files and folders the command writes.
    std::expected<void, WriteError> sync_file_systems() {
        std::vector<dev_t> synced;
        for (const Item& item : items_) {
            if (item.temp.empty() && !item.in_place) continue;
            if (std::find(synced.begin(), synced.end(), item.device) != synced.end()) continue;
            if (const long r = waiting([&] { return ops_.sync_fs(item.folder); }); r < 0) {
                return fail(folder_of(item.target), r);
            }
            synced.push_back(item.device);
        }
        return {};
    }

    // Whether the i-th output is written in place rather than replaced.
    bool streams(std::size_t i) const { return items_[i].stream || items_[i].in_place; }

    // The commit is done: the previous files go. One that cannot be deleted
    // stays; the targets already hold their new contents.
    void drop_backups() {
        settled_ = true;
        for (const Item& item : items_) {
            if (!item.backup.empty()) static_cast<void>(ops_.unlink(item.folder, item.backup.c_str()));
        }
    }

    // Puts every target back as it was, removes what the commit made, and
    // returns `error` with a cause for each previous file left in its backup.
    // What was written in place stays written.
    WriteError roll_back(WriteError error) {
        settled_ = true;
        std::vector<std::size_t> unrestored;
        undo(ops_, &unrestored);
        for (auto it = unrestored.rbegin(); it != unrestored.rend(); ++it) {
            const Item& item = items_[*it];
            error.cause = std::make_shared<const ErrorCause>(
                ErrorCause{fmt::format("{}: could not be restored; its previous content is in {}",
                                       display_path(item.target), display_path(folder_of(item.target) / item.backup)),
                           error.cause});
        }
        return error;
    }

    // roll_back's file-system steps through `ops`, last output first, each
    // in the folder where the commit made or renamed the file. Calls nothing
    // else that could allocate or take a lock, so that a signal's handler
    // can run it; `unrestored`, when given, receives the outputs whose
    // previous file stays in its backup.
    void undo(const FileOps& ops, std::vector<std::size_t>* unrestored) const {
        for (std::size_t k = items_.size(); k-- > 0;) {
            const Item& item = items_[k];
            if (item.replaced && !holds_ours(item)) {
                // Another writer's file took the name after this one's: it stays.
                if (!item.backup.empty()) static_cast<void>(ops.unlink(item.folder, item.backup.c_str()));
            } else if (item.replaced || item.moved_aside) {
                if (item.backup.empty()) {
                    static_cast<void>(ops.unlink(item.folder, item.name.c_str()));
                } else if (ops.rename(item.folder, item.backup.c_str(), item.name.c_str(), false) < 0 &&
                           unrestored != nullptr) {
                    unrestored->push_back(k);
                }
            } else if (!item.backup.empty()) {
                static_cast<void>(ops.unlink(item.folder, item.backup.c_str()));
            }
            if (!item.replaced && !item.temp.empty()) static_cast<void>(ops.unlink(item.folder, item.temp.c_str()));
        }
        for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
            static_cast<void>(ops.rmdir(it->parent, it->name.c_str()));
        }
    }

private:
    struct Item {
        const std::filesystem::path* named = nullptr;  // the output as given, which errors name
        std::filesystem::path target;  // `named` with its links followed, as messages show it
        std::string_view bytes;
        std::optional<Previous> previous;  // the file replaced
        std::string name;              // the file's name in `folder`
        int folder = -1;               // held open; -1 until made
        int base = -1;                 // to make the folder: the last that exists, the names below it
        std::filesystem::path base_shown;
        std::vector<std::string> missing;
        int walk_error = 0;            // a folder on the way that cannot be entered
        bool stream = false;           // written in place through `name`, not replaced
        bool follow = false;           // stream: `name` is a link of /proc, opened through
        bool in_place = false;         // a regular file written in place: its folder refuses new files
        std::string temp;              // once this commit has created it, in `folder`
        dev_t device = 0;              // of the temporary file, or of the file written in place
        ino_t inode = 0;               // of the temporary file
        std::string backup;            // the previous file under its second name in `folder`, when there was one
        bool moved_aside = false;      // the backup is the previous file renamed, not a second link
        bool replaced = false;         // the temporary file is now the target
    };

    // A folder this commit made, by its name in the folder it was made in.
    struct Made {
        int parent = -1;
        std::string name;
    };

    static void take(Item& item, Destination&& destination) {
        item.stream = destination.way == Destination::Way::Stream;
        item.target = std::move(destination.file);
        item.previous = std::move(destination.previous);
        item.name = std::move(destination.name);
        item.folder = destination.folder;
        item.follow = destination.follow;
        item.base = destination.base;
        item.base_shown = std::move(destination.base_shown);
        item.missing = std::move(destination.missing);
        item.walk_error = destination.walk_error;
    }

    static std::unexpected<WriteError> fail(const std::filesystem::path& path, long err) {
        return std::unexpected(WriteError::io(path, os_error(static_cast<int>(-err))));
    }

    // Runs `call`, which may wait on the other end of an output or on the
    // disk for as long as they take; a termination signal meanwhile undoes
    // the commit at once.
    template <class Call>
    long waiting(Call&& call) {
        if (!cover_.covering()) return call();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_commit_waits = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // A signal taken just before was left to the commit.
        const long r = g_pending_signal != 0 ? failed(EINTR) : call();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_commit_waits = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return r;
    }

    // All of `bytes`: 0, or the negated errno of the call that failed. With
    // patience, a descriptor that takes nothing now (a full pipe) is waited
    // for that long at most; `stalled` then says it took nothing in time.
    long write_all(int fd, std::string_view bytes, bool* stalled) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const long n = ops_.write(fd, bytes.substr(done));
            if (n == failed(EAGAIN) && patience_) {
                pollfd p{fd, POLLOUT, 0};
                const auto ms = std::min<std::chrono::milliseconds::rep>(patience_->count(), INT_MAX);
                int ready = -1;
                do {
                    ready = ::poll(&p, 1, static_cast<int>(ms));
                } while (ready < 0 && errno == EINTR);
                if (ready < 0) return failed(errno);
                if (ready == 0) {
                    if (stalled != nullptr) *stalled = true;
                    return failed(ETIMEDOUT);
                }
                continue;
            }
            if (n < 0) return n;
            // A write that makes no progress would never finish.
            if (n == 0) return failed(EIO);
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // A regular file the process may write but not replace, its folder
    // refusing new files: written in place like a FIFO, its content
    // replaced.
    bool writable_in_place(Item& item) const {
        struct stat st{};
        if (!item.previous || ::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            return false;
        }
        if (::faccessat(item.folder, item.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return false;
        item.in_place = true;
        item.device = st.st_dev;
        return true;
    }

    // The replaced file's owner and group on the temporary file, as far as
    // the process may set them: one that may not give a file away keeps the
    // group where it may, and else the file stays its own.
    long keep_owner(int fd, const Previous& previous, const struct stat& mine) const {
        if (previous.uid == mine.st_uid && previous.gid == mine.st_gid) return 0;
        const bool other_owner = previous.uid != mine.st_uid;
        const auto refused = [](long r) { return r == failed(EPERM) || r == failed(EINVAL); };
        long r = ops_.chown(fd, other_owner ? previous.uid : FileOps::kUnchangedId, previous.gid);
        if (refused(r) && other_owner && previous.gid != mine.st_gid) {
            r = ops_.chown(fd, FileOps::kUnchangedId, previous.gid);
        }
        return refused(r) ? 0 : r;
    }

    // The replaced file's extended attributes on the temporary file, the
    // others where the process may set them; the permission bits to give
    // it. An access list that cannot be copied (or read) leaves bits that
    // give nobody more than the list gave; one the temporary file took from
    // its folder's default goes unless the replaced file's took its place.
    std::expected<unsigned, long> keep_attributes(int fd, const Previous& previous) const {
        bool has_list = false;
        bool list_kept = previous.attributes_known;
        for (const Attribute& attribute : previous.attributes) {
            if (attribute.name == kCapabilities) continue;
            const long r = ops_.set_xattr(fd, attribute.name.c_str(), attribute.value);
            if (attribute.name == kAccessList) {
                has_list = true;
                list_kept = r == 0;
            } else if (r < 0 && !not_allowed(r)) {
                return std::unexpected(r);
            }
        }
        // Nor may a list inherited from the folder stay when the replaced file's could not be set.
        if ((!has_list || !list_kept) && ::fgetxattr(fd, kAccessList, nullptr, 0) >= 0) {
            if (const long r = ops_.remove_xattr(fd, kAccessList); r < 0 && r != failed(ENODATA)) {
                return std::unexpected(r);
            }
        }
        return list_kept ? previous.mode : strict_mode(previous.mode, previous);
    }

    // Whether the target is still the file this commit renamed there.
    static bool holds_ours(const Item& item) {
        struct stat st{};
        return ::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == item.device &&
               st.st_ino == item.inode;
    }

    // A second link to the previous file under a fresh name, or the file
    // itself moved there; an existing file of that name is never replaced.
    // A previous file that another writer replaces meanwhile is not an
    // error: the one there now is kept instead, or none when the name is
    // gone.
    std::expected<void, WriteError> keep_previous(Item& item) {
        long r = failed(EEXIST);
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string backup = sibling_path(std::filesystem::path(item.name), backup_suffix_).native();
            r = ops_.link(item.folder, item.name.c_str(), backup.c_str());
            if (r < 0 && links_unsupported(static_cast<int>(-r))) {
                r = ops_.rename(item.folder, item.name.c_str(), backup.c_str(), true);
                item.moved_aside = r == 0;
            }
            if (r == 0) {
                item.backup = std::move(backup);
                return {};
            }
            if (r == failed(ENOENT)) {
                // The file looked at lost its name (linking a file renamed
                // over says so too); keep what holds the name now, if anything.
                struct stat st{};
                if (::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
                    return {};
                }
                continue;
            }
            if (r != failed(EEXIST)) break;
        }
        return fail(*item.named, r);
    }

    const FileOps& ops_;
    std::string_view backup_suffix_;
    std::optional<std::chrono::milliseconds> patience_;
    Folders& folders_;
    std::vector<Item> items_;
    std::vector<Made> made_folders_;
    bool settled_ = false;  // finished or rolled back
    // Last: in place while everything above exists.
    SignalCover cover_{*this};
};

void undo_for_signal(const Commit& commit) { commit.undo(FileOps::system(), nullptr); }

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
    const auto status = [](int r) -> long { return r == 0 ? 0 : failed(errno); };
    static const FileOps ops{
        .mkdir = [status](int dir, const char* name) { return status(::mkdirat(dir, name, 0777)); },
        .rmdir = [status](int dir, const char* name) { return status(::unlinkat(dir, name, AT_REMOVEDIR)); },
        .create_exclusive =
            [](int dir, const char* name) -> long {
                int fd = -1;
                do {
                    fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
                } while (fd < 0 && errno == EINTR);
                return fd >= 0 ? fd : failed(errno);
            },
        .open_existing =
            [](int dir, const char* name, bool nonblocking, bool follow) -> long {
                const int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0) |
                                  (follow ? 0 : O_NOFOLLOW);
                int fd = -1;
                do {
                    fd = ::openat(dir, name, flags);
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
        .sync_fs =
            [](int dir) -> long {
                const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) return failed(errno);
                const long out = ::syncfs(fd) == 0 ? 0 : failed(errno);
                ::close(fd);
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
    Folders folders;
    auto destinations = destinations_of(outputs, folders, false);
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
    // Held open from the first look at each output to the commit's last step.
    Folders folders;
    auto destinations = destinations_of(targets, folders, true);
    if (!destinations) return std::unexpected(std::move(destinations.error()));
    if (auto checked = check_destinations(targets, *destinations, inputs); !checked) return checked;

    Commit commit(options.ops != nullptr ? *options.ops : FileOps::system(), options, folders, items.size());
    for (std::size_t i = 0; i < items.size(); ++i) commit.add(targets[i], std::move((*destinations)[i]), items[i].bytes);
    // Each step first looks whether a termination signal asks it to stop.
    const auto steps = [&]() -> std::expected<void, WriteError> {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (commit.interrupted()) return Commit::stop();
            if (commit.streams(i)) continue;
            if (auto made = commit.make_folders(i); !made) return made;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (commit.interrupted()) return Commit::stop();
            if (commit.streams(i)) continue;
            if (auto written = commit.prepare(i); !written) return written;
        }
        // Stored before any of them takes its file's name, so no name ever
        // shows a file cut short by a crash.
        if (auto synced = commit.sync_file_systems(); !synced) return synced;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (commit.interrupted()) return Commit::stop();
            if (auto put = commit.streams(i) ? commit.stream(i) : commit.replace(i); !put) return put;
        }
        return commit.sync_file_systems();
    };
    std::expected<void, WriteError> result;
    if (auto done = steps(); !done) {
        result = std::unexpected(commit.roll_back(std::move(done.error())));
    } else {
        commit.drop_backups();
    }
    commit.end_signal_cover();
    return result;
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
