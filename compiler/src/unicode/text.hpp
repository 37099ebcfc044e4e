#pragma once
// Debug-style renderings of texts that messages embed. One helper each, so
// every message spells them the same way.

#include <string>
#include <string_view>
#include <vector>

namespace qenc::text {

// The quoted form: between double quotes, with \" and \\, the controls tab,
// CR, LF and NUL as \t \r \n \0, and any other control or non-printable
// character as \u{hex} (lower-case, no leading zeros).
std::string quoted(std::string_view text);

// A list of quoted texts in brackets: ["a", "b"].
std::string quoted_list(const std::vector<std::string>& items);

}  // namespace qenc::text
