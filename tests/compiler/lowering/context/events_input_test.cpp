/*
 * Checks what input registrations record: actions, the behaviour targets parallel to them, and
 * hits whose spans select a run of actions. Most tests are tables of cases, each with one function
 * that drives the context and another that builds the expected lists from its wire codes. A shared
 * runner gives each case a new context with two known binds and compares the three lists in full.
 * The recurring question is whether a registration extends an existing span or opens a new hit,
 * which depends on the route, on the object and on whether the span ends at the end of the action
 * list. The last test covers the 16-bit limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "lowering/context/context.hpp"

namespace qenc::context {
namespace {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::Box;
using scene::ir::HitEntry;
using scene::ir::kNone16;
using test::fresh_context;

// Parameters come first in the aggregate but last here, so that the many entries without any can
// omit them.
ActionEntry entry(std::optional<std::string> target, std::uint32_t arg, std::uint16_t id, std::uint16_t bind,
                  std::uint8_t event, std::uint8_t action, std::vector<std::uint8_t> params = {}) {
    return ActionEntry{std::move(params), std::move(target), arg, id, bind, event, action};
}

// Sets the fields that the input tests care about and leaves the others at their defaults, which
// are then part of the comparison too.
HitEntry hit(std::size_t object, Box box, std::uint16_t first, std::uint16_t count) {
    HitEntry h;
    h.object = object;
    h.box = box;
    h.action_first = first;
    h.action_count = count;
    return h;
}

// Two different boxes let a case show which registration's box a shared hit ends up with.
const Box kA{0, 0, 10, 10};
const Box kB{20, 0, 40, 10};

// Binds "a" (id 1, slot 0) and "b" (id 2, slot 1).
DynamicLowerContext with_binds() {
    // The order of the two calls fixes the ids and slots that the expected entries spell out as
    // numbers.
    DynamicLowerContext ctx = fresh_context();
    ctx.register_value_state("a", 0);
    ctx.register_value_state("b", 0);
    return ctx;
}

// Default-constructed, it stands for a case that records nothing at all.
struct Expected {
    std::vector<ActionEntry> actions;
    std::vector<BehaviorTarget> behaviors;
    std::vector<HitEntry> hits;
};

// The expectation is a function and not a value because the wire codes come from the context,
// which exists only once the case runs.
struct Case {
    std::string name;
    std::function<void(DynamicLowerContext&)> run;
    std::function<Expected(const WireCodes&)> expected;
};

// Runs each case on a context with the binds "a" and "b" and compares what it recorded.
void expect_recorded(std::span<const Case> cases) {
    for (const Case& c : cases) {
        // A new context per case keeps ids and spans from carrying over, so the cases can be
        // reordered freely.
        DynamicLowerContext ctx = with_binds();
        c.run(ctx);
        const Expected e = c.expected(ctx.codes());
        EXPECT_EQ(ctx.actions, e.actions) << c.name;
        EXPECT_EQ(ctx.behavior_targets, e.behaviors) << c.name;
        EXPECT_EQ(ctx.hits, e.hits) << c.name;
        // Rules out a registration that records the right entries but also trips a size limit.
        EXPECT_FALSE(ctx.capacity_error()) << c.name;
    }
}

TEST(InputBehaviors, RecordActionsTargetsAndHitSpans) {
    const std::vector<Case> cases{
        {"a hit action takes the action count as its id",
         [](DynamicLowerContext& ctx) {
             // Four filler actions make the next index 4, which must show up both as the new
             // action's id and as the start of its span.
             for (int i = 0; i < 4; ++i) ctx.push_action(ActionEntry{}, BehaviorTarget{});
             ctx.add_hit_action(3, kA);
         },
         [](const WireCodes& c) {
             Expected e{std::vector<ActionEntry>(4), std::vector<BehaviorTarget>(4), {hit(3, kA, 4, 1)}};
             // A plain hit action has no target: no name, no bind and no property slot.
             e.actions.push_back(entry(std::nullopt, 0, 4, kNone16, c.event.click, c.action.none));
             e.behaviors.push_back(BehaviorTarget{kNone16, 0});
             return e;
         }},
        {"a hit action never joins an earlier span",
         [](DynamicLowerContext& ctx) {
             // Same object and same box, and the first span ends exactly where the second begins,
             // yet two hits result.
             ctx.add_hit_action(3, kA);
             ctx.add_hit_action(3, kA);
         },
         [](const WireCodes& c) {
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.click, c.action.none),
                              entry(std::nullopt, 0, 1, kNone16, c.event.click, c.action.none)},
                             {BehaviorTarget{}, BehaviorTarget{}},
                             {hit(3, kA, 0, 1), hit(3, kA, 1, 1)}};
         }},
        {"two range registrations of one object share a hit",
         [](DynamicLowerContext& ctx) {
             const WireCodes& c = ctx.codes();
             // An input behaviour takes the action count after its own entry as its id, so the
             // first one here gets 1. A plain hit action takes the count before it and would get
             // 0.
             ctx.register_input_behavior(2, "a", 0, kA, c.event.value, c.action.set_value, 1, c.behavior_route.range,
                                         {});
             // The first hit's span ends at the end of the list and belongs to the same object, so
             // its count grows from 1 to 2. The box is replaced by the newer one.
             ctx.register_input_behavior(2, "b", 1, kB, c.event.value, c.action.set_value, 0, c.behavior_route.range,
                                         {});
         },
         [](const WireCodes& c) {
             return Expected{{entry("a", 1, 1, 1, c.event.value, c.action.set_value),
                              entry("b", 0, 2, 2, c.event.value, c.action.set_value)},
                             {BehaviorTarget{0, c.behavior_route.range}, BehaviorTarget{1, c.behavior_route.range}},
                             {hit(2, kB, 0, 2)}};
         }},
        {"a range registration takes over its object's span and moves it last",
         [](DynamicLowerContext& ctx) {
             const WireCodes& c = ctx.codes();
             ctx.add_hit_action(7, kA);  // object 7 owns action 0
             ctx.add_hit_action(2, kA);  // object 2 owns action 1
             // An empty hit placed last shows that the object's hit is found by its span reaching
             // the end of the actions, not by its position in the hit list.
             ctx.hits.push_back(hit(9, kB, 0, 0));
             // The new action lands at index 2 with id 3. Object 2's span 1, 1 becomes 1, 2, and
             // its hit moves behind object 9's with the new box.
             ctx.register_input_behavior(2, "a", 0, kB, c.event.value, c.action.set_value, 0, c.behavior_route.range,
                                         {});
         },
         [](const WireCodes& c) {
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.click, c.action.none),
                              entry(std::nullopt, 0, 1, kNone16, c.event.click, c.action.none),
                              entry("a", 0, 3, 1, c.event.value, c.action.set_value)},
                             {BehaviorTarget{}, BehaviorTarget{}, BehaviorTarget{0, c.behavior_route.range}},
                             {hit(7, kA, 0, 1), hit(9, kB, 0, 0), hit(2, kB, 1, 2)}};
         }},
        {"a range registration after another object's span gets its own hit",
         [](DynamicLowerContext& ctx) {
             const WireCodes& c = ctx.codes();
             ctx.add_hit_action(7, kA);
             // The last span ends in the right place but belongs to object 7. Extending it would
             // give that object an action of object 2, so a new hit starts at index 1.
             ctx.register_input_behavior(2, "a", 0, kB, c.event.value, c.action.set_value, 0, c.behavior_route.range,
                                         {});
         },
         [](const WireCodes& c) {
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.click, c.action.none),
                              entry("a", 0, 2, 1, c.event.value, c.action.set_value)},
                             {BehaviorTarget{}, BehaviorTarget{0, c.behavior_route.range}},
                             {hit(7, kA, 0, 1), hit(2, kB, 1, 1)}};
         }},
        {"hit-route registrations always get a hit of their own",
         [](DynamicLowerContext& ctx) {
             const WireCodes& c = ctx.codes();
             // With the hit route, not even the same object and bind lead to sharing, so each box
             // keeps its own action.
             ctx.register_input_behavior(4, "a", 0, kA, c.event.click, c.action.set_value, 0, c.behavior_route.hit, {});
             ctx.register_input_behavior(4, "a", 0, kB, c.event.click, c.action.set_value, 1, c.behavior_route.hit, {});
         },
         [](const WireCodes& c) {
             return Expected{{entry("a", 0, 1, 1, c.event.click, c.action.set_value),
                              entry("a", 1, 2, 1, c.event.click, c.action.set_value)},
                             {BehaviorTarget{0, c.behavior_route.hit}, BehaviorTarget{0, c.behavior_route.hit}},
                             {hit(4, kA, 0, 1), hit(4, kB, 1, 1)}};
         }},
    };
    expect_recorded(cases);
}

TEST(InputBehaviors, ArcToggleAndButtonBindsPackTheirTargets) {
    const std::vector<Case> cases{
        {"an unknown bind records nothing",
         [](DynamicLowerContext& ctx) {
             const WireCodes& c = ctx.codes();
             // Bind names are case-sensitive: "A" does not match the registered "a", so neither an
             // action nor a hit appears.
             ctx.register_input_behavior(4, "A", 0, kA, c.event.click, c.action.toggle_value, 0, 0, {1, 2});
             ctx.register_input_behavior_flags(4, "nope", 0, kA, 10, 20);
             // The second bind "a" exists here, but that does not help when the first one is
             // unknown.
             ctx.register_toggle_input(4, "nope", 0, kA, "a", 1, 2, 3);
         },
         [](const WireCodes&) { return Expected{}; }},
        {"an arc drag packs start angle and sweep",
         [](DynamicLowerContext& ctx) { ctx.register_input_behavior_flags(5, "b", 1, kA, 359, 360); },
         [](const WireCodes& c) {
             // Three fields share the argument: the value 2 in the lowest two bits, the start
             // angle from bit 2 and the sweep from bit 11. For 359 and 360 that is 2 + 1436 +
             // 737280 = 738718. A full sweep of 360 fits, as nine bits reach 511.
             const std::uint32_t arg = 2u | 359u << 2 | 360u << 11;
             return Expected{{entry("b", arg, 1, 2, c.event.value, c.action.set_value)},
                             {BehaviorTarget{1, c.behavior_route.range}},
                             {hit(5, kA, 0, 1)}};
         }},
        {"an arc drag keeps nine bits of each angle",
         [](DynamicLowerContext& ctx) { ctx.register_input_behavior_flags(5, "b", 1, kA, 512 + 3, 512 + 4); },
         [](const WireCodes& c) {
             // 515 and 516 are cut to 3 and 4. Without the cut, the tenth bit of the start angle
             // would land on bit 11 and change the sweep.
             return Expected{{entry("b", 2u | 3u << 2 | 4u << 11, 1, 2, c.event.value, c.action.set_value)},
                             {BehaviorTarget{1, c.behavior_route.range}},
                             {hit(5, kA, 0, 1)}};
         }},
        {"a toggle carries the second bind, both colours and the slot",
         [](DynamicLowerContext& ctx) { ctx.register_toggle_input(6, "a", 0, kA, "b", 0x11223344, 0xAABBCCDD, 0x0102); },
         [](const WireCodes& c) {
             // Twelve bytes, each number with its low byte first: the second bind's id 2 in two
             // bytes, the two colours in four bytes each, then the slot 0x0102 in two.
             const std::vector<std::uint8_t> params{0x02, 0x00, 0x44, 0x33, 0x22, 0x11,
                                                    0xDD, 0xCC, 0xBB, 0xAA, 0x02, 0x01};
             // The action and its behaviour target refer to the first bind. The second one appears
             // in the parameters alone.
             return Expected{{entry("a", 0, 1, 1, c.event.click, c.action.animate_toggle, params)},
                             {BehaviorTarget{0, c.behavior_route.hit}},
                             {hit(6, kA, 0, 1)}};
         }},
        {"a toggle whose second bind is unknown records nothing",
         [](DynamicLowerContext& ctx) { ctx.register_toggle_input(6, "a", 0, kA, "B", 1, 2, 3); },
         [](const WireCodes&) { return Expected{}; }},
        {"a button with a pressed bind only grows its span by two",
         [](DynamicLowerContext& ctx) {
             // Button actions extend a span that is already there, so the hit action has to come
             // first.
             ctx.add_hit_action(1, kA);
             // The second bind is not registered, so its click action is dropped while the press
             // and release pair is still recorded.
             ctx.register_button_actions(1, BoundProperty{"a", 0}, BoundProperty{"unknown", 9});
         },
         [](const WireCodes& c) {
             // Press writes 1 and release writes 0 to the same bind, and the release alone carries
             // the cancel flag. The ids 2 and 3 are again the counts after each entry, and the
             // span grows from 1 to 3.
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.click, c.action.none),
                              entry("a", 1, 2, 1, c.event.press, c.action.set_value),
                              entry("a", 0, 3, 1, c.event.release, c.action.set_value)},
                             {BehaviorTarget{}, BehaviorTarget{0, 0}, BehaviorTarget{0, c.behavior_flag.cancel_reset}},
                             {hit(1, kA, 0, 3)}};
         }},
        {"a button with both binds",
         [](DynamicLowerContext& ctx) {
             ctx.add_hit_action(1, kA);
             ctx.register_button_actions(1, BoundProperty{"a", 0}, BoundProperty{"b", 1});
         },
         [](const WireCodes& c) {
             // The second bind adds one more action, a toggle on click, after the press and
             // release pair. The span therefore ends up with four actions.
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.click, c.action.none),
                              entry("a", 1, 2, 1, c.event.press, c.action.set_value),
                              entry("a", 0, 3, 1, c.event.release, c.action.set_value),
                              entry("b", 0, 4, 2, c.event.click, c.action.toggle_value)},
                             {BehaviorTarget{}, BehaviorTarget{0, 0}, BehaviorTarget{0, c.behavior_flag.cancel_reset},
                              BehaviorTarget{1, 0}},
                             {hit(1, kA, 0, 4)}};
         }},
        {"a button without a span at the end records nothing",
         [](DynamicLowerContext& ctx) {
             ctx.add_hit_action(1, kA);
             ctx.add_hit_action(2, kB);
             // Object 1's span ends at index 1 although the list now holds two actions. Growing it
             // would take in object 2's action, so nothing is recorded even though both binds
             // exist.
             ctx.register_button_actions(1, BoundProperty{"a", 0}, BoundProperty{"b", 1});
         },
         [](const WireCodes& c) {
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.click, c.action.none),
                              entry(std::nullopt, 0, 1, kNone16, c.event.click, c.action.none)},
                             {BehaviorTarget{}, BehaviorTarget{}},
                             {hit(1, kA, 0, 1), hit(2, kB, 1, 1)}};
         }},
        {"a button whose binds are both unknown keeps its span",
         [](DynamicLowerContext& ctx) {
             ctx.add_hit_action(1, kA);
             // One bind is unknown and the other absent, so there is nothing to append and the
             // span keeps its single action.
             ctx.register_button_actions(1, BoundProperty{"x", 0}, std::nullopt);
         },
         [](const WireCodes& c) {
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.click, c.action.none)},
                             {BehaviorTarget{}},
                             {hit(1, kA, 0, 1)}};
         }},
    };
    expect_recorded(cases);
}

TEST(InputBehaviors, ActionIdsAndSpansBeyondSixteenBitsAreACapacityError) {
    // An empty message marks a case that must succeed; otherwise it is the exact error text
    // expected.
    struct Overflow {
        std::string name;
        std::size_t actions_before;
        std::function<void(DynamicLowerContext&)> run;
        std::string message;
    };
    // The limits differ by one because of how ids are counted. With 65535 actions present, a hit
    // action takes the id 65535 and fits, while an input behaviour would need 65536. With 65536
    // present, the start of a hit action's span no longer fits either.
    const std::vector<Overflow> cases{
        {"the last id that fits", 65535, [](DynamicLowerContext& ctx) { ctx.add_hit_action(0, kA); }, ""},
        {"an id one past", 65535,
         [](DynamicLowerContext& ctx) { ctx.register_input_behavior_flags(0, "a", 0, kA, 0, 0); },
         "scene action count must fit in 16 bits"},
        {"a span's first action one past", 65536, [](DynamicLowerContext& ctx) { ctx.add_hit_action(0, kA); },
         "scene action count must fit in 16 bits"},
        {"a behaviour slot one past", 0,
         [](DynamicLowerContext& ctx) {
             const WireCodes& c = ctx.codes();
             // No actions are present, so the count cannot be at fault; the slot 65536 itself is
             // one above the largest 16-bit value.
             ctx.register_input_behavior(0, "a", 65536, kA, c.event.click, c.action.set_value, 0, 0, {});
         },
         "behavior target state slot must fit in 16 bits"},
    };
    for (const Overflow& c : cases) {
        DynamicLowerContext ctx = with_binds();
        // Fills both lists with default entries to the same length, as actions and behaviour
        // targets are paired by index.
        ctx.actions.resize(c.actions_before);
        ctx.behavior_targets.resize(c.actions_before);
        c.run(ctx);
        if (c.message.empty()) {
            EXPECT_FALSE(ctx.capacity_error()) << c.name;
            EXPECT_EQ(ctx.actions.back().action_id, 65535) << c.name;
        } else {
            // Ends the test here if there is no error, because the next line reads through it.
            ASSERT_TRUE(ctx.capacity_error()) << c.name;
            EXPECT_EQ(ctx.capacity_error()->message, c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace qenc::context
