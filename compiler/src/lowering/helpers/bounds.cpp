/*
 * Works out which rectangle a set of draw commands covers and whether a command can be seen on
 * screen with the states at their initial values. Box builders take 64-bit edges and either refuse
 * or clamp what does not fit 16 bits, and the bounds functions join command boxes into one. The
 * visibility test first consults the visibility groups, then carries the command's box up its
 * chain of transform groups, moving and clipping it on the way. It reads the lowering context
 * without changing it, and the index passed in must be the command's position as the context's
 * group tables count it.
 */
#include "lowering/helpers/bounds.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include "core/num.hpp"

namespace qenc::helpers {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::kNone16;

namespace {

// A fill of opacity 0 paints nothing; it only marks an area (a hit region's
// backing, a transparent container).
bool is_painting(const DrawCommand& command) {
    if (const auto* rect = std::get_if<scene::ir::FillRect>(&command.params)) return rect->opacity != 0;
    if (const auto* round = std::get_if<scene::ir::FillRoundRect>(&command.params)) return round->opacity != 0;
    // Other command kinds count as painting whatever their opacity; visible_in_group tests a
    // transparent BlitAlpha itself.
    return true;
}

template <class Keep>
std::optional<Box> bounds_of(std::span<const DrawCommand> commands, Keep keep) {
    // Stays empty until the first kept box seeds it; starting from a zero box would pull the
    // origin into the union. Boxes (10,10,20,20) and (15,5,30,12) join to (10,5,30,20), and no
    // kept command gives no box.
    std::optional<Box> out;
    for (const DrawCommand& command : commands) {
        if (!keep(command)) continue;
        const Box box = command_box(command);
        if (!out) {
            out = box;
            continue;
        }
        out->x1 = std::min(out->x1, box.x1);
        out->y1 = std::min(out->y1, box.y1);
        out->x2 = std::max(out->x2, box.x2);
        out->y2 = std::max(out->y2, box.y2);
    }
    return out;
}

// Boxes are moved by state values of up to 32 bits through chains of groups,
// which leaves the 16-bit range; 64 bits hold any such sum.
struct WideBox {
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t x2 = 0;
    std::int64_t y2 = 0;

    static WideBox of(const Box& box) { return {box.x1, box.y1, box.x2, box.y2}; }
    static WideBox viewport_of(const scene::ir::TransformGroup& group) {
        return {group.viewport_x1, group.viewport_y1, group.viewport_x2, group.viewport_y2};
    }
    void move(std::int64_t dx, std::int64_t dy) {
        x1 += dx;
        x2 += dx;
        y1 += dy;
        y2 += dy;
    }
    void intersect(const WideBox& other) {
        // Disjoint boxes come out inverted: 0 to 10 with 20 to 30 leaves 20 to 10. Later moves and
        // intersections keep them inverted, so the final test still finds nothing visible.
        x1 = std::max(x1, other.x1);
        y1 = std::max(y1, other.y1);
        x2 = std::min(x2, other.x2);
        y2 = std::min(y2, other.y2);
    }
};

bool hidden_by_vis_groups(std::size_t index, const context::DynamicLowerContext& ctx) {
    for (const scene::ir::VisGroup& group : ctx.vis_groups) {
        // The sum below is done in 64 bits so that it cannot wrap. The range is half open: first 4
        // with count 3 covers commands 4, 5 and 6.
        const std::uint64_t first = group.cmd_first;
        if (index < first || index >= first + group.cmd_count) continue;
        if (group.state_slot >= ctx.states.size()) continue;
        const scene::ir::StateDefault& state = ctx.states[group.state_slot];
        // One hiding group is enough, whatever the others say. A group whose slot has no state was
        // skipped above and hides nothing.
        if (!state.visible) return true;
        if (group.match_value && state.value != *group.match_value) return true;
    }
    return false;
}

// The initial offset a state gives a group: its value read as a signed
// 32-bit number; no state moves nothing.
std::int64_t state_offset(std::uint16_t slot, const context::DynamicLowerContext& ctx) {
    if (slot == kNone16 || slot >= ctx.states.size()) return 0;
    // The cast gives negative offsets their sign back: 0xFFFFFFF6 moves by -10, not by some four
    // billion.
    return static_cast<std::int32_t>(ctx.states[slot].value);
}

}  // namespace

std::optional<Box> fitting_box(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    const std::array<std::int64_t, 4> sides{left, top, right, bottom};
    // One side out of range refuses the whole box, for example a right edge of 32768. The order of
    // the sides is not checked.
    if (!std::ranges::all_of(sides, [](std::int64_t v) { return num::fits<std::int16_t>(v); })) return std::nullopt;
    return Box{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
               static_cast<std::int16_t>(bottom)};
}

Box saturating_box(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    // Each edge is clamped on its own: 40000 becomes 32767 and -40000 becomes -32768.
    const auto edge = [](std::int64_t v) { return num::saturating_cast<std::int16_t>(v); };
    return Box{edge(left), edge(top), edge(right), edge(bottom)};
}

std::optional<Box> object_box(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    // The sums may overflow even 64 bits, so this is tested before the 16-bit check, which could
    // not recognise a wrapped result.
    if (__builtin_add_overflow(x, w, &right) || __builtin_add_overflow(y, h, &bottom)) return std::nullopt;
    return fitting_box(x, y, right, bottom);
}

Box command_box(const DrawCommand& command) {
    // Compiles only while each alternative of the command's parameters has a `box` member of the
    // same type.
    return std::visit([](const auto& params) { return params.box; }, command.params);
}

std::optional<Box> commands_bounds(std::span<const DrawCommand> commands) {
    // Transparent fills count only when nothing in the list paints, so an object made of nothing
    // but a hit area still has bounds.
    if (std::ranges::any_of(commands, is_painting)) return bounds_of(commands, is_painting);
    return bounds_of(commands, [](const DrawCommand&) { return true; });
}

std::optional<Box> decoration_bounds(std::span<const DrawCommand> commands) {
    return bounds_of(commands, [](const DrawCommand&) { return true; });
}

bool visible_in_group(const DrawCommand& command, std::size_t index, const context::DynamicLowerContext& ctx,
                      std::int16_t screen_width, std::int16_t screen_height, std::uint16_t flag_mask) {
    if (hidden_by_vis_groups(index, ctx)) return false;
    if (const auto* blit = std::get_if<scene::ir::BlitAlpha>(&command.params); blit && blit->opacity == 0) {
        return false;
    }

    WideBox box = WideBox::of(command_box(command));
    std::optional<WideBox> clip;
    // A command with no entry in the table belongs to no group, and its own box is tested against
    // the screen.
    std::uint16_t group = index < ctx.command_groups.size() ? ctx.command_groups[index] : kNone16;
    // Groups follow their parents, so a chain holds each group once; the
    // step limit only keeps a malformed parent loop from running forever.
    for (std::size_t steps = 0; group != kNone16 && group < ctx.transform_groups.size() &&
                                steps < ctx.transform_groups.size();
         ++steps) {
        const scene::ir::TransformGroup& g = ctx.transform_groups[group];
        const bool relative = (g.flags & flag_mask) != 0;
        // A relative group moves by the distance from its origin: state 120 with origin 100 gives
        // 20, where another group would move by 120. An axis without a state does not move, and
        // its origin is not subtracted either.
        const std::int64_t dx = g.state_x == kNone16 ? 0 : state_offset(g.state_x, ctx) - (relative ? g.origin_x : 0);
        const std::int64_t dy = g.state_y == kNone16 ? 0 : state_offset(g.state_y, ctx) - (relative ? g.origin_y : 0);
        if (clip) {
            // The clip gathered from inner groups moves along with their content before this
            // group's viewport cuts it. The viewport itself is not shifted by its own group's
            // offset, only by those of the parents, so the order matters.
            clip->move(dx, dy);
            if (!relative) clip->intersect(WideBox::viewport_of(g));
        } else if (!relative) {
            clip = WideBox::viewport_of(g);
        }
        box.move(dx, dy);
        group = g.parent_group;
    }
    // Clipping can wait until the end because box and clip received the same moves from the moment
    // the clip was set.
    if (clip) box.intersect(*clip);

    // The comparison is strict, so merely touching the edge or having no width is not visible: on
    // a screen 320 wide, a box from 320 to 340 compares 320 with 320 and fails.
    return std::min<std::int64_t>(box.x2, screen_width) > std::max<std::int64_t>(box.x1, 0) &&
           std::min<std::int64_t>(box.y2, screen_height) > std::max<std::int64_t>(box.y1, 0);
}

}  // namespace qenc::helpers
