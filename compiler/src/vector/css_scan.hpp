#pragma once
// Byte-level scans of style sheet text that do not need a CSS parser: the
// test for an @import rule (refused, since a drawing must carry its own
// styles) and the decoding of one CSS escape.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qenc::vector {

// Whether the style sheet text holds an @import rule at the top level
// (outside comments, strings and blocks); "import" may be spelled in any
// case and with escapes, and an at-rule merely starting with it (importer)
// does not count.
bool css_has_import(std::string_view css);

// Decodes the CSS escape whose backslash is at `pos`: the code point and the
// position after the escape (a hexadecimal escape also takes one white space
// character, CR LF counting as one). Nothing when no escape starts there: a
// backslash at the end, before a line break or form feed, or before bytes
// that are not UTF-8.
std::optional<std::pair<std::uint32_t, std::size_t>> css_unescape(std::string_view text, std::size_t pos);

}  // namespace qenc::vector
