#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/output_walk.hpp"

namespace qenc::files {

using namespace detail;

namespace {

// Names of sibling files tried before a commit gives up with EEXIST.
constexpr int kNameAttempts = 1000;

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

// A POSIX access list as the kernel stores it: a version word, then
// entries of a tag, permissions and an id, little-endian.
constexpr std::uint16_t kOwnerEntry = 0x01;
constexpr std::uint16_t kGroupEntry = 0x04;
constexpr std::uint16_t kMaskEntry = 0x10;
constexpr std::uint16_t kOtherEntry = 0x20;
constexpr std::size_t kListHeader = 4;
constexpr std::size_t kListEntry = 8;

// `visit(tag, permissions)` for each entry of `list`, the permissions as
// the byte that holds them (a reference into `list`).
template <class List, class Visit>
void for_each_entry(List& list, Visit&& visit) {
    for (std::size_t at = kListHeader; at + kListEntry <= list.size(); at += kListEntry) {
        const auto tag = static_cast<std::uint16_t>(static_cast<std::uint8_t>(list[at]) |
                                                    (static_cast<std::uint8_t>(list[at + 1]) << 8));
        visit(tag, list[at + 2]);
    }
}

unsigned permissions(char byte) { return static_cast<std::uint8_t>(byte) & 07u; }

// What the owning group could do by the access list of `previous`, its
// entry within the mask; none without a list.
std::optional<unsigned> listed_group_access(const Previous& previous) {
    std::optional<unsigned> group;
    for (const Attribute& a : previous.attributes) {
        if (a.name != kAccessList) continue;
        unsigned group_entry = 0;
        unsigned mask = 07;
        for_each_entry(a.value, [&](std::uint16_t tag, const char& perm) {
            if (tag == kGroupEntry) group_entry = permissions(perm);
            if (tag == kMaskEntry) mask = permissions(perm);
        });
        group = group_entry & mask;
    }
    return group;
}

// What the replaced file's owning group could do: by its list, or by its
// group bits, which bound it when the list could not be read.
unsigned old_group_access(const Previous& previous) {
    if (const auto listed = listed_group_access(previous)) return *listed;
    return (previous.mode >> 3) & 07u;
}

// The permission bits that give nobody more than the access list `list`
// gave, for a file that cannot take the list itself: the owning group gets
// what its entry allowed within the mask, named users and groups nothing.
// Without a readable list the owning group gets nothing.
unsigned strict_mode(unsigned mode, const Previous& previous) {
    return (mode & ~070u) | (listed_group_access(previous).value_or(0) << 3);
}

// The access list a file made with mode 0666 takes from its folder's
// default list `list`: the owner, the mask (or the owning group without
// one) and others keep only the read and write the mode allows, as the
// kernel does it. None when the list is too short to be one.
std::optional<std::string> new_file_access_list(std::string list) {
    if (list.size() < kListHeader) return std::nullopt;
    bool has_mask = false;
    for_each_entry(list, [&](std::uint16_t tag, char&) { has_mask |= tag == kMaskEntry; });
    for_each_entry(list, [&](std::uint16_t tag, char& perm) {
        if (tag == kOwnerEntry || tag == kOtherEntry || tag == kMaskEntry || (tag == kGroupEntry && !has_mask)) {
            perm = static_cast<char>(permissions(perm) & 06u);
        }
    });
    return list;
}

// `list` for a file whose owning group is not the one the list was made
// for: the owning group's entry gives nothing, and others, among whom the
// old group's members now are, no more than `old_group` could do. Whether
// the list has a mask, which the group bits of the file's mode then stand
// for.
bool without_owning_group(std::string& list, unsigned old_group) {
    bool has_mask = false;
    for_each_entry(list, [&](std::uint16_t tag, char& perm) {
        if (tag == kGroupEntry) perm = 0;
        if (tag == kOtherEntry) perm = static_cast<char>(permissions(perm) & old_group);
        has_mask |= tag == kMaskEntry;
    });
    return has_mask;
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
    Commit(const FileOps& ops, const CommitOptions& options, Folders& folders, OutputCheck& check,
           std::size_t outputs)
        : ops_(ops),
          backup_suffix_(options.backup_suffix),
          patience_(options.stream_patience),
          folders_(folders),
          check_(check) {
        items_.reserve(outputs);
    }
    Commit(const Commit&) = delete;
    Commit& operator=(const Commit&) = delete;
    // Left by an exception: undone like a failed step.
    ~Commit() {
        if (!settled_) static_cast<void>(roll_back(WriteError{}));
        for (const Synced& synced : sync_handles_) ::close(synced.fd);
    }

    // One output: `named` as given, its bytes going where `destination` says.
    void add(const std::filesystem::path& named, Destination&& destination, std::string_view bytes) {
        Item& item = items_.emplace_back();
        item.named = &named;
        item.entry = destination.entry;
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
            // One that another user made first in a shared sticky folder is not entered.
            struct stat st{};
            if (made != 0 && (::fstat(next, &st) != 0 || !may_use_entry(dir, st))) {
                ::close(next);
                return std::unexpected(foreign_entry(shown, "folder", "entered"));
            }
            dir = folders_.keep(next);
            entered.push_back(dir);
        }
        item.folder = dir;
        // The folder found or made is a new look: what it holds under the
        // output's name is checked before anything is written there.
        return check_.check(i, item.entry, place_key(item.folder, item.name, false, item.target));
    }

    // The whole file in a new temporary file beside the target. The file is
    // made for its owner alone and given the owner, access list, other
    // extended attributes and permission bits of the file it will replace
    // (or those of a new file in its folder) before its first byte, so that
    // nobody, at any moment or after a crash, can read or write it more than
    // the file it becomes allows.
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
                // made it gave up and removed it. The path is looked at anew,
                // and the place it leads to now is checked again.
                folder_remade = true;
                auto again = destination_of(*item.named, folders_, true, ops_);
                if (!again) return std::unexpected(std::move(again.error()));
                if (again->way != Destination::Way::Replace) return fail(*item.named, fd);
                if (auto checked = check_.check(i, *again); !checked) return checked;
                take(item, std::move(*again));
                if (item.in_place) return {};
                if (auto made = make_folders(i); !made) return made;
                continue;
            }
            if (fd != failed(EEXIST)) break;
        }
        // A folder refuses new files by its permissions (EACCES) or by being
        // immutable (EPERM): a writable file in it is written in place either way.
        if ((fd == failed(EACCES) || fd == failed(EPERM)) && writable_in_place(item)) return {};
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
        if (item.previous) {
            // The owner before the attributes and the permission bits: a
            // change of owner drops file capabilities and some mode bits.
            bool group_kept = false;
            if (const long r = keep_owner(handle, *item.previous, st, group_kept); r < 0) return give_up(r);
            const auto mode = keep_attributes(handle, *item.previous, group_kept);
            if (!mode) return give_up(mode.error());
            if (const long r = ops_.chmod(handle, *mode); r < 0) return give_up(r);
        } else if (const long r = take_new_file_access(handle, item.folder); r < 0) {
            return give_up(r);
        }
        if (const long r = waiting([&] { return write_all(handle, item.bytes, nullptr, false); }); r < 0) {
            return give_up(r);
        }
        if (const long r = keep_for_sync(i, item.device, handle); r < 0) return give_up(r);
        if (const long r = ops_.close(handle); r < 0) return fail(*item.named, r);
        return {};
    }

    // Renames the temporary file onto its target, keeping the previous file
    // under a backup name until the commit is finished.
    std::expected<void, WriteError> replace(std::size_t i) {
        Item& item = items_[i];
        struct stat st{};
        const bool found = ::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (found) {
            if (S_ISDIR(st.st_mode)) return fail(*item.named, failed(EISDIR));
            if (auto kept = keep_previous(item); !kept) {
                if (kept.error().code.value() == EXDEV && S_ISREG(st.st_mode)) return write_over_mount(i);
                return kept;
            }
        } else if (errno != ENOENT) {
            return fail(*item.named, failed(errno));
        }
        if (const long r = ops_.rename(item.folder, item.temp.c_str(), item.name.c_str(), false); r < 0) {
            if (r == failed(EXDEV) && found && S_ISREG(st.st_mode)) return write_over_mount(i);
            return fail(*item.named, r);
        }
        item.replaced = true;
        return {};
    }

    // A file that neither a link nor a rename in its folder reaches (one
    // mounted over its name that the walk could not tell): written in
    // place after all, the temporary file and any backup link removed, if
    // it is still the file the walk checked.
    std::expected<void, WriteError> write_over_mount(std::size_t i) {
        Item& item = items_[i];
        static_cast<void>(ops_.unlink(item.folder, item.temp.c_str()));
        item.temp.clear();
        if (!item.backup.empty()) static_cast<void>(ops_.unlink(item.folder, item.backup.c_str()));
        item.backup.clear();
        item.in_place = true;
        return write_in_place(i);
    }

    // A regular file written in place. The name is opened again, so what
    // it reaches now could be another file than the one checked (a mount
    // made or removed over it meanwhile, another file renamed there, an
    // input among them): it is opened without being cut, and written only
    // when it is the file the walk found.
    std::expected<void, WriteError> write_in_place(std::size_t i) {
        Item& item = items_[i];
        const long fd = waiting([&] { return ops_.open_in_place(item.folder, item.name.c_str()); });
        if (fd < 0) return fail(*item.named, fd);
        const int handle = static_cast<int>(fd);
        struct stat st{};
        if (auto reached = reached_as_seen(i, handle, st); !reached) {
            static_cast<void>(ops_.close(handle));
            return reached;
        }
        return overwrite(i, handle, st);
    }

    // Whether the i-th output's name, opened again as `handle` (its status
    // put in `st`), reached the file the walk found there, of the same type
    // and on the mount it lay on then where the kernel shows mounts, and no
    // input nor other output; anything else is refused before a byte of it
    // changes.
    std::expected<void, WriteError> reached_as_seen(std::size_t i, int handle, struct stat& st) {
        const Item& item = items_[i];
        if (::fstat(handle, &st) != 0) return fail(*item.named, failed(errno));
        if (auto checked = check_.check(i, item.entry, entry_key(st)); !checked) return checked;
        const std::optional<Destination::Seen>& seen = item.seen;
        const bool same =
            seen && (st.st_mode & S_IFMT) == seen->type && st.st_dev == seen->dev && st.st_ino == seen->ino;
        const std::optional<std::uint64_t> mount = same && seen->mount ? mount_id(handle, "") : std::nullopt;
        if (!same || (mount && *mount != *seen->mount)) {
            return std::unexpected(WriteError::io(
                *item.named, IoError{os_error(EAGAIN).code,
                                     "another file took its name after it was checked; nothing was written into it"}));
        }
        return {};
    }

    // The i-th output's bytes in place of what the regular file `handle`
    // (its status `st`) holds; takes the descriptor. What would stop the
    // write (the process's file-size limit, and a full disk or a quota where
    // the file system tells them in advance) is learned while the old bytes
    // are whole. Once begun, the write is finished before a termination
    // signal is acted on, so that an interrupt leaves the old bytes or the
    // whole new ones.
    std::expected<void, WriteError> overwrite(std::size_t i, int handle, const struct stat& st) {
        const Item& item = items_[i];
        const auto give_up = [&](std::unexpected<WriteError> error) {
            static_cast<void>(ops_.close(handle));
            return error;
        };
        if (interrupted()) return give_up(stop());
        if (const long r = make_room(handle, st, item.bytes.size()); r < 0) return give_up(fail(*item.named, r));
        if (const long r = write_all(handle, item.bytes, nullptr, false); r < 0) return give_up(fail(*item.named, r));
        if (const long r = ops_.truncate(handle, item.bytes.size()); r < 0) return give_up(fail(*item.named, r));
        if (const long r = keep_for_sync(i, st.st_dev, handle); r < 0) return give_up(fail(*item.named, r));
        if (const long r = ops_.close(handle); r < 0) return fail(*item.named, r);
        return {};
    }

    // Room for `size` bytes in the regular file `handle` (its status `st`):
    // 0, or the negated errno of what would stop their write, the file then
    // as long as it was.
    long make_room(int handle, const struct stat& st, std::uint64_t size) const {
        struct rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
            return failed(EFBIG);
        }
        if (size == 0) return 0;
        const long r = ops_.reserve(handle, size);
        if (r == 0 || r == failed(EOPNOTSUPP) || r == failed(ENOSYS)) return 0;
        // A reservation that failed part of the way may have grown the file.
        if (std::cmp_greater(size, st.st_size)) {
            static_cast<void>(ops_.truncate(handle, static_cast<std::uint64_t>(st.st_size)));
        }
        return r;
    }

    // The bytes written straight into what the path names: a regular file
    // in place, or a stream, each only when it is the file the walk
    // checked; the file there is neither created nor replaced, and a stream
    // stops at once for a termination signal, since its reader may never
    // take the rest. With patience, the whole output is taken within it, or
    // it fails: a reader that takes a little now and then holds the process
    // no longer than one that takes nothing.
    std::expected<void, WriteError> stream(std::size_t i) {
        const Item& item = items_[i];
        if (item.in_place) return write_in_place(i);
        Pace pace;
        if (patience_) pace.deadline = std::chrono::steady_clock::now() + *patience_;
        Pace* const paced = patience_ ? &pace : nullptr;
        if (item.descriptor >= 0) {
            // The process's own descriptor, written at its offset and kept open.
            if (const long r = waiting([&] { return write_all(item.descriptor, item.bytes, paced, true); }); r < 0) {
                return stream_failure(item, r, pace.stall);
            }
            return {};
        }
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
        struct stat st{};
        if (auto reached = reached_as_seen(i, handle, st); !reached) {
            static_cast<void>(ops_.close(handle));
            return reached;
        }
        // A regular file through another process's link in /proc.
        if (S_ISREG(st.st_mode)) return overwrite(i, handle, st);
        if (const long r = waiting([&] { return write_all(handle, item.bytes, paced, false); }); r < 0) {
            static_cast<void>(ops_.close(handle));
            return stream_failure(item, r, pace.stall);
        }
        if (const long r = ops_.close(handle); r < 0) return fail(*item.named, r);
        return {};
    }

    // Each file system holding a temporary file or a file written in place,
    // once, through a file the commit wrote there (its folder may be one
    // the process can write in but not open, such as a drop box): the cost
    // is one call per file system, however many files and folders the
    // command writes.
    std::expected<void, WriteError> sync_file_systems() {
        for (const Synced& synced : sync_handles_) {
            if (const long r = waiting([&] { return ops_.sync_fs(synced.fd); }); r < 0) {
                return fail(folder_of(items_[synced.item].target), r);
            }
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
        FileKey entry;                 // the entry `named` names, as the first walk saw it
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
        int descriptor = -1;           // stream: the process's own descriptor it is written through
        bool follow = false;           // stream: `name` is a link of /proc, opened through
        // A regular file written in place: mounted over its name, or in a
        // folder that refuses new files.
        bool in_place = false;
        std::optional<Destination::Seen> seen;  // the regular file the walk found at `name`
        std::string temp;              // once this commit has created it, in `folder`
        dev_t device = 0;              // of the temporary file
        ino_t inode = 0;               // of the temporary file
        std::string backup;            // the previous file under its second name in `folder`, when there was one
        bool moved_aside = false;      // the backup is the previous file renamed, not a second link
        bool replaced = false;         // the temporary file is now the target
    };

    // A file kept open to sync the file system `device` through.
    struct Synced {
        dev_t device = 0;
        int fd = -1;
        std::size_t item = 0;  // the output it belongs to, which a failure names
    };

    // A folder this commit made, by its name in the folder it was made in.
    struct Made {
        int parent = -1;
        std::string name;
    };

    static void take(Item& item, Destination&& destination) {
        item.stream = destination.way != Destination::Way::Replace;
        item.descriptor = destination.descriptor;
        item.target = std::move(destination.file);
        item.previous = std::move(destination.previous);
        item.name = std::move(destination.name);
        item.folder = destination.folder;
        item.follow = destination.follow;
        item.base = destination.base;
        item.base_shown = std::move(destination.base_shown);
        item.missing = std::move(destination.missing);
        item.walk_error = destination.walk_error;
        item.in_place = destination.mounted;
        item.seen = destination.seen;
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

    // How a stream output is taking its bytes, with patience: by when it
    // must have taken them all, whether its reader has made room while the
    // commit waited, and why it failed when it did not make it.
    enum class Stall : std::uint8_t { None, Stopped, Slow };
    struct Pace {
        std::chrono::steady_clock::time_point deadline;
        bool reader_read = false;
        Stall stall = Stall::None;
    };

    std::unexpected<WriteError> stream_failure(const Item& item, long err, Stall stall) const {
        if (stall == Stall::Stopped) {
            return std::unexpected(
                WriteError::io(*item.named, IoError{os_error(ETIMEDOUT).code, "the reader stopped reading"}));
        }
        if (stall == Stall::Slow) {
            const auto ms = patience_->count();
            const std::string within = ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
            return std::unexpected(WriteError::io(
                *item.named,
                IoError{os_error(ETIMEDOUT).code, fmt::format("the reader did not take it all within {}", within)}));
        }
        return fail(*item.named, err);
    }

    // All of `bytes`: 0, or the negated errno of the call that failed. With
    // patience (and `pace`), a descriptor that takes nothing now (a full
    // pipe) is waited for, until the deadline at most; `pace` then says why
    // it failed. `blocking`: a descriptor that may block, which is written
    // only once it takes bytes, a pipe's atomic amount at a time, so that no
    // write waits past the deadline.
    long write_all(int fd, std::string_view bytes, Pace* pace, bool blocking) {
        std::size_t done = 0;
        const bool wait_first = blocking && pace != nullptr;
        while (done < bytes.size()) {
            if (wait_first) {
                if (const long ready = wait_for_room(fd, *pace); ready < 0) return ready;
            }
            const std::string_view rest = bytes.substr(done, wait_first ? PIPE_BUF : std::string_view::npos);
            const long n = ops_.write(fd, rest);
            if (n == failed(EAGAIN) && pace != nullptr) {
                if (const long ready = wait_for_room(fd, *pace); ready < 0) return ready;
                continue;
            }
            if (n < 0) return n;
            // A write that makes no progress would never finish.
            if (n == 0) return failed(EIO);
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // Waits until `fd` takes bytes, never past the deadline: 0, or the
    // negated errno (ETIMEDOUT, with the reason in `pace`, when it took
    // nothing in time).
    static long wait_for_room(int fd, Pace& pace) {
        pollfd p{fd, POLLOUT, 0};
        const auto poll_for = [&](int ms) {
            int ready = -1;
            do {
                ready = ::poll(&p, 1, ms);
            } while (ready < 0 && errno == EINTR);
            return ready;
        };
        // Room already there says nothing of the reader.
        int ready = poll_for(0);
        if (ready == 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(pace.deadline - std::chrono::steady_clock::now());
            ready = left.count() > 0 ? poll_for(static_cast<int>(std::min<long long>(left.count(), INT_MAX))) : 0;
            if (ready > 0) pace.reader_read = true;
        }
        if (ready < 0) return failed(errno);
        if (ready == 0) {
            pace.stall = pace.reader_read ? Stall::Slow : Stall::Stopped;
            return failed(ETIMEDOUT);
        }
        return 0;
    }

    // The i-th output's file `fd`, on the file system `device`, kept open
    // for syncing that file system unless one is kept for it already: 0, or
    // the negated errno.
    long keep_for_sync(std::size_t i, dev_t device, int fd) {
        for (const Synced& synced : sync_handles_) {
            if (synced.device == device) return 0;
        }
        const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (kept < 0) return failed(errno);
        sync_handles_.push_back(Synced{device, kept, i});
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
        return true;
    }

    // The replaced file's owner and group on the temporary file, as far as
    // the process may set them: one that may not give a file away keeps the
    // group where it may, and else the file stays its own. `group_kept`:
    // the file's group is the replaced file's.
    long keep_owner(int fd, const Previous& previous, const struct stat& mine, bool& group_kept) const {
        group_kept = previous.gid == mine.st_gid;
        if (previous.uid == mine.st_uid && group_kept) return 0;
        const bool other_owner = previous.uid != mine.st_uid;
        const auto refused = [](long r) { return r == failed(EPERM) || r == failed(EINVAL); };
        long r = ops_.chown(fd, other_owner ? previous.uid : FileOps::kUnchangedId, previous.gid);
        if (r == 0) group_kept = true;
        if (refused(r) && other_owner && !group_kept) {
            r = ops_.chown(fd, FileOps::kUnchangedId, previous.gid);
            if (r == 0) group_kept = true;
        }
        return refused(r) ? 0 : r;
    }

    // What a file made in `folder` with 0666 would have been given, on the
    // temporary file made for its owner alone: the folder's default access
    // list, masked as the kernel masks it, or else 0666 less the umask.
    // When the list or the umask cannot be read, the file stays its
    // owner's alone: a guess could give others what the folder would not.
    long take_new_file_access(int fd, int folder) {
        std::string listed;
        const long read = ops_.read_default_list(folder, listed);
        if (read >= 0) {
            const auto list = new_file_access_list(std::move(listed));
            if (!list) return 0;
            const long r = ops_.set_xattr(fd, kAccessList, *list);
            // A list that cannot be set leaves the file its owner's alone.
            return not_allowed(r) ? 0 : r;
        }
        if (read != failed(ENODATA) && read != failed(ENOTSUP)) return 0;
        if (!umask_) {
            const long mask = ops_.read_umask();
            if (mask < 0) return 0;
            umask_ = static_cast<unsigned>(mask);
        }
        return ops_.chmod(fd, 0666u & ~*umask_);
    }

    // The replaced file's extended attributes on the temporary file, the
    // others where the process may set them; the permission bits to give
    // it. An access list that cannot be copied (or read) leaves bits that
    // give nobody more than the list gave; one the temporary file took from
    // its folder's default goes unless the replaced file's took its place.
    // A file whose group could not be kept (`group_kept` false) gives its
    // group nothing: the replaced file's group access was another group's.
    // That group's members are then others of the new file, who get no more
    // than the group had: a group the mode kept out stays out.
    std::expected<unsigned, long> keep_attributes(int fd, const Previous& previous, bool group_kept) const {
        bool has_list = false;
        bool list_kept = previous.attributes_known;
        bool list_masked = false;  // the kept list has a mask, which the group bits stand for
        const unsigned old_group = old_group_access(previous);
        for (const Attribute& attribute : previous.attributes) {
            if (attribute.name == kCapabilities) continue;
            long r = 0;
            if (attribute.name == kAccessList && !group_kept) {
                std::string list = attribute.value;
                list_masked = without_owning_group(list, old_group);
                r = ops_.set_xattr(fd, attribute.name.c_str(), list);
            } else {
                r = ops_.set_xattr(fd, attribute.name.c_str(), attribute.value);
            }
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
        const unsigned mode = list_kept ? previous.mode : strict_mode(previous.mode, previous);
        if (group_kept) return mode;
        const unsigned others = mode & 07u & old_group;
        if (has_list && list_kept && list_masked) return (mode & ~07u) | others;
        return (mode & ~077u) | others;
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
    OutputCheck& check_;
    std::vector<Item> items_;
    std::vector<Made> made_folders_;
    std::vector<Synced> sync_handles_;
    std::optional<unsigned> umask_;  // read once, at the first new file
    bool settled_ = false;           // finished or rolled back
    // Last: in place while everything above exists.
    SignalCover cover_{*this};
};

void undo_for_signal(const Commit& commit) { commit.undo(FileOps::system(), nullptr); }

}  // namespace

void OutputSet::add(std::filesystem::path target, std::string_view bytes, std::optional<std::size_t> may_replace) {
    pending_.push_back(Pending{std::move(target), bytes, may_replace});
}

void OutputSet::add(std::filesystem::path target, std::span<const std::uint8_t> bytes,
                    std::optional<std::size_t> may_replace) {
    add(std::move(target), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), may_replace);
}

std::expected<void, WriteError> OutputSet::commit(std::span<const std::filesystem::path> inputs,
                                                  const CommitOptions& options) {
    const std::vector<Pending> items = std::move(pending_);
    pending_.clear();
    std::vector<std::filesystem::path> targets;
    std::vector<std::optional<std::size_t>> may_replace;
    targets.reserve(items.size());
    may_replace.reserve(items.size());
    for (const Pending& p : items) {
        targets.push_back(p.target);
        may_replace.push_back(p.may_replace);
    }
    const FileOps& ops = options.ops != nullptr ? *options.ops : FileOps::system();
    // Held open from the first look at each output to the commit's last
    // step; each output is checked at the place the look reached.
    Folders folders;
    auto destinations = destinations_of(targets, folders, true, ops);
    if (!destinations) return std::unexpected(std::move(destinations.error()));
    OutputCheck check(targets, inputs, may_replace);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (auto checked = check.check(i, (*destinations)[i]); !checked) return checked;
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (auto writable = check_writable(targets[i], (*destinations)[i]); !writable) return writable;
    }

    Commit commit(ops, options, folders, check, items.size());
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
