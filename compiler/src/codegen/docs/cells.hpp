#pragma once
// Table cells of the registry documents (reference documentation and
// inventory) that both write the same way.

#include <optional>
#include <string>

#include "widget/registry.hpp"

namespace qenc::codegen {

// A declared default between backticks: true/false, decimal integers,
// numbers in their shortest plain decimal form (no exponent, no point when
// whole), texts in double quotes; nothing is escaped. None for no default.
std::optional<std::string> default_value_cell(const widget::FieldDefault& value);

}  // namespace qenc::codegen
