// The bind table's last passes: command references from the finished
// commands, then wire bind ids in byte order of the names.

#include <algorithm>

#include <fmt/format.h>

#include "core/bytes.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {

// Ties binds to the commands they affect and gives them their wire ids. The references are first
// collected per state slot from the scene commands. The binds are then renumbered and sorted, and
// the pool is written from the sorted entries, so its layout follows the final bind order. Actions
// that name a bind or carry a bind id are updated in the same pass, and the old-to-new map is
// returned for tables that still hold old ids.
void write_command_refs(DynamicLowerContext& ctx) {
    ctx.cmd_ref_pool.clear();
    for (scene::ir::BindEntry& entry : ctx.binds) {
        entry.cmd_list_off =
            ctx.narrow<std::uint32_t>(ctx.cmd_ref_pool.size(), "command reference pool size").value_or(0xFFFFFFFFu);
        for (const std::uint32_t ref : entry.cmd_refs) bytes::append_le(ctx.cmd_ref_pool, ref);
    }
}

void DynamicLowerContext::rebuild_bind_command_refs(std::span<const scene::ir::DrawCommand> commands,
                                                    std::size_t command_count, std::size_t template_command_count) {
    // Template-local commands sit at the end and are left out: with 10 commands, 3 of them
    // template-local, indices 0 to 6 are scanned.
    const std::size_t scene_count =
        std::min(scene_command_count(command_count, template_command_count), commands.size());
    std::map<std::uint16_t, std::vector<std::uint32_t>> by_slot;
    for (std::size_t index = 0; index < scene_count; ++index) {
        if (const auto state = command_state(commands[index])) {
            by_slot[*state].push_back(static_cast<std::uint32_t>(index));
        }
    }
    for (scene::ir::BindEntry& entry : binds) {
        entry.cmd_refs.clear();
        // A visibility bind ends with an empty list, even when commands use its slot.
        if (entry.bind_type == codes_.bind_type.visible) continue;
        // Binds that share a slot each get their own copy of the full list, which is ascending
        // because the commands were scanned in order.
        if (auto found = by_slot.find(entry.state_slot); found != by_slot.end()) entry.cmd_refs = found->second;
    }
}

std::expected<BindRemap, ContextError> DynamicLowerContext::finalize_binds() {
    // bind_ids is ordered by name bytes already: a name's position is its new id.
    BindRemap remap;
    NameMap<std::uint16_t> renumbered;
    std::size_t position = 0;
    for (const auto& [name, id] : bind_ids) {
        const std::uint16_t next =
            narrow<std::uint16_t>(position++, "scene bind count").value_or(scene::ir::kNone16);
        // Two names on one id: the later name wins, as in an inverted map.
        remap[id] = next;
        // The walk is in key order, so the end is the right hint for each insertion.
        renumbered.emplace_hint(renumbered.end(), name, next);
    }

    for (scene::ir::BindEntry& entry : binds) {
        const auto found = remap.find(entry.bind_id);
        if (found == remap.end()) {
            return std::unexpected(
                ContextError::internal(fmt::format("bind entry with id {} has no bind name", entry.bind_id)));
        }
        entry.bind_id = found->second;
    }
    // The stable sort keeps entries that share a bind id in their previous relative order.
    std::stable_sort(binds.begin(), binds.end(), [](const scene::ir::BindEntry& a, const scene::ir::BindEntry& b) {
        return a.bind_id < b.bind_id;
    });
    bind_ids = std::move(renumbered);

    // This has to follow the sort, since offsets are handed out in entry order.
    write_command_refs(*this);

    for (std::size_t index = 0; index < actions.size(); ++index) {
        scene::ir::ActionEntry& action = actions[index];
        // A name kept beside the entry renumbers it like a target name does.
        const std::string* name = action.target_name ? &*action.target_name : nullptr;
        if (!name) {
            if (auto kept = action_bind_names.find(index); kept != action_bind_names.end()) name = &kept->second;
        }
        // The lookup uses the renumbered table; a name that is no longer in it leaves target_bind
        // as it was.
        if (name) {
            if (auto found = bind_ids.find(*name); found != bind_ids.end()) action.target_bind = found->second;
        }
        // The first two bytes of these params hold an old bind id, so it goes through the remap
        // and not through a name. The size check keeps the read inside the params.
        if (action.action == codes_.action.animate_toggle && action.params.size() >= 2) {
            const std::uint16_t old = *bytes::read_le<std::uint16_t>(action.params, 0);
            if (auto found = remap.find(old); found != remap.end()) bytes::store_le(action.params, 0, found->second);
        }
    }
    return remap;
}

}  // namespace qenc::context
