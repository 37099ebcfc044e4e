#pragma once
// Runs the real qenc executable and captures what it prints.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qenc::test {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number when killed
    std::string out;
    std::string err;
    // The child's peak resident memory in KiB (what the kernel reports).
    long peak_rss_kib = 0;
};

struct ProcessOptions {
    std::string stdin_text;
    // Set (or override) in the child's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Close the reading end of standard output before the child writes, so
    // that its writes meet a broken pipe.
    bool close_stdout = false;
    // A file-size limit in 512-byte blocks, set by a shell that then starts qenc.
    std::optional<unsigned> file_size_blocks;
    // A limit on the address space in KiB, set the same way.
    std::optional<unsigned> address_space_kib;
    // A program (found on PATH) and its arguments that run qenc, for example
    // a tracer; the shell starts it with qenc's path and arguments after these.
    std::vector<std::string> launcher;
    // The folder the child starts in; the test's own when none.
    std::optional<std::string> cwd;
};

ProcessResult run_qenc(const std::vector<std::string>& args, const std::string& stdin_text = "");
ProcessResult run_qenc_with(const std::vector<std::string>& args, const ProcessOptions& options);

// Runs another program the same way, for tests that drive qenc as a build
// tool would: `argv` begins with the program, found on PATH by the shell
// that starts it. The launcher option plays no part here.
ProcessResult run_program(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Whether an executable `program` is in a folder of PATH.
bool installed(const std::string& program);

}  // namespace qenc::test
