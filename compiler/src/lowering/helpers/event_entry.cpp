/*
 * Resolves an authored event entry in two stages, each stopping at its first fault.
 * read_event_action collects the entry's members through the key table and resolves trigger and
 * action against the two constant tables; read_event_targets takes that result with the object
 * list and works out what the action addresses. The results keep pointers and views into the event
 * JSON, so that JSON must outlive them. The remaining functions deal with the object indices an
 * entry holds: moving them up when objects are put in front, and turning them back into the
 * author's count for messages.
 */
#include "lowering/helpers/event_entry.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "unicode/text.hpp"
#include "widget/markers.hpp"

namespace qenc::context {

using diagnostics::Diagnostic;

namespace {

// Each row pairs an authored name with a pointer to member, not a number: the code itself is read
// later from an EventCodes value. "none" must be written out to be chosen, since an entry without
// an event gets "click".
constexpr std::array<TriggerInfo, 7> kTriggers{{
    {"none", &EventCodes::none},
    {"click", &EventCodes::click},
    {"press", &EventCodes::press},
    {"release", &EventCodes::release},
    {"long", &EventCodes::long_},
    {"value", &EventCodes::value},
    {"cancel", &EventCodes::cancel},
}};

// The authored actions; "back" is refused before this table is consulted.
constexpr std::array<ActionInfo, 19> kActions{{
    {"show", &ActionCodes::show, Drives::visibility, false},
    {"hide", &ActionCodes::hide, Drives::visibility, false},
    {"toggle", &ActionCodes::toggle, Drives::visibility, false},
    {"set_text", &ActionCodes::set_text, Drives::text, false},
    {"set_color", &ActionCodes::set_color, Drives::color, false},
    {"set_bg_color", &ActionCodes::set_color, Drives::color, false},
    {"set_opacity", &ActionCodes::set_opacity, Drives::nothing, false},
    {"call", &ActionCodes::call, Drives::nothing, false},
    {"goto", &ActionCodes::goto_, Drives::visibility, false},
    {"set_value", &ActionCodes::set_value, Drives::value, false},
    {"toggle_value", &ActionCodes::toggle_value, Drives::value, false},
    {"add_value", &ActionCodes::add_value, Drives::value, false},
    {"animate_toggle", &ActionCodes::animate_toggle, Drives::nothing, false},
    {"play_glow", &ActionCodes::play_glow, Drives::value, false},
    {"set_page", &ActionCodes::set_page, Drives::nothing, true},
    {"stack_push", &ActionCodes::stack_push, Drives::nothing, true},
    {"stack_pop", &ActionCodes::stack_pop, Drives::nothing, true},
    {"drawer_open", &ActionCodes::drawer_open, Drives::nothing, true},
    {"drawer_close", &ActionCodes::drawer_close, Drives::nothing, true},
}};

// Exact, case-sensitive search in table order. The returned pointer refers to the table itself, so
// a caller must pass a table that outlives it, as the two namespace-scope tables do.
template <class Info, std::size_t N>
const Info* find_named(const std::array<Info, N>& table, std::string_view name) {
    for (const Info& info : table) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

// Absent and wrongly typed values both give null, so callers that fall back to a default do so for
// either: an "event" of 5 is read as "click".
const std::string* as_string(const json::Value* value) {
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Differs from as_string in giving null for "" too, for keys where an empty name cannot serve as a
// name.
const std::string* non_empty(const json::Value* value) {
    const std::string* text = as_string(value);
    return text != nullptr && !text->empty() ? text : nullptr;
}

// The fault stores `key` as a view, so pass a string literal or other text that outlives the
// fault.
std::unexpected<EventFault> refuse(std::string_view code, std::string message, std::string_view key) {
    return std::unexpected(EventFault{Diagnostic::error_with(code, std::move(message)), key});
}

// "QENC-RS-ACTION-TARGET" at `key`, the entry's path leading its message.
std::unexpected<EventFault> target_fault(std::string_view path, std::string_view key, std::string_view problem) {
    return refuse("QENC-RS-ACTION-TARGET", fmt::format("{}: {}", path, problem), key);
}

}  // namespace

bool is_event_entry_key(std::string_view key) {
    return std::ranges::find(kEventEntryKeyNames, key) != kEventEntryKeyNames.end();
}

// Walks the table and writes through each row's member pointer, so a new key needs a field in
// EventEntry and a row, with no change here. A key holding JSON null gives a non-null pointer and
// counts as present in later checks.
EventEntry read_event_entry(const json::Value& event) {
    EventEntry entry;
    for (const EventEntryKey& row : kEventEntryKeys) entry.*row.member = json::member(event, row.key);
    return entry;
}

void shift_object_index(json::Value& object, std::string_view key, std::uint64_t shift) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return;
    // The member is known to exist here, so the assignment overwrites it and cannot add a key. The
    // addition saturates because a wrapped sum would be a small index naming an unrelated object.
    if (const auto index = json::as_u64(*value)) object[std::string(key)] = num::sat_add<std::uint64_t>(*index, shift);
}

// With a shift of 3, a "target" of 2 becomes 5, while a "target" string is a bind name and stays.
// "target_name" needs no shift because it is looked up by name.
void shift_event_indices(json::Value& event, std::uint64_t shift) {
    shift_object_index(event, "target", shift);
    shift_object_index(event, "target_idx", shift);
}

// Counts only the unbroken run at the front: a carrier after the first ordinary object is not
// included. An empty list gives 0, and a list made up of carriers gives its size.
std::size_t registry_carriers_in_front(std::span<const json::Value> objects) {
    return static_cast<std::size_t>(std::ranges::find_if_not(objects, widget::is_registry_carrier) - objects.begin());
}

std::size_t written_object_index(std::span<const json::Value> objects, std::size_t index) {
    const std::size_t carriers = registry_carriers_in_front(objects);
    // With two carriers in front, index 5 is reported as 3, while index 1 is a carrier and stays
    // 1. The test also keeps the unsigned subtraction from going below zero.
    return index >= carriers ? index - carriers : index;
}

bool is_callback_object(const json::Value& object) { return non_empty(json::member(object, "callback")) != nullptr; }

// Checks run in a fixed order: event, action, then animated, so an entry with several faults
// reports the earliest. `callback_object` matters only when no action string is written. Target
// keys are not judged here; that needs the object list and the action resolved by this step.
std::expected<EventAction, EventFault> read_event_action(const json::Value& event, bool callback_object,
                                                         std::string_view path) {
    EventAction read;
    read.entry = read_event_entry(event);
    const EventEntry& entry = read.entry;

    const std::string* event_name = as_string(entry.event);
    // A default applies only when there is no string at all. An empty "event" string is still a
    // string, so it goes to the lookup and is refused as unknown.
    const std::string_view trigger_name = event_name != nullptr ? std::string_view(*event_name) : "click";
    read.trigger = find_named(kTriggers, trigger_name);
    if (read.trigger == nullptr) {
        return refuse("QENC-RS-UNKNOWN-EVENT",
                      fmt::format("{}.event: unknown event {}", path, text::quoted(trigger_name)), ".event");
    }

    const std::string* action_text = as_string(entry.action);
    read.action_name = action_text != nullptr ? std::string_view(*action_text) : (callback_object ? "call" : "toggle");
    // Has to come before the lookup: the table has no "back" row, so the entry would otherwise get
    // the general unknown-action error without the advice on what to use instead.
    if (read.action_name == "back") {
        return refuse("QENC-RS-ACTION-BACK",
                      "action back is not dispatched by the public runtime; use action call with callback back, or "
                      "stack_pop for a StackView",
                      ".action");
    }
    read.action = find_named(kActions, read.action_name);
    if (read.action == nullptr) {
        return refuse("QENC-RS-UNKNOWN-ACTION",
                      fmt::format("{}.action: unknown action {}", path, text::quoted(read.action_name)), ".action");
    }

    if (const json::Value* animated = entry.animated) {
        // Presence alone is refused on other actions, so even "animated": false on a "show" is an
        // error.
        if (!read.action->navigation) {
            return refuse("QENC-RS-ANIMATED",
                          fmt::format("{}.animated: animated is only valid on set_page, stack_push, stack_pop, "
                                      "drawer_open and drawer_close",
                                      path),
                          ".animated");
        }
        if (!animated->is_boolean()) {
            return refuse("QENC-RS-ANIMATED", fmt::format("{}.animated: expected bool", path), ".animated");
        }
        // The sense is inverted: "animated": false sets instant to true. Without the key, instant
        // keeps its false default and the navigation is animated.
        read.instant = !animated->get<bool>();
    }
    return read;
}

// `read` must come from a successful read_event_action, since its action pointer is dereferenced
// unchecked, and `callback_object` should be the same value given there. The order is: parse the
// target keys, resolve them to an object, check callback and scene, then apply what the action
// requires. Later checks rely on found.object being settled.
std::expected<EventTargets, EventFault> read_event_targets(const EventAction& read, bool callback_object,
                                                           std::span<const json::Value> objects,
                                                           ObjectLookup& lookup, std::string_view path) {
    const EventEntry& entry = read.entry;
    const bool is_call = read.action->is(&ActionCodes::call);
    const bool is_goto = read.action->is(&ActionCodes::goto_);
    EventTargets found;
    // Target keys, in order; the first failure refuses the entry.
    const json::Value* target = entry.target;
    const json::Value* target_idx = entry.target_idx;
    // Tests presence, not content, so a null "target" beside a valid "target_idx" is still a
    // conflict. After this, at most one of the two is non-null.
    if (target != nullptr && target_idx != nullptr) {
        return target_fault(path, ".target", "use only one of target and target_idx");
    }
    if (const json::Value* candidate = target_idx != nullptr ? target_idx : target) {
        if (auto number = json::as_u64(*candidate)) {
            // Compared as 64-bit before the cast to size_t, so a large number cannot be narrowed
            // into a valid index. With three objects, 0 to 2 pass and 3 is refused.
            if (*number >= objects.size()) return target_fault(path, ".target", "action target index is out of range");
            found.index_key = static_cast<std::size_t>(*number);
        } else if (candidate == target && candidate->is_string()) {
            // Only "target" may hold a string. An empty one is kept here and still counts as a
            // written target in the conflict checks below, though it names no bind.
            found.text = &candidate->get_ref<const std::string&>();
        } else {
            return target_fault(path, ".target", "target and target_idx must be a non-negative object index");
        }
    }
    // Runs for "call" as well, so a malformed name is refused there too, even though a call never
    // looks the name up among the objects.
    if (entry.target_name != nullptr) {
        found.name = non_empty(entry.target_name);
        if (found.name == nullptr) {
            return refuse("QENC-RS-ACTION-TARGET", fmt::format("{}.target_name: expected a non-empty object name", path),
                          ".target_name");
        }
    }
    // A call addresses a handler, so its object stays unset even when an index was given; that
    // index has still passed the range check above.
    if (!is_call) {
        if (found.name != nullptr && (found.index_key || found.text != nullptr)) {
            return target_fault(path, ".target_name", "use only one of target, target_idx and target_name");
        }
        found.object = found.index_key;
        if (!found.object && found.name != nullptr) {
            found.object = lookup.first_named(*found.name);
            if (!found.object) {
                return target_fault(path, ".target_name", fmt::format("unknown object name {}", text::quoted(*found.name)));
            }
        }
    }
    found.callback = non_empty(entry.callback);
    // Only the presence of "scene" is tested and its value is not checked here. On actions other
    // than goto the key has no effect in this function.
    found.has_scene = is_goto && entry.scene != nullptr;
    if (found.has_scene && (target != nullptr || target_idx != nullptr || found.name != nullptr)) {
        return target_fault(path, ".scene", "scene and target are exclusive");
    }
    // A callback object already carries a non-empty callback of its own, so its calls need neither
    // key.
    if (is_call && !callback_object) {
        // An empty callback names no handler, and the callback ids take no
        // "target_name" beside it in its place: its call would get another
        // call's id.
        const std::string* callback = as_string(entry.callback);
        if (callback != nullptr && callback->empty()) {
            return refuse("QENC-RS-ACTION-TARGET", fmt::format("{}.callback: expected a non-empty callback name", path),
                          ".callback");
        }
        // A "callback" that is not a string counts as missing here, so it passes only beside a
        // "target_name".
        if (callback == nullptr && found.name == nullptr) {
            return target_fault(path, ".target_name", "call requires target_name or callback");
        }
    }
    // A bind name is not enough for navigation. No navigation action is a call, so any index or
    // name has already been resolved into found.object.
    if (read.action->navigation && !found.object) {
        return target_fault(path, ".target", "navigation action requires a target object");
    }
    found.names_bind = found.text != nullptr && !found.text->empty();
    // The last gate for actions other than call: a scene, a non-empty bind name or a resolved
    // object must be there. An entry of just "action": "toggle" ends here, and so does one whose
    // "target" is "". The fault is built in place so that a goto can have a suggestion attached
    // before it is returned.
    if (!is_call && !found.has_scene && !found.names_bind && !found.object) {
        EventFault refused{Diagnostic::error_with("QENC-RS-ACTION-TARGET",
                                                  fmt::format("{}: action requires a target object or bind", path)),
                           ".target"};
        // A scene change is the usual intent of a goto without a target.
        if (is_goto) {
            refused.diagnostic = std::move(refused.diagnostic)
                                     .with_suggestion(diagnostics::Suggestion::plain(
                                         "name the scene to go to with `scene` (its position in the compile, from "
                                         "0), or a layer to show with `target`"));
        }
        return std::unexpected(std::move(refused));
    }
    return found;
}

}  // namespace qenc::context
