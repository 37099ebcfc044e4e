// The lint's pass over an object's authored events: the keys of each entry
// that the event lowering's reading does not read, and the arguments,
// checked as the event lowering encodes them (here a successful result is
// only dropped).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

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

// A warning at each key of entry `event` that the lowering's reading of an
// entry does not read: the entry is lowered without it, so a misspelt key is
// dropped in silence otherwise.
void check_event_keys(const SceneFile& file, const FieldLocator& at, const json::Value& event, std::size_t index,
                      std::size_t position, Diagnostics& diagnostics) {
    for (const auto& [key, value] : event.items()) {
        if (key.starts_with("__qen_") || context::is_event_entry_key(key)) continue;
        std::vector<std::string> read;
        for (const std::string_view known : context::kEventEntryKeyNames) read.push_back(fmt::format("`{}`", known));
        const std::string path = fmt::format("$.objects[{}].events[{}].{}", index, position, key);
        Diagnostic d = with_key_suggestion(
            Diagnostic::warning_with("QENC-RS-UNSUPPORTED-FIELD",
                                     fmt::format("{}: key is not supported by an event entry; it is ignored", path)),
            UnknownKey{key, context::kEventEntryKeyNames,
                       [&event](std::string_view k) { return json::member(event, k) != nullptr; }, "key",
                       fmt::format("An event entry reads {}", fmt::join(read, ", "))});
        if (!at.has_event_member(index, position, key)) {
            for (diagnostics::Suggestion& suggestion : d.suggestions) suggestion.replacement.reset();
        }
        push_event_finding(std::move(d), file, at, index, position, key, diagnostics);
    }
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

}  // namespace qenc::project
