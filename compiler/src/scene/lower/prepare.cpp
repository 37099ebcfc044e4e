// Phase 1: the scene's objects and screen, the per-object key flags and the
// static checks that must pass before anything is built.

#include <algorithm>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "scene/lower/state.hpp"
#include "unicode/text.hpp"

namespace qenc::lower {

std::int32_t screen_extent(const json::Value& scene, std::string_view key) {
    constexpr std::int64_t kMax = 32767;
    const json::Value* value = json::member(scene, key);
    if (value == nullptr) return 0;
    if (value->is_number_unsigned()) {
        return static_cast<std::int32_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), kMax));
    }
    if (value->is_number_integer()) return static_cast<std::int32_t>(std::clamp<std::int64_t>(value->get<std::int64_t>(), 0, kMax));
    return 0;
}

std::vector<std::size_t> template_string_objects(std::span<const json::Value> objects) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (json::string_member(objects[i], "template") != nullptr) out.push_back(i);
    }
    return out;
}

namespace {

// Application code creates a template's instances by its name, and the
// headers define its symbols from it: two roots of one name would be two
// definitions of one template. The second is refused, naming the first.
void check_template_names(DriverState& state) {
    std::map<std::string_view, std::size_t> first;
    for (const std::size_t root : state.template_owners) {
        const std::string& name = *json::string_member(state.objects[root], "template");
        const auto [earlier, added] = first.try_emplace(name, root);
        if (added) continue;
        helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error_with(
                "QENC-RS-TEMPLATE-DUPLICATE",
                fmt::format("$.objects[{}].template: template {} is already declared at $.objects[{}].template; "
                            "give each template a name of its own",
                            root, text::quoted(name), earlier->second)),
            fmt::format("$.objects[{}].template", root), "template", state.reports(root));
    }
}

}  // namespace

bool prepare_scene(DriverState& state) {
    // The lint rejects a scene without an "objects" array; should one get
    // here all the same, it lowers as an empty scene.
    if (const json::Value* objects = json::member(state.scene, "objects"); objects != nullptr && objects->is_array()) {
        state.objects.assign(objects->begin(), objects->end());
    }
    state.screen_w = screen_extent(state.scene, "w");
    state.screen_h = screen_extent(state.scene, "h");
    state.event_targets = helpers::collect_visibility_targets(state.objects);
    state.keys = helpers::static_visibility_flags(state.objects, state.event_targets);
    state.template_owners = template_string_objects(state.objects);
    check_template_names(state);

    helpers::Diagnostics checks = pre_lowering_checks(state.objects, state.keys, state.inputs.file);
    state.diagnostics.insert(state.diagnostics.end(), std::make_move_iterator(checks.begin()),
                             std::make_move_iterator(checks.end()));
    return !state.has_error();
}

}  // namespace qenc::lower
