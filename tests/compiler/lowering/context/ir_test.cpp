/*
 * Pins two facts about the scene records that other code relies on: the number of each draw
 * command kind and when a box counts as empty.
 */
#include "lowering/context/ir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qenc::scene::ir {
namespace {

TEST(SceneRecords, EachDrawCommandStructHasItsKindNumber) {
    struct Case {
        DrawCommand command;
        DrawKind kind;
        std::uint16_t number;
    };
    // The numbers are written out so that reordering the structs or the enumerators fails here
    // instead of silently changing them.
    const Case cases[] = {
        {{FillRect{}}, DrawKind::fill_rect, 0},           {{FillRoundRect{}}, DrawKind::fill_round_rect, 1},
        {{FillEllipse{}}, DrawKind::fill_ellipse, 2},     {{DrawLine{}}, DrawKind::draw_line, 3},
        {{DrawArc{}}, DrawKind::draw_arc, 4},             {{DrawNeedle{}}, DrawKind::draw_needle, 5},
        {{DrawProcedural{}}, DrawKind::draw_procedural, 6}, {{DrawGlyphRun{}}, DrawKind::draw_glyph_run, 7},
        {{BlitOpaque{}}, DrawKind::blit_opaque, 8},       {{BlitAlpha{}}, DrawKind::blit_alpha, 9},
        {{BlitImageFit{}}, DrawKind::blit_image_fit, 10}, {{DrawStaticTile{}}, DrawKind::draw_static_tile, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.kind(), c.kind) << c.number;
        EXPECT_EQ(static_cast<std::uint16_t>(c.command.kind()), c.number);
    }
}

TEST(SceneRecords, ABoxIsEmptyUnlessBothSpansArePositive) {
    struct Case {
        Box box;
        bool empty;
    };
    // Corners may be negative, but an inverted span is empty: 3 to 2 is -1 wide. The last box
    // spans 65535 each way; a difference cut to signed 16 bits would read -1 and wrongly call it
    // empty.
    const Case cases[] = {
        {{0, 0, 1, 1}, false},    {{-5, -5, -4, -4}, false}, {{0, 0, 0, 1}, true},
        {{0, 0, 1, 0}, true},     {{3, 3, 2, 4}, true},      {{-32768, -32768, 32767, 32767}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.box.empty(), c.empty) << c.box.x1 << "," << c.box.y1 << "," << c.box.x2 << "," << c.box.y2;
    }
}

}  // namespace
}  // namespace qenc::scene::ir
