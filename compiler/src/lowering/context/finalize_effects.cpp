// Passes over the property and effect tables: copies inherit the effects of
// their sources, theme colours get their descriptors, visibility groups take
// their wire order, and every slot's descriptors merge into one.

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "binary/record.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {

namespace {

// Rewrites the property and effect tables, where a property descriptor owns a span of effect
// descriptors given by a first index and a count. Because spans are plain indices, a pass that
// changes effects decodes the old table, clears it, and writes the effects again while setting new
// spans. Copies are added to spans and bind references, theme slots gain descriptors, visibility
// groups are reordered with their targets, and finally the descriptors are merged per slot. The
// merge reads what the earlier passes wrote, and it stores bind ids that are still to be remapped.
const auto& property_record() { return format::layouts().qsb.property_descriptor; }

// The span of the descriptor at `base`: [begin, end) in `pairs`, cut at its end.
std::pair<std::size_t, std::size_t> span_of(std::span<const std::uint8_t> table, std::size_t base,
                                            std::size_t pair_count) {
    const auto& record = property_record();
    const std::uint64_t first = *binary::get_field<std::uint32_t>(table, base, record.effect_first);
    const std::uint64_t count = *binary::get_field<std::uint32_t>(table, base, record.effect_count);
    const std::size_t begin = static_cast<std::size_t>(std::min<std::uint64_t>(first, pair_count));
    // The sum is made in 64 bits so that a large first index cannot wrap. With 10 pairs, first 8
    // and count 5 give [8, 10), and first 12 gives the empty span [10, 10).
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(first + count, pair_count));
    return {begin, end};
}

template <class Visit>
void for_each_descriptor(std::span<const std::uint8_t> table, Visit&& visit) {
    const std::size_t size = property_record().size_bytes;
    // A trailing piece shorter than one descriptor is not visited, so the visitor can read a whole
    // record at `base`.
    for (std::size_t base = 0; base + size <= table.size(); base += size) visit(base);
}

// Rebuilds the effect table one property descriptor at a time: each run of
// equal kinds in a span is taken once, with every target of that kind in the
// span put through `map` (which appends the targets it stands for), sorted
// and without repeats. Effects no span covers are dropped.
template <class Map>
void rebuild_spans(DynamicLowerContext& ctx, Map&& map) {
    const auto& record = property_record();
    // The pairs are decoded before the table is cleared, because the old spans index into this
    // copy while the new table grows.
    const std::vector<EffectPair> pairs = decode_effect_descriptors(ctx.effect_table);
    ctx.effect_table.clear();
    std::vector<std::uint32_t> targets;
    for_each_descriptor(ctx.property_table, [&](std::size_t base) {
        const auto [begin, end] = span_of(ctx.property_table, base, pairs.size());
        // The count before the first push is the index where this descriptor's new span starts.
        const std::uint32_t first = ctx.effect_count();
        std::uint32_t written = 0;
        // For example, a span with kind 1 on targets 5, 3, 5 and then kind 2 on target 7, under a
        // map that keeps targets, becomes (3, 1), (5, 1), (7, 2) with a written count of 3.
        for (std::size_t run = begin; run < end;) {
            const std::uint8_t kind = pairs[run].kind;
            targets.clear();
            for (std::size_t i = begin; i < end; ++i) {
                if (pairs[i].kind == kind) map(pairs[i], targets);
            }
            std::sort(targets.begin(), targets.end());
            targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
            for (const std::uint32_t target : targets) ctx.push_effect_descriptor(target, kind);
            written += static_cast<std::uint32_t>(targets.size());
            while (run < end && pairs[run].kind == kind) ++run;
        }
        // The two span fields are overwritten in place. The property table keeps its size, so the
        // walk over it stays valid and the other fields are untouched.
        binary::RecordWriter writer(ctx.property_table, base);
        writer.put(record.effect_first, first).put(record.effect_count, written);
    });
}

// A multimap of copy lists, values in list order.
template <class T>
std::map<T, std::vector<T>> copies_by_source(std::span<const std::pair<T, T>> copies) {
    std::map<T, std::vector<T>> by_source;
    for (const auto& [source, copy] : copies) by_source[source].push_back(copy);
    return by_source;
}

}  // namespace

std::vector<EffectPair> decode_effect_descriptors(std::span<const std::uint8_t> bytes) {
    const auto& record = format::layouts().qsb.effect_descriptor;
    std::vector<EffectPair> pairs;
    pairs.reserve(bytes.size() / record.size_bytes);
    // Bytes after the last whole descriptor are ignored.
    for (std::size_t base = 0; base + record.size_bytes <= bytes.size(); base += record.size_bytes) {
        pairs.push_back(EffectPair{*binary::get_field<std::uint32_t>(bytes, base, record.target),
                                   *binary::get_field<std::uint8_t>(bytes, base, record.kind)});
    }
    return pairs;
}

void DynamicLowerContext::extend_targets_to_copies(std::span<const CommandCopy> command_copies,
                                                   std::span<const GroupCopy> group_copies) {
    // Copies are added in three places: the effect spans, the command references of the binds, and
    // the render effects. The first two look up direct copies of a target, so a copy of a copy has
    // to be listed under the original source as well to be reached.
    if (command_copies.empty() && group_copies.empty()) return;
    const auto commands = copies_by_source(command_copies);
    const auto groups = copies_by_source(group_copies);

    rebuild_spans(*this, [&](const EffectPair& pair, std::vector<std::uint32_t>& out) {
        // The source stays a target next to its copies: if command 4 was copied to 20 and 31, a
        // command effect on 4 becomes effects on 4, 20 and 31.
        out.push_back(pair.target);
        if (pair.kind == codes_.effect_kind.command) {
            if (auto found = commands.find(pair.target); found != commands.end()) {
                out.insert(out.end(), found->second.begin(), found->second.end());
            }
        } else if (pair.kind == codes_.effect_kind.vis_group && pair.target <= 0xFFFFu) {
            // Group ids are 16 bits wide. Without the range check above, a target such as 0x10002
            // would be cut to 2 and pick up the copies of an unrelated group.
            if (auto found = groups.find(static_cast<std::uint16_t>(pair.target)); found != groups.end()) {
                out.insert(out.end(), found->second.begin(), found->second.end());
            }
        }
    });

    for (scene::ir::BindEntry& entry : binds) {
        std::vector<std::uint32_t> refs;
        refs.reserve(entry.cmd_refs.size());
        for (const std::uint32_t ref : entry.cmd_refs) {
            refs.push_back(ref);
            if (auto found = commands.find(ref); found != commands.end()) {
                refs.insert(refs.end(), found->second.begin(), found->second.end());
            }
        }
        // Copies were inserted right behind their source, so the list has to be put back in
        // ascending order, and a command reached twice is kept once.
        std::sort(refs.begin(), refs.end());
        refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
        entry.cmd_refs = std::move(refs);
    }

    if (render_effects.empty()) return;
    for (const auto& [source, copy] : command_copies) {
        const auto found = render_effects.find(source);
        if (found == render_effects.end()) continue;
        // Copied first: the copy's own entry may be inserted into the map.
        std::vector<scene::ir::RenderEffect> list = found->second;
        // The source's list replaces whatever list the copy already had; the two are not joined.
        render_effects[copy] = std::move(list);
    }
}

std::expected<void, ContextError> DynamicLowerContext::describe_theme_properties(
    std::span<const scene::ir::DrawCommand> commands) {
    if (theme_slots.empty()) return {};
    // Commands per slot, gathered once for every key.
    std::map<std::uint16_t, std::vector<std::uint32_t>> by_slot;
    // Seeding the map with the theme slots first lets the scans below ignore commands and effects
    // on other slots.
    for (const auto& [key, slot] : theme_slots) by_slot.try_emplace(slot);
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const std::optional<std::uint16_t> state = command_state(commands[index]);
        if (!state) continue;
        if (auto found = by_slot.find(*state); found != by_slot.end()) {
            found->second.push_back(static_cast<std::uint32_t>(index));
        }
    }
    // A command can also depend on a theme slot through a render effect, whose property is a state
    // slot. Such commands are added even when their own state slot is another one.
    for (const auto& [command, effects] : render_effects) {
        for (const scene::ir::RenderEffect& effect : effects) {
            if (auto found = by_slot.find(effect.property); found != by_slot.end()) found->second.push_back(command);
        }
    }
    for (const auto& [key, slot] : theme_slots) {
        const auto bind = theme_binds.find(key);
        if (bind == theme_binds.end()) {
            return std::unexpected(ContextError::internal(fmt::format("theme slot {} has no theme bind", slot)));
        }
        std::vector<std::uint32_t>& set = by_slot[slot];
        // A command that uses the slot both as its state and in a render effect was gathered
        // twice, and this keeps it once.
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        // Taken before the pushes, so the descriptor's span covers exactly the effects appended
        // for this key.
        const std::uint32_t first = effect_count();
        for (const std::uint32_t command : set) push_effect_descriptor(command, codes_.effect_kind.command);
        // The largest 32-bit value as maximum sets no limit of its own, because the merge keeps
        // the smaller maximum of a slot.
        push_property_descriptor(slot, bind->second, codes_.state_kind.color, first,
                                 static_cast<std::uint32_t>(set.size()), 0xFFFFFFFFu);
    }
    return {};
}

void DynamicLowerContext::merge_property_descriptors(std::size_t scene_command_count) {
    if (property_table.empty()) return;
    struct Group {
        std::uint8_t kind = 0;
        std::uint32_t max = 0xFFFFFFFFu;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> pairs;  // (kind, target), sorted at the end
    };
    const auto& record = property_record();
    const std::vector<EffectPair> decoded = decode_effect_descriptors(effect_table);
    // The ordered map makes the merged descriptors come out in ascending slot order.
    std::map<std::uint16_t, Group> groups;
    for_each_descriptor(property_table, [&](std::size_t base) {
        const std::uint16_t slot = *binary::get_field<std::uint16_t>(property_table, base, record.state_slot);
        const std::uint8_t kind = *binary::get_field<std::uint8_t>(property_table, base, record.kind);
        const std::uint32_t max = *binary::get_field<std::uint32_t>(property_table, base, record.max_value);
        // The first descriptor of a slot decides its kind.
        Group& group = groups.try_emplace(slot, Group{kind, 0xFFFFFFFFu, {}}).first->second;
        // The tightest limit wins: maxima of 0xFFFFFFFF and 100 on one slot give 100.
        group.max = std::min(group.max, max);
        const auto [begin, end] = span_of(property_table, base, decoded.size());
        for (std::size_t i = begin; i < end; ++i) group.pairs.emplace_back(decoded[i].kind, decoded[i].target);
    });
    // Descriptor kinds are read back as one byte, so the codes are cut to the same width here.
    const auto color_kind = static_cast<std::uint8_t>(codes_.state_kind.color & 0xFFu);
    const auto value_kind = static_cast<std::uint8_t>(codes_.state_kind.value & 0xFFu);
    // The map is ordered by command index, so the loop can stop at the first template-local
    // command.
    for (auto it = render_effects.begin(); it != render_effects.end() && it->first < scene_command_count; ++it) {
        for (const scene::ir::RenderEffect& effect : it->second) {
            const std::uint8_t kind = effect.kind == codes_.render_effect_kind.color ? color_kind : value_kind;
            // The kind derived from the render effect matters just for a slot that has no group
            // yet; an existing group keeps its kind.
            Group& group = groups.try_emplace(effect.property, Group{kind, 0xFFFFFFFFu, {}}).first->second;
            group.pairs.emplace_back(codes_.effect_kind.command, it->first);
        }
    }
    // Each slot's legacy bind: its first bind entry.
    std::map<std::uint16_t, std::uint16_t> legacy;
    // These are the ids from before finalize_binds; encode_property_table translates them with the
    // remap that pass returns.
    for (const scene::ir::BindEntry& entry : binds) legacy.try_emplace(entry.state_slot, entry.bind_id);

    // Clearing is possible here because the groups already hold what is needed from both tables.
    property_table.clear();
    effect_table.clear();
    for (auto& [slot, group] : groups) {
        // Sorting by kind and then target puts effects of one kind next to each other, so (2, 1),
        // (1, 9), (2, 1), (1, 4) becomes (1, 4), (1, 9), (2, 1).
        std::sort(group.pairs.begin(), group.pairs.end());
        group.pairs.erase(std::unique(group.pairs.begin(), group.pairs.end()), group.pairs.end());
        const auto bind = legacy.find(slot);
        // effect_count() is read before this group's effects are pushed, so it is the index of the
        // first of them.
        push_property_descriptor(slot, bind != legacy.end() ? bind->second : scene::ir::kNone16, group.kind,
                                 effect_count(), static_cast<std::uint32_t>(group.pairs.size()), group.max);
        for (const auto& [kind, target] : group.pairs) push_effect_descriptor(target, kind);
    }
}

void DynamicLowerContext::finalize_vis_groups() {
    // Two numberings are made here. A group's id is its rank, while effects end up pointing at its
    // position in span order. Take a value group over commands 0 to 9 and a visibility-property
    // group over 5 and 6: the first gets id 1 at position 0, the second id 0 at position 1.
    if (vis_groups.empty()) return;
    const std::size_t n = vis_groups.size();
    std::vector<std::uint16_t> old_ids(n);
    // The old ids are saved before the ranks overwrite them, since the effect table still refers
    // to groups by these.
    for (std::size_t i = 0; i < n; ++i) old_ids[i] = vis_groups[i].group_id;
    // Rank: visibility-property groups before value groups, each in registration order.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return !vis_groups[a].by_value && vis_groups[b].by_value; });
    for (std::size_t rank = 0; rank < n; ++rank) {
        vis_groups[order[rank]].group_id =
            narrow<std::uint16_t>(rank, "scene visibility group count").value_or(scene::ir::kNone16);
    }
    // Span order: first command, longer span first, then rank.
    std::vector<std::size_t> rank_of(n);
    // The ranks are kept aside because the next sort rearranges `order`, which held them until
    // now.
    for (std::size_t rank = 0; rank < n; ++rank) rank_of[order[rank]] = rank;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const scene::ir::VisGroup& x = vis_groups[a];
        const scene::ir::VisGroup& y = vis_groups[b];
        if (x.cmd_first != y.cmd_first) return x.cmd_first < y.cmd_first;
        // With equal starts the longer span goes first, so an enclosing group comes before one
        // nested at its beginning.
        if (x.cmd_count != y.cmd_count) return x.cmd_count > y.cmd_count;
        return rank_of[a] < rank_of[b];
    });
    std::vector<scene::ir::VisGroup> sorted;
    sorted.reserve(n);
    std::map<std::uint16_t, std::uint16_t> position_of_old;
    for (std::size_t p = 0; p < n; ++p) {
        sorted.push_back(vis_groups[order[p]]);
        // A repeated old id points at its last group, as a map filled in order does.
        position_of_old[old_ids[order[p]]] =
            narrow<std::uint16_t>(p, "scene visibility group count").value_or(scene::ir::kNone16);
    }
    vis_groups = std::move(sorted);

    rebuild_spans(*this, [&](const EffectPair& pair, std::vector<std::uint32_t>& out) {
        if (pair.kind == codes_.effect_kind.vis_group && pair.target <= 0xFFFFu) {
            if (auto found = position_of_old.find(static_cast<std::uint16_t>(pair.target));
                found != position_of_old.end()) {
                out.push_back(found->second);
                return;
            }
        }
        // Effects of other kinds, and group targets with no known old id, keep their target.
        out.push_back(pair.target);
    });
}

}  // namespace qenc::context
