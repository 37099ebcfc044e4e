/*
 * Describes one lowered draw command to the optimiser. A compile-time switch over the command's
 * kind sets the flags, while the box is copied for every kind before it. A flag that a branch does
 * not set keeps the value a new PassItem starts with.
 */
#include "lowering/helpers/passes.hpp"

#include <type_traits>
#include <variant>

namespace qenc::helpers {

namespace {

using namespace scene::ir;

}  // namespace

opt::PassItem pass_command(const DrawCommand& command, std::uint64_t index,
                           std::optional<std::uint32_t> background) {
    opt::PassItem item;
    item.index = index;
    std::visit(
        [&](const auto& params) {
            using Kind = std::decay_t<decltype(params)>;
            item.x1 = params.box.x1;
            item.y1 = params.box.y1;
            item.x2 = params.box.x2;
            item.y2 = params.box.y2;
            if constexpr (std::is_same_v<Kind, FillRect>) {
                item.occluder = params.opaque;
                item.dynamic = params.state.has_value();
                item.mergeable = true;
                // Colour fills the upper 32 bits and opacity the lower ones, so colour 0x1234 at
                // opacity 255 gives 0x00001234000000FF.
                item.merge_key = std::uint64_t{params.color} << 32 | params.opacity;
                // The test of the optional comes first because it guards the dereference after it.
                item.background_fill = background && params.color == *background && params.opacity == 255;
            } else if constexpr (std::is_same_v<Kind, DrawNeedle> || std::is_same_v<Kind, DrawProcedural>) {
                // A needle turns and a procedural fill animates, whatever drives them.
                item.dynamic = true;
            } else if constexpr (std::is_same_v<Kind, DrawStaticTile>) {
                // Neither an occluder nor dynamic.
            } else if constexpr (std::is_same_v<Kind, BlitOpaque>) {
                item.dynamic = params.state.has_value();
                // A blit with a state can change at run time, so it must not count as hiding what
                // lies below.
                item.occluder = !item.dynamic;
            } else {
                item.dynamic = params.state.has_value();
            }
        },
        command.params);
    return item;
}

}  // namespace qenc::helpers
