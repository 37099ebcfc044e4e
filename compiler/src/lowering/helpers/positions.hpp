#pragma once
// Parent chains and absolute positions of scene objects. "x" and "y" are
// relative to the parent named by index in "parent"; objects without one
// (a negative or non-integer "parent", or none) sit relative to the screen.
// Chains are walked iteratively, so a long chain costs no stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "json/json.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::helpers {

struct Position {
    std::int64_t x = 0;
    std::int64_t y = 0;

    bool operator==(const Position&) const = default;
};

// One entry per object, shared across the queries of one scene; an entry,
// once filled, is returned unchanged. Failures are never stored, so a later
// query of a failing object reports again.
using PositionMemo = std::vector<std::optional<Position>>;

// The absolute position of object `index`: its offset added to its parent's
// absolute position, with two's-complement wrap-around. A memo shorter than
// the object list is extended; an index outside the list gives none.
// `visiting` holds the objects whose resolution is in progress: meeting one
// of them is a cycle. Every object of the chain is memoised on success.
// Failures append one error and give none: "QENC-RS-PARENT-CYCLE" for the
// object the walk meets a second time, "QENC-RS-PARENT-RANGE" for an object
// whose parent lies beyond the list. A non-object entry fails silently.
// `visiting` comes back as it was given.
std::optional<Position> resolve_parent_position(std::span<const json::Value> objects, std::size_t index,
                                                PositionMemo& memo, Diagnostics& out, const SceneFile& file,
                                                std::vector<std::size_t>& visiting);
// The same with nothing in progress.
std::optional<Position> absolute_position(std::span<const json::Value> objects, std::size_t index,
                                          PositionMemo& memo, Diagnostics& out, const SceneFile& file);

// Whether the parent chain from `start` (itself included) reaches `target`;
// a chain that loops without reaching it, or leaves the list, does not.
bool parent_chain_has(std::span<const json::Value> objects, std::size_t start, std::size_t target);

// Per object whether some object names it as its parent, found in one pass.
std::vector<bool> objects_with_children(std::span<const json::Value> objects);

}  // namespace qenc::helpers
