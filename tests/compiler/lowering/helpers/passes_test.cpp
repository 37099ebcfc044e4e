/*
 * Runs pass_command over one table of draw commands and compares the whole returned PassItem, so a
 * wrong field anywhere fails the row. The commands are built on one shared box, which lets item()
 * fill in the coordinates and leaves each row to state just the facts that depend on kind, state,
 * opacity and background. The index is passed in separately and has to come back in the item.
 */
#include "lowering/helpers/passes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qenc::helpers {
namespace {

using namespace scene::ir;

// Four different values, so a coordinate that is swapped or dropped cannot still compare equal.
constexpr Box kBox{-5, 2, 40, 30};

// The defaults describe a command that hides nothing, is static and does not merge. Rows list
// leading members and leave the rest at these defaults, so {false, true} means dynamic and nothing
// else.
struct Expected {
    bool occluder = false;
    bool dynamic = false;
    bool mergeable = false;
    std::uint64_t merge_key = 0;
    bool background_fill = false;
};

opt::PassItem item(const Expected& e, std::uint64_t index) {
    opt::PassItem out;
    out.x1 = kBox.x1;
    out.y1 = kBox.y1;
    out.x2 = kBox.x2;
    out.y2 = kBox.y2;
    out.index = index;
    out.occluder = e.occluder;
    out.dynamic = e.dynamic;
    out.mergeable = e.mergeable;
    out.merge_key = e.merge_key;
    out.background_fill = e.background_fill;
    return out;
}

// The opaque flag is not derived from opacity: a row has to pass a matching pair, such as 254 with
// false.
FillRect fill(std::uint32_t color, std::uint8_t opacity, bool opaque, std::optional<std::uint16_t> state = {}) {
    FillRect r;
    r.state = state;
    r.color = color;
    r.box = kBox;
    r.opaque = opaque;
    r.opacity = opacity;
    return r;
}

template <class Kind>
Kind with_box(std::optional<std::uint16_t> state = {}) {
    Kind k;
    k.box = kBox;
    // A kind without a state member still compiles here, and the argument is then dropped. Needle
    // and procedural rows pass no state and still expect dynamic.
    if constexpr (requires { k.state = state; }) k.state = state;
    return k;
}

TEST(PassCommand, FactsByKind) {
    constexpr std::uint32_t bg = 0x00FFEEDD;
    struct Case {
        std::string_view name;
        DrawCommand command;
        std::optional<std::uint32_t> background;
        Expected expected;
    };
    // The merge key holds the colour in the upper 32 bits and the opacity in the lower ones. The
    // colour is widened to 64 bits first, because shifting a 32-bit value by 32 is undefined. A
    // state makes a fill dynamic but leaves it an occluder, whereas an opaque blit with a state
    // stops being one.
    const Case cases[] = {
        {"opaque fill of the background", {fill(bg, 255, true)}, bg,
         {true, false, true, std::uint64_t{bg} << 32 | 255, true}},
        {"background colour at 254", {fill(bg, 254, false)}, bg, {false, false, true, std::uint64_t{bg} << 32 | 254, false}},
        {"no background given", {fill(bg, 255, true)}, std::nullopt,
         {true, false, true, std::uint64_t{bg} << 32 | 255, false}},
        {"another colour", {fill(0x10, 255, true, 3)}, bg, {true, true, true, std::uint64_t{0x10} << 32 | 255, false}},
        {"round rect", {with_box<FillRoundRect>()}, bg, {}},
        {"round rect with a state", {with_box<FillRoundRect>(1)}, bg, {false, true}},
        {"ellipse with a state", {with_box<FillEllipse>(1)}, bg, {false, true}},
        {"line", {with_box<DrawLine>()}, bg, {}},
        {"arc with a state", {with_box<DrawArc>(0)}, bg, {false, true}},
        {"needle is always dynamic", {with_box<DrawNeedle>()}, bg, {false, true}},
        {"procedural is always dynamic", {with_box<DrawProcedural>()}, bg, {false, true}},
        {"glyph run", {with_box<DrawGlyphRun>()}, bg, {}},
        {"glyph run with a state", {with_box<DrawGlyphRun>(2)}, bg, {false, true}},
        {"alpha blit with a state", {with_box<BlitAlpha>(2)}, bg, {false, true}},
        {"fitted image", {with_box<BlitImageFit>()}, bg, {}},
        {"opaque blit hides what is under it", {with_box<BlitOpaque>()}, bg, {true, false}},
        {"opaque blit with a state does not", {with_box<BlitOpaque>(4)}, bg, {false, true}},
        {"static tile", {with_box<DrawStaticTile>()}, bg, {}},
    };
    // Starts away from 0 and moves with each row, so an index that is left at its default or fixed
    // would be noticed.
    std::uint64_t index = 7;
    for (const Case& c : cases) {
        EXPECT_EQ(pass_command(c.command, index, c.background), item(c.expected, index)) << c.name;
        ++index;
    }
}

}  // namespace
}  // namespace qenc::helpers
