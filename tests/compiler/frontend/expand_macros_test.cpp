#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/expand_macros.hpp"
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
    const auto report = [&](std::string_view key) {
        Diagnostic d = Diagnostic::error_with(
            "QENC-FAKE", fmt::format("$.objects[{}]{}", index, object[std::string(key)].get<std::string>()));
        d.file = "scene.json";
        d.range = diagnostics::Range{{1, 2}, {3, 4}};
        d.path = "$.objects";
        out.push_back(std::move(d).with_suggestion(diagnostics::Suggestion::plain("fix it")));
    };
    if (object.contains("reject")) {
        report("reject");
        return std::nullopt;
    }
    if (object.contains("warn")) report("warn");
    CompositeExpansion e;
    e.container = object.value("container", scene::value(R"({"type": "box"})"));
    if (e.container.is_object()) {
        e.container["base"] = base;
        e.container["screen"] = json::Value::array({screen_w, screen_h});
    }
    for (const json::Value& child : object.value("children", json::Value::array())) e.children.push_back(child);
    for (const json::Value& overlay : object.value("overlays", json::Value::array())) e.overlays.push_back(overlay);
    return e;
}

const std::array<detail::CompositePass, 3> kPasses = {
    detail::CompositePass{"alpha", fake_expand},
    detail::CompositePass{"beta", fake_expand},
    detail::CompositePass{"gamma", fake_expand},
};

void run(std::vector<json::Value>& objects, Diagnostics& out) {
    detail::run_composite_passes(objects, 480, 320, out, kPasses);
}

struct Case {
    const char* name;
    const char* objects;
    const char* expected;
    // A generated object of a kind whose pass already ran is expanded by a
    // second run; the real expanders generate none.
    bool idempotent = true;
};

TEST(CompositePasses, OrderMarkersAndPlacement) {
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
        EXPECT_EQ(scene::array(objects), scene::value(c.expected)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;

        if (!c.idempotent) continue;
        // Running over its own output changes nothing.
        std::vector<json::Value> again = objects;
        run(again, out);
        EXPECT_EQ(scene::array(again), scene::array(objects)) << c.name << " (second run)";
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

TEST(CompositePasses, RejectedCompositeStaysAsAuthored) {
    std::vector<json::Value> objects = scene::objects(R"([
        {"type": "alpha", "reject": ".columns: bad", "children": [{"n": "never"}], "__qen_composite_owner": 4},
        {"type": "alpha", "children": [{"n": "kept"}]}])");
    const json::Value authored = objects[0];
    Diagnostics out;
    run(objects, out);
    EXPECT_EQ(scene::array(objects), scene::array({authored, scene::value(R"({"type": "box", "base": 2,
        "screen": [480, 320], "__qen_composite_id": 1, "__qen_composite_geometry": [0, 0, 0, 0]})"),
                                                   scene::value(R"({"n": "kept", "__qen_composite_owner": 1})")}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, "$.objects[0].columns: bad");
    EXPECT_EQ(out[0].path, "$.objects");  // no component source: as the expander wrote it
    EXPECT_EQ(out[0].object_index, std::nullopt);
}

// The diagnostic fake_expand writes, re-targeted onto a component use.
Diagnostic retargeted(std::string message, std::uint32_t use) {
    Diagnostic d = Diagnostic::error_with("QENC-FAKE", std::move(message));
    d.file = "scene.json";
    d.path = fmt::format("$.objects[{}].use", use);
    return std::move(d).at_object(use, "use").with_suggestion(diagnostics::Suggestion::plain("fix it"));
}

Diagnostic as_written(std::string message) {
    Diagnostic d = Diagnostic::error_with("QENC-FAKE", std::move(message));
    d.file = "scene.json";
    d.range = diagnostics::Range{{1, 2}, {3, 4}};
    d.path = "$.objects";
    return std::move(d).with_suggestion(diagnostics::Suggestion::plain("fix it"));
}

TEST(CompositePasses, RetargetsDiagnosticsOfComponentObjects) {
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
        for (const char* outcome : {"reject", "warn"}) {
            std::vector<json::Value> objects(7, scene::value(R"({"type": "label"})"));
            json::Value composite = scene::value(R"({"type": "beta"})");
            composite[outcome] = row.text;
            if (*row.source != '\0') composite["__qen_component_source"] = scene::value(row.source);
            objects.push_back(composite);

            Diagnostics out = {Diagnostic::error_with("EARLIER", "$.objects[7]: untouched")};
            run(objects, out);
            const Diagnostics expected = {Diagnostic::error_with("EARLIER", "$.objects[7]: untouched"), row.expected};
            EXPECT_EQ(scene::reported(out), scene::reported(expected)) << row.name << " / " << outcome;
            EXPECT_EQ(objects[7].contains("__qen_composite_geometry"), std::string_view(outcome) == "warn")
                << row.name;
        }
    }
}

TEST(CompositePasses, RetargetsEachDiagnosticOfTheExpansion) {
    std::vector<json::Value> objects = scene::objects(R"([
        {"type": "alpha", "warn": ".a", "__qen_component_source": [0, "A", 1]},
        {"type": "gamma", "reject": ".b", "__qen_component_source": [0, "G", 4]}])");
    Diagnostics out;
    run(objects, out);
    const Diagnostics expected = {retargeted("component A objects[1].a", 0), retargeted("component G objects[4].b", 0)};
    EXPECT_EQ(scene::reported(out), scene::reported(expected));
}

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
