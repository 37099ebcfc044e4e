/*
 * Turns the events of one scene object into action entries in the lowering context and ties those
 * entries to a hit on the object's box. Each event passes through EventLowering::lower, which
 * reads the action, resolves its targets, then checks glow, bind and argument; the first failure
 * is reported and ends that event before it has added any action. Only after those checks are
 * navigation requests, side tables and entries written. The side tables are keyed by the index an
 * action is about to get, taken from the current size of ctx.actions, so nothing may be pushed
 * between taking the index and pushing the entry.
 */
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
#include "lowering/helpers/event_entry.hpp"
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

using json::string_member;

// A pulse effect that waits, stopped at 0, for a glow to start it.
bool not_dormant_pulse(const json::Value& object) {
    // Gives true for everything except a dormant pulse, so callers looking for one must negate the
    // result.
    const std::string* type = string_member(object, "type");
    const std::string* effect = string_member(object, "effect");
    const json::Value* playing = json::member(object, "playing");
    const json::Value* value = json::member(object, "value");
    // Both members must be written out: "playing" as the boolean false and "value" as a number
    // that reads as 0. If either is missing, the object does not count as dormant.
    const bool dormant = type != nullptr && *type == "effect" && effect != nullptr && *effect == "pulse" &&
                         playing != nullptr && playing->is_boolean() && !playing->get<bool>() && value != nullptr &&
                         json::as_u64(*value) == std::uint64_t{0};
    return !dormant;
}

// Replaces an argument of 0, which is what a play_glow without a duration ends up with. The two
// limits below apply to a written duration and are both allowed values.
constexpr std::uint32_t kDefaultGlowMs = 850;
constexpr std::uint64_t kMinGlowMs = 100;
constexpr std::uint64_t kMaxGlowMs = 60000;

// The event lowering of one object: the context, the diagnostics and where
// they point.
class EventLowering {
public:
    EventLowering(DynamicLowerContext& ctx, std::span<const json::Value> objects, const json::Value& object,
                  const helpers::ObjectReports& reports)
        : ctx_(ctx), codes_(ctx.codes()), objects_(objects), reports_(reports) {
        // Points into the object's JSON, so the object must outlive this instance. Whether it is
        // null later decides how events and targets are read, which name a call tries first, and
        // whether an object without events gets an implicit one.
        if (is_callback_object(object)) callback_ = string_member(object, "callback");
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
    // The key is appended to the event path as it stands, so it has to bring its own leading dot,
    // like the suffix of target_error.
    void report(EventFault fault) { report(std::move(fault.diagnostic), path_ + std::string(fault.key)); }
    // "QENC-RS-ACTION-TARGET" at `path_` + `suffix`, the event path leading its message.
    void target_error(std::string_view suffix, std::string_view problem) {
        report("QENC-RS-ACTION-TARGET", fmt::format("{}: {}", path_, problem), path_ + std::string(suffix));
    }

    // The steps of `lower` after the reading of the entry, in order; each
    // reports what stops the event and gives nothing then.
    void warn_navigation_param(const EventAction& read);
    bool glow_allowed(std::uint8_t trigger, std::optional<std::size_t> object, const json::Value* arg_value) const;
    // The bind the action drives; empty when it drives none.
    std::optional<std::string> driven_bind(const ActionInfo& action, std::string_view action_name,
                                           const EventTargets& targets);
    std::optional<std::uint32_t> action_argument(const ActionInfo& action, std::string_view action_name,
                                                 const json::Value* arg_value, std::string_view arg_key);
    void expand_goto(std::size_t destination, std::uint8_t trigger);
    void push_goto_entry(std::size_t target, std::uint8_t trigger, std::uint8_t action);

    DynamicLowerContext& ctx_;
    const WireCodes& codes_;
    std::span<const json::Value> objects_;
    const helpers::ObjectReports reports_;
    const std::string* callback_ = nullptr;
    // Set at the start of each lower() and read by the reporting and checking helpers, which
    // therefore only make sense while an event is being lowered.
    std::string path_;  // of the event being lowered
};

// Order matters here: everything that can reject the event comes before the first write of a
// request, side-table record or action, so there is nothing to undo on an early return.
void EventLowering::lower(const json::Value& event, std::size_t position) {
    path_ = fmt::format("$.objects[{}].events[{}]", reports_.index, position);

    const bool callback_object = callback_ != nullptr;
    auto read = read_event_action(event, callback_object, path_);
    if (!read) return report(std::move(read.error()));
    const EventEntry& entry = read->entry;
    const ActionInfo* action = read->action;
    const std::string_view action_name = read->action_name;
    // The trigger holds a pointer to a member of the code set, so the number comes from this
    // context's wire codes; the action code further down is found the same way.
    const std::uint8_t trigger = codes_.event.*read->trigger->code;
    const bool is_call = action->is(&ActionCodes::call);
    const bool is_goto = action->is(&ActionCodes::goto_);

    // Only a warning, so lowering goes on. It comes before target resolution and is therefore
    // given even when the targets turn out to be wrong.
    warn_navigation_param(*read);

    auto targets = read_event_targets(*read, callback_object, objects_, ctx_.object_lookup(objects_), path_);
    if (!targets) return report(std::move(targets.error()));

    // A glow needs a click on a dormant pulse and a sane duration.
    const json::Value* arg_value = entry.arg;
    std::string_view arg_key = "arg";
    // "value" is read only when "arg" is absent, so "arg" wins if both are written. arg_key
    // remembers which one was used so that later reports point at the right member.
    if (arg_value == nullptr) {
        if ((arg_value = entry.value) != nullptr) arg_key = "value";
    }
    if (action->is(&ActionCodes::play_glow) && !glow_allowed(trigger, targets->object, arg_value)) {
        reports_.out.push_back(
            Diagnostic::error("QENC-PLAY-GLOW",
                              "play_glow requires a click, a named pulse with playing:false/value:0, "
                              "and optional arg duration 100..60000 ms"));
        return;
    }

    // Two kinds of nothing: nullopt means an error was already reported and the event ends, while
    // an empty string means the action drives no bind and lowering continues.
    const auto bind_name = driven_bind(*action, action_name, *targets);
    if (!bind_name) return;

    // A goto has "scene" as a third source, after "arg" and "value". With {"action": "goto",
    // "scene": 2} the 2 becomes the argument, and a complaint about it would point at ".scene".
    if (is_goto && arg_value == nullptr) {
        if ((arg_value = entry.scene) != nullptr) arg_key = "scene";
    }
    const auto arg = action_argument(*action, action_name, arg_value, arg_key);
    if (!arg) return;

    // A call's callback id stands in for its action id and target.
    std::optional<std::uint16_t> callback_id;
    if (is_call) {
        // The object's own callback comes first, then the target's callback, then its name. Only
        // the first one present is looked up; if its id is unknown, the next is not tried and the
        // entry gets an ordinary action id.
        const std::string* name = callback_;
        if (name == nullptr) name = targets->callback;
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
        // The size before the push is the index the next entry will have. If the event expands
        // into several entries below, this is the first of them, the show entry.
        request.action_index = ctx_.actions.size();
        request.action_code = wire_action;
        ctx_.nav_requests.push_back(std::move(request));
    }

    // A goto to an object becomes the show and hide entries of its layers.
    if (is_goto && !targets->has_scene && targets->object) return expand_goto(*targets->object, trigger);

    ActionEntry entry_out;
    if (action->is(&ActionCodes::set_text) && entry.param != nullptr && entry.param->is_string()) {
        const std::string& param = entry.param->get_ref<const std::string&>();
        // The text travels as raw bytes with a closing zero: "Hi" becomes 'H', 'i', 0. A param
        // that is not a string leaves params empty.
        entry_out.params.assign(param.begin(), param.end());
        entry_out.params.push_back(0);
    }
    // Must be read before push_action, since it keys the side tables for the entry being built.
    const std::size_t at = ctx_.actions.size();
    ctx_.action_sources[at] = ActionSource{reports_.index, path_ + ".target"};

    // An empty name skips the lookup, and an unknown one finds nothing; both leave the target bind
    // at kNone16.
    const auto bind = bind_name->empty() ? ctx_.bind_ids.end() : ctx_.bind_ids.find(*bind_name);
    entry_out.target_bind = bind != ctx_.bind_ids.end() ? bind->second : kNone16;
    BehaviorTarget behavior{kNone16, read->instant ? codes_.behavior_flag.instant : std::uint16_t{0}};
    // Ordinary actions keep the bind's name in the entry and, if the bind has a state slot, aim
    // the behavior at it. Calls and gotos leave both unset and take the branch below.
    if (!bind_name->empty() && !is_call && !is_goto && !callback_id) {
        if (auto slot = ctx_.state_slots.find(*bind_name); slot != ctx_.state_slots.end()) {
            behavior.property = slot->second;
        }
        entry_out.target_name = *bind_name;
    } else if (!bind_name->empty()) {
        // Its provisional bind id still needs the final numbering.
        ctx_.action_bind_names[at] = *bind_name;
    }
    entry_out.arg = *arg;
    // Action fields are numbered from 1 while indexes start at 0: with 4 actions present, `at` is
    // 4 and the field is made from 5.
    entry_out.action_id = callback_id ? *callback_id : ctx_.action_field(at + 1);
    entry_out.event = trigger;
    entry_out.action = wire_action;
    ctx_.push_action(std::move(entry_out), behavior);
}

void EventLowering::warn_navigation_param(const EventAction& read) {
    if (!read.action->navigation || read.entry.param == nullptr) return;
    const std::string path = path_ + ".param";
    report(Diagnostic::warning_with("QENC-RS-NAV-PARAM",
                                    fmt::format("{}: viewport navigation actions ignore param; use \"animated\": "
                                                "false for an instant landing",
                                                path)),
           path);
}

bool EventLowering::glow_allowed(std::uint8_t trigger, std::optional<std::size_t> object,
                                 const json::Value* arg_value) const {
    // The index is tested before it is used, and the two negations together ask for a dormant
    // pulse. An event aimed at no object fails here.
    const bool pulse = object && objects_[*object].is_object() && !not_dormant_pulse(objects_[*object]);
    // A missing duration is accepted and gets its default later. A written one must read as an
    // unsigned integer within the limits: 99 is refused, 100 and 60000 pass.
    bool duration_ok = arg_value == nullptr;
    if (arg_value != nullptr) {
        const auto ms = json::as_u64(*arg_value);
        duration_ok = ms && *ms >= kMinGlowMs && *ms <= kMaxGlowMs;
    }
    return trigger == codes_.event.click && pulse && duration_ok;
}

// A resolved object takes precedence over a target text that names a bind directly. With neither,
// the result is an empty name and not an error.
std::optional<std::string> EventLowering::driven_bind(const ActionInfo& action, std::string_view action_name,
                                                      const EventTargets& targets) {
    std::string bind_name;
    if (targets.object) {
        const json::Value& aimed = objects_[*targets.object];
        std::optional<BindKind> kind;
        // Visibility takes its name directly and cannot fail here, while text, color and value go
        // through kind_bind_name, which may find no such bind on the object and so end the event.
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
                target_error(".target", fmt::format("target object {} has no {} bind for {}",
                                                    written_object_index(objects_, *targets.object),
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
        // Called even without an argument, so for color actions this check decides what a missing
        // one means; other actions simply keep 0.
        auto checked = project::check_background_color_action(arg_value);
        const std::string path = fmt::format("{}.{}", path_, arg_key);
        if (!checked) {
            report(std::move(checked.error()), path);
            return std::nullopt;
        }
        if (const auto* word = std::get_if<std::uint32_t>(&*checked)) {
            const std::uint8_t format = ctx_.pixel_format();
            // The largest native color depends on the pixel format: 16 bits for format 0, 32 bits
            // for format 2, 24 bits otherwise. The word 0x12345 is thus refused for format 0 and
            // accepted for the others.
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
            // Reached when the check returned something other than a number word. It dereferences
            // arg_value, so the check must not give such a result for a missing argument.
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
    // Comes after the integer check so that it sees the final value. A play_glow without an
    // argument arrives with 0 and leaves with 850.
    if (action.code == &ActionCodes::play_glow && arg == 0) arg = kDefaultGlowMs;
    return arg;
}

void EventLowering::push_goto_entry(std::size_t target, std::uint8_t trigger, std::uint8_t action) {
    ActionEntry entry;
    entry.target_name = visibility_bind_name(objects_[target], target);
    const auto bind = ctx_.bind_ids.find(*entry.target_name);
    entry.target_bind = bind != ctx_.bind_ids.end() ? bind->second : kNone16;
    // Computed anew for each entry because every push grows the list: with 4 actions present, the
    // show entry uses 5 and the first hide entry 6.
    entry.action_id = ctx_.action_field(ctx_.actions.size() + 1);
    entry.event = trigger;
    entry.action = action;
    ctx_.push_action(std::move(entry), BehaviorTarget{});
}

// A goto to an object shows it and hides the layers beside it; nothing else
// is recorded for the event.
void EventLowering::expand_goto(std::size_t destination, std::uint8_t trigger) {
    // The show entry goes first, so the action index stored in a navigation request for this event
    // refers to it.
    push_goto_entry(destination, trigger, codes_.action.show);
    for (const std::size_t k : ctx_.object_lookup(objects_).layers_beside(destination)) {
        // The destination may be among the layers returned; without this test it would be hidden
        // right after being shown.
        if (k != destination) push_goto_entry(k, trigger, codes_.action.hide);
    }
}

}  // namespace

void lower_object_events(DynamicLowerContext& ctx, std::span<const json::Value> objects, const json::Value& object,
                         const scene::ir::Box& rect, const helpers::ObjectReports& reports) {
    EventLowering lowering(ctx, objects, object, reports);
    const std::size_t index = reports.index;
    // Marks where this object's actions begin. The difference to the size at the end tells whether
    // any event produced an action and which ones the hit has to cover.
    const std::size_t start = ctx.actions.size();

    const json::Value* events = json::member(object, "events");
    // A missing, empty or non-array "events" falls through to the callback branch. One with
    // entries replaces the implicit call, even if all its entries are rejected.
    if (events != nullptr && events->is_array() && !events->empty()) {
        std::size_t position = 0;
        for (const json::Value& event : *events) {
            // An entry that is not an object is skipped but still counted, so the paths in reports
            // keep matching positions in the written array.
            if (event.is_object()) lowering.lower(event, position);
            ++position;
        }
    } else if (lowering.callback() != nullptr) {
        const std::string* type = string_member(object, "type");
        // A kind that can be dragged calls back on release, all others on click; an object without
        // a type counts as not dragging.
        const bool drags = type != nullptr && widget::kind_facts(*type).drags;
        json::Value implicit = json::Value::object();
        implicit["event"] = drags ? "release" : "click";
        implicit["action"] = "call";
        // Lowered like a written event at position 0, so reports about it name events[0] although
        // the scene holds no such entry.
        lowering.lower(implicit, 0);
    } else {
        return;
    }

    // No hit is made when no event gave an action, so an object whose events were all rejected
    // adds none.
    if (ctx.actions.size() <= start) return;
    // If this object already has a hit that ends where the new actions start, that hit is
    // stretched over them; otherwise a new one begins at `start`. This relies on the object's
    // actions lying next to each other in the list.
    if (auto open = ctx.hit_ending_at(index, start)) {
        ctx.extend_hit_to_end(*open);
    } else {
        ctx.push_hit(index, rect, start);
    }
}

}  // namespace qenc::context
