#pragma once
// Which fields of which kinds an author may declare as runtime-updated
// ("bounded dynamic", under "__qen_dynamic"). The device redraws only the
// damaged area of such an object, so support depends on the kind, the field
// and whether the object sits inside a render template. One classification
// serves the declaration checks and the schema export.

#include <cstdint>
#include <string_view>

#include "widget/registry.hpp"

namespace qenc::widget {

enum class DynamicSupport : std::uint8_t {
    Unsupported = 0,  // not runtime-updatable
    Supported = 1,    // no further requirement
    OwnFill = 2,      // the object must paint its own fill
    Image = 3,        // the object must carry an image (rotation)
    Svg = 4,          // the image source must be an SVG drawing (size)
};

// "unsupported", "supported", "own_fill", "image" or "svg".
std::string_view requirement_word(DynamicSupport support) noexcept;

// The class of `field` for `kind`, in template context when `in_template`.
DynamicSupport bounded_dynamic_support(const WidgetSpec& kind, std::string_view field, bool in_template);

}  // namespace qenc::widget
