#include "daemon/service/loop.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/allocator.hpp"
#include "core/utf8.hpp"
#include "format/spec.hpp"
#include "widget/registry.hpp"

namespace qenc::daemon {

namespace {

std::string os_text(int error) { return std::strerror(error); }

// Waits until `fd` is ready for `events`; false on a poll failure.
bool wait_for(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, -1);
        if (r >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Buffered line reader over a descriptor. Lines longer than the cap are
// consumed without being kept.
class LineReader {
public:
    LineReader(int fd, std::size_t cap) : fd_(fd), cap_(cap) {}

    enum class Status { Line, TooLong, End };

    std::expected<Status, LoopError> next(std::string& line) {
        line.clear();
        bool too_long = false;
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                auto filled = fill();
                if (!filled) return std::unexpected(filled.error());
                if (!*filled) {
                    if (!any) return Status::End;
                    break;  // a last line without a line end
                }
            }
            any = true;
            const char* start = buffer_ + pos_;
            const void* lf = std::memchr(start, '\n', len_ - pos_);
            const std::size_t take = lf != nullptr ? static_cast<const char*>(lf) - start : len_ - pos_;
            if (!too_long) {
                if (line.size() + take > cap_ + 1) {
                    // One byte beyond the cap may still be the CR of a CR LF.
                    too_long = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    line.append(start, take);
                }
            }
            pos_ += take;
            if (lf != nullptr) {
                ++pos_;
                break;
            }
        }
        if (!too_long && !line.empty() && line.back() == '\r') line.pop_back();
        if (!too_long && line.size() > cap_) too_long = true;
        if (too_long) {
            line.clear();
            return Status::TooLong;
        }
        return Status::Line;
    }

private:
    std::expected<bool, LoopError> fill() {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
            if (n > 0) {
                pos_ = 0;
                len_ = static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (wait_for(fd_, POLLIN)) continue;
            }
            return std::unexpected(LoopError(LoopErrorKind::Read, os_text(errno)));
        }
    }

    int fd_;
    std::size_t cap_;
    char buffer_[64 * 1024];
    std::size_t pos_ = 0, len_ = 0;
};

}  // namespace

WriteOutcome write_fully(int fd, std::string_view bytes, bool wait_before_first_byte) {
    WriteOutcome outcome;
    while (outcome.written < bytes.size()) {
        const std::string_view rest = bytes.substr(outcome.written);
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n > 0) {
            outcome.written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (full && (outcome.written > 0 || wait_before_first_byte)) {
            if (wait_for(fd, POLLOUT)) continue;
        }
        outcome.error = n < 0 ? errno : EIO;
        return outcome;
    }
    return outcome;
}

std::expected<void, LoopError> write_all(int fd, std::string_view bytes) {
    const WriteOutcome outcome = write_fully(fd, bytes, true);
    if (outcome.error != 0) return std::unexpected(LoopError(LoopErrorKind::Write, os_text(outcome.error)));
    return {};
}

namespace {

// Answers one line read with `status` and writes the reply, then the
// notifications the request queued.
std::expected<void, LoopError> answer_line(QenService& service, LineReader::Status status, const std::string& line,
                                           int output_fd, const LoopOptions& options) {
    Response reply;
    if (status == LineReader::Status::TooLong) {
        reply.error = fmt::format("request line exceeds {} bytes", options.max_line_bytes);
    } else if (!utf8::is_valid(line)) {
        // One more malformed line: answered like the others, without
        // losing the projects and watches of the session.
        reply.error = "stream did not contain valid UTF-8";
    } else {
        reply = service.handle_json_line(line);
    }
    std::string out;
    reply.serialize(out);
    out.push_back('\n');
    for (const Response& note : service.take_notifications()) {
        note.serialize(out);
        out.push_back('\n');
    }
    return write_all(output_fd, out);
}

// answer_line on a thread of its own, joined at once, so requests still run
// one at a time. The C library keeps the small blocks a thread freed last
// for that thread alone, wherever they lie; after a request that reached
// far (one that ran out of memory above all) they would hold the top of the
// heap, and with it everything below. Everything the request made, its
// reply included, is freed on its thread, and when the thread ends they go
// back to the heap, which can then return to the system. Where no thread
// can be started, the line is answered here.
std::expected<void, LoopError> answer_on_own_thread(QenService& service, LineReader::Status status,
                                                    const std::string& line, int output_fd,
                                                    const LoopOptions& options) {
    std::expected<void, LoopError> answered;
    std::exception_ptr escaped;
    try {
        std::thread worker([&] {
            try {
                answered = answer_line(service, status, line, output_fd, options);
            } catch (...) {
                escaped = std::current_exception();
            }
        });
        worker.join();
    } catch (const std::system_error&) {
        return answer_line(service, status, line, output_fd, options);
    }
    if (escaped) std::rethrow_exception(escaped);
    return answered;
}

}  // namespace

std::expected<void, LoopError> run_service_loop(QenService& service, int input_fd, int output_fd,
                                                const LoopOptions& options) {
    // Tables every build reads and makes on first use are made now, low in
    // the heap: made inside a large request, they would keep its memory
    // from going back to the system after it.
    static_cast<void>(widget::registry());
    static_cast<void>(format::FormatSpec::load_builtin());
    auto reader = std::make_unique<LineReader>(input_fd, options.max_line_bytes);
    std::string line;
    while (!service.shutdown) {
        auto status = reader->next(line);
        if (!status) return std::unexpected(status.error());
        if (*status == LineReader::Status::End) break;
        auto answered = answer_on_own_thread(service, *status, line, output_fd, options);
        // After a request that ran out of memory, the next one finds the
        // service as a fresh one would be.
        allocator::recover_after_failure();
        if (!answered) return answered;
    }
    return {};
}

}  // namespace qenc::daemon
