#include "core/output_walk.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <compare>
#include <map>
#include <optional>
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


}  // namespace

namespace detail {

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
    // A folder replaced by a link (or a link by a folder) between its look
    // and its opening or reading is looked at again.
    int retries = 0;
    // The text of the link `name` in `dir`, with its names next in line;
    // none when `name` is no longer a link, and is to be looked at again.
    const auto follow = [&](const std::string& name, const struct stat& st,
                            const std::filesystem::path& link)
        -> std::expected<std::optional<std::string>, WriteError> {
        if (!link_may_be_followed(dir.fd, st)) return std::unexpected(foreign_link(link));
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
        std::string name = std::move(pending.back());
        pending.pop_back();
        struct stat st{};
        if (pending.empty()) {
            const bool found = ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool first_look = !entry_seen;
            if (first_look) {
                struct stat folder{};
                if (found) {
                    out.entry = FileKey{FileKey::Form::Entry, st.st_dev, st.st_ino, {}, {}};
                } else if (::fstat(dir.fd, &folder) == 0) {
                    out.entry = FileKey{FileKey::Form::InFolder, folder.st_dev, folder.st_ino, name, {}};
                }
                entry_seen = true;
            }
            if (found && S_ISLNK(st.st_mode) && !in_procfs(dir.fd)) {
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
    if (::fstatat(folder, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
        return FileKey{FileKey::Form::Entry, st.st_dev, st.st_ino, {}, {}};
    }
    if (::fstat(folder, &st) == 0) return FileKey{FileKey::Form::InFolder, st.st_dev, st.st_ino, name, {}};
    return file_key(file, false);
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
    return check(i, d.entry, place_key(d.folder, d.name, d.follow, d.file));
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

bool leads_to_stream(const std::filesystem::path& path) {
    if (!names_a_file(path)) return false;
    Folders folders;
    const auto destination = destination_of(path, folders, false, FileOps::system());
    return destination && destination->way == Destination::Way::Stream;
}

std::uint64_t file_key_comparisons() { return g_key_comparisons.load(std::memory_order_relaxed); }


}  // namespace qenc::files
