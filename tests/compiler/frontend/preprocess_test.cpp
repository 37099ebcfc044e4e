#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frontend/preprocess.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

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
