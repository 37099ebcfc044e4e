/*
 * Sends a command's results to standard output, standard error or files, with JSON rendered into
 * memory first so that it goes out in one piece. Writes to a C stream pass through one helper that
 * locks, writes and flushes; files go through files::OutputSet, whose errors become DriverError.
 * OutputFiles keeps the targets beside their contents, so that it can say before the commit which
 * stream is free for the command's own text.
 */
#include "main/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/files.hpp"
#include "json/json.hpp"

namespace qenc::cli {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// All bytes to a C stream, flushed, so that a failure (a closed pipe, a full
// disk) is seen here and not at exit.
std::expected<void, DriverError> write_stream(std::FILE* stream, std::string_view bytes) {
    // One lock spans the write and the flush, so another thread's output to this stream cannot
    // fall between them; the unlocked calls rely on it.
    flockfile(stream);
    // With nothing to write, fwrite is skipped, as an empty view may hold a null pointer, but the
    // flush still runs and can still fail.
    const std::size_t written = bytes.empty() ? 0 : fwrite_unlocked(bytes.data(), 1, bytes.size(), stream);
    const bool failed = written != bytes.size() || fflush_unlocked(stream) != 0;
    // Read before the unlock, since a later library call may change errno.
    const std::error_code code = failed ? last_error() : std::error_code{};
    funlockfile(stream);
    if (failed) return std::unexpected(DriverError::from_io(code));
    return {};
}

}  // namespace

std::expected<void, DriverError> write_text(std::FILE* stream, std::string_view bytes) {
    return write_stream(stream, bytes);
}

bool names_standard_output(const std::filesystem::path& path) {
    // Whatever is written into the null device is lost either way.
    return !files::is_null_device(STDOUT_FILENO) && files::reaches_descriptor(path, STDOUT_FILENO);
}

std::expected<std::FILE*, DriverError> text_stream_beside(std::span<const std::filesystem::path> outputs) {
    for (const std::filesystem::path& output : outputs) {
        if (names_standard_output(output)) return stderr;
    }
    // Standard output is checked only when the text would really go there, not when an output has
    // claimed it.
    if (const auto problem = files::unwritable_descriptor(STDOUT_FILENO)) {
        return std::unexpected(error_from_message(problem->message));
    }
    return stdout;
}

std::expected<void, DriverError> refuse_files_beside_stream(const std::filesystem::path& output,
                                                            std::string_view files, std::string_view option) {
    const auto stream = files::leads_to_stream(output);
    // Two answers in one: an error when the path could not be examined, otherwise whether it leads
    // to a stream. Only a clear no lets the command go on.
    if (!stream) return std::unexpected(DriverError::from_error(stream.error()));
    if (!*stream) return {};
    std::string problem = fmt::format("is a stream, with no folder to place {} beside it", files);
    if (!option.empty()) problem += fmt::format("; give them a place with {}", option);
    return std::unexpected(error_from_message(files::path_message(output, problem)));
}

std::expected<void, DriverError> write_output(std::optional<std::filesystem::path> output, std::string_view bytes,
                                              std::span<const std::filesystem::path> inputs) {
    if (!output) return write_stream(stdout, bytes);
    files::OutputSet set;
    set.add(*output, bytes);
    if (auto written = set.commit(inputs); !written) return std::unexpected(DriverError::from_error(written.error()));
    return {};
}

std::string_view OutputFiles::add(std::filesystem::path target, std::string text) {
    // Copied first, because the path itself is moved into the set below; text_stream reads this
    // list.
    targets_.push_back(target);
    // The view must stay valid as more texts are added. A deque leaves its elements in place when
    // it grows at the end, whereas a growing vector could move short strings together with their
    // characters.
    const std::string_view kept = texts_.emplace_back(std::move(text));
    set_.add(std::move(target), kept);
    return kept;
}

void OutputFiles::add(std::filesystem::path target, std::vector<std::uint8_t> bytes) {
    targets_.push_back(target);
    set_.add(std::move(target), std::span<const std::uint8_t>(blobs_.emplace_back(std::move(bytes))));
}

void OutputFiles::add_view(std::filesystem::path target, std::span<const std::uint8_t> bytes) {
    targets_.push_back(target);
    set_.add(std::move(target), bytes);
}

std::expected<void, DriverError> OutputFiles::commit(std::span<const std::filesystem::path> inputs) {
    if (auto written = set_.commit(inputs); !written) return std::unexpected(DriverError::from_error(written.error()));
    return {};
}

std::string pretty_json_bytes(const std::vector<std::string>& texts) {
    nlohmann::json array = nlohmann::json::array();
    for (const std::string& t : texts) array.push_back(t);
    return pretty_json_bytes(array);
}

std::string pretty_json_bytes(std::span<const diagnostics::Diagnostic> diagnostics) {
    std::string out;
    out.reserve(128);
    diagnostics::write_diagnostics_pretty(out, diagnostics);
    return out;
}

std::string pretty_json_bytes(const nlohmann::json& value) {
    std::string out;
    out.reserve(128);
    json::write_pretty(out, value);
    return out;
}

std::expected<void, DriverError> print_json_pretty(const nlohmann::json& value) {
    return write_stream(stdout, pretty_json_bytes(value));
}

void fail_with_diagnostics(std::span<const diagnostics::Diagnostic> diagnostics) {
    std::string text = pretty_json_bytes(diagnostics);
    text.push_back('\n');
    // Nothing useful can be done when standard error is gone; the status
    // still tells the caller what happened.
    static_cast<void>(write_stream(stderr, text));
    std::fflush(stdout);
    // std::exit does not unwind the stack, so the callers' local objects are not destroyed.
    std::exit(2);
}

}  // namespace qenc::cli
