#pragma once
// Writing a subcommand's output to a file or standard output, and the one
// pretty JSON text form the driver writes JSON documents in (two-space
// indentation, object keys in byte order unless a record keeps its declared
// order, no line break after the last bracket).

#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/files.hpp"
#include "diagnostics/diagnostics.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// Without a path: the bytes to standard output, nothing appended. With one:
// the atomic write of files::OutputSet (missing parent directories made,
// links followed to the file they name, a FIFO or device written in place,
// and never one of `inputs`, the files the command read); errors name the
// path.
std::expected<void, DriverError> write_output(std::optional<std::filesystem::path> output, std::string_view bytes,
                                              std::span<const std::filesystem::path> inputs = {});

// All bytes to a C stream, flushed, under its lock; a failure (a closed
// pipe, a full disk) is the error.
std::expected<void, DriverError> write_text(std::FILE* stream, std::string_view bytes);

// Whether `path` leads, under whatever name and through whatever links, to
// the very file, pipe or terminal that is the process's standard output
// (the same device and inode), or names its descriptor (/dev/stdout). The
// null device is nobody's standard output.
bool names_standard_output(const std::filesystem::path& path);

// Where a command's own text for standard output goes (the resource-usage
// line, a summary): standard error when one of `outputs` is standard output
// itself, which then receives exactly that output's bytes; else standard
// output, which is refused when it is closed or not open for writing. Asked
// before the commit, so that a command that could not say what it did
// changes nothing.
std::expected<std::FILE*, DriverError> text_stream_beside(std::span<const std::filesystem::path> outputs);

// A stream (a FIFO, a device, a process's descriptor such as /dev/stdout)
// has no folder: refuses `output` when it leads to one and the command
// would place `files` beside it. `option` names the option that gives those
// files a place of their own, when there is one. A path the commit would
// refuse on the way (a closed descriptor) is refused here already.
std::expected<void, DriverError> refuse_files_beside_stream(const std::filesystem::path& output,
                                                            std::string_view files,
                                                            std::string_view option = {});

// The files a command writes, gathered as data and committed together: a
// failure at any of them leaves every target as it was, and no output may
// replace a file the command read. The texts and bytes are kept here until
// the commit.
class OutputFiles {
public:
    // The text as kept, valid until the set is destroyed.
    std::string_view add(std::filesystem::path target, std::string text);
    void add(std::filesystem::path target, std::vector<std::uint8_t> bytes);
    // Bytes owned by the caller, unchanged until commit returns.
    void add_view(std::filesystem::path target, std::span<const std::uint8_t> bytes);

    std::expected<void, DriverError> commit(std::span<const std::filesystem::path> inputs);

    // text_stream_beside these files; asked before the commit, which may
    // put a new file where standard output's is.
    std::expected<std::FILE*, DriverError> text_stream() const { return text_stream_beside(targets_); }

private:
    std::vector<std::filesystem::path> targets_;
    std::deque<std::string> texts_;
    std::deque<std::vector<std::uint8_t>> blobs_;
    files::OutputSet set_;
};

std::string pretty_json_bytes(const std::vector<std::string>& texts);
std::string pretty_json_bytes(std::span<const diagnostics::Diagnostic> diagnostics);
std::string pretty_json_bytes(const nlohmann::json& value);

// The value's pretty text straight to standard output, under its lock; the
// caller writes the line break.
std::expected<void, DriverError> print_json_pretty(const nlohmann::json& value);

// The whole list (every severity, in order) as one pretty array and a line
// feed on standard error, then exit status 2. Rendering into memory cannot
// fail, so this does not return.
[[noreturn]] void fail_with_diagnostics(std::span<const diagnostics::Diagnostic> diagnostics);

}  // namespace qenc::cli
