#pragma once
// The lowering driver's configuration of one container with a runtime
// transform: a clipping layer or container, a drawer, a page flow or a stack
// view. One per such object, kept by object index; later phases read it for
// the action table, group order, page copies and the property directory.

#include <cstdint>
#include <string>

namespace qenc::lower {

struct TransformConfig {
    std::string kind;    // "clip", or the object's type: "drawer", "page_flow", "stackview"
    std::string name;    // the object's "name", or empty; prefix of generated page names
    std::string axis;    // "axis", or "horizontal"
    std::string easing;  // "transition_easing", or "linear"
    std::string edge;    // "edge", or "top"
    // The clip rectangle; x2 and y2 are exclusive.
    std::int16_t viewport_x1 = 0;
    std::int16_t viewport_y1 = 0;
    std::int16_t viewport_x2 = 0;
    std::int16_t viewport_y2 = 0;
    std::int64_t page_extent = 0;
    std::int64_t selected = 0;
    std::int64_t initial_page = 0;
    std::int64_t capacity = 0;
    std::int64_t transition_ms = 0;
    std::uint16_t group = 0;  // index of the object's transform group in the context's list
    std::uint16_t page_count = 0;
    // One byte each, 1 for true, as the scene's records carry them.
    std::uint8_t cyclic = 0;
    std::uint8_t stop_anywhere = 0;
    std::uint8_t open = 0;

    bool operator==(const TransformConfig&) const = default;
};

}  // namespace qenc::lower
