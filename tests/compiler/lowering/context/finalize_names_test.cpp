/*
 * Checks how names decide what is kept and numbered: callbacks named in scene objects get ids, and
 * generated binds that nothing can address are removed. Both passes read the scene objects as JSON
 * and change the context's maps, and a small parser gets an object index from the digits in a
 * name. Pruning removes the name, its entries and its slot lookup, but not the state itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "lowering/context/finalize.hpp"
#include "support/scene.hpp"

namespace qenc::context {
namespace {

using test::fresh_context;
namespace scene_json = qenc::test::scene;

// Names are gathered first and numbered afterwards, so ids depend on the set of names and not on
// the order of the objects. An object's own callback hides its events, and a call event uses
// target_name only if its callback is not a string.
TEST(CollectCallbackIds, NamesNumberedInByteOrderFromZero) {
    struct Case {
        std::string label;
        std::string objects;
        std::map<std::string, std::uint16_t, std::less<>> expected;
    };
    const Case cases[] = {
        {"object callbacks and a call event",
         R"([{"callback": "b"}, {"callback": "a"}, {"events": [{"action": "call", "callback": "c"}]}])",
         {{"a", 0}, {"b", 1}, {"c", 2}}},
        {"the object's own callback wins over the event's",
         R"([{"callback": "own", "events": [{"action": "call", "callback": "event"}]}])", {{"own", 0}}},
        {"an empty event callback falls back to nothing, not to target_name",
         R"([{"events": [{"action": "call", "callback": "", "target_name": "x"}]}])", {}},
        {"a non-string callback falls back to target_name",
         R"([{"events": [{"action": "call", "callback": 5, "target_name": "x"}]}])", {{"x", 0}}},
        {"other actions, non-objects and an empty own callback add nothing",
         R"([{"callback": ""}, 3, {"events": [{"action": "show", "callback": "s"}, "call"]}, {"events": {}}])", {}},
        {"byte order puts capitals first", R"([{"callback": "a"}, {"callback": "Z"}, {"callback": "ab"}])",
         {{"Z", 0}, {"a", 1}, {"ab", 2}}},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        // A leftover entry shows that the map is rebuilt and not extended.
        ctx.callback_ids.emplace("stale", 9);
        ctx.collect_callback_ids(scene_json::objects(c.objects));
        EXPECT_EQ(ctx.callback_ids, c.expected) << c.label;
    }
}

TEST(ParseObjIndex, LeadingDigitsOnly) {
    // The long number overflows the index type and gives no value instead of a wrapped one. Text
    // without a leading digit gives none either.
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"12_angle", 12}, {"7", 7}, {"_x", std::nullopt}, {"", std::nullopt},
        {"99999999999999999999999_x", std::nullopt}, {"0", 0}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_obj_index(text), expected) << text;
}

TEST(PruneGeneratedBinds, OnlyUnaddressedGeneratedBindsGo) {
    // The position in this list is the number in a bind name. Object 3 keeps its bind because of
    // its type, and object 4 because it has a name key, although the name is empty.
    const auto objects = scene_json::objects(R"([
        {"type": "label"}, {"type": "label"}, {"type": "label"}, {"type": "list"},
        {"type": "label", "name": ""}, {"type": "label"}, {"type": "label"}, {"type": "label"},
        {"type": "label"}, {"type": "label"}])");
    DynamicLowerContext ctx = fresh_context();
    const auto i32 = ctx.codes().bind_type.i32;
    // Names without an object number after the prefix, such as "__obj__track" and
    // "__theme_primary", are never candidates.
    for (const char* name : {"__obj3_value", "__obj0_value", "__obj4_angle", "__obj1_angle", "__obj2_angle",
                             "__obj__track", "__theme_primary", "authored", "__track7", "__track5", "__obj6_x",
                             "__obj8_enabled"}) {
        const std::uint16_t slot = ctx.register_value_state(name, 0);
        ctx.ensure_bind(name, i32, slot);
    }
    scene::ir::HitEntry hit;
    // The hit on object 5 keeps "__track5", while "__track7" has no such hit and goes.
    hit.object = 5;
    ctx.hits.push_back(hit);
    scene::ir::ActionEntry targeted;
    targeted.target_name = "__obj2_angle";
    ctx.actions.push_back(targeted);
    // An action that keeps its bind name beside it keeps the bind too.
    ctx.actions.emplace_back();
    ctx.action_bind_names.emplace(1, "__obj6_x");

    EXPECT_EQ(prunable_generated_binds(ctx, objects),
              (std::vector<std::string>{"__obj0_value", "__obj1_angle", "__obj8_enabled", "__track7"}));
    // The id must be read before pruning, which removes the name it is looked up by.
    const std::uint16_t pruned_id = ctx.bind_ids.at("__obj1_angle");
    const std::size_t states = ctx.states.size();
    ctx.prune_generated_binds(objects);

    std::vector<std::string> names;
    for (const auto& [name, id] : ctx.bind_ids) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"__obj2_angle", "__obj3_value", "__obj4_angle", "__obj6_x",
                                               "__obj__track", "__theme_primary", "__track5", "authored"}));
    EXPECT_FALSE(ctx.state_slots.contains("__track7"));
    EXPECT_FALSE(ctx.entry_bind_ids.contains(pruned_id));
    for (const auto& entry : ctx.binds) EXPECT_NE(entry.bind_id, pruned_id);
    EXPECT_EQ(ctx.binds.size(), 16u);  // two entries for each of the eight kept names
    // States are not removed, because erasing one would shift the later slots that other entries
    // still hold.
    EXPECT_EQ(ctx.states.size(), states);
}

}  // namespace
}  // namespace qenc::context
