#include "daemon/service/loop.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"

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

std::expected<void, LoopError> run_service_loop(QenService& service, int input_fd, int output_fd,
                                                const LoopOptions& options) {
    auto reader = std::make_unique<LineReader>(input_fd, options.max_line_bytes);
    std::string line;
    std::string out;
    while (!service.shutdown) {
        auto status = reader->next(line);
        if (!status) return std::unexpected(status.error());
        if (*status == LineReader::Status::End) break;

        Response reply;
        if (*status == LineReader::Status::TooLong) {
            reply.error = fmt::format("request line exceeds {} bytes", options.max_line_bytes);
        } else if (!utf8::is_valid(line)) {
            // One more malformed line: answered like the others, without
            // losing the projects and watches of the session.
            reply.error = "stream did not contain valid UTF-8";
        } else {
            reply = service.handle_json_line(line);
        }
        out.clear();
        reply.serialize(out);
        out.push_back('\n');
        for (const Response& note : service.take_notifications()) {
            note.serialize(out);
            out.push_back('\n');
        }
        if (auto written = write_all(output_fd, out); !written) return written;
    }
    return {};
}

}  // namespace qenc::daemon
