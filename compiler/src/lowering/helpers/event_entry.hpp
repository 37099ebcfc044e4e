#pragma once
// The one reading of an authored event entry: the keys it is read by, its
// trigger and action with their defaults, whether a navigation lands without
// animation, and what it addresses (an object by index or by name, a bind,
// another scene). The event lowering encodes what this reading accepts and
// says what it refuses; the gathering of visibility targets takes the
// objects that the accepted entries show and hide; the lint names every key
// of an entry that this reading does not read. Kept below the event
// lowering so that the visibility helpers can read entries the same way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "lowering/context/codes.hpp"
#include "lowering/context/object_lookup.hpp"

namespace qenc::context {

using EventCodes = decltype(WireCodes::event);
using ActionCodes = decltype(WireCodes::action);

// The members of an entry, each taken from the key kEventEntryKeys names for
// it; absent keys are null.
struct EventEntry {
    const json::Value* action = nullptr;
    const json::Value* animated = nullptr;
    const json::Value* arg = nullptr;
    const json::Value* callback = nullptr;
    const json::Value* event = nullptr;
    const json::Value* param = nullptr;
    const json::Value* scene = nullptr;
    const json::Value* target = nullptr;
    const json::Value* target_idx = nullptr;
    const json::Value* target_name = nullptr;
    const json::Value* value = nullptr;
};

struct EventEntryKey {
    std::string_view key;
    const json::Value* EventEntry::*member;
};

// Every key an entry is read by, in byte order: the only place an entry's
// keys are named.
inline constexpr std::array<EventEntryKey, 11> kEventEntryKeys{{
    {"action", &EventEntry::action},
    {"animated", &EventEntry::animated},
    {"arg", &EventEntry::arg},
    {"callback", &EventEntry::callback},
    {"event", &EventEntry::event},
    {"param", &EventEntry::param},
    {"scene", &EventEntry::scene},
    {"target", &EventEntry::target},
    {"target_idx", &EventEntry::target_idx},
    {"target_name", &EventEntry::target_name},
    {"value", &EventEntry::value},
}};

// The keys of kEventEntryKeys alone, in the same order.
inline constexpr std::array<std::string_view, kEventEntryKeys.size()> kEventEntryKeyNames = [] {
    std::array<std::string_view, kEventEntryKeys.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kEventEntryKeys[i].key;
    return names;
}();

// Whether an entry is read by `key`.
bool is_event_entry_key(std::string_view key);

// The members of `event` (a JSON object) by kEventEntryKeys.
EventEntry read_event_entry(const json::Value& event);

// Moves member `key` of `object` up by `shift` when it is a non-negative
// integer (an object index); any other value stays.
void shift_object_index(json::Value& object, std::string_view key, std::uint64_t shift);

// Moves every object index of entry `event` (a JSON object: a non-negative
// integer "target" or "target_idx") up by `shift`, for objects put in front
// of the list the entry was written for; any other value stays.
void shift_event_indices(json::Value& event, std::uint64_t shift);

// The carriers of a linked compile's shared resources at the front of
// `objects`: the shift of every object index the scene wrote.
std::size_t registry_carriers_in_front(std::span<const json::Value> objects);

// Object `index` of `objects` as its author counted it, before the carriers
// in front moved it (a carrier keeps its own). A message that names an
// object by index names it so, the same whether the scene is built alone or
// linked beside others.
std::size_t written_object_index(std::span<const json::Value> objects, std::size_t index);

// Which bind an action drives on an object it addresses.
enum class Drives : std::uint8_t { nothing, visibility, text, color, value };

struct TriggerInfo {
    std::string_view name;
    std::uint8_t EventCodes::*code;
};

struct ActionInfo {
    std::string_view name;
    std::uint8_t ActionCodes::*code;
    Drives drives;
    bool navigation;

    bool is(std::uint8_t ActionCodes::*other) const { return code == other; }
};

// Whether `object` is a callback object: a non-empty string "callback",
// which makes "call" the default action of its entries.
bool is_callback_object(const json::Value& object);

// Why the reading refuses an entry: the error, and the key of the entry it
// is said at (".event", ".target", ...), appended to the entry's path.
struct EventFault {
    diagnostics::Diagnostic diagnostic;
    std::string_view key;
};

// An entry's trigger and action, read with their defaults ("click"; "call"
// on a callback object, else "toggle"), and whether a navigation lands
// without animation.
struct EventAction {
    EventEntry entry;
    const TriggerInfo* trigger = nullptr;
    const ActionInfo* action = nullptr;
    std::string_view action_name;  // as authored, or the default
    bool instant = false;
};

// What an entry addresses.
struct EventTargets {
    std::optional<std::size_t> index_key;   // an object index from "target" or "target_idx"
    const std::string* text = nullptr;      // a "target" string: a bind name
    const std::string* name = nullptr;      // a non-empty "target_name"
    const std::string* callback = nullptr;  // a non-empty "callback"
    std::optional<std::size_t> object;      // the object the action addresses (never for "call")
    bool has_scene = false;                 // a goto to another scene
    bool names_bind = false;                // a non-empty "target" string
};

// The first steps of the reading of `event` (a JSON object) on an object
// that is a callback object or not; `path` is the entry's path, which the
// messages of a refusal lead with.
std::expected<EventAction, EventFault> read_event_action(const json::Value& event, bool callback_object,
                                                         std::string_view path);

// What the entry read by `read` addresses among `objects` (the names found
// through `lookup`, made over the same list); the refusal when the keys that
// address it contradict each other or find nothing.
std::expected<EventTargets, EventFault> read_event_targets(const EventAction& read, bool callback_object,
                                                           std::span<const json::Value> objects,
                                                           ObjectLookup& lookup, std::string_view path);

}  // namespace qenc::context
