#include "core/output_walk.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
// no leading zero.
std::optional<int> descriptor_number(std::string_view text) {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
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

// Whether `folder`, in procfs, lists this process's own descriptors: the
// same folder as its process's "self/fd" (or the thread's "thread-self/fd"),
// which the held folder keeps from changing identity meanwhile.
bool own_descriptor_folder(int folder) {
    struct stat here{};
    if (::fstat(folder, &here) != 0) return false;
    const auto same = [&](const char* other) {
        struct stat there{};
        return ::fstatat(folder, other, &there, 0) == 0 && there.st_dev == here.st_dev && there.st_ino == here.st_ino;
    };
    return same("../../self/fd") || same("../../../../thread-self/fd");
}

// An output written through the process's descriptor `fd`, which must be
// open: a closed one is refused before anything is written. `taken`: the
// number was free when the walk began, and is now one of its own folders.
std::expected<void, WriteError> check_descriptor(const std::filesystem::path& target, int fd, bool taken) {
    if (taken || ::fcntl(fd, F_GETFD) < 0) {
        return std::unexpected(
            WriteError::io(target, IoError{os_error(EBADF).code, descriptor_called(fd) + " is closed"}));
    }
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
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return dir.st_uid == entry.st_uid;
}

WriteError foreign_entry(const std::filesystem::path& path, std::string_view what, std::string_view done) {
    return WriteError::io(path, IoError{os_error(EACCES).code,
                                        fmt::format("{} not {}: it belongs to another user, in a sticky folder "
                                                    "anyone may write to",
                                                    what, done)});
}

std::optional<int> descriptor_named(std::span<const std::string> names) {
    const std::size_t count = names.size();
    if (count < 2 || count > 4) return std::nullopt;
    const auto at = [&](std::size_t k) -> std::string_view { return names[count - 1 - k]; };
    if (at(0) == "dev") {
        if (count == 2 && at(1) == "stdin") return STDIN_FILENO;
        if (count == 2 && at(1) == "stdout") return STDOUT_FILENO;
        if (count == 2 && at(1) == "stderr") return STDERR_FILENO;
        if (count == 3 && at(1) == "fd") return descriptor_number(at(2));
        return std::nullopt;
    }
    if (count == 4 && at(0) == "proc" && at(2) == "fd" &&
        (at(1) == "self" || at(1) == "thread-self" || descriptor_number(at(1)) == ::getpid())) {
        return descriptor_number(at(3));
    }
    return std::nullopt;
}

std::optional<int> descriptor_named(const std::filesystem::path& path) {
    const std::string_view text = path.native();
    const std::size_t first = text.find_first_not_of('/');
    if (first == 0 || first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(first);
    if (!rest.starts_with("dev/") && !rest.starts_with("proc/")) return std::nullopt;
    std::vector<std::string> names;
    push_names(text, names);
    return descriptor_named(names);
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
    return FileKey{FileKey::Form::Entry, st.st_dev, st.st_ino, {}, {}};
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


// Follows the links at `target` to what the output really writes, name by
// name from the folder it starts in, each folder entered through the one
// before it, and holds the output's folder open in `folders`. A folder on
// the way that cannot be entered is left to the commit's own steps, which
// report it with their usual messages; `attributes` also reads the
// extended attributes of the file to be replaced.
std::expected<Destination, WriteError> destination_of(const std::filesystem::path& target, Folders& folders,
                                                      bool attributes, const FileOps& ops) {
    Destination out;
    out.entry = file_key(target, false);
    bool entry_seen = false;
    out.file = target;
    Fd dir;
    std::filesystem::path shown;  // the folder `dir` as messages show it
    // The walk starts again at the root: the names ahead are the whole path.
    bool from_root = false;
    const auto start_at = [&](bool root) -> std::expected<void, WriteError> {
        if (dir.fd >= 0) ::close(dir.fd);
        dir.fd = open_folder(AT_FDCWD, root ? "/" : ".", true);
        if (dir.fd < 0) return std::unexpected(WriteError::io(target, os_error(errno)));
        shown = root ? std::filesystem::path("/") : std::filesystem::path();
        from_root = root;
        return {};
    };
    // Written through the process's own descriptor, as a program writes to
    // its standard output: no path is opened for it.
    const auto through = [&](int fd) -> std::expected<Destination, WriteError> {
        // A number the commit's own folders took was free when it began.
        const bool taken = fd == dir.fd || folders.holds(fd);
        if (auto open = check_descriptor(target, fd, taken); !open) {
            return std::unexpected(std::move(open.error()));
        }
        out.way = Destination::Way::Descriptor;
        out.descriptor = fd;
        return std::move(out);
    };
    if (auto started = start_at(target.is_absolute()); !started) return std::unexpected(started.error());
    std::vector<std::string> pending;
    push_names(target.native(), pending);
    int hops = 0;
    // A folder replaced by a link (or a link by a folder) between its look
    // and its opening or reading is looked at again.
    int retries = 0;
    // The text of the link `name` in `dir`, with its names next in line;
    // none when `name` is no longer a link, and is to be looked at again.
    const auto follow = [&](const std::string& name, const struct stat& st,
                            const std::filesystem::path& link)
        -> std::expected<std::optional<std::string>, WriteError> {
        if (!may_use_entry(dir.fd, st)) return std::unexpected(foreign_entry(link, "link", "followed"));
        if (++hops > kMaxLinkHops) return std::unexpected(WriteError::io(target, os_error(ELOOP)));
        std::string text;
        if (const long r = ops.read_link(dir.fd, name.c_str(), text); r < 0) {
            if (r != failed(EINVAL) && r != failed(ENOENT)) {
                return std::unexpected(WriteError::io(target, os_error(static_cast<int>(-r))));
            }
            --hops;
            if (++retries > kMaxLinkHops) return std::unexpected(folder_changed(link));
            return std::nullopt;
        }
        return text;
    };
    const auto go_on_with = [&](const std::string& text) -> std::expected<void, WriteError> {
        push_names(text, pending);
        if (text.starts_with('/')) return start_at(true);
        return {};
    };
    while (!pending.empty()) {
        if (std::exchange(from_root, false)) {
            if (const std::optional<int> fd = descriptor_named(pending)) return through(*fd);
        }
        std::string name = std::move(pending.back());
        pending.pop_back();
        struct stat st{};
        if (pending.empty()) {
            const bool found = ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool first_look = !entry_seen;
            if (first_look) {
                struct stat folder{};
                if (found) {
                    out.entry = entry_key(st);
                } else if (::fstat(dir.fd, &folder) == 0) {
                    out.entry = FileKey{FileKey::Form::InFolder, folder.st_dev, folder.st_ino, name, {}};
                }
                entry_seen = true;
            }
            // A descriptor's entry in the process's own list, reached some
            // other way than by its usual names.
            const std::optional<int> number = descriptor_number(name);
            const bool procfs = (number || (found && S_ISLNK(st.st_mode))) && in_procfs(dir.fd);
            if (number && procfs && own_descriptor_folder(dir.fd)) return through(*number);
            if (found && S_ISLNK(st.st_mode) && !procfs) {
                auto followed = follow(name, st, out.file);
                if (!followed) return std::unexpected(followed.error());
                if (!*followed) {
                    entry_seen = !first_look;
                    pending.push_back(std::move(name));
                    continue;
                }
                const std::string* text = &**followed;
                // Joined, never normalised: ".." after a linked folder is the kernel's to resolve.
                const std::filesystem::path next(*text);
                out.file = next.is_absolute() || out.file.parent_path().empty() ? next : out.file.parent_path() / next;
                out.followed = true;
                // A link ending in "/" names a folder, which no file can replace.
                if (!names_a_file(out.file)) return std::unexpected(WriteError::io(target, os_error(EISDIR)));
                if (auto went = go_on_with(*text); !went) return std::unexpected(went.error());
                continue;
            }
            // Another user's file or FIFO in a shared sticky folder is
            // neither replaced nor written (a folder there is refused later
            // as any folder is).
            if (found && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && !may_use_entry(dir.fd, st)) {
                return std::unexpected(foreign_entry(out.file, S_ISREG(st.st_mode)    ? "file"
                                                               : S_ISFIFO(st.st_mode) ? "FIFO"
                                                                                      : "entry",
                                                     S_ISREG(st.st_mode) ? "replaced" : "written"));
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
                if (!*text) {
                    pending.push_back(std::move(name));
                    continue;
                }
                if (auto went = go_on_with(**text); !went) return std::unexpected(went.error());
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                out.walk_error = ENOTDIR;
                return out;
            }
            if (!may_use_entry(dir.fd, st)) return std::unexpected(foreign_entry(shown / name, "folder", "entered"));
        }
        const long next = ops.open_folder(dir.fd, name.c_str(), name == "..");
        if (next < 0) {
            // It was a folder a moment ago: looked at again, 40 times at most.
            if (next == failed(ENOTDIR) || next == failed(ELOOP)) {
                if (++retries > kMaxLinkHops) return std::unexpected(folder_changed(shown / name));
                pending.push_back(std::move(name));
                continue;
            }
            out.walk_error = static_cast<int>(-next);
            return out;
        }
        ::close(dir.fd);
        dir.fd = static_cast<int>(next);
        shown /= name;
    }
    // Only a path without a name gets here, which callers refuse first.
    return std::unexpected(no_file_name(target));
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
    const int flags = ::fcntl(d.descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) == 0 && (flags & O_ACCMODE) != O_RDONLY) return {};
    return std::unexpected(WriteError::io(
        output, IoError{os_error(EBADF).code, descriptor_called(d.descriptor) + " is not open for writing"}));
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

std::uint64_t file_key_comparisons() { return g_key_comparisons.load(std::memory_order_relaxed); }


}  // namespace qenc::files
