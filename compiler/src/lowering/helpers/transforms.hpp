#pragma once
// Movable objects and page containers. An object whose "x" or "y" is
// declared runtime-bindable is lowered as a transform group moved by state
// slots; a page container shows one direct child per page.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/transform_config.hpp"

namespace qenc::helpers {

// The child object that shows one page of a container.
struct PageRoot {
    std::size_t page = 0;
    std::size_t child = 0;

    bool operator==(const PageRoot&) const = default;
};

// When the object declares a runtime "x" and/or "y" (in that order), one
// state per readable declaration (bound as "__obj{index}_{axis}"), a
// transform group over `bounds` moved by them, one property descriptor with
// a transform_group effect per axis, and the object's static transform
// root. An axis whose declaration cannot be read is left static; with no
// movable axis nothing changes. The viewport (0, 0, screen size) and the
// origin are 16-bit fields: a value outside i16, like a declared default
// outside i32, is the context's capacity error.
void transform_groups(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                      scene::ir::Box bounds, std::int64_t screen_width, std::int64_t screen_height,
                      std::int64_t origin_x, std::int64_t origin_y);

// The direct child shown by each page of container `container`, in page
// order. Page names come from its "pages" array (string entries), else are
// "{name}_tab{k}" for each configured page. A "pages" array of the wrong
// length, or a name of it that does not match exactly one child not taken
// by an earlier page, is reported as "QENC-RS-PAGE-FLOW-PAGES"; generated
// names without a match are skipped silently.
std::vector<PageRoot> static_transform_roots(std::span<const json::Value> objects, std::size_t container,
                                             const lower::TransformConfig& config, Diagnostics& out,
                                             const SceneFile& file);

// Every object, in index order, whose "name" is `page` and whose "parent"
// is the integer `container`.
std::vector<std::size_t> page_children(std::span<const json::Value> objects, std::size_t container,
                                       std::string_view page);

}  // namespace qenc::helpers
