#include "lowering/props/passes/overlay.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "binary/record.hpp"
#include "format/layout.hpp"
#include "opt/passes.hpp"
#include "lowering/context/finalize.hpp"
#include "lowering/helpers/passes.hpp"
#include "lowering/helpers/targets.hpp"
#include "lowering/helpers/visibility.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::props {

namespace {

using scene::ir::DrawCommand;
using Remap = std::span<const std::optional<std::size_t>>;

// Per-command marks: the command changes at run time, or it sits inside a
// visibility group; either way it must not hide what lies under it.
constexpr std::uint8_t kChanges = 1;
constexpr std::uint8_t kInGroup = 2;

// Objects that move with a transform: the keys of the transform
// configurations and the objects of the static transform roots.
std::set<std::size_t> moving_objects(const context::DynamicLowerContext& ctx) {
    std::set<std::size_t> moving;
    for (const auto& entry : ctx.transform_configs) moving.insert(entry.first);
    for (const scene::ir::StaticTransformRoot& root : ctx.static_transform_roots) moving.insert(root.object);
    return moving;
}

// Pages that slide in or stack move their content over whatever the screen
// colour shows, so a fill of that colour is never a mere repaint there.
bool has_sliding_container(std::span<const json::Value> objects) {
    return std::any_of(objects.begin(), objects.end(), [](const json::Value& object) {
        const std::string* type = json::string_member(object, "type");
        return type != nullptr && widget::moves_children(widget::kind_facts(*type).component);
    });
}

std::vector<std::uint8_t> command_marks(const context::DynamicLowerContext& ctx, std::size_t count) {
    std::vector<std::uint8_t> marks(count, 0);
    for (const scene::ir::VisGroup& group : ctx.vis_groups) {
        if (group.match_value && group.cmd_first < count) marks[group.cmd_first] |= kChanges;
        const std::size_t end = std::min<std::size_t>(std::size_t{group.cmd_first} + group.cmd_count, count);
        for (std::size_t i = group.cmd_first; i < end; ++i) marks[i] |= kInGroup;
    }
    for (const context::EffectPair& effect : context::decode_effect_descriptors(ctx.effect_table)) {
        if (effect.kind == ctx.codes().effect_kind.command && effect.target < count) marks[effect.target] |= kChanges;
    }
    return marks;
}

// What the ancestry of one object tells the optimiser.
struct Ancestry {
    std::uint32_t owner = opt::kNoOwner;  // the innermost flagged container at or above it
    bool moving = false;                  // it or an ancestor moves with a transform
};

// The ancestry of every object, each taken from its parent's, so deep
// chains cost one step per object. A parent beyond the list is not
// followed, though it may itself be a mover.
std::vector<Ancestry> object_ancestries(std::span<const json::Value> objects,
                                        std::span<const std::uint8_t> container_flags,
                                        const std::set<std::size_t>& moving) {
    const std::vector<std::optional<std::size_t>> parents = helpers::parent_indices(objects);
    std::vector<Ancestry> out(objects.size());
    for (const std::size_t j : helpers::parent_first_order(parents)) {
        Ancestry& ancestry = out[j];
        if (const std::optional<std::size_t> parent = parents[j]) {
            ancestry = out[*parent];
        } else if (const std::optional<std::int64_t> beyond = context::read_parent_index(objects[j]);
                   beyond && *beyond >= 0) {
            ancestry.moving = moving.contains(static_cast<std::size_t>(*beyond));
        }
        if (j < container_flags.size() && container_flags[j] == 1) ancestry.owner = static_cast<std::uint32_t>(j);
        if (moving.contains(j)) ancestry.moving = true;
    }
    return out;
}

bool survives(Remap remap, std::size_t index) { return index < remap.size() && remap[index].has_value(); }

// The commands in the optimiser's order; merged fills take their grown box.
void rebuild_commands(std::span<const opt::PassItem> items, std::vector<DrawCommand>& commands,
                      std::vector<std::size_t>& command_owners) {
    std::vector<DrawCommand> kept;
    std::vector<std::size_t> owners;
    kept.reserve(items.size());
    owners.reserve(items.size());
    for (const opt::PassItem& item : items) {
        const auto at = static_cast<std::size_t>(item.index);
        DrawCommand command = std::move(commands[at]);
        std::visit(
            [&](auto& params) {
                using Kind = std::decay_t<decltype(params)>;
                if constexpr (std::is_same_v<Kind, scene::ir::FillRect> ||
                              std::is_same_v<Kind, scene::ir::FillRoundRect>) {
                    params.box = scene::ir::Box{item.x1, item.y1, item.x2, item.y2};
                }
            },
            command.params);
        kept.push_back(std::move(command));
        owners.push_back(command_owners[at]);
    }
    commands = std::move(kept);
    command_owners = std::move(owners);
}

// A span whose first command went loses its place, whatever follows it.
void remap_spans(Remap remap, std::vector<std::optional<helpers::CommandSpan>>& spans) {
    for (std::optional<helpers::CommandSpan>& span : spans) {
        if (!span) continue;
        if (survives(remap, span->first)) {
            span->first = static_cast<std::uint32_t>(*remap[span->first]);
        } else {
            span.reset();
        }
    }
}

// The optimiser keeps the survivors' order, so a group's survivors are
// still one ascending run.
void remap_vis_groups(Remap remap, std::vector<scene::ir::VisGroup>& groups) {
    for (scene::ir::VisGroup& group : groups) {
        const std::size_t end = std::min<std::size_t>(std::size_t{group.cmd_first} + group.cmd_count, remap.size());
        std::optional<std::size_t> first;
        std::uint16_t count = 0;
        for (std::size_t i = group.cmd_first; i < end; ++i) {
            if (!remap[i]) continue;
            if (!first) first = *remap[i];
            ++count;
        }
        group.cmd_first = static_cast<std::uint32_t>(first.value_or(0));
        group.cmd_count = count;
    }
}

void remap_render_effects(Remap remap,
                          std::map<std::uint32_t, std::vector<scene::ir::RenderEffect>>& effects) {
    std::map<std::uint32_t, std::vector<scene::ir::RenderEffect>> moved;
    for (auto& [command, list] : effects) {
        if (!survives(remap, command)) continue;
        moved.insert_or_assign(static_cast<std::uint32_t>(*remap[command]), std::move(list));
    }
    effects = std::move(moved);
}

void remap_bind_refs(Remap remap, context::DynamicLowerContext& ctx) {
    for (scene::ir::BindEntry& entry : ctx.binds) {
        std::size_t kept = 0;
        for (const std::uint32_t ref : entry.cmd_refs) {
            if (survives(remap, ref)) entry.cmd_refs[kept++] = static_cast<std::uint32_t>(*remap[ref]);
        }
        entry.cmd_refs.resize(kept);
    }
    context::write_command_refs(ctx);
}

// Command effects follow their command; a record whose command went keeps
// its old target, and a trailing partial record is dropped.
void remap_effect_targets(Remap remap, context::DynamicLowerContext& ctx) {
    const auto& record = format::layouts().qsb.effect_descriptor;
    const std::uint8_t command_kind = ctx.codes().effect_kind.command;
    std::vector<std::uint8_t>& table = ctx.effect_table;
    const std::size_t whole = table.size() / record.size_bytes * record.size_bytes;
    table.resize(whole);
    for (std::size_t base = 0; base < whole; base += record.size_bytes) {
        if (*binary::get_field<std::uint8_t>(table, base, record.kind) != command_kind) continue;
        const std::uint32_t target = *binary::get_field<std::uint32_t>(table, base, record.target);
        if (!survives(remap, target)) continue;
        // A command only moves down the list, so its new index fits where the old one did.
        binary::RecordWriter(table, base).put(record.target, static_cast<std::uint32_t>(*remap[target]));
    }
}

std::vector<opt::PassItem> make_items(std::span<const DrawCommand> commands,
                                      std::span<const std::size_t> command_owners,
                                      const context::DynamicLowerContext& ctx, std::span<const json::Value> objects,
                                      std::span<const std::uint8_t> container_flags, ScreenBackground background,
                                      const std::set<std::size_t>& moving) {
    const std::vector<std::uint8_t> marks = command_marks(ctx, commands.size());
    const std::optional<std::uint32_t> screen =
        background.present ? std::optional<std::uint32_t>(background.color) : std::nullopt;
    const std::vector<Ancestry> ancestries = object_ancestries(objects, container_flags, moving);
    std::vector<opt::PassItem> items;
    items.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        opt::PassItem item = helpers::pass_command(commands[i], i, screen);
        if (marks[i] & kChanges) {
            item.dynamic = true;
            item.occluder = false;
        } else if (marks[i] & kInGroup) {
            item.occluder = false;
        }
        const std::size_t owner = command_owners[i];
        if (owner < objects.size()) {
            item.owner = ancestries[owner].owner;
            item.global = ancestries[owner].moving;
            item.layer = json::member(objects[owner], "__qen_overlay") != nullptr ? 1 : 0;
        } else {
            // No object to look at; only the owner index itself can be a mover.
            item.global = moving.contains(owner);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::vector<opt::PassItem> overlay_items(std::span<const DrawCommand> commands,
                                         std::span<const std::size_t> command_owners,
                                         const context::DynamicLowerContext& ctx, std::span<const json::Value> objects,
                                         std::span<const std::uint8_t> container_flags, ScreenBackground background) {
    return make_items(commands, command_owners, ctx, objects, container_flags, background, moving_objects(ctx));
}

void apply_command_remap(std::span<const opt::PassItem> survivors, std::span<const std::optional<std::size_t>> remap,
                         std::vector<DrawCommand>& commands, std::vector<std::size_t>& command_owners,
                         std::vector<std::optional<helpers::CommandSpan>>& spans, context::DynamicLowerContext& ctx) {
    rebuild_commands(survivors, commands, command_owners);
    remap_spans(remap, spans);
    remap_vis_groups(remap, ctx.vis_groups);
    remap_render_effects(remap, ctx.render_effects);
    remap_bind_refs(remap, ctx);
    remap_effect_targets(remap, ctx);
}

lower::OverlayCounts apply_overlay_passes(const lower::LowerOptions& options, std::vector<DrawCommand>& commands,
                                          std::vector<std::size_t>& command_owners,
                                          std::vector<std::optional<helpers::CommandSpan>>& spans,
                                          context::DynamicLowerContext& ctx, std::span<const json::Value> objects,
                                          std::span<const std::uint8_t> container_flags, ScreenBackground background) {
    const std::set<std::size_t> moving = moving_objects(ctx);
    opt::PassSwitches switches{options.occlusion_cull, options.background_fill_cull, options.rect_merge};
    if (!moving.empty() || has_sliding_container(objects)) switches.background_fill_cull = false;
    if (!switches.occlusion_cull && !switches.background_fill_cull && !switches.rect_merge) return {};

    std::vector<opt::PassItem> items =
        make_items(commands, command_owners, ctx, objects, container_flags, background, moving);
    const std::size_t count = items.size();
    const opt::RemappedPasses run = opt::run_passes_with_remap(items, switches);
    const lower::OverlayCounts counts{run.stats.occlusion_culled, run.stats.background_culled,
                                      run.stats.rects_merged};
    // Every command kept its place: nothing that names one needs a change.
    if (items.size() == count) return counts;
    apply_command_remap(items, run.remap, commands, command_owners, spans, ctx);
    return counts;
}

}  // namespace qenc::props
