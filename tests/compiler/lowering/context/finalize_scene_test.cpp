// A small scene registered by hand, the way the lowering driver and the
// widget lowerers would, run through the whole finalisation to tables
// worked out by hand: a callback button, a button that shows a layer, goes
// to a page and pushes a stack page, a themed rectangle with a generated
// colour bind, a label with a visibility property and a value group, a
// transform group inside a stack container, and a template tail of two
// commands.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binary/record.hpp"
#include "context_fixture.hpp"
#include "lowering/context/finalize.hpp"
#include "support/scene.hpp"

namespace qenc::context {
namespace {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::BindEntry;
using scene::ir::DrawCommand;
using scene::ir::HitEntry;
using scene::ir::kNone16;
using scene::ir::RenderEffect;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;
using scene::ir::TransformGroup;
using scene::ir::VisGroup;
using test::Effect;
using test::fresh_context;
using test::Property;

constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;

// The driver's lists beside the context, and what it did to them.
struct Scene {
    std::vector<json::Value> objects = qenc::test::scene::objects(R"([
        {"type": "button", "callback": "save"},
        {"type": "button", "events": [{"action": "call", "callback": "log"}]},
        {"type": "rect"},
        {"type": "label", "name": "status"},
        {"type": "stackview", "name": "stack"},
        {"type": "list"}])");
    std::vector<DrawCommand> commands;
    std::vector<diagnostics::Diagnostic> diagnostics;
    std::vector<std::uint16_t> command_groups;
    std::vector<std::uint16_t> hit_groups;
    std::vector<std::uint16_t> object_groups;
    static constexpr std::size_t kTemplateCommands = 2;

    void lower(DynamicLowerContext& ctx) {
        const auto& c = ctx.codes();
        // The themed rectangle's theme colour (slot 0) on command 1.
        ctx.add_theme_color_effect("accent", 0x1111, 1);
        // The label's visibility property (slot 1) gating commands 2..3.
        scene::ir::StateDefault visible;
        visible.kind = StateValueKind::visible;
        const std::uint16_t shown = ctx.push_state(visible, StatePhase::visibility);
        const std::uint16_t shown_bind = ctx.ensure_bind("status_visible", c.bind_type.visible, shown);
        VisGroup layer;
        layer.state_slot = shown;
        layer.cmd_first = 2;
        layer.cmd_count = 2;
        layer.group_id = 0;
        ctx.vis_groups.push_back(layer);
        ctx.push_property_descriptor(shown, shown_bind, c.state_kind.visible, ctx.effect_count(), 1, kNoMax);
        ctx.push_effect_descriptor(0, c.effect_kind.vis_group);
        // A page value (slot 2) with a value group over command 2.
        const std::uint16_t page = ctx.register_value_state("page", 0);
        VisGroup by_page;
        by_page.match_value = 1;
        by_page.state_slot = page;
        by_page.cmd_first = 2;
        by_page.cmd_count = 1;
        by_page.group_id = 1;
        by_page.by_value = true;
        ctx.vis_groups.push_back(by_page);
        ctx.push_property_descriptor(page, ctx.bind_ids.at("page"), c.state_kind.value, ctx.effect_count(), 1,
                                     kNoMax);
        ctx.push_effect_descriptor(1, c.effect_kind.vis_group);
        // The label's value (slot 3) on command 3; the rectangle's generated colour bind (slot 4) on command 1.
        ctx.register_value_property("__obj3_value", 5, 3);
        ctx.register_color_property("__obj2_color", 0xF, 1);

        commands = {test::fill_command(std::nullopt), test::fill_command(4), test::fill_command(std::nullopt),
                    test::fill_command(3),            test::fill_command(3), test::fill_command(std::nullopt)};
        ctx.render_effects[5] = {RenderEffect{3, c.render_effect_kind.opacity, 0, 0, 100}};

        // Transform group 0 lies inside group 1, the stack container's.
        TransformGroup inner;
        inner.parent_group = 1;
        inner.x1 = 10;
        ctx.transform_groups = {inner, TransformGroup{}};
        ctx.transform_configs.emplace(4, test::container_config("stackview", "stack", 1));
        command_groups = {kNone16, kNone16, 0, 0, kNone16, kNone16};
        hit_groups = {kNone16, 0};
        object_groups = {kNone16, kNone16, kNone16, 0, 1, kNone16};

        // Button 0 calls "save"; button 1 shows the layer, goes to "page" and pushes onto "stack".
        ActionEntry call;
        call.action = c.action.call;
        call.event = c.event.click;
        call.action_id = ctx.callback_ids.at("save");
        ActionEntry show;
        show.action = c.action.show;
        // Its bind is found by the late target resolution.
        show.target_name = "status_visible";
        show.action_id = 2;
        ActionEntry go;
        go.action = c.action.goto_;
        go.target_bind = ctx.bind_ids.at("page");
        go.action_id = 3;
        ActionEntry push;
        push.action = c.action.stack_push;
        push.arg = 5;
        push.action_id = 4;
        ctx.actions = {call, show, go, push};
        ctx.behavior_targets = {BehaviorTarget{}, BehaviorTarget{}, BehaviorTarget{}, BehaviorTarget{}};
        ctx.action_bind_names.emplace(2, "page");
        ctx.nav_requests.push_back(NavRequest{"stack", 3, c.action.stack_push, std::nullopt});
        HitEntry first, second;
        first.object = 0;
        first.action_count = 1;
        second.object = 1;
        second.action_first = 1;
        second.action_count = 3;
        ctx.hits = {first, second};
    }
};

struct Finished {
    std::vector<std::uint16_t> slot_remap;
    WireTables tables;
};

// The context passes in the order the lowering driver runs them, its own
// work in between: lowering, late target binds, navigation targets, group
// order, a hit reorder, actions in hit order, copies (none here), the group
// lists installed; then the wire order and the rest.
std::expected<Finished, ContextError> finish(DynamicLowerContext& ctx, Scene& scene) {
    ctx.collect_callback_ids(scene.objects);
    scene.lower(ctx);
    ctx.resolve_action_target_binds(scene.diagnostics, std::nullopt);
    ctx.resolve_nav_targets();
    ctx.order_transform_groups(scene.command_groups, scene.hit_groups, scene.object_groups,
                               ctx.transform_group_priority());
    std::swap(ctx.hits[0], ctx.hits[1]);
    std::swap(scene.hit_groups[0], scene.hit_groups[1]);
    if (auto regrouped = ctx.regroup_actions_by_hit(); !regrouped) return std::unexpected(regrouped.error());
    ctx.extend_targets_to_copies({}, {});
    ctx.command_groups = scene.command_groups;
    ctx.hit_groups = scene.hit_groups;
    ctx.object_transform_groups = scene.object_groups;

    Finished out;
    const std::size_t scene_count = scene_command_count(scene.commands.size(), Scene::kTemplateCommands);
    out.slot_remap = order_states_for_wire(ctx, scene.commands, scene_count);
    auto tables = complete_wire_tables(ctx, scene.commands, Scene::kTemplateCommands, scene.objects);
    if (!tables) return std::unexpected(tables.error());
    out.tables = std::move(*tables);
    return out;
}

TEST(FinalizeForWire, HandRegisteredSceneEndsInWireOrder) {
    DynamicLowerContext ctx = fresh_context();
    Scene scene;
    const auto result = finish(ctx, scene);
    ASSERT_TRUE(result) << result.error().message;
    const auto& c = ctx.codes();
    const auto cmd = c.effect_kind.command;
    const auto vis = c.effect_kind.vis_group;

    EXPECT_TRUE(scene.diagnostics.empty());
    EXPECT_EQ(ctx.callback_ids, (NameMap<std::uint16_t>{{"log", 0}, {"save", 1}}));

    // Slots: the visibility state moves behind the four ordinary ones.
    EXPECT_EQ(result->slot_remap, (std::vector<std::uint16_t>{0, 4, 1, 2, 3}));
    EXPECT_EQ(ctx.phases, (std::vector<StatePhase>{StatePhase::ordinary, StatePhase::ordinary, StatePhase::ordinary,
                                                   StatePhase::ordinary, StatePhase::visibility}));
    EXPECT_EQ(scene.commands,
              (std::vector<DrawCommand>{test::fill_command(std::nullopt), test::fill_command(3),
                                        test::fill_command(std::nullopt), test::fill_command(2), test::fill_command(3),
                                        test::fill_command(std::nullopt)}));
    EXPECT_EQ(ctx.render_effects.at(1)[0].property, 0);
    EXPECT_EQ(ctx.render_effects.at(5)[0].property, 3);  // template-local: not remapped

    // Transform groups: the container's group first, then the inner one with its parent renumbered.
    ASSERT_EQ(ctx.transform_groups.size(), 2u);
    EXPECT_EQ(ctx.transform_groups[0].parent_group, kNone16);
    EXPECT_EQ(ctx.transform_groups[1].x1, 10);
    EXPECT_EQ(ctx.transform_groups[1].parent_group, 0);
    EXPECT_EQ(ctx.command_groups, (std::vector<std::uint16_t>{kNone16, kNone16, 1, 1, kNone16, kNone16}));
    EXPECT_EQ(ctx.hit_groups, (std::vector<std::uint16_t>{1, kNone16}));
    EXPECT_EQ(ctx.object_transform_groups, (std::vector<std::uint16_t>{kNone16, kNone16, kNone16, 1, 0, kNone16}));

    // Actions in hit order: show, goto, stack_push, then the call with its callback id.
    std::vector<std::uint8_t> kinds;
    std::vector<std::uint16_t> ids, targets, properties;
    for (const auto& a : ctx.actions) {
        kinds.push_back(a.action);
        ids.push_back(a.action_id);
        targets.push_back(a.target_bind);
    }
    for (const auto& t : ctx.behavior_targets) properties.push_back(t.property);
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{c.action.show, c.action.goto_, c.action.stack_push, c.action.call}));
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1, 2, 1}));
    EXPECT_EQ(targets, (std::vector<std::uint16_t>{3, 2, kNone16, kNone16}));
    EXPECT_EQ(properties, (std::vector<std::uint16_t>{4, kNone16, kNone16, kNone16}));
    EXPECT_EQ(ctx.actions[2].arg, 0x0000'0005u);  // the stack's group, renumbered to 0
    EXPECT_EQ(ctx.hits[0].action_first, 0);
    EXPECT_EQ(ctx.hits[1].action_first, 3);

    // Visibility groups: the layer's longer span first.
    EXPECT_EQ(ctx.vis_groups[0].state_slot, 4);
    EXPECT_EQ(ctx.vis_groups[1].state_slot, 1);

    // Render effects: spans for all six commands, template part included.
    RenderEffectTables effects;
    for (const auto& [first, count] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{
             {0, 0}, {0, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 1}}) {
        encode_command_effect_span(effects.spans, first, count);
    }
    effects.effects = {0, 0, c.render_effect_kind.color, 0, 0, 0, 0, 0,
                       3, 0, c.render_effect_kind.opacity, 0, 0, 0, 100, 0};
    EXPECT_EQ(result->tables.render_effects, effects);

    // Binds: the rectangle's generated bind is pruned; the rest take byte-order ids.
    EXPECT_EQ(ctx.bind_ids,
              (NameMap<std::uint16_t>{{"__obj3_value", 0}, {"__theme_accent", 1}, {"page", 2}, {"status_visible", 3}}));
    EXPECT_EQ(result->tables.bind_remap, (BindRemap{{1, 1}, {2, 3}, {3, 2}, {4, 0}}));
    EXPECT_EQ(ctx.binds, (std::vector<BindEntry>{BindEntry{{3}, 0, 0, 2, c.bind_type.i32, 0},
                                                 BindEntry{{}, 4, 1, 0, c.bind_type.color, 0},
                                                 BindEntry{{}, 4, 2, 1, c.bind_type.i32, 0},
                                                 BindEntry{{}, 4, 3, 4, c.bind_type.visible, 0}}));
    EXPECT_EQ(test::pool(ctx), (std::vector<std::uint32_t>{3}));

    // One merged descriptor per slot; legacy binds still provisional until encoded.
    EXPECT_EQ(test::properties(ctx), (std::vector<Property>{{0, 1, c.state_kind.color, 0, 1, kNoMax},
                                                            {1, 3, c.state_kind.value, 1, 1, kNoMax},
                                                            {2, 4, c.state_kind.value, 2, 1, kNoMax},
                                                            {3, kNone16, c.state_kind.color, 3, 1, kNoMax},
                                                            {4, 2, c.state_kind.visible, 4, 1, kNoMax}}));
    EXPECT_EQ(test::effects(ctx), (std::vector<Effect>{{1, cmd}, {1, vis}, {3, cmd}, {1, cmd}, {0, vis}}));

    const auto table = DynamicLowerContext::encode_property_table(test::qsb_family(), ctx.states, ctx.property_table,
                                                                  ctx.effect_table.size(), result->tables.bind_remap);
    ASSERT_TRUE(table) << table.error().message;
    const auto& r = format::layouts().qsb.property_descriptor;
    std::vector<std::uint16_t> legacy;
    for (std::size_t base = 0; base < table->size(); base += r.size_bytes) {
        legacy.push_back(*binary::get_field<std::uint16_t>(*table, base, r.legacy_bind));
    }
    EXPECT_EQ(legacy, (std::vector<std::uint16_t>{1, 2, 0, kNone16, 3}));
    EXPECT_FALSE(ctx.capacity_error());
}

TEST(FinalizeForWire, ASceneWithoutDynamicContentYieldsEmptyTables) {
    DynamicLowerContext ctx = fresh_context();
    std::vector<DrawCommand> commands = {test::fill_command(std::nullopt)};
    const std::vector<json::Value> objects;
    EXPECT_TRUE(order_states_for_wire(ctx, commands, 1).empty());
    const auto result = complete_wire_tables(ctx, commands, 0, objects);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->render_effects, RenderEffectTables{});
    EXPECT_TRUE(result->bind_remap.empty());
    EXPECT_TRUE(ctx.property_table.empty());
    EXPECT_TRUE(ctx.effect_table.empty());
    EXPECT_TRUE(ctx.cmd_ref_pool.empty());
    EXPECT_EQ(commands, (std::vector<DrawCommand>{test::fill_command(std::nullopt)}));
}

}  // namespace
}  // namespace qenc::context
