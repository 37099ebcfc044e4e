#pragma once
// The compiler's release version, written into the build record, reports,
// schemas and the compatibility contract.

#include <string_view>

namespace qenc {

inline constexpr std::string_view kVersion = "0.7.0";

}  // namespace qenc
