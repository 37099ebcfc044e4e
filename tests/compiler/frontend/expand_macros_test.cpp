/*
 * Exercises the pass driver, detail::run_composite_passes, first with a fake expander that each
 * scene controls through its own keys, then with three real expanders behind small adapters. A run
 * takes the object list, an ExpansionBudget created from the list's size, and an ordered array of
 * passes; it rewrites the list in place and appends diagnostics. The cases pin down the index base
 * each expansion receives, where children and overlays land, the markers they get, how diagnostics
 * are redirected for objects that came from a component, and when the budget refuses an expansion.
 * The order of entries in the pass arrays matters, because expected bases and positions follow
 * from it. Expansion cases are run a second time on their own output to show that it is stable.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/expand_macros.hpp"
#include "support/located.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;

// A stand-in expander driven by the object's own keys, so that each case
// shows in its input what the expander returns:
//   "reject": text  -> appends "QENC-FAKE" "$.objects[{index}]{text}" and returns nothing;
//   "warn": text    -> appends the same and still expands;
//   "container", "children", "overlays" -> returned as they are (container
//   defaults to {"type": "box"}); the container also records "base" and
//   "screen" so that the cases see what the driver passed.
std::optional<CompositeExpansion> fake_expand(const json::Value& object, std::size_t index, std::size_t base,
                                              std::int64_t screen_w, std::int64_t screen_h, Diagnostics& out) {
    // Takes the message tail from the scene, so a case can place the object's prefix several times
    // or add lookalikes. The value under the key must be a string, as get throws otherwise.
    const auto report = [&](std::string_view key) {
        Diagnostic d = Diagnostic::error_with(
            "QENC-FAKE", fmt::format("$.objects[{}]{}", index, object[std::string(key)].get<std::string>()));
        // File, range, path and suggestion are all filled in so that the redirect tests can tell
        // which of them the driver replaces and which it keeps.
        d.file = "scene.json";
        d.range = diagnostics::Range{{1, 2}, {3, 4}};
        d.path = "$.objects";
        out.push_back(std::move(d).with_suggestion(diagnostics::Suggestion::plain("fix it")));
    };
    // Checked before anything is built: an object with "reject" returns no container, even if it
    // also lists children.
    if (object.contains("reject")) {
        report("reject");
        return std::nullopt;
    }
    if (object.contains("warn")) report("warn");
    CompositeExpansion e;
    e.container = object.value("container", scene::value(R"({"type": "box"})"));
    // A case may return a container that is not an object, such as [1], and writing to it by key
    // would throw.
    if (e.container.is_object()) {
        // The base is the index at which the driver says this expansion's first child will land.
        // Keeping it in the container makes it visible in the expected JSON.
        e.container["base"] = base;
        e.container["screen"] = json::Value::array({screen_w, screen_h});
    }
    for (const json::Value& child : object.value("children", json::Value::array())) e.children.push_back(child);
    for (const json::Value& overlay : object.value("overlays", json::Value::array())) e.overlays.push_back(overlay);
    return e;
}

// What fake_expand adds: its "children" and "overlays", and "bytes".
CompositeSize fake_size(const json::Value& object) {
    // The object count must match what fake_expand returns, or the budget would disagree with the
    // list. The byte count is simply what the case claims; no copying of that size takes place, so
    // byte limits can be tested with tiny scenes.
    return CompositeSize{object.value("children", json::Value::array()).size() +
                             object.value("overlays", json::Value::array()).size(),
                         object.value("bytes", std::uint64_t{0})};
}

// All three share the same functions and differ in kind and code. The pass codes show up only in
// budget refusals, while the expander's own reports use "QENC-FAKE", so a test can tell who wrote
// a diagnostic.
const std::array<detail::CompositePass, 3> kPasses = {
    detail::CompositePass{"alpha", "QENC-FAKE-ALPHA", fake_size, fake_expand},
    detail::CompositePass{"beta", "QENC-FAKE-BETA", fake_size, fake_expand},
    detail::CompositePass{"gamma", "QENC-FAKE-GAMMA", fake_size, fake_expand},
};

// The budget is created anew for each run and starts with the objects already in the list. Limits
// are left at their defaults, and the cases that need small ones build a budget themselves.
void run(std::vector<json::Value>& objects, Diagnostics& out) {
    ExpansionBudget budget(objects.size());
    detail::run_composite_passes(objects, 480, 320, budget, out, kPasses);
}

// The input and the whole expected list as JSON text, with markers included, so a stray marker
// fails the comparison too.
struct Case {
    const char* name;
    const char* objects;
    const char* expected;
    // A generated object of a kind whose pass already ran is expanded by a
    // second run; the real expanders generate none.
    bool idempotent = true;
};

// Unless a case says otherwise, containers have type "box", which matches no pass. Geometry is [0,
// 0, 0, 0] wherever the container has no x, y, w or h.
TEST(CompositePasses, OrderMarkersAndPlacement) {
    // In the second case alpha runs first although beta has the lower index: four authored objects
    // give alpha base 4, and its two children move beta's base to 6. In the overlay case both
    // alphas see base 3, because the first one's two overlays are held back and do not count, and
    // gamma sees 4 after the single child "ac". Held-back overlays are appended once the last pass
    // is done, in pass order and then by index.
    const Case cases[] = {
        {"no composites", R"([{"type": "label"}, 5, {"type": 3}, {"w": 1}, "alpha"])",
         R"([{"type": "label"}, 5, {"type": 3}, {"w": 1}, "alpha"])"},
        {"later pass runs after the children of the earlier one",
         R"([{"type": "label"},
             {"type": "beta", "children": [{"n": "b0"}]},
             {"type": "alpha", "children": [{"n": "a0"}, {"n": "a1"}]},
             {"type": "label"}])",
         R"([{"type": "label"},
             {"type": "box", "base": 6, "screen": [480, 320],
              "__qen_composite_id": 1, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"type": "box", "base": 4, "screen": [480, 320],
              "__qen_composite_id": 2, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"type": "label"},
             {"n": "a0", "__qen_composite_owner": 2},
             {"n": "a1", "__qen_composite_owner": 2},
             {"n": "b0", "__qen_composite_owner": 1}])"},
        {"two composites of one kind: index order, base counts earlier children of the pass",
         R"([{"type": "alpha", "children": [{"n": "first"}, {"n": "second"}]},
             {"type": "label"},
             {"type": "alpha", "children": [{"n": "third"}]}])",
         R"([{"type": "box", "base": 3, "screen": [480, 320],
              "__qen_composite_id": 0, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"type": "label"},
             {"type": "box", "base": 5, "screen": [480, 320],
              "__qen_composite_id": 2, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"n": "first", "__qen_composite_owner": 0},
             {"n": "second", "__qen_composite_owner": 0},
             {"n": "third", "__qen_composite_owner": 2}])"},
        {"overlays of two passes come after every child, by pass then by index",
         R"([{"type": "gamma", "overlays": [{"n": "g0"}], "children": [{"n": "gc"}]},
             {"type": "alpha", "overlays": [{"n": "a1-0"}, {"n": "a1-1"}]},
             {"type": "alpha", "overlays": [{"n": "a2"}], "children": [{"n": "ac"}]}])",
         R"([{"type": "box", "base": 4, "screen": [480, 320],
              "__qen_composite_id": 0, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"type": "box", "base": 3, "screen": [480, 320],
              "__qen_composite_id": 1, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"type": "box", "base": 3, "screen": [480, 320],
              "__qen_composite_id": 2, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"n": "ac", "__qen_composite_owner": 2},
             {"n": "gc", "__qen_composite_owner": 0},
             {"n": "a1-0", "__qen_composite_owner": 1, "__qen_overlay": true},
             {"n": "a1-1", "__qen_composite_owner": 1, "__qen_overlay": true},
             {"n": "a2", "__qen_composite_owner": 2, "__qen_overlay": true},
             {"n": "g0", "__qen_composite_owner": 0, "__qen_overlay": true}])"},
        {"kinds nested across passes: a later kind is expanded, an earlier or the same kind stays",
         R"([{"type": "beta", "children": [{"type": "alpha", "n": "stays"}, {"type": "beta", "n": "stays too"},
                                          {"type": "gamma", "children": [{"n": "deep"}]}]}])",
         R"([{"type": "box", "base": 1, "screen": [480, 320],
              "__qen_composite_id": 0, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"type": "alpha", "n": "stays", "__qen_composite_owner": 0},
             {"type": "beta", "n": "stays too", "__qen_composite_owner": 0},
             {"type": "box", "base": 4, "screen": [480, 320],
              "__qen_composite_id": 3, "__qen_composite_geometry": [0, 0, 0, 0]},
             {"n": "deep", "__qen_composite_owner": 3}])",
         false},
        {"an object with the geometry marker is never expanded again",
         R"([{"type": "alpha", "__qen_composite_geometry": 1, "children": [{"n": "x"}]}])",
         R"([{"type": "alpha", "__qen_composite_geometry": 1, "children": [{"n": "x"}]}])"},
        {"geometry from the container's own keys; earlier markers replaced",
         R"([{"type": "alpha", "container": {"x": -5, "y": 10, "w": -3, "__qen_composite_id": 9,
                                             "__qen_composite_geometry": "old"}},
             {"type": "alpha", "container": {"x": 1.5, "y": "2", "w": 30, "h": 40}},
             {"type": "alpha", "container": {"x": 18446744073709551615, "h": 0}}])",
         R"([{"x": -5, "y": 10, "w": -3, "base": 3, "screen": [480, 320],
              "__qen_composite_id": 0, "__qen_composite_geometry": [-5, 10, 0, 0]},
             {"x": 1.5, "y": "2", "w": 30, "h": 40, "base": 3, "screen": [480, 320],
              "__qen_composite_id": 1, "__qen_composite_geometry": [0, 0, 30, 40]},
             {"x": 18446744073709551615, "h": 0, "base": 3, "screen": [480, 320],
              "__qen_composite_id": 2, "__qen_composite_geometry": [0, 0, 0, 0]}])"},
        {"owner replaces an earlier one; entries that are not objects stay as returned",
         R"([{"type": "alpha", "container": [1], "children": [{"__qen_composite_owner": 99}, 7],
              "overlays": ["o", {"__qen_overlay": false}]}])",
         R"([[1], {"__qen_composite_owner": 0}, 7, "o", {"__qen_composite_owner": 0, "__qen_overlay": true}])"},
    };
    for (const Case& c : cases) {
        std::vector<json::Value> objects = scene::objects(c.objects);
        Diagnostics out;
        run(objects, out);
        // Geometry is read with care for odd values: x -5 and y 10 are kept, w -3 becomes 0 and a
        // missing h is 0. A fraction, a string and 18446744073709551615, which does not fit a
        // signed 64-bit integer, all count as 0. The container's own keys keep their original
        // values; only the marker is normalised. Markers the container brought along are
        // overwritten.
        EXPECT_EQ(scene::array(objects), scene::value(c.expected)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;

        // In the nested case the generated alpha at index 1 stays, since alpha's pass is over by
        // then, and the generated beta is not picked up by the pass that made it. Neither has a
        // geometry marker, so a second run would expand them, and the stability check has to be
        // left out.
        if (!c.idempotent) continue;
        // Running over its own output changes nothing.
        std::vector<json::Value> again = objects;
        run(again, out);
        EXPECT_EQ(scene::array(again), scene::array(objects)) << c.name << " (second run)";
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

// A refusal must leave no trace: the first object keeps even its earlier owner value of 4, gets no
// id or geometry, and adds no children.
TEST(CompositePasses, RejectedCompositeStaysAsAuthored) {
    std::vector<json::Value> objects = scene::objects(R"([
        {"type": "alpha", "reject": ".columns: bad", "children": [{"n": "never"}], "__qen_composite_owner": 4},
        {"type": "alpha", "children": [{"n": "kept"}]}])");
    // The run rewrites the list, so the authored object is copied out first.
    const json::Value authored = objects[0];
    Diagnostics out;
    run(objects, out);
    // The second alpha gets base 2, the number of authored objects, which shows that the rejected
    // one's listed child was not counted. Its child then lands at index 2 with owner 1.
    EXPECT_EQ(scene::array(objects), scene::array({authored, scene::value(R"({"type": "box", "base": 2,
        "screen": [480, 320], "__qen_composite_id": 1, "__qen_composite_geometry": [0, 0, 0, 0]})"),
                                                   scene::value(R"({"n": "kept", "__qen_composite_owner": 1})")}));
    // Fatal, because the lines below read out[0].
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, "$.objects[0].columns: bad");
    EXPECT_EQ(out[0].path, "$.objects");  // no component source: as the expander wrote it
    EXPECT_EQ(out[0].object_index, std::nullopt);
}

// The diagnostic fake_expand writes, re-targeted onto a component use.
Diagnostic retargeted(std::string message, std::uint32_t use) {
    // The range is left unset on purpose: it pointed into the text of the original object, and the
    // redirected diagnostic must not carry it. File and suggestion survive, while path and
    // location now name the component's use.
    Diagnostic d = Diagnostic::error_with("QENC-FAKE", std::move(message));
    d.file = "scene.json";
    d.path = fmt::format("$.objects[{}].use", use);
    return std::move(d).at_object(use, "use").with_suggestion(diagnostics::Suggestion::plain("fix it"));
}

// Mirrors field by field what fake_expand's report writes, so the two must be changed together.
Diagnostic as_written(std::string message) {
    Diagnostic d = Diagnostic::error_with("QENC-FAKE", std::move(message));
    d.file = "scene.json";
    d.range = diagnostics::Range{{1, 2}, {3, 4}};
    d.path = "$.objects";
    return std::move(d).with_suggestion(diagnostics::Suggestion::plain("fix it"));
}

// The composite sits at index 7, so the fake's messages begin with "$.objects[7]". With a source
// of [3, "Card", 2] that prefix turns into "component Card objects[2]", and the location moves to
// the "use" field of object 3.
TEST(CompositePasses, RetargetsDiagnosticsOfComponentObjects) {
    // The source is an array of exactly three entries: the index of the use, the component's name
    // and the index inside the component. Another length or another type leaves the diagnostic as
    // written. Unusable entries are replaced one by one: -1 gives the composite's own index 7, 5
    // gives an empty name (hence the two spaces) and "2" or 1.0 gives 0. 4294967299 is 2^32 + 3,
    // so its low 32 bits give use 3. The closing bracket is part of the matched prefix, which is
    // why $.objects[70] and $.objects[71] are left alone.
    struct Row {
        const char* name;
        const char* source;  // the "__qen_component_source" value, or "" for none
        const char* text;    // appended to the object's own prefix by the fake expander
        Diagnostic expected;
    } rows[] = {
        {"well-formed source", R"([3, "Card", 2])", ".columns: expected a string array",
         retargeted("component Card objects[2].columns: expected a string array", 3)},
        {"every occurrence, and only the object's own prefix",
         R"([3, "Card", 2])", ".a and $.objects[7].b, not $.objects[71] nor $.objects[70]",
         retargeted("component Card objects[2].a and component Card objects[2].b, not $.objects[71] nor "
                    "$.objects[70]",
                    3)},
        {"malformed entries take the object index, the empty name and 0",
         R"([-1, 5, "2"])", ".w", retargeted("component  objects[0].w", 7)},
        {"an unsigned entry above the signed range counts as absent",
         R"([18446744073709551615, "C", 1.0])", ".w", retargeted("component C objects[0].w", 7)},
        {"only the low 32 bits of the use index count, in the path as in the index",
         R"([4294967299, "C", 9])", ".w", retargeted("component C objects[9].w", 3)},
        {"two entries: left as written", R"([3, "Card"])", ".w", as_written("$.objects[7].w")},
        {"four entries: left as written", R"([3, "Card", 2, 0])", ".w", as_written("$.objects[7].w")},
        {"not an array: left as written", R"({"0": 3})", ".w", as_written("$.objects[7].w")},
        {"no source: left as written", "", ".w", as_written("$.objects[7].w")},
    };
    for (const Row& row : rows) {
        // Redirecting must not depend on whether the expansion succeeded, so each row runs once
        // with a refusal and once with a warning that still expands.
        for (const char* outcome : {"reject", "warn"}) {
            // Seven labels put the composite at index 7, the number the rows' texts and fallbacks
            // rely on.
            std::vector<json::Value> objects(7, scene::value(R"({"type": "label"})"));
            json::Value composite = scene::value(R"({"type": "beta"})");
            composite[outcome] = row.text;
            // An empty source in the row means that the key is absent, which is a different case
            // from a malformed value.
            if (*row.source != '\0') composite["__qen_component_source"] = scene::value(row.source);
            objects.push_back(composite);

            // This entry is there before the run and names the same object. It must come out
            // unchanged, as only diagnostics added by the expansion itself may be redirected.
            Diagnostics out = {Diagnostic::error_with("EARLIER", "$.objects[7]: untouched")};
            run(objects, out);
            const Diagnostics expected = {Diagnostic::error_with("EARLIER", "$.objects[7]: untouched"), row.expected};
            EXPECT_EQ(scene::reported(out), scene::reported(expected)) << row.name << " / " << outcome;
            // The geometry marker exists only on an expanded container, so it must be present for
            // "warn" and absent for "reject".
            EXPECT_EQ(objects[7].contains("__qen_composite_geometry"), std::string_view(outcome) == "warn")
                << row.name;
        }
    }
}

// Two composites from different passes, one warning and one refusing. Each message must use its
// own source, A with 1 and G with 4, although both point to the same use at index 0.
TEST(CompositePasses, RetargetsEachDiagnosticOfTheExpansion) {
    std::vector<json::Value> objects = scene::objects(R"([
        {"type": "alpha", "warn": ".a", "__qen_component_source": [0, "A", 1]},
        {"type": "gamma", "reject": ".b", "__qen_component_source": [0, "G", 4]}])");
    Diagnostics out;
    run(objects, out);
    // Alpha's report comes first because its pass does.
    const Diagnostics expected = {retargeted("component A objects[1].a", 0), retargeted("component G objects[4].b", 0)};
    EXPECT_EQ(scene::reported(out), scene::reported(expected));
}

// The check runs over the composites of all passes in the authored list before the first
// expansion. A refusal therefore leaves the complete list as it was, not just the composite that
// crossed the limit.
TEST(CompositePasses, CountsWhatTheExpansionsAddBeforeMakingIt) {
    // In the first row 2 authored objects, 2 children and 1 overlay make 5, and 6 + 4 bytes make
    // 10; reaching a limit is allowed. In the second row 3 authored objects and the alphas' 3
    // additions make 6, so beta's single child is the seventh and beta at index 0 is reported. In
    // the third row 6 + 5 = 11 bytes exceeds 10. In the last row 2 + 5 = 7 objects exceeds 6, and
    // the report goes to the use at index 0.
    struct Row {
        const char* name;
        const char* objects;
        ExpansionLimits limits;
        bool expanded;  // false: nothing is expanded
        Diagnostics reported;
    } rows[] = {
        {"exactly the limits",
         R"([{"type": "beta", "children": [{}, {}], "bytes": 6}, {"type": "alpha", "overlays": [{}], "bytes": 4}])",
         {.objects = 5, .bytes = 10}, true, {}},
        // alpha's pass comes first: the beta at index 0 is counted after both alphas.
        {"one object over: refused, in pass order, before anything is made",
         R"([{"type": "beta", "children": [{}]}, {"type": "alpha", "children": [{}, {}]},
             {"type": "alpha", "overlays": [{}]}])",
         {.objects = 6, .bytes = 10}, false,
         {test::located_error("QENC-FAKE-BETA", "$.objects[0]: beta expansion exceeds the limit of 6 objects in a scene",
                              0, "type")}},
        {"one byte over", R"([{"type": "gamma", "bytes": 6}, {"type": "gamma", "bytes": 5}])",
         {.objects = 6, .bytes = 10}, false,
         {test::located_error("QENC-FAKE-GAMMA",
                              "$.objects[1]: gamma expansion exceeds the limit of 10 bytes of copies in a scene", 1,
                              "type")}},
        {"a composite from a component is reported at its use",
         R"([{"type": "label"}, {"type": "alpha", "children": [{}, {}, {}, {}, {}], "__qen_component_source": [0, "Card", 3]}])",
         {.objects = 6, .bytes = 10}, false,
         {test::located_error("QENC-FAKE-ALPHA",
                              "component Card objects[3]: alpha expansion exceeds the limit of 6 objects in a scene", 0,
                              "use")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<json::Value> objects = scene::objects(row.objects);
        const std::vector<json::Value> authored = objects;
        // Built from the list's size before the run, since authored objects count towards the
        // limit as well.
        ExpansionBudget budget(objects.size(), row.limits);
        Diagnostics out;
        detail::run_composite_passes(objects, 480, 320, budget, out, kPasses);
        // Comparing with the authored list catches a partial expansion too: for a refused row a
        // single changed object makes the lists differ.
        EXPECT_EQ(scene::array(objects) != scene::array(authored), row.expanded);
        EXPECT_EQ(scene::reported(out), scene::reported(row.reported));
    }
}

// A composite that an expansion generates is counted before it is expanded in
// its turn; what was made before stays.
TEST(CompositePasses, CountsGeneratedCompositesInTheirTurn) {
    std::vector<json::Value> objects = scene::objects(R"([
        {"type": "alpha", "children": [{"type": "gamma", "children": [{}, {}, {}]}]},
        {"type": "beta", "overlays": [{"n": "o"}]}])");
    // The authored composites fit: 2 objects, alpha's 1 child and beta's 1 overlay make 4 of 5.
    // The gamma that alpha generates cannot be counted until it exists, and its 3 children would
    // make 7.
    ExpansionBudget budget(objects.size(), ExpansionLimits{.objects = 5, .bytes = 10});
    Diagnostics out;
    detail::run_composite_passes(objects, 480, 320, budget, out, kPasses);
    // Gamma stays at index 2 with its owner marker and its "children" key intact. Beta's base of 3
    // includes it, and beta's overlay is still appended at index 3, so a late refusal does not
    // lose overlays that were already held back.
    EXPECT_EQ(scene::array(objects), scene::value(R"([
        {"type": "box", "base": 2, "screen": [480, 320], "__qen_composite_id": 0,
         "__qen_composite_geometry": [0, 0, 0, 0]},
        {"type": "box", "base": 3, "screen": [480, 320], "__qen_composite_id": 1,
         "__qen_composite_geometry": [0, 0, 0, 0]},
        {"type": "gamma", "children": [{}, {}, {}], "__qen_composite_owner": 0},
        {"n": "o", "__qen_composite_owner": 1, "__qen_overlay": true}])"));
    EXPECT_EQ(scene::reported(out),
              scene::reported({test::located_error(
                  "QENC-FAKE-GAMMA", "$.objects[2]: gamma expansion exceeds the limit of 5 objects in a scene", 2,
                  "type")}));
}

// Matches are taken from the left and do not overlap: in "aaa" the first two letters become "b"
// and the last one remains, giving "ba". An empty pattern returns the text unchanged; it would
// otherwise match at each position.
TEST(ReplaceAll, Occurrences) {
    struct Row {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    } rows[] = {
        {"aaa", "aa", "b", "ba"},
        {"xyz", "q", "r", "xyz"},
        {"abab", "ab", "", ""},
        {"a.b", "", "x", "a.b"},
        {"", "a", "b", ""},
        {"$.objects[1] $.objects[1]", "$.objects[1]", "c", "c c"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(replace_all(row.text, row.pattern, row.replacement), row.expected) << row.text;
    }
}

}  // namespace
}  // namespace qenc::frontend

namespace qenc::frontend {
namespace {

// The expanders built so far, in their real passes, with the kinds still
// missing left out: the table, message box and message list through the
// pass machinery.
std::optional<CompositeExpansion> table_pass(const json::Value& o, std::size_t i, std::size_t, std::int64_t,
                                             std::int64_t, Diagnostics& out) {
    // The pass type requires one signature for all expanders. A table works out its children from
    // its own index, so the base and the screen size are dropped here.
    return expand_table(o, i, out);
}
std::optional<CompositeExpansion> msgbox_pass(const json::Value& o, std::size_t i, std::size_t, std::int64_t w,
                                              std::int64_t h, Diagnostics& out) {
    // The message box needs the screen size for its full-screen overlay, but not the base, since
    // its overlay objects refer to each other by name.
    return expand_msgbox(o, i, w, h, out);
}
std::optional<CompositeExpansion> message_list_pass(const json::Value& o, std::size_t i, std::size_t base,
                                                    std::int64_t, std::int64_t, Diagnostics& out) {
    // The base is passed on because the generated row objects point to their template container by
    // index.
    return expand_message_list(o, i, base, out);
}

// The order fixes the layout expected below: table children first, then those of the message box,
// then those of the message list. The size functions must belong to the same kind as the expander
// beside them, since the budget relies on their counts.
const std::array<detail::CompositePass, 3> kRealPasses = {
    detail::CompositePass{"table", "QENC-RS-TABLE", table_size, table_pass},
    detail::CompositePass{"msgbox", "QENC-RS-MSGBOX", msgbox_size, msgbox_pass},
    detail::CompositePass{"message_list", "QENC-RS-MESSAGE-LIST", message_list_size, message_list_pass},
};

// Same as run above, but with a screen size chosen by the caller, because the message box's result
// depends on it.
void run_real(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h, Diagnostics& out) {
    ExpansionBudget budget(objects.size());
    detail::run_composite_passes(objects, screen_w, screen_h, budget, out, kRealPasses);
}

// Follows indices through all three passes. The table's two children take 4 and 5, the message box
// adds none, and so the chat list's children start at 6, the parent index its bubble and text use.
// The list at index 0 has its own row template and generates nothing.
TEST(CompositePassesWithExpanders, TableMsgboxAndMessageList) {
    std::vector<json::Value> objects = scene::objects(R"([
        {"type": "message_list", "w": 100, "h": 60, "row_template": "mine"},
        {"type": "msgbox", "buttons": ["OK"], "name": "m", "w": 100, "h": 100},
        {"type": "table", "columns": ["A"], "rows": [], "w": 50, "x": 3, "y": 4},
        {"type": "message_list", "w": 100, "h": 60, "name": "chat"}])");
    Diagnostics out;
    // The screen size shows in the message box: its overlay is 200 by 150, and the 100 by 100
    // panel is centred at (200 - 100) / 2 = 50 and (150 - 100) / 2 = 25.
    run_real(objects, 200, 150, out);
    EXPECT_TRUE(out.empty()) << scene::reported(out).dump();
    // Some numbers follow from others: the header label is 50 - 2 x 12 = 26 wide, the widest
    // bubble 100 - 2 x 12 = 76, and its text 76 - 2 x 14 = 48. The message box leaves an empty
    // placeholder container in its slot, so the indices of the other objects do not shift. Its
    // three overlay objects come last and are linked through "parent_name".
    EXPECT_EQ(scene::array(objects), scene::value(R"([
        {"type": "message_list", "parent": -1, "name": "message_list", "x": 0, "y": 0, "w": 100, "h": 60,
         "row_template": "mine", "item_height": 29, "item_count": 0, "scroll_snapshot": true, "bubble_radius": 14,
         "bubble_padding_x": 14, "bubble_padding_y": 10, "message_gap": 8, "side_margin": 12,
         "max_bubble_width": 76, "max_message_height": 320,
         "__qen_composite_id": 0, "__qen_composite_geometry": [0, 0, 100, 60]},
        {"type": "container", "x": 0, "y": 0, "w": 0, "h": 0, "__qen_placeholder": true, "parent": -1,
         "__qen_composite_id": 1, "__qen_composite_geometry": [0, 0, 0, 0]},
        {"type": "container", "x": 3, "y": 4, "w": 50, "h": 44, "bg_color": "#16202E", "radius": 8, "parent": -1,
         "__qen_composite_id": 2, "__qen_composite_geometry": [3, 4, 50, 44]},
        {"type": "message_list", "parent": -1, "name": "chat", "x": 0, "y": 0, "w": 100, "h": 60,
         "row_template": "__chat_message_row", "item_height": 29, "item_count": 0, "scroll_snapshot": true,
         "bubble_radius": 14, "bubble_padding_x": 14, "bubble_padding_y": 10, "message_gap": 8, "side_margin": 12,
         "max_bubble_width": 76, "max_message_height": 320,
         "__qen_composite_id": 3, "__qen_composite_geometry": [0, 0, 100, 60]},
        {"type": "container", "parent": 2, "x": 0, "y": 0, "w": 50, "h": 44, "bg_color": "#243450", "radius": 8,
         "__qen_composite_owner": 2},
        {"type": "label", "parent": 2, "x": 12, "y": 0, "w": 26, "h": 44, "text": "A", "fg_color": "#D0D8F0",
         "__qen_composite_owner": 2},
        {"type": "container", "parent": -1, "x": 0, "y": 0, "w": 100, "h": 320, "template": "__chat_message_row",
         "max_instances": 6, "item_height": 29, "item_count": 0, "__qen_composite_owner": 3},
        {"type": "container", "parent": 6, "name": "bubble", "x": {"default": 12, "min": 12, "max": 59}, "y": 0,
         "w": {"default": 29, "min": 29, "max": 76}, "h": {"default": 21, "min": 21, "max": 312}, "radius": 14,
         "bg_color": "#E9EDF3", "dynamic_color": true, "__qen_composite_owner": 3},
        {"type": "label", "parent": 6, "name": "message_text", "x": 26, "y": 10, "w": 48, "h": 292, "text": " ",
         "fg_color": "#111827", "dynamic_color": true, "__qen_composite_owner": 3},
        {"type": "container", "x": 0, "y": 0, "w": 200, "h": 150, "bg_color": "#000000", "opacity": 150,
         "hidden": true, "name": "m", "parent": -1,
         "events": [{"event": "click", "action": "show", "target_name": "m"}],
         "__qen_composite_owner": 1, "__qen_overlay": true},
        {"type": "container", "parent_name": "m", "name": "__m_panel", "x": 50, "y": 25, "w": 100, "h": 100,
         "bg_color": "#243048", "radius": 14, "__qen_composite_owner": 1, "__qen_overlay": true},
        {"type": "button", "parent_name": "__m_panel", "x": 24, "y": 24, "w": 52, "h": 56, "text": "OK",
         "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
         "events": [{"event": "click", "action": "hide", "target_name": "m"}],
         "__qen_composite_owner": 1, "__qen_overlay": true}])"));

    // Both message lists keep their composite type after expansion, so the geometry marker alone
    // prevents the second run from expanding them again.
    std::vector<json::Value> again = objects;
    run_real(again, 200, 150, out);
    EXPECT_EQ(scene::array(again), scene::array(objects));
    EXPECT_TRUE(out.empty());
}

// The same redirect as with the fake expander, now with the path a real one writes: the table at
// index 7 lacks "columns", and the error must name object 2 of Card.
TEST(CompositePassesWithExpanders, TableFromComponentReportsAtTheUse) {
    std::vector<json::Value> objects(7, scene::value(R"({"type": "label"})"));
    objects.push_back(scene::value(R"({"type": "table", "rows": [], "w": 10,
                                      "__qen_component_source": [3, "Card", 2]})"));
    // Taken before the run, for the check that the refused table gains no markers.
    const json::Value authored = objects.back();
    Diagnostics out;
    run_real(objects, 480, 320, out);
    EXPECT_EQ(objects.back(), authored);
    // The prefix for index 7 is replaced while the tail ".columns: expected a string array" stays.
    // Path and location both point to the use at index 3.
    const Diagnostics expected = {
        Diagnostic::error_with("QENC-RS-TABLE", "component Card objects[2].columns: expected a string array")
            .at_path("$.objects[3].use")
            .at_object(3, "use")};
    EXPECT_EQ(scene::reported(out), scene::reported(expected));
}

}  // namespace
}  // namespace qenc::frontend
