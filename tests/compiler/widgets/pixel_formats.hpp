#pragma once
// Expected values that several widget tests share: two colours as each
// target pixel format encodes them, and diagnostics that name the scene
// file without an object location.

#include <cstdint>

#include "compiler/widgets/widget_fixture.hpp"
#include "diagnostics/diagnostics.hpp"

namespace qenc::widgets::test {

// "#FF0000" and "#0000FF" in one pixel format.
struct FormatColors {
    std::uint8_t pixel_format = 0;
    std::uint32_t red = 0;
    std::uint32_t blue = 0;
};

inline constexpr FormatColors kFormatColors[] = {
    {0, 0xF800, 0x001F},             // rgb565
    {1, 0xFF0000, 0x0000FF},         // rgb888
    {2, 0xFFFF0000, 0xFF0000FF},     // argb8888
};

// `d` as a lowerer reports it on the fixture's scene file, with no object
// index or property.
inline diagnostics::Diagnostic in_scene_file(const WidgetScene& scene, diagnostics::Diagnostic d) {
    d.file = scene.scene_file().string();
    return d;
}

}  // namespace qenc::widgets::test
