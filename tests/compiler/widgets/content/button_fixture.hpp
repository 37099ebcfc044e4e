#pragma once
// Small pieces the button and state-image tests share.

#include <array>
#include <cstdint>
#include <utility>

#include "compiler/image/image_fixtures.hpp"
#include "diagnostics/diagnostics.hpp"

namespace qenc::content::test {

// A 4 x 4 opaque PNG of one colour.
inline image::testing::Bytes solid_png(std::array<std::uint8_t, 3> rgb) {
    image::testing::PngSpec spec;
    spec.width = 4;
    spec.height = 4;
    for (int i = 0; i < 16; ++i) spec.rows.insert(spec.rows.end(), {rgb[0], rgb[1], rgb[2], 255});
    return image::testing::write_png(spec);
}

// A diagnostic that names its object only in its message: no path, object
// index or property.
inline diagnostics::Diagnostic unlocated(diagnostics::Diagnostic d) {
    d.path.reset();
    d.object_index.reset();
    d.property.reset();
    return d;
}

// A diagnostic on an object index and property without a JSON path.
inline diagnostics::Diagnostic pathless(diagnostics::Diagnostic d) {
    d.path.reset();
    return d;
}

}  // namespace qenc::content::test
