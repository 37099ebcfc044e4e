/*
 * Checks how bound state values are turned into property rows for one object, and how a whole
 * scene becomes a list of entries with rows, transform links and widget configurations. Registered
 * prepares a context by giving chosen names slots and bind ids; this must happen before the
 * lowering call, since a name without a slot yields no property row. check_rows then lowers a
 * single JSON object and compares its rows as text, in order. The scene-wide checks call
 * collect_dynamic_binds and compare its entries directly, with object positions in the JSON list
 * serving as indices throughout.
 */
#include "lowering/props/directory/directory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "compiler/lowering/context/context_fixture.hpp"
#include "support/scene.hpp"

namespace qenc::props {
namespace {

namespace scene = test::scene;
namespace ir = qenc::scene::ir;
using codegen::ObjectProps;
using codegen::ObjProp;

// A context in which the listed bind names have state slots: a name with a
// leading '!' gets a slot but no bind id.
struct Registered {
    context::DynamicLowerContext ctx = context::test::fresh_context();

    explicit Registered(std::initializer_list<std::string_view> names = {}) {
        for (std::string_view name : names) add(name);
    }
    // Names must be distinct and added before the lowering call. Both numbers derive from the
    // table sizes, so adding a name again would overwrite its slot with the current count without
    // growing the table, and the next new name would get that same slot.
    void add(std::string_view name) {
        const bool bound = !name.starts_with('!');
        if (!bound) name.remove_prefix(1);
        // The right side of an assignment is evaluated first, so size() does not yet count the
        // entry that the left side inserts. The first name gets slot 0, the second slot 1, whether
        // or not they are bound.
        ctx.state_slots[std::string(name)] = static_cast<std::uint16_t>(ctx.state_slots.size());
        // Ids start at 1 and count bound names only, so ids and slots drift apart once a '!' name
        // is added: after "!c", "a" has slot 1 and id 1.
        if (bound) ctx.bind_ids[std::string(name)] = static_cast<std::uint16_t>(ctx.bind_ids.size() + 1);
    }

    // A row as "property codec/value_type/storage min..max name", naming the
    // bind by the name whose slot the row carries ("-" when it has no bind id).
    std::string describe(const ObjProp& row) const {
        // A row stores a slot, not a name, so the name is found by searching the slots backwards.
        // If no name owns the slot, "?" remains and shows up in the compared text.
        std::string name = "?";
        for (const auto& [candidate, slot] : ctx.state_slots) {
            if (slot == row.slot) name = candidate;
        }
        const auto id = ctx.bind_ids.find(name);
        if (id == ctx.bind_ids.end()) {
            // 65535 is what a row carries when its name has no bind id. Checking it here keeps the
            // numeric id out of the text form, where a trailing "-" marks the case.
            EXPECT_EQ(row.bind, 65535) << name;
            name += " -";
        } else {
            EXPECT_EQ(row.bind, id->second) << name;
        }
        return fmt::format("{} {}/{}/{} {}..{} {}", row.name, row.codec, row.value_type, row.storage, row.min_value,
                           row.max_value, name);
    }
    std::vector<std::string> describe(const std::vector<ObjProp>& rows) const {
        std::vector<std::string> out;
        for (const ObjProp& row : rows) out.push_back(describe(row));
        return out;
    }
};

using Rows = std::vector<std::string>;

// One object's rows, the object being object 3 of its scene.
struct RowCase {
    std::string_view object;
    std::vector<std::string_view> registered;
    Rows rows;
    // Set when the object has a value row whose bounds differ from the usual 0..100: a slider with
    // max 200 expects {0, 200}, while one that spells out 0 and 100 expects nullopt.
    std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt;
};

// Each case gets its own context, so a name registered for one object cannot produce rows for the
// next. The object is lowered as index 3, which is why the generated names in the tables start
// with __obj3_. An object without a string type is lowered with an empty one.
void check_rows(const std::vector<RowCase>& cases) {
    for (const RowCase& c : cases) {
        Registered r;
        for (std::string_view name : c.registered) r.add(name);
        const json::Value object = scene::value(c.object);
        const std::string* type = json::string_member(object, "type");
        const ObjectRows got = object_property_rows(r.ctx, object, 3, type != nullptr ? *type : "");
        EXPECT_EQ(r.describe(got.rows), c.rows) << c.object;
        std::optional<std::pair<std::int64_t, std::int64_t>> range;
        if (got.range) range = std::pair{got.range->min, got.range->max};
        EXPECT_EQ(range, c.range) << c.object;
    }
}

// A new row is dropped when an existing one has the same property and the same bind id. The same
// bind under another property is kept, and so is the same property under another bind.
TEST(PushPropertyRow, NeedsASlotAndKeepsOneRowPerPropertyAndBind) {
    struct Push {
        std::string_view property;
        std::string_view bind;
    };
    struct Case {
        std::vector<Push> pushes;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {{{"value", "a"}, {"value", "a"}}, {"value direct/i32/i32 0..9 a"}},
        {{{"value", "a"}, {"value", "b"}}, {"value direct/i32/i32 0..9 a", "value direct/i32/i32 0..9 b"}},
        // Both lack a bind id, so both would carry 65535: one row.
        {{{"value", "c"}, {"value", "d"}}, {"value direct/i32/i32 0..9 c -"}},
        {{{"value", "a"}, {"color", "a"}}, {"value direct/i32/i32 0..9 a", "color direct/i32/i32 0..9 a"}},
        // No state slot: nothing, and no block for a later candidate.
        {{{"value", "nothing"}, {"value", "b"}}, {"value direct/i32/i32 0..9 b"}},
        {{{"value", "nothing"}}, {}},
    };
    for (const Case& c : cases) {
        // This gives slots 0 to 3 to a, b, c and d, but bind ids only to a and b. The name
        // "nothing" is left unregistered on purpose to cover the case without a slot.
        Registered r{"a", "b", "!c", "!d"};
        std::vector<ObjProp> rows;
        for (const Push& push : c.pushes) push_property_row(r.ctx, rows, push.property, push.bind, "direct", "i32", "i32", 0, 9);
        EXPECT_EQ(r.describe(rows), c.rows) << c.pushes.size() << " pushes, first " << c.pushes.front().bind;
    }
}

// The walk starts at the object itself, follows parents and stops at the first one with a slot. It
// must also end without a slot, whether the chain runs out, leaves the list or closes into a
// cycle.
TEST(WalkParentsAcyclic, FirstVisibleSlotUpTheChain) {
    const std::map<std::size_t, std::uint16_t> slots{{1, 10}, {4, 40}};
    struct Case {
        std::vector<std::int64_t> parents;
        std::size_t start;
        std::optional<std::uint16_t> slot;
    };
    // With slots on objects 1 and 4, the first case goes 3, 2, 1 and returns 10. In the cycle 2,
    // 3, 4 the walk reaches object 4 before it returns to 2, so 40 is found; a cycle is no failure
    // in itself, only one without a slot.
    const Case cases[] = {
        {{-1, 0, 1, 2}, 3, 10},               // up to the nearest slot
        {{-1, 0, 1, 2, 3}, 4, 40},            // the object's own first
        {{-1, -1, 0, 2}, 3, std::nullopt},    // the chain ends first
        {{2, 3, 3, 0}, 0, std::nullopt},      // 0 -> 2 -> 3 -> 0: a cycle without slots
        {{3, 3, 3, 2, 3}, 0, std::nullopt},   // 0 -> 3 <-> 2
        {{9, 0}, 0, std::nullopt},            // beyond the list
        {{1, 1}, 0, 10},                      // a self-parent after the slot is never reached
        {{0, 1, 3, 4, 2}, 2, 40},             // the cycle 2 -> 3 -> 4 -> 2 meets the slot
        {{-1, -1}, 5, std::nullopt},          // a start beyond the list
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk_parents_acyclic(c.parents, slots, c.start), c.slot) << "start " << c.start;
    }
}

// Theme values are gathered into one extra entry ahead of the scene's objects, so with a theme
// present entry i no longer belongs to object i. Without theme slots the entry is left out.
TEST(CollectDynamicBinds, ThemeEntryComesFirstWithKeysAscending) {
    Registered r{"__theme_primary", "__obj0_visible"};
    // Registration order is not key order.
    r.ctx.theme_slots["primary"] = r.ctx.state_slots["__theme_primary"];
    // Slot 7 belongs to no registered name, so the accent row has to carry 65535 as its bind id
    // and still keep the slot.
    r.ctx.theme_slots["accent"] = 7;  // a key whose bind was pruned
    const auto objects = scene::objects(R"([{"type": "label", "name": "title"}])");
    const std::vector<ObjectProps> got = collect_dynamic_binds(objects, {false}, r.ctx, {}, 0, {});
    ASSERT_EQ(got.size(), 2u);
    ObjectProps theme;
    theme.name = "__qen_theme";
    theme.widget_type = "container";
    theme.is_theme = true;
    // The last two numbers of a row are its bind id and its slot: primary was registered first and
    // has id 1 and slot 0. Accent comes before it although it was inserted later.
    theme.property_rows = {ObjProp{"accent", "direct", "color", "color", 0, 4294967295, 65535, 7},
                           ObjProp{"primary", "direct", "color", "color", 0, 4294967295, 1, 0}};
    EXPECT_EQ(got[0], theme);
    EXPECT_EQ(got[1].name, "title");
    EXPECT_FALSE(got[1].is_theme);

    Registered plain{"__obj0_visible"};
    const std::vector<ObjectProps> without = collect_dynamic_binds(objects, {false}, plain.ctx, {}, 0, {});
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].name, "title");
}

// An object needs a name to be listed under, and a reason to be listed. The name is its own if it
// is a string; hit owners and repeaters without one get __hit_ plus their object index, as in
// __hit_8.
TEST(CollectDynamicBinds, WhoIsListedAndUnderWhichName) {
    const auto objects = scene::objects(R"([
        {"type": "button"},
        {"type": "list"},
        {"type": "rect"},
        {"type": "rect", "name": "plain"},
        {"type": "rect", "name": "inner"},
        {"type": "rect", "name": "inner_bound"},
        {"type": "rect", "name": "inner_moved"},
        {"type": "rect"},
        {"type": "rect", "name": 7},
        "not an object",
        {"type": "button"},
        {"type": "dropdown", "name": "menu"},
        {"name": "untyped"}
    ])");
    // Inside a template: 4, 5, 6, 11.
    const std::vector<bool> members{false, false, false, false, true, true, true, false, false, false, false, true};
    // Object 5 is a template member but is listed because its visible value gives it a row, while
    // object 7 has a row and still drops out for lack of a name. The members vector ends at index
    // 11, so object 12 counts as outside any template.
    Registered r{"__obj0_enabled", "__obj5_visible", "__obj7_visible"};
    // Owner 0 is listed for its enabled row. Owner 8 has a name member that is not a string and
    // falls back to the hit name, while owner 10 has neither a name nor rows and is left out.
    for (std::size_t owner : {0, 8, 10}) r.ctx.hits.push_back(ir::HitEntry{.object = owner});
    std::vector<ir::RepeaterTemplate> repeaters(1);
    repeaters[0].object = 1;
    // Each pair holds an object index and a group index. Being movable is enough to list the
    // template member 6, but it gives the unnamed object 2 no name, so that one stays out.
    const std::vector<ir::StaticTransformRoot> moved{{2, 0}, {6, 0}};

    const std::vector<ObjectProps> got = collect_dynamic_binds(objects, members, r.ctx, moved, 0, repeaters);
    std::vector<std::string> names;
    for (const ObjectProps& entry : got) names.push_back(entry.name + ":" + entry.widget_type);
    // 2 and 7 have no name to be listed under; 4 and 10 have nothing to
    // list (a template member, an unnamed hit owner without rows).
    EXPECT_EQ(names, (std::vector<std::string>{"__hit_0:button", "__hit_1:list", "plain:rect", "inner_bound:rect",
                                               "inner_moved:rect", "__hit_8:rect", "menu:dropdown", "untyped:"}));
}

TEST(CollectDynamicBinds, TransformLinkNeedsAnExistingGroup) {
    const auto objects = scene::objects(R"([{"name": "a"}, {"name": "b"}, {"name": "c"}])");
    Registered r;
    r.ctx.transform_groups.resize(2);
    r.ctx.transform_groups[1].origin_x = -4;
    r.ctx.transform_groups[1].origin_y = 9;
    // Object 0's first pair counts; object 1's group does not exist.
    const std::vector<ir::StaticTransformRoot> moved{{0, 1}, {0, 0}, {1, 2}};
    // Objects 0 and 1 are marked as template members and have no rows, so the moved pairs are what
    // gets them listed. Object 0 links to group 1 with origin -4, 9; group 2 lies past the two
    // existing groups, so object 1 has no link.
    const std::vector<ObjectProps> got = collect_dynamic_binds(objects, {true, true, false}, r.ctx, moved, 0, {});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].transform_link, (codegen::TransformLink{1, -4, 9}));
    EXPECT_EQ(got[1].transform_link, std::nullopt);  // listed as movable all the same
    EXPECT_EQ(got[2].transform_link, std::nullopt);
}

// Each widget kind gets its own configuration, filled from the transform configs or the repeater
// records. Many inputs are too large for their target fields on purpose, to fix whether a value
// saturates or wraps.
TEST(CollectDynamicBinds, Configurations) {
    const auto objects = scene::objects(R"([
        {"type": "container", "name": "root"},
        {"type": "page_flow", "name": "pages", "parent": 0},
        {"type": "stackview", "name": "stack"},
        {"type": "drawer", "name": "side"},
        {"type": "wheel", "name": "wheel", "parent": 1, "snap_to_item": false},
        {"type": "grid", "name": "cells"},
        {"type": "message_list", "name": "chat"},
        {"type": "list", "name": "twice"},
        {"type": "container", "name": "clip"},
        {"type": "list", "name": "plain", "snap_to_item": false},
        {"type": "dropdown", "name": "menu", "items": ["a", 2, "c"]},
        {"type": "dropdown", "name": "bare"}
    ])");
    // The dropdown named "menu" picks up __menu_label and stores its bind id, 1. The dropdown
    // "bare" has no such name registered and stores 65535.
    Registered r{"__menu_label"};
    r.ctx.object_visible_slots = {{0, 4}};
    // 0xFFFF stands for no group, and objects past the end of this vector have none either. The
    // wheel, object 4, has group 2, which its list configuration stores as 3: the reference is one
    // higher than the index.
    r.ctx.object_transform_groups = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 2, 0xFFFF};

    lower::TransformConfig flow;
    flow.kind = "page_flow";
    flow.axis = "vertical";
    flow.viewport_x1 = -30000;
    // The width is x2 - x1 = 60000, which exceeds int16 and is held at 32767. The page extent of
    // 70000 below behaves differently and wraps to 70000 - 65536 = 4464.
    flow.viewport_x2 = 30000;
    flow.viewport_y2 = 50;
    flow.selected = -1;
    flow.page_extent = 70000;
    flow.cyclic = 1;
    flow.page_count = 3;
    flow.group = 2;
    lower::TransformConfig stack;
    stack.kind = "stackview";
    stack.axis = "horizontal";
    stack.easing = "ease_out";
    stack.viewport_x1 = 10;
    stack.viewport_y1 = 20;
    stack.viewport_x2 = 5;
    stack.viewport_y2 = 20;
    stack.initial_page = 2;
    stack.capacity = 300;
    stack.transition_ms = 250;
    stack.page_count = 4;
    stack.group = 1;
    lower::TransformConfig drawer;
    drawer.kind = "drawer";
    drawer.edge = "left";
    drawer.viewport_x2 = 100;
    drawer.viewport_y2 = 300;
    drawer.open = 1;
    // A config of another kind than the three widget ones must be ignored: object 8 ends up with
    // no page flow, stack view or drawer configuration.
    lower::TransformConfig clip;
    clip.kind = "clip";
    r.ctx.transform_configs = {{1, flow}, {2, stack}, {3, drawer}, {8, clip}};

    // Records are matched to objects by their object field, not by position. Where template_id is
    // left unset the result is the object index plus one, so the wheel at index 4 gets 5, while
    // the grid's explicit 2 is kept.
    std::vector<ir::RepeaterTemplate> repeaters(6);
    repeaters[0].object = 4;
    repeaters[0].x = 70000;
    repeaters[0].y = -1;
    repeaters[0].w = 300;
    // Sizes and positions wrap to 16 bits: 65537 becomes 1 and an x of 70000 becomes 4464, while
    // -1 survives as a signed position.
    repeaters[0].h = 65537;
    repeaters[0].row_height = 40;
    repeaters[0].item_count = 9;
    repeaters[0].scroll_snapshot = true;
    repeaters[0].cyclic = true;
    repeaters[0].items = {"a", "b"};
    repeaters[1].object = 5;
    repeaters[1].template_id = 2;
    repeaters[1].grid = ir::RepeaterGrid{3, 50, 60, 2, 3, 7, 8};
    repeaters[2].object = 6;
    // All sixteen numbers differ, so two fields swapped on the way into the message list
    // configuration would show up in the comparison.
    ir::RepeaterBubbles bubbles{1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25};
    repeaters[2].bubbles = bubbles;
    repeaters[3].object = 7;
    repeaters[3].item_count = 1;
    repeaters[4].object = 7;  // a second record for the same object is not read
    repeaters[4].item_count = 2;
    repeaters[5].object = 9;

    const std::vector<ObjectProps> got = collect_dynamic_binds(objects, {}, r.ctx, {}, 5, repeaters);
    // Each object here is named and there is no theme entry, so got[i] belongs to object i. The
    // checks below index by that rule, and the assertion guards them against reading past the end.
    ASSERT_EQ(got.size(), objects.size());

    codegen::PageFlowConfig pages;
    pages.axis = "vertical";
    pages.selected = -1;
    // The page flow has no visibility slot of its own; slot 4 comes from its parent, the root.
    pages.vis_slot = 4;
    pages.group_id = 2;
    pages.x = -30000;
    pages.width = 32767;  // the 16-bit difference saturates
    pages.height = 50;
    pages.page_count = 3;
    pages.page_extent = 70000 - 65536;
    pages.cyclic = true;
    EXPECT_EQ(got[1].page_flow_config, pages);

    codegen::StackViewConfig stacked;
    stacked.axis = "horizontal";
    stacked.transition_easing = "ease_out";
    stacked.initial_page = 2;
    stacked.capacity = 300;
    stacked.transition_ms = 250;
    stacked.group_id = 1;
    stacked.x = 10;
    stacked.y = 20;
    // 5 - 10 gives -5, stored unsigned as 65531: a reversed viewport wraps here instead of being
    // clamped to 0.
    stacked.width = static_cast<std::uint16_t>(-5);
    stacked.height = 0;
    stacked.page_count = 4;
    EXPECT_EQ(got[2].stack_view_config, stacked);

    EXPECT_EQ(got[3].drawer_config, (codegen::DrawerConfig{"left", 0, 0, 0, 100, 300, true}));
    for (std::size_t i : {0, 4, 5, 8}) {
        EXPECT_FALSE(got[i].page_flow_config || got[i].stack_view_config || got[i].drawer_config) << i;
    }

    codegen::ListConfig wheel;
    wheel.items = {"a", "b"};
    wheel.vis_slot = 4;  // through the page flow to the root
    wheel.item_count = 9;
    wheel.template_id = 5;
    wheel.x = 70000 - 65536;
    wheel.y = -1;
    wheel.width = 300;
    wheel.height = 1;
    wheel.row_height = 40;
    wheel.transform_group_ref = 3;
    wheel.scroll_snapshot = true;
    wheel.snap_disabled = true;
    wheel.cyclic = true;
    EXPECT_EQ(got[4].list_config, wheel);
    EXPECT_FALSE(got[4].grid_config || got[4].message_list_config);

    codegen::ListConfig cells;
    cells.template_id = 2;
    EXPECT_EQ(got[5].list_config, cells);
    EXPECT_EQ(got[5].grid_config, (codegen::GridConfig{cells, 3, 50, 60, 2, 3, 7, 8}));

    codegen::ListConfig chat;
    chat.template_id = 7;
    EXPECT_EQ(got[6].list_config, chat);
    EXPECT_EQ(got[6].message_list_config, (codegen::MessageListConfig{chat, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 20,
                                                                      21, 22, 23, 24, 25}));

    ASSERT_TRUE(got[7].list_config);
    EXPECT_EQ(got[7].list_config->item_count, 1u);
    EXPECT_EQ(got[7].list_config->template_id, 8);
    ASSERT_TRUE(got[9].list_config);
    EXPECT_EQ(got[9].list_config->template_id, 10);
    EXPECT_FALSE(got[9].list_config->snap_disabled);  // only wheels snap

    // The item texts keep only strings, so 2 disappears and two remain. The selected row of a
    // dropdown counts differently: its range covers all three entries of the same list.
    EXPECT_EQ(got[10].dropdown_config, (codegen::DropdownConfig{{"a", "c"}, 1}));
    EXPECT_EQ(got[11].dropdown_config, (codegen::DropdownConfig{{}, 65535}));
    EXPECT_FALSE(got[0].dropdown_config || got[0].list_config);
}

// Each field under __qen_dynamic whose generated name has a bind id gives a row. The row takes its
// property from the declaration if one is given there, and otherwise from the field key; the
// default does not appear in it.
TEST(PropertyRows, DeclaredBoundedFields) {
    // In the first case w sorts before x, so the w row comes first although x was declared first.
    // Then x, renamed to left, also supplies the extra value row, which ignores the declared
    // 0..200 and spans the whole int32 range.
    check_rows({
        // Ascending field order; "x" and "y" are direct, the rest percentages.
        {R"({"type": "rect", "__qen_dynamic": {"x": {"min": 0, "max": 200, "default": 5, "property": "left"},
                                                "w": {"min": 10, "max": 90, "default": 50}}})",
         {"__obj3_w", "__obj3_x"},
         {"w range_0_100/i32/i32 10..90 __obj3_w", "left direct/i32/i32 0..200 __obj3_x",
          "value direct/i32/i32 -2147483648..2147483647 __obj3_x"}},
        // The first position field is the value.
        {R"({"type": "rect", "__qen_dynamic": {"y": {"min": 1, "max": 2, "default": 1},
                                                "x": {"min": 3, "max": 4, "default": 3}}})",
         {"__obj3_x", "__obj3_y"},
         {"x direct/i32/i32 3..4 __obj3_x", "y direct/i32/i32 1..2 __obj3_y",
          "value direct/i32/i32 -2147483648..2147483647 __obj3_x"}},
        // Without a bind id a declared field gives no row, and no value row.
        {R"({"type": "rect", "__qen_dynamic": {"x": {"min": 0, "max": 9, "default": 0}}})", {"!__obj3_x"}, {}},
        // Non-integer bounds read 0; a missing declaration map gives nothing.
        {R"({"type": "rect", "__qen_dynamic": {"h": {"min": 2.5, "max": "9", "default": 0}}})", {"__obj3_h"},
         {"h range_0_100/i32/i32 0..0 __obj3_h"}},
        {R"({"type": "rect", "__qen_dynamic": {}})", {"__obj3_x"}, {}},
        // A declared "value" keeps the position from adding one.
        {R"({"type": "rect", "__qen_dynamic": {"x": {"min": 0, "max": 9, "default": 0},
                                                "z": {"min": 0, "max": 5, "default": 0, "property": "value"}}})",
         {"__obj3_x", "__obj3_z"},
         {"x direct/i32/i32 0..9 __obj3_x", "value range_0_100/i32/i32 0..5 __obj3_z"}},
        // A dropdown drops every value row, the declared one included.
        {R"({"type": "dropdown", "items": ["a", "b"], "__qen_dynamic": {"x": {"min": 0, "max": 9, "default": 0}}})",
         {"__obj3_x", "__obj3_value"},
         {"x direct/i32/i32 0..9 __obj3_x", "selected direct/u32/u32 0..1 __obj3_value"}},
    });
}

// Missing or non-integer bounds fall back to 0 and 100 one by one, so min -50 alone gives
// -50..100. A separate range is reported only together with a value row: a slider with max 200 but
// no registered value has none.
TEST(PropertyRows, ValueKindsAndRanges) {
    // The row follows "level" when it is a plain bind, but "__level" counts as internal and the
    // generated __obj3_value is used. With bind_target color the authored name moves to a color
    // row, and the value again falls back to the generated name.
    check_rows({
        {R"({"type": "slider"})", {"__obj3_value"}, {"value range_0_100/i32/i32 0..100 __obj3_value"}},
        {R"({"type": "slider", "min": 0, "max": 100})", {"__obj3_value"},
         {"value range_0_100/i32/i32 0..100 __obj3_value"}},
        {R"({"type": "slider", "max": 200})", {"__obj3_value"}, {"value range_0_100/i32/i32 0..200 __obj3_value"},
         std::pair<std::int64_t, std::int64_t>{0, 200}},
        {R"({"type": "arc", "min": -50})", {"__obj3_value"}, {"value range_0_100/i32/i32 -50..100 __obj3_value"},
         std::pair<std::int64_t, std::int64_t>{-50, 100}},
        // A bound that is no integer reads the registry's.
        {R"({"type": "progress", "min": 0.5})", {"__obj3_value"}, {"value range_0_100/i32/i32 0..100 __obj3_value"}},
        // No value row, no range.
        {R"({"type": "slider", "max": 200})", {}, {}},
        {R"({"type": "label", "min": 5, "max": 6})", {"__obj3_visible"},
         {"visible direct/bool/visible 0..1 __obj3_visible"}},
        // The value name: an authored bind unless it is internal or names another target.
        {R"({"type": "slider", "bind": "level"})", {"level", "__obj3_value"},
         {"value range_0_100/i32/i32 0..100 level"}},
        {R"({"type": "slider", "bind": "__level"})", {"__level", "__obj3_value"},
         {"value range_0_100/i32/i32 0..100 __obj3_value"}},
        {R"({"type": "slider", "bind": "level", "bind_target": "color"})", {"level", "__obj3_value"},
         {"value range_0_100/i32/i32 0..100 __obj3_value", "color direct/color/color 0..4294967295 level"}},
        {R"({"type": "slider", "bind": "level", "bind_target": "value"})", {"level"},
         {"value range_0_100/i32/i32 0..100 level"}},
        {R"({"type": "slider", "bind": "level", "bind_target": "visible"})", {"level", "__obj3_visible"},
         {"visible direct/bool/visible 0..1 level", "visible direct/bool/visible 0..1 __obj3_visible"}},
        // A value kind's own "text" is no text bind.
        {R"({"type": "radio", "bind": "pick", "text": "A"})", {"pick"},
         {"value direct/i32/i32 -2147483648..2147483647 pick", "checked bool_0_1/bool/i32 0..1 pick"}},
        // Other kinds only ever use the generated value name.
        {R"({"type": "rect", "bind": "level"})", {"level", "__obj3_value"}, {}},
    });
}

// Lists, wheels and message lists expose one state twice, as value and as selected, while a
// dropdown has selected alone. A dropdown's upper bound is the entry count minus one, so three
// items give 0..2; without an items array it is 0, not a wrapped -1.
TEST(PropertyRows, Collections) {
    check_rows({
        {R"({"type": "list"})", {"__obj3_value"},
         {"value direct/i32/i32 -2147483648..2147483647 __obj3_value",
          "selected direct/u32/u32 0..4294967295 __obj3_value"}},
        {R"({"type": "wheel", "bind": "day"})", {"day"},
         {"value direct/i32/i32 -2147483648..2147483647 day", "selected direct/u32/u32 0..4294967295 day"}},
        {R"({"type": "message_list"})", {"__obj3_value"},
         {"value direct/i32/i32 -2147483648..2147483647 __obj3_value",
          "selected direct/u32/u32 0..4294967295 __obj3_value"}},
        // Every entry of "items" counts for the range.
        {R"({"type": "dropdown", "items": ["a", 2, "c"]})", {"__obj3_value"},
         {"selected direct/u32/u32 0..2 __obj3_value"}},
        {R"({"type": "dropdown"})", {"__obj3_value"}, {"selected direct/u32/u32 0..0 __obj3_value"}},
        {R"({"type": "dropdown", "items": "abc"})", {"__obj3_value"}, {"selected direct/u32/u32 0..0 __obj3_value"}},
    });
}

// Checkbox and toggle derive checked from their value state but with different codecs, bool_0_1
// and bool_0_100. A button has a checked row only if it declares selected_image, and it reads
// __obj3_checked, not __obj3_value. The track name is formed without the obj part, __track3, and
// feeds two colour properties.
TEST(PropertyRows, CheckedStates) {
    check_rows({
        {R"({"type": "checkbox"})", {"__obj3_value"},
         {"value direct/i32/i32 -2147483648..2147483647 __obj3_value",
          "checked bool_0_1/bool/i32 0..1 __obj3_value"}},
        {R"({"type": "toggle", "bind": "wifi"})", {"wifi", "__track3"},
         {"value direct/i32/i32 -2147483648..2147483647 wifi", "checked bool_0_100/bool/i32 0..1 wifi",
          "color direct/color/color 0..4294967295 __track3", "track_color direct/color/color 0..4294967295 __track3"}},
        {R"({"type": "button", "selected_image": "on.png"})", {"__obj3_checked", "__obj3_value"},
         {"checked bool_0_1/bool/i32 0..1 __obj3_checked"}},
        {R"({"type": "button"})", {"__obj3_checked"}, {}},
    });
}

TEST(PropertyRows, EffectFamily) {
    // Registering all controls at once shows that the effect kinds share one set of rows in one
    // order; the kinds differ in the tail that follows.
    const std::vector<std::string_view> controls{
        "__obj3_strength", "__obj3_softness", "__obj3_ripple",  "__obj3_particles", "__obj3_depth",
        "__obj3_spacing",  "__obj3_period_ms", "__obj3_opacity", "__obj3_fg_color",  "__obj3_image_set"};
    const Rows control_rows{
        "strength direct/u32/u32 0..100 __obj3_strength",     "softness direct/u32/u32 0..100 __obj3_softness",
        "ripple direct/u32/u32 0..100 __obj3_ripple",         "particles direct/u32/u32 0..6 __obj3_particles",
        "depth direct/u32/u32 0..100 __obj3_depth",           "spacing direct/u32/u32 0..100 __obj3_spacing",
        "period_ms direct/u32/u32 100..60000 __obj3_period_ms", "opacity direct/u32/u32 0..255 __obj3_opacity",
        "fg_color direct/color/color 0..4294967295 __obj3_fg_color"};
    const auto with = [&](std::vector<std::string_view> extra) {
        std::vector<std::string_view> names = controls;
        names.insert(names.end(), extra.begin(), extra.end());
        return names;
    };
    // The image_set bound is left open because it depends on the object. It is the number of sets,
    // not the last index: three sets give 0..3, and an object in place of the array gives 0..0.
    const auto rows = [&](std::string_view image_sets, Rows tail) {
        Rows out = control_rows;
        out.push_back(fmt::format("image_set direct/u32/u32 0..{} __obj3_image_set", image_sets));
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    // Carousel ranges end at the last icon, so five icons give 0..4 and none gives 0..0. The last
    // case registers a single control and must yield a single row, so the other controls are not
    // filled in with defaults.
    check_rows({
        {R"({"type": "effect", "image_sets": [{}, {}, {}]})", with({"__obj3_value", "__obj3_phase", "__obj3_playing"}),
         rows("3", {"value direct/i32/i32 0..100 __obj3_value", "phase direct/u32/u32 0..65535 __obj3_phase",
                    "playing bool_0_1/bool/i32 0..1 __obj3_playing"})},
        {R"({"type": "carousel", "icons": ["a", "b", "c", "d", "e"]})", with({"__obj3_value"}),
         rows("0", {"selected direct/u32/u32 0..4 __obj3_value", "value direct/i32/i32 0..4 __obj3_value"})},
        {R"({"type": "carousel", "bind": "pics"})", with({"pics"}),
         rows("0", {"selected direct/u32/u32 0..0 pics", "value direct/i32/i32 0..0 pics"})},
        {R"({"type": "flip_card", "image_sets": {}})", with({"__obj3_value"}),
         rows("0", {"flipped bool_0_1/bool/i32 0..1 __obj3_value", "value direct/i32/i32 0..1 __obj3_value"})},
        // Charging reads the playing state again, under its own property.
        {R"({"type": "charging_orb"})", with({"__obj3_value", "__obj3_playing"}),
         rows("0", {"value direct/i32/i32 0..100 __obj3_value", "playing bool_0_1/bool/i32 0..1 __obj3_playing",
                    "charging bool_0_1/bool/i32 0..1 __obj3_playing"})},
        // Only registered controls.
        {R"({"type": "effect"})", {"__obj3_depth"}, {"depth direct/u32/u32 0..100 __obj3_depth"}},
    });
}

// A clock's bind is a switch, not a source: with no target or target text, the hands read the
// plain names such as hour_angle. Any other target tried here sends them back to the generated
// names.
TEST(PropertyRows, ClockHandsAndNeedle) {
    // Authored and generated names are both registered, so each case shows which one is preferred
    // and not merely which one exists. "time" is absent, which is why the clock with target color
    // has no color row.
    const std::vector<std::string_view> both{"hour_angle",         "minute_angle",         "second_angle",
                                             "__obj3_hour_angle", "__obj3_minute_angle", "__obj3_second_angle",
                                             "n",                  "__obj3_angle"};
    const Rows authored{"hour_angle direct/i32/i32 0..359 hour_angle", "minute_angle direct/i32/i32 0..359 minute_angle",
                        "second_angle direct/i32/i32 0..359 second_angle"};
    const Rows generated{"hour_angle direct/i32/i32 0..359 __obj3_hour_angle",
                         "minute_angle direct/i32/i32 0..359 __obj3_minute_angle",
                         "second_angle direct/i32/i32 0..359 __obj3_second_angle"};
    check_rows({
        {R"({"type": "clock", "bind": "time"})", both, authored},
        {R"({"type": "clock", "bind": "time", "bind_target": "text"})", both, authored},
        {R"({"type": "clock", "bind": "time", "bind_target": "visible"})", both, generated},
        {R"({"type": "clock", "bind": "time", "bind_target": "color"})", both, generated},
        {R"({"type": "clock"})", both, generated},
        {R"({"type": "needle", "bind": "n"})", both, {"angle direct/i32/i32 0..359 n"}},
        {R"({"type": "needle", "bind": "n", "bind_target": "value"})", both, {"angle direct/i32/i32 0..359 n"}},
        {R"({"type": "needle", "bind": "n", "bind_target": "color"})", both,
         {"angle direct/i32/i32 0..359 __obj3_angle", "color direct/color/color 0..4294967295 n"}},
        {R"({"type": "needle"})", both, {"angle direct/i32/i32 0..359 __obj3_angle"}},
    });
}

// Without a bind_target an image's bind feeds its resource, unless a colour claims it; a text adds
// a text row and leaves the resource row in place. An explicit resource target outranks the
// colour.
TEST(PropertyRows, ImageRows) {
    const std::vector<std::string_view> names{"photo", "__obj3_morph", "__obj3_tint", "__obj3_scale", "__obj3_rotation"};
    // Bounds are multiplied by 65536: 0.25 gives 16384, and the defaults 0.5 and 4 give 32768 and
    // 262144. 0.50000762939453125 lands on 32768.5 and becomes 32769, its negative -32769. A scale
    // row needs scalable set to true or a scale other than 1, where 1.0000000000000002 still
    // counts as 1.
    check_rows({
        {R"({"type": "image", "bind": "photo"})", names, {"resource direct/resource/resource 0..4294967295 photo"}},
        // A colour makes the bind a colour bind instead.
        {R"({"type": "image", "bind": "photo", "color": "#ff0000"})", names,
         {"color direct/color/color 0..4294967295 photo"}},
        {R"({"type": "image", "bind": "photo", "text": "caption"})", names,
         {"text direct/text/text 0..4294967295 photo", "resource direct/resource/resource 0..4294967295 photo"}},
        {R"({"type": "image", "bind": "photo", "bind_target": "resource", "color": "#ff0000"})", names,
         {"resource direct/resource/resource 0..4294967295 photo"}},
        {R"({"type": "image", "morph_to": "b.svg", "tint": "#00ff00"})", names,
         {"morph direct/i32/i32 0..100 __obj3_morph", "tint direct/color/color 0..4294967295 __obj3_tint"}},
        // Scale rows: 16.16 bounds, rounded half away from zero, saturating.
        {R"({"type": "image", "scale": 1.0})", names, {}},
        {R"({"type": "image", "scale": 1})", names, {}},
        {R"({"type": "image", "scale": 1.0000000000000002})", names, {}},
        {R"({"type": "image", "scale": 1.0000000000000004})", names,
         {"scale direct/u32/u32 32768..262144 __obj3_scale"}},
        {R"({"type": "image", "scale": 1.5, "min_scale": 0.25})", names,
         {"scale direct/u32/u32 16384..262144 __obj3_scale"}},
        {R"({"type": "image", "scale": 2, "min_scale": "0.25", "max_scale": 1e300})", names,
         {"scale direct/u32/u32 32768..9223372036854775807 __obj3_scale"}},
        {R"({"type": "image", "scalable": true, "min_scale": 0.50000762939453125, "max_scale": -0.50000762939453125})",
         names, {"scale direct/u32/u32 32769..-32769 __obj3_scale"}},
        {R"({"type": "image", "scalable": "yes", "scale": 0.999})", names,
         {"scale direct/u32/u32 32768..262144 __obj3_scale"}},
        {R"({"type": "image", "scalable": false})", names, {}},
        {R"({"type": "image", "rotation": 30})", names, {"rotation direct/i32/i32 -32768..32767 __obj3_rotation"}},
        // A bounded rotation is a declared field instead.
        {R"({"type": "image", "rotation": 30, "__qen_dynamic": {"rotation": {"min": 0, "max": 90, "default": 0}}})",
         names, {"rotation range_0_100/i32/i32 0..90 __obj3_rotation"}},
        // Image rows belong to images only.
        {R"({"type": "rect", "tint": "#00ff00", "rotation": 30, "scale": 2})", names, {}},
    });
}

// The generated visible and enabled rows follow the authored one and do not depend on it. The last
// case binds the generated name itself, so both rows would share property and bind id, and one is
// dropped.
TEST(PropertyRows, AuthoredBindsVisibilityAndEnabled) {
    const std::vector<std::string_view> names{"b", "__obj3_visible", "__obj3_enabled"};
    const std::string visible = "visible direct/bool/visible 0..1 __obj3_visible";
    const std::string enabled = "enabled bool_0_100/bool/i32 0..1 __obj3_enabled";
    // Without a bind_target the object's content decides: a string text makes it a text bind,
    // otherwise a fill makes it a color bind, so a text of 5 falls through to the fill. A plain
    // rect offers no clue and gets no authored row, and neither does the unknown target size.
    check_rows({
        {R"({"type": "label", "bind": "b", "text": "hi"})", names,
         {"text direct/text/text 0..4294967295 b", visible, enabled}},
        {R"({"type": "label", "bind": "b", "bind_target": "visible", "text": "hi"})", names,
         {"visible direct/bool/visible 0..1 b", visible, enabled}},
        {R"({"type": "rect", "bind": "b", "bg_color": "#000000"})", names,
         {"color direct/color/color 0..4294967295 b", visible, enabled}},
        {R"({"type": "rect", "bind": "b", "fill": "#000000", "text": 5})", names,
         {"color direct/color/color 0..4294967295 b", visible, enabled}},
        // A container that draws nothing of its own shows and hides by its bind.
        {R"({"type": "container", "bind": "b"})", names, {"visible direct/bool/visible 0..1 b", visible, enabled}},
        {R"({"type": "container", "bind": "b", "bg_color": "#000000"})", names,
         {"color direct/color/color 0..4294967295 b", visible, enabled}},
        {R"({"type": "container", "bind": "b", "bind_target": "text"})", names,
         {"text direct/text/text 0..4294967295 b", visible, enabled}},
        {R"({"type": "rect", "bind": "b", "bind_target": "resource"})", names,
         {"resource direct/resource/resource 0..4294967295 b", visible, enabled}},
        {R"({"type": "rect", "bind": "b", "bind_target": "size"})", names, {visible, enabled}},
        {R"({"type": "rect", "bind": "b"})", names, {visible, enabled}},
        {R"({"bind": "b", "text": "hi"})", names, {"text direct/text/text 0..4294967295 b", visible, enabled}},
        // An authored visibility bind that is the generated one gives one row.
        {R"({"type": "label", "bind": "__obj3_visible", "bind_target": "visible"})", names, {visible, enabled}},
    });
}

}  // namespace
}  // namespace qenc::props
