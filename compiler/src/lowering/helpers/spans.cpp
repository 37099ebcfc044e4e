/*
 * Bookkeeping and value helpers for lowering objects to draw commands. They record which object
 * owns which commands, fold command indices into runs, scale values to percent and connect an
 * image's rotation to the command that draws it. The rotation helper works through the lowering
 * context, while the others touch only their arguments.
 */
#include "lowering/helpers/spans.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/visibility.hpp"
#include "lowering/props/lookups.hpp"

namespace qenc::helpers {

// Keeps both directions of the mapping: spans leads from an object to its commands, owners from a
// command to its object. Owners is only appended to, so objects have to be recorded in command
// order. An object without commands leaves both lists as they are.
bool extend_command_refs(std::vector<std::optional<CommandSpan>>& spans, std::vector<std::size_t>& owners,
                         std::size_t object, std::uint32_t first, std::uint16_t count) {
    if (object >= spans.size()) return false;
    if (count == 0) return true;
    spans[object] = CommandSpan{first, count};
    owners.insert(owners.end(), count, object);
    return true;
}

// Only the latest run is compared, so ascending input gives the fewest runs: 3, 3, 4, 5, 9 becomes
// 3 to 5 and 9 to 9.
std::vector<IndexRun> index_runs(std::span<const std::uint32_t> indices) {
    std::vector<IndexRun> runs;
    for (const std::uint32_t index : indices) {
        if (!runs.empty()) {
            IndexRun& run = runs.back();
            if (index == run.last) continue;
            // Without the first test, last + 1 would wrap to 0 and an index 0 would join a run
            // ending at the maximum.
            if (run.last != 0xFFFFFFFFu && index == run.last + 1) {
                run.last = index;
                continue;
            }
        }
        runs.push_back(IndexRun{index, index});
    }
    return runs;
}

// Ties round to the even percent: in a range of 0 to 200, 25 is 12.5 and gives 12, while 75 is
// 37.5 and gives 38.
std::uint32_t value_percent(std::int64_t value, std::int64_t minimum, std::int64_t maximum) {
    // Clamping with inverted bounds is meaningless: such a range maps to 0.
    if (maximum < minimum) return 0;
    const std::int64_t clamped = std::clamp(value, minimum, maximum);
    // A shortcut with the same result, since the general formula would multiply and divide by 100.
    if (minimum == 0 && maximum == 100) return static_cast<std::uint32_t>(clamped);
    // A difference of two i64 that is not negative fits u64 (taken modulo
    // 2^64); its product by 100 needs 128 bits.
    const auto difference = [](std::int64_t high, std::int64_t low) -> num::u128 {
        return static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    };
    const num::u128 range = difference(maximum, minimum);
    // Equal bounds would otherwise divide by 0.
    if (range == 0) return 0;
    const num::u128 offset = difference(clamped, minimum);
    const num::u128 q = num::div_round_half_even_wide(offset * 100, range);
    return static_cast<std::uint32_t>(std::min<num::u128>(q, 100));
}

void bind_image_rotation(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                         std::uint32_t command, std::uint32_t value) {
    const std::optional<props::DynamicFieldSpec> declared = props::dynamic_field_spec(object, "rotation");
    // Without a declared range the rotation gets a slot under a generated name, bound straight to
    // this command; with one it is registered as a named value.
    if (!declared) {
        const std::uint16_t slot = ctx.attach_image_scalar_target(fmt::format("__obj{}_rotation", index), value,
                                                                  context::ImageScalarKind::value, command);
        ctx.render_effects[command].push_back(
            scene::ir::RenderEffect{slot, ctx.codes().render_effect_kind.image_rotation, 0, 0, 0});
        return;
    }
    const std::uint32_t percent = percent_position(declared->min, declared->max, declared->default_value);
    // A bound that does not fit 16 bits is replaced by 0, so lowering goes on.
    const std::int16_t min =
        ctx.narrow<std::int16_t>(declared->min, fmt::format("$.objects[{}].rotation.min", index)).value_or(0);
    const std::int16_t max =
        ctx.narrow<std::int16_t>(declared->max, fmt::format("$.objects[{}].rotation.max", index)).value_or(0);
    ctx.register_named_value(index, "rotation", percent, ctx.codes().render_effect_kind.image_rotation, min, max,
                             std::span(&command, 1));
}

}  // namespace qenc::helpers
