#include "core/output_walk.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cerrno>
#include <compare>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/paths.hpp"

namespace qenc::files {

using namespace detail;

namespace {

std::atomic<std::uint64_t> g_key_comparisons{0};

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

// Links in /proc (a descriptor's link, /proc/self) name open files, not
// paths: what they lead to can only be reached by opening the link itself.
bool in_procfs(int folder) {
    struct statfs fs{};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A descriptor's number as procfs and /dev/fd write it: decimal digits,
// no leading zero, within an int.
std::optional<int> descriptor_number(std::string_view text) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
}

// A sticky folder that others than its owner may write to: through the
// other bits, or the group bits, which are an access list's mask and so
// bound what its named users and groups may do.
bool shared_sticky(const struct stat& dir) {
    return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// How messages call the process's descriptor `fd`.
std::string descriptor_called(int fd) {
    switch (fd) {
        case STDIN_FILENO: return "standard input";
        case STDOUT_FILENO: return "standard output";
        case STDERR_FILENO: return "standard error";
        default: return fmt::format("descriptor {}", fd);
    }
}

// Whether two looks saw the same file.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `folder`, in procfs, lists this process's own descriptors: the
// same folder as its process's "self/fd" (or the thread's "thread-self/fd"),
// which the held folder keeps from changing identity meanwhile.
bool own_descriptor_folder(int folder) {
    struct stat here{};
    if (::fstat(folder, &here) != 0) return false;
    const auto same = [&](const char* other) {
        struct stat there{};
        return ::fstatat(folder, other, &there, 0) == 0 && same_file(there, here);
    };
    return same("../../self/fd") || same("../../../../thread-self/fd");
}

IoError descriptor_closed(int fd) { return IoError{os_error(EBADF).code, descriptor_called(fd) + " is closed"}; }

// An output written through the process's descriptor `fd`, which must be
// open: a closed one is refused before anything is written. `taken`: the
// number was free when the walk began, and is now one of its own folders.
std::expected<void, WriteError> check_descriptor(const std::filesystem::path& target, int fd, bool taken) {
    if (taken || ::fcntl(fd, F_GETFD) < 0) return std::unexpected(WriteError::io(target, descriptor_closed(fd)));
    return {};
}

// A folder on an output's path that changed again and again while the
// walk looked at it.
WriteError folder_changed(const std::filesystem::path& folder) {
    return WriteError::io(folder, IoError{os_error(EAGAIN).code, "changed while the output's path was followed"});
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
        std::string list;
        const long got = read_attribute(
            [&](char* to, std::size_t size) { return ::lgetxattr(path.c_str(), kAccessList, to, size); }, list);
        if (got >= 0) {
            previous.attributes.push_back(Attribute{kAccessList, std::move(list)});
            return previous;
        }
        if (got == failed(ENODATA) || got == failed(ENOTSUP)) return previous;
    }
    previous.attributes.clear();
    previous.attributes_known = false;
    return previous;
}


}  // namespace

namespace detail {

bool may_use_entry(int folder, const struct stat& entry) {
    if (entry.st_uid == ::geteuid()) return true;
    struct stat dir{};
    if (::fstat(folder, &dir) != 0) return false;
    if (!shared_sticky(dir)) return true;
    return dir.st_uid == entry.st_uid;
}

WriteError foreign_entry(const std::filesystem::path& path, std::string_view what, std::string_view done) {
    return WriteError::io(path, IoError{os_error(EACCES).code,
                                        fmt::format("{} not {}: it belongs to another user, in a sticky folder "
                                                    "others may write to",
                                                    what, done)});
}

RootNames read_root_names(std::span<const std::string> names) {
    // Where the names read so far lead, by the layout the kernel gives /dev and /proc.
    enum class At : std::uint8_t { Root, Dev, Proc, Process, Tasks, Thread, Fds, Descriptor };
    At at = At::Root;
    At fds_in = At::Process;  // the folder whose "fd" list `Fds` is
    RootNames out;
    const auto pid = static_cast<int>(::getpid());
    const auto tid = static_cast<int>(::gettid());
    const auto up = [&](At from) {
        switch (from) {
            case At::Process: return At::Proc;
            case At::Tasks: return At::Process;
            case At::Thread: return At::Tasks;
            case At::Fds: return fds_in;
            default: return At::Root;
        }
    };
    bool leaves = false;  // the next name leads out of what the text tells
    for (; out.used < names.size() && at != At::Descriptor && !leaves; ++out.used) {
        const std::string_view name = names[names.size() - 1 - out.used];
        if (name == ".") continue;
        if (name == "..") {
            at = up(at);
            continue;
        }
        const std::optional<int> number = descriptor_number(name);
        switch (at) {
            case At::Root:
                if (name == "dev") at = At::Dev;
                else if (name == "proc") at = At::Proc;
                else leaves = true;
                break;
            case At::Dev:
                if (name == "fd") {
                    at = At::Fds;
                    fds_in = At::Process;
                } else if (name == "stdin" || name == "stdout" || name == "stderr") {
                    at = At::Descriptor;
                    out.fd = name == "stdin" ? STDIN_FILENO : name == "stdout" ? STDOUT_FILENO : STDERR_FILENO;
                } else {
                    leaves = true;
                }
                break;
            case At::Proc:
                if (name == "self" || number == pid) at = At::Process;
                else if (name == "thread-self") at = At::Thread;
                else leaves = true;
                break;
            case At::Process:
            case At::Thread:
                if (name == "fd") {
                    fds_in = at;
                    at = At::Fds;
                } else if (name == "root") {
                    at = At::Root;
                } else if (name == "task" && at == At::Process) {
                    at = At::Tasks;
                } else {
                    leaves = true;
                }
                break;
            case At::Tasks:
                if (number == tid) at = At::Thread;
                else leaves = true;
                break;
            case At::Fds:
                if (!number) {
                    out.kind = RootNames::Kind::NoDescriptor;
                    ++out.used;
                    return out;
                }
                at = At::Descriptor;
                out.fd = *number;
                break;
            case At::Descriptor: break;
        }
    }
    if (leaves) --out.used;  // the name that leads out is walked as it is
    if (at == At::Descriptor) {
        out.kind = RootNames::Kind::Descriptor;
        return out;
    }
    // What the names read stand for, as a path from the root.
    const At fds_parent = at == At::Fds ? fds_in : at;
    if (at != At::Root) {
        if (at == At::Dev) {
            out.prefix = {"dev"};
        } else {
            out.prefix = {"proc"};
            if (fds_parent != At::Proc) out.prefix.push_back(std::to_string(pid));
            if (fds_parent == At::Tasks || fds_parent == At::Thread) out.prefix.emplace_back("task");
            if (fds_parent == At::Thread) out.prefix.push_back(std::to_string(tid));
            if (at == At::Fds) out.prefix.emplace_back("fd");
        }
    }
    return out;
}

std::optional<int> descriptor_named(const std::filesystem::path& path) {
    if (!path.native().starts_with('/')) return std::nullopt;
    std::vector<std::string> names;
    push_names(path.native(), names);
    const RootNames named = read_root_names(names);
    if (named.kind != RootNames::Kind::Descriptor || named.used != names.size()) return std::nullopt;
    return named.fd;
}

FileKey entry_key(const struct stat& st) {
    if (S_ISCHR(st.st_mode) && st.st_rdev == ::makedev(5, 0)) {
        // The controlling terminal, when a standard descriptor is open on it.
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            const pid_t session = ::tcgetsid(fd);
            struct stat terminal{};
            if (session >= 0 && session == ::getsid(0) && ::fstat(fd, &terminal) == 0) {
                return FileKey{FileKey::Form::Entry, terminal.st_dev, terminal.st_ino, {}, {}};
            }
        }
    }
    const bool sink = S_ISCHR(st.st_mode) && st.st_rdev == ::makedev(1, 3);
    return FileKey{FileKey::Form::Entry, st.st_dev, st.st_ino, {}, {}, sink};
}

std::optional<FileKey> descriptor_key(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return entry_key(st);
}

// An existing entry by its identity (the link itself unless `follow`); a
// missing one by its folder's identity and its name; a missing one in a
// missing folder by its normalised absolute path. A name of the process's
// own descriptor is what that descriptor is open on.
FileKey file_key(const std::filesystem::path& path, bool follow) {
    struct stat st{};
    if (const std::optional<int> fd = descriptor_named(path)) {
        if (auto key = descriptor_key(*fd)) return *key;
        return FileKey{FileKey::Form::Path, 0, 0, {}, path.lexically_normal()};
    }
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) return entry_key(st);
    const std::filesystem::path parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (::stat(parent.c_str(), &st) == 0) {
        return FileKey{FileKey::Form::InFolder, st.st_dev, st.st_ino, path.filename().native(), {}};
    }
    std::error_code ignored;
    std::filesystem::path whole = std::filesystem::absolute(path, ignored);
    if (whole.empty()) whole = path;
    return FileKey{FileKey::Form::Path, 0, 0, {}, whole.lexically_normal()};
}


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


// A folder by a descriptor that only names it (O_PATH): enough to look at,
// create, link, rename and remove the files in it.
int open_folder(int dir, const char* name, bool follow) {
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::openat(dir, name, flags);
    if (fd < 0 && errno == EMFILE && raise_descriptor_limit()) fd = ::openat(dir, name, flags);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int err = errno;
        ::close(fd);
        errno = err;
        fd = moved;
    }
    return fd;
}


bool Folders::in_system_tree(int fd) {
    struct stat here{};
    if (::fstat(fd, &here) != 0) return false;
    const std::pair identity{here.st_dev, here.st_ino};
    if (const auto known = system_.find(identity); known != system_.end()) return known->second;
    struct stat root{};
    struct stat dev{};
    struct stat proc{};
    const bool rooted = ::stat("/", &root) == 0;
    const bool has_dev = ::lstat("/dev", &dev) == 0 && S_ISDIR(dev.st_mode);
    const bool has_proc = ::lstat("/proc", &proc) == 0 && S_ISDIR(proc.st_mode);
    // Up from the folder until the root, /dev or /proc, or the root of
    // another file system mounted below them (such as /dev/shm), which is a
    // place of its own.
    bool inside = false;
    Fd at;
    at.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    struct stat st = here;
    for (int depth = 0; rooted && at.fd >= 0 && depth < 4096; ++depth) {
        if ((has_dev && same_file(st, dev)) || (has_proc && same_file(st, proc))) {
            inside = true;
            break;
        }
        if (same_file(st, root)) break;
        Fd up;
        up.fd = ::openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat above{};
        if (up.fd < 0 || ::fstat(up.fd, &above) != 0 || same_file(above, st) || above.st_dev != st.st_dev) break;
        std::swap(at.fd, up.fd);
        st = above;
    }
    system_.emplace(identity, inside);
    return inside;
}

std::optional<std::uint64_t> mount_id(int dir, const char* name) {
    const int empty = name[0] == '\0' ? AT_EMPTY_PATH : 0;
#ifdef STATX_MNT_ID
    struct statx sx{};
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | empty, STATX_MNT_ID, &sx) == 0 &&
        (sx.stx_mask & STATX_MNT_ID) != 0) {
        return sx.stx_mnt_id;
    }
#endif
    // Kernels before statx told it: a handle with no room for its bytes
    // fails with EOVERFLOW, and still says the mount.
    file_handle handle{};
    int id = -1;
    if (::name_to_handle_at(dir, name, &handle, &id, empty) == 0 || errno == EOVERFLOW) {
        if (id >= 0) return static_cast<std::uint64_t>(id);
    }
    return std::nullopt;
}

long read_link_at(int dir, const char* name, std::string& out) {
    out.assign(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name, out.data(), out.size());
        if (n < 0) return failed(errno);
        if (static_cast<std::size_t>(n) < out.size()) {
            out.resize(static_cast<std::size_t>(n));
            return n;
        }
        out.resize(out.size() * 2);
    }
}


namespace {

// Whether the process may rename over, or remove, `entry` in the sticky
// folder `dir`: it owns the one or the other, or may act for any owner.
bool may_remove_in_sticky(const struct stat& dir, const struct stat& entry) {
    const uid_t me = ::geteuid();
    if (entry.st_uid == me || dir.st_uid == me) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0) return false;
    return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// The walk along one output's path to the place it writes, name by name
// from the folder it starts in, each folder entered through the one before
// it; a step of its own for each kind of name: a folder on the way, a link,
// the last name, and names from the root, which may name one of the
// process's descriptors.
class Walk {
public:
    Walk(const std::filesystem::path& target, Folders& folders, bool attributes, const FileOps& ops)
        : target_(target), folders_(folders), attributes_(attributes), ops_(ops) {}

    std::expected<Destination, WriteError> run() {
        out_.entry = file_key(target_, false);
        out_.file = target_;
        if (::stat("/", &root_) != 0) return std::unexpected(WriteError::io(target_, os_error(errno)));
        if (auto started = start_at(target_.is_absolute()); !started) return std::unexpected(started.error());
        push_names(target_.native(), pending_);
        while (!pending_.empty()) {
            Step step = std::exchange(at_root_, false) ? from_root() : Step(Next::Go);
            if (step && *step == Next::Go && !pending_.empty()) {
                std::string name = std::move(pending_.back());
                pending_.pop_back();
                step = pending_.empty() ? last_name(std::move(name)) : folder_on_the_way(std::move(name));
            }
            if (!step) return std::unexpected(std::move(step.error()));
            if (*step == Next::Done) return std::move(out_);
        }
        // Only a path without a name gets here, which callers refuse first.
        return std::unexpected(no_file_name(target_));
    }

private:
    enum class Next : std::uint8_t { Go, Done };
    using Step = std::expected<Next, WriteError>;

    std::unexpected<WriteError> error(int err) const { return std::unexpected(WriteError::io(target_, os_error(err))); }

    std::expected<void, WriteError> start_at(bool root) {
        if (dir_.fd >= 0) ::close(dir_.fd);
        dir_.fd = open_folder(AT_FDCWD, root ? "/" : ".", true);
        if (dir_.fd < 0) return error(errno);
        shown_ = root ? std::filesystem::path("/") : std::filesystem::path();
        at_root_ = root || is_root(dir_.fd);
        return {};
    }

    bool is_root(int fd) const {
        struct stat st{};
        return ::fstat(fd, &st) == 0 && same_file(st, root_);
    }

    // Names from the root: one of the process's descriptors is written
    // through, or entered when it is a folder with names below it; a list of
    // descriptors is never a place to make anything in.
    Step from_root() {
        const RootNames named = read_root_names(pending_);
        switch (named.kind) {
            case RootNames::Kind::NoDescriptor: return std::unexpected(no_descriptor());
            case RootNames::Kind::Descriptor:
                if (named.used == pending_.size()) return through(named.fd);
                return into_descriptor(named.fd, named.used);
            case RootNames::Kind::Path:
                if (named.used == 0) return Next::Go;
                pending_.resize(pending_.size() - named.used);
                for (auto it = named.prefix.rbegin(); it != named.prefix.rend(); ++it) pending_.push_back(*it);
                return Next::Go;
        }
        return Next::Go;
    }

    WriteError no_descriptor() const {
        return WriteError::io(target_, IoError{os_error(ENOENT).code, "no such descriptor"});
    }

    // The process's descriptor `fd` is open; a number the commit's own
    // folders took was free when it began.
    std::expected<void, WriteError> open_descriptor(int fd) const {
        return check_descriptor(target_, fd, fd == dir_.fd || folders_.holds(fd));
    }

    // Written through the process's own descriptor, as a program writes to
    // its standard output: no path is opened for it.
    Step through(int fd) {
        if (auto open = open_descriptor(fd); !open) return std::unexpected(std::move(open.error()));
        out_.way = Destination::Way::Descriptor;
        out_.descriptor = fd;
        return Next::Done;
    }

    // The folder the process's descriptor `fd` is open on, entered through
    // the descriptor, whatever became of its name (a removed folder stays
    // removed); the `used` names at the back of the stack named it.
    Step into_descriptor(int fd, std::size_t used) {
        if (auto open = open_descriptor(fd); !open) return std::unexpected(std::move(open.error()));
        struct stat st{};
        if (::fstat(fd, &st) != 0) return error(errno);
        if (!S_ISDIR(st.st_mode)) return error(ENOTDIR);
        const int folder = open_folder(fd, ".", false);
        if (folder < 0) return error(errno);
        ::close(dir_.fd);
        dir_.fd = folder;
        for (std::size_t k = 0; k < used; ++k) {
            shown_ /= pending_.back();
            pending_.pop_back();
        }
        return Next::Go;
    }

    // The text of the link `name` in the folder, with its names next in
    // line; none when `name` is no longer a link, and is to be looked at again.
    std::expected<std::optional<std::string>, WriteError> read_link(const std::string& name, const struct stat& st,
                                                                    const std::filesystem::path& link) {
        if (!may_use_entry(dir_.fd, st)) return std::unexpected(foreign_entry(link, "link", "followed"));
        if (++hops_ > kMaxLinkHops) return error(ELOOP);
        std::string text;
        if (const long r = ops_.read_link(dir_.fd, name.c_str(), text); r < 0) {
            if (r != failed(EINVAL) && r != failed(ENOENT)) return error(static_cast<int>(-r));
            --hops_;
            if (++retries_ > kMaxLinkHops) return std::unexpected(folder_changed(link));
            return std::nullopt;
        }
        return text;
    }

    std::expected<void, WriteError> go_on_with(const std::string& text) {
        push_names(text, pending_);
        if (text.starts_with('/')) return start_at(true);
        return {};
    }

    // Nothing is made in the folder `dir` (the output's, or the last that
    // exists on its way) when it lies in /dev or /proc.
    std::expected<void, WriteError> may_make_in(int dir) {
        if (!folders_.in_system_tree(dir)) return {};
        return std::unexpected(WriteError::io(
            target_, IoError{os_error(EACCES).code, "no file or folder is made under /dev or /proc"}));
    }

    // The output's own name: a link is followed, anything else is the place
    // written.
    Step last_name(std::string name) {
        struct stat st{};
        const bool found = ::fstatat(dir_.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const bool first_look = !entry_seen_;
        if (first_look) {
            struct stat folder{};
            if (found) {
                out_.entry = entry_key(st);
            } else if (::fstat(dir_.fd, &folder) == 0) {
                out_.entry = FileKey{FileKey::Form::InFolder, folder.st_dev, folder.st_ino, name, {}};
            }
            entry_seen_ = true;
        }
        // A descriptor's entry in the process's own list, reached some
        // other way than by its usual names.
        const std::optional<int> number = descriptor_number(name);
        const bool procfs = (number || (found && S_ISLNK(st.st_mode))) && in_procfs(dir_.fd);
        if (number && procfs && own_descriptor_folder(dir_.fd)) return through(*number);
        if (found && S_ISLNK(st.st_mode) && !procfs) return follow_last(std::move(name), st, first_look);
        struct stat folder{};
        if (::fstat(dir_.fd, &folder) != 0) return error(errno);
        // Another user's file or FIFO in a shared sticky folder is neither
        // replaced nor written (a folder there is refused later as any
        // folder is).
        if (found && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && !may_use_entry(dir_.fd, st)) {
            return std::unexpected(foreign_entry(out_.file, S_ISREG(st.st_mode)    ? "file"
                                                            : S_ISFIFO(st.st_mode) ? "FIFO"
                                                                                   : "entry",
                                                 S_ISREG(st.st_mode) ? "replaced" : "written"));
        }
        // A file mounted over its name (as a container is handed one file)
        // lies on another mount than its folder, so no rename or link there
        // reaches it: it is written in place, like a device, and nothing is
        // made beside it. Told by the mount ids of the two; where the kernel
        // shows none, the commit learns it from the link or the rename.
        std::optional<std::uint64_t> mount;
        bool mounted = false;
        if (found && S_ISREG(st.st_mode)) {
            const auto here = mount_id(dir_.fd, "");
            mount = here ? mount_id(dir_.fd, name.c_str()) : std::nullopt;
            mounted = mount && *mount != *here;
        }
        const bool replaces = !found || S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !mounted);
        if (replaces) {
            if (auto may = may_make_in(dir_.fd); !may) return std::unexpected(std::move(may.error()));
        }
        // Where the file cannot be renamed over, its backup could not be
        // removed either: refused before anything is made. A folder that
        // takes no new file of the process's is left to the write in place.
        if (replaces && found && S_ISREG(st.st_mode) && shared_sticky(folder) && !may_remove_in_sticky(folder, st) &&
            ::faccessat(dir_.fd, ".", W_OK | X_OK, AT_EACCESS) == 0) {
            return std::unexpected(
                WriteError::io(out_.file, IoError{os_error(EPERM).code,
                                                  "file not replaced: in a sticky folder only its owner or the "
                                                  "folder's owner may replace it"}));
        }
        out_.name = std::move(name);
        out_.folder = folders_.keep(std::exchange(dir_.fd, -1));
        if (!found || S_ISDIR(st.st_mode)) return Next::Done;
        if (S_ISREG(st.st_mode)) {
            out_.previous = look_at_previous(out_.folder, out_.name, st, attributes_);
            out_.mounted = mounted;
            out_.seen = Destination::Seen{S_IFREG, st.st_dev, st.st_ino, mount};
            return Next::Done;
        }
        out_.way = Destination::Way::Stream;
        out_.follow = S_ISLNK(st.st_mode);
        // A link of /proc is written through: what it leads to is the stream.
        struct stat reached = st;
        if (!out_.follow || ::fstatat(out_.folder, out_.name.c_str(), &reached, 0) == 0) {
            out_.seen = Destination::Seen{static_cast<mode_t>(reached.st_mode & S_IFMT), reached.st_dev,
                                          reached.st_ino, std::nullopt};
        }
        return Next::Done;
    }

    // The output's name is a link: what it names is the output.
    Step follow_last(std::string name, const struct stat& st, bool first_look) {
        auto text = read_link(name, st, out_.file);
        if (!text) return std::unexpected(std::move(text.error()));
        if (!*text) {
            entry_seen_ = !first_look;
            pending_.push_back(std::move(name));
            return Next::Go;
        }
        // Joined, never normalised: ".." after a linked folder is the kernel's to resolve.
        const std::filesystem::path next(**text);
        out_.file = next.is_absolute() || out_.file.parent_path().empty() ? next : out_.file.parent_path() / next;
        out_.followed = true;
        // A link ending in "/" names a folder, which no file can replace.
        if (!names_a_file(out_.file)) return error(EISDIR);
        if (auto went = go_on_with(**text); !went) return std::unexpected(went.error());
        return Next::Go;
    }

    // A folder on the way: entered, followed when it is a link, or the
    // first of those the commit makes.
    Step folder_on_the_way(std::string name) {
        if (name == ".") return Next::Go;
        if (name == "..") return enter(std::move(name), true);
        struct stat st{};
        if (::fstatat(dir_.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                out_.walk_error = errno;
                return Next::Done;
            }
            return missing_from(std::move(name));
        }
        if (S_ISLNK(st.st_mode)) {
            // A link of /proc names an open file, which only the link itself reaches.
            if (in_procfs(dir_.fd)) return enter(std::move(name), true);
            auto text = read_link(name, st, shown_ / name);
            if (!text) return std::unexpected(std::move(text.error()));
            if (!*text) {
                pending_.push_back(std::move(name));
                return Next::Go;
            }
            if (auto went = go_on_with(**text); !went) return std::unexpected(went.error());
            return Next::Go;
        }
        if (!S_ISDIR(st.st_mode)) {
            out_.walk_error = ENOTDIR;
            return Next::Done;
        }
        if (!may_use_entry(dir_.fd, st)) return std::unexpected(foreign_entry(shown_ / name, "folder", "entered"));
        return enter(std::move(name), false);
    }

    // Missing from `name` on: the commit makes the folders.
    Step missing_from(std::string name) {
        if (auto may = may_make_in(dir_.fd); !may) return std::unexpected(std::move(may.error()));
        out_.base = folders_.keep(std::exchange(dir_.fd, -1));
        out_.base_shown = std::move(shown_);
        out_.missing.push_back(std::move(name));
        while (pending_.size() > 1) {
            out_.missing.push_back(std::move(pending_.back()));
            pending_.pop_back();
        }
        out_.name = std::move(pending_.back());
        pending_.clear();
        return Next::Done;
    }

    // The folder `name`, entered from the one before; `follow`: through a
    // link ("..", or a link of /proc). Arriving at the root, the names ahead
    // are read from it.
    Step enter(std::string name, bool follow) {
        const long next = ops_.open_folder(dir_.fd, name.c_str(), follow);
        if (next < 0) {
            // It was a folder a moment ago: looked at again, 40 times at most.
            if (!follow && (next == failed(ENOTDIR) || next == failed(ELOOP))) {
                if (++retries_ > kMaxLinkHops) return std::unexpected(folder_changed(shown_ / name));
                pending_.push_back(std::move(name));
                return Next::Go;
            }
            out_.walk_error = static_cast<int>(-next);
            return Next::Done;
        }
        ::close(dir_.fd);
        dir_.fd = static_cast<int>(next);
        shown_ /= name;
        if (follow) at_root_ = is_root(dir_.fd);
        return Next::Go;
    }

    const std::filesystem::path& target_;
    Folders& folders_;
    const bool attributes_;
    const FileOps& ops_;
    Destination out_;
    struct stat root_{};
    Fd dir_;
    std::filesystem::path shown_;      // the folder `dir_` as messages show it
    bool at_root_ = false;             // `dir_` is the root: the names ahead are read from it
    std::vector<std::string> pending_;  // the names ahead, the next at the back
    bool entry_seen_ = false;
    int hops_ = 0;
    // A folder replaced by a link (or a link by a folder) between its look
    // and its opening or reading is looked at again.
    int retries_ = 0;
};

}  // namespace

std::expected<Destination, WriteError> destination_of(const std::filesystem::path& target, Folders& folders,
                                                      bool attributes, const FileOps& ops) {
    return Walk(target, folders, attributes, ops).run();
}

std::expected<std::vector<Destination>, WriteError> destinations_of(std::span<const std::filesystem::path> outputs,
                                                                    Folders& folders, bool attributes,
                                                                    const FileOps& ops) {
    std::vector<Destination> out;
    out.reserve(outputs.size());
    for (const std::filesystem::path& output : outputs) {
        if (!names_a_file(output)) return std::unexpected(no_file_name(output));
        auto destination = destination_of(output, folders, attributes, ops);
        if (!destination) return std::unexpected(std::move(destination.error()));
        out.push_back(std::move(*destination));
    }
    return out;
}

// The file written at `name` in the held `folder` (through the link of
// /proc it is when `follow`); `file`, the path, while the folder is still
// to be made.
FileKey place_key(int folder, const std::string& name, bool follow, const std::filesystem::path& file) {
    struct stat st{};
    if (folder < 0) return file_key(file, false);
    if (::fstatat(folder, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0) return entry_key(st);
    if (::fstat(folder, &st) == 0) return FileKey{FileKey::Form::InFolder, st.st_dev, st.st_ino, name, {}};
    return file_key(file, false);
}

std::expected<void, WriteError> check_writable(const std::filesystem::path& output, const Destination& d) {
    if (d.way != Destination::Way::Descriptor) return {};
    if (auto problem = unwritable_descriptor(d.descriptor)) return std::unexpected(WriteError::io(output, *problem));
    return {};
}

FileKey place_key(const Destination& d) {
    if (d.way == Destination::Way::Descriptor) {
        if (auto key = descriptor_key(d.descriptor)) return *key;
    }
    return place_key(d.folder, d.name, d.follow, d.file);
}


OutputCheck::OutputCheck(std::span<const std::filesystem::path> outputs, std::span<const std::filesystem::path> inputs,
            std::span<const std::optional<std::size_t>> may_replace)
    : outputs_(outputs), inputs_(inputs), may_replace_(may_replace) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The entry itself, and the file it leads to when it is a link.
        for (const bool follow : {false, true}) {
            const auto [at, added] = input_at_.try_emplace(file_key(inputs[i], follow), Named{i});
            if (!added && at->second.first != i && at->second.other == kNone) at->second.other = i;
        }
    }
}


// The i-th output, its own entry `entry` and the file written `place`.
std::expected<void, WriteError> OutputCheck::check(std::size_t i, FileKey entry, FileKey place) {
    // What reaches the null device writes nothing else, whatever the name
    // that leads there (a link to it stays as it is): it takes any number
    // of outputs.
    if (place.sink) return {};
    std::array<FileKey, 2> keys{std::move(entry), std::move(place)};
    const std::size_t key_count = compare_keys(keys[0], keys[1]) != 0 ? 2 : 1;
    const std::filesystem::path& output = outputs_[i];
    for (std::size_t k = 0; k < key_count; ++k) {
        if (const auto other = output_at_.find(keys[k]); other != output_at_.end() && other->second != i) {
            return std::unexpected(repeated_output(output, outputs_[other->second]));
        }
        if (const auto input = input_at_.find(keys[k]); input != input_at_.end()) {
            const std::optional<std::size_t> own = i < may_replace_.size() ? may_replace_[i] : std::nullopt;
            if (own != input->second.first) {
                return std::unexpected(same_as_input(output, inputs_[input->second.first]));
            }
            if (input->second.other != kNone) {
                return std::unexpected(same_as_input(output, inputs_[input->second.other]));
            }
        }
    }
    for (std::size_t k = 0; k < key_count; ++k) output_at_.emplace(std::move(keys[k]), i);
    return {};
}

std::expected<void, WriteError> OutputCheck::check(std::size_t i, const Destination& d) {
    return check(i, d.entry, place_key(d));
}


}  // namespace detail

std::expected<void, WriteError> check_outputs(std::span<const std::filesystem::path> outputs,
                                              std::span<const std::filesystem::path> inputs) {
    Folders folders;
    auto destinations = destinations_of(outputs, folders, false, FileOps::system());
    if (!destinations) return std::unexpected(std::move(destinations.error()));
    OutputCheck check(outputs, inputs, {});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (auto checked = check.check(i, (*destinations)[i]); !checked) return checked;
    }
    return {};
}

std::expected<bool, WriteError> leads_to_stream(const std::filesystem::path& path) {
    if (!names_a_file(path)) return false;
    Folders folders;
    auto destination = destination_of(path, folders, false, FileOps::system());
    if (!destination) return std::unexpected(std::move(destination.error()));
    return destination->way != Destination::Way::Replace;
}

bool reaches_descriptor(const std::filesystem::path& path, int fd) {
    if (!names_a_file(path)) return false;
    const std::optional<FileKey> open_on = descriptor_key(fd);
    if (!open_on) return false;
    Folders folders;
    const auto destination = destination_of(path, folders, false, FileOps::system());
    return destination && compare_keys(place_key(*destination), *open_on) == 0;
}

namespace detail {

std::optional<IoError> unusable_descriptor(int fd, bool writing) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return descriptor_closed(fd);
    if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == (writing ? O_RDONLY : O_WRONLY)) {
        return IoError{os_error(EBADF).code,
                       fmt::format("{} is not open for {}", descriptor_called(fd), writing ? "writing" : "reading")};
    }
    return std::nullopt;
}

}  // namespace detail

std::optional<IoError> unwritable_descriptor(int fd) { return unusable_descriptor(fd, true); }

std::uint64_t file_key_comparisons() { return g_key_comparisons.load(std::memory_order_relaxed); }


}  // namespace qenc::files
