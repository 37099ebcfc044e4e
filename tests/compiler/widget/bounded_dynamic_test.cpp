/*
 * Pins which fields of which widget kinds accept a bounded dynamic declaration, and under what
 * requirement. Each table row asks bounded_dynamic_support twice about one kind and field, once
 * for a scene and once for a template. Two plain tests add specs built by hand, which need no
 * registry entry, and the words that stand for the requirements.
 */
#include <string_view>

#include <gtest/gtest.h>

#include "widget/bounded_dynamic.hpp"
#include "widget/registry.hpp"

namespace qenc::widget {
namespace {

// Looks a kind up by its exact name. A miss records a failure and returns the first registry
// entry, because the function must return a reference, so the test goes on with the wrong kind but
// is already marked as failed.
const WidgetSpec& kind_named(std::string_view name) {
    for (const WidgetSpec& spec : registry()) {
        if (spec.name == name) return spec;
    }
    ADD_FAILURE() << "no kind " << name;
    return registry().front();
}

struct ClassRow {
    std::string_view kind;
    std::string_view field;
    // The answer expected in a scene, where the last argument of bounded_dynamic_support is false;
    // the next field holds the answer for a template.
    DynamicSupport scene;
    DynamicSupport in_template;
};

// GoogleTest finds this by argument type and prints a failing row as kind.field, for example
// "rect.w", rather than as raw bytes.
void PrintTo(const ClassRow& r, std::ostream* os) { *os << r.kind << "." << r.field; }

class Classification : public testing::TestWithParam<ClassRow> {};

TEST_P(Classification, SceneAndTemplateContext) {
    const ClassRow& r = GetParam();
    const WidgetSpec& spec = kind_named(r.kind);
    EXPECT_EQ(bounded_dynamic_support(spec, r.field, false), r.scene);
    EXPECT_EQ(bounded_dynamic_support(spec, r.field, true), r.in_template);
}

using enum DynamicSupport;

// Each row reads kind, field, scene answer, template answer. For example, rect y is free in a
// scene but needs an own fill in a template, while image w needs an SVG source in a scene and is
// refused in a template. The final row shows that field names are case-sensitive: "X" is not "x".
INSTANTIATE_TEST_SUITE_P(
    Kinds, Classification,
    testing::Values(
        // Shapes move in scenes only, and nothing else of them is bounded.
        ClassRow{"shape", "x", Supported, Unsupported}, ClassRow{"shape", "y", Supported, Unsupported},
        ClassRow{"shape", "w", Unsupported, Unsupported}, ClassRow{"shape", "rotation", Unsupported, Unsupported},
        // Composites and the effect family take no declaration at all.
        ClassRow{"tabview", "x", Unsupported, Unsupported},
        ClassRow{"message_list", "x", Unsupported, Unsupported},
        ClassRow{"glass", "x", Unsupported, Unsupported}, ClassRow{"effect", "opacity", Unsupported, Unsupported},
        ClassRow{"carousel", "x", Unsupported, Unsupported}, ClassRow{"flip_card", "w", Unsupported, Unsupported},
        ClassRow{"charging_orb", "y", Unsupported, Unsupported},
        // Position: anywhere in scenes, in templates only with an own fill.
        ClassRow{"label", "x", Supported, Unsupported}, ClassRow{"rect", "y", Supported, OwnFill},
        ClassRow{"page_flow", "x", Supported, OwnFill},
        // Size.
        ClassRow{"rect", "w", OwnFill, OwnFill}, ClassRow{"stackview", "h", OwnFill, OwnFill},
        ClassRow{"image", "w", Svg, Unsupported}, ClassRow{"label", "h", Unsupported, Unsupported},
        // Radius and opacity need the fill.
        ClassRow{"layer", "opacity", OwnFill, OwnFill}, ClassRow{"drawer", "radius", OwnFill, OwnFill},
        ClassRow{"label", "opacity", Unsupported, Unsupported}, ClassRow{"button", "radius", Unsupported, Unsupported},
        // Rotation needs an image; in templates only image objects rotate.
        ClassRow{"button", "rotation", Image, Unsupported}, ClassRow{"image", "rotation", Image, Image},
        ClassRow{"container", "rotation", Image, Unsupported},
        // Arc start angle, in scenes only.
        ClassRow{"arc", "start_angle", Supported, Unsupported},
        ClassRow{"slider", "start_angle", Unsupported, Unsupported},
        // Anything else.
        ClassRow{"rect", "bg_color", Unsupported, Unsupported}, ClassRow{"rect", "X", Unsupported, Unsupported}));

TEST(Classification, RoundRectNameCountsAsFillKind) {
    // Only the name is set, so the answers here follow from the name. An unknown name loses the
    // size fields but can still move in a scene.
    WidgetSpec spec;
    spec.name = "round_rect";
    EXPECT_EQ(bounded_dynamic_support(spec, "w", false), OwnFill);
    EXPECT_EQ(bounded_dynamic_support(spec, "x", true), OwnFill);
    spec.name = "unregistered";
    EXPECT_EQ(bounded_dynamic_support(spec, "w", false), Unsupported);
    EXPECT_EQ(bounded_dynamic_support(spec, "x", false), Supported);
}

TEST(Classification, RequirementWords) {
    // These words also end up in diagnostics, as in "(requirement: own_fill)", so changing one
    // changes message text.
    EXPECT_EQ(requirement_word(Unsupported), "unsupported");
    EXPECT_EQ(requirement_word(Supported), "supported");
    EXPECT_EQ(requirement_word(OwnFill), "own_fill");
    EXPECT_EQ(requirement_word(Image), "image");
    EXPECT_EQ(requirement_word(Svg), "svg");
}

}  // namespace
}  // namespace qenc::widget
