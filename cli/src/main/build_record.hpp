#pragma once
// The build record the executable carries in a data section of its own,
// "__qen_build": "QENC_VERSION=0.7.0\nQENC_BUILD_COMMIT=<40 hex digits>\n".
// The commit is the source revision found when the build was configured
// (40 zeros when there was none).

#include <cstddef>
#include <string_view>

#include "core/version.hpp"

namespace qenc::cli {

inline constexpr std::string_view kQencVersion = qenc::kVersion;
inline constexpr std::string_view kBuildSectionName = "__qen_build";
inline constexpr std::size_t kBuildRecordSize = 78;

// The record's 78 bytes as linked into this program.
std::string_view build_record() noexcept;

// A volatile read of the record's first byte, so that neither the compiler
// nor the linker can drop the record as unused.
void touch_build_record() noexcept;

}  // namespace qenc::cli
