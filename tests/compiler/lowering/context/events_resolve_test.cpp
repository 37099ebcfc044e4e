/*
 * Checks the late step that links actions to binds by name, after all binds have been registered.
 * Actions may name a bind before it exists, so the tests push the actions first, register the
 * binds afterwards and then resolve. A match fills in the bind id and the state slot of the paired
 * behaviour target; an unknown name yields a diagnostic, located at its source when one was
 * recorded for that action.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "lowering/context/context.hpp"
#include "support/scene.hpp"

namespace qenc::context {
namespace {

using diagnostics::Diagnostic;
using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::kNone16;
using test::fresh_context;

// The bind defaults to the none value, which is what marks an action as still to be resolved.
ActionEntry named(std::optional<std::string> name, std::uint16_t bind = kNone16) {
    ActionEntry a;
    a.target_name = std::move(name);
    a.target_bind = bind;
    return a;
}

// The caller passes the name with its quotes and escapes already in place.
Diagnostic unregistered(std::string_view quoted) {
    return Diagnostic::error_with("QENC-RS-ACTION-TARGET",
                                  "action target bind " + std::string(quoted) +
                                      " was not registered; target is a case-sensitive bind name, not an object "
                                      "name; use target_name to address an object");
}

TEST(ResolveActionTargetBinds, NamesGetTheirBindAndSlotOrAreReported) {
    DynamicLowerContext ctx = fresh_context();
    // Actions named before their binds existed.
    ctx.push_action(named("late"), BehaviorTarget{});            // 0: resolves
    ctx.push_action(named("Late"), BehaviorTarget{});            // 1: case differs, reported at its source
    ctx.push_action(named("__obj4_visible"), BehaviorTarget{});  // 2: no source (goto expansion)
    ctx.push_action(named("gone", 7), BehaviorTarget{3, 0});     // 3: already set: skipped
    ctx.push_action(named(std::nullopt), BehaviorTarget{});      // 4: nothing to resolve
    ctx.push_action(named("bare"), BehaviorTarget{5, 0});        // 5: a bind without a state slot
    // Sources are keyed by action index. Action 2 has none, so its diagnostic carries no path or
    // object.
    ctx.action_sources[1] = ActionSource{6, "$.objects[6].events[2].target"};

    // Takes bind id 1, so "late" is expected to resolve to 2.
    ctx.register_value_state("other", 0);
    const std::uint16_t late = ctx.register_value_state("late", 0);
    // Creates a bind id without registering a state for it.
    const std::uint16_t bare = ctx.bind_id("bare");

    std::vector<Diagnostic> out;
    ctx.resolve_action_target_binds(out, std::filesystem::path("scenes/main.json"));

    EXPECT_EQ(ctx.actions[0].target_bind, 2);
    EXPECT_EQ(ctx.behavior_targets[0].property, late);
    EXPECT_EQ(ctx.actions[1].target_bind, kNone16);
    EXPECT_EQ(ctx.actions[2].target_bind, kNone16);
    // "gone" was never registered, but a bind that is already set is neither looked up nor
    // reported.
    EXPECT_EQ(ctx.actions[3].target_bind, 7);
    EXPECT_EQ(ctx.behavior_targets[3].property, 3);
    EXPECT_EQ(ctx.actions[4].target_bind, kNone16);
    EXPECT_EQ(ctx.actions[5].target_bind, bare);
    // The earlier value 5 is overwritten: a bind without a state leaves no slot behind.
    EXPECT_EQ(ctx.behavior_targets[5].property, kNone16);
    // The names stay for the bind finalisation.
    EXPECT_EQ(ctx.actions[0].target_name, "late");

    // Diagnostics come out in action order, so the one for action 1 precedes the one for action 2.
    Diagnostic at_source = unregistered("\"Late\"").at_path("$.objects[6].events[2].target").at_object(6, "events");
    at_source.file = "scenes/main.json";
    Diagnostic bare_one = unregistered("\"__obj4_visible\"");
    bare_one.file = "scenes/main.json";
    EXPECT_EQ(qenc::test::scene::reported(out), qenc::test::scene::reported({at_source, bare_one}));
}

TEST(ResolveActionTargetBinds, EachUnknownEntryReportsOnceWithoutAFile) {
    DynamicLowerContext ctx = fresh_context();
    // Two equal names give two diagnostics, and the quote inside the name is escaped in the
    // message.
    ctx.push_action(named("a\"b"), BehaviorTarget{});
    ctx.push_action(named("a\"b"), BehaviorTarget{});
    // An action list longer than its behaviour targets resolves without touching them.
    ctx.actions.push_back(named("known"));
    ctx.register_value_state("known", 0);

    std::vector<Diagnostic> out;
    ctx.resolve_action_target_binds(out, std::nullopt);
    EXPECT_EQ(qenc::test::scene::reported(out),
              qenc::test::scene::reported({unregistered(R"("a\"b")"), unregistered(R"("a\"b")")}));
    // Action 2 has no paired behaviour target. It still gets its bind, and the target list is not
    // extended to match.
    EXPECT_EQ(ctx.actions[2].target_bind, 1);
    EXPECT_EQ(ctx.behavior_targets.size(), 2u);
}

}  // namespace
}  // namespace qenc::context
