#pragma once
// A file-operations table that passes every call to the system's, except the
// calls it was told to fail: those return the chosen errno instead of doing
// anything. Calls are counted from 1 over all operations together, and the
// name of each is kept so a test can tell which step failed; an action can
// be run before any call.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.hpp"

namespace qenc::test {

class FailingOps {
public:
    // Fails the calls whose numbers are in `fail_at` with `err`.
    FailingOps(std::set<std::uint64_t> fail_at, int err) : fail_at_(std::move(fail_at)), err_(err) {
        const files::FileOps& sys = files::FileOps::system();
        ops_.mkdir = [this, &sys](int dir, const char* n) { return step("mkdir") ? failure() : sys.mkdir(dir, n); };
        ops_.rmdir = [this, &sys](int dir, const char* n) { return step("rmdir") ? failure() : sys.rmdir(dir, n); };
        ops_.create_exclusive = [this, &sys](int dir, const char* n) {
            return step("open") ? failure() : sys.create_exclusive(dir, n);
        };
        ops_.open_existing = [this, &sys](int dir, const char* n, bool nonblocking, bool follow) {
            return step("open_existing") ? failure() : sys.open_existing(dir, n, nonblocking, follow);
        };
        ops_.open_in_place = [this, &sys](int dir, const char* n) {
            return step("open_in_place") ? failure() : sys.open_in_place(dir, n);
        };
        ops_.truncate = [this, &sys](int fd, std::uint64_t size) {
            return step("truncate") ? failure() : sys.truncate(fd, size);
        };
        ops_.reserve = [this, &sys](int fd, std::uint64_t size) {
            return step("reserve") ? failure() : sys.reserve(fd, size);
        };
        ops_.write = [this, &sys](int fd, std::string_view b) { return step("write") ? failure() : sys.write(fd, b); };
        ops_.chmod = [this, &sys](int fd, unsigned mode) { return step("chmod") ? failure() : sys.chmod(fd, mode); };
        ops_.chown = [this, &sys](int fd, unsigned uid, unsigned gid) {
            return step("chown") ? failure() : sys.chown(fd, uid, gid);
        };
        ops_.set_xattr = [this, &sys](int fd, const char* n, std::string_view v) {
            return step("set_xattr") ? failure() : sys.set_xattr(fd, n, v);
        };
        ops_.remove_xattr = [this, &sys](int fd, const char* n) {
            return step("remove_xattr") ? failure() : sys.remove_xattr(fd, n);
        };
        ops_.close = [this, &sys](int fd) {
            // A close that reports failure has still released the descriptor.
            if (step("close")) {
                static_cast<void>(sys.close(fd));
                return failure();
            }
            return sys.close(fd);
        };
        ops_.link = [this, &sys](int dir, const char* a, const char* b) {
            return step("link") ? failure() : sys.link(dir, a, b);
        };
        ops_.rename = [this, &sys](int dir, const char* a, const char* b, bool exclusive) {
            return step("rename") ? failure() : sys.rename(dir, a, b, exclusive);
        };
        ops_.unlink = [this, &sys](int dir, const char* n) { return step("unlink") ? failure() : sys.unlink(dir, n); };
        ops_.sync_fs = [this, &sys](int fd) { return step("syncfs") ? failure() : sys.sync_fs(fd); };
        ops_.read_link = [this, &sys](int dir, const char* n, std::string& text) {
            return step("read_link") ? failure() : sys.read_link(dir, n, text);
        };
        ops_.open_folder = [this, &sys](int dir, const char* n, bool follow) {
            return step("open_folder") ? failure() : sys.open_folder(dir, n, follow);
        };
        ops_.read_default_list = [this, &sys](int dir, std::string& list) {
            return step("read_default_list") ? failure() : sys.read_default_list(dir, list);
        };
        ops_.read_umask = [this, &sys]() { return step("read_umask") ? failure() : sys.read_umask(); };
    }
    FailingOps(const FailingOps&) = delete;
    FailingOps& operator=(const FailingOps&) = delete;

    // Runs `action` just before call number `call`: what another process
    // does between two calls of the commit.
    void before_call(std::uint64_t call, std::function<void()> action) { before_[call] = std::move(action); }

    // Fails call number `call` too, with `err` of its own.
    void fail_call(std::uint64_t call, int err) { own_errors_[call] = err; }

    const files::FileOps* ops() const { return &ops_; }
    // Every call made, in order, by operation name.
    const std::vector<std::string>& calls() const { return calls_; }
    // The operation of the first failed call, empty when none failed.
    const std::string& failed_op() const { return failed_op_; }

private:
    bool step(std::string_view op) {
        calls_.emplace_back(op);
        if (const auto action = before_.find(calls_.size()); action != before_.end()) action->second();
        const auto own = own_errors_.find(calls_.size());
        current_err_ = own != own_errors_.end() ? own->second : err_;
        const bool fail = fail_at_.contains(calls_.size()) || own != own_errors_.end();
        if (fail && failed_op_.empty()) failed_op_ = std::string(op);
        return fail;
    }
    long failure() const { return -static_cast<long>(current_err_); }

    files::FileOps ops_;
    std::set<std::uint64_t> fail_at_;
    std::map<std::uint64_t, std::function<void()>> before_;
    int err_;
    std::map<std::uint64_t, int> own_errors_;
    int current_err_ = 0;
    std::vector<std::string> calls_;
    std::string failed_op_;
};

// The number of the first call of `op` after call `after` in `calls` (as
// FailingOps::calls lists them), 0 when none.
inline std::uint64_t call_of(const std::vector<std::string>& calls, std::string_view op, std::uint64_t after = 0) {
    for (std::size_t i = after; i < calls.size(); ++i) {
        if (calls[i] == op) return i + 1;
    }
    return 0;
}

}  // namespace qenc::test
