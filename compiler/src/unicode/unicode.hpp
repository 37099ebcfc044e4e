#pragma once
// Unicode helpers: White_Space trimming, full lower- and upper-casing, and the printable
// property that the quoted form of texts needs. Properties come from ICU;
// UTF-8 itself is core's (core/utf8.hpp).

#include <string>
#include <string_view>

namespace qenc::unicode {

bool is_white_space(char32_t c) noexcept;      // the White_Space property
// Printable: not a control, format, surrogate, private-use or unassigned
// character, nor a separator other than the plain space.
bool is_printable(char32_t c) noexcept;

// Removes White_Space characters at both ends.
std::string_view trim(std::string_view text) noexcept;

// Full Unicode lower-casing (context-free, root locale), e.g. "İ" becomes "i̇".
std::string to_lower(std::string_view text);
// Full Unicode upper-casing, the same way, e.g. "straße" becomes "STRASSE".
std::string to_upper(std::string_view text);

}  // namespace qenc::unicode
