#pragma once
// `qenc daemon`: the editor service on standard input and output.

#include <expected>

#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

std::expected<void, DriverError> run_daemon(const Commands::Daemon& args);

}  // namespace qenc::cli
