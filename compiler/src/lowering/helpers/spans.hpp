#pragma once
// Small shared steps of object lowering: which commands an object produced,
// sorted indices as runs, values as 0..100 percentages, and an image's
// rotation bound to a runtime state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "json/json.hpp"
#include "lowering/context/context.hpp"

namespace qenc::helpers {

// The commands one object produced: `count` commands from `first`.
struct CommandSpan {
    std::uint32_t first = 0;
    std::uint16_t count = 0;

    bool operator==(const CommandSpan&) const = default;
};

// Both ends inclusive.
struct IndexRun {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    bool operator==(const IndexRun&) const = default;
};

// Records that object `object` produced `count` commands from `first`: its
// span becomes (first, count) and `owners` gets `count` copies of the
// object. A count of 0 changes nothing. An object outside `spans` is refused
// (false) without a change: the caller sized the list wrongly.
[[nodiscard]] bool extend_command_refs(std::vector<std::optional<CommandSpan>>& spans,
                                       std::vector<std::size_t>& owners, std::size_t object, std::uint32_t first,
                                       std::uint16_t count);

// Ascending indices as runs: a next index one past the run's last extends
// it, an equal one is absorbed, any other opens a new run.
std::vector<IndexRun> index_runs(std::span<const std::uint32_t> indices);

// `value` clamped into minimum..maximum, as a percentage of the range rounded
// half to even. An empty range, or a maximum below the minimum, gives 0.
std::uint32_t value_percent(std::int64_t value, std::int64_t minimum, std::int64_t maximum);

// Binds the "rotation" of image object `index`, drawn by `command`: through
// its runtime declaration as a named percentage with an image_rotation
// effect over the declared range, else as the shared image scalar
// "__obj{index}_rotation" starting at `value`.
void bind_image_rotation(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                         std::uint32_t command, std::uint32_t value);

}  // namespace qenc::helpers
