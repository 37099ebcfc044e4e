#pragma once
// What the grid and the message list share: the reader of their
// non-negative integer fields, and the geometry of their placeholder
// previews. Row r of a preview has its top at y + r * pitch and is visited
// while that top lies above the viewport's bottom y + h; a row whose top
// leaves the 16-bit coordinate range is skipped. The drawable rows are found
// in closed form, so a huge height or item count costs no more rounds than
// the rows that can be drawn, and no sum or product can overflow.

#include <cstdint>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::widgets {

__extension__ using Wide = __int128;

// An integer field (64-bit signed) whose negative values count as 0; any
// other value, or absence, gives `fallback`.
std::int64_t read_non_negative_or(const json::Value& object, std::string_view field, std::int64_t fallback);

// Row indices [first, end): the rows below `rows` whose top y + r * pitch
// lies in -32768..32767 and below y + h, for a pitch of at least 1.
struct RowSpan {
    std::uint64_t first = 0;
    std::uint64_t end = 0;

    bool operator==(const RowSpan&) const = default;
};

RowSpan drawable_rows(std::int64_t y, std::int64_t h, std::uint64_t pitch, std::uint64_t rows);

// Appends an opaque fill_rect of `color` over (left, top, right, bottom)
// when all four fit the 16-bit range; nothing otherwise.
void push_placeholder(std::vector<scene::ir::DrawCommand>& commands, Wide left, Wide top, Wide right, Wide bottom,
                      std::uint32_t color);

}  // namespace qenc::widgets
