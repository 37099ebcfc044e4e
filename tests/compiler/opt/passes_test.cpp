/*
 * Drives the three list passes, occlusion cull, background fill cull and rectangle merge, through
 * run_passes and run_passes_with_remap, both of which edit the item list in place. Hand-written
 * cases are Row tables that make_items turns into items whose index is their starting position, so
 * survivors can be named after the list has shrunk. The table tests switch on a single pass at a
 * time, so the other counters must stay 0. Later tests run the passes together and check the remap
 * and the list limit. The last one compares the results on random lists with reference_passes, a
 * direct quadratic version of the same rules.
 */
#include "opt/passes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::opt {
namespace {

// The shift binds tighter than the or, so the colour sits above bit 32 and 255 in the low bits.
// The two keys differ only in the upper half, and both are non-zero, which make_items needs to
// mark a fill as mergeable.
constexpr std::uint64_t kRed = std::uint64_t{0xF800} << 32 | 255;
constexpr std::uint64_t kBlue = std::uint64_t{0x001F} << 32 | 255;

// A compact description of one item for the case tables.
struct Row {
    Rect r;
    bool occluder = false;
    bool dynamic = false;
    bool global = false;
    std::uint8_t layer = 0;
    bool background = false;
    std::uint64_t merge_key = 0;  // non-zero makes a mergeable fill
    // Rows that leave this alone all share kNoOwner, which counts as an equal owner; that is why
    // the plain merge cases join without naming one.
    std::uint32_t owner = kNoOwner;
};

// Stores each row's position as the item's index, which ties the expected lists in the tables to
// the order of their rows. The mergeable flag is derived from the key, so a row cannot ask for a
// mergeable fill with key 0.
std::vector<PassItem> make_items(const std::vector<Row>& rows) {
    std::vector<PassItem> items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& s = rows[i];
        PassItem item;
        item.x1 = s.r.x1;
        item.y1 = s.r.y1;
        item.x2 = s.r.x2;
        item.y2 = s.r.y2;
        item.index = i;
        item.occluder = s.occluder;
        item.dynamic = s.dynamic;
        item.global = s.global;
        item.layer = s.layer;
        item.background_fill = s.background;
        item.mergeable = s.merge_key != 0;
        item.merge_key = s.merge_key;
        item.owner = s.owner;
        items.push_back(item);
    }
    return items;
}

// Gives the original positions of what is left, in list order, so a comparison catches both a
// wrong survivor and a changed order.
std::vector<std::uint64_t> indices(const std::vector<PassItem>& items) {
    std::vector<std::uint64_t> out;
    for (const PassItem& item : items) out.push_back(item.index);
    return out;
}

// Used for merges, where indices are not enough: a surviving fill keeps its index while its
// rectangle grows.
std::vector<Rect> rects(const std::vector<PassItem>& items) {
    std::vector<Rect> out;
    for (const PassItem& item : items) out.push_back(rect_of(item));
    return out;
}

Row opaque(Rect r, std::uint8_t layer = 0) { return {.r = r, .occluder = true, .layer = layer}; }
Row plain(Rect r) { return {.r = r}; }

// x2 and y2 lie just outside the rectangle: {0, 0, 10, 10} ends at pixel 9, so a neighbour
// starting at 10 only touches it, while one starting at {9, 9} shares exactly one pixel. The cull
// and merge rules all rest on this.
TEST(RectRelations, EdgesAreExclusive) {
    struct Case {
        std::string_view name;
        Rect a, b;
        bool overlap, a_contains_b;
    };
    const Case cases[] = {
        {"touching on the right", {0, 0, 10, 10}, {10, 0, 20, 10}, false, false},
        {"touching below", {0, 0, 10, 10}, {0, 10, 10, 20}, false, false},
        {"one pixel shared", {0, 0, 10, 10}, {9, 9, 20, 20}, true, false},
        {"equal", {0, 0, 10, 10}, {0, 0, 10, 10}, true, true},
        {"inside", {0, 0, 10, 10}, {2, 2, 8, 8}, true, true},
        {"sticking out left", {0, 0, 10, 10}, {-1, 2, 8, 8}, true, false},
        {"apart", {0, 0, 10, 10}, {30, 30, 40, 40}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlaps(c.a, c.b), c.overlap) << c.name;
        // Overlap must not depend on argument order, so it is asked both ways; containment is
        // directional and is asked once.
        EXPECT_EQ(overlaps(c.b, c.a), c.overlap) << c.name;
        EXPECT_EQ(contains(c.a, c.b), c.a_contains_b) << c.name;
    }
    // Equal edges (5 and 5) and reversed edges (7 and 3) both count as empty, and one bad axis is
    // enough.
    EXPECT_TRUE(empty(Rect{5, 0, 5, 10}));
    EXPECT_TRUE(empty(Rect{0, 7, 10, 3}));
    EXPECT_FALSE(empty(Rect{0, 0, 1, 1}));
}

TEST(CollectOccluders, OpaqueAndStillInRangeAscending) {
    auto items = make_items({opaque({0, 0, 1, 1}), plain({0, 0, 1, 1}), opaque({0, 0, 1, 1}),
                             {.r = {0, 0, 1, 1}, .occluder = true, .global = true}, opaque({0, 0, 1, 1})});
    // Item 1 is not an occluder and item 3 is global, so neither is listed.
    EXPECT_EQ(collect_occluders(items, 0, items.size()), (std::vector<std::size_t>{0, 2, 4}));
    // The end of the range is exclusive: item 4 would qualify but lies outside 1 to 4.
    EXPECT_EQ(collect_occluders(items, 1, 4), (std::vector<std::size_t>{2}));
    // An end beyond the list, 99 for five items, is treated as the end of the list.
    EXPECT_EQ(collect_occluders(items, 3, 99), (std::vector<std::size_t>{4}));
}

// The switches are positional: occlusion cull, background fill cull, rectangle merge, the same
// order in which the passes run.
constexpr PassSwitches kOcclusionOnly{true, false, false};
constexpr PassSwitches kBackgroundOnly{false, true, false};
constexpr PassSwitches kMergeOnly{false, false, true};

struct PassCase {
    std::string_view name;
    std::vector<Row> rows;
    std::vector<std::uint64_t> kept;  // indices of the surviving items, in order
    // The row does not say which counter this belongs to; each test places it in the PassStats
    // field of its own pass.
    std::uint64_t count;              // what the pass reports
};

// An item goes when a later, non-global occluder on its layer contains it whole: with x2 at 41
// against a cover ending at 40 it stays. Containment carries over from cover to cover, so an item
// under a cover that is itself removed is also inside the outer one. In the last case the search
// has to go on past the small cover, which does not contain item 0; that small cover is hidden
// too, hence a count of 2.
TEST(OcclusionCull, RemovesOnlyWhatALaterSameLayerCoverHides) {
    const PassCase cases[] = {
        {"a later cover hides a smaller command", {plain({10, 10, 20, 20}), opaque({0, 0, 40, 40})}, {1}, 1},
        {"an equal later cover hides it", {plain({0, 0, 40, 40}), opaque({0, 0, 40, 40})}, {1}, 1},
        {"a cover drawn first hides nothing", {opaque({0, 0, 40, 40}), plain({10, 10, 20, 20})}, {0, 1}, 0},
        {"a cover on another layer hides nothing", {plain({10, 10, 20, 20}), opaque({0, 0, 40, 40}, 1)}, {0, 1}, 0},
        {"a cover on the same overlay layer hides",
         {{.r = {10, 10, 20, 20}, .layer = 1}, opaque({0, 0, 40, 40}, 1)},
         {1},
         1},
        {"a cover one pixel short hides nothing", {plain({10, 10, 41, 20}), opaque({0, 0, 40, 40})}, {0, 1}, 0},
        {"a dynamic command stays", {{.r = {10, 10, 20, 20}, .dynamic = true}, opaque({0, 0, 40, 40})}, {0, 1}, 0},
        {"a global command stays", {{.r = {10, 10, 20, 20}, .global = true}, opaque({0, 0, 40, 40})}, {0, 1}, 0},
        {"a global cover hides nothing",
         {plain({10, 10, 20, 20}), {.r = {0, 0, 40, 40}, .occluder = true, .global = true}},
         {0, 1},
         0},
        {"an empty command stays", {plain({10, 10, 10, 20}), opaque({0, 0, 40, 40})}, {0, 1}, 0},
        {"a hidden cover still hides what is under it",
         {plain({12, 12, 14, 14}), opaque({10, 10, 20, 20}), opaque({0, 0, 40, 40})},
         {2},
         2},
        {"a cover found past a non-covering one",
         {plain({10, 10, 20, 20}), opaque({0, 0, 5, 5}), opaque({0, 0, 40, 40})},
         {2},
         2},
    };
    for (const PassCase& c : cases) {
        auto items = make_items(c.rows);
        const PassStats stats = run_passes(items, kOcclusionOnly);
        EXPECT_EQ(indices(items), c.kept) << c.name;
        // The first field is the message for a skipped run and must be absent; the zeros show that
        // the switched-off passes did nothing.
        EXPECT_EQ(stats, (PassStats{std::nullopt, c.count, 0, 0})) << c.name;
    }
}

// Nothing here carries a colour: the background flag alone tells the pass that the fill matches
// the screen.
Row screen_fill(Rect r) { return {.r = r, .occluder = true, .background = true}; }

// A fill is removed only if it is an occluder, neither dynamic nor global, on layer 0, and
// overlaps no earlier item that is not a background fill. Touching is not overlapping: a fill
// starting at x 10 goes although an item ends there. Background fills do not count as something
// drawn, even when they are kept, so a second fill over a global one is still removed.
TEST(BackgroundFillCull, RemovesScreenColouredFillsOverNothing) {
    const PassCase cases[] = {
        {"a screen-coloured fill drawn first", {screen_fill({0, 0, 480, 320}), plain({10, 10, 20, 20})}, {1}, 1},
        {"the same fill over an earlier command",
         {plain({10, 10, 20, 20}), screen_fill({0, 0, 480, 320})},
         {0, 1},
         0},
        {"an earlier command it only touches", {plain({0, 0, 10, 10}), screen_fill({10, 0, 20, 10})}, {0}, 1},
        {"two fills over an empty area", {screen_fill({0, 0, 10, 10}), screen_fill({0, 0, 10, 10})}, {}, 2},
        {"a hidden-by-nothing fill on the overlay layer stays",
         {{.r = {0, 0, 10, 10}, .occluder = true, .layer = 1, .background = true}},
         {0},
         0},
        {"a translucent fill stays", {{.r = {0, 0, 10, 10}, .background = true}}, {0}, 0},
        {"a dynamic fill stays", {{.r = {0, 0, 10, 10}, .occluder = true, .dynamic = true, .background = true}}, {0}, 0},
        {"a kept background fill adds no rectangle",
         {{.r = {0, 0, 10, 10}, .occluder = true, .global = true, .background = true},
          screen_fill({0, 0, 10, 10})},
         {0},
         1},
        {"a dynamic command counts as drawn",
         {{.r = {0, 0, 10, 10}, .dynamic = true}, screen_fill({5, 5, 10, 10})},
         {0, 1},
         0},
    };
    for (const PassCase& c : cases) {
        auto items = make_items(c.rows);
        const PassStats stats = run_passes(items, kBackgroundOnly);
        EXPECT_EQ(indices(items), c.kept) << c.name;
        EXPECT_EQ(stats, (PassStats{std::nullopt, 0, c.count, 0})) << c.name;
    }
}

// Occluder defaults to true so that most cases read as solid fills; the occluder test below varies
// it for each half.
Row red(Rect r, bool occluder = true) { return {.r = r, .occluder = occluder, .merge_key = kRed}; }

// Two fills join only if their union is exactly a rectangle: same span on one axis and meeting
// edges on the other. The union takes the earlier item's place, so the later fill moves down in
// drawing order. That is why {8, 2, 12, 4} between the two refuses: pixels 10 and 11 of the second
// fill would slip from above it to below it. The same item after both is above them either way and
// refuses nothing.
TEST(RectMerge, JoinsSameColourNeighbours) {
    struct Case {
        std::string_view name;
        std::vector<Row> rows;
        std::vector<Rect> result;
        std::uint64_t merged;
    };
    const Case cases[] = {
        {"side by side", {red({0, 0, 10, 10}), red({10, 0, 30, 10})}, {{0, 0, 30, 10}}, 1},
        {"b left of a", {red({10, 0, 30, 10}), red({0, 0, 10, 10})}, {{0, 0, 30, 10}}, 1},
        {"stacked", {red({0, 0, 10, 10}), red({0, 10, 10, 15})}, {{0, 0, 10, 15}}, 1},
        {"b above a", {red({0, 10, 10, 15}), red({0, 0, 10, 10})}, {{0, 0, 10, 15}}, 1},
        {"different heights", {red({0, 0, 10, 10}), red({10, 0, 30, 11})}, {{0, 0, 10, 10}, {10, 0, 30, 11}}, 0},
        {"a gap between", {red({0, 0, 10, 10}), red({11, 0, 30, 10})}, {{0, 0, 10, 10}, {11, 0, 30, 10}}, 0},
        {"overlapping", {red({0, 0, 10, 10}), red({5, 0, 30, 10})}, {{0, 0, 10, 10}, {5, 0, 30, 10}}, 0},
        {"three in a row",
         {red({0, 0, 10, 10}), red({10, 0, 20, 10}), red({20, 0, 30, 10})},
         {{0, 0, 30, 10}},
         2},
        {"a row that only fits the grown rectangle",
         {red({0, 0, 10, 10}), red({20, 0, 30, 10}), red({10, 0, 20, 10})},
         {{0, 0, 30, 10}},
         2},
        {"a 2 x 2 block", {red({0, 0, 5, 5}), red({5, 0, 10, 5}), red({0, 5, 5, 10}), red({5, 5, 10, 10})},
         {{0, 0, 10, 10}},
         3},
        {"a command between overlapping the union refuses",
         {red({0, 0, 10, 10}), plain({8, 2, 12, 4}), red({10, 0, 20, 10})},
         {{0, 0, 10, 10}, {8, 2, 12, 4}, {10, 0, 20, 10}},
         0},
        {"a command between beside the union does not",
         {red({0, 0, 10, 10}), plain({20, 0, 30, 10}), red({10, 0, 20, 10})},
         {{0, 0, 20, 10}, {20, 0, 30, 10}},
         1},
        {"a command after both does not refuse",
         {red({0, 0, 10, 10}), red({10, 0, 20, 10}), plain({8, 2, 12, 4})},
         {{0, 0, 20, 10}, {8, 2, 12, 4}},
         1},
        {"another colour does not join",
         {red({0, 0, 10, 10}), {.r = {10, 0, 20, 10}, .occluder = true, .merge_key = kBlue}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         0},
        {"another layer does not join",
         {red({0, 0, 10, 10}), {.r = {10, 0, 20, 10}, .occluder = true, .layer = 1, .merge_key = kRed}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         0},
        {"other owners do not join",
         {{.r = {0, 0, 10, 10}, .merge_key = kRed, .owner = 1}, {.r = {10, 0, 20, 10}, .merge_key = kRed, .owner = 2}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         0},
        {"equal owners join",
         {{.r = {0, 0, 10, 10}, .merge_key = kRed, .owner = 4}, {.r = {10, 0, 20, 10}, .merge_key = kRed, .owner = 4}},
         {{0, 0, 20, 10}},
         1},
        {"a dynamic fill does not join",
         {red({0, 0, 10, 10}), {.r = {10, 0, 20, 10}, .dynamic = true, .merge_key = kRed}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         0},
        {"a global fill does not join",
         {red({0, 0, 10, 10}), {.r = {10, 0, 20, 10}, .global = true, .merge_key = kRed}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         0},
    };
    for (const Case& c : cases) {
        auto items = make_items(c.rows);
        const PassStats stats = run_passes(items, kMergeOnly);
        EXPECT_EQ(rects(items), c.result) << c.name;
        // Counts absorbed fills, not resulting rectangles: the 2 x 2 block ends as one rectangle
        // after three joins, two making the rows and one stacking them.
        EXPECT_EQ(stats, (PassStats{std::nullopt, 0, 0, c.merged})) << c.name;
    }
}

// An occluder lets the cull drop whatever lies inside its rectangle, so the union may claim that
// only if both halves could; one non-occluding half makes the whole non-occluding.
TEST(RectMerge, MergedRectangleHidesOnlyWhenBothDid) {
    struct Case {
        bool a, b, merged;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        auto items = make_items({red({0, 0, 10, 10}, c.a), red({10, 0, 20, 10}, c.b)});
        run_passes(items, kMergeOnly);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].occluder, c.merged) << c.a << c.b;
        // The survivor keeps the index of the earlier fill, which the remap relies on.
        EXPECT_EQ(items[0].index, 0u);
    }
}

TEST(RunPasses, AllThreeInOrderWithRemap) {
    // 0: background fill over nothing, 1: hidden by 3, 2 and 4 join around
    // 3 (3 lies beside their union), 5: dynamic.
    auto items = make_items({screen_fill({0, 0, 100, 100}), plain({50, 50, 60, 60}), red({0, 0, 10, 10}),
                             opaque({40, 40, 80, 80}), red({10, 0, 20, 10}), {.r = {0, 0, 5, 5}, .dynamic = true}});
    // Default switches turn all three passes on, as the three counts of 1 below show.
    const RemappedPasses result = run_passes_with_remap(items, PassSwitches{});
    EXPECT_EQ(result.stats, (PassStats{std::nullopt, 1, 1, 1}));
    EXPECT_EQ(indices(items), (std::vector<std::uint64_t>{2, 3, 5}));
    EXPECT_EQ(rect_of(items[0]), (Rect{0, 0, 20, 10}));
    // Maps each old position to its new one. Item 4 has no new position although its area lives on
    // in item 0 of the result: an absorbed fill is reported as gone, just like a culled one.
    const std::vector<std::optional<std::size_t>> remap = {std::nullopt, std::nullopt, 0, 1, std::nullopt, 2};
    EXPECT_EQ(result.remap, remap);
}

// The rows hold work for each pass, so an unchanged list shows that the switches are obeyed. The
// remap is still filled in, as the identity.
TEST(RunPasses, SwitchedOffPassesLeaveTheListAlone) {
    const std::vector<Row> rows = {screen_fill({0, 0, 100, 100}), plain({50, 50, 60, 60}), red({0, 0, 10, 10}),
                                     opaque({40, 40, 80, 80}), red({10, 0, 20, 10})};
    auto items = make_items(rows);
    const RemappedPasses result = run_passes_with_remap(items, PassSwitches{false, false, false});
    EXPECT_EQ(result.stats, PassStats{});
    EXPECT_EQ(items, make_items(rows));
    EXPECT_EQ(result.remap, (std::vector<std::optional<std::size_t>>{0, 1, 2, 3, 4}));
}

// The limit is inclusive: 8192 items are processed and 8191 of them culled, while 8193 leave the
// list as it was, set the message and count nothing.
TEST(RunPasses, ListsOverTheLimitAreLeftUnchanged) {
    for (const std::size_t count : {kPassLimit, kPassLimit + 1}) {
        // Every fill is hidden by the cover at the end.
        std::vector<Row> rows(count - 1, plain({1, 1, 2, 2}));
        rows.push_back(opaque({0, 0, 10, 10}));
        auto items = make_items(rows);
        const RemappedPasses result = run_passes_with_remap(items, PassSwitches{});
        if (count == kPassLimit) {
            EXPECT_EQ(result.stats, (PassStats{std::nullopt, count - 1, 0, 0}));
            EXPECT_EQ(items.size(), 1u);
        } else {
            EXPECT_EQ(result.stats, (PassStats{"command count 8193 exceeds pass limit 8192", 0, 0, 0}));
            EXPECT_EQ(items.size(), count);
            // A skipped run still returns a usable remap in which the last item keeps its place.
            EXPECT_EQ(result.remap.back(), count - 1);
        }
    }
}

// ---- the passes written plainly, as the reference for the indexed merge

void reference_compact(std::vector<PassItem>& items, const std::vector<bool>& keep) {
    // Keeps order and each item's index. It runs after each pass because the keep flags are
    // addressed by position, and the next pass sizes its own flags to the shortened list.
    std::vector<PassItem> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (keep[i]) out.push_back(items[i]);
    }
    items = out;
}

// Runs the switched-on passes in the order occlusion, background, merge, each on what the previous
// one left. It has no list limit and never sets the message, so it can only be compared on lists
// within kPassLimit.
PassStats reference_passes(std::vector<PassItem>& items, const PassSwitches& switches) {
    PassStats stats;
    if (switches.occlusion_cull) {
        std::vector<bool> keep(items.size(), true);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // These items are never hidden. The test concerns only the item to be hidden: a
            // dynamic one marked as occluder can still act as a cover in the loop below.
            if (items[i].dynamic || items[i].global || empty(rect_of(items[i]))) continue;
            for (std::size_t o = i + 1; o < items.size(); ++o) {
                // Whether the cover itself was already dropped is not asked, since whatever hid it
                // also contains this item.
                if (items[o].occluder && !items[o].global && items[o].layer == items[i].layer &&
                    contains(rect_of(items[o]), rect_of(items[i]))) {
                    keep[i] = false;
                    ++stats.occlusion_culled;
                    // One cover is enough; going on would count the same item several times.
                    break;
                }
            }
        }
        reference_compact(items, keep);
    }
    if (switches.background_fill_cull) {
        std::vector<bool> keep(items.size(), true);
        // Holds the rectangles of earlier items that are not background fills, from every layer
        // and including dynamic and global ones. Since it grows as the loop advances, a fill is
        // tested only against what comes before it.
        std::vector<Rect> drawn;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const PassItem& item = items[i];
            if (!item.background_fill) {
                drawn.push_back(rect_of(item));
            } else if (item.occluder && !item.dynamic && !item.global && item.layer == 0) {
                bool hit = false;
                // With nothing drawn yet the loop leaves hit false, so a qualifying fill at the
                // start of the list is removed.
                for (const Rect& d : drawn) hit = hit || overlaps(rect_of(item), d);
                if (!hit) {
                    keep[i] = false;
                    ++stats.background_culled;
                }
            }
        }
        reference_compact(items, keep);
    }
    if (switches.rect_merge) {
        std::vector<bool> keep(items.size(), true);
        // Reads keep by reference, so a fill absorbed earlier in the same sweep stops being a
        // candidate at once.
        const auto candidate = [&](std::size_t i) {
            return keep[i] && items[i].mergeable && !items[i].dynamic && !items[i].global;
        };
        // Sweeps until one full pass joins nothing, because a grown rectangle may now fit a fill
        // skipped before. With fills at x 0, 20 and 10, the first sweep passes over 20, joins 10
        // to get 0 to 20, and the second sweep joins the rest to reach 30. It ends because each
        // join clears one keep flag.
        for (bool again = true; again;) {
            again = false;
            for (std::size_t a = 0; a < items.size(); ++a) {
                if (!candidate(a)) continue;
                for (std::size_t b = a + 1; b < items.size(); ++b) {
                    if (!candidate(b) || items[b].merge_key != items[a].merge_key ||
                        items[b].owner != items[a].owner || items[b].layer != items[a].layer) {
                        continue;
                    }
                    // A reference, so later values of b in this sweep are compared with the grown
                    // rectangle, not the original one.
                    PassItem& x = items[a];
                    const PassItem& y = items[b];
                    Rect merged;
                    // Same top and bottom, and one's right edge meets the other's left, whichever
                    // comes first in the list. Overlapping fills fail here because the edges must
                    // be equal; the branch below is the same test turned by 90 degrees.
                    if (x.y1 == y.y1 && x.y2 == y.y2 && (x.x2 == y.x1 || y.x2 == x.x1)) {
                        merged = {std::min(x.x1, y.x1), x.y1, std::max(x.x2, y.x2), x.y2};
                    } else if (x.x1 == y.x1 && x.x2 == y.x2 && (x.y2 == y.y1 || y.y2 == x.y1)) {
                        merged = {x.x1, std::min(x.y1, y.y1), x.x2, std::max(x.y2, y.y2)};
                    } else {
                        continue;
                    }
                    bool refused = false;
                    // Looks only at kept items strictly between the two, on any layer, and tests
                    // them against the whole union rather than just the second fill. Touching the
                    // union does not refuse.
                    for (std::size_t k = a + 1; k < b; ++k) {
                        refused = refused || (keep[k] && overlaps(rect_of(items[k]), merged));
                    }
                    if (refused) continue;
                    x.x1 = merged.x1;
                    x.y1 = merged.y1;
                    x.x2 = merged.x2;
                    x.y2 = merged.y2;
                    x.occluder = x.occluder && y.occluder;
                    // Only the flag is cleared; erasing here would shift the positions the loops
                    // are using.
                    keep[b] = false;
                    ++stats.rects_merged;
                    again = true;
                }
            }
        }
        reference_compact(items, keep);
    }
    return stats;
}

// Random lists on a coarse grid, so that edges meet often and merges,
// refusals, covers and background fills all happen.
std::vector<PassItem> random_items(std::mt19937& rng, std::size_t count) {
    // Gives 0 to n - 1, so pick(n) == 0 is a chance of about one in n.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<PassItem> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        PassItem& item = items[i];
        // x runs from -10 to 100 and y from 0 to 70 in steps of 10, so some items start left of 0
        // and edges often coincide.
        const int x = pick(12) * 10 - 10;
        const int y = pick(8) * 10;
        item.x1 = static_cast<std::int16_t>(x);
        item.y1 = static_cast<std::int16_t>(y);
        // Widths are normally 10, 20 or 30. About once in twenty the -1 is used and gives -10, 0
        // or 10, which brings in reversed and empty rectangles; heights are always 10 to 30.
        item.x2 = static_cast<std::int16_t>(x + (pick(3) + (pick(20) == 0 ? -1 : 1)) * 10);
        item.y2 = static_cast<std::int16_t>(y + (pick(3) + 1) * 10);
        item.index = i;
        item.mergeable = pick(4) != 0;
        // Only two keys exist, so equal ones are frequent, and the low 255 keeps the key non-zero
        // even when the pick is 0.
        item.merge_key = item.mergeable ? std::uint64_t(pick(2)) << 32 | 255 : 0;
        item.occluder = pick(3) != 0;
        item.dynamic = pick(12) == 0;
        item.global = pick(15) == 0;
        item.layer = static_cast<std::uint8_t>(pick(6) == 0);
        item.background_fill = pick(5) == 0;
        // Most items keep kNoOwner; the rest get owner 0 or 1, so merges meet both equal and
        // differing owners.
        if (pick(8) == 0) item.owner = static_cast<std::uint32_t>(pick(2));
    }
    return items;
}

TEST(RunPasses, MatchesThePlainPassesOnRandomLists) {
    // A fixed seed gives the same lists on each run, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    // Merging also runs without the occlusion cull, so that it meets longer lists in which hidden
    // items still stand between the fills.
    const PassSwitches switch_sets[] = {{true, true, true}, {false, false, true}, {true, false, false},
                                        {false, true, false}, {false, true, true}};
    for (int round = 0; round < 60; ++round) {
        // 100 to 499 items, well below kPassLimit, so the run is not skipped and the message stays
        // absent as in the reference.
        const std::size_t count = 100 + rng() % 400;
        const std::vector<PassItem> original = random_items(rng, count);
        for (const PassSwitches& switches : switch_sets) {
            std::vector<PassItem> fast = original;
            std::vector<PassItem> plain_items = original;
            const RemappedPasses result = run_passes_with_remap(fast, switches);
            const PassStats expected = reference_passes(plain_items, switches);
            std::vector<std::optional<std::size_t>> expected_remap(count);
            // Inverts the surviving indices: an item with index 7 now at position 2 sets entry 7
            // to 2. Entries nobody sets stay empty, which is what culled and absorbed items must
            // report.
            for (std::size_t p = 0; p < plain_items.size(); ++p) expected_remap[plain_items[p].index] = p;

            // fmt writes the switches as words run together, for example "round 3 switches
            // falsefalsetrue" for merge alone.
            const std::string where = fmt::format("round {} switches {}{}{}", round, switches.occlusion_cull,
                                                  switches.background_fill_cull, switches.rect_merge);
            ASSERT_EQ(result.stats, expected) << where;
            // Compares whole items, so a wrong occluder flag or index after a merge fails as well
            // as a wrong rectangle.
            ASSERT_EQ(fast, plain_items) << where;
            ASSERT_EQ(result.remap, expected_remap) << where;
        }
    }
}

}  // namespace
}  // namespace qenc::opt
