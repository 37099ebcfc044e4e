/*
 * Lowers the events of scene objects written as small JSON arrays and checks what that leaves in
 * the context: action entries, behaviour targets, hits, sources, navigation requests, bind names
 * and reports. Table cases run through one helper, which prepares a new context, lowers object 0
 * and compares each output with an expected record. That record is computed from the context's own
 * wire codes, so the tables hold no numeric event or action codes. Events that must be dropped
 * have a table of their own, which places each between two good ones. The last tests drive a
 * context directly to check how hits grow and what happens at the 16-bit limit.
 */
#include "events/events.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compiler/lowering/context/context_fixture.hpp"
#include "support/scene.hpp"

namespace qenc::context {
namespace {

using diagnostics::Diagnostic;
using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::Box;
using scene::ir::HitEntry;
using scene::ir::kNone16;
namespace scene_json = qenc::test::scene;

// The box handed to the lowering in the tables; `hit` uses it by default, so the cases expect it
// back unchanged.
const Box kRect{1, 2, 30, 40};

// Takes `params` last so that it can default to empty, although ActionEntry stores it first. The
// `id` in the tables is the callback's id when a registered callback is found, otherwise the
// entry's position in the action list counted from 1.
ActionEntry entry(std::optional<std::string> target, std::uint32_t arg, std::uint16_t id, std::uint16_t bind,
                  std::uint8_t event, std::uint8_t action, std::vector<std::uint8_t> params = {}) {
    return ActionEntry{std::move(params), std::move(target), arg, id, bind, event, action};
}

// `first` and `count` describe a contiguous slice of the context's action list: hit(0, 3, 1) means
// object 0 owns one action, at index 3.
HitEntry hit(std::size_t object, std::uint16_t first, std::uint16_t count, Box box = kRect) {
    HitEntry h;
    h.object = object;
    h.box = box;
    h.action_first = first;
    h.action_count = count;
    return h;
}

// `event` is the position in the JSON list, not in the action list, so dropped events still count.
// The path ends in ".target" whether or not the event has that key, even for the implicit event of
// an object that has only a callback.
ActionSource source(std::size_t object, std::size_t event) {
    return ActionSource{object, "$.objects[" + std::to_string(object) + "].events[" + std::to_string(event) +
                                    "].target"};
}

// A report located on the events of `object`, in the scene file.
Diagnostic located(std::string_view code, std::string message, std::string path, std::uint32_t object,
                   bool warning = false) {
    Diagnostic d = warning ? Diagnostic::warning_with(code, std::move(message))
                           : Diagnostic::error_with(code, std::move(message));
    d = std::move(d).at_path(path).at_object(object, "events");
    // Same name as the path that expect_lowered passes to the lowering; change the two together.
    d.file = "scene.json";
    return d;
}

// "QENC-RS-ACTION-TARGET" on event 0 of object 0.
Diagnostic target_error(std::string_view suffix, std::string_view problem) {
    // The suffix goes into the path alone. With ".target" the path is
    // $.objects[0].events[0].target, while the message still starts with "$.objects[0].events[0]:
    // ".
    return located("QENC-RS-ACTION-TARGET", "$.objects[0].events[0]: " + std::string(problem),
                   "$.objects[0].events[0]" + std::string(suffix), 0);
}

// The tables fill this by position, so the field order matters: fields left off the end are empty,
// and a bare {} skips one in the middle.
struct Expected {
    std::vector<ActionEntry> actions;
    // Runs parallel to `actions`: each case expects one behaviour target per action entry, a
    // default one where nothing applies.
    std::vector<BehaviorTarget> behaviors;
    std::vector<HitEntry> hits;
    // Keyed by index in `actions`. A goto that expands into show and hide entries leaves no source
    // for them.
    std::map<std::size_t, ActionSource> sources;
    std::vector<NavRequest> nav;
    // Holds the bind's name when the entry carries a bind id but its own target is empty.
    std::map<std::size_t, std::string> bind_names;
    std::vector<Diagnostic> diagnostics;
};

// One table row. The expected outputs are a function because the wire codes come from a context
// that exists only once the case runs.
struct Case {
    std::string name;
    // Not owned: it points at a literal or at a string that the caller must keep alive until the
    // case has run.
    const char* objects;  // object 0 is lowered
    std::function<Expected(const WireCodes&)> expected;
    // Last so that it can default to 0. The colour cases show the mapping: 0 checks against
    // RGB565, 1 against RGB888 and 2 against ARGB8888.
    std::uint8_t pixel_format = 0;
};

// Callbacks "back" 0, "ok" 1; binds "level" (id 1, slot 0) and "caption" (id 2, slot 1).
DynamicLowerContext prepared(std::uint8_t pixel_format) {
    DynamicLowerContext ctx = test::fresh_context(pixel_format);
    // "back" has id 0 on purpose of the range: a found id of 0 must stay distinct from a callback
    // that was not found, which gets a counted id starting at 1.
    ctx.callback_ids = {{"back", 0}, {"ok", 1}};
    // Registration order fixes the numbers. Bind ids count from 1 and slots from 0, so swapping
    // these two lines would swap the ids and slots that the tables expect.
    ctx.register_value_state("level", 0);
    ctx.register_value_state("caption", 0);
    return ctx;
}

void expect_lowered(const Case& c) {
    // Each case gets its own context, so action ids, hits and sources start afresh and rows cannot
    // affect one another.
    DynamicLowerContext ctx = prepared(c.pixel_format);
    const auto objects = scene_json::objects(c.objects);
    std::vector<Diagnostic> out;
    // The lowering receives the whole object list as well, since targets may refer to other
    // objects by index or name. The leading 0 in the braces is the index of the object passed
    // beside it, and the two must agree.
    lower_object_events(ctx, objects, objects.at(0), kRect, {0, out, std::filesystem::path("scene.json")});
    const Expected e = c.expected(ctx.codes());
    EXPECT_EQ(ctx.actions, e.actions) << c.name;
    EXPECT_EQ(ctx.behavior_targets, e.behaviors) << c.name;
    EXPECT_EQ(ctx.hits, e.hits) << c.name;
    EXPECT_EQ(ctx.action_sources, e.sources) << c.name;
    EXPECT_EQ(ctx.nav_requests, e.nav) << c.name;
    EXPECT_EQ(ctx.action_bind_names, e.bind_names) << c.name;
    // Both sides pass through the same conversion before they are compared.
    EXPECT_EQ(scene_json::reported(out), scene_json::reported(e.diagnostics)) << c.name;
    // Running out of 16-bit ids is recorded on the context, so it needs a check of its own beside
    // the reports.
    EXPECT_FALSE(ctx.capacity_error()) << c.name;
}

TEST(LowerObjectEvents, CallbacksAndTheImplicitEvent) {
    const std::vector<Case> cases{
        {"a callback object calls on click with its callback id",
         R"([{"type": "button", "callback": "ok"}])",
         [](const WireCodes& c) {
             // The action id 1 is the registered id of "ok". kNone16 marks the absence of a bind.
             return Expected{{entry(std::nullopt, 0, 1, kNone16, c.event.click, c.action.call)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"sliders and arcs call on release",
         R"([{"type": "slider", "callback": "back"}])",
         [](const WireCodes& c) {
             // The id is 0, that of "back". A counted id would have been 1, so this also shows
             // that the callback was looked up.
             return Expected{{entry(std::nullopt, 0, 0, kNone16, c.event.release, c.action.call)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"an empty events list leaves the implicit event",
         R"([{"type": "arc", "callback": "unknown", "events": []}])",
         [](const WireCodes& c) {
             // Without a callback id the action id is the count + 1.
             return Expected{{entry(std::nullopt, 0, 1, kNone16, c.event.release, c.action.call)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"events that are not objects yield nothing, not even a hit",
         R"([{"type": "button", "callback": "ok", "events": [1, "x", null]}])",
         [](const WireCodes&) { return Expected{}; }},
        {"no callback and no events",
         R"([{"type": "button", "events": "click"}])",
         [](const WireCodes&) { return Expected{}; }},
        {"the object's callback wins over the event's",
         R"([{"type": "button", "callback": "ok", "events": [{"action": "call", "callback": "back"}]}])",
         [](const WireCodes& c) {
             // The id stays 1, for "ok"; had the event's own callback won, it would be 0, for
             // "back".
             return Expected{{entry(std::nullopt, 0, 1, kNone16, c.event.click, c.action.call)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"the object's callback names an entry's empty one",
         R"([{"type": "button", "callback": "ok", "events": [{"action": "call", "callback": ""}]}])",
         [](const WireCodes& c) {
             // The empty callback is harmless only because the object supplies "ok". The same
             // event on an object without a callback is rejected, as the table of dropped events
             // shows.
             return Expected{{entry(std::nullopt, 0, 1, kNone16, c.event.click, c.action.call)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"a call names its callback by target_name; a string target keeps its bind beside the entry",
         R"([{"type": "button", "events": [{"action": "call", "target_name": "back", "target": "level",
                                            "arg": -2}]}])",
         [](const WireCodes& c) {
             // The argument -2 is stored as its 32-bit two's complement, 4294967296 - 2 =
             // 0xFFFFFFFE. "level" contributes bind id 1, but the entry's target stays empty and
             // the name is kept in the separate map.
             return Expected{{entry(std::nullopt, 0xFFFFFFFEu, 0, 1, c.event.click, c.action.call)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}},
                             {},
                             {{0, "level"}}};
         }},
        {"a call with an integer target uses it for nothing",
         R"([{"type": "button", "events": [{"action": "call", "callback": "zzz", "target": 0}]}, {}])",
         [](const WireCodes& c) {
             // "zzz" is not registered, so the id is the number of actions so far plus one, here
             // 1. Object 0 exists, yet the entry gets neither a target nor a bind from it.
             return Expected{{entry(std::nullopt, 0, 1, kNone16, c.event.click, c.action.call)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
    };
    for (const Case& c : cases) expect_lowered(c);
}

TEST(LowerObjectEvents, TargetsBindsAndArguments) {
    const std::vector<Case> cases{
        {"an action without action name toggles its target's visibility",
         R"([{"type": "button", "events": [{"target": 1}]}, {"type": "label"}])",
         [](const WireCodes& c) {
             // Object 1 has no bind, so the target name is made from its index. The event name is
             // missing as well and falls back to click.
             return Expected{{entry("__obj1_visible", 0, 1, kNone16, c.event.click, c.action.toggle)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"a string target names a bind: its id and slot",
         R"([{"type": "button", "events": [{"event": "long", "action": "set_value", "target": "caption",
                                            "arg": 4}]}])",
         [](const WireCodes& c) {
             // "caption" was registered second: bind id 2 in the entry, slot 1 in the behaviour
             // target. The action id is 1 because it counts entries and is unrelated to the bind.
             return Expected{{entry("caption", 4, 1, 2, c.event.long_, c.action.set_value)},
                             {BehaviorTarget{1, 0}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"set_value on a slider by name drives the slider's bind",
         R"([{"type": "button", "events": [{"action": "add_value", "target_name": "vol", "value": -1}]},
             {"type": "slider", "name": "vol", "bind": "level"}])",
         [](const WireCodes& c) {
             // "vol" resolves to object 1, and that slider's bind "level" becomes the target, with
             // bind id 1 and slot 0. The delta arrives under `value` instead of `arg`, and -1 is
             // stored as 0xFFFFFFFF.
             return Expected{{entry("level", 0xFFFFFFFFu, 1, 1, c.event.click, c.action.add_value)},
                             {BehaviorTarget{0, 0}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         }},
        {"set_text stores its param with a terminating zero",
         R"([{"type": "button", "events": [{"action": "set_text", "target_idx": 1, "param": "hé"},
                                           {"action": "set_text", "target_idx": 1}]},
             {"type": "label", "text": "x", "bind": "caption"}])",
         [](const WireCodes& c) {
             // "é" takes two UTF-8 bytes, C3 A9, so the first entry holds four bytes including the
             // terminator. Without a param the bytes stay empty, with not even a zero. Both
             // entries fall under one hit with count 2.
             return Expected{
                 {entry("caption", 0, 1, 2, c.event.click, c.action.set_text, {'h', 0xC3, 0xA9, 0}),
                  entry("caption", 0, 2, 2, c.event.click, c.action.set_text)},
                 {BehaviorTarget{1, 0}, BehaviorTarget{1, 0}},
                 {hit(0, 0, 2)},
                 {{0, source(0, 0)}, {1, source(0, 1)}}};
         }},
        {"integer arguments by action, at their key",
         R"([{"type": "button", "events": [{"action": "show", "target": 0, "value": -1},
                                           {"action": "goto", "scene": 65536},
                                           {"action": "goto", "scene": 3}]}])",
         [](const WireCodes& c) {
             // Two of the three events fail: -1 is below the range for show, and 65536 is one
             // above the goto limit. The survivor becomes action 0 with id 1, yet its source still
             // names event 2. Each report points at the key that held the bad number, `value` or
             // `scene`.
             return Expected{{entry(std::nullopt, 3, 1, kNone16, c.event.click, c.action.goto_)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 2)}},
                             {},
                             {},
                             {located("QENC-RS-ACTION-ARG", "show argument must be an integer in 0..=4294967295",
                                      "$.objects[0].events[0].value", 0),
                              located("QENC-RS-ACTION-ARG", "goto argument must be an integer in 0..=65535",
                                      "$.objects[0].events[1].scene", 0)}};
         }},
        {"a plain goto to a bind keeps the bind beside the entry",
         R"([{"type": "button", "events": [{"action": "goto", "target": "level"}]}])",
         [](const WireCodes& c) {
             // A bind is not an object, so there is nothing to show and no layers to hide: the
             // action stays a goto, with argument 0 and bind id 1.
             return Expected{{entry(std::nullopt, 0, 1, 1, c.event.click, c.action.goto_)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}},
                             {},
                             {{0, "level"}}};
         }},
        {"a goto shows its destination and hides the layers beside it",
         R"([{"type": "button", "parent": 1, "events": [{"event": "press", "action": "goto",
                                                           "target_name": "settings"}]},
             {"type": "layer", "parent": 7},
             {"type": "layer", "parent": 1},
             {"type": "label", "name": "settings", "parent": 1},
             {"type": "container", "parent": 1},
             {"type": "layer", "parent": 1, "bind": "pane"},
             {"type": "layer", "parent": 1.0},
             {"type": "layer", "name": "settings", "parent": 2}])",
         [](const WireCodes& c) {
             // Of the two objects named "settings", object 3 is shown, not object 7. Layers with
             // the same parent, 1, are then hidden in object order: object 2, and object 5 through
             // its bind "pane". Object 1 has another parent, object 4 is no layer, and object 6
             // gives its parent as 1.0, which does not count as the integer 1. "pane" is not
             // registered, so it has no bind id.
             return Expected{{entry("__obj3_visible", 0, 1, kNone16, c.event.press, c.action.show),
                              entry("__obj2_visible", 0, 2, kNone16, c.event.press, c.action.hide),
                              entry("pane", 0, 3, kNone16, c.event.press, c.action.hide)},
                             {BehaviorTarget{}, BehaviorTarget{}, BehaviorTarget{}},
                             {hit(0, 0, 3)}};
         }},
        {"a goto to a root object hides the root layers",
         R"([{"type": "layer", "events": [{"action": "goto", "target": 2}]}, {"type": "layer", "parent": -1},
             {"type": "rect"}, {"type": "layer", "parent": "x"}, {"type": "layer", "parent": 0}])",
         [](const WireCodes& c) {
             // A missing parent, -1 and the non-numeric "x" all count as root here, so objects 0,
             // 1 and 3 are hidden, including the layer that holds the event. Object 4 has parent 0
             // and is left alone.
             return Expected{{entry("__obj2_visible", 0, 1, kNone16, c.event.click, c.action.show),
                              entry("__obj0_visible", 0, 2, kNone16, c.event.click, c.action.hide),
                              entry("__obj1_visible", 0, 3, kNone16, c.event.click, c.action.hide),
                              entry("__obj3_visible", 0, 4, kNone16, c.event.click, c.action.hide)},
                             std::vector<BehaviorTarget>(4),
                             {hit(0, 0, 4)}};
         }},
        {"navigation by index carries the object; by name the name",
         R"([{"type": "button", "events": [{"action": "set_page", "target": 1, "animated": false, "arg": 2},
                                           {"action": "drawer_open", "target_name": "menu", "param": "x"}]},
             {"type": "page_flow"}, {"type": "drawer", "name": "menu"}])",
         [](const WireCodes& c) {
             // An integer target is resolved to an object index at once, so the name stays empty
             // and the last field holds 1.
             NavRequest by_index{"", 0, c.action.set_page, 1};
             // A target name is passed on as text and the object index is left unset, even though
             // object 2 has that name. The second field, 0 and then 1, follows the position of the
             // matching entry.
             NavRequest by_name{"menu", 1, c.action.drawer_open, std::nullopt};
             // Navigation entries carry no target of their own; the requests hold that.
             // "animated": false turns into the instant flag on the first behaviour target, whose
             // slot remains unset. The stray param brings a warning only, so the drawer entry is
             // still produced.
             return Expected{{entry(std::nullopt, 2, 1, kNone16, c.event.click, c.action.set_page),
                              entry(std::nullopt, 0, 2, kNone16, c.event.click, c.action.drawer_open)},
                             {BehaviorTarget{kNone16, c.behavior_flag.instant}, BehaviorTarget{}},
                             {hit(0, 0, 2)},
                             {{0, source(0, 0)}, {1, source(0, 1)}},
                             {by_index, by_name},
                             {},
                             {located("QENC-RS-NAV-PARAM",
                                      "$.objects[0].events[1].param: viewport navigation actions ignore param; use "
                                      "\"animated\": false for an instant landing",
                                      "$.objects[0].events[1].param", 0, true)}};
         }},
        {"play_glow on a dormant pulse, default and explicit durations",
         R"([{"type": "button", "events": [{"action": "play_glow", "target": 1},
                                           {"action": "play_glow", "target": 1, "arg": 60000}]},
             {"type": "effect", "effect": "pulse", "playing": false, "value": 0}])",
         [](const WireCodes& c) {
             // Without an argument the duration is 850. The explicit 60000 is the top of the
             // allowed range and is accepted; 60001 is among the dropped events. The target is the
             // object's value, not its visibility.
             return Expected{{entry("__obj1_value", 850, 1, kNone16, c.event.click, c.action.play_glow),
                              entry("__obj1_value", 60000, 2, kNone16, c.event.click, c.action.play_glow)},
                             {BehaviorTarget{}, BehaviorTarget{}},
                             {hit(0, 0, 2)},
                             {{0, source(0, 0)}, {1, source(0, 1)}}};
         }},
    };
    for (const Case& c : cases) expect_lowered(c);
}

TEST(LowerObjectEvents, ColourArgumentsByPixelFormat) {
    const std::vector<Case> cases{
        {"set_color and set_bg_color are the same entry; strings become native words",
         R"([{"type": "button", "events": [{"action": "set_color", "target": "tint", "arg": "#FF0000"},
                                           {"action": "set_bg_color", "target": "tint", "arg": 31}]}])",
         [](const WireCodes& c) {
             // In RGB565 pure red sets the top five bits, 31 << 11 = 0xF800. An integer is taken
             // as a native word already, so 31 stays 31. Both spellings end up with the set_color
             // code, and "tint" gets no bind id because it is not registered.
             return Expected{{entry("tint", 0xF800, 1, kNone16, c.event.click, c.action.set_color),
                              entry("tint", 31, 2, kNone16, c.event.click, c.action.set_color)},
                             {BehaviorTarget{}, BehaviorTarget{}},
                             {hit(0, 0, 2)},
                             {{0, source(0, 0)}, {1, source(0, 1)}}};
         }},
        {"a colour word above RGB565",
         R"([{"type": "button", "events": [{"action": "set_color", "target": "tint", "arg": 65536},
                                           {"action": "set_color", "target": "tint", "arg": 65535}]}])",
         [](const WireCodes& c) {
             // 65535 is the highest RGB565 word and passes, while 65536 is dropped. The surviving
             // entry is action 0 and comes from event 1.
             return Expected{{entry("tint", 0xFFFF, 1, kNone16, c.event.click, c.action.set_color)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 1)}},
                             {},
                             {},
                             {located("QENC-RS-ACTION-COLOR-RANGE",
                                      "$.objects[0].events[0].arg: RGB565 native color must be in "
                                      "0x00000000..=0x0000FFFF",
                                      "$.objects[0].events[0].arg", 0)}};
         }},
        {"a colour word above RGB888, through the value alias",
         R"([{"type": "button", "events": [{"action": "set_color", "target": "tint", "value": 16777216}]}])",
         [](const WireCodes&) {
             // 16777216 is 0x01000000, one above the RGB888 maximum. The only event is dropped, so
             // not even a hit remains, and the report names `value` because the colour was given
             // there.
             return Expected{{}, {}, {}, {}, {}, {},
                             {located("QENC-RS-ACTION-COLOR-RANGE",
                                      "$.objects[0].events[0].value: RGB888 native color must be in "
                                      "0x00000000..=0x00FFFFFF",
                                      "$.objects[0].events[0].value", 0)}};
         },
         1},
        {"ARGB8888 takes every word",
         R"([{"type": "button", "events": [{"action": "set_color", "target": "tint", "arg": 4294967295}]}])",
         [](const WireCodes& c) {
             // 4294967295 fills all 32 bits, so in this format no word that fits the argument is
             // too large.
             return Expected{{entry("tint", 0xFFFFFFFFu, 1, kNone16, c.event.click, c.action.set_color)},
                             {BehaviorTarget{}},
                             {hit(0, 0, 1)},
                             {{0, source(0, 0)}}};
         },
         2},
        {"colour check failures at the argument key",
         R"([{"type": "button", "events": [{"action": "set_bg_color", "target": "tint"},
                                           {"action": "set_color", "target": "tint", "arg": "#11223344"}]}])",
         [](const WireCodes&) {
             // The missing argument is reported at `arg` although the key is absent. The second
             // colour has eight hex digits, which brings an alpha channel, and that is refused.
             return Expected{{}, {}, {}, {}, {}, {},
                             {located("QENC-RS-ACTION-COLOR-MISSING",
                                      "set_bg_color requires arg (or the legacy value alias)",
                                      "$.objects[0].events[0].arg", 0),
                              located("QENC-RS-ACTION-COLOR-ALPHA",
                                      "set_bg_color does not accept an alpha channel; set opacity separately",
                                      "$.objects[0].events[1].arg", 0)}};
         }},
    };
    for (const Case& c : cases) expect_lowered(c);
}

TEST(LowerObjectEvents, DroppedEventsLeaveNothing) {
    // Shared by the rows that break a play_glow condition. It has no path and names no event, so
    // the position shift further down leaves it as it is.
    const Diagnostic glow = Diagnostic::error(
        "QENC-PLAY-GLOW",
        "play_glow requires a click, a named pulse with playing:false/value:0, and optional arg duration "
        "100..60000 ms");
    // One event that must be dropped, with its report written as if the event stood at position 0;
    // the loop moves it to position 1.
    struct Drop {
        const char* event;
        std::optional<Diagnostic> diagnostic;
    };
    // The rows rely on the scene built in the loop, which has three objects. Object 1 is a dormant
    // pulse named "pulse", object 2 is a pulse that is already playing, and index 3 is the first
    // one out of range. "Pulse" fails because names are case-sensitive, and 99 and 60001 lie just
    // outside the allowed durations of 100 to 60000.
    const std::vector<Drop> drops{
        {R"({"event": "hover", "target": 1})",
         located("QENC-RS-UNKNOWN-EVENT", "$.objects[0].events[0].event: unknown event \"hover\"",
                 "$.objects[0].events[0].event", 0)},
        {R"({"action": "fly\n", "target": 1})",
         located("QENC-RS-UNKNOWN-ACTION", "$.objects[0].events[0].action: unknown action \"fly\\n\"",
                 "$.objects[0].events[0].action", 0)},
        {R"({"action": "back"})",
         located("QENC-RS-ACTION-BACK",
                 "action back is not dispatched by the public runtime; use action call with callback back, or "
                 "stack_pop for a StackView",
                 "$.objects[0].events[0].action", 0)},
        {R"({"action": "show", "target": 1, "animated": false})",
         located("QENC-RS-ANIMATED",
                 "$.objects[0].events[0].animated: animated is only valid on set_page, stack_push, stack_pop, "
                 "drawer_open and drawer_close",
                 "$.objects[0].events[0].animated", 0)},
        {R"({"action": "stack_push", "target": 1, "animated": "no"})",
         located("QENC-RS-ANIMATED", "$.objects[0].events[0].animated: expected bool",
                 "$.objects[0].events[0].animated", 0)},
        {R"({"action": "show", "target": 1, "target_idx": 1})",
         target_error(".target", "use only one of target and target_idx")},
        {R"({"action": "show", "target": -1})",
         target_error(".target", "target and target_idx must be a non-negative object index")},
        {R"({"action": "show", "target_idx": "level"})",
         target_error(".target", "target and target_idx must be a non-negative object index")},
        {R"({"action": "show", "target": null})",
         target_error(".target", "target and target_idx must be a non-negative object index")},
        {R"({"action": "show", "target": 3})", target_error(".target", "action target index is out of range")},
        {R"({"action": "show", "target_name": ""})",
         located("QENC-RS-ACTION-TARGET", "$.objects[0].events[0].target_name: expected a non-empty object name",
                 "$.objects[0].events[0].target_name", 0)},
        {R"({"action": "call", "target_name": 4})",
         located("QENC-RS-ACTION-TARGET", "$.objects[0].events[0].target_name: expected a non-empty object name",
                 "$.objects[0].events[0].target_name", 0)},
        {R"({"action": "show", "target_name": "pulse", "target": "level"})",
         target_error(".target_name", "use only one of target, target_idx and target_name")},
        {R"({"action": "hide", "target_name": "Pulse"})",
         target_error(".target_name", "unknown object name \"Pulse\"")},
        {R"({"action": "goto", "scene": 1, "target": "level"})",
         target_error(".scene", "scene and target are exclusive")},
        {R"({"action": "call"})", target_error(".target_name", "call requires target_name or callback")},
        // An empty callback names no handler, a target name beside it none either.
        {R"({"action": "call", "callback": ""})",
         located("QENC-RS-ACTION-TARGET", "$.objects[0].events[0].callback: expected a non-empty callback name",
                 "$.objects[0].events[0].callback", 0)},
        {R"({"action": "call", "callback": "", "target_name": "pulse"})",
         located("QENC-RS-ACTION-TARGET", "$.objects[0].events[0].callback: expected a non-empty callback name",
                 "$.objects[0].events[0].callback", 0)},
        {R"({"action": "stack_pop", "target": "level"})",
         target_error(".target", "navigation action requires a target object")},
        {R"({"action": "set_opacity", "target": ""})",
         target_error(".target", "action requires a target object or bind")},
        {R"({})", target_error(".target", "action requires a target object or bind")},
        // A goto without its scene is pointed at the key that names one.
        {R"({"action": "goto", "arg": 1})",
         target_error(".target", "action requires a target object or bind")
             .with_suggestion(diagnostics::Suggestion::plain(
                 "name the scene to go to with `scene` (its position in the compile, from 0), or a layer to show "
                 "with `target`"))},
        {R"({"action": "set_text", "target": 1})",
         target_error(".target", "target object 1 has no text bind for \"set_text\"")},
        {R"({"action": "set_bg_color", "target": 0, "arg": 1})",
         target_error(".target", "target object 0 has no color bind for \"set_bg_color\"")},
        {R"({"action": "play_glow", "target": 1, "arg": 99})", glow},
        {R"({"action": "play_glow", "target": 1, "arg": 60001})", glow},
        {R"({"action": "play_glow", "target": 1, "event": "press"})", glow},
        {R"({"action": "play_glow", "target": 2})", glow},
        {R"({"action": "play_glow", "target": "level"})", glow},
    };
    for (const Drop& d : drops) {
        // The dropped event sits between two that lower normally.
        const std::string objects = std::string(R"([{"type": "button", "events": [{"action": "show", "target": 1},)") +
                                    d.event + R"(, {"action": "hide", "target": 1}]},
            {"type": "effect", "name": "pulse", "effect": "pulse", "playing": false, "value": 0},
            {"type": "effect", "effect": "pulse", "playing": true, "value": 0}])";
        // Event positions: the dropped one is 1, so shift the expected path.
        std::vector<Diagnostic> expected;
        if (d.diagnostic) {
            Diagnostic shifted = *d.diagnostic;
            auto shift = [](std::string text) {
                const std::string from = "events[0]";
                // The replacement has the same length and does not contain the searched text, so
                // continuing one character further on visits later matches without finding the
                // same place again.
                for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
                    text.replace(at, from.size(), "events[1]");
                }
                return text;
            };
            shifted.message = shift(shifted.message);
            // The play_glow report has no path, hence the guard.
            if (shifted.path) shifted.path = shift(*shifted.path);
            expected.push_back(shifted);
        }
        // The ids run 1, 2 and the hit covers two adjacent actions, as if the middle event were
        // absent; only the sources show the gap, with action 1 coming from event 2. The row points
        // into `objects` and the function captures `expected` by reference, so both must outlive
        // the call below.
        const Case c{d.event, objects.c_str(), [&](const WireCodes& w) {
                         return Expected{{entry("__obj1_visible", 0, 1, kNone16, w.event.click, w.action.show),
                                          entry("__obj1_visible", 0, 2, kNone16, w.event.click, w.action.hide)},
                                         {BehaviorTarget{}, BehaviorTarget{}},
                                         {hit(0, 0, 2)},
                                         {{0, source(0, 0)}, {1, source(0, 2)}},
                                         {},
                                         {},
                                         expected};
                     }};
        expect_lowered(c);
    }
}

TEST(LowerObjectEvents, SuccessiveCallsExtendTheObjectsHit) {
    DynamicLowerContext ctx = prepared(0);
    const auto objects = scene_json::objects(R"([{"type": "button", "callback": "ok"}, {"type": "button",
                                                  "callback": "back"}])");
    std::vector<Diagnostic> out;
    lower_object_events(ctx, objects, objects[0], kRect, {0, out, std::nullopt});
    // The second call passes a different box, but it continues the hit that is last in the list:
    // the count grows from 1 to 2 and the first box is kept.
    lower_object_events(ctx, objects, objects[0], Box{0, 0, 1, 1}, {0, out, std::nullopt});
    EXPECT_EQ(ctx.hits, (std::vector{hit(0, 0, 2)}));
    // Another object's span in between: a new hit.
    lower_object_events(ctx, objects, objects[1], kRect, {1, out, std::nullopt});
    // Object 0 already has a hit, but it is no longer the last one. A hit is one contiguous slice,
    // so stretching the old one to action 3 would take in action 2, which belongs to object 1.
    lower_object_events(ctx, objects, objects[0], kRect, {0, out, std::nullopt});
    EXPECT_EQ(ctx.hits, (std::vector{hit(0, 0, 2), hit(1, 2, 1), hit(0, 3, 1)}));
    EXPECT_TRUE(out.empty());
}

TEST(LowerObjectEvents, ActionIdsBeyondSixteenBitsAreACapacityError) {
    DynamicLowerContext ctx = prepared(0);
    // Fills the list so that the next entry is number 65536. The event has no callback, so its id
    // is counted from this size and cannot fit in 16 bits.
    ctx.actions.resize(65535);
    // Kept at the same length as the actions, because the two lists are matched by index.
    ctx.behavior_targets.resize(65535);
    const auto objects = scene_json::objects(R"([{"type": "button", "events": [{"target": 0}]}])");
    std::vector<Diagnostic> out;
    lower_object_events(ctx, objects, objects[0], kRect, {0, out, std::nullopt});
    // Guards the dereference on the next line.
    ASSERT_TRUE(ctx.capacity_error());
    EXPECT_EQ(ctx.capacity_error()->message, "scene action count must fit in 16 bits");
    // The entry is still appended, with the no-id marker in place of a count that would have
    // wrapped from 65536 to 0.
    EXPECT_EQ(ctx.actions.back().action_id, kNone16);
    // The index of the new action, 65535, still fits in 16 bits, so the hit is recorded correctly
    // even though the id overflowed.
    EXPECT_EQ(ctx.hits, (std::vector{hit(0, 65535, 1)}));
}

}  // namespace
}  // namespace qenc::context
