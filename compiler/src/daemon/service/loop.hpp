#pragma once
// The service's read loop over two descriptors: one reply line per input
// line, in order, then the notifications that request queued, all written
// before the next line is read.

#include <cstddef>
#include <expected>
#include <string>

#include "core/error.hpp"
#include "daemon/service/service.hpp"

namespace qenc::daemon {

struct LoopOptions {
    // A longer request line is discarded as it is read and answered with an
    // error, so one bad client line cannot exhaust memory.
    std::size_t max_line_bytes = std::size_t{64} << 20;
};

enum class LoopErrorKind { Read, Write };

struct LoopError : ModuleError<LoopErrorKind> {
    using ModuleError::ModuleError;
};

// Runs until the end of input or until the service is asked to shut down
// (nothing further is read). A line that is not UTF-8 is answered with an
// error (id null) like any other malformed line; a read failure or a failed
// write ends the loop with an error.
std::expected<void, LoopError> run_service_loop(QenService& service, int input_fd, int output_fd,
                                                const LoopOptions& options = {});

// What writing a whole buffer achieved: `error` is 0 when every byte went
// out, else the errno value that stopped it after `written` bytes.
struct WriteOutcome {
    std::size_t written = 0;
    int error = 0;
};

// Writes all of `bytes`, retrying after interruptions. Once a byte is out, a
// full non-blocking descriptor is waited for, since stopping would leave a
// torn message; before the first byte it is waited for only when
// `wait_before_first_byte` is set, else it is an error (EAGAIN).
WriteOutcome write_fully(int fd, std::string_view bytes, bool wait_before_first_byte);

// write_fully waiting throughout, its error as a Write error.
std::expected<void, LoopError> write_all(int fd, std::string_view bytes);

}  // namespace qenc::daemon
