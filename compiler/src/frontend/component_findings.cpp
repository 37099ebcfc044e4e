#include "frontend/component_findings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/components.hpp"
#include "frontend/substitution.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "project/source_ranges.hpp"
#include "unicode/text.hpp"

namespace qenc::frontend {

using diagnostics::Diagnostic;

namespace {

// A finding about a key written wrong is the component's whatever the key holds.
constexpr std::string_view kUndeclaredKey = "QENC-RS-UNSUPPORTED-FIELD";

// The field of the object a finding is about: its property, else the first
// key of its path after the object.
std::string_view field_of(const Diagnostic& d, std::size_t numbered) {
    if (d.property) return *d.property;
    const auto at = numbered_place(d);
    if (!at || at->index != numbered || !at->rest.starts_with('.')) return {};
    const std::string_view rest = at->rest.substr(1);
    return rest.substr(0, rest.find_first_of(".["));
}

// `text` with a leading "$.objects[{numbered}]" replaced through `replace`
// (given the rest), or nothing when it does not begin so.
template <class Replace>
std::optional<std::string> with_object_replaced(std::string_view text, std::size_t numbered, Replace replace) {
    const auto reference = leading_object_reference(text, false);
    if (!reference || reference->first != numbered) return std::nullopt;
    return replace(text.substr(reference->second));
}

// The keys by which an event names the object or bind it addresses.
constexpr std::array<std::string_view, 3> kTargetKeys = {"target", "target_idx", "target_name"};

// What decides a finding about key `named.key` of one event of the
// "events" a component wrote as an array: that key's value in the event,
// or, for a target the event names by another key (a bind found through
// "target_name" is said at "target"), its target keys; the only finding
// at a "target_name" the event lacks, a call that names no callback, is
// decided by its "callback" (a value that is no string names none).
// Nothing when the event holds none of it: then the component wrote the
// fault. An event past those it wrote (a scene action attached to the
// copy) holds no argument either; one that is no object decides as a
// whole.
std::vector<const json::Value*> event_values(const json::Value& events, const project::EventKey& named) {
    if (named.event >= events.size()) return {};
    const json::Value& event = events[named.event];
    if (!event.is_object()) return {&event};
    const std::string_view key = named.key.substr(0, named.key.find_first_of(".["));
    if (const json::Value* value = json::member(event, key)) return {value};
    std::vector<const json::Value*> out;
    if (std::ranges::find(kTargetKeys, key) == kTargetKeys.end()) return out;
    if (key == "target_name") {
        if (const json::Value* value = json::member(event, "callback")) out.push_back(value);
        return out;
    }
    for (const std::string_view target : kTargetKeys) {
        if (const json::Value* value = json::member(event, target)) out.push_back(value);
    }
    return out;
}

// The parameter whose argument gave whole a value that holds the place
// `rest` names below `entry` ("events[0].animted" below an object whose
// "events" is "$evs"): a key written wrong there was written in the
// argument. The place's own value decides nothing: the key holding it was
// written where the value around it was.
std::optional<std::string_view> argument_around(const json::Value& entry, std::string_view rest,
                                                std::span<const std::string_view> params) {
    const json::Value* value = &entry;
    while (value != nullptr && !rest.empty()) {
        const std::size_t end = rest.find_first_of(".[", 1);
        if (end == std::string_view::npos) return std::nullopt;  // the place itself
        const std::string_view step = rest.substr(0, end);
        rest.remove_prefix(end);
        if (step.front() == '.') {
            value = json::member(*value, step.substr(1));
        } else {
            std::size_t n = 0;
            const std::string_view digits = step.substr(1, step.size() - 2);
            const auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            const bool element = step.back() == ']' && ec == std::errc() && at == digits.data() + digits.size() &&
                                 value->is_array() && n < value->size();
            value = element ? &(*value)[n] : nullptr;
        }
        if (value != nullptr && value->is_string() && value->get_ref<const std::string&>().starts_with('$')) {
            return referenced_parameter(*value, params);
        }
    }
    return std::nullopt;
}

// Whether the use gave copy 0 of `object` its key `field`.
bool given_by_use(const json::Value& object, std::string_view field) {
    const json::Value* given = json::member(object, kUseKeysKey);
    return given != nullptr && given->is_array() &&
           std::ranges::any_of(*given, [&](const json::Value& key) { return key.is_string() && key == field; });
}

}  // namespace

std::optional<ComponentCopy> component_copy_of(const json::Value& object) {
    const json::Value* marker = json::member(object, kComponentSourceKey);
    if (marker == nullptr || !marker->is_array() || marker->size() != 3 || !(*marker)[1].is_string()) {
        return std::nullopt;
    }
    const auto use = json::as_u64((*marker)[0]);
    const auto position = json::as_u64((*marker)[2]);
    if (!use || !position) return std::nullopt;
    return ComponentCopy{static_cast<std::size_t>(*use), (*marker)[1].get<std::string>(),
                         static_cast<std::size_t>(*position)};
}

std::optional<NumberedPlace> numbered_place(const Diagnostic& d) {
    if (d.path) {
        if (const auto reference = leading_object_reference(*d.path, false)) {
            return NumberedPlace{static_cast<std::size_t>(reference->first),
                                 std::string_view(*d.path).substr(reference->second)};
        }
    }
    if (d.object_index) return NumberedPlace{*d.object_index, {}};
    return std::nullopt;
}

std::optional<std::string_view> ComponentFindings::argument_behind(const Diagnostic& d, std::size_t numbered,
                                                                   const json::Value& entry,
                                                                   std::span<const std::string_view> params) {
    if (d.code == kUndeclaredKey) {
        const auto at = numbered_place(d);
        if (!at || at->index != numbered) return std::nullopt;
        return argument_around(entry, at->rest, params);
    }
    // An object that is no object came whole from an argument, or not at all.
    if (!entry.is_object()) return referenced_parameter(entry, params);
    const std::string_view field = field_of(d, numbered);
    const json::Value* value = field.empty() ? nullptr : json::member(entry, field);
    if (value == nullptr) return std::nullopt;
    // The events of a label whose text is bound at run time are dropped
    // whatever they hold: an argument that only fills a "$" inside them
    // decides nothing, one that is the whole value gave them.
    if (d.code == helpers::kRuntimeTextInputCode) {
        const bool whole = value->is_string() && value->get_ref<const std::string&>().starts_with('$');
        return whole ? referenced_parameter(*value, params) : std::nullopt;
    }
    // One event's fault is decided by what that event holds, not by a
    // parameter another event of the list names.
    if (const auto at = numbered_place(d);
        field == "events" && value->is_array() && at && at->index == numbered && at->rest.starts_with(".events[")) {
        if (const std::optional<project::EventKey> named = project::event_key_of(at->rest)) {
            for (const json::Value* decided : event_values(*value, *named)) {
                if (const auto param = referenced_parameter(*decided, params)) return param;
            }
            return std::nullopt;
        }
    }
    return referenced_parameter(*value, params);
}

Diagnostic ComponentFindings::in_component(Diagnostic d, std::size_t numbered, const ComponentCopy& copy) {
    const std::string place = fmt::format("$.components.{}.objects[{}]", copy.name, copy.position);
    const auto moved = [&](std::string_view rest) { return place + std::string(rest); };
    if (d.path) d.path = with_object_replaced(*d.path, numbered, moved).value_or(place);
    if (auto message = with_object_replaced(d.message, numbered, moved)) d.message = std::move(*message);
    d.object_index.reset();
    d.range.reset();
    return d;
}

Diagnostic ComponentFindings::at_argument(Diagnostic d, std::size_t numbered, const ComponentCopy& copy,
                                          std::string_view param) {
    const std::string head = fmt::format("$.objects[{}].{}: component {} objects[{}]", copy.use, param,
                                         text::quoted(copy.name), copy.position);
    auto message = with_object_replaced(d.message, numbered, [&](std::string_view rest) { return head + std::string(rest); });
    if (!message) {
        // A message that does not begin with its place still names the
        // place in the component's object the argument went into: the
        // finding's path, else its field.
        const auto at = numbered_place(d);
        const std::string_view field = field_of(d, numbered);
        if (at && at->index == numbered && at->rest.starts_with('.')) {
            message = fmt::format("{}{}: {}", head, at->rest, d.message);
        } else {
            message = field.empty() ? fmt::format("{}: {}", head, d.message)
                                    : fmt::format("{}.{}: {}", head, field, d.message);
        }
    }
    d.message = std::move(*message);
    d.range.reset();
    if (d.code == kUndeclaredKey) {
        for (diagnostics::Suggestion& suggestion : d.suggestions) suggestion.replacement.reset();
    }
    return std::move(d)
        .at_path(fmt::format("$.objects[{}].{}", copy.use, param))
        .at_object(static_cast<std::uint32_t>(std::min<std::size_t>(copy.use, UINT32_MAX)), param);
}

bool SaidOnce::first_time(const Diagnostic& d) {
    return said_.emplace(d.code, d.path.value_or(std::string()), d.message).second;
}

void place_on_component_copies(Diagnostics& diagnostics, std::size_t first, const std::vector<json::Value>& objects,
                               const json::Value* components) {
    if (components == nullptr || !components->is_object() || first >= diagnostics.size()) return;
    SaidOnce said;
    std::size_t kept = first;
    for (std::size_t n = first; n < diagnostics.size(); ++n) {
        Diagnostic d = std::move(diagnostics[n]);
        const std::optional<std::uint32_t> index = d.object_index;
        const json::Value* object = index && *index < objects.size() ? &objects[*index] : nullptr;
        const std::optional<ComponentCopy> copy = object != nullptr ? component_copy_of(*object) : std::nullopt;
        const json::Value* declaration = copy ? json::member(*components, copy->name) : nullptr;
        const json::Value* list = declaration != nullptr ? json::member(*declaration, "objects") : nullptr;
        const bool placed = list != nullptr && list->is_array() && copy->position < list->size() &&
                            !(copy->position == 0 && d.property && given_by_use(*object, *d.property));
        if (placed) {
            const std::vector<std::string_view> params = parameter_names(*declaration);
            if (const auto param = ComponentFindings::argument_behind(d, *index, (*list)[copy->position], params)) {
                d = ComponentFindings::at_argument(std::move(d), *index, *copy, *param);
            } else {
                d = ComponentFindings::in_component(std::move(d), *index, *copy);
                if (!said.first_time(d)) continue;
            }
        }
        diagnostics[kept++] = std::move(d);
    }
    diagnostics.erase(diagnostics.begin() + static_cast<std::ptrdiff_t>(kept), diagnostics.end());
}

}  // namespace qenc::frontend
