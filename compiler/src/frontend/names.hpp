#pragma once
// References between objects: parents given by name become parent indices,
// drawers must come before everything inside them, and the scene's
// top-level "actions" move onto the objects that raise them.
//
// A parent name resolves to the last object carrying that name, while a
// top-level action attaches to the first: both follow what authors of
// earlier scenes relied on, so neither may change.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/composite.hpp"
#include "json/json.hpp"
#include "lowering/helpers/event_entry.hpp"

namespace qenc::frontend {

// The key of a top-level action that names the object it is attached to.
inline constexpr std::string_view kActionSourceKey = "src_name";

// Every key a top-level action is read by: the name of its source, then
// the keys of the event entry it becomes.
inline constexpr std::array<std::string_view, context::kEventEntryKeyNames.size() + 1> kSceneActionKeys = [] {
    std::array<std::string_view, context::kEventEntryKeyNames.size() + 1> keys{};
    keys[0] = kActionSourceKey;
    for (std::size_t i = 0; i < context::kEventEntryKeyNames.size(); ++i) keys[i + 1] = context::kEventEntryKeyNames[i];
    return keys;
}();

// Every object whose "parent_name" is a string gets "parent" set to the
// index of the last object whose "name" is that string, and loses
// "parent_name". An unknown name is reported ("QENC-RS-PARENT-NAME", at the
// object's "parent_name": path, object index and property) and leaves the
// object unchanged; a "parent_name" that is not a string is left alone.
void resolve_parent_names(std::vector<json::Value>& objects, Diagnostics& diagnostics);

// Reports ("QENC-RS-DRAWER-ORDER", with its JSON path) every object that
// has a drawer ancestor at its own index or later. Each (object, drawer)
// pair is reported once, also under a parent cycle; the cycle itself is
// the parent check's to report. Changes nothing.
void check_drawer_order(const std::vector<json::Value>& objects, Diagnostics& diagnostics);

// Appends a copy of every top-level action, without its "src_name", to the
// "events" of the first object whose "name" equals that "src_name"; the
// copy is marked with the action's position (kSceneActionKey).
// `actions` is the scene's "actions" value (nullptr when absent); anything
// but an array is ignored. A source whose "events" is not an array drops
// the action silently.
void attach_scene_actions(const json::Value* actions, std::vector<json::Value>& objects, Diagnostics& diagnostics);

// Findings about an event entry that a top-level action became
// ("$.objects[i].events[j]...", `objects` numbered as there), or about the
// entry as a whole ("$.objects[i].events[j]"), said at the action instead:
// path and leading message "$.actions[k]...", without
// object index or property, with the range of that place in `text`, the
// scene text. Other findings are left as they are.
void place_on_scene_actions(std::span<diagnostics::Diagnostic> diagnostics, std::span<const json::Value> objects,
                            std::string_view text);

}  // namespace qenc::frontend
