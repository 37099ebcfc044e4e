#pragma once
// The process entry: runs the command line once and turns its outcome into
// the exit status, printing an error with its cause chain on standard error.

#include <string>

#include "main/driver_error.hpp"

namespace qenc::cli {

// "Error: {message}\n", then, when there are causes, a blank line,
// "Caused by:" and one entry per cause, outermost first: a single cause
// indented by four spaces, several numbered "{i:>5}: ". Continuation lines
// of a cause line up under its text.
std::string format_error_report(const DriverError& error);

// Status 0 on success, 1 after the report; the parser ends usage errors (2)
// and help and version requests (0) itself.
int main(int argc, char** argv);

}  // namespace qenc::cli
