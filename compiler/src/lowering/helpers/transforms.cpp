/*
 * Lowers objects that move at run time and finds the objects behind a container's pages. For a
 * moving object, each readable axis first gets a runtime state, then one group record ties the
 * states to the object's bounds, and last the effect and property descriptors refer to that group,
 * so the steps must keep this order. For pages, names are authored or derived, and each is matched
 * to a direct child of the container; problems go to the diagnostics and the search carries on.
 */
#include "lowering/helpers/transforms.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lowering/props/lookups.hpp"
#include "unicode/text.hpp"
#include "widget/markers.hpp"

namespace qenc::helpers {

namespace {

using diagnostics::Diagnostic;

// A name's position is also its slot: slots[0] becomes state_x and slots[1] state_y, so the order
// must stay.
constexpr std::array<std::string_view, 2> kAxes = {"x", "y"};

void push_page_error(std::string message, std::string path, Diagnostics& out, const SceneFile& file) {
    Diagnostic diagnostic = Diagnostic::error_with("QENC-RS-PAGE-FLOW-PAGES", std::move(message));
    diagnostic.path = std::move(path);
    out.push_back(attach_file(std::move(diagnostic), file));
}

}  // namespace

void transform_groups(context::DynamicLowerContext& ctx, const json::Value& object, std::size_t index,
                      scene::ir::Box bounds, std::int64_t screen_width, std::int64_t screen_height,
                      std::int64_t origin_x, std::int64_t origin_y) {
    const json::Value* dynamic = json::member(object, widget::kDynamicKey);
    if (dynamic == nullptr || !dynamic->is_object()) return;

    // Slots of the axes that move, "x" then "y".
    std::array<std::optional<std::uint16_t>, 2> slots;
    // States come before the group because its record holds both slot numbers and is not made when
    // neither axis has one.
    for (std::size_t axis = 0; axis < kAxes.size(); ++axis) {
        if (json::member(*dynamic, kAxes[axis]) == nullptr) continue;
        // A record the frontend did not write may list an axis without a
        // readable declaration: that axis stays static.
        const std::optional<props::DynamicFieldSpec> declared = props::dynamic_field_spec(object, kAxes[axis]);
        if (!declared) continue;
        // The state holds the default as a 32-bit two's-complement integer.
        const std::int32_t initial =
            ctx.narrow<std::int32_t>(declared->default_value,
                                     fmt::format("$.objects[{}].{}.default", index, kAxes[axis]))
                .value_or(0);
        // The cast keeps the bits, so a default of -5 is stored as 0xFFFFFFFB.
        slots[axis] = ctx.register_named_state(index, kAxes[axis], static_cast<std::uint32_t>(initial));
    }
    if (!slots[0] && !slots[1]) return;

    // The count, not only the index, must fit: group 0xFFFF would read as "none".
    const std::uint16_t g =
        ctx.narrow<std::uint16_t>(ctx.transform_groups.size() + 1, "scene transform group count").has_value()
            ? static_cast<std::uint16_t>(ctx.transform_groups.size())
            : scene::ir::kNone16;
    // A value that does not fit 16 bits becomes 0, and the group is still written.
    const auto i16 = [&ctx](std::int64_t value, std::string_view what) {
        return ctx.narrow<std::int16_t>(value, what).value_or(0);
    };
    scene::ir::TransformGroup group;
    group.viewport_x1 = 0;
    group.viewport_y1 = 0;
    group.viewport_x2 = i16(screen_width, "transform group viewport_x2");
    group.viewport_y2 = i16(screen_height, "transform group viewport_y2");
    group.x1 = bounds.x1;
    group.y1 = bounds.y1;
    group.x2 = bounds.x2;
    group.y2 = bounds.y2;
    group.origin_x = i16(origin_x, "transform group origin_x");
    group.origin_y = i16(origin_y, "transform group origin_y");
    group.parent_group = scene::ir::kNone16;
    group.state_x = slots[0].value_or(scene::ir::kNone16);
    group.state_y = slots[1].value_or(scene::ir::kNone16);
    group.flags = 1;  // static
    // When the count fits, g was taken from the list size before this push, which makes it this
    // group's index.
    ctx.transform_groups.push_back(group);

    for (std::size_t axis = 0; axis < kAxes.size(); ++axis) {
        if (!slots[axis]) continue;
        const auto bound = ctx.bind_ids.find(fmt::format("__obj{}_{}", index, kAxes[axis]));
        const std::uint16_t id = bound != ctx.bind_ids.end() ? bound->second : scene::ir::kNone16;
        // Read before the push, so the property's range of one effect starts at the effect added
        // next. With both axes moving, each property gets its own effect on the same group.
        const std::uint32_t first = ctx.effect_count();
        ctx.push_effect_descriptor(g, ctx.codes().effect_kind.transform_group);
        ctx.push_property_descriptor(*slots[axis], id, ctx.codes().state_kind.value, first, 1, 0xFFFFFFFFu);
    }
    ctx.static_transform_roots.push_back(scene::ir::StaticTransformRoot{index, g});
}

// Gives every match in object order rather than the first, so the caller can tell a unique child
// from an ambiguous name.
std::vector<std::size_t> page_children(std::span<const json::Value> objects, std::size_t container,
                                       std::string_view page) {
    std::vector<std::size_t> children;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value* name = json::member(objects[i], "name");
        if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>() != page) continue;
        const json::Value* parent = json::member(objects[i], "parent");
        const std::optional<std::uint64_t> index = parent ? json::as_u64(*parent) : std::nullopt;
        if (index && *index == container) children.push_back(i);
    }
    return children;
}

std::vector<PageRoot> static_transform_roots(std::span<const json::Value> objects, std::size_t container,
                                             const lower::TransformConfig& config, Diagnostics& out,
                                             const SceneFile& file) {
    std::vector<std::string> names;
    // A container outside the list counts as having no authored pages.
    const json::Value* pages = container < objects.size() ? json::member(objects[container], "pages") : nullptr;
    const bool authored = pages != nullptr && pages->is_array();
    if (authored) {
        for (const json::Value& entry : *pages) {
            // Entries that are not strings add no name: with a page_count of 3, ["a", 7, "b"]
            // yields two names and the error below, yet both names are still looked up.
            if (entry.is_string()) names.push_back(entry.get<std::string>());
        }
        if (names.size() != config.page_count) {
            push_page_error(
                fmt::format("$.objects[{}].pages: expected {} page names", container, config.page_count),
                fmt::format("$.objects[{}].pages", container), out, file);
        }
    } else {
        names.reserve(config.page_count);
        // For config.name "main" and two pages: "main_tab0" and "main_tab1".
        for (std::size_t k = 0; k < config.page_count; ++k) names.push_back(fmt::format("{}_tab{}", config.name, k));
    }

    std::vector<PageRoot> roots;
    std::vector<std::size_t> taken;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::vector<std::size_t> children = page_children(objects, container, names[k]);
        // A page named twice keeps its first place: in ["a", "a"] the second entry finds its child
        // already taken and is refused.
        if (children.size() == 1 && std::find(taken.begin(), taken.end(), children[0]) == taken.end()) {
            roots.push_back(PageRoot{k, children[0]});
            taken.push_back(children[0]);
        } else if (authored) {
            // Only authored names are reported; a derived name without a unique child is skipped
            // silently. Roots keep their k, so when page 0 is missing, page 1 still carries 1.
            push_page_error(fmt::format("$.objects[{}].pages[{}]: {} must name a unique direct child and may "
                                        "appear only once",
                                        container, k, text::quoted(names[k])),
                            fmt::format("$.objects[{}].pages[{}]", container, k), out, file);
        }
    }
    return roots;
}

}  // namespace qenc::helpers
