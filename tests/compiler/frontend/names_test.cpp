/*
 * Checks the passes that connect scene objects: turning a parent_name into a parent index,
 * demanding that a drawer stands before its descendants, copying top-level actions into the events
 * of their source objects, and moving findings about such copies back to the action in the scene
 * text. The passes work on the object list and a list of diagnostics. The last two depend on one
 * marker: attaching stores the action's position under __qen_scene_action, and placing reads it to
 * find the action again. Results and diagnostics are compared in full, so order matters too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/names.hpp"
#include "support/located.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;
using test::located_error;
using test::plain_error;

struct NamesRow {
    const char* name;
    const char* objects;
    const char* expected;
    // Unknown names in list order. A parent_name that is not a string is neither resolved nor
    // reported, so such rows expect an empty list.
    std::vector<Diagnostic> reported;
};

// The whole list is searched, so a parent may stand after its child, and among equal names the
// last wins: with a at 0 and 1 the parent becomes 1. Success removes parent_name and overwrites an
// authored parent, here 7. Failure changes nothing, so an object with an unknown name keeps both
// keys as authored.
TEST(ResolveParentNames, Table) {
    const NamesRow rows[] = {
        {"a duplicated name resolves to its last object",
         R"([{"name": "a"}, {"name": "a"}, {"parent_name": "a", "parent": 7}])",
         R"([{"name": "a"}, {"name": "a"}, {"parent": 1}])", {}},
        {"an unknown name is reported quoted and leaves the object unchanged",
         R"([{"name": "a"}, 5, {}, {"parent_name": "b\"\n", "parent": 0}])",
         R"([{"name": "a"}, 5, {}, {"parent_name": "b\"\n", "parent": 0}])",
         {located_error("QENC-RS-PARENT-NAME", R"($.objects[3].parent_name: unknown object name "b\"\n")", 3,
                        "parent_name")}},
        {"a parent name that is not a string is ignored",
         R"([{"name": "1"}, {"parent_name": 1}, {"parent_name": null}])",
         R"([{"name": "1"}, {"parent_name": 1}, {"parent_name": null}])", {}},
        {"an object may name itself; names that are not strings name nothing",
         R"([{"name": 3}, {"name": "me", "parent_name": "me"}, {"parent_name": "3"}])",
         R"([{"name": 3}, {"name": "me", "parent": 1}, {"parent_name": "3"}])",
         {located_error("QENC-RS-PARENT-NAME", R"($.objects[2].parent_name: unknown object name "3")", 2,
                        "parent_name")}},
        {"names later in the list are found, every unknown name is reported",
         R"([{"parent_name": "z"}, {"parent_name": "x"}, {"parent_name": "y"}, {"name": "z"}])",
         R"([{"parent": 3}, {"parent_name": "x"}, {"parent_name": "y"}, {"name": "z"}])",
         {located_error("QENC-RS-PARENT-NAME", R"($.objects[1].parent_name: unknown object name "x")", 1,
                        "parent_name"),
          located_error("QENC-RS-PARENT-NAME", R"($.objects[2].parent_name: unknown object name "y")", 2,
                        "parent_name")}},
    };
    for (const NamesRow& row : rows) {
        // Resolving rewrites the objects in place, so each row parses a list of its own.
        std::vector<json::Value> objects = scene::objects(row.objects);
        std::vector<Diagnostic> diagnostics;
        resolve_parent_names(objects, diagnostics);
        EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

// The drawer text is inserted as it stands: callers pass plain digits for an unnamed drawer and a
// quoted, JSON-escaped text for a named one. The place is given by the path alone, whereas the
// parent name errors above also carry an object index and a key.
Diagnostic drawer_error(int object, const std::string& drawer) {
    // Used in the message and as the path, which keeps the two the same.
    const std::string path = fmt::format("$.objects[{}].parent_name", object);
    return plain_error("QENC-RS-DRAWER-ORDER",
                       fmt::format("{}: drawer {} must be authored before all of its descendants so paint and input "
                                   "order agree",
                                   path, drawer))
        .at_path(path);
}

struct DrawerRow {
    const char* name;
    const char* objects;
    std::vector<Diagnostic> reported;
};

// An object is at fault when a drawer on its parent chain has an index that is not below its own.
// In the first row object 3 reaches drawer 5 through object 2 and is reported, while object 6
// under the same drawer is not. In the cycle of two drawers, object 0 meets 1 and then itself,
// both reported; object 1 meets 0, which precedes it, and then itself; object 2 meets two drawers
// that both precede it.
TEST(CheckDrawerOrder, Table) {
    const DrawerRow rows[] = {
        {"children before the drawer are reported, children after it are not",
         R"([{}, {}, {"parent": 5}, {"parent": 2}, {}, {"type": "drawer"}, {"parent": 5}])",
         {drawer_error(2, "5"), drawer_error(3, "5")}},
        {"a named drawer is shown by its quoted name",
         R"([{"parent": 1}, {"type": "drawer", "name": "nav\tbar"}])", {drawer_error(0, R"("nav\tbar")")}},
        {"every offending drawer ancestor is reported, nearest first",
         R"([{"parent": 1}, {"type": "drawer", "parent": 2}, {"type": "drawer", "name": "outer"}])",
         {drawer_error(0, "1"), drawer_error(0, R"("outer")"), drawer_error(1, R"("outer")")}},
        {"a drawer that is its own parent is reported once",
         R"([{}, {}, {"type": "drawer", "parent": 2}])", {drawer_error(2, "2")}},
        {"a cycle through two drawers: each pair once",
         R"([{"type": "drawer", "parent": 1}, {"type": "drawer", "parent": 0}, {"parent": 0}])",
         {drawer_error(0, "1"), drawer_error(0, "0"), drawer_error(1, "1")}},
        {"parents that are not indices inside the list end the chain",
         R"([{"parent": -1}, {"parent": 1.0}, {"parent": "3"}, {"parent": 9}, {"type": "drawer"},
             {"parent": 18446744073709551615}, 4])",
         {}},
        {"a drawer that is not a string type, or an entry that is not an object, is no drawer",
         R"([{"parent": 1}, {"type": ["drawer"]}, {"parent": 3}, "drawer"])", {}},
    };
    // The row on bad parents has seven entries, so 9 is past the end, and 1.0 is a floating-point
    // number although it is whole. 18446744073709551615 is the largest unsigned 64-bit value and
    // would turn into -1 as a signed one, so its range has to be judged without that conversion.
    for (const DrawerRow& row : rows) {
        const std::vector<json::Value> objects = scene::objects(row.objects);
        std::vector<Diagnostic> diagnostics;
        check_drawer_order(objects, diagnostics);
        // Findings come by object first, and for one object by distance, nearest drawer first.
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

// Under a long parent cycle every (object, drawer) pair is reported once,
// not once per lap around the cycle.
TEST(CheckDrawerOrder, LongCycleReportsEachPairOnce) {
    constexpr int n = 200;
    std::vector<json::Value> objects(n);
    // Object i has i + 1 as its parent and the last one wraps to 0, so a chain passes all 200
    // objects before it comes back to its start.
    for (int i = 0; i < n; ++i) objects[i] = {{"parent", (i + 1) % n}};
    // The drawer has the highest index, so no other object stands after it. It also reaches itself
    // through the wrap, by way of 0, 1 and so on, which makes 200 pairs in total.
    objects[n - 1]["type"] = "drawer";
    std::vector<Diagnostic> diagnostics;
    check_drawer_order(objects, diagnostics);
    std::vector<Diagnostic> expected;
    // The drawer has no name and is therefore shown by its index, 199.
    for (int i = 0; i < n; ++i) expected.push_back(drawer_error(i, std::to_string(n - 1)));
    EXPECT_EQ(scene::reported(diagnostics), scene::reported(expected));
}

struct ActionsRow {
    const char* name;
    const char* objects;
    std::optional<const char*> actions;  // nullopt: the scene has no "actions"
    const char* expected;
    // An action is named by its position in the array, counting entries that are not objects: in
    // [3, {"src_name": "zz"}] the unknown name is at actions[1]. Such entries are skipped without
    // a message, while an object whose src_name is absent or not a string is reported.
    std::vector<Diagnostic> reported;
};

// Among equal names the first object wins here, the reverse of the parent lookup above. The
// appended event is the action without src_name and with its position added. An absent events
// array is created, but a value of another type, null included, is left alone and the action is
// dropped without a message.
TEST(AttachSceneActions, Table) {
    const ActionsRow rows[] = {
        {"no actions", R"([{"name": "a"}])", std::nullopt, R"([{"name": "a"}])", {}},
        {"actions that are not an array are ignored", R"([{"name": "a"}])",
         R"({"src_name": "a", "event": "click"})", R"([{"name": "a"}])", {}},
        {"a duplicated name takes the first object; every other key is kept, and the action's position",
         R"([{"name": "b"}, {"name": "b", "events": []}])",
         R"([{"src_name": "b", "event": "click", "action": "goto", "whatever": [1]}])",
         R"([{"name": "b", "events": [{"event": "click", "action": "goto", "whatever": [1],
                                        "__qen_scene_action": 0}]},
             {"name": "b", "events": []}])",
         {}},
        {"existing events stay in front",
         R"([{"name": "a", "events": [{"event": "press"}]}])",
         R"([{"src_name": "a", "event": "release"}, {"src_name": "a", "event": "click"}])",
         R"([{"name": "a", "events": [{"event": "press"}, {"event": "release", "__qen_scene_action": 0},
                                      {"event": "click", "__qen_scene_action": 1}]}])",
         {}},
        {"elements that are not objects are skipped but counted",
         R"([{"name": "a"}])", R"([3, {"src_name": "zz"}])", R"([{"name": "a"}])",
         {plain_error("QENC-RS-ACTIONS", R"($.actions[1].src_name: unknown object "zz")")}},
        {"src_name missing, not a string, or an empty action",
         R"([{"name": "a"}])", R"([{}, {"src_name": 1}, {"event": "click"}, null])", R"([{"name": "a"}])",
         {plain_error("QENC-RS-ACTIONS", "$.actions[0]: src_name is required"),
          plain_error("QENC-RS-ACTIONS", "$.actions[1]: src_name is required"),
          plain_error("QENC-RS-ACTIONS", "$.actions[2]: src_name is required")}},
        {"a source whose events are not an array drops the action silently",
         R"([{"name": "a", "events": "x"}, {"name": "n", "events": null}])",
         R"([{"src_name": "a", "event": "click"}, {"src_name": "n", "event": "click"}])",
         R"([{"name": "a", "events": "x"}, {"name": "n", "events": null}])", {}},
        {"names that are not strings do not match",
         R"([{"name": 1}, {"name": "1"}])", R"([{"src_name": "1", "k": true}])",
         R"([{"name": 1}, {"name": "1", "events": [{"k": true, "__qen_scene_action": 0}]}])", {}},
    };
    for (const ActionsRow& row : rows) {
        std::vector<json::Value> objects = scene::objects(row.objects);
        // A named variable keeps the parsed value alive while the call below uses a pointer to it.
        // No actions key means a null pointer, which is a different input from actions of the
        // wrong type, though both leave the objects unchanged.
        const std::optional<json::Value> actions =
            row.actions ? std::optional(scene::value(*row.actions)) : std::nullopt;
        std::vector<Diagnostic> diagnostics;
        attach_scene_actions(actions ? &*actions : nullptr, objects, diagnostics);
        EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

// What is found about an entry a top-level action became, or about a key
// of it, is said at the action, with its range; findings about the
// object's own entries and about the object stay.
TEST(PlaceOnSceneActions, AnActionsEntryIsSaidAtTheAction) {
    const std::string text = "{\"actions\": [{\"src_name\": \"b\", \"action\": \"hide\"},\n"
                             "  {\"src_name\": \"b\", \"action\": \"show\", \"target\": 0, \"arg\": -1}],\n"
                             " \"objects\": [{\"name\": \"a\"}, {\"name\": \"b\", \"events\": [{\"action\": \"show\"}]}]}";
    // The objects as they stand once the actions are attached: b's own event stays at 0, and
    // actions 0 and 1 follow as entries 1 and 2. Under "objects" the text has just the first of
    // the three, so the other two have no place of their own there.
    const std::vector<json::Value> objects = scene::objects(R"([{"name": "a"}, {"name": "b", "events": [
        {"action": "show"},
        {"action": "hide", "__qen_scene_action": 0},
        {"action": "show", "target": 0, "arg": -1, "__qen_scene_action": 1}]}])");
    const auto at_entry = [](std::string message, std::string path) {
        return Diagnostic::error("QENC-RS-ACTION-TARGET", std::move(message))
            .at_path(std::move(path))
            .at_object(1, "events");
    };
    // A moved finding no longer carries the object index and the events key; it has the action's
    // path and a range in the text.
    const auto at_action = [](std::string message, std::string path, diagnostics::Range range) {
        Diagnostic d = Diagnostic::error("QENC-RS-ACTION-TARGET", std::move(message)).at_path(std::move(path));
        d.range = range;
        return d;
    };
    // Entries 1 and 2 have the marker, so the first, second and sixth findings move. Entry 0 has
    // no marker, entry 5 does not exist, and the finding about the name concerns no event, so
    // those four have no action to go to.
    std::vector<Diagnostic> found = {
        at_entry("$.objects[1].events[1]: action requires a target object or bind", "$.objects[1].events[1].target"),
        at_entry("show argument must be an integer in 0..=4294967295", "$.objects[1].events[2].arg"),
        at_entry("$.objects[1].events[0]: action requires a target object or bind", "$.objects[1].events[0].target"),
        at_entry("$.objects[1].events[5]: past the entries", "$.objects[1].events[5].target"),
        Diagnostic::error("X", "$.objects[1].name: about the object").at_path("$.objects[1].name").at_object(1, "name"),
        at_entry("$.objects[1].events[2]: about the entry as a whole", "$.objects[1].events[2]"),
        at_entry("$.objects[1].events[0]: about the object's own entry", "$.objects[1].events[0]"),
    };
    // The entries taken from found are copied before the call changes it. In a moved finding
    // $.objects[1].events[1] becomes $.actions[0] in the path, and in the message where it occurs;
    // the message about arg names no path and stays word for word.
    const std::vector<Diagnostic> expected = {
        at_action("$.actions[0]: action requires a target object or bind", "$.actions[0].target",
                  diagnostics::Range{{0, 13}, {0, 14}}),
        at_action("show argument must be an integer in 0..=4294967295", "$.actions[1].arg",
                  diagnostics::Range{{1, 52}, {1, 55}}),
        found[2],
        found[3],
        found[4],
        at_action("$.actions[1]: about the entry as a whole", "$.actions[1]", diagnostics::Range{{1, 2}, {1, 3}}),
        found[6],
    };
    place_on_scene_actions(found, objects, text);
    EXPECT_EQ(scene::reported(found), scene::reported(expected));
}

}  // namespace
}  // namespace qenc::frontend
