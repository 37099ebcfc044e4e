#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include <fmt/format.h>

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
    int release() {
        const int out = fd;
        fd = -1;
        return out;
    }
};

// Makes temporary names unique within the process; the process id makes
// them unique between processes.
std::atomic<std::uint64_t> g_temp_counter{0};

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// A name beside `target` that no other write uses, so that the rename
// stays on one file system:
// ".{name}.{pid}.{nanoseconds since the epoch}.{counter}.{suffix}". A long
// name is cut so that the result still fits a file name's length limit.
std::filesystem::path sibling_name(const std::filesystem::path& target, std::string_view suffix) {
    constexpr std::size_t kNameBytes = 160;
    const std::uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::string name = display_path(target.filename());
    if (name.size() > kNameBytes) name.resize(kNameBytes);
    std::filesystem::path out = target;
    out.replace_filename(fmt::format(".{}.{}.{}.{}.{}", name, ::getpid(), ns < 0 ? 0 : ns, n, suffix));
    return out;
}

bool names_a_file(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

WriteError no_file_name(const std::filesystem::path& path) {
    WriteError e(WriteErrorKind::NoFileName, path_message(path, "output needs a filename"));
    e.path = path;
    e.code = std::make_error_code(std::errc::invalid_argument);
    return e;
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

bool same_file(const FileKey& a, const FileKey& b) {
    if (a.form != b.form) return false;
    switch (a.form) {
        case FileKey::Form::Entry: return a.dev == b.dev && a.ino == b.ino;
        case FileKey::Form::InFolder: return a.dev == b.dev && a.ino == b.ino && a.name == b.name;
        case FileKey::Form::Path: return paths::equal(a.whole, b.whole);
    }
    return false;
}

// Link errors that mean the file system has no hard links, so the previous
// file is moved aside instead of linked.
bool links_unsupported(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

void sync_folder(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    // A folder that cannot be synced does not undo writes that have happened.
    static_cast<void>(::fsync(dfd));
    ::close(dfd);
}

// The steps of OutputSet::commit and their undoing. Unless finish() is
// reached, the destructor puts every target back as it was.
class Commit {
public:
    Commit() = default;
    Commit(const Commit&) = delete;
    Commit& operator=(const Commit&) = delete;
    ~Commit() {
        if (!finished_) roll_back();
    }

    // The folder and its missing ancestors; those made are removed on failure.
    std::expected<void, WriteError> make_folders(const std::filesystem::path& folder) {
        if (folder.empty()) return {};
        std::vector<std::filesystem::path> missing;
        struct stat st{};
        for (std::filesystem::path p = folder; !p.empty() && ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
             p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        std::error_code code;
        std::filesystem::create_directories(folder, code);
        // Outermost first, so that removal in reverse goes innermost first.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::lstat(it->c_str(), &st) == 0) made_folders_.push_back(*it);
        }
        if (code) return std::unexpected(WriteError::io(folder, code));
        return {};
    }

    // The whole file, synced, in a new temporary file beside the target.
    std::expected<void, WriteError> prepare(const std::filesystem::path& target, std::string_view bytes) {
        Item item{target, sibling_name(target, "tmp"), {}, false, false};
        Fd f;
        do {
            f.fd = ::open(item.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        } while (f.fd < 0 && errno == EINTR);
        if (f.fd < 0) return std::unexpected(WriteError::io(target, os_error(errno)));
        items_.push_back(std::move(item));
        if (auto written = write_all(f.fd, bytes); !written) {
            return std::unexpected(WriteError::io(target, std::move(written.error())));
        }
        if (::fsync(f.fd) != 0) return std::unexpected(WriteError::io(target, os_error(errno)));
        if (::close(f.release()) != 0) return std::unexpected(WriteError::io(target, os_error(errno)));
        return {};
    }

    // Renames the i-th temporary file onto its target, keeping the previous
    // file under a second name until the commit is finished.
    std::expected<void, WriteError> replace(std::size_t i) {
        Item& item = items_[i];
        const auto fail = [&](int err) {
            item.backup.clear();
            return std::unexpected(WriteError::io(item.target, os_error(err)));
        };
        struct stat st{};
        if (::lstat(item.target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(EISDIR);
            item.backup = sibling_name(item.target, "bak");
            // A second link keeps the previous file in place until the rename.
            if (::linkat(AT_FDCWD, item.target.c_str(), AT_FDCWD, item.backup.c_str(), 0) != 0) {
                if (!links_unsupported(errno)) return fail(errno);
                if (::rename(item.target.c_str(), item.backup.c_str()) != 0) return fail(errno);
                item.moved_aside = true;
            }
        } else if (errno != ENOENT) {
            return fail(errno);
        }
        if (::rename(item.temp.c_str(), item.target.c_str()) != 0) {
            const int err = errno;
            if (item.moved_aside) {
                static_cast<void>(::rename(item.backup.c_str(), item.target.c_str()));
            } else if (!item.backup.empty()) {
                ::unlink(item.backup.c_str());
            }
            return fail(err);
        }
        item.replaced = true;
        return {};
    }

    // Makes the renames durable and drops the previous files.
    void finish() {
        std::vector<std::filesystem::path> folders;
        for (const Item& item : items_) {
            const std::filesystem::path folder = item.target.parent_path();
            bool seen = false;
            for (const std::filesystem::path& f : folders) seen = seen || paths::equal(f, folder);
            if (!seen) folders.push_back(folder);
        }
        for (const std::filesystem::path& folder : folders) sync_folder(folder);
        for (const Item& item : items_) {
            if (!item.backup.empty()) ::unlink(item.backup.c_str());
        }
        finished_ = true;
    }

private:
    struct Item {
        std::filesystem::path target;
        std::filesystem::path temp;
        std::filesystem::path backup;  // the previous file under its second name, when there was one
        bool moved_aside = false;      // the backup is the previous file renamed, not a second link
        bool replaced = false;         // the temporary file is now the target
    };

    // Undoing is best effort: a step that fails here leaves nothing better to try.
    void roll_back() {
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
            if (it->replaced) {
                if (!it->backup.empty()) {
                    static_cast<void>(::rename(it->backup.c_str(), it->target.c_str()));
                } else {
                    ::unlink(it->target.c_str());
                }
            } else {
                ::unlink(it->temp.c_str());
            }
        }
        for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) ::rmdir(it->c_str());
    }

    std::vector<Item> items_;
    std::vector<std::filesystem::path> made_folders_;
    bool finished_ = false;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> read_file_bytes(const std::filesystem::path& path,
                                                                  std::uint64_t max_bytes) {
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

WriteError WriteError::io(std::filesystem::path path, IoError source) {
    WriteError e(WriteErrorKind::Io, path_message(path, source.message));
    e.path = std::move(path);
    e.code = source.code;
    return e;
}

WriteError WriteError::io(std::filesystem::path path, std::error_code code) {
    return io(std::move(path), IoError{code, code.message()});
}

std::string path_message(const std::filesystem::path& path, std::string_view problem) {
    return fmt::format("{}: {}", display_path(path), problem);
}

std::expected<void, WriteError> check_outputs(std::span<const std::filesystem::path> outputs,
                                              std::span<const std::filesystem::path> inputs) {
    std::vector<std::pair<FileKey, const std::filesystem::path*>> input_keys;
    input_keys.reserve(inputs.size());
    for (const std::filesystem::path& input : inputs) {
        // The entry itself, and the file it leads to when it is a link.
        input_keys.emplace_back(file_key(input, false), &input);
        input_keys.emplace_back(file_key(input, true), &input);
    }
    std::vector<FileKey> output_keys;
    output_keys.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::filesystem::path& output = outputs[i];
        if (!names_a_file(output)) return std::unexpected(no_file_name(output));
        FileKey key = file_key(output, false);
        for (std::size_t j = 0; j < i; ++j) {
            if (same_file(key, output_keys[j])) {
                WriteError e(WriteErrorKind::RepeatedOutput, fmt::format("output {} is also written as {}",
                                                                         display_path(output),
                                                                         display_path(outputs[j])));
                e.path = output;
                e.other = outputs[j];
                return std::unexpected(std::move(e));
            }
        }
        for (const auto& [input_key, input] : input_keys) {
            if (same_file(key, input_key)) {
                WriteError e(WriteErrorKind::SameAsInput, fmt::format("output {} would replace the input {}",
                                                                      display_path(output), display_path(*input)));
                e.path = output;
                e.other = *input;
                return std::unexpected(std::move(e));
            }
        }
        output_keys.push_back(std::move(key));
    }
    return {};
}

void OutputSet::add(std::filesystem::path target, std::string_view bytes) {
    pending_.push_back(Pending{std::move(target), bytes});
}

void OutputSet::add(std::filesystem::path target, std::span<const std::uint8_t> bytes) {
    add(std::move(target), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<void, WriteError> OutputSet::commit(std::span<const std::filesystem::path> inputs) {
    const std::vector<Pending> items = std::move(pending_);
    pending_.clear();
    std::vector<std::filesystem::path> targets;
    targets.reserve(items.size());
    for (const Pending& p : items) targets.push_back(p.target);
    if (auto checked = check_outputs(targets, inputs); !checked) return checked;

    Commit commit;
    for (const Pending& p : items) {
        if (auto made = commit.make_folders(p.target.parent_path()); !made) return made;
    }
    for (const Pending& p : items) {
        if (auto written = commit.prepare(p.target, p.bytes); !written) return written;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (auto replaced = commit.replace(i); !replaced) return replaced;
    }
    commit.finish();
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
