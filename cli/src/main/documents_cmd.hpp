#pragma once
// The subcommands that print a document about the compiler or a scene:
// `doctor`, `analyze`, `docs`, `inventory` and `cards`.

#include <expected>

#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

std::expected<void, DriverError> run_doctor(const Commands::Doctor& args);
std::expected<void, DriverError> run_analyze(const Commands::Analyze& args);
std::expected<void, DriverError> run_docs(const Commands::Docs& args);
std::expected<void, DriverError> run_inventory(const Commands::Inventory& args);
std::expected<void, DriverError> run_cards(const Commands::Cards& args);

}  // namespace qenc::cli
