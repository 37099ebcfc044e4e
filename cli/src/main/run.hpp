#pragma once
// One invocation of qenc: parse the process arguments into one command and
// run the arm of its subcommand.

#include <expected>

#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// Usage errors, help and version requests end the process here (status 2,
// 0); otherwise the arm's result is returned.
std::expected<void, DriverError> run(int argc, char** argv);

// Runs the arm of the command's subcommand.
std::expected<void, DriverError> dispatch(Commands command);

}  // namespace qenc::cli
