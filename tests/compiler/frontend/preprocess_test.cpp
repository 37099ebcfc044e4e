/*
 * Checks preprocess_scene, which rewrites a scene document in place until components, styles,
 * theme colours, dynamic values and composite widgets have become plain objects with numeric
 * parents and laid-out positions. Findings are added to a list that may already hold some: an
 * error in it holds back the second composite pass and the layout, while components are still
 * expanded. Internal keys link generated objects to their composite or component, and those links
 * must be gone from the result. The call returns, for each final object, the index of the authored
 * one it came from. Two helpers, for disabled defaults and for marker removal, are also tested
 * alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/preprocess.hpp"
#include "frontend/themes.hpp"
#include "support/scene.hpp"
#include "widget/registry.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// A disabled_image that is a text gets disabled_opacity 0 unless an opacity is authored; a null
// image gets none. An object with a disabled setting also gets enabled true, but an authored false
// stays. The label has no such setting and the entry 7 is no object, so both pass through
// unchanged.
TEST(DisabledDefaults, FillOpacityThenEnabled) {
    auto objects = scene::objects(R"([
        {"disabled_image": "x.png"},
        {"disabled_color": "#111111", "enabled": false},
        {"disabled_opacity": 128},
        {"disabled_image": null, "disabled_color": "#222222"},
        {"type": "label"},
        7])");
    apply_disabled_defaults(objects);
    EXPECT_EQ(scene::array(objects), scene::value(R"([
        {"disabled_image": "x.png", "disabled_opacity": 0, "enabled": true},
        {"disabled_color": "#111111", "enabled": false},
        {"disabled_opacity": 128, "enabled": true},
        {"disabled_image": null, "disabled_color": "#222222", "enabled": true},
        {"type": "label"},
        7])"));
}

// Four markers go: composite geometry, id and owner, and the component source. The overlay, theme
// and dynamic markers stay, and an entry that is not an object is left as it is.
TEST(InternalMarkers, StripLeavesOverlayThemeAndDynamicMarkers) {
    auto objects = scene::objects(R"([
        {"type": "container", "__qen_composite_geometry": [0, 0, 1, 1], "__qen_composite_id": 0,
         "__qen_composite_owner": 2, "__qen_component_source": [1, "Card", 0], "__qen_overlay": true,
         "__qen_theme_bg_color": "accent", "__qen_dynamic": {"x": {}}},
        "text"])");
    strip_internal_markers(objects);
    EXPECT_EQ(scene::array(objects), scene::value(R"([
        {"type": "container", "__qen_overlay": true, "__qen_theme_bg_color": "accent", "__qen_dynamic": {"x": {}}},
        "text"])"));
}

}  // namespace
}  // namespace qenc::frontend

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// The scene after preprocessing, and what was reported.
struct Preprocessed {
    json::Value scene;
    // Includes the findings passed in, not just those that preprocessing added.
    Diagnostics reported;
};

// The list passed in plays the part of an earlier stage's findings: preprocess_scene looks for
// errors in it and adds its own. The origins it returns are dropped here, so the test about them
// calls it directly.
Preprocessed preprocess(const char* text, Diagnostics reported = {}) {
    Preprocessed out{scene::value(text), std::move(reported)};
    preprocess_scene(out.scene, out.reported);
    return out;
}

// Warnings do not count, so a test that uses this still passes when a widget merely gets a warning
// about its size.
bool has_error(const Diagnostics& list) {
    for (const auto& d : list) {
        if (d.severity == diagnostics::Severity::Error) return true;
    }
    return false;
}

// Put into the list before the call, it sends a document that has no fault of its own down the
// path taken after an error.
diagnostics::Diagnostic earlier_error() { return diagnostics::Diagnostic::error("QENC-TEST", "reported earlier"); }

TEST(PreprocessScene, WithoutAnObjectArrayTheDocumentLosesObjectsAndNothingIsReported) {
    // No objects key at all, an object in its place, and a number in its place. The other keys,
    // here w, have to survive.
    for (const char* text : {R"({"w": 10})", R"({"objects": {"type": "label"}, "w": 10})", R"({"objects": 5, "w": 10})"}) {
        const Preprocessed p = preprocess(text);
        EXPECT_EQ(p.scene, scene::value(R"({"w": 10})")) << text;
        EXPECT_TRUE(p.reported.empty()) << text;
    }
}

TEST(PreprocessScene, ScreenSizeThatIsNotAnIntegerReadsAsZero) {
    // A centred panel shows which screen width was used: zero gives (0 - 100) / 2 = -50, while
    // 320.5 cut to 320 would give 110.
    const char* box = R"([{"type": "msgbox", "buttons": ["OK"], "name": "m", "w": 100, "h": 100}])";
    // Doubled braces are fmt's way to write a single one. This document has no h either, so the
    // comparison also shows that an absent size acts like zero.
    const Preprocessed fractional = preprocess(fmt::format(R"({{"w": 320.5, "objects": {}}})", box).c_str());
    const Preprocessed zero = preprocess(fmt::format(R"({{"w": 0, "h": 0, "objects": {}}})", box).c_str());
    EXPECT_FALSE(has_error(fractional.reported)) << scene::reported(fractional.reported).dump();
    // Just the objects are compared, because the two documents were authored with different sizes.
    EXPECT_EQ(fractional.scene["objects"], zero.scene["objects"]);
}

// The dropdown late is inside a component, so the first composite pass does not meet it. It enters
// the list when the use of picker is expanded, and the second pass then turns it into parts. That
// gives three groups of overlays whose order can be told apart by name.
TEST(PreprocessScene, OverlaysFollowOrdinaryObjectsFirstPassBeforeSecond) {
    const Preprocessed p = preprocess(R"({"w": 480, "h": 320,
        "components": {"picker": {"objects": [{"type": "dropdown", "name": "late", "w": 100, "h": 30, "options": ["x"]}]}},
        "objects": [
            {"type": "dropdown", "name": "early", "w": 100, "h": 30, "options": ["a"]},
            {"type": "label", "name": "plain"},
            {"use": "picker"},
            {"type": "label", "name": "authored", "__qen_overlay": true}]})");
    ASSERT_FALSE(has_error(p.reported)) << scene::reported(p.reported).dump();
    const json::Value& objects = p.scene["objects"];
    // Ordinary objects first; then the overlays of the first pass (the
    // authored one and the dropdown's, in list order), then the second pass's.
    std::vector<std::string> overlay_names;
    bool seen_overlay = false;
    for (const json::Value& o : objects) {
        // value() returns the given default when the key is absent, so an object without the
        // marker counts as ordinary.
        const bool overlay = o.value(std::string(kOverlayKey), false);
        // From the first overlay on, an ordinary object is an error, which proves the split
        // without fixing how many objects each part has.
        if (seen_overlay) {
            EXPECT_TRUE(overlay) << o.dump();
        }
        seen_overlay = seen_overlay || overlay;
        if (overlay && o.contains("name")) overlay_names.push_back(o["name"].get<std::string>());
        EXPECT_FALSE(o.contains(std::string(kCompositeIdKey))) << o.dump();
        EXPECT_FALSE(o.contains(std::string(kCompositeOwnerKey))) << o.dump();
        EXPECT_FALSE(o.contains(std::string(kComponentSourceKey))) << o.dump();
    }
    // The first pass appends the dropdown's overlays after the authored
    // overlay, and the split keeps list order.
    const auto at = [&](std::string_view name) {
        return std::find(overlay_names.begin(), overlay_names.end(), name) - overlay_names.begin();
    };
    const auto count = static_cast<std::ptrdiff_t>(overlay_names.size());
    // Checked first because an absent late panel would have the highest position and let the last
    // comparison pass. The early panel needs no check of its own: standing before the late one
    // proves that it is there.
    ASSERT_LT(at("__late_panel"), count);
    EXPECT_EQ(at("authored"), 0);
    EXPECT_LT(at("authored"), at("__early_panel"));
    EXPECT_LT(at("__early_panel"), at("__late_panel"));
}

// Every object of the final list names the authored object it came from,
// through composite owners, component uses and the overlays moved to the end
// (an authored overlay among them, which moves too).
TEST(PreprocessScene, OriginsNameTheAuthoredObjectOfEveryFinalObject) {
    json::Value document = scene::value(R"({"w": 480, "h": 320,
        "components": {"picker": {"objects": [
            {"type": "label", "name": "late_head"},
            {"type": "dropdown", "name": "late", "w": 100, "h": 30, "options": ["x"]}]}},
        "objects": [
            {"type": "label", "name": "authored", "__qen_overlay": true},
            {"type": "dropdown", "name": "early", "w": 100, "h": 30, "options": ["a"]},
            {"type": "label", "name": "plain"},
            {"use": "picker"}]})");
    Diagnostics reported;
    const ObjectOrigins origins = preprocess_scene(document, reported);
    ASSERT_FALSE(has_error(reported)) << scene::reported(reported).dump();
    const json::Value& objects = document["objects"];
    ASSERT_EQ(origins.size(), objects.size());
    // The numbers are positions in the authored list. The use of picker is entry 3, and both
    // objects of the component have late in their names.
    const std::pair<std::string_view, std::size_t> authors[] = {
        {"authored", 0}, {"early", 1}, {"plain", 2}, {"late", 3}};
    std::set<std::size_t> seen;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string name = objects[i].value("name", std::string());
        // Parts without a name cannot be matched to a word below, so for them just the range of
        // the four authored entries is checked.
        EXPECT_LT(origins[i], 4u) << name;
        seen.insert(origins[i]);
        for (const auto& [word, author] : authors) {
            // A search within the name is enough, because generated names contain the name of
            // their composite, as __early_panel does.
            if (name.find(word) != std::string::npos) {
                EXPECT_EQ(origins[i], author) << name;
            }
        }
    }
    // Each of the four authored entries must have left at least one object behind.
    EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 2, 3}));
    // Without expanded dropdowns there would be five objects: three authored ones and the two of
    // the component.
    EXPECT_GT(objects.size(), 6u);  // both dropdowns were expanded
}

// The tabview comes into the list when its component is expanded, so the second composite pass is
// the one that can replace it. With an earlier error the tabview is still found in the result,
// which shows both that this pass was held back and that the component was expanded all the same.
TEST(PreprocessScene, SecondCompositePassOnlyWithoutEarlierErrors) {
    const char* text = R"({"w": 480, "h": 320,
        "components": {"tabs": {"objects": [{"type": "tabview", "w": 480, "h": 320, "tabs": ["A", "B"]}]}},
        "objects": [{"use": "tabs"}]})";
    const auto tabview_left = [](const json::Value& objects) {
        for (const json::Value& o : objects) {
            if (o.value("type", std::string()) == "tabview") return true;
        }
        return false;
    };
    const Preprocessed clean = preprocess(text);
    EXPECT_FALSE(has_error(clean.reported)) << scene::reported(clean.reported).dump();
    EXPECT_FALSE(tabview_left(clean.scene["objects"]));

    const Preprocessed gated = preprocess(text, {earlier_error()});
    EXPECT_TRUE(tabview_left(gated.scene["objects"]));
}

// A composite's parts are painted in its colours: each part painted in a
// colour the composite takes from a dynamic theme follows that theme, and
// no other part does.
TEST(PreprocessScene, CompositePartsFollowTheThemesOfTheCompositesColours) {
    constexpr std::string_view kThemed = "#336699";  // no default of any composite
    // Kinds and fields come from the registry, so a new composite is covered without a change
    // here, as long as its sample is an array with the composite as first entry.
    for (const widget::WidgetSpec& kind : widget::registry()) {
        if (!kind.composite) continue;
        for (const std::string_view field : THEMED_COLOR_FIELDS) {
            if (kind.field(field) == nullptr) continue;
            SCOPED_TRACE(fmt::format("{}.{}", kind.name, field));
            json::Value document = scene::value(R"({"w": 480, "h": 320,
                "themes": {"tone": {"default": "#336699", "dynamic": true}}})");
            document["objects"] = scene::value(scene::kind_sample(kind.name));
            // Replaces whatever colour the sample has in this field, so parts in this colour can
            // only have it through the theme.
            document["objects"][0][std::string(field)] = json::Value{{"theme", "tone"}};
            Diagnostics reported;
            preprocess_scene(document, reported);
            EXPECT_FALSE(has_error(reported)) << scene::reported(reported).dump();

            std::size_t following = 0;
            for (const json::Value& part : document["objects"]) {
                for (const auto& [key, value] : part.items()) {
                    const std::string marker = fmt::format("__qen_theme_{}", key);
                    const bool painted = value.is_string() && value.get<std::string>() == kThemed;
                    // Works in both directions: a value of #336699 must have a marker for its key
                    // in the same object, and a key with another value must have none. The markers
                    // are visited too, but their value is tone, so no marker of a marker is
                    // expected.
                    EXPECT_EQ(part.contains(marker), painted) << part.dump();
                    if (painted) {
                        EXPECT_EQ(part.value(marker, std::string()), "tone");
                    }
                    following += painted ? 1 : 0;
                }
            }
            // A composite that ignored its colour would have no painted part and no marker, and
            // would pass the checks above without this one.
            EXPECT_GT(following, 0u) << "no part is painted in the composite's " << field;
        }
    }
}

// What is wrong with a composite's theme reference is reported once, at the
// authored field, however many parts take the colour; a composite that is
// not expanded leaves its reference to the scene's theme step, which
// reports it once as well.
TEST(PreprocessScene, AFaultyThemeReferenceOfACompositeIsReportedOnceAtItsField) {
    struct Row {
        const char* name;
        const char* object;
        std::vector<std::string> reported;  // "code path", in order
    };
    // In the first row title, text and two buttons take fg_color, four parts for one expected
    // report. An unknown or non-text theme name is reported at the theme key, a surplus key at the
    // colour field; tone exists, so alpha is that row's one fault. The box with an empty button
    // list first gives its own error, then the theme error.
    const std::vector<Row> rows = {
        {"message box of two buttons",
         R"({"type": "msgbox", "w": 200, "h": 160, "buttons": ["A", "B"], "title": "T", "text": "B",
             "fg_color": {"theme": "nope"}})",
         {"QENC-RS-THEMES $.objects[1].fg_color.theme"}},
        {"dropdown, whose chevron takes fg_color as its border",
         R"({"type": "dropdown", "w": 100, "h": 30, "options": ["A", "B"], "fg_color": {"theme": "nope"}})",
         {"QENC-RS-THEMES $.objects[1].fg_color.theme"}},
        {"reference with another key",
         R"({"type": "table", "w": 100, "h": 40, "columns": ["A"], "rows": [["1"]],
             "bg_color": {"theme": "tone", "alpha": 1}})",
         {"QENC-RS-THEMES $.objects[1].bg_color"}},
        {"theme name that is not a text",
         R"({"type": "tabview", "w": 200, "h": 120, "tabs": ["A"], "fg_color": {"theme": 3}})",
         {"QENC-RS-THEMES $.objects[1].fg_color.theme"}},
        {"message box that is not expanded",
         R"({"type": "msgbox", "w": 200, "h": 120, "buttons": [], "fg_color": {"theme": "nope"}})",
         {"QENC-RS-MSGBOX -", "QENC-RS-THEMES $.objects[1].fg_color.theme"}},
    };
    for (const Row& row : rows) {
        Diagnostics reported;
        json::Value document = scene::value(R"({"w": 480, "h": 320, "themes": {"tone": "#336699"}})");
        // The label in front puts the composite at index 1, so a path that wrongly used 0 would be
        // noticed.
        document["objects"] =
            json::Value::array({scene::value(R"({"type": "label", "w": 10, "h": 10, "text": "x"})"),
                                scene::value(row.object)});
        preprocess_scene(document, reported);
        std::vector<std::string> found;
        // A diagnostic without a path is shown as a dash, which is how the message box error
        // appears in the last row.
        for (const auto& d : reported) found.push_back(fmt::format("{} {}", d.code, d.path.value_or("-")));
        EXPECT_EQ(found, row.reported) << row.name << "\n" << scene::reported(reported).dump();
    }
}

TEST(PreprocessScene, AnyErrorBeforeTheLayoutLeavesContainersUnlaid) {
    const char* text = R"({"objects": [
        {"type": "container", "layout": "row", "w": 100, "h": 40, "gap": 5},
        {"type": "label", "parent": 0, "w": 20, "h": 10},
        {"type": "label", "parent": 0, "w": 20, "h": 10}]})";
    const Preprocessed laid = preprocess(text);
    ASSERT_FALSE(has_error(laid.reported)) << scene::reported(laid.reported).dump();
    // The first label takes 20 px from the left edge and the gap adds 5, so the second starts at
    // 25.
    EXPECT_EQ(laid.scene["objects"][2]["x"], 25);

    const Preprocessed unlaid = preprocess(text, {earlier_error()});
    // Uses contains because reading an absent key through a const nlohmann value is undefined
    // behaviour.
    EXPECT_FALSE(unlaid.scene["objects"][2].contains("x"));
}

// The result holds index 0 of the box in place of its name, the two values that a disabled_image
// brings along, and no composite id: a marker written by hand is removed like a generated one.
TEST(PreprocessScene, DefaultsParentsAndMarkers) {
    const Preprocessed p = preprocess(R"({"objects": [
        {"type": "container", "name": "box", "w": 100, "h": 100},
        {"type": "label", "parent_name": "box", "disabled_image": "off.png", "__qen_composite_id": 4}]})");
    EXPECT_FALSE(has_error(p.reported)) << scene::reported(p.reported).dump();
    const json::Value& label = p.scene["objects"][1];
    EXPECT_EQ(label["parent"], 0);
    EXPECT_FALSE(label.contains("parent_name"));
    EXPECT_EQ(label["disabled_opacity"], 0);
    EXPECT_EQ(label["enabled"], true);
    EXPECT_FALSE(label.contains(std::string(kCompositeIdKey)));
}

}  // namespace
}  // namespace qenc::frontend

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// Every step once: a component placed under a named parent, a style whose
// colour comes from a theme, a dynamic theme, a dynamic declaration, a
// top-level action, a disabled image and a row layout.
TEST(PreprocessScene, WholeDocument) {
    json::Value document = scene::value(R"({"w": 200, "h": 100,
        "themes": {"accent": "#FF0000", "live": {"default": "#00FF00", "dynamic": true}},
        "styles": {"pill": {"radius": 8, "bg_color": {"theme": "accent"}}},
        "components": {"badge": {"params": ["t"], "objects": [
            {"type": "container", "w": 60, "h": 20, "style": "pill"},
            {"type": "label", "parent": 0, "text": "$t", "fg_color": {"theme": "live"}}]}},
        "actions": [{"src_name": "go", "event": "click", "action": "show", "target_name": "bar"}],
        "objects": [
            {"type": "container", "name": "bar", "layout": "row", "w": 200, "h": 30, "gap": 4},
            {"use": "badge", "t": "Hi", "parent_name": "bar"},
            {"type": "button", "name": "go", "parent_name": "bar", "w": 40, "h": 20,
             "x": {"min": 0, "max": 100, "default": 5}},
            {"type": "image", "parent": 0, "w": 20, "h": 20, "disabled_image": "off.png"}]})");
    // Copied before the call changes the document, so themes, styles, components and actions are
    // required to come out as they went in.
    json::Value expected = document;
    // The component's first object takes the place of its use and the second goes to the end, so
    // the authored entries keep indices 0 to 3 and the image's parent 0 still means bar. The
    // label's parent 0 counted within the component and becomes 1.
    expected["objects"] = scene::value(R"([
        {"type": "container", "name": "bar", "layout": "row", "w": 200, "h": 30, "gap": 4},
        {"type": "container", "parent": 0, "w": 60, "h": 20, "x": 0, "radius": 8, "bg_color": "#FF0000"},
        {"type": "button", "name": "go", "parent": 0, "w": 40, "h": 20, "x": 64,
         "__qen_dynamic": {"x": {"property": "x", "min": 0, "max": 100, "default": 5}},
         "events": [{"event": "click", "action": "show", "target_name": "bar", "__qen_scene_action": 0}]},
        {"type": "image", "parent": 0, "w": 20, "h": 20, "x": 108, "disabled_image": "off.png",
         "disabled_opacity": 0, "enabled": true},
        {"type": "label", "parent": 1, "text": "Hi", "fg_color": "#00FF00", "__qen_theme_fg_color": "live"}])");
    Diagnostics reported;
    // The row puts its children at 0, 60 + 4 = 64 and 64 + 40 + 4 = 108. The button's dynamic
    // default of 5 gives way to 64, while its declaration is kept under __qen_dynamic. The accent
    // theme is not dynamic, so its colour is written without a marker; the live theme is, so the
    // label also records its name.
    preprocess_scene(document, reported);
    EXPECT_EQ(document, expected);
    // An empty list is demanded, so even a warning would fail here, unlike in the tests that ask
    // has_error.
    EXPECT_EQ(scene::reported(reported), scene::reported({}));
}

}  // namespace
}  // namespace qenc::frontend
