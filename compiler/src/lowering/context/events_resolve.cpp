// The late pass over action target binds: an event may name a bind that an
// object later in the list registers, so the names kept on the actions are
// looked up once every object is lowered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "lowering/context/context.hpp"
#include "unicode/text.hpp"

namespace qenc::context {

using diagnostics::Diagnostic;

namespace {

// Object lists never come near 2^32 entries; the path keeps the exact index.
std::uint32_t object_index(std::size_t object) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(object, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void DynamicLowerContext::resolve_action_target_binds(std::vector<Diagnostic>& out,
                                                      const std::optional<std::filesystem::path>& file) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
        scene::ir::ActionEntry& action = actions[i];
        if (!action.target_name || action.target_bind != scene::ir::kNone16) continue;
        const std::string& name = *action.target_name;
        if (auto id = bind_ids.find(name); id != bind_ids.end()) {
            action.target_bind = id->second;
            if (i < behavior_targets.size()) {
                const auto slot = state_slots.find(name);
                behavior_targets[i].property = slot != state_slots.end() ? slot->second : scene::ir::kNone16;
            }
            continue;
        }
        Diagnostic diagnostic = Diagnostic::error_with(
            "QENC-RS-ACTION-TARGET",
            fmt::format("action target bind {} was not registered; target is a case-sensitive bind name, not an "
                        "object name; use target_name to address an object",
                        text::quoted(name)));
        // Entries of a goto expansion have no source: code, message and file only.
        if (auto source = action_sources.find(i); source != action_sources.end()) {
            diagnostic = std::move(diagnostic)
                             .at_path(source->second.path)
                             .at_object(object_index(source->second.object), "events");
        }
        if (file) diagnostic.file = files::display_path(*file);
        out.push_back(std::move(diagnostic));
    }
}

}  // namespace qenc::context
