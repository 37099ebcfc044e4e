/*
 * Pins how an object's JSON keys decide the binding name used for its value, colour, text and
 * visibility, and how its parent index is read. The tests are tables of JSON literals, parsed by
 * scene::value and handed straight to the lookup under test. Where no usable name is authored, the
 * value and visibility lookups can build a synthetic one from the object index, while colour and
 * text yield nothing. The rows share no state, so they can be added to or reordered freely.
 */
#include "lowering/helpers/targets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/scene.hpp"

namespace qenc::context {
namespace {

namespace scene = test::scene;

struct KindCase {
    const char* object;
    BindKind kind;
    // An empty optional means the object has no binding of this kind. That differs from an engaged
    // empty string, which the slider row with "bind": "" expects to get back unchanged.
    std::optional<std::string> expected;
};

TEST(KindBindName, FollowsTheTargetsAuthoredKeys) {
    const std::vector<KindCase> cases{
        // value: only value-capable kinds; an authored bind unless bind_target points elsewhere
        {R"({"type": "slider", "bind": "level"})", BindKind::value, "level"},
        {R"({"type": "slider", "bind": "level", "bind_target": "value"})", BindKind::value, "level"},
        {R"({"type": "slider", "bind": "level", "bind_target": "color"})", BindKind::value, "__obj7_value"},
        {R"({"type": "slider"})", BindKind::value, "__obj7_value"},
        {R"({"type": "slider", "bind": 3})", BindKind::value, "__obj7_value"},
        {R"({"type": "slider", "bind": "", "bind_target": 1})", BindKind::value, ""},
        {R"({"type": "charging_orb"})", BindKind::value, "__obj7_value"},
        {R"({"type": "label", "bind": "level"})", BindKind::value, std::nullopt},
        {R"({"bind": "level"})", BindKind::value, std::nullopt},
        // colour: a fill key without text, or bind_target "color"
        {R"({"type": "rect", "bg_color": "#FF0000", "bind": "tint"})", BindKind::color, "tint"},
        {R"({"type": "rect", "fill": null, "bind": "tint"})", BindKind::color, "tint"},
        {R"({"type": "rect", "bg_color": "#FF0000"})", BindKind::color, std::nullopt},
        {R"({"type": "rect", "bg_color": "#FF0000", "text": "hi", "bind": "tint"})", BindKind::color, std::nullopt},
        {R"({"type": "rect", "bg_color": "#FF0000", "text": "hi", "bind": "tint", "bind_target": "color"})",
         BindKind::color, "tint"},
        {R"({"type": "rect", "bg_color": "#FF0000", "bind": "tint", "bind_target": "text"})", BindKind::color,
         std::nullopt},
        {R"({"type": "rect", "bind": "tint"})", BindKind::color, std::nullopt},
        {R"({"type": "toggle", "color": "#FF0000", "bind": "tint"})", BindKind::color, std::nullopt},
        {R"({"type": "toggle", "bind": "tint", "bind_target": "color"})", BindKind::color, "tint"},
        // a non-string text does not count as text
        {R"({"type": "rect", "color": "#FF0000", "text": 5, "bind": "tint"})", BindKind::color, "tint"},
        // text: a text string on a kind without a value, or bind_target "text"
        {R"({"type": "label", "text": "hi", "bind": "caption"})", BindKind::text, "caption"},
        {R"({"type": "label", "text": "hi"})", BindKind::text, std::nullopt},
        {R"({"type": "label", "bind": "caption"})", BindKind::text, std::nullopt},
        {R"({"type": "label", "bind": "caption", "bind_target": "text"})", BindKind::text, "caption"},
        {R"({"type": "label", "text": "hi", "bind": "caption", "bind_target": "visible"})", BindKind::text,
         std::nullopt},
        {R"({"type": "dropdown", "text": "hi", "bind": "caption"})", BindKind::text, std::nullopt},
        // an entry that is not an object has no keys
        {R"(17)", BindKind::text, std::nullopt},
        {R"(17)", BindKind::color, std::nullopt},
        {R"(17)", BindKind::value, std::nullopt},
    };
    for (const KindCase& c : cases) {
        // The index 7 matters only for the synthetic name "__obj7_value". A key of the wrong type
        // counts as absent: "bind": 3 leads to the synthetic name, and "bind_target": 1 does not
        // redirect the bind.
        EXPECT_EQ(kind_bind_name(scene::value(c.object), 7, c.kind), c.expected)
            << c.object << " " << bind_kind_name(c.kind);
    }
}

TEST(VisibilityBindName, VisibleBindThenContainerBindThenSynthetic) {
    // The two container rows differ only in bg_color, yet the result moves from "panel" to
    // "__obj4_visible": a container with a fill key no longer lends its bind to visibility.
    const std::vector<std::pair<const char*, std::string>> cases{
        {R"({"type": "label", "bind": "shown", "bind_target": "visible"})", "shown"},
        {R"({"type": "container", "bind": "panel"})", "panel"},
        {R"({"type": "container", "bind": "panel", "bg_color": "#000000"})", "__obj4_visible"},
        {R"({"type": "label", "bind": "caption"})", "__obj4_visible"},
        {R"({"type": "layer"})", "__obj4_visible"},
        {R"("not an object")", "__obj4_visible"},
    };
    for (const auto& [object, expected] : cases) {
        EXPECT_EQ(visibility_bind_name(scene::value(object), 4), expected) << object;
    }
    // A null type pointer is a valid argument and yields no name.
    EXPECT_EQ(type_visibility_bind(nullptr), std::nullopt);
}

TEST(ReadParentIndex, SignedIntegersOnly) {
    // 9223372036854775808 is one above INT64_MAX and must be refused, not wrapped to a negative
    // index. 3.0 is refused although its value is whole. -1 comes back as it is, so a caller has
    // to expect negative parents.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases{
        {R"({"parent": 3})", 3},
        {R"({"parent": -1})", -1},
        {R"({"parent": -9223372036854775808})", INT64_MIN},
        {R"({"parent": 9223372036854775808})", std::nullopt},
        {R"({"parent": 3.0})", std::nullopt},
        {R"({"parent": "3"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& [object, expected] : cases) EXPECT_EQ(read_parent_index(scene::value(object)), expected) << object;
}

}  // namespace
}  // namespace qenc::context
