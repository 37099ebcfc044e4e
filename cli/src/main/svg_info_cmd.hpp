#pragma once
// The `svg-info` subcommand: the SVG inspection report as pretty JSON.

#include <expected>

#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

std::expected<void, DriverError> run_svg_info(const Commands::SvgInfo& args);

}  // namespace qenc::cli
