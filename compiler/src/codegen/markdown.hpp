#pragma once
// Text fit for one cell of a Markdown table.

#include <string>
#include <string_view>

namespace qenc::codegen {

// "&", "<" and ">" as entities (the ampersand first, so the entities' own
// ampersands stay), "|" as "\|", and each line feed as one space; every
// other byte unchanged.
std::string escape_markdown_cell(std::string_view text);

}  // namespace qenc::codegen
