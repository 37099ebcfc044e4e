#pragma once
// The inside of the atomic write (files::OutputSet), shared by its parts:
// the walk along an output's path to the place it writes, with the folders
// it holds and the check of that place against the inputs
// (output_walk.cpp), and the commit's steps (output_set.cpp). Not for use
// outside core/files.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files.hpp"

namespace qenc::files::detail {

inline IoError os_error(int err) {
    const std::error_code code(err, std::system_category());
    return IoError{code, code.message()};
}

inline long failed(int err) { return -static_cast<long>(err); }

inline bool names_a_file(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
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

// "{path}: output needs a filename".
WriteError no_file_name(const std::filesystem::path& path);
// `output` names the same file as `other`: an earlier output, or an input.
WriteError repeated_output(const std::filesystem::path& output, const std::filesystem::path& other);
WriteError same_as_input(const std::filesystem::path& output, const std::filesystem::path& other);

// What one path names, for telling whether two paths name one file.
struct FileKey {
    enum class Form : std::uint8_t { Entry, InFolder, Path } form = Form::Path;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;             // InFolder: the final component
    std::filesystem::path whole;  // Path: absolute and lexically normal
    // The null device, which takes any number of outputs and is no input
    // anything could lose; not part of the identity.
    bool sink = false;
};


// A file found by its identity. The terminal that stands for the
// controlling one (device 5, 0, as /dev/tty) is keyed as that terminal when
// one of the standard descriptors is open on it: writing there is writing
// into that stream.
FileKey entry_key(const struct stat& st);

// An existing entry by its identity (the link itself unless `follow`); a
// missing one by its folder's identity and its name; a missing one in a
// missing folder by its normalised absolute path.
FileKey file_key(const std::filesystem::path& path, bool follow);

// Keys that name one file are equivalent: the same form, then the same
// identity, folder and name, or path compared component-wise.
std::strong_ordering compare_keys(const FileKey& a, const FileKey& b) noexcept;

struct KeyLess {
    bool operator()(const FileKey& a, const FileKey& b) const noexcept { return compare_keys(a, b) < 0; }
};


// Symbolic links followed before an output gives up, as the kernel does.
constexpr int kMaxLinkHops = 40;

// The extended attribute that holds a file's POSIX access list.
constexpr const char* kAccessList = "system.posix_acl_access";
// File capabilities: writing into a file drops them, as it drops the
// set-user-id bit, so new content never takes them over.
constexpr std::string_view kCapabilities = "security.capability";

// The value of an extended attribute, however long, read by `get` (a
// getxattr of some kind, given a buffer and its size, or none to ask the
// size): its length, or the negated errno.
template <class Get>
long read_attribute(Get&& get, std::string& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return failed(errno);
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = get(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return got;
        }
        if (errno != ERANGE) return failed(errno);
    }
    return failed(ERANGE);  // grew at every look
}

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


// A folder by a descriptor that only names it (O_PATH): enough to look at,
// create, link, rename and remove the files in it. Never one of the
// standard descriptors 0 to 2, even when the process has closed them: a
// folder held there would pass for the stream an output names.
int open_folder(int dir, const char* name, bool follow);

// What names from the process's root lead to in its own /dev and /proc,
// read by their text, whatever the file system holds there (a sandbox may
// have no /proc): /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/thread-self/fd/N, /proc/{pid}/fd/N and
// /proc/{pid}/task/{tid}/fd/N of this process, however they are spelt ("."
// and ".." as the kernel takes them after the links /dev/fd and
// /proc/self, /proc/self/root as the root). `names` holds the names, the
// first at its back.
struct RootNames {
    enum class Kind : std::uint8_t {
        Path,          // a path to walk: `prefix`, then the names not used
        Descriptor,    // the process's descriptor `fd`; names not used lie below it
        NoDescriptor,  // a name in a list of descriptors that names none
    } kind = Kind::Path;
    int fd = -1;
    std::size_t used = 0;             // names taken from the back of `names`
    std::vector<std::string> prefix;  // Path: what the used names stand for, from the root
};
RootNames read_root_names(std::span<const std::string> names);

// The process's descriptor that a whole path names by its text (see
// read_root_names).
std::optional<int> descriptor_named(const std::filesystem::path& path);

// What keeps the process's descriptor `fd` from being written (`writing`)
// or read: "standard input is closed", "descriptor 5 is not open for
// reading" and the like; none when it can be.
std::optional<IoError> unusable_descriptor(int fd, bool writing);

// What the process's descriptor `fd` is open on, as a key; none when it is
// closed.
std::optional<FileKey> descriptor_key(int fd);

// An entry found in `folder` may be used (a link followed, a file replaced
// or written, a folder entered) when it belongs to the process's user or to
// the folder's owner, or when the folder is not a sticky one that others
// than its owner may write to: through the other bits, the group bits, or
// an access list's entries (whose mask the group bits show). The kernel's
// protection of links, FIFOs and regular files in such folders, applied
// whatever the machine's settings, so that another user's entry there
// cannot take what the process writes.
bool may_use_entry(int folder, const struct stat& entry);
// The refusal: "{path}: {what} not {done}: it belongs to another user, in
// a sticky folder others may write to".
WriteError foreign_entry(const std::filesystem::path& path, std::string_view what, std::string_view done);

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

    // Whether `fd` is one of the descriptors held here.
    bool holds(int fd) const {
        for (const int held : fds_) {
            if (held == fd) return true;
        }
        return false;
    }

    // Whether the held folder `fd` is /dev or /proc or lies below one of
    // them on its file system, where no output makes a file or folder;
    // asked once per folder.
    bool in_system_tree(int fd);

private:
    std::map<std::pair<dev_t, ino_t>, int> by_identity_;
    std::map<std::pair<dev_t, ino_t>, bool> system_;
    std::vector<int> fds_;
};

// Where one output's bytes go.
struct Destination {
    enum class Way : std::uint8_t {
        Replace,     // a regular file (or none yet) committed through a temporary file
        Stream,      // anything else, opened and written in place
        Descriptor,  // one of the process's own descriptors, written through it
    } way = Way::Replace;
    int descriptor = -1;               // Descriptor: the process's descriptor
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
    // Replace: the file is mounted over its name (a bind mount handing one
    // file on), so no rename can replace it: it is written in place.
    bool mounted = false;
    // The file the walk found at the name (for a link of /proc, the file it
    // leads to): a regular file that may be written in place, or a stream.
    // A write in place reaches it again by the name, and writes only when
    // what it opened is this file, of the same type, on the mount seen then.
    struct Seen {
        mode_t type = 0;  // the file type bits of its mode
        dev_t dev = 0;
        ino_t ino = 0;
        std::optional<std::uint64_t> mount;  // none when the kernel shows no mount id
    };
    std::optional<Seen> seen;
    // The entry the output's path itself names, as the walk saw it: a link
    // given as the output is a file of its own, which may be an input.
    FileKey entry;
};


// The id of the mount that `name` in `dir` lies on ("": `dir` itself, any
// open file); none when the kernel shows it neither through statx nor
// through a file handle.
std::optional<std::uint64_t> mount_id(int dir, const char* name);

// The text of the symbolic link `name` in `dir`: its length, or the negated errno.
long read_link_at(int dir, const char* name, std::string& out);

// Follows the links at `target` to what the output really writes, name by
// name from the folder it starts in, each folder entered through the one
// before it (links read through `ops`), and holds the output's folder open
// in `folders`. A folder on the way that cannot be entered is left to the
// commit's own steps, which report it with their usual messages;
// `attributes` also reads the extended attributes of the file to be
// replaced.
std::expected<Destination, WriteError> destination_of(const std::filesystem::path& target, Folders& folders,
                                                      bool attributes, const FileOps& ops);

std::expected<std::vector<Destination>, WriteError> destinations_of(std::span<const std::filesystem::path> outputs,
                                                                    Folders& folders, bool attributes,
                                                                    const FileOps& ops);

// The file written at `name` in the held `folder` (through the link of
// /proc it is when `follow`); `file`, the path, while the folder is still
// to be made.
FileKey place_key(int folder, const std::string& name, bool follow, const std::filesystem::path& file);
// The file an output writes: where it was found, or what its descriptor is open on.
FileKey place_key(const Destination& d);

// An output through one of the process's descriptors needs it open for
// writing: checked after the check against the inputs (a stream that is
// one of them is refused as such) and before anything is written.
std::expected<void, WriteError> check_writable(const std::filesystem::path& output, const Destination& d);

// The check that no output names an input or another output, made on the
// places the walk along each path reached and holds, which are the places
// written: a path looked up anew could lead elsewhere by then. A commit
// that has to look again (a folder made, a path walked anew) checks the
// new place before it writes there.
class OutputCheck {
public:
    // `may_replace`: for each output, the one input it is the new form of.
    OutputCheck(std::span<const std::filesystem::path> outputs, std::span<const std::filesystem::path> inputs,
                std::span<const std::optional<std::size_t>> may_replace);

    // The i-th output, its own entry `entry` and the file written `place`.
    std::expected<void, WriteError> check(std::size_t i, FileKey entry, FileKey place);
    std::expected<void, WriteError> check(std::size_t i, const Destination& d);

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The first input that names a file, and another one when there is one.
    struct Named {
        std::size_t first = kNone;
        std::size_t other = kNone;
    };
    std::span<const std::filesystem::path> outputs_;
    std::span<const std::filesystem::path> inputs_;
    std::span<const std::optional<std::size_t>> may_replace_;
    std::map<FileKey, Named, KeyLess> input_at_;
    std::map<FileKey, std::size_t, KeyLess> output_at_;
};

}  // namespace qenc::files::detail
