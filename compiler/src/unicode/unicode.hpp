#pragma once
// Unicode helpers: UTF-8 validation and decoding, White_Space trimming, full
// lower-casing, and the printable property that the quoted form of texts
// needs. Properties come from ICU.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::unicode {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes one scalar value at `pos` and advances `pos`; nullopt on a malformed
// sequence (pos then points at the offending byte).
std::optional<char32_t> next_char(std::string_view bytes, std::size_t& pos) noexcept;

// The scalar values of a well-formed text; nullopt when it is not UTF-8.
std::optional<std::u32string> decode(std::string_view bytes);

// Number of scalar values; malformed bytes count one each.
std::size_t char_count(std::string_view bytes) noexcept;

// Appends the UTF-8 encoding of one scalar value.
void append_utf8(std::string& out, char32_t c);

bool is_white_space(char32_t c) noexcept;      // the White_Space property
// Printable: not a control, format, surrogate, private-use or unassigned
// character, nor a separator other than the plain space.
bool is_printable(char32_t c) noexcept;

// Removes White_Space characters at both ends.
std::string_view trim(std::string_view text) noexcept;

// Full Unicode lower-casing (context-free, root locale), e.g. "İ" becomes "i̇".
std::string to_lower(std::string_view text);

}  // namespace qenc::unicode
