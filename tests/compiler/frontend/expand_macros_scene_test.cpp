// The driver with the real expanders: which expander gets which base index,
// and where every kind's children and overlays end up.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "frontend/expand_macros.hpp"
#include "support/located.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// `objects` without the owner and overlay markers, to compare generated
// objects with what their expander returned alone.
std::vector<json::Value> unmarked(std::vector<json::Value> objects) {
    // The parameter is a copy, so the caller's list keeps its markers.
    for (json::Value& o : objects) {
        // Erasing by key throws on a JSON value that is not an object, so such entries pass
        // through untouched. Erasing a key that is absent does nothing, which lets children
        // without an overlay marker go through the same two lines.
        if (!o.is_object()) continue;
        o.erase(std::string(kCompositeOwnerKey));
        o.erase(std::string(kOverlayKey));
    }
    return objects;
}

// The caller must make sure that from + count stays within the list, as nothing is checked here.
// The tests below assert the list's total size before they slice it.
std::vector<json::Value> slice(const std::vector<json::Value>& list, std::size_t from, std::size_t count) {
    return {list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The count made before an expansion is what the expansion then adds.
TEST(ExpandMacros, SizesCountTheObjectsEachExpansionAdds) {
    // The inputs lean on cases where a count could drift from the expansion: empty cells, a table
    // without rows, tabs and options that are not strings, empty text, an empty icon name and a
    // dropdown only 3 high.
    const char* const composites[] = {
        R"({"type": "table", "columns": ["A", "", "C"], "rows": [["1", "", "3"], ["", "", ""]], "w": 90})",
        R"({"type": "table", "columns": ["A"], "rows": [], "w": 10})",
        R"({"type": "tabview", "w": 300, "h": 200, "tabs": ["A", 5, "B", "C"]})",
        R"({"type": "keyboard", "w": 480, "h": 200})",
        R"({"type": "keyboard", "w": 480, "h": 200, "shift_icon": "s.png", "ok_icon": "o.png"})",
        R"({"type": "keyboard", "w": 480, "h": 200, "delete_icon": ""})",
        R"({"type": "dropdown", "w": 100, "h": 40, "options": ["a", 1, "b"]})",
        R"({"type": "dropdown", "w": 100, "h": 3, "options": ["a"]})",
        R"({"type": "msgbox", "buttons": ["OK", "Cancel"], "title": "T", "text": ""})",
        R"({"type": "msgbox", "buttons": ["OK"], "text": "body"})",
        R"({"type": "message_list", "w": 100, "h": 60})",
        R"({"type": "message_list", "w": 100, "h": 60, "row_template": "mine"})",
    };
    using SizeOf = CompositeSize (*)(const json::Value&);
    // The lookup goes by the composite's own type, and at() throws for a type without an entry, so
    // a new kind in the list above needs a line here too.
    const std::map<std::string, SizeOf, std::less<>> sizes = {
        {"table", table_size},       {"tabview", tabview_size}, {"keyboard", keyboard_size},
        {"dropdown", dropdown_size}, {"msgbox", msgbox_size},   {"message_list", message_list_size}};
    for (const char* text : composites) {
        std::vector<json::Value> objects = {scene::value(text)};
        // The size has to be taken first, because expand_macros overwrites objects[0] with the
        // container.
        const CompositeSize size = sizes.at(objects[0]["type"].get<std::string>())(objects[0]);
        Diagnostics out;
        expand_macros(objects, 480, 320, out);
        // A rejected composite adds no objects, which would make the comparison below meaningless,
        // so a diagnostic ends the test at once.
        ASSERT_TRUE(out.empty()) << text << scene::reported(out).dump();
        // The container takes the composite's own slot, so of the final list only size() - 1
        // entries are new. Children and overlays both count.
        EXPECT_EQ(size.objects, objects.size() - 1) << text;
    }
}

TEST(ExpandMacros, RefusesTooManyObjectsBeforeMakingThem) {
    // 2700 keyboards of 99 objects each would be 267,300 objects: hundreds of
    // MB once made.
    std::vector<json::Value> objects(2700, scene::value(R"({"type": "keyboard", "w": 480, "h": 200})"));
    // The call works in place, so the authored list must be copied beforehand to show that a
    // refusal leaves it alone.
    const std::vector<json::Value> authored = objects;
    Diagnostics out;
    test::expect_peak_below(32 * 1024, [&] { expand_macros(objects, 480, 320, out); });
    // The refusal covers the whole list: the 2620 keyboards that would have fitted stay unexpanded
    // as well. They bring the total to 2700 + 259,380 = 262,080, and the next one would make it
    // 262,179, above 262,144.
    EXPECT_TRUE(objects == authored) << "expanded";  // too large to print
    // 2700 + 2620 x 99 objects fit, the keyboard at index 2620 crosses.
    EXPECT_EQ(scene::reported(out),
              scene::reported({test::located_error(
                  "QENC-RS-KEYBOARD", "$.objects[2620]: keyboard expansion exceeds the limit of 262144 objects in a scene",
                  2620, "type")}));
}

TEST(ExpandMacros, RefusesCopiesOfALargeValueIntoEveryRowBeforeMakingThem) {
    // Every option row copies the dropdown's font: 2000 rows of a 64 KiB
    // value would be 128 MiB.
    json::Value dropdown = scene::value(R"({"type": "dropdown", "w": 100, "h": 40})");
    dropdown["options"] = json::Value::array();
    for (int k = 0; k < 2000; ++k) dropdown["options"].push_back("o");
    // One font is 65,536 bytes, so 2000 copies come to 131,072,000 bytes, nearly twice the limit
    // of 67,108,864. The message expected below is therefore the one about bytes and not the one
    // about objects.
    dropdown["font"] = std::string(std::size_t{64} << 10, 'f');
    // The label in front puts the dropdown at index 1, so the index in the message and in the
    // location is tested with a value other than 0.
    std::vector<json::Value> objects = {scene::value(R"({"type": "label"})"), dropdown};
    Diagnostics out;
    test::expect_peak_below(16 * 1024, [&] { expand_macros(objects, 480, 320, out); });
    EXPECT_TRUE(objects.size() == 2 && objects[1] == dropdown) << "expanded";  // too large to print
    EXPECT_EQ(scene::reported(out),
              scene::reported({test::located_error(
                  "QENC-RS-DROPDOWN",
                  "$.objects[1]: dropdown expansion exceeds the limit of 67108864 bytes of copies in a scene", 1,
                  "type")}));
}

// Plain kinds, an entry that is not an object and a type that is not a string must all pass
// through without a change or a diagnostic.
TEST(ExpandMacros, ListWithoutCompositesIsUnchanged) {
    auto objects = scene::objects(R"([{"type": "label", "text": "a"}, 5, {"type": "button"}, {"type": 3}])");
    const auto before = objects;
    Diagnostics out;
    expand_macros(objects, 480, 320, out);
    EXPECT_EQ(scene::array(objects), scene::array(before));
    EXPECT_TRUE(out.empty());
}

TEST(ExpandMacros, TablePassRunsBeforeTabViewPassWhoseBaseCountsTheTableChildren) {
    auto objects = scene::objects(R"([
        {"type": "label"},
        {"type": "tabview", "w": 480, "h": 320, "tabs": ["A", "B"]},
        {"type": "table", "columns": ["Name", "Qty"], "rows": [["a", "1"]], "w": 100},
        {"type": "label"}])");
    Diagnostics none;
    // Calling the expanders directly gives the reference output. The table goes first, since its
    // number of children is needed to work out the tabview's base.
    const auto table = expand_table(objects[2], 2, none);
    ASSERT_TRUE(table.has_value());
    // Four authored objects come first, then the table's children. The tabview has the lower index
    // but its pass runs later, so its children start after those of the table.
    const std::size_t tabview_base = 4 + table->children.size();
    const auto tabview = expand_tabview(objects[1], 1, tabview_base, none);
    ASSERT_TRUE(tabview.has_value());
    ASSERT_TRUE(none.empty());

    Diagnostics out;
    expand_macros(objects, 480, 320, out);
    EXPECT_TRUE(out.empty());
    // This must hold before the slices below are taken, or they could reach past the end of the
    // list.
    ASSERT_EQ(objects.size(), tabview_base + tabview->children.size());
    EXPECT_EQ(objects[1][std::string(kCompositeIdKey)], 1);
    EXPECT_EQ(objects[2][std::string(kCompositeIdKey)], 2);
    EXPECT_EQ(scene::array(unmarked(slice(objects, 4, table->children.size()))), scene::array(table->children));
    EXPECT_EQ(scene::array(unmarked(slice(objects, tabview_base, tabview->children.size()))),
              scene::array(tabview->children));
    // Owner is the index of the composite's container: 2 for entries before tabview_base, 1 for
    // the rest.
    for (std::size_t i = 4; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i][std::string(kCompositeOwnerKey)], i < tabview_base ? 2 : 1) << i;
    }
}

TEST(ExpandMacros, OverlaysFollowEveryChildDropdownBeforeMessageBox) {
    auto objects = scene::objects(R"([
        {"type": "msgbox", "buttons": ["OK"], "name": "m", "w": 100, "h": 100},
        {"type": "dropdown", "w": 160, "h": 40, "options": ["Red", "Green"]}])");
    Diagnostics none;
    const auto msgbox = expand_msgbox(objects[0], 0, 480, 320, none);
    const auto dropdown = expand_dropdown(objects[1], 1, none);
    // Both optionals are dereferenced from here on, so an empty one has to end the test.
    ASSERT_TRUE(msgbox && dropdown);
    // Without overlays on both sides, the placement checks below would hold trivially.
    ASSERT_FALSE(msgbox->overlays.empty());
    ASSERT_FALSE(dropdown->overlays.empty());

    Diagnostics out;
    expand_macros(objects, 480, 320, out);
    EXPECT_TRUE(out.empty());
    // Children in pass order (dropdown, then message box), then overlays in the same order.
    std::vector<json::Value> expected;
    // The message box sits at index 0, yet the dropdown's parts come first in each half: pass
    // order decides, not list order.
    for (const auto* part : {&dropdown->children, &msgbox->children, &dropdown->overlays, &msgbox->overlays}) {
        expected.insert(expected.end(), part->begin(), part->end());
    }
    ASSERT_EQ(objects.size(), 2 + expected.size());
    EXPECT_EQ(scene::array(unmarked(slice(objects, 2, expected.size()))), scene::array(expected));
    const std::size_t overlays_at = 2 + dropdown->children.size() + msgbox->children.size();
    for (std::size_t i = 2; i < objects.size(); ++i) {
        // The dropdown owns two separate stretches, the start of the children and the start of the
        // overlays. All else after index 2 belongs to the message box at index 0.
        const bool from_dropdown =
            i < 2 + dropdown->children.size() || (i >= overlays_at && i < overlays_at + dropdown->overlays.size());
        EXPECT_EQ(objects[i][std::string(kCompositeOwnerKey)], from_dropdown ? 1 : 0) << i;
        EXPECT_EQ(objects[i].contains(std::string(kOverlayKey)), i >= overlays_at) << i;
        if (i >= overlays_at) {
            EXPECT_EQ(objects[i][std::string(kOverlayKey)], true) << i;
        }
    }
}

TEST(ExpandMacros, EveryKindOnceAndASecondRunChangesNothing) {
    auto objects = scene::objects(R"([
        {"type": "table", "columns": ["A"], "rows": [["x"]], "w": 100},
        {"type": "tabview", "w": 480, "h": 320, "tabs": ["A"]},
        {"type": "keyboard", "w": 480, "h": 200},
        {"type": "dropdown", "w": 160, "h": 40, "options": ["A"]},
        {"type": "msgbox", "buttons": ["OK"], "w": 100, "h": 100},
        {"type": "message_list", "w": 100, "h": 60, "name": "chat"}])");
    Diagnostics out;
    expand_macros(objects, 480, 320, out);
    EXPECT_TRUE(scene::reported(out).empty()) << scene::reported(out).dump();
    // Containers stay in the slots of their composites, so the first six entries carry their own
    // index as id. The geometry marker on each is what keeps a second run from expanding a
    // container that still has a composite type.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(objects[i][std::string(kCompositeIdKey)], i) << i;
        EXPECT_TRUE(objects[i].contains(std::string(kCompositeGeometryKey))) << i;
    }
    const auto once = objects;
    expand_macros(objects, 480, 320, out);
    EXPECT_EQ(scene::array(objects), scene::array(once));
    // The same list collects both runs, so this also covers the second one.
    EXPECT_TRUE(out.empty());
}

TEST(ExpandMacros, RejectedCompositeStaysAsAuthored) {
    // The table has no "columns", which is enough for its expander to refuse it.
    auto objects = scene::objects(R"([{"type": "table", "rows": [], "w": 10}, {"type": "label"}])");
    const auto before = objects;
    Diagnostics out;
    expand_macros(objects, 480, 320, out);
    EXPECT_EQ(scene::array(objects), scene::array(before));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].severity, diagnostics::Severity::Error);
    // Only the object's prefix is checked, which leaves the wording of the expander's message free
    // to change.
    EXPECT_TRUE(out[0].message.starts_with("$.objects[0]")) << out[0].message;
}

}  // namespace
}  // namespace qenc::frontend
