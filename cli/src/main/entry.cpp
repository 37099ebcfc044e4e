#include "main/entry.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "core/allocator.hpp"
#include "main/run.hpp"

namespace qenc::cli {

namespace {

void append_indented(std::string& out, std::string_view message, std::string_view indent) {
    std::size_t start = 0;
    while (true) {
        const auto nl = message.find('\n', start);
        out.append(message.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        out.push_back('\n');
        out.append(indent);
        start = nl + 1;
    }
}

}  // namespace

std::string format_error_report(const DriverError& error) {
    std::string out = "Error: " + error.message + "\n";
    const auto causes = cause_chain(error.cause);
    if (causes.empty()) return out;
    out.append("\nCaused by:\n");
    if (causes.size() == 1) {
        out.append("    ");
        append_indented(out, causes.front(), "    ");
        out.push_back('\n');
        return out;
    }
    for (std::size_t i = 0; i < causes.size(); ++i) {
        out.append(fmt::format("{:>5}: ", i));
        append_indented(out, causes[i], "       ");
        out.push_back('\n');
    }
    return out;
}

int main(int argc, char** argv) {
    allocator::keep_freed_blocks();
    if (!allocator::keep_failure_reserve()) {
        static constexpr std::string_view kNoMemory = "Error: out of memory while starting\n";
        static_cast<void>(std::fwrite(kNoMemory.data(), 1, kNoMemory.size(), stderr));
        return 1;
    }
    // A closed pipe or a file-size limit then shows as an ordinary write
    // error (reported, earlier files kept) instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    std::expected<void, DriverError> result;
    try {
        result = run(argc, argv);
    } catch (const std::exception& e) {
        // Nothing is meant to throw this far; if something does (memory
        // exhaustion), report it like any other failure.
        result = std::unexpected(error_from_message(e.what()));
    }
    if (result) return 0;
    const std::string report = format_error_report(result.error());
    std::fflush(stdout);
    // A report that cannot be written (standard error closed) changes nothing.
    static_cast<void>(std::fwrite(report.data(), 1, report.size(), stderr));
    std::fflush(stderr);
    return 1;
}

}  // namespace qenc::cli
