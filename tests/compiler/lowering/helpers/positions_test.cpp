/*
 * Checks how object positions are added up along parent chains, and what is remembered and
 * reported on the way. The queries share two outputs owned by the caller: a memo of resolved
 * positions and a list of diagnostics, so most tests compare both after a call as well as the
 * returned position. Hand-written tables fix the rules for odd parents, cycles and ranges, and a
 * recursive model is then compared with the real function on a complete set of four-object graphs.
 * The last tests cover two plain parent queries that use neither memo nor diagnostics.
 */
#include "lowering/helpers/positions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/scene.hpp"

namespace qenc::helpers {

// GoogleTest finds this overload through the argument's type, so it has to stand outside the
// unnamed namespace below. Without it a failed comparison would not show readable coordinates.
void PrintTo(const Position& position, std::ostream* out) { *out << "(" << position.x << ", " << position.y << ")"; }

namespace {

namespace scene = test::scene;
using diagnostics::Diagnostic;

// Diagnostics are compared as whole values, so each field the resolver sets has to be filled here
// too. The index appears twice, as text in the path and as a number in object_index.
Diagnostic parent_error(std::string code, std::string message, std::size_t index,
                        std::optional<std::string> file = std::nullopt) {
    Diagnostic d = Diagnostic::error_with(code, std::move(message));
    d.path = fmt::format("$.objects[{}].parent", index);
    d.object_index = static_cast<std::uint32_t>(index);
    d.property = "parent";
    d.file = std::move(file);
    return d;
}

// The path still points at the parent property, while the message names the object as a whole.
Diagnostic cycle_error(std::size_t index, std::optional<std::string> file = std::nullopt) {
    return parent_error("QENC-RS-PARENT-CYCLE", fmt::format("$.objects[{}] participates in a parent cycle", index),
                        index, std::move(file));
}

// The index is that of the object holding the bad parent, not the value it points to: object 9
// with parent 99 reports 9.
Diagnostic range_error(std::size_t index) {
    return parent_error("QENC-RS-PARENT-RANGE", fmt::format("$.objects[{}].parent points outside $.objects", index),
                        index);
}

// A row begins with an empty memo, so the memo afterwards shows which objects the walk resolved.
// In the first row, objects 0 and 1 are off the chain and stay empty.
TEST(AbsolutePosition, ResolvesQueriedObjectsAndMemoisesTheChain) {
    struct Case {
        std::string_view name;
        std::string_view objects;
        std::size_t index;
        std::optional<Position> position;
        PositionMemo memo;  // after the query
        Diagnostics reported;
    };
    using P = std::optional<Position>;
    // Offsets add along the chain: 10 + 100 and 5 + 40 give (110, 45). A parent of -1, 0.0 or "0"
    // counts as no parent, so such an object keeps its own offsets. 9223372036854775808 is one
    // more than a signed 64-bit integer holds and counts as 0, like 1.5. After a query inside the
    // list the memo has one entry per object, even on failure; an index outside the list leaves it
    // unsized and reports nothing. Non-object entries also fail without a diagnostic.
    const Case cases[] = {
        {"child of a placed parent",
         R"([{}, {}, {"x": 100, "y": 40}, {"x": 10, "y": 5, "parent": 2}])", 3, Position{110, 45},
         {{}, {}, Position{100, 40}, Position{110, 45}}, {}},
        {"screen root", R"([{"x": 7, "y": 8, "parent": -1}])", 0, Position{7, 8}, {Position{7, 8}}, {}},
        {"float parent", R"([{"x": 1, "y": 2}, {"x": 7, "y": 8, "parent": 0.0}])", 1, Position{7, 8},
         {{}, Position{7, 8}}, {}},
        {"string parent", R"([{"x": 1}, {"x": 7, "y": 8, "parent": "0"}])", 1, Position{7, 8}, {{}, Position{7, 8}},
         {}},
        {"no parent", R"([{"x": -3, "y": 4}])", 0, Position{-3, 4}, {Position{-3, 4}}, {}},
        {"empty object", R"([{}])", 0, Position{0, 0}, {Position{0, 0}}, {}},
        {"unreadable offsets count 0", R"([{"x": 1.5, "y": 9223372036854775808, "parent": 1}, {"x": 2, "y": 3}])", 0,
         Position{2, 3}, {Position{2, 3}, Position{2, 3}}, {}},
        {"three levels", R"([{"x": 1, "y": 1}, {"x": 10, "y": 20, "parent": 0}, {"x": 100, "y": 200, "parent": 1}])",
         2, Position{111, 221}, {Position{1, 1}, Position{11, 21}, Position{111, 221}}, {}},
        {"two-object cycle", R"([{}, {"parent": 2}, {"parent": 1}])", 1, P{}, {{}, {}, {}}, {cycle_error(1)}},
        {"cycle reached from outside: the first object met twice reports",
         R"([{"parent": 1}, {"parent": 2}, {"parent": 3}, {"parent": 1}])", 0, P{}, {{}, {}, {}, {}},
         {cycle_error(1)}},
        {"self parent", R"([{"parent": 0}])", 0, P{}, {{}}, {cycle_error(0)}},
        {"parent beyond the list", R"([{}, {}, {}, {}, {}, {}, {}, {}, {}, {"parent": 99}])", 9, P{},
         PositionMemo(10), {range_error(9)}},
        {"range error further up the chain", R"([{"parent": 1}, {"parent": 5}])", 0, P{}, {{}, {}},
         {range_error(1)}},
        {"non-object entry", R"([7])", 0, P{}, {{}}, {}},
        {"non-object parent", R"([{"x": 1, "parent": 1}, null])", 0, P{}, {{}, {}}, {}},
        {"index outside the list", R"([{}])", 1, P{}, PositionMemo{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto objects = scene::objects(c.objects);
        PositionMemo memo;
        Diagnostics out;
        EXPECT_EQ(absolute_position(objects, c.index, memo, out, std::nullopt), c.position);
        EXPECT_EQ(memo, c.memo);
        EXPECT_EQ(out, c.reported);
    }
}

TEST(AbsolutePosition, AFilledEntryIsReturnedUnchanged) {
    const auto objects = scene::objects(R"([{"x": 5}, {"x": 1, "parent": 0}])");
    // The seeded entry disagrees with object 0, whose x is 5. The expected 1001 = 1 + 1000 can
    // therefore come from the memo alone; reading the object again would give 6.
    PositionMemo memo{Position{1000, 2000}, std::nullopt};
    Diagnostics out;
    EXPECT_EQ(absolute_position(objects, 1, memo, out, std::nullopt), (Position{1001, 2000}));
    EXPECT_EQ(memo, (PositionMemo{Position{1000, 2000}, Position{1001, 2000}}));
    // A memoised object is not read again, even when its chain would fail.
    const auto looping = scene::objects(R"([{"parent": 0}])");
    PositionMemo known{Position{3, 4}};
    EXPECT_EQ(absolute_position(looping, 0, known, out, std::nullopt), (Position{3, 4}));
    EXPECT_TRUE(out.empty());
}

// A failed query leaves no trace in the memo, so asking again walks the chain again and appends
// the same diagnostic again. Callers that query several objects of one cycle get one report per
// query.
TEST(AbsolutePosition, FailuresAreNotMemoisedAndReportAgain) {
    const auto objects = scene::objects(R"([{"parent": 1}, {"parent": 0}])");
    const std::optional<std::filesystem::path> file = std::filesystem::path("scene.json");
    PositionMemo memo;
    Diagnostics out;
    EXPECT_EQ(absolute_position(objects, 0, memo, out, file), std::nullopt);
    EXPECT_EQ(absolute_position(objects, 0, memo, out, file), std::nullopt);
    EXPECT_EQ(absolute_position(objects, 1, memo, out, file), std::nullopt);
    // The object blamed depends on where the walk starts: from 0 the walk meets 0 twice, from 1 it
    // meets 1 twice.
    EXPECT_EQ(out, (Diagnostics{cycle_error(0, "scene.json"), cycle_error(0, "scene.json"),
                                cycle_error(1, "scene.json")}));
    // Sized to the list, with both entries still empty.
    EXPECT_EQ(memo, PositionMemo(2));
}

TEST(AbsolutePosition, OffsetsWrapInTwosComplement) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Object 1 adds (1, -1) to (max, min), which wraps to (min, max). Object 2 adds (max, min) to
    // that, and max + min is -1 on both axes. Signed overflow is undefined in C++, so the resolver
    // cannot rely on plain signed addition here.
    const auto objects = scene::objects(fmt::format(
        R"([{{"x": {}, "y": {}}}, {{"x": 1, "y": -1, "parent": 0}}, {{"x": {}, "y": {}, "parent": 1}}])", max, min,
        max, min));
    PositionMemo memo;
    Diagnostics out;
    EXPECT_EQ(absolute_position(objects, 2, memo, out, std::nullopt), (Position{-1, -1}));
    EXPECT_EQ(memo, (PositionMemo{Position{max, min}, Position{min, max}, Position{-1, -1}}));
}

TEST(ResolveParentPosition, ObjectsInProgressCloseACycleAndTheStackComesBackUnchanged) {
    const auto objects = scene::objects(R"([{"x": 1}, {"parent": 0}, {"parent": 1}, {"parent": 2}])");
    PositionMemo memo;
    Diagnostics out;
    // Object 1 is marked as in progress by the caller, so the walk 3, 2, 1 ends there with a cycle
    // at 1, although the objects themselves form no loop. The 7 lies outside the list and is just
    // a marker that has to survive.
    std::vector<std::size_t> visiting{7, 1};
    EXPECT_EQ(resolve_parent_position(objects, 3, memo, out, std::nullopt, visiting), std::nullopt);
    EXPECT_EQ(out, Diagnostics{cycle_error(1)});
    // What the walk itself adds to the stack has to be gone after a failure as well, otherwise a
    // later query would see a cycle that is not there.
    EXPECT_EQ(visiting, (std::vector<std::size_t>{7, 1}));
    EXPECT_EQ(memo, PositionMemo(4));

    // Nothing in progress on the chain: it resolves.
    visiting = {5};
    // Works on the same memo as the failed call, which left it without entries. Of the chain 3, 2,
    // 1, 0 just object 0 has an offset, hence (1, 0).
    EXPECT_EQ(resolve_parent_position(objects, 3, memo, out, std::nullopt, visiting), (Position{1, 0}));
    EXPECT_EQ(visiting, std::vector<std::size_t>{5});
}

// The resolution as a plain recursion over the visiting stack, to compare
// the iterative walk with on every small parent graph.
std::optional<Position> reference(std::span<const json::Value> objects, std::size_t index, PositionMemo& memo,
                                  Diagnostics& out, std::vector<std::size_t>& stack) {
    // The memo is indexed without a check, so the caller has to size it to the list first. It is
    // consulted before the stack: a resolved object is an answer, not a cycle.
    if (memo[index]) return memo[index];
    // The stack holds the chain from the queried object up to here, so finding the index again
    // means the chain has closed on itself.
    if (std::ranges::find(stack, index) != stack.end()) {
        out.push_back(cycle_error(index));
        return std::nullopt;
    }
    stack.push_back(index);
    const json::Value& object = objects[index];
    std::optional<Position> position;
    if (object.is_object()) {
        const std::int64_t x = object.value("x", std::int64_t{0});
        const std::int64_t y = object.value("y", std::int64_t{0});
        const json::Value* parent = json::member(object, "parent");
        const auto p = parent != nullptr ? json::as_u64(*parent) : std::nullopt;
        // A missing parent and one that as_u64 cannot read, such as -1, both end up here and make
        // the object a root.
        if (!p) {
            position = Position{x, y};
        } else if (*p >= objects.size()) {
            out.push_back(range_error(index));
        } else if (const auto base = reference(objects, *p, memo, out, stack)) {
            // Plain addition is enough for the small offsets of the generated graphs; wrapping has
            // a test of its own. If the base failed, position stays empty and the failure passes
            // down to the descendants without a second diagnostic.
            position = Position{x + base->x, y + base->y};
        }
    }
    // Stores successes alone, so a failing chain is walked and reported again by the next query.
    if (position) memo[index] = position;
    // The branches above fall through to this line instead of returning. An early return after the
    // push would leave the index behind and make the next query report a false cycle.
    stack.pop_back();
    return position;
}

// Covers 7 to the power of 4, or 2401, graphs, including self parents, cycles entered from outside
// and chains that end in a bad entry.
TEST(AbsolutePosition, MatchesTheRecursiveResolutionOnEverySmallGraph) {
    // Per object: a parent 0..3, one beyond the list, a root, or not an object.
    constexpr int choices = 7;
    constexpr std::size_t count = 4;
    int graphs = 1;
    for (std::size_t i = 0; i < count; ++i) graphs *= choices;
    // The graph number is read as four base-7 digits, lowest first, one per object. Graph 9 is 2 +
    // 1 * 7: object 0 has parent 2, object 1 is its own parent, and objects 2 and 3 have parent 0.
    for (int graph = 0; graph < graphs; ++graph) {
        std::vector<json::Value> objects;
        int code = graph;
        for (std::size_t i = 0; i < count; ++i, code /= choices) {
            const int choice = code % choices;
            // The x offsets are 1, 16, 256 and 4096, so a sum shows which objects went into it:
            // the chain 3, 1, 0 gives 4096 + 16 + 1 = 4113. Negative y offsets cover the other
            // sign.
            json::Value object = {{"x", static_cast<std::int64_t>(1) << (4 * i)},
                                  {"y", -static_cast<std::int64_t>(i + 1)}};
            // Choice 5 matches no branch and leaves the object without a parent key, which makes
            // it a root.
            if (choice < 4) object["parent"] = choice;
            else if (choice == 4) object["parent"] = 9;
            else if (choice == 6) object = json::Value(3);
            objects.push_back(std::move(object));
        }
        // Query every object in two orders, each with a shared memo.
        for (const bool forward : {true, false}) {
            // Sized up front because reference() indexes its memo directly. Sharing the memos
            // across the four queries also tests walks that stop at an entry filled earlier.
            PositionMemo memo(count), expected_memo(count);
            Diagnostics out, expected_out;
            std::vector<std::size_t> stack;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t index = forward ? k : count - 1 - k;
                const auto expected = reference(objects, index, expected_memo, expected_out, stack);
                // The assertions end the test at the first difference; later queries build on the
                // same memo and diagnostics and would fail along with it.
                ASSERT_EQ(absolute_position(objects, index, memo, out, std::nullopt), expected)
                    << "graph " << graph << " object " << index;
                ASSERT_EQ(memo, expected_memo) << "graph " << graph << " object " << index;
                ASSERT_EQ(out, expected_out) << "graph " << graph << " object " << index;
            }
        }
    }
}

TEST(AbsolutePosition, ALongChainNeedsNoDeepStack) {
    // Each object's parent is the next one, so the first query walks the
    // whole chain; a recursion this deep would overflow the stack.
    constexpr std::size_t count = 200'000;
    std::vector<json::Value> objects(count);
    for (std::size_t i = 0; i < count; ++i) {
        objects[i] = {{"x", 1}, {"y", 2}};
        if (i + 1 < count) objects[i]["parent"] = i + 1;
    }
    PositionMemo memo;
    Diagnostics out;
    // Adds 200000 offsets of (1, 2), giving (200000, 400000).
    EXPECT_EQ(absolute_position(objects, 0, memo, out, std::nullopt),
              (Position{static_cast<std::int64_t>(count), static_cast<std::int64_t>(2 * count)}));
    // Object 100000 has 100000 objects from itself to the end of the chain, so its entry is
    // (100000, 200000). This shows that the objects along the way are memoised too.
    EXPECT_EQ(memo[count / 2], (Position{static_cast<std::int64_t>(count / 2), static_cast<std::int64_t>(count)}));
    // A long loop is found all the same.
    objects.back()["parent"] = 0;
    PositionMemo fresh;
    // Needs the fresh memo: the earlier one holds a position for object 0 and would return it
    // without noticing the new loop.
    EXPECT_EQ(absolute_position(objects, 0, fresh, out, std::nullopt), std::nullopt);
    EXPECT_EQ(out, Diagnostics{cycle_error(0)});
}

TEST(ParentChainHas, WalksUpFromTheStartItself) {
    struct Case {
        std::string_view objects;
        std::size_t start;
        std::size_t target;
        bool has;
    };
    // The current index is compared with the target before it is used to read the list. That is
    // why start 3 with target 3 is true in a list of one object, and a parent of 5 reaches target
    // 5 although no such object exists. In the chain 0, 1, 2, 1 the loop leaves out the start, so
    // watching for a return to the start would not end the walk.
    const Case cases[] = {
        {R"([{}])", 0, 0, true},
        {R"([{"parent": 0}])", 0, 0, true},
        {R"([{}, {"parent": 0}, {"parent": 1}])", 2, 0, true},
        {R"([{}, {"parent": 0}, {"parent": 1}])", 2, 1, true},
        {R"([{}, {"parent": 0}, {"parent": 1}])", 0, 2, false},
        // A loop that never reaches the target.
        {R"([{"parent": 1}, {"parent": 0}, {}])", 0, 2, false},
        {R"([{"parent": 1}, {"parent": 2}, {"parent": 1}, {}])", 0, 3, false},
        {R"([{"parent": 1}, {"parent": 2}, {"parent": 1}, {}])", 0, 2, true},
        // Leaving the list, a non-object, no keys or a root end the walk.
        {R"([{"parent": 5}])", 0, 5, true},
        {R"([{"parent": 5}])", 0, 6, false},
        {R"([{"parent": 1}, 4, {"parent": 0}])", 2, 3, false},
        {R"([{"parent": -1}])", 0, 1, false},
        {R"([{"parent": 1.0}, {}])", 0, 1, false},
        {R"([{}])", 3, 3, true},
        {R"([{}])", 3, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parent_chain_has(scene::objects(c.objects), c.start, c.target), c.has)
            << c.objects << " " << c.start << " -> " << c.target;
    }
}

TEST(ObjectsWithChildren, SomeObjectNamesTheIndexAsParent) {
    const auto objects = scene::objects(
        R"([{}, {"parent": 0}, {"parent": 1.0}, {"parent": "3"}, 2, {"parent": -1}, {"parent": 6}, {"parent": 9}])");
    // Index 6 is set by object 6 naming itself. The parent 9 lies beyond the eight entries and is
    // ignored, and 1.0, "3" and -1 are not read as indices.
    EXPECT_EQ(objects_with_children(objects), (std::vector<bool>{true, false, false, false, false, false, true, false}));
}

}  // namespace
}  // namespace qenc::helpers
