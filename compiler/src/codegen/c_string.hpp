#pragma once
// Authored texts written into generated C arrays, such as dropdown items.

#include <string>
#include <string_view>

namespace qenc::codegen {

// One C string literal holding exactly the bytes of `text` and only
// printable ASCII: '"' and '\' get a backslash; a byte outside 0x20..0x7E is
// "\x" and two lower-case hex digits, after which the literal is closed and
// reopened (`" "`) so that a following hex digit is not read into the
// escape, with no empty piece left at the end; a "?" that follows a "?" is
// "\?", so no trigraph forms. Never fails.
std::string c_string_literal(std::string_view text);

}  // namespace qenc::codegen
