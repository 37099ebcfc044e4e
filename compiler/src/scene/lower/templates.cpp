// Template definitions and the repeaters (lists, grids, message lists)
// that show them: one definition per template that drew anything, a
// one-line text row for every repeater that names no template, the checks
// that a template fits its repeater and the runtime's slot limits, and the
// one enabled owner that all hits of a shared template follow.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/text.hpp"
#include "scene/lower/state.hpp"
#include "vector/svg/values.hpp"
#include "widget/readers.hpp"
#include "widgets/list/list.hpp"

namespace qenc::lower {

namespace {

using diagnostics::Diagnostic;
using scene::ir::RepeaterTemplate;

// The runtime's template records hold 16-bit geometry; a value keeps its low 16 bits.
std::uint16_t low16(std::int64_t value) { return static_cast<std::uint16_t>(value); }

// Records an error with the input file but no object path. The caller goes on or returns by its
// own choice, since an error alone does not stop the lowering until lower_templates asks the gate.
void push_error(DriverState& state, std::string_view code, std::string message) {
    state.diagnostics.push_back(
        helpers::attach_file(Diagnostic::error_with(code, std::move(message)), state.inputs.file));
}

std::optional<std::string> string_copy(const json::Value& object, std::string_view key) {
    if (const std::string* text = json::string_member(object, key)) return *text;
    return std::nullopt;
}

// The result points into the caller's slots, so it is good only while they stay where they are.
// Null means no slot of that kind.
const TemplateSlot* first_slot_of(std::span<const TemplateSlot> slots, TemplateSlotKind kind) {
    const auto found = std::ranges::find(slots, kind, &TemplateSlot::kind);
    return found != slots.end() ? &*found : nullptr;
}

// Turns a missing slot into kNone16, so the result can go straight into a repeater record.
std::uint16_t slot_index_of(std::span<const TemplateSlot> slots, TemplateSlotKind kind) {
    const TemplateSlot* slot = first_slot_of(slots, kind);
    return slot != nullptr ? slot->slot : scene::ir::kNone16;
}

std::size_t count_of(std::span<const TemplateSlot> slots, TemplateSlotKind kind) {
    return static_cast<std::size_t>(std::ranges::count(slots, kind, &TemplateSlot::kind));
}

// The definition of the template rooted at `root` with id `id`, from what its members drew.
TemplateDef named_definition(const DriverState& state, std::size_t root, std::uint16_t id, LoweredTemplate lowered) {
    // The root must hold a string "template", because its name is read below without a null check.
    const json::Value& object = state.objects[root];
    TemplateDef def;
    def.name = *json::string_member(object, "template");
    def.callback = string_copy(object, "callback");
    // `text` points into lowered.slots, so its slot number has to be copied out before the slots
    // are moved into the definition.
    if (const TemplateSlot* text = first_slot_of(lowered.slots, TemplateSlotKind::text)) {
        def.has_text_slot = 1;
        def.text_slot = text->slot;
    }
    def.slots = std::move(lowered.slots);
    // The template's commands are taken to run from first_command to the end of state.commands.
    // That holds only while nothing else has been appended since its members were lowered.
    if (lowered.decorated) {
        const std::span<const scene::ir::DrawCommand> commands(state.commands);
        const auto count = state.commands.size() - lowered.first_command;
        if (const auto box = helpers::decoration_bounds(commands.subspan(lowered.first_command, count))) {
            def.decoration_bounds = TemplateBounds{box->x1, box->y1, box->x2, box->y2};
        }
    }
    def.id = id;
    const std::int64_t w = widget::read_i64_or(object, "w", 0);
    const std::int64_t h = widget::read_i64_or(object, "h", 0);
    // A root beyond the positions table, or one with no position recorded, gets a default
    // position.
    const helpers::Position at =
        root < state.positions.size() && state.positions[root] ? *state.positions[root] : helpers::Position{};
    def.w = low16(w);
    def.h = low16(h);
    // A negative coordinate wraps here: -1 is stored as 65535.
    def.viewport_x = low16(at.x);
    def.viewport_y = low16(at.y);
    def.viewport_w = low16(w);
    def.viewport_h = low16(h);
    const json::Value* max_instances = json::member(object, "max_instances");
    // A missing or unreadable count becomes 1, and a large one is capped: 70000 becomes 65535.
    // bind_named may later raise it to what a repeater needs.
    def.max_instances = max_instances != nullptr && json::as_u64(*max_instances)
                            ? static_cast<std::uint16_t>(std::min<std::uint64_t>(*json::as_u64(*max_instances), 0xFFFF))
                            : 1;
    const json::Value* item_height = json::member(object, "item_height");
    // A missing or unreadable item_height gives row height 0.
    def.row_height = item_height != nullptr ? static_cast<std::uint16_t>(json::as_u64(*item_height).value_or(0)) : 0;
    def.item_count = 0;
    def.command_count = lowered.command_count;
    def.first_hit = lowered.first_hit;
    def.hit_count = lowered.hit_count;
    return def;
}

// ceil(a / b) for a >= 0, b > 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Whether a template root of that name exists; one that drew nothing has no
// definition.
bool has_template_root(const DriverState& state, const std::string& name) {
    return std::ranges::any_of(state.template_owners, [&](std::size_t root) {
        return *json::string_member(state.objects[root], "template") == name;
    });
}

// Binds one named repeater to the first definition of its name.
void bind_named(DriverState& state, RepeaterTemplate& repeater, const std::string& name) {
    // When two definitions share a name, the first one built wins. Text rows of unnamed repeaters
    // are not in the list yet, because bind_template_repeaters adds them in a later pass.
    const auto found = std::ranges::find(state.templates, name, &TemplateDef::name);
    // A root that drew nothing was skipped by build_template_definitions, so the name alone cannot
    // tell an empty template from a misspelt one. The roots are searched to give each case its own
    // message.
    if (found == state.templates.end() && has_template_root(state, name)) {
        // The name is right; what it names has nothing to show.
        const std::string_view key = repeater.grid ? "cell_template" : "row_template";
        return helpers::push_object_diagnostic(
            Diagnostic::error_with("QENC-RS-TEMPLATE-REF",
                                   fmt::format("object {} references empty template {}: it is declared, but none of "
                                               "its objects draws anything",
                                               repeater.object, name)),
            fmt::format("$.objects[{}].{}", repeater.object, key), key, state.reports(repeater.object));
    }
    if (found == state.templates.end()) {
        return push_error(state, "QENC-RS-TEMPLATE-REF",
                          fmt::format("object {} references unknown template {}", repeater.object, name));
    }
    // `def` refers into state.templates, so nothing below may add a definition while it is in use.
    // The size and slot checks that follow report errors but leave the repeater bound to this id.
    TemplateDef& def = *found;
    repeater.template_id = def.id;

    std::uint64_t rows = 0;
    // A grid takes its cell size and row height from the template. Other repeaters bring their own
    // row size, which the template has to match.
    if (repeater.grid) {
        scene::ir::RepeaterGrid& grid = *repeater.grid;
        grid.cell_width = def.w;
        grid.cell_height = def.h;
        // Both products stay below 2^32 each; their sum does not always.
        const std::uint64_t needed = std::uint64_t{def.w} * grid.columns +
                                     std::uint64_t{grid.column_gap} * (grid.columns > 0 ? grid.columns - 1u : 0u);
        // The sum is capped so that it fits the signed comparison. With cells 100 wide, 3 columns
        // and a gap of 10, 300 + 20 = 320 is needed: a width of 320 passes and 319 is an error.
        if (static_cast<std::int64_t>(std::min<std::uint64_t>(needed, 0xFFFFFFFFu)) > repeater.w) {
            push_error(state, "QENC-RS-GRID-TEMPLATE-SIZE",
                       fmt::format("grid cell template {} does not fit viewport", name));
        }
        // Only the first resource slot and the first text slot are linked to the grid; a template
        // without one leaves kNone16 there.
        grid.resource_slot = slot_index_of(def.slots, TemplateSlotKind::resource);
        grid.text_slot = slot_index_of(def.slots, TemplateSlotKind::text);
        repeater.row_height = def.h;
        // A viewport 240 high with cells of 70 and a row gap of 10 has a pitch of 80, so 3 rows
        // plus 3 spare ones, times 3 columns, makes 18 instances.
        rows = recycled_rows(repeater.h, std::int64_t{def.h} + grid.row_gap, grid.columns);
    } else {
        // A message list checks the width alone, while a plain list needs the height to match its
        // row height too. The repeater's sizes are cut to 16 bits first, the form in which the
        // definition holds them.
        const bool fits = repeater.bubbles ? def.w == low16(repeater.w)
                                           : def.w == low16(repeater.w) && def.h == low16(repeater.row_height);
        if (!fits) {
            push_error(state, "QENC-RS-ROW-TEMPLATE-SIZE",
                       fmt::format("template {} size {}x{} does not match viewport row", name, def.w, def.h));
        }
        // A row height of 0 or less gives 0 rows, so the capacity check passes and max_instances
        // keeps its value.
        rows = recycled_rows(repeater.h, repeater.row_height, 1);
    }

    if (repeater.bubbles) {
        // Message lists find their slots by name, not by kind, so renaming one of these slots in a
        // template breaks the binding. Case does not matter.
        scene::ir::RepeaterBubbles& bubbles = *repeater.bubbles;
        bubbles.bubble_x_slot = find_slot_by_name(def.slots, "BUBBLE_X");
        bubbles.bubble_w_slot = find_slot_by_name(def.slots, "BUBBLE_W");
        bubbles.bubble_h_slot = find_slot_by_name(def.slots, "BUBBLE_H");
        bubbles.bubble_color_slot = find_slot_by_name(def.slots, "BUBBLE_COLOR");
        bubbles.text_slot = find_slot_by_name(def.slots, "MESSAGE_TEXT_TEXT");
        bubbles.text_color_slot = find_slot_by_name(def.slots, "MESSAGE_TEXT_FG_COLOR");
        const std::array<std::uint16_t, 6> slots{bubbles.bubble_x_slot, bubbles.bubble_w_slot,
                                                 bubbles.bubble_h_slot, bubbles.bubble_color_slot,
                                                 bubbles.text_slot,     bubbles.text_color_slot};
        // One missing slot is enough for the error, and a single message covers however many are
        // missing.
        if (std::ranges::find(slots, scene::ir::kNone16) != slots.end()) {
            push_error(state, "QENC-RS-MESSAGE-TEMPLATE-SLOTS",
                       fmt::format("message template {} is missing required semantic slots", name));
        }
    }

    // This counts text slots only; the limit on slots of every kind is checked per definition in
    // bind_template_repeaters.
    const std::size_t text_slots = count_of(def.slots, TemplateSlotKind::text);
    const std::uint32_t text_limit = state.inputs.limits.list_text_slots;
    if (text_slots > text_limit) {
        push_error(
            state, "QENC-RS-TEMPLATE-TEXT-SLOTS",
            fmt::format("template {} has {} dynamic text slots; runtime limit is {}", name, text_slots, text_limit));
    }

    const std::uint32_t slot_limit = state.inputs.limits.list_max_slots;
    if (rows > slot_limit) {
        // Built by hand instead of through push_error so that the error can point at the
        // item_height field.
        Diagnostic capacity = Diagnostic::error_with(
            "QENC-RS-TEMPLATE-CAPACITY",
            fmt::format("$.objects[{}].item_height: viewport needs {} recycled rows, runtime limit is {}; "
                        "increase item_height or reduce viewport height",
                        repeater.object, rows, slot_limit));
        capacity = std::move(capacity).at_path(fmt::format("$.objects[{}].item_height", repeater.object));
        state.diagnostics.push_back(helpers::attach_file(std::move(capacity), state.inputs.file));
        // Leaving here keeps a row count above the limit out of max_instances.
        return;
    }
    // Repeaters may share one definition, so it keeps the largest need: an authored 4 with
    // repeaters needing 6 and 9 ends at 9. recycled_rows stops at 65535, so the cast loses
    // nothing.
    def.max_instances = std::max(def.max_instances, static_cast<std::uint16_t>(rows));
}

// The one-line text row of the `k`-th repeater that names no template.
void add_row_template(DriverState& state, RepeaterTemplate& repeater, std::size_t k) {
    // Ids go on after those of the template roots, counting roots that drew nothing: with 3 roots,
    // the second unnamed repeater (k = 1) gets id 4. An id that does not fit 16 bits becomes
    // kNone16.
    const std::uint16_t id =
        state.ctx->narrow<std::uint16_t>(state.template_owners.size() + k, "template id").value_or(scene::ir::kNone16);
    repeater.template_id = id;
    if (repeater.object >= state.objects.size()) return;
    const json::Value& object = state.objects[repeater.object];
    if (!object.is_object()) return;
    // The diagnostics list is handed in here, so the exit below for a missing key adds no message
    // of its own.
    auto key = helpers::resolve_object_font(state.scene, object, repeater.object, state.inputs.file, state.inputs.paths,
                                            state.diagnostics);
    if (!key) return;
    const auto font_ref = state.resources->font_resource_ref(*key);
    if (!font_ref) return push_error(state, "QENC-RS-LABEL-FONT", font_ref.error().message);
    scene::ir::RepeaterTextRun row_text;
    // A repeater without text of its own borrows an empty run in the same font, which still
    // supplies a run offset and a default text index.
    if (repeater.text_run) {
        row_text = *repeater.text_run;
    } else {
        auto empty = list::empty_text_run(*state.resources, *key);
        if (!empty) return push_error(state, "QENC-RS-LABEL-FONT", empty.error().message);
        row_text = *empty;
    }

    context::DynamicLowerContext& ctx = *state.ctx;
    scene::ir::DrawGlyphRun run;
    run.state = std::uint16_t{0};
    run.run_off = row_text.run_off;
    run.color = repeater.text_color;
    // The box starts at 0,0 because it is relative to the row; the repeater's own position goes
    // into the definition's viewport. A size that does not fit a signed 16-bit value becomes 0.
    run.box = scene::ir::Box{0, 0, ctx.narrow<std::int16_t>(repeater.w, "row template width").value_or(0),
                             ctx.narrow<std::int16_t>(repeater.row_height, "row template height").value_or(0)};
    run.font_ref = *font_ref;
    run.opacity = repeater.text_opacity;
    // Commands and their owners are parallel lists, so each push to one needs a push to the other.
    state.commands.push_back(scene::ir::DrawCommand{run});
    state.command_owners.push_back(repeater.object);

    const std::string* name = json::string_member(object, "name");
    TemplateDef def;
    // The object's own name is used as it stands; only a generated name is compared with the
    // definitions already present.
    def.name = name != nullptr && !name->empty() ? *name : unique_row_template_name(state.templates, repeater.object);
    TemplateSlot text;
    text.name = "TEXT";
    text.kind = TemplateSlotKind::text;
    text.width = low16(repeater.w);
    text.height = low16(repeater.row_height);
    text.text_default = row_text.text_index;
    def.slots.push_back(std::move(text));
    def.callback = repeater.callback;
    def.has_text_slot = 1;
    def.text_slot = 0;
    def.id = id;
    def.w = low16(repeater.w);
    def.h = low16(repeater.row_height);
    def.viewport_x = low16(repeater.x);
    def.viewport_y = low16(repeater.y);
    def.viewport_w = low16(repeater.w);
    def.viewport_h = low16(repeater.h);
    // Skipping a row height of 0 or less also avoids a division by zero. A viewport of 100 with
    // rows of 30 shows up to 4 rows, plus 3 spare, so 7. The cap of 65532 leaves room for those 3
    // within 16 bits.
    if (repeater.row_height > 0) {
        const auto visible = ceil_div(static_cast<std::uint64_t>(std::max<std::int64_t>(repeater.h, 0)),
                                      static_cast<std::uint64_t>(repeater.row_height));
        def.max_instances = static_cast<std::uint16_t>(std::min<std::uint64_t>(visible, 65532) + 3);
    }
    def.row_height = low16(repeater.row_height);
    def.item_count = static_cast<std::uint16_t>(std::min<std::uint32_t>(repeater.item_count, 0xFFFF));
    // Matches the single glyph run pushed above.
    def.command_count = 1;
    state.templates.push_back(std::move(def));
}

// Hit index -> the enabled owner its guard reads.
using HitLinks = std::map<std::size_t, context::EnabledOwner>;

// The objects that show template `def`: the repeaters naming it, else the
// roots of that name.
std::vector<std::size_t> template_users(const DriverState& state, const TemplateDef& def) {
    std::vector<std::size_t> users;
    for (const RepeaterTemplate& repeater : state.ctx->repeater_templates) {
        if (repeater.template_name && *repeater.template_name == def.name) users.push_back(repeater.object);
    }
    // Once a repeater names the template, the roots no longer count as users, so only the
    // repeaters' enabled owners are compared.
    if (!users.empty()) return users;
    for (const std::size_t root : state.template_owners) {
        if (*json::string_member(state.objects[root], "template") == def.name) users.push_back(root);
    }
    return users;
}

// Action index -> its index after the rebuild; none for a dropped action.
using ActionMoves = std::vector<std::optional<std::size_t>>;

// Takes the map by value so that its values can be moved out. Entries whose action was dropped, or
// whose key lies outside the old table, vanish: with moves 0 to 0, 1 to 2 and 2 to none, key 1
// becomes 2 and key 2 is gone.
template <class T>
std::map<std::size_t, T> moved_keys(std::map<std::size_t, T> map, const ActionMoves& moves) {
    std::map<std::size_t, T> out;
    for (auto& [key, value] : map) {
        if (key < moves.size() && moves[key]) out.emplace(*moves[key], std::move(value));
    }
    return out;
}

// The action table from the first linked hit on, a guard in front of each
// linked hit's actions; earlier actions keep their places.
void insert_guards(context::DynamicLowerContext& ctx, const HitLinks& links) {
    // `links` must not be empty. The map is ordered, so its first key is the lowest linked hit.
    const std::size_t first_hit = links.begin()->first;
    if (first_hit >= ctx.hits.size()) return;
    const std::uint8_t call = ctx.codes().action.call;
    // Finds the lowest action used by any hit from the first linked one on; everything below it is
    // copied unchanged. Earlier hits are not rewritten, so their actions must lie below this
    // point.
    std::size_t kept = ctx.actions.size();
    for (std::size_t h = first_hit; h < ctx.hits.size(); ++h)
        kept = std::min<std::size_t>(kept, ctx.hits[h].action_first);

    std::vector<scene::ir::ActionEntry> actions(ctx.actions.begin(),
                                                ctx.actions.begin() + static_cast<std::ptrdiff_t>(kept));
    std::vector<scene::ir::BehaviorTarget> targets(
        ctx.behavior_targets.begin(),
        ctx.behavior_targets.begin() + static_cast<std::ptrdiff_t>(std::min(kept, ctx.behavior_targets.size())));
    // The target table may be shorter than the action table. Padding it to `kept` keeps both
    // aligned index by index for the pushes below.
    targets.resize(kept);
    // Each entry starts as none, so an action at or past `kept` that no rebuilt hit uses is
    // dropped along with its bind name and source.
    ActionMoves moves(ctx.actions.size());
    for (std::size_t i = 0; i < kept; ++i) moves[i] = i;

    // Example: `kept` is 2 and a linked hit owns actions 2 and 3. The guard takes index 2, the old
    // actions move to 3 and 4, and the count becomes 3. An unlinked hit that began at 4 then
    // begins at 5.
    for (std::size_t h = first_hit; h < ctx.hits.size(); ++h) {
        scene::ir::HitEntry& hit = ctx.hits[h];
        const std::size_t old_first = hit.action_first;
        // The end is clamped so that the copy loop stays inside the old table.
        const std::size_t old_end = std::min<std::size_t>(old_first + hit.action_count, ctx.actions.size());
        std::size_t count = hit.action_count;
        // Set before the guard is pushed, which makes the guard the hit's first action.
        hit.action_first = ctx.action_field(actions.size());
        if (const auto link = links.find(h); link != links.end()) {
            // The gate is given the index it is about to occupy, so it must be pushed before
            // anything else joins the table.
            context::GateAction gate =
                ctx.enabled_gate_action(link->second.object, link->second.slot, ctx.action_field(actions.size()));
            actions.push_back(std::move(gate.action));
            targets.push_back(gate.behavior);
            count += 1;
        }
        for (std::size_t old = old_first; old < old_end; ++old) {
            // An action shared by two hits is copied for each of them, and its bind name and
            // source follow the last copy.
            moves[old] = actions.size();
            actions.push_back(ctx.actions[old]);
            targets.push_back(old < ctx.behavior_targets.size() ? ctx.behavior_targets[old]
                                                                : scene::ir::BehaviorTarget{});
            // Actions other than calls carry their own table index as id, so the id has to follow
            // the move: an action now at index 4 gets id 4. A call keeps the id it had.
            if (actions.back().action != call) actions.back().action_id = ctx.action_field(actions.size() - 1);
        }
        hit.action_count = ctx.action_field(count);
    }
    // Replaced only after the loop, which still reads the old tables. The two maps below are keyed
    // by action index and must be moved with the same table.
    ctx.actions = std::move(actions);
    ctx.behavior_targets = std::move(targets);
    ctx.action_bind_names = moved_keys(std::move(ctx.action_bind_names), moves);
    ctx.action_sources = moved_keys(std::move(ctx.action_sources), moves);
}

}  // namespace

// Ignores case, so "bubble_x" matches BUBBLE_X. The first match wins, and kNone16 means there is
// none.
std::uint16_t find_slot_by_name(std::span<const TemplateSlot> slots, std::string_view name) {
    const auto found =
        std::ranges::find_if(slots, [name](const TemplateSlot& slot) { return vector::svg::iequals(slot.name, name); });
    return found != slots.end() ? found->slot : scene::ir::kNone16;
}

// Tries "row" first, then for object 7 "row_7", "row_7_2", "row_7_3" and so on. The list of
// definitions is finite, so the search ends.
std::string unique_row_template_name(std::span<const TemplateDef> templates, std::size_t object) {
    const auto taken = [templates](const std::string& name) {
        return std::ranges::find(templates, name, &TemplateDef::name) != templates.end();
    };
    std::string name = "row";
    if (!taken(name)) return name;
    name = fmt::format("row_{}", object);
    for (std::uint64_t n = 2; taken(name); ++n) name = fmt::format("row_{}_{}", object, n);
    return name;
}

// Instances needed to fill a viewport: the rows it can show, rounded up, plus 3 spare, times the
// columns. A height of 250 with a pitch of 80 and one column gives 4 + 3 = 7. A pitch of 0 or less
// gives 0 and avoids dividing by zero.
std::uint32_t recycled_rows(std::int64_t viewport_h, std::int64_t pitch, std::uint32_t columns) {
    if (pitch <= 0) return 0;
    // A height below 1 or above 32 bits counts as 0, which leaves just the 3 spare rows per
    // column.
    const std::uint64_t height =
        viewport_h >= 1 && viewport_h <= std::int64_t{0xFFFFFFFF} ? static_cast<std::uint64_t>(viewport_h) : 0;
    // The multiplication saturates because a very large height with pitch 1 and a very large
    // column count would pass 64 bits.
    const std::uint64_t rows =
        num::sat_mul<std::uint64_t>(ceil_div(height, static_cast<std::uint64_t>(pitch)) + 3, columns);
    // The cap lets bind_named narrow the result to 16 bits without loss.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, 0xFFFF));
}

void build_template_definitions(DriverState& state) {
    for (std::size_t ordinal = 0; ordinal < state.template_owners.size(); ++ordinal) {
        const std::size_t root = state.template_owners[ordinal];
        LoweredTemplate lowered = lower_template_members(state, root);
        // A root that drew nothing still uses up its ordinal. With three roots and the middle one
        // empty, the ids are 0 and 2, so an id is not an index into state.templates.
        if (lowered.command_count == 0) continue;
        const std::uint16_t id = state.ctx->narrow<std::uint16_t>(ordinal, "template id").value_or(scene::ir::kNone16);
        state.templates.push_back(named_definition(state, root, id, std::move(lowered)));
    }
}

void bind_template_repeaters(DriverState& state) {
    std::size_t unnamed = 0;
    // Named repeaters go first. The second pass appends text rows to state.templates, and a named
    // lookup must not find one of those by chance.
    for (RepeaterTemplate& repeater : state.ctx->repeater_templates) {
        if (repeater.template_name) bind_named(state, repeater, *repeater.template_name);
    }
    for (RepeaterTemplate& repeater : state.ctx->repeater_templates) {
        // The counter advances even when add_row_template returns early, so later repeaters never
        // reuse an id offset.
        if (!repeater.template_name) add_row_template(state, repeater, unnamed++);
    }
    const std::uint32_t limit = state.inputs.limits.instance_states_per_slot;
    // Runs after both passes so that it covers text rows as well as named templates. Exactly as
    // many slots as the limit is still allowed.
    for (const TemplateDef& def : state.templates) {
        if (def.slots.size() > limit) {
            push_error(
                state, "QENC-RS-TEMPLATE-STATE-SLOTS",
                fmt::format("template {} has {} state slots, runtime limit is {}", def.name, def.slots.size(), limit));
        }
    }
}

void check_template_enabled_owner(DriverState& state) {
    context::DynamicLowerContext& ctx = *state.ctx;
    HitLinks links;
    for (const TemplateDef& def : state.templates) {
        if (def.hit_count == 0) continue;
        // Users with the same owner object and slot collapse into one entry, so the size of the
        // set is the number of different owners.
        std::set<std::pair<std::size_t, std::uint16_t>> owners;
        bool every_user = true;
        for (const std::size_t user : template_users(state, def)) {
            const auto owner = ctx.inherited_enabled_slot(state.objects, user);
            if (owner) {
                owners.emplace(owner->object, owner->slot);
            } else {
                every_user = false;
            }
        }
        // No user has an enabled owner, so the hits need no guard.
        if (owners.empty()) continue;
        // A shared hit has one guard and so can follow one owner. Two users both on object 4, slot
        // 1 pass; object 4 beside object 9 is an error, and so is object 4 beside a user with no
        // owner.
        if (owners.size() > 1 || !every_user) {
            push_error(state, "QENC-RS-TEMPLATE-ENABLED-OWNER",
                       fmt::format("template {} is shared by controls with different enabled owners", def.name));
            continue;
        }
        const auto [object, slot] = *owners.begin();
        // The sum is widened first so that it cannot wrap in the fields' narrower type.
        for (std::size_t h = def.first_hit; h < std::size_t{def.first_hit} + def.hit_count; ++h) {
            links.insert_or_assign(h, context::EnabledOwner{object, slot});
        }
    }
    // Guards go in once, after all definitions are checked, because each insertion shifts the
    // actions behind it. Hit indices do not change, so the collected links stay valid.
    if (!links.empty()) insert_guards(ctx, links);
}

// The order matters: repeaters bind to finished definitions, and guards come last because they
// rewrite the action table. Each step runs even after errors, so one run can report problems from
// all three; the gate then decides whether lowering goes on.
bool lower_templates(DriverState& state) {
    build_template_definitions(state);
    bind_template_repeaters(state);
    check_template_enabled_owner(state);
    return !state.gate_stops();
}

}  // namespace qenc::lower
