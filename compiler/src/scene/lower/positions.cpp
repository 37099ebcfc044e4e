// Phase 3: absolute positions, the transform groups of objects moved by
// runtime state, the end of every object's subtree and which objects have
// children.

#include "lowering/helpers/bounds.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower {

std::vector<std::size_t> subtree_last_index(std::span<const json::Value> objects) {
    const std::size_t n = objects.size();
    std::vector<std::size_t> last(n);
    for (std::size_t i = 0; i < n; ++i) last[i] = i;
    // One descending pass: exact when every object follows its parent, as
    // authored scenes do; links to lower indices are not chased further.
    const std::vector<std::optional<std::size_t>> parents = helpers::parent_indices(objects);
    for (std::size_t i = n; i-- > 0;) {
        if (parents[i]) last[*parents[i]] = std::max(last[*parents[i]], last[i]);
    }
    return last;
}

namespace {

// "w" or "h" as a signed 64-bit integer; 0 when missing or of another kind.
std::int64_t size_field(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return 0;
    return json::as_i64(*value).value_or(0);
}

}  // namespace

void resolve_positions(DriverState& state) {
    const std::size_t n = state.objects.size();
    for (std::size_t i = 0; i < n; ++i) {
        const json::Value& object = state.objects[i];
        if (state.keys.in_template[i] || !object.is_object()) continue;
        const std::optional<helpers::Position> at =
            helpers::absolute_position(state.objects, i, state.positions, state.diagnostics, state.inputs.file);
        if (!at) continue;
        const std::optional<scene::ir::Box> box =
            helpers::object_box(at->x, at->y, size_field(object, "w"), size_field(object, "h"));
        if (!box) continue;

        helpers::Position parent_at;
        if (const json::Value* parent = json::member(object, "parent"); parent != nullptr) {
            if (const std::optional<std::int64_t> p = json::as_i64(*parent);
                p && *p >= 0 && static_cast<std::uint64_t>(*p) < n && state.positions[static_cast<std::size_t>(*p)]) {
                parent_at = *state.positions[static_cast<std::size_t>(*p)];
            }
        }
        helpers::transform_groups(*state.ctx, object, i, *box, state.screen_w, state.screen_h, at->x - parent_at.x,
                                  at->y - parent_at.y);
    }
    state.subtree_last = subtree_last_index(state.objects);
    state.has_children = helpers::objects_with_children(state.objects);
}

}  // namespace qenc::lower
