#pragma once
// Preconditions that every caller of the pixel writers guarantees (channel
// counts, buffer lengths, alignments). A violation is a programming error in
// the compiler, never the result of user input, so it stops the process with
// a message instead of producing a stream from a misread buffer.

#include <string_view>

namespace qenc::codec::detail {

[[noreturn]] void contract_violation(std::string_view function, std::string_view what) noexcept;

}  // namespace qenc::codec::detail
