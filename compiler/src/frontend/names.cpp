/*
 * Links the objects of one flat list, in which a position serves as the object's identity. Names
 * are turned into indices by resolve_parent_names before check_drawer_order runs, because that
 * check reads only "parent" and would miss a parent still given by name. attach_scene_actions
 * stamps the action's position on the copy it appends, and place_on_scene_actions uses that stamp
 * to lead a finding about the copy back to the action. A bad name adds a finding to the caller's
 * list and the work goes on with the next entry.
 */
#include "frontend/names.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/component_findings.hpp"
#include "frontend/report.hpp"
#include "project/source_ranges.hpp"
#include "unicode/text.hpp"

namespace qenc::frontend {

namespace {

// The largest size_t fails the `a < n` test in check_drawer_order, so the walk up the parents ends
// here without a test of its own.
constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();

void report(Diagnostics& diagnostics, std::string_view code, std::string message) {
    diagnostics.push_back(diagnostics::Diagnostic::error_with(code, std::move(message)));
}

// An entry that fails this is skipped but keeps its place in the list, so the indices of the
// others do not shift.
bool takes_part(const json::Value& object) { return object.is_object() && !object.empty(); }

// The parent index for the drawer check; kNoParent when "parent" is not a
// non-negative integer.
std::size_t parent_of(const json::Value& object) {
    if (!takes_part(object)) return kNoParent;
    const std::optional<std::int64_t> parent = read_int(object, "parent");
    // The sign is tested before the cast: a negative parent would otherwise wrap to a huge
    // unsigned value.
    if (!parent || *parent < 0) return kNoParent;
    return static_cast<std::size_t>(*parent);
}

}  // namespace

// Takes two passes, so that a child may name a parent that comes later in the list.
void resolve_parent_names(std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    // The views point into the objects' "name" strings; only "parent" and
    // "parent_name" change below, which leaves those strings where they are.
    std::unordered_map<std::string_view, std::size_t> by_name;
    by_name.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!takes_part(objects[i])) continue;
        // Assignment overwrites an earlier entry, which makes the last object win: with "a" at 0
        // and 3, "parent_name": "a" gives parent 3.
        if (const std::optional<std::string_view> name = read_string(objects[i], "name")) by_name[*name] = i;
    }

    for (std::size_t i = 0; i < objects.size(); ++i) {
        json::Value& object = objects[i];
        if (!takes_part(object)) continue;
        const std::optional<std::string_view> name = read_string(object, "parent_name");
        if (!name) continue;
        const auto found = by_name.find(*name);
        if (found == by_name.end()) {
            // Placed at the key its message names, as a bad "parent" is.
            diagnostics.push_back(placed_error(
                "QENC-RS-PARENT-NAME",
                fmt::format("$.objects[{}].parent_name: unknown object name {}", i, text::quoted(*name))));
            continue;
        }
        object["parent"] = static_cast<std::int64_t>(found->second);
        // Erased last, because `name` views the string that goes away here.
        object.erase("parent_name");
    }
}

// Walks from each object up through its parents. With object 0 inside drawer 2, the walk from 0
// reaches a = 2; 2 is not below 0, so object 0 is reported.
void check_drawer_order(const std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    const std::size_t n = objects.size();
    std::vector<std::size_t> parents(n);
    for (std::size_t i = 0; i < n; ++i) parents[i] = parent_of(objects[i]);

    // visited[a] == i + 1 while the walk from i has passed ancestor a: a
    // walk ends at its first repeated ancestor, so a parent cycle costs one
    // round and reports each drawer on it once.
    std::vector<std::size_t> visited(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Stamping with i + 1 keeps 0 free for "not passed yet" and lets all walks share one
        // vector without clearing it. `a < n` also stops at a parent index past the list.
        for (std::size_t a = parents[i]; a < n && visited[a] != i + 1; a = parents[a]) {
            visited[a] = i + 1;
            const json::Value& ancestor = objects[a];
            // Passing over an ancestor does not end the walk, since a drawer further up may still
            // come too late. `a == i` occurs only under a cycle and counts as too late.
            if (a < i || !flow_layout::string_is(ancestor, "type", "drawer")) continue;
            const std::optional<std::string_view> name = read_string(ancestor, "name");
            const std::string drawer = name ? text::quoted(*name) : fmt::format("{}", a);
            std::string path = fmt::format("$.objects[{}].parent_name", i);
            std::string message = fmt::format(
                "{}: drawer {} must be authored before all of its descendants so paint and input order agree", path,
                drawer);
            diagnostics.push_back(
                diagnostics::Diagnostic::error_with("QENC-RS-DRAWER-ORDER", std::move(message)).at_path(path));
        }
    }
}

void attach_scene_actions(const json::Value* actions, std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    if (actions == nullptr || !actions->is_array()) return;
    for (std::size_t j = 0; j < actions->size(); ++j) {
        const json::Value& action = (*actions)[j];
        if (!action.is_object()) continue;
        const std::optional<std::string_view> source_name = read_string(action, kActionSourceKey);
        if (!source_name) {
            report(diagnostics, "QENC-RS-ACTIONS", fmt::format("$.actions[{}]: src_name is required", j));
            continue;
        }
        json::Value* source = nullptr;
        for (json::Value& object : objects) {
            // `source_name` holds a value here, so an object without a name, which reads as
            // nullopt, cannot match.
            if (takes_part(object) && read_string(object, "name") == source_name) {
                source = &object;
                break;
            }
        }
        if (source == nullptr) {
            report(diagnostics, "QENC-RS-ACTIONS",
                   fmt::format("$.actions[{}].src_name: unknown object {}", j, text::quoted(*source_name)));
            continue;
        }
        // The scene's own action stays as it is; only the copy loses its source key and gains the
        // position.
        json::Value copy = action;
        copy.erase(kActionSourceKey);
        copy[std::string(kSceneActionKey)] = j;
        // Only a missing "events" is created. An existing value of another kind is not
        // overwritten, and the test below then leaves it alone.
        if (!source->contains("events")) (*source)["events"] = json::Value::array();
        json::Value& events = (*source)["events"];
        if (events.is_array()) events.push_back(std::move(copy));
    }
}

// `objects` must still hold the marked event entries under the numbering the findings use, since
// the action is looked up through them.
void place_on_scene_actions(std::span<diagnostics::Diagnostic> diagnostics, std::span<const json::Value> objects,
                            std::string_view text) {
    std::optional<project::SourceIndex> index;
    for (diagnostics::Diagnostic& d : diagnostics) {
        const std::optional<NumberedPlace> at = numbered_place(d);
        if (!d.path || !at || at->index >= objects.size() || !at->rest.starts_with(".events[")) continue;
        // A key of the entry, or the entry as a whole.
        std::optional<project::EventKey> named = project::event_key_of(at->rest);
        // Tried only when no single key was recognised; the empty key then stands for the whole
        // entry.
        if (const auto whole = named ? std::nullopt : project::whole_event_of(at->rest)) {
            named = project::EventKey{*whole, {}};
        }
        const json::Value* events = named ? json::member(objects[at->index], "events") : nullptr;
        if (events == nullptr || !events->is_array() || named->event >= events->size()) continue;
        const std::optional<std::uint64_t> action = scene_action_of((*events)[named->event]);
        // An entry without a mark was written on the object itself, so its finding already points
        // at the right place.
        if (!action) continue;
        const std::string entry = fmt::format("$.objects[{}].events[{}]", at->index, named->event);
        const std::string place = fmt::format("$.actions[{}]", *action);
        d.path = named->key.empty() ? place : fmt::format("{}.{}", place, named->key);
        // With action 4 behind event 1 of object 2, a message starting "$.objects[2].events[1]"
        // starts "$.actions[4]" instead and keeps its remainder. A message that starts otherwise
        // is kept.
        if (d.message.starts_with(entry)) d.message = place + d.message.substr(entry.size());
        d.object_index.reset();
        d.property.reset();
        // Built for the first finding that moves and reused for the rest, so a list with nothing
        // to move does not pay for it.
        if (!index) index.emplace(text);
        project::locate_by_path(*index, std::span(&d, 1));
    }
}

}  // namespace qenc::frontend
