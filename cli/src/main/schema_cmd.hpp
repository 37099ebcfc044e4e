#pragma once
// The `schema` subcommand: the widget schema or the authoring schema as
// pretty JSON.

#include <expected>

#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

std::expected<void, DriverError> run_schema(const Commands::Schema& args);

}  // namespace qenc::cli
