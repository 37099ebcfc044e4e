// The lint's pass over an object's authored events: the keys of each entry
// that the event lowering's reading does not read, and the arguments,
// checked as the event lowering encodes them (here a successful result is
// only dropped).

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "frontend/names.hpp"
#include "project/action_args.hpp"
#include "lint/lint.hpp"
#include "lint/locate.hpp"
#include "lint/unknown_keys.hpp"
#include "lowering/helpers/event_entry.hpp"
#include "project/source_ranges.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;

namespace {

// Placed on the object's "events" key; the final range pass narrows it to
// the key the path names last, inside event `event`.
void push_event_finding(Diagnostic diagnostic, const SceneFile& file, const FieldLocator& at, std::size_t index,
                        std::size_t event, std::string_view key, Diagnostics& diagnostics) {
    Diagnostic d = at.at_field(std::move(diagnostic), index, "events")
                       .at_path(fmt::format("$.objects[{}].events[{}].{}", index, event, key));
    diagnostics.push_back(helpers::attach_file(std::move(d), file));
}

// A warning for each key of `entry` (whose path is `place`) that no step
// reads (`read`: the keys of what `entry` is, `noun`, which `subject`
// names at the start of a sentence): the entry is lowered without it, so a
// misspelt key is dropped in silence otherwise. `found` says whether the
// text holds the key where the warning's range will be, which its
// suggested replacement needs.
template <class Push>
void warn_unread_keys(const json::Value& entry, std::span<const std::string_view> read, std::string_view place,
                      std::string_view noun, std::string_view subject,
                      const std::function<bool(std::string_view)>& found, Push push) {
    for (const auto& [key, value] : entry.items()) {
        if (key.starts_with("__qen_") || std::ranges::find(read, key) != read.end()) continue;
        std::vector<std::string> listed;
        for (const std::string_view known : read) listed.push_back(fmt::format("`{}`", known));
        const std::string path = fmt::format("{}.{}", place, key);
        Diagnostic d = with_key_suggestion(
            Diagnostic::warning_with("QENC-RS-UNSUPPORTED-FIELD",
                                     fmt::format("{}: key is not supported by {}; it is ignored", path, noun)),
            UnknownKey{key, read, [&entry](std::string_view k) { return json::member(entry, k) != nullptr; }, "key",
                       fmt::format("{} reads {}", subject, fmt::join(listed, ", "))});
        if (!found(key)) {
            for (diagnostics::Suggestion& suggestion : d.suggestions) suggestion.replacement.reset();
        }
        push(std::move(d), key);
    }
}

// The keys of entry `event` of object `index` no step reads.
void check_event_keys(const SceneFile& file, const FieldLocator& at, const json::Value& event, std::size_t index,
                      std::size_t position, Diagnostics& diagnostics) {
    warn_unread_keys(event, context::kEventEntryKeyNames, fmt::format("$.objects[{}].events[{}]", index, position),
                     "an event entry", "An event entry",
                     [&](std::string_view key) { return at.has_event_member(index, position, key); },
                     [&](Diagnostic d, std::string_view key) {
                         push_event_finding(std::move(d), file, at, index, position, key, diagnostics);
                     });
}

}  // namespace

void check_event_arguments(const SceneFile& file, const FieldLocator& at, const json::Value& object,
                           std::size_t index, Diagnostics& diagnostics) {
    const json::Value* events = json::member(object, "events");
    if (events == nullptr || !events->is_array()) return;
    for (std::size_t j = 0; j < events->size(); ++j) {
        const json::Value& event = (*events)[j];
        if (!event.is_object() || event.empty()) continue;
        check_event_keys(file, at, event, index, j, diagnostics);
        const std::string* name = json::string_member(event, "action");
        const std::string_view action = name == nullptr ? std::string_view() : std::string_view(*name);
        // "value" is the older spelling of the argument, read when "arg" is absent.
        std::string_view key = "arg";
        const json::Value* arg = json::member(event, key);
        if (arg == nullptr) {
            if (const json::Value* value = json::member(event, "value")) {
                key = "value";
                arg = value;
            }
        }
        if (action == "set_bg_color" || action == "set_color") {
            if (auto checked = check_background_color_action(arg); !checked) {
                push_event_finding(std::move(checked.error()), file, at, index, j, key, diagnostics);
            }
        } else if (arg != nullptr) {
            if (auto checked = check_action_int_arg(action, *arg); !checked) {
                push_event_finding(std::move(checked.error()), file, at, index, j, key, diagnostics);
            }
        }
        if (action == "goto") {
            if (const json::Value* scene = json::member(event, "scene")) {
                if (auto checked = check_action_int_arg(action, *scene); !checked) {
                    push_event_finding(std::move(checked.error()), file, at, index, j, "scene", diagnostics);
                }
            }
        }
    }
}

void check_event_arguments(const SceneFile& file, std::string_view text, const json::Value& object,
                           std::size_t index, Diagnostics& diagnostics) {
    check_event_arguments(file, FieldLocator::immediate(text), object, index, diagnostics);
}

void check_scene_action_keys(const SceneFile& file, std::string_view text, const json::Value& root,
                             Diagnostics& diagnostics) {
    const json::Value* actions = json::member(root, "actions");
    if (actions == nullptr || !actions->is_array()) return;
    std::optional<SourceIndex> index;
    for (std::size_t k = 0; k < actions->size(); ++k) {
        const json::Value& action = (*actions)[k];
        if (!action.is_object()) continue;
        const std::string place = fmt::format("$.actions[{}]", k);
        std::optional<diagnostics::Range> range;  // of the key last asked about
        warn_unread_keys(action, frontend::kSceneActionKeys, place, "a top-level action", "A top-level action",
                         [&](std::string_view key) {
                             if (!index) index.emplace(text);
                             range = path_range(*index, fmt::format("{}.{}", place, key), false);
                             return range.has_value();
                         },
                         [&](Diagnostic d, std::string_view key) {
                             d = std::move(d).at_path(fmt::format("{}.{}", place, key));
                             d.range = range;
                             diagnostics.push_back(helpers::attach_file(std::move(d), file));
                         });
    }
}

}  // namespace qenc::project
