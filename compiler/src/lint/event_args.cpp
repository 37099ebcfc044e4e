// The lint's pass over the arguments of an object's authored events. The
// checks themselves are the ones the event lowering encodes with; here a
// successful result is only dropped.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "project/action_args.hpp"
#include "lint/lint.hpp"
#include "lint/locate.hpp"
#include "project/source_ranges.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;

namespace {

// Placed on the object's "events" key; the final range pass narrows it to
// the key the path names last, inside event `event`.
void push_event_error(Diagnostic diagnostic, const SceneFile& file, const FieldLocator& at, std::size_t index,
                      std::size_t event, std::string_view key, Diagnostics& diagnostics) {
    Diagnostic d = at.at_field(std::move(diagnostic), index, "events")
                       .at_path(fmt::format("$.objects[{}].events[{}].{}", index, event, key));
    diagnostics.push_back(helpers::attach_file(std::move(d), file));
}

}  // namespace

void check_event_arguments(const SceneFile& file, const FieldLocator& at, const json::Value& object,
                           std::size_t index, Diagnostics& diagnostics) {
    const json::Value* events = json::member(object, "events");
    if (events == nullptr || !events->is_array()) return;
    for (std::size_t j = 0; j < events->size(); ++j) {
        const json::Value& event = (*events)[j];
        if (!event.is_object() || event.empty()) continue;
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
                push_event_error(std::move(checked.error()), file, at, index, j, key, diagnostics);
            }
        } else if (arg != nullptr) {
            if (auto checked = check_action_int_arg(action, *arg); !checked) {
                push_event_error(std::move(checked.error()), file, at, index, j, key, diagnostics);
            }
        }
        if (action == "goto") {
            if (const json::Value* scene = json::member(event, "scene")) {
                if (auto checked = check_action_int_arg(action, *scene); !checked) {
                    push_event_error(std::move(checked.error()), file, at, index, j, "scene", diagnostics);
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
