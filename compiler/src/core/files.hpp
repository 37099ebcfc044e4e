#pragma once
// File access shared by every module: whole-file reads of regular files with
// a size cap, the display form of paths in messages, and the one atomic
// write of outputs, which commits all outputs of a command together and
// refuses an output that would replace one of its inputs.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error.hpp"

namespace qenc::files {

// A failure: the operating system's code and the text shown to users (the
// code's own text, or why the file was refused). The path is not part of the
// text; callers add it where their messages want it.
struct IoError {
    std::error_code code;
    std::string message;
};

// What a read takes besides regular files.
enum class Streams : std::uint8_t {
    Refused,
    // A path naming one of the process's own descriptors (/dev/stdin,
    // /dev/fd/N, /proc/self/fd/N, however spelt) is read through that
    // descriptor, within the same cap, with or without /proc: a pipe, a
    // socket or a terminal to its end, a redirected regular file from its
    // start, however the descriptor was opened (for direct I/O too, its
    // flags untouched). A file given on the command line may come through
    // a pipe as well as through a redirection. A descriptor that is closed
    // or not open for reading is refused ("standard input is closed"). Only for
    // paths the user names to the process itself, never for paths a scene
    // or a request names.
    Own,
};

// Where the read of a stream stops, for a format whose start says how long
// it is: asked of the bytes read so far each time more arrive, the length
// past which nothing more is read (0: stop now, they are no such file),
// or none while they cannot tell yet. A stream then costs what its start
// declares, not the read's cap; the last piece read may reach a little past
// that length, so that a caller asking for one byte more than it expects
// learns whether more follow.
using StreamEnd = std::function<std::optional<std::uint64_t>(std::span<const std::uint8_t> read)>;

// The whole file. Only regular files are read (a directory fails with the
// operating system's "Is a directory", a FIFO or device with "not a regular
// file"), besides the streams `streams` allows, read to their end or to
// where `stream_end` stops them; a file larger than `max_bytes` is refused,
// and so is a path holding a NUL character (paths::kNulInPath), never cut
// short at the NUL. A file read is noted in the thread's read records
// (core/read_record.hpp).
std::expected<std::vector<std::uint8_t>, IoError> read_file_bytes(const std::filesystem::path& path,
                                                                  std::uint64_t max_bytes,
                                                                  Streams streams = Streams::Refused,
                                                                  const StreamEnd& stream_end = {});

// As read_file_bytes, and the bytes must be valid UTF-8.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                   Streams streams = Streams::Refused);

// Whether `path` names one of the process's own descriptors by its text
// (/dev/stdin, /dev/fd/N, /proc/self/fd/N and their kin), whatever it is
// open on: a stream, which has no folder of its own.
bool names_own_descriptor(const std::filesystem::path& path);

// The folder that relative file names written in the file at `path` are
// found from: its parent folder, or the working folder (empty: the names
// stay as written) for a stream named as one of the process's own
// descriptors, which has no folder of its own.
std::filesystem::path folder_of_names(const std::filesystem::path& path);

// A path as shown in messages: its bytes as given, with any byte sequence
// that is not UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Why a command's outputs could not be written. `message` names the file.
enum class WriteErrorKind : std::uint8_t {
    Io,              // a step failed: `path` is the output or folder, `code` the system's error
                     // (EISDIR: the output is an existing directory)
    NoFileName,      // the output path names no file: "{path}: output needs a filename"
    SameAsInput,     // "output {path} would replace the input {other}"
    RepeatedOutput,  // "output {path} is also written as {other}"
};

struct WriteError : ModuleError<WriteErrorKind> {
    using ModuleError::ModuleError;

    std::filesystem::path path;
    std::filesystem::path other;  // SameAsInput: the input; RepeatedOutput: the earlier output
    std::error_code code;         // Io

    // "{path}: {source text}".
    static WriteError io(std::filesystem::path path, IoError source);
    static WriteError io(std::filesystem::path path, std::error_code code);
};

// "{path}: {problem}" with the path in its display form: how every file
// error names its file.
std::string path_message(const std::filesystem::path& path, std::string_view problem);

// Refuses any output that names the same file as an input or as an earlier
// output; the paths are not otherwise touched. Existing files are compared
// by identity (device and inode): both the output's own directory entry and
// the file its symbolic links lead to (what the commit really writes)
// against each input's entry and the file that entry leads to, so an output
// that would replace a link given as input, the file such a link leads to,
// or another hard link of an input is refused, whichever of them the output
// names through links. A file that does not exist yet is compared by its
// folder's identity and its name, or by its absolute path compared
// component-wise when the folder does not exist either. The first output
// in order that names a file twice is refused: as a repeat of the earlier
// output, else as the first input naming that file.
std::expected<void, WriteError> check_outputs(std::span<const std::filesystem::path> outputs,
                                              std::span<const std::filesystem::path> inputs);

// Whether an output at `path` would be written in place as a stream rather
// than committed as a file in a folder: it leads (through its links) to a
// FIFO, a device, a socket or a process's descriptor (a link of /proc, or
// a name of the process's own descriptor such as /dev/stdout). A stream
// has no folder for files beside it. The error is the one the commit would
// give on the way there (a closed descriptor, another user's link).
std::expected<bool, WriteError> leads_to_stream(const std::filesystem::path& path);

// Whether an output at `path` reaches what the process's descriptor `fd` is
// open on: written through that descriptor (/dev/stdout for 1), or leading
// through its links to that very file, pipe or terminal.
bool reaches_descriptor(const std::filesystem::path& path, int fd);

// Whether the descriptor `fd` is open on the null device, a sink that is
// no stream of anyone's.
bool is_null_device(int fd);

// What keeps the process's descriptor `fd` from taking an output: none when
// it is open for writing; else "standard output is closed", "descriptor 5
// is not open for writing" and the like.
std::optional<IoError> unwritable_descriptor(int fd);

// Comparisons of two file identities check_outputs has made since the
// process started: callers compare two readings. Each output is looked up
// in ordered sets of the inputs and the earlier outputs, so the count grows
// as n log n in the paths, not with every pair of them.
std::uint64_t file_key_comparisons();

// ".{name}.{pid}.{n}.{random}.{suffix}" beside `target`, where name is the
// target's file name (as shown in messages, cut to a length that keeps the
// result a valid file name), n counts up within the process and random is
// 16 hexadecimal digits from the system's random source, so that nobody can
// take the names a commit will try before it does. Temporary files use the
// suffix "tmp". Callers create the file exclusively and take the next name
// when it exists.
std::filesystem::path sibling_path(const std::filesystem::path& target, std::string_view suffix);

// The file-system calls of a commit, so that tests can make any one of them
// fail. Each returns a non-negative result or the negated errno value. Files
// are named relative to a folder the commit holds open (`dir`, a
// descriptor), never by a path looked up again.
struct FileOps {
    std::function<long(int dir, const char* name)> mkdir;  // mode 0777
    std::function<long(int dir, const char* name)> rmdir;
    // O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode 0600 (its owner's
    // only, until it has the access of the file it becomes): the descriptor.
    std::function<long(int dir, const char* name)> create_exclusive;
    // An existing file that is written in place (a FIFO, a device, a file
    // reached through another process's link in /proc): O_WRONLY |
    // O_NOCTTY | O_CLOEXEC, with O_NONBLOCK when `nonblocking` and
    // O_NOFOLLOW unless `follow`, never created and not cut short, so that
    // what it opened can be looked at before anything in it changes. The
    // descriptor.
    std::function<long(int dir, const char* name, bool nonblocking, bool follow)> open_existing;
    // An existing regular file that is written in place (mounted over its
    // name, or in a folder that refuses new files): O_WRONLY | O_NOCTTY |
    // O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, never created and not cut short,
    // so that what it opened can be looked at before anything in it
    // changes. The descriptor.
    std::function<long(int dir, const char* name)> open_in_place;
    // The file `fd` cut to `size` bytes (ftruncate).
    std::function<long(int fd, std::uint64_t size)> truncate;
    // Room for the first `size` bytes of the file `fd` (fallocate), which
    // grows when it is shorter: a full disk or a quota that a write of them
    // would meet is told before any byte of the file changes. EOPNOTSUPP
    // where the file system cannot tell in advance.
    std::function<long(int fd, std::uint64_t size)> reserve;
    std::function<long(int fd, std::string_view bytes)> write;  // bytes written by one call
    std::function<long(int fd, unsigned mode)> chmod;           // the permission bits
    // The owner and group; kUnchangedId leaves one as it is.
    std::function<long(int fd, unsigned uid, unsigned gid)> chown;
    // An extended attribute set, or removed.
    std::function<long(int fd, const char* name, std::string_view value)> set_xattr;
    std::function<long(int fd, const char* name)> remove_xattr;
    std::function<long(int fd)> close;
    // A second name in the same folder; fails with EEXIST rather than replace `to`.
    std::function<long(int dir, const char* from, const char* to)> link;
    // Within one folder. Replaces `to` when `exclusive` is false, fails with EEXIST otherwise.
    std::function<long(int dir, const char* from, const char* to, bool exclusive)> rename;
    std::function<long(int dir, const char* name)> unlink;
    // Writes out everything the file system holding the open file `fd` has
    // not yet stored (syncfs): a file the commit wrote, so that a folder the
    // process may write in but not open is synced all the same.
    std::function<long(int fd)> sync_fs;
    // The text of the symbolic link `name` (readlinkat), as the walk along
    // an output's path reads it: its length, the text in `text`.
    std::function<long(int dir, const char* name, std::string& text)> read_link;
    // A folder on the way, as the walk enters it (O_PATH | O_DIRECTORY,
    // O_NOFOLLOW unless `follow`): the descriptor.
    std::function<long(int dir, const char* name, bool follow)> open_folder;
    // The default access list of the held folder `dir`, read through the
    // folder's own descriptor, whatever its length: its length, the list in
    // `list`; ENODATA or ENOTSUP when it has none.
    std::function<long(int dir, std::string& list)> read_default_list;
    // The process's file-creation mask, read without changing it.
    std::function<long()> read_umask;

    // The operating system's calls.
    static const FileOps& system();

    static constexpr unsigned kUnchangedId = static_cast<unsigned>(-1);
};

struct CommitOptions {
    const FileOps* ops = nullptr;            // the system's calls when null
    std::string_view backup_suffix = "bak";  // of the previous files kept until the commit is done
    // How long an output written in place may take its other end. None: as
    // long as it takes, as a shell's redirection does (a FIFO waits for a
    // reader). A limit, for a process that must not be held by one output: a
    // FIFO without a reader fails at once with "no reader", and an output
    // not taken whole within that time fails, with "the reader stopped
    // reading" when its reader took nothing while the commit waited, and
    // "the reader did not take it all within {time}" when it read too
    // slowly.
    std::optional<std::chrono::milliseconds> stream_patience;
};

// The outputs of one command, written all or nothing. An output lands where
// its path points: symbolic links are followed (at most 40 of them) to the
// file they name, which is committed there while the links stay links; a
// dangling link creates the file it names. In a sticky folder that others
// than its owner may write to (such as /tmp, or a team's folder), an entry
// at the output's name or on its way (a link, a file, a FIFO, a folder) is
// followed, replaced, written or entered only when it belongs to the
// process's user or to the folder's owner, whatever the machine's own
// protections say, and a file there that the process could not remove is
// not replaced. Nothing is made under /dev or /proc. A name of the
// process's own descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// however spelt, or a link to one) is written through that descriptor, at
// its offset, like a program's standard output, with no path opened for
// it; a closed one is refused before anything is written. Names below a
// descriptor open on a folder are in that folder. Each output's folder is held open from the first
// look at it: every later step (the temporary file, its owner, the backup,
// the rename, the undoing) happens in that same folder, even when a folder
// on the path is renamed or replaced by a link meanwhile. Each such regular
// output is first written in full to an exclusively created temporary file
// beside its file, made for its owner alone and given, before its first
// byte, the permission bits of the file it replaces (a new file gets what
// any file made there gets: the folder's default access list, or 0666 less
// the umask, and its owner's access alone when neither can be read), its
// access list and other extended attributes, and its owner and group as
// far as the process may set them (an access list that cannot be copied
// leaves the owning group no more than the list gave it, and named users
// and groups nothing; a group that cannot be kept gets nothing of the
// replaced file's group access), so it never gives anyone more than the
// file it becomes; when every
// one is ready, each file system holding them is synced once, then they
// are renamed onto their files in the order added, and each file system is
// synced once more. A path that leads to anything else (a FIFO, a device,
// a link of /proc to another process's descriptor) is opened as it is and
// written straight, in its place in that order; it cannot be
// taken back. So is a writable file in a folder that refuses new files, its
// content replaced, and a file mounted over its name (a single file a
// container is handed), which no rename in its folder can replace. When
// any step fails, every regular file keeps what it held before (replaced
// ones are restored from a link to their previous file, new ones removed),
// temporary files and folders made on the way are removed from the folders
// they were made in, and the error names the file.
//
// Other writers may commit the same files at the same time: a file that
// another one replaces or removes under this commit is not an error, and
// each file ends up whole, as one of them wrote it. A rollback puts back
// only files that still hold what this commit wrote.
//
// A termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that arrives
// during a commit, for example while it waits for the reader of a FIFO,
// rolls the commit back as a failure would; then the process ends by that
// signal.
//
// After a crash each regular file holds either its previous or its new
// content in full, never part of one; a crash in the middle of the renames
// can leave some files new and the others old, and temporary or backup
// files (".{name}.{pid}.{n}.{random}.tmp") behind. Once commit has
// returned success the new contents are stored.
class OutputSet {
public:
    // The bytes are not copied: they must stay unchanged until commit
    // returns. `may_replace`: the one input (an index into commit's
    // `inputs`) this output is the new form of, which it may replace.
    void add(std::filesystem::path target, std::string_view bytes,
             std::optional<std::size_t> may_replace = std::nullopt);
    void add(std::filesystem::path target, std::span<const std::uint8_t> bytes,
             std::optional<std::size_t> may_replace = std::nullopt);

    // check_outputs against `inputs`, then the writes. The check is made on
    // the place the walk along each path reached, which is the place
    // written; a place the commit has to look at again (a folder it makes, a
    // path walked anew after a folder vanished) is checked again before
    // anything is written there. The set is spent afterwards, whatever the
    // result.
    std::expected<void, WriteError> commit(std::span<const std::filesystem::path> inputs = {},
                                           const CommitOptions& options = {});

private:
    struct Pending {
        std::filesystem::path target;
        std::string_view bytes;
        std::optional<std::size_t> may_replace;
    };
    std::vector<Pending> pending_;
};

// One output on its own: an OutputSet of one file with no inputs.
std::expected<void, WriteError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
std::expected<void, WriteError> write_file_atomic(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

}  // namespace qenc::files
