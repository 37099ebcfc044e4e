#include "lowering/helpers/positions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "widget/readers.hpp"

namespace qenc::helpers {

using diagnostics::Diagnostic;

namespace {

// A non-negative integer "parent"; anything else makes the object a root.
std::optional<std::uint64_t> parent_of(const json::Value& object) {
    const json::Value* parent = json::member(object, "parent");
    if (parent == nullptr) return std::nullopt;
    return json::as_u64(*parent);
}

Position offset_of(const json::Value& object) {
    return {widget::read_i64_or(object, "x", 0), widget::read_i64_or(object, "y", 0)};
}

// Positions wrap in two's complement; unsigned arithmetic keeps that defined.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// What one object of a chain means for the walk, in the order the checks are
// made: a memoised position, an object already in progress, a non-object,
// a root with its own position, a parent beyond the list, or a parent to go on with.
struct Step {
    enum class Kind : std::uint8_t { Known, InProgress, NotObject, Root, OutOfRange, Next };
    Kind kind = Kind::NotObject;
    Position position;     // Known, Root
    std::size_t next = 0;  // Next
};

class ChainWalk {
public:
    ChainWalk(std::span<const json::Value> objects, const PositionMemo& memo,
              const std::vector<std::size_t>& visiting)
        : objects_(objects), memo_(memo) {
        // Only an outer caller's resolutions are in progress here (the walk
        // itself finds its own repetitions), so this copy is usually empty.
        if (!visiting.empty()) {
            in_progress_ = visiting;
            std::ranges::sort(in_progress_);
        }
    }

    Step step(std::size_t index) const {
        if (const auto& known = memo_[index]) return {Step::Kind::Known, *known, 0};
        if (std::ranges::binary_search(in_progress_, index)) return {Step::Kind::InProgress, {}, 0};
        const json::Value& object = objects_[index];
        if (!object.is_object()) return {Step::Kind::NotObject, {}, 0};
        const auto parent = parent_of(object);
        if (!parent) return {Step::Kind::Root, offset_of(object), 0};
        if (*parent >= objects_.size()) return {Step::Kind::OutOfRange, {}, 0};
        return {Step::Kind::Next, {}, static_cast<std::size_t>(*parent)};
    }

    // The next object of the chain, or none where the chain stops.
    std::optional<std::size_t> next(std::size_t index) const {
        const Step s = step(index);
        if (s.kind != Step::Kind::Next) return std::nullopt;
        return s.next;
    }

private:
    std::span<const json::Value> objects_;
    const PositionMemo& memo_;
    std::vector<std::size_t> in_progress_;
};

void push_parent_error(std::string_view code, std::string message, std::size_t index, Diagnostics& out,
                       const SceneFile& file) {
    push_object_diagnostic(Diagnostic::error_with(code, std::move(message)), fmt::format("$.objects[{}].parent", index),
                           "parent", {index, out, file});
}

void push_cycle(std::size_t index, Diagnostics& out, const SceneFile& file) {
    push_parent_error("QENC-RS-PARENT-CYCLE", fmt::format("$.objects[{}] participates in a parent cycle", index),
                      index, out, file);
}

}  // namespace

std::optional<Position> resolve_parent_position(std::span<const json::Value> objects, std::size_t index,
                                                PositionMemo& memo, Diagnostics& out, const SceneFile& file,
                                                std::vector<std::size_t>& visiting) {
    if (index >= objects.size()) return std::nullopt;
    if (memo.size() < objects.size()) memo.resize(objects.size());
    const ChainWalk walk(objects, memo, visiting);

    // Either the chain stops at an object that is not followed further, or it
    // runs into a loop. Floyd's two walkers tell which in linear time and
    // constant space: the hare moves two objects per turn, the tortoise one.
    std::size_t tortoise = index;
    std::size_t hare = index;
    bool looped = false;
    while (true) {
        const auto first = walk.next(hare);
        if (!first) break;
        const auto second = walk.next(*first);
        if (!second) {
            hare = *first;
            break;
        }
        hare = *second;
        tortoise = *walk.next(tortoise);  // behind the hare, so never a stop
        if (tortoise == hare) {
            looped = true;
            break;
        }
    }
    if (looped) {
        // The first object met a second time is where the loop begins: walkers
        // from the start and from the meeting point arrive there together.
        std::size_t from_start = index;
        while (from_start != hare) {
            from_start = *walk.next(from_start);
            hare = *walk.next(hare);
        }
        push_cycle(from_start, out, file);
        return std::nullopt;
    }

    const Step stop = walk.step(hare);
    switch (stop.kind) {
    case Step::Kind::InProgress:
        push_cycle(hare, out, file);
        return std::nullopt;
    case Step::Kind::OutOfRange:
        push_parent_error("QENC-RS-PARENT-RANGE", fmt::format("$.objects[{}].parent points outside $.objects", hare),
                          hare, out, file);
        return std::nullopt;
    case Step::Kind::NotObject:
        return std::nullopt;
    case Step::Kind::Known:
    case Step::Kind::Root:
    case Step::Kind::Next:
        break;
    }

    // The absolute position of `index` is the sum of the offsets on the way
    // plus the stop's position; each object below it on the chain has that
    // sum minus the offsets above it.
    Position total = stop.position;
    for (std::size_t at = index; at != hare; at = *walk.next(at)) {
        const Position offset = offset_of(objects[at]);
        total = {wrapping_add(total.x, offset.x), wrapping_add(total.y, offset.y)};
    }
    const Position result = total;
    for (std::size_t at = index; at != hare;) {
        const std::size_t parent = *walk.next(at);
        memo[at] = total;
        const Position offset = offset_of(objects[at]);
        total = {wrapping_sub(total.x, offset.x), wrapping_sub(total.y, offset.y)};
        at = parent;
    }
    if (stop.kind == Step::Kind::Root) memo[hare] = stop.position;
    return result;
}

std::optional<Position> absolute_position(std::span<const json::Value> objects, std::size_t index,
                                          PositionMemo& memo, Diagnostics& out, const SceneFile& file) {
    std::vector<std::size_t> visiting;
    return resolve_parent_position(objects, index, memo, out, file, visiting);
}

bool parent_chain_has(std::span<const json::Value> objects, std::size_t start, std::size_t target) {
    // A chain of more objects than the list holds has repeated one, and every
    // object of the loop was already compared with the target.
    std::size_t at = start;
    for (std::size_t steps = 0;; ++steps) {
        if (at == target) return true;
        if (at >= objects.size() || steps == objects.size()) return false;
        const auto parent = parent_of(objects[at]);
        if (!parent) return false;  // not an object, no keys or no parent
        at = static_cast<std::size_t>(std::min<std::uint64_t>(*parent, SIZE_MAX));
    }
}

std::vector<bool> objects_with_children(std::span<const json::Value> objects) {
    std::vector<bool> out(objects.size(), false);
    for (const json::Value& object : objects) {
        if (const auto parent = parent_of(object); parent && *parent < out.size()) out[*parent] = true;
    }
    return out;
}

}  // namespace qenc::helpers
