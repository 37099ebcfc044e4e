#pragma once
// The compatibility contract: which member format versions, configuration
// schema and runtime ABI this compiler produces, so that the runtime and
// tools can refuse or adapt to output they cannot handle.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "main/args.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// The 40 hexadecimal digits of the source revision, as the build record
// carries them.
std::string_view build_commit() noexcept;

// The contract as a JSON object (keys print in byte order). Reads only the
// format table; fails only when the table lacks an entry it names.
std::expected<nlohmann::json, DriverError> compatibility_contract();

// The `compatibility` output: the contract as compact JSON and a line feed.
std::expected<std::string, DriverError> compatibility_text();

// The `compatibility` arm: the text above on standard output.
std::expected<void, DriverError> run_compatibility(const Commands::Compatibility& command);

}  // namespace qenc::cli
