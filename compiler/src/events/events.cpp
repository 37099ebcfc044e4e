#include "events/events.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "project/action_args.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/targets.hpp"
#include "unicode/text.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::context {

using diagnostics::Diagnostic;
using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::kNone16;

namespace {

using EventCodes = decltype(WireCodes::event);
using ActionCodes = decltype(WireCodes::action);

struct TriggerInfo {
    std::string_view name;
    std::uint8_t EventCodes::*code;
};

constexpr std::array<TriggerInfo, 7> kTriggers{{
    {"none", &EventCodes::none},
    {"click", &EventCodes::click},
    {"press", &EventCodes::press},
    {"release", &EventCodes::release},
    {"long", &EventCodes::long_},
    {"value", &EventCodes::value},
    {"cancel", &EventCodes::cancel},
}};

// Which bind an action drives on an object it addresses.
enum class Drives : std::uint8_t { nothing, visibility, text, color, value };

struct ActionInfo {
    std::string_view name;
    std::uint8_t ActionCodes::*code;
    Drives drives;
    bool navigation;
};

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

template <class Info, std::size_t N>
const Info* find_named(const std::array<Info, N>& table, std::string_view name) {
    for (const Info& info : table) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

using json::string_member;

const std::string* non_empty_string(const json::Value& object, std::string_view key) {
    const std::string* text = string_member(object, key);
    return text != nullptr && !text->empty() ? text : nullptr;
}

// A pulse effect that waits, stopped at 0, for a glow to start it.
bool not_dormant_pulse(const json::Value& object) {
    const std::string* type = string_member(object, "type");
    const std::string* effect = string_member(object, "effect");
    const json::Value* playing = json::member(object, "playing");
    const json::Value* value = json::member(object, "value");
    const bool dormant = type != nullptr && *type == "effect" && effect != nullptr && *effect == "pulse" &&
                         playing != nullptr && playing->is_boolean() && !playing->get<bool>() && value != nullptr &&
                         json::as_u64(*value) == std::uint64_t{0};
    return !dormant;
}

constexpr std::uint32_t kDefaultGlowMs = 850;
constexpr std::uint64_t kMinGlowMs = 100;
constexpr std::uint64_t kMaxGlowMs = 60000;

// The event lowering of one object: the context, the diagnostics and where
// they point.
class EventLowering {
public:
    EventLowering(DynamicLowerContext& ctx, std::span<const json::Value> objects, const json::Value& object,
                  const helpers::ObjectReports& reports)
        : ctx_(ctx), codes_(ctx.codes()), objects_(objects), object_(object), reports_(reports) {
        if (const std::string* callback = non_empty_string(object, "callback")) callback_ = callback;
    }

    const std::string* callback() const { return callback_; }

    void lower(const json::Value& event, std::size_t position);

private:
    void report(std::string_view code, std::string message, std::string path) {
        helpers::push_object_diagnostic(Diagnostic::error_with(code, std::move(message)), std::move(path), "events",
                                        reports_);
    }
    void report(Diagnostic diagnostic, std::string path) {
        helpers::push_object_diagnostic(std::move(diagnostic), std::move(path), "events", reports_);
    }
    // "QENC-RS-ACTION-TARGET" at `path_` + `suffix`, the event path leading its message.
    void target_error(std::string_view suffix, std::string_view problem) {
        report("QENC-RS-ACTION-TARGET", fmt::format("{}: {}", path_, problem), path_ + std::string(suffix));
    }

    // The steps of `lower`, in order; each reports what stops the event and
    // gives nothing then.
    struct Named {
        std::uint8_t trigger;
        const ActionInfo* action;
        std::string_view action_name;
    };
    std::optional<Named> trigger_and_action(const json::Value& event);
    // Whether a navigation lands without animation.
    std::optional<bool> navigation_options(const json::Value& event, const ActionInfo& action);
    struct Targets {
        std::optional<std::size_t> index_key;  // an object index from "target" or "target_idx"
        const std::string* text = nullptr;     // a "target" string: a bind or an object name
        const std::string* name = nullptr;     // "target_name"
        std::optional<std::size_t> object;     // the object the action addresses
        bool has_scene = false;                // a goto to another scene
        bool names_bind = false;               // a non-empty "target" string
    };
    std::optional<Targets> event_targets(const json::Value& event, const ActionInfo& action);
    bool glow_allowed(std::uint8_t trigger, std::optional<std::size_t> object, const json::Value* arg_value) const;
    // The bind the action drives; empty when it drives none.
    std::optional<std::string> driven_bind(const ActionInfo& action, std::string_view action_name,
                                           const Targets& targets);
    std::optional<std::uint32_t> action_argument(const ActionInfo& action, std::string_view action_name,
                                                 const json::Value* arg_value, std::string_view arg_key);
    bool expand_goto(const json::Value& event, std::uint8_t trigger);
    void push_goto_entry(std::size_t target, std::uint8_t trigger, std::uint8_t action);

    DynamicLowerContext& ctx_;
    const WireCodes& codes_;
    std::span<const json::Value> objects_;
    const json::Value& object_;
    const helpers::ObjectReports reports_;
    const std::string* callback_ = nullptr;
    std::string path_;  // of the event being lowered
};

void EventLowering::lower(const json::Value& event, std::size_t position) {
    path_ = fmt::format("$.objects[{}].events[{}]", reports_.index, position);

    const auto named = trigger_and_action(event);
    if (!named) return;
    const auto [trigger, action, action_name] = *named;
    const bool is_call = action->code == &ActionCodes::call;
    const bool is_goto = action->code == &ActionCodes::goto_;

    const auto instant = navigation_options(event, *action);
    if (!instant) return;

    const auto targets = event_targets(event, *action);
    if (!targets) return;

    // A glow needs a click on a dormant pulse and a sane duration.
    const json::Value* arg_value = json::member(event, "arg");
    std::string_view arg_key = "arg";
    if (arg_value == nullptr) {
        if ((arg_value = json::member(event, "value")) != nullptr) arg_key = "value";
    }
    if (action->code == &ActionCodes::play_glow && !glow_allowed(trigger, targets->object, arg_value)) {
        reports_.out.push_back(
            Diagnostic::error("QENC-PLAY-GLOW",
                              "play_glow requires a click, a named pulse with playing:false/value:0, "
                              "and optional arg duration 100..60000 ms"));
        return;
    }

    const auto bind_name = driven_bind(*action, action_name, *targets);
    if (!bind_name) return;

    if (is_goto && arg_value == nullptr) {
        if ((arg_value = json::member(event, "scene")) != nullptr) arg_key = "scene";
    }
    const auto arg = action_argument(*action, action_name, arg_value, arg_key);
    if (!arg) return;

    // A call's callback id stands in for its action id and target.
    std::optional<std::uint16_t> callback_id;
    if (is_call) {
        const std::string* name = callback_;
        if (name == nullptr) name = non_empty_string(event, "callback");
        if (name == nullptr) name = targets->name;
        if (name != nullptr) {
            if (auto found = ctx_.callback_ids.find(*name); found != ctx_.callback_ids.end()) {
                callback_id = found->second;
            }
        }
    }

    const std::uint8_t wire_action = codes_.action.*action->code;
    if (action->navigation) {
        NavRequest request;
        if (targets->name != nullptr) {
            request.target_name = *targets->name;
        } else {
            if (targets->text != nullptr) request.target_name = *targets->text;
            // Addressed by index: the request follows that object's container.
            request.target_object = targets->index_key;
        }
        request.action_index = ctx_.actions.size();
        request.action_code = wire_action;
        ctx_.nav_requests.push_back(std::move(request));
    }

    if (is_goto && !targets->has_scene && expand_goto(event, trigger)) return;

    ActionEntry entry;
    if (action->code == &ActionCodes::set_text) {
        if (const std::string* param = string_member(event, "param")) {
            entry.params.assign(param->begin(), param->end());
            entry.params.push_back(0);
        }
    }
    const std::size_t at = ctx_.actions.size();
    ctx_.action_sources[at] = ActionSource{reports_.index, path_ + ".target"};

    const auto bind = bind_name->empty() ? ctx_.bind_ids.end() : ctx_.bind_ids.find(*bind_name);
    entry.target_bind = bind != ctx_.bind_ids.end() ? bind->second : kNone16;
    BehaviorTarget behavior{kNone16, *instant ? codes_.behavior_flag.instant : std::uint16_t{0}};
    if (!bind_name->empty() && !is_call && !is_goto && !callback_id) {
        if (auto slot = ctx_.state_slots.find(*bind_name); slot != ctx_.state_slots.end()) {
            behavior.property = slot->second;
        }
        entry.target_name = *bind_name;
    } else if (!bind_name->empty()) {
        // Its provisional bind id still needs the final numbering.
        ctx_.action_bind_names[at] = *bind_name;
    }
    entry.arg = *arg;
    entry.action_id = callback_id ? *callback_id : ctx_.action_field(at + 1);
    entry.event = trigger;
    entry.action = wire_action;
    ctx_.push_action(std::move(entry), behavior);
}

std::optional<EventLowering::Named> EventLowering::trigger_and_action(const json::Value& event) {
    const std::string* event_name = string_member(event, "event");
    const std::string_view trigger_name = event_name != nullptr ? std::string_view(*event_name) : "click";
    const TriggerInfo* trigger_info = find_named(kTriggers, trigger_name);
    if (trigger_info == nullptr) {
        report("QENC-RS-UNKNOWN-EVENT",
               fmt::format("{}.event: unknown event {}", path_, text::quoted(trigger_name)), path_ + ".event");
        return std::nullopt;
    }
    const std::uint8_t trigger = codes_.event.*trigger_info->code;

    const std::string* action_text = string_member(event, "action");
    const std::string_view action_name =
        action_text != nullptr ? std::string_view(*action_text) : (callback_ != nullptr ? "call" : "toggle");
    if (action_name == "back") {
        report("QENC-RS-ACTION-BACK",
               "action back is not dispatched by the public runtime; use action call with callback back, or "
               "stack_pop for a StackView",
               path_ + ".action");
        return std::nullopt;
    }
    const ActionInfo* action = find_named(kActions, action_name);
    if (action == nullptr) {
        report("QENC-RS-UNKNOWN-ACTION",
               fmt::format("{}.action: unknown action {}", path_, text::quoted(action_name)), path_ + ".action");
        return std::nullopt;
    }
    return Named{trigger, action, action_name};
}

std::optional<bool> EventLowering::navigation_options(const json::Value& event, const ActionInfo& action) {
    bool instant = false;
    if (const json::Value* animated = json::member(event, "animated")) {
        const std::string path = path_ + ".animated";
        if (!action.navigation) {
            report("QENC-RS-ANIMATED",
                   fmt::format("{}: animated is only valid on set_page, stack_push, stack_pop, drawer_open and "
                               "drawer_close",
                               path),
                   path);
            return std::nullopt;
        }
        if (!animated->is_boolean()) {
            report("QENC-RS-ANIMATED", fmt::format("{}: expected bool", path), path);
            return std::nullopt;
        }
        instant = !animated->get<bool>();
    }
    if (action.navigation && json::member(event, "param") != nullptr) {
        const std::string path = path_ + ".param";
        report(Diagnostic::warning_with("QENC-RS-NAV-PARAM",
                                        fmt::format("{}: viewport navigation actions ignore param; use \"animated\": "
                                                    "false for an instant landing",
                                                    path)),
               path);
    }
    return instant;
}

std::optional<EventLowering::Targets> EventLowering::event_targets(const json::Value& event, const ActionInfo& action) {
    const bool is_call = action.code == &ActionCodes::call;
    const bool is_goto = action.code == &ActionCodes::goto_;
    Targets found;
    // Target keys, in order; the first failure drops the event.
    const json::Value* target = json::member(event, "target");
    const json::Value* target_idx = json::member(event, "target_idx");
    if (target != nullptr && target_idx != nullptr) {
        target_error(".target", "use only one of target and target_idx");
        return std::nullopt;
    }
    if (const json::Value* candidate = target_idx != nullptr ? target_idx : target) {
        if (auto number = json::as_u64(*candidate)) {
            if (*number >= objects_.size()) {
                target_error(".target", "action target index is out of range");
                return std::nullopt;
            }
            found.index_key = static_cast<std::size_t>(*number);
        } else if (candidate == target && candidate->is_string()) {
            found.text = &candidate->get_ref<const std::string&>();
        } else {
            target_error(".target", "target and target_idx must be a non-negative object index");
            return std::nullopt;
        }
    }
    if (json::member(event, "target_name") != nullptr) {
        found.name = non_empty_string(event, "target_name");
        if (found.name == nullptr) {
            report("QENC-RS-ACTION-TARGET", fmt::format("{}.target_name: expected a non-empty object name", path_),
                   path_ + ".target_name");
            return std::nullopt;
        }
    }
    if (!is_call) {
        if (found.name != nullptr && (found.index_key || found.text != nullptr)) {
            target_error(".target_name", "use only one of target, target_idx and target_name");
            return std::nullopt;
        }
        found.object = found.index_key;
        if (!found.object && found.name != nullptr) {
            found.object = ctx_.object_lookup(objects_).first_named(*found.name);
            if (!found.object) {
                target_error(".target_name", fmt::format("unknown object name {}", text::quoted(*found.name)));
                return std::nullopt;
            }
        }
    }
    found.has_scene = is_goto && json::member(event, "scene") != nullptr;
    if (found.has_scene && (target != nullptr || target_idx != nullptr || found.name != nullptr)) {
        target_error(".scene", "scene and target are exclusive");
        return std::nullopt;
    }
    if (is_call && callback_ == nullptr && string_member(event, "callback") == nullptr && found.name == nullptr) {
        target_error(".target_name", "call requires target_name or callback");
        return std::nullopt;
    }
    if (action.navigation && !found.object) {
        target_error(".target", "navigation action requires a target object");
        return std::nullopt;
    }
    found.names_bind = found.text != nullptr && !found.text->empty();
    if (!is_call && !found.has_scene && !found.names_bind && !found.object) {
        Diagnostic refused = Diagnostic::error_with(
            "QENC-RS-ACTION-TARGET", fmt::format("{}: action requires a target object or bind", path_));
        // A scene change is the usual intent of a goto without a target.
        if (is_goto) {
            refused = std::move(refused).with_suggestion(diagnostics::Suggestion::plain(
                "name the scene to go to with `scene` (its position in the compile, from 0), or a layer to show "
                "with `target`"));
        }
        report(std::move(refused), path_ + ".target");
        return std::nullopt;
    }
    return found;
}

bool EventLowering::glow_allowed(std::uint8_t trigger, std::optional<std::size_t> object,
                                 const json::Value* arg_value) const {
    const bool pulse = object && objects_[*object].is_object() && !not_dormant_pulse(objects_[*object]);
    bool duration_ok = arg_value == nullptr;
    if (arg_value != nullptr) {
        const auto ms = json::as_u64(*arg_value);
        duration_ok = ms && *ms >= kMinGlowMs && *ms <= kMaxGlowMs;
    }
    return trigger == codes_.event.click && pulse && duration_ok;
}

std::optional<std::string> EventLowering::driven_bind(const ActionInfo& action, std::string_view action_name,
                                                      const Targets& targets) {
    std::string bind_name;
    if (targets.object) {
        const json::Value& aimed = objects_[*targets.object];
        std::optional<BindKind> kind;
        switch (action.drives) {
            case Drives::visibility: bind_name = visibility_bind_name(aimed, *targets.object); break;
            case Drives::text: kind = BindKind::text; break;
            case Drives::color: kind = BindKind::color; break;
            case Drives::value: kind = BindKind::value; break;
            case Drives::nothing: break;
        }
        if (kind) {
            auto named = kind_bind_name(aimed, *targets.object, *kind);
            if (!named) {
                target_error(".target", fmt::format("target object {} has no {} bind for {}", *targets.object,
                                                    bind_kind_name(*kind), text::quoted(action_name)));
                return std::nullopt;
            }
            bind_name = std::move(*named);
        }
    } else if (targets.names_bind) {
        bind_name = *targets.text;
    }
    return bind_name;
}

std::optional<std::uint32_t> EventLowering::action_argument(const ActionInfo& action, std::string_view action_name,
                                                            const json::Value* arg_value, std::string_view arg_key) {
    std::uint32_t arg = 0;
    if (action.drives == Drives::color) {
        auto checked = project::check_background_color_action(arg_value);
        const std::string path = fmt::format("{}.{}", path_, arg_key);
        if (!checked) {
            report(std::move(checked.error()), path);
            return std::nullopt;
        }
        if (const auto* word = std::get_if<std::uint32_t>(&*checked)) {
            const std::uint8_t format = ctx_.pixel_format();
            const std::uint32_t largest = format == 0 ? 0xFFFFu : format == 2 ? 0xFFFFFFFFu : 0xFFFFFFu;
            if (*word > largest) {
                report("QENC-RS-ACTION-COLOR-RANGE",
                       fmt::format("{}: {} native color must be in 0x00000000..=0x{:08X}", path,
                                   format == 0 ? "RGB565" : "RGB888", largest),
                       path);
                return std::nullopt;
            }
            arg = *word;
        } else {
            auto parsed = helpers::parse_color(*arg_value, ctx_.pixel_format());
            if (!parsed) {
                report(std::move(parsed.error()), path);
                return std::nullopt;
            }
            arg = parsed->color;
        }
    } else if (arg_value != nullptr) {
        auto checked = project::check_action_int_arg(action_name, *arg_value);
        if (!checked) {
            report(std::move(checked.error()), fmt::format("{}.{}", path_, arg_key));
            return std::nullopt;
        }
        arg = *checked;
    }
    if (action.code == &ActionCodes::play_glow && arg == 0) arg = kDefaultGlowMs;
    return arg;
}

void EventLowering::push_goto_entry(std::size_t target, std::uint8_t trigger, std::uint8_t action) {
    ActionEntry entry;
    entry.target_name = visibility_bind_name(objects_[target], target);
    const auto bind = ctx_.bind_ids.find(*entry.target_name);
    entry.target_bind = bind != ctx_.bind_ids.end() ? bind->second : kNone16;
    entry.action_id = ctx_.action_field(ctx_.actions.size() + 1);
    entry.event = trigger;
    entry.action = action;
    ctx_.push_action(std::move(entry), BehaviorTarget{});
}

// A goto to an object shows it and hides the layers beside it; nothing else
// is recorded for the event. False when the destination is not an object
// index of the list.
bool EventLowering::expand_goto(const json::Value& event, std::uint8_t trigger) {
    std::optional<std::size_t> destination;
    if (const std::string* name = string_member(event, "target_name")) {
        destination = ctx_.object_lookup(objects_).first_named(*name);
    } else {
        const json::Value* key = json::member(event, "target");
        if (key == nullptr) key = json::member(event, "target_idx");
        if (key != nullptr) {
            if (auto number = json::as_u64(*key); number && *number < objects_.size()) {
                destination = static_cast<std::size_t>(*number);
            }
        }
    }
    if (!destination) return false;

    push_goto_entry(*destination, trigger, codes_.action.show);
    for (const std::size_t k : ctx_.object_lookup(objects_).layers_beside(*destination)) {
        if (k != *destination) push_goto_entry(k, trigger, codes_.action.hide);
    }
    return true;
}

}  // namespace

void lower_object_events(DynamicLowerContext& ctx, std::span<const json::Value> objects, const json::Value& object,
                         const scene::ir::Box& rect, const helpers::ObjectReports& reports) {
    EventLowering lowering(ctx, objects, object, reports);
    const std::size_t index = reports.index;
    const std::size_t start = ctx.actions.size();

    const json::Value* events = json::member(object, "events");
    if (events != nullptr && events->is_array() && !events->empty()) {
        std::size_t position = 0;
        for (const json::Value& event : *events) {
            if (event.is_object()) lowering.lower(event, position);
            ++position;
        }
    } else if (lowering.callback() != nullptr) {
        const std::string* type = string_member(object, "type");
        const bool drags = type != nullptr && widget::kind_facts(*type).drags;
        json::Value implicit = json::Value::object();
        implicit["event"] = drags ? "release" : "click";
        implicit["action"] = "call";
        lowering.lower(implicit, 0);
    } else {
        return;
    }

    if (ctx.actions.size() <= start) return;
    if (auto open = ctx.hit_ending_at(index, start)) {
        ctx.extend_hit_to_end(*open);
    } else {
        ctx.push_hit(index, rect, start);
    }
}

}  // namespace qenc::context
