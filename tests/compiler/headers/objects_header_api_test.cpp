/*
 * Checks the C header text written for a scene's components, from the choice of inline wrappers
 * down to their exact lines. A parameterized suite feeds one record at a time through
 * objects::write_typed_api and compares just the return types and names of the wrappers, in order.
 * The plain tests then pin full text: they run the whole section through section_lines, or call
 * write_canvas_block and write_property_wrappers on a one-record scene and split the output into
 * lines. Order matters throughout, because expectations are compared as sequences, so moving a
 * family in the generator fails these tests even when the set of wrappers stays the same.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headers/objects_header_sections.hpp"
#include "objects_header_fixture.hpp"

namespace qenc::codegen::test {
namespace {

// "<return type> <name>" of every inline function the lines define, in order.
std::vector<std::string> wrappers(const Lines& lines) {
    // The text between the "static inline " head and the first parenthesis is kept, so "static
    // inline nox_err_t qen_main_w_get_info(nox_qen_handle_t qen, ..." yields "nox_err_t
    // qen_main_w_get_info". Signatures that wrap after the parenthesis work too, since return type
    // and name share the first line.
    std::vector<std::string> out;
    constexpr std::string_view kHead = "static inline ";
    for (const std::string& line : lines) {
        // Bodies, braces, comments and continuation lines of a signature do not begin with the
        // head at column zero, so they drop out here.
        if (!line.starts_with(kHead)) continue;
        // The second argument of substr is a length, not an end position, hence the subtraction of
        // the head's size from the position of the parenthesis.
        out.push_back(line.substr(kHead.size(), line.find('(') - kHead.size()));
    }
    return out;
}

// Takes the record by value, so the caller's object stays as it was and a temporary can be passed
// straight in. Applied on top of a grid or message list record, it builds the cases where two
// configurations compete.
ObjectProps with_list(ObjectProps r) {
    r.list_config = ListConfig{};
    return r;
}

// Expected names for one property row of the component "w" in the scene "main": two without
// animation, six with it. The sequence get, set, animate, animate_to, play, stop is the order in
// which the wrappers must appear in the header.
std::vector<std::string> property_access(std::string_view name, bool animated) {
    std::vector<std::string> out = {fmt::format("nox_err_t qen_main_w_get_{}", name),
                                    fmt::format("nox_err_t qen_main_w_set_{}", name)};
    if (animated) {
        // The format string is a loop variable here, not a literal, so fmt cannot check it at
        // compile time and needs fmt::runtime. Each form must therefore keep exactly one
        // placeholder for the name.
        for (const char* form : {"nox_err_t qen_main_w_animate_{}", "nox_err_t qen_main_w_animate_{}_to",
                                 "nox_err_t qen_main_w_play_{}", "nox_err_t qen_main_w_stop_{}"})
            out.push_back(fmt::format(fmt::runtime(form), name));
    }
    return out;
}

// Joins the parts in argument order and keeps duplicates, which matters where one wrapper name is
// expected twice. Elements of an initializer_list are const, so the strings are copied, not moved.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Leads the expectation of the "w" cases, since the information getter comes before all other
// wrappers of a component. It has to stay above kFamilyCases: both are initialized dynamically in
// this translation unit, in order of definition, and the table copies from it.
const std::vector<std::string> kInfo = {"nox_err_t qen_main_w_get_info"};

// Twelve names in header order. Their return type is nox_qen_err_t, unlike the nox_err_t of the
// property wrappers, and the comparison covers the type as well, so the two must not be mixed up.
std::vector<std::string> canvas_wrappers(std::string_view prefix) {
    std::vector<std::string> out;
    for (const char* op : {"set_draw_cb", "set_draw_cb_ex", "check", "submit_frame", "try_submit_frame", "invalidate",
                           "invalidate_dirty", "push", "try_push", "push_dirty", "try_push_dirty", "stop"})
        out.push_back(fmt::format("nox_qen_err_t {}_canvas_{}", prefix, op));
    return out;
}

// One row of the parameter table: the input record with its public binds, and the wrappers it must
// produce.
struct FamilyCase {
    // Text that PrintTo shows for the parameter, so a failing row can be recognized without
    // counting entries in the table.
    const char* what;
    ObjectProps record;
    // Pairs of a public name and a bind id. The name can matter (an image whose name equals a
    // public one gets the asset setter) and so can the id (a canvas needs a resource row with a
    // public id); most rows leave the list empty.
    objects::PublicBinds binds;
    // Complete and ordered: an extra wrapper fails the case just as a lacking one does, which is
    // how the "nothing else" and "no canvas" rows work.
    std::vector<std::string> expected;
};

// GoogleTest finds this overload through argument-dependent lookup, so it must stay in the
// namespace of FamilyCase. Without it the parameter would be printed as raw bytes.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.what; }

class ObjectsHeaderFamilies : public ::testing::TestWithParam<FamilyCase> {};

// Which wrappers a component gets, from its kind, rows, configurations,
// theme flag and the public binds; names and return types in file order.
TEST_P(ObjectsHeaderFamilies, WrittenWhenTheirConditionsHold) {
    const FamilyCase& c = GetParam();
    // The section is generated for a single record, so every wrapper found belongs to it and no
    // filtering by component is needed.
    const Lines lines = section_lines(objects::write_typed_api, std::vector{c.record}, c.binds);
    std::vector<std::string> expected = c.expected;
    EXPECT_EQ(wrappers(lines), expected);
}

ObjectProps theme_with(std::vector<ObjProp> rows) { return theme(std::move(rows)); }

// Fixes the component name to "w", which is why the expected names start with qen_main_w_ and why
// a public bind called "w" counts as named like the component.
ObjectProps w(std::string kind, std::vector<ObjProp> rows = {}) { return record("w", std::move(kind), std::move(rows)); }

// Rows with expected counts that are easy to check: x alone gives 1 + 6 = 7 names, while y with x
// gives 1 + 5 + 6 + 6 = 18, with the position family first and then property access in row order.
// Two resource rows with ids 4 and 12 and a public id 12 give 1 + 12 + 2 = 15: one canvas family,
// but an image setter per row. The theme with five colours gives 1 + 5 * 7 = 36, and its rows x
// and y do not form a position.
const FamilyCase kFamilyCases[] = {
    {"typed values in table order, nothing else for them",
     w("switch", {row("enabled", "bool"), row("value"), row("visible", "bool"), row("value")}),
     {},
     concat({kInfo,
             {"nox_err_t qen_main_w_get_value", "nox_err_t qen_main_w_set_value", "nox_err_t qen_main_w_get_visible",
              "nox_err_t qen_main_w_set_visible", "nox_err_t qen_main_w_get_enabled",
              "nox_err_t qen_main_w_set_enabled"}})},
    {"checked row of another value type is still typed", w("checkbox", {row("checked", "i32")}), {},
     concat({kInfo, {"nox_err_t qen_main_w_get_checked", "nox_err_t qen_main_w_set_checked"}})},
    {"colour row named color: typed access and the RGB888 setter", w("label", {row("color", "color")}), {},
     concat({kInfo,
             {"nox_err_t qen_main_w_get_color", "nox_err_t qen_main_w_set_color",
              "nox_err_t qen_main_w_set_color_rgb888"}})},
    {"position needs x and y, which also get property access", w("label", {row("y"), row("x")}), {},
     concat({kInfo,
             {"nox_err_t qen_main_w_get_position", "nox_err_t qen_main_w_set_position", "nox_err_t qen_main_w_translate",
              "nox_err_t qen_main_w_animate_position_to", "nox_err_t qen_main_w_stop_position_animation"},
             property_access("y", true), property_access("x", true)})},
    {"x without y: no position", w("label", {row("x")}), {}, concat({kInfo, property_access("x", true)})},
    {"grid over list", with_list([] {
         // Carries a grid and a list configuration at once. The expected bind returns
         // nox_qen_grid_t and appears once, so the grid takes precedence and the list family is
         // not written beside it.
         ObjectProps r = w("grid");
         r.grid_config = GridConfig{};
         return r;
     }()),
     {},
     concat({kInfo,
             {"nox_qen_grid_t qen_main_w_bind", "nox_err_t qen_main_w_set_total", "nox_err_t qen_main_w_refresh"}})},
    {"message list over list", with_list([] {
         // Again two configurations on one record. The handle type is nox_qen_list_t as for a
         // plain list, so what tells the families apart by name is the single changed wrapper in
         // place of set_total and refresh.
         ObjectProps r = w("message_list");
         r.message_list_config = MessageListConfig{};
         return r;
     }()),
     {},
     concat({kInfo, {"nox_qen_list_t qen_main_w_bind", "nox_err_t qen_main_w_changed"}})},
    {"list alone", with_list(w("list")), {},
     concat({kInfo,
             {"nox_qen_list_t qen_main_w_bind", "nox_err_t qen_main_w_set_total", "nox_err_t qen_main_w_refresh"}})},
    {"bg_color: RGB888 setter then animated property access", w("label", {row("bg_color", "color")}), {},
     concat({kInfo, {"nox_err_t qen_main_w_set_bg_color_rgb888"}, property_access("bg_color", true)})},
    {"text row: text setter only; other text rows nothing",
     w("label", {row("text", "text"), row("label", "text")}), {},
     concat({kInfo, {"nox_err_t qen_main_w_set_text"}})},
    {"resource row: image setter only; other resource rows nothing",
     w("label", {row("resource", "resource"), row("icon", "resource")}), {},
     concat({kInfo, {"nox_err_t qen_main_w_set_image"}})},
    {"scale: the scale family whatever its value type", w("image", {row("scale", "i32")}), {},
     concat({kInfo,
             {"nox_err_t qen_main_w_get_scale_q16", "nox_err_t qen_main_w_set_scale_q16",
              "nox_err_t qen_main_w_animate_scale_q16", "nox_err_t qen_main_w_animate_scale_q16_to"}})},
    {"bool rows are not animated", w("label", {row("pressed", "bool")}), {},
     concat({kInfo, property_access("pressed", false)})},
    {"image_set is not animated", w("label", {row("image_set", "u32")}), {},
     concat({kInfo, property_access("image_set", false)})},
    {"dropdown selected is not animated", w("dropdown", {row("selected", "u32")}), {},
     concat({kInfo, property_access("selected", false)})},
    {"selected of another kind is animated", w("wheel", {row("selected", "u32")}), {},
     concat({kInfo, property_access("selected", true)})},
    {"unknown value type counts as i32", w("label", {row("level", "i16")}), {},
     concat({kInfo, property_access("level", true)})},
    {"clock: rows first, the time setter last", w("clock", {row("hour_angle")}), {},
     concat({kInfo, property_access("hour_angle", true), {"nox_err_t qen_main_w_set_time"}})},
    {"clock without rows", w("clock"), {}, concat({kInfo, {"nox_err_t qen_main_w_set_time"}})},
    {"image row gives the asset setter", w("image", {row("image", "u32", 3)}), {{"w", 9}},
     concat({kInfo, {"nox_err_t qen_main_w_set_asset"}, property_access("image", true)})},
    {"public bind named like the image gives the asset setter", w("image"), {{"w", 9}},
     concat({kInfo, {"nox_err_t qen_main_w_set_asset"}})},
    {"no asset setter for other kinds", w("label", {row("image", "u32")}), {{"w", 9}},
     concat({kInfo, property_access("image", true)})},
    {"canvas: a resource row carried by a public bind of any name",
     w("image", {row("resource", "resource", 4), row("resource", "resource", 12)}), {{"anything", 12}},
     concat({kInfo, canvas_wrappers("qen_main_w"), {"nox_err_t qen_main_w_set_image", "nox_err_t qen_main_w_set_image"}})},
    {"no canvas when the resource bind is not public", w("image", {row("resource", "resource", 4)}), {{"w", 5}},
     concat({kInfo, {"nox_err_t qen_main_w_set_asset", "nox_err_t qen_main_w_set_image"}})},
    {"no canvas on other kinds", w("label", {row("resource", "resource", 4)}), {{"frame", 4}},
     concat({kInfo, {"nox_err_t qen_main_w_set_image"}})},
    {"theme: colours get RGB888 setters and property access whatever their names",
     theme_with({row("primary", "color"), row("value", "color"), row("text", "color"), row("x", "color"),
                 row("y", "color")}),
     {},
     {"nox_err_t qen_main_theme_get_info", "nox_err_t qen_main_theme_set_primary_rgb888",
      "nox_err_t qen_main_theme_get_primary", "nox_err_t qen_main_theme_set_primary",
      "nox_err_t qen_main_theme_animate_primary", "nox_err_t qen_main_theme_animate_primary_to",
      "nox_err_t qen_main_theme_play_primary", "nox_err_t qen_main_theme_stop_primary",
      "nox_err_t qen_main_theme_set_value_rgb888", "nox_err_t qen_main_theme_get_value",
      "nox_err_t qen_main_theme_set_value", "nox_err_t qen_main_theme_animate_value",
      "nox_err_t qen_main_theme_animate_value_to", "nox_err_t qen_main_theme_play_value",
      "nox_err_t qen_main_theme_stop_value", "nox_err_t qen_main_theme_set_text_rgb888",
      "nox_err_t qen_main_theme_get_text", "nox_err_t qen_main_theme_set_text",
      "nox_err_t qen_main_theme_animate_text", "nox_err_t qen_main_theme_animate_text_to",
      "nox_err_t qen_main_theme_play_text", "nox_err_t qen_main_theme_stop_text",
      "nox_err_t qen_main_theme_set_x_rgb888", "nox_err_t qen_main_theme_get_x", "nox_err_t qen_main_theme_set_x",
      "nox_err_t qen_main_theme_animate_x", "nox_err_t qen_main_theme_animate_x_to",
      "nox_err_t qen_main_theme_play_x", "nox_err_t qen_main_theme_stop_x", "nox_err_t qen_main_theme_set_y_rgb888",
      "nox_err_t qen_main_theme_get_y", "nox_err_t qen_main_theme_set_y", "nox_err_t qen_main_theme_animate_y",
      "nox_err_t qen_main_theme_animate_y_to", "nox_err_t qen_main_theme_play_y",
      "nox_err_t qen_main_theme_stop_y"}},
    {"theme of kind clock gets no time setter", [] {
         // Only the kind is overwritten, so the record still counts as the theme. An ordinary
         // clock without rows gets set_time; here the information getter alone is expected, which
         // shows that being the theme outranks the kind.
         ObjectProps t = theme({});
         t.widget_type = "clock";
         return t;
     }(),
     {},
     {"nox_err_t qen_main_theme_get_info"}},
    {"internal records get nothing", record("__w", "clock", {row("value"), row("bg_color", "color")}), {}, {}},
    {"a single underscore is an ordinary name", record("_", "label"), {}, {"nox_err_t qen_main___get_info"}},
};

// Each table entry becomes a test of its own, numbered by its position in the array, so inserting
// a row in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectsHeaderFamilies, ::testing::ValuesIn(kFamilyCases));

TEST(ObjectsHeaderTypedApi, SectionFrameAndComments) {
    // The double underscore marks the record as internal. The two banner lines and the closing
    // blank line are still written when no component is left to describe, so the section is never
    // empty.
    const std::vector<ObjectProps> internal_only = {record("__a", "label", {row("value")})};
    EXPECT_EQ(section_lines(objects::write_typed_api, internal_only),
              (Lines{"/* Typed component API: generated inline veneers over the",
                     " * key-addressed runtime; no bind ids or tagged unions. */", ""}));

    // The input order is b, theme, a, and the expected order is theme, a, b. The theme goes first
    // and the components do not keep the order in which they were passed.
    const std::vector<ObjectProps> records = {record("b", "label"), theme({}), record("a", "slider")};
    const Lines lines = section_lines(objects::write_typed_api, records);
    std::vector<std::string> comments;
    // Picks comments that open and close on the same line, which are the headings of the
    // components. The banner spans two lines, so neither of its lines meets both conditions.
    for (const std::string& line : lines)
        if (line.starts_with("/* ") && line.ends_with(" */") && !line.starts_with("/* Typed")) comments.push_back(line);
    EXPECT_EQ(comments, (std::vector<std::string>{"/* container: theme */", "/* slider: a */", "/* label: b */"}));
    EXPECT_EQ(lines.back(), "");
}

TEST(ObjectsHeaderTypedApi, InformationBindingTypedAndAssetTexts) {
    // The image row has id 300 while the public bind named "pic" has id 7. Either one would be
    // enough for an asset setter, so the pair shows which id wins: the expected call passes 300,
    // that of the row.
    ObjectProps pic = record("pic", "image", {row("value", "i32", 2), row("image", "u32", 300)});
    const Lines lines = section_lines(objects::write_typed_api, std::vector{pic}, {{"pic", 7}});
    // Skips the two lines of the section banner, so that the comparison starts at the heading of
    // the component.
    const Lines body(lines.begin() + 2, lines.end());
    // Pins the order information, typed value, asset. The value row calls the typed runtime
    // functions with a plain int32_t, without the qen_value_t wrapping used for property rows, and
    // the object key is the component name in upper case.
    const Lines expected_head = {
        "/* image: pic */",
        "static inline nox_err_t qen_main_pic_get_info(nox_qen_handle_t qen, nox_qen_component_info_t *out_info)",
        "{",
        "    return nox_qen_component_get_info(qen, QEN_OBJ_KEY_PIC, out_info);",
        "}",
        "",
        "static inline nox_err_t qen_main_pic_get_value(nox_qen_handle_t qen, int32_t *out_value)",
        "{",
        "    return nox_qen_component_get_value(qen, QEN_OBJ_KEY_PIC, out_value);",
        "}",
        "static inline nox_err_t qen_main_pic_set_value(nox_qen_handle_t qen, int32_t value)",
        "{",
        "    return nox_qen_component_set_value(qen, QEN_OBJ_KEY_PIC, value);",
        "}",
        "",
        "static inline nox_err_t qen_main_pic_set_asset(nox_qen_handle_t qen, nox_qen_assets_t *assets, "
        "nox_qen_asset_ref_t asset, bool once)",
        "{",
        "    return nox_qen_assets_show(assets, qen, 300, asset, once);",
        "}",
        "",
    };
    // Stops the test when the output is too short, because the next statement forms an iterator
    // that many lines past the beginning. Only the head is compared; what follows it, such as the
    // property access of the image row, is left to other tests.
    ASSERT_GE(body.size(), expected_head.size());
    EXPECT_EQ(Lines(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(expected_head.size())), expected_head);
}

TEST(ObjectsHeaderTypedApi, BindingFamilyTexts) {
    ObjectProps tiles = with_list(record("tiles", "grid"));
    tiles.grid_config = GridConfig{};
    ObjectProps chat = with_list(record("chat", "message_list"));
    chat.message_list_config = MessageListConfig{};
    const Lines lines = section_lines(objects::write_typed_api, std::vector{tiles, chat});
    // Gives the index of the first line equal to the whole text, not merely containing it.
    // Signatures that wrap are therefore looked up with their open parenthesis as the last
    // character.
    const auto find = [&](std::string_view line) { return std::ranges::find(lines, line) - lines.begin(); };
    const std::ptrdiff_t chat_bind = find("static inline nox_qen_list_t qen_main_chat_bind(");
    // Ten lines: five for the wrapped bind function, four for changed, and the blank line that
    // closes the family. Each component is located by its own bind line, so the test does not
    // depend on which of the two comes first.
    EXPECT_EQ(Lines(lines.begin() + chat_bind, lines.begin() + chat_bind + 10),
              (Lines{"static inline nox_qen_list_t qen_main_chat_bind(",
                     "        nox_qen_handle_t qen, const nox_qen_message_source_t *source)", "{",
                     "    return nox_qen_message_list_bind_component(qen, QEN_OBJ_KEY_CHAT, source);", "}",
                     "static inline nox_err_t qen_main_chat_changed(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t "
                     "prepended_count)",
                     "{", "    return nox_qen_message_list_changed(qen, list, prepended_count);", "}", ""}));
    const std::ptrdiff_t grid_bind = find("static inline nox_qen_grid_t qen_main_tiles_bind(");
    // Fourteen lines: five for bind, four each for set_total and refresh, and one blank. Unlike
    // the chat wrappers, bind takes an item callback with a user context instead of a message
    // source.
    EXPECT_EQ(Lines(lines.begin() + grid_bind, lines.begin() + grid_bind + 14),
              (Lines{"static inline nox_qen_grid_t qen_main_tiles_bind(",
                     "        nox_qen_handle_t qen, nox_qen_grid_bind_cb_t bind_item, void *user_ctx)", "{",
                     "    return nox_qen_grid_bind_component(qen, QEN_OBJ_KEY_TILES, bind_item, user_ctx);", "}",
                     "static inline nox_err_t qen_main_tiles_set_total(nox_qen_handle_t qen, nox_qen_grid_t grid, "
                     "uint32_t total)",
                     "{", "    return nox_qen_grid_set_total(qen, grid, total);", "}",
                     "static inline nox_err_t qen_main_tiles_refresh(nox_qen_handle_t qen, nox_qen_grid_t grid)", "{",
                     "    return nox_qen_grid_refresh(qen, grid);", "}", ""}));
}

TEST(ObjectsHeaderCanvas, BlockAddressesTheCanvasByBindId) {
    // The component is called "pic" and the public bind "frame"; only the id 12 links them. The
    // function names must use the component's name, and the calls must pass 12 rather than an
    // object key.
    const ObjectProps pic = record("pic", "image", {row("resource", "resource", 12)});
    const objects::PublicBinds binds = {{"frame", 12}};
    // The span does not own the record, it views the local as an array of one element, so pic has
    // to outlive each use of the scene.
    const objects::SceneRecords scene("main", "main", binds, std::span(&pic, 1));
    HeaderLines out;
    // Called directly, so the output holds the canvas block alone, without section banner,
    // component heading or information getter.
    objects::write_canvas_block(scene, pic, out);
    const Lines lines = split_lines(out);
    // An assertion rather than an expectation, since the fixed indices and iterator offsets below
    // need the lines to exist.
    ASSERT_EQ(lines.size(), 83u);
    EXPECT_EQ(lines[0],
              "/* Canvas wrappers: direct draw requires a native opaque, unscaled target; runtime admission is "
              "asynchronous. */");
    EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 8),
              (Lines{"static inline nox_qen_err_t qen_main_pic_canvas_set_draw_cb(",
                     "        nox_qen_handle_t qen, nox_qen_canvas_draw_cb_t draw_cb,", "        void *user_ctx)", "{",
                     "    return nox_qen_canvas_set_draw_cb(qen, 12, draw_cb, user_ctx);", "}", ""}));
    // Each wrapper has a single return statement, so collecting these lines gives one call per
    // function, in the same order as canvas_wrappers lists the names. That checks all twelve
    // argument lists without spelling out the whole block.
    std::vector<std::string> returns;
    for (const std::string& line : lines)
        if (line.starts_with("    return ")) returns.push_back(line);
    EXPECT_EQ(returns,
              (std::vector<std::string>{
                  "    return nox_qen_canvas_set_draw_cb(qen, 12, draw_cb, user_ctx);",
                  "    return nox_qen_canvas_set_draw_cb_ex(qen, 12, draw_cb, user_ctx, request_id);",
                  "    return nox_qen_canvas_check(qen, 12, request_id);",
                  "    return nox_qen_canvas_submit_frame(qen, 12, frame);",
                  "    return nox_qen_canvas_try_submit_frame(qen, 12, frame);",
                  "    return nox_qen_canvas_invalidate(qen, 12);",
                  "    return nox_qen_canvas_invalidate_dirty(qen, 12, dirty);",
                  "    return nox_qen_canvas_push(qen, 12, pixels, stride_bytes, on_release, release_ctx);",
                  "    return nox_qen_canvas_try_push(qen, 12, pixels, stride_bytes, on_release, release_ctx);",
                  "    return nox_qen_canvas_push_dirty(qen, 12, pixels, stride_bytes, dirty, on_release, release_ctx);",
                  "    return nox_qen_canvas_try_push_dirty(qen, 12, pixels, stride_bytes, dirty, on_release, "
                  "release_ctx);",
                  "    return nox_qen_canvas_stop(qen, 12);"}));
    // Equality on the full line keeps the try_push_dirty signature from matching. The three lines
    // after the name are the wrapped parameters, where the dirty rectangle stands between the
    // stride and the release callback.
    const auto push_dirty = std::ranges::find(lines, "static inline nox_qen_err_t qen_main_pic_canvas_push_dirty(");
    ASSERT_NE(push_dirty, lines.end());
    EXPECT_EQ(Lines(push_dirty + 1, push_dirty + 4),
              (Lines{"        nox_qen_handle_t qen, const void *pixels,", "        size_t stride_bytes, qen_rect_t dirty,",
                     "        nox_qen_canvas_release_cb_t on_release, void *release_ctx)"}));
}

// Runs the property step alone for one record in the scene "main" with no public binds. The result
// has no information getter or typed value wrappers, so line indices in the tests start at the
// first property wrapper.
Lines property_lines(const ObjectProps& r) {
    const objects::PublicBinds binds;
    const objects::SceneRecords scene("main", "main", binds, std::span(&r, 1));
    HeaderLines out;
    objects::write_property_wrappers(scene, r, out);
    return split_lines(out);
}

TEST(ObjectsHeaderPropertyWrappers, ColourRowGivesFortyLines) {
    const Lines lines = property_lines(record("w", "label", {row("bg_color", "color")}));
    // The forty lines are 5 for the RGB888 setter with its blank line, 8 for get, 5 for set, 6 for
    // animate, 5 for animate_to, 6 for play, 4 for stop and 1 closing blank.
    ASSERT_EQ(lines.size(), 40u);
    // The getter rejects a null pointer before calling the runtime and writes the output only on
    // NOX_OK, so a caller's variable keeps its old value on failure. Colours use the color member
    // and the QEN_VALUE_COLOR tag together; the two have to change as a pair.
    EXPECT_EQ(
        lines,
        (Lines{
            "static inline nox_err_t qen_main_w_set_bg_color_rgb888(nox_qen_handle_t qen, uint32_t rgb888)",
            "{",
            "    return nox_qen_component_set_property_color_rgb888(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_BG_COLOR, rgb888);",
            "}",
            "",
            "static inline nox_err_t qen_main_w_get_bg_color(nox_qen_handle_t qen, uint32_t *out_value)",
            "{",
            "    if (out_value == NULL) return NOX_ERR_INVALID_ARG;",
            "    qen_value_t value;",
            "    nox_err_t ret = nox_qen_component_get_property(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_BG_COLOR, &value);",
            "    if (ret == NOX_OK) *out_value = value.data.color;",
            "    return ret;",
            "}",
            "static inline nox_err_t qen_main_w_set_bg_color(nox_qen_handle_t qen, uint32_t new_value)",
            "{",
            "    const qen_value_t value = { .type = QEN_VALUE_COLOR, .data = { .color = new_value } };",
            "    return nox_qen_component_set_property(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_BG_COLOR, &value);",
            "}",
            "static inline nox_err_t qen_main_w_animate_bg_color(nox_qen_handle_t qen, uint32_t from, uint32_t to, "
            "uint32_t duration_ms, nox_qen_ease_t ease)",
            "{",
            "    const qen_value_t from_value = { .type = QEN_VALUE_COLOR, .data = { .color = from } };",
            "    const qen_value_t to_value = { .type = QEN_VALUE_COLOR, .data = { .color = to } };",
            "    return nox_qen_component_animate_property(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_BG_COLOR, &from_value, "
            "&to_value, duration_ms, ease);",
            "}",
            "static inline nox_err_t qen_main_w_animate_bg_color_to(nox_qen_handle_t qen, uint32_t to, uint32_t "
            "duration_ms, nox_qen_ease_t ease)",
            "{",
            "    const qen_value_t to_value = { .type = QEN_VALUE_COLOR, .data = { .color = to } };",
            "    return nox_qen_component_animate_property_to(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_BG_COLOR, &to_value, "
            "duration_ms, ease);",
            "}",
            "static inline nox_err_t qen_main_w_play_bg_color(nox_qen_handle_t qen, uint32_t from, uint32_t to, const "
            "nox_qen_animation_config_t *config)",
            "{",
            "    const qen_value_t a = { .type = QEN_VALUE_COLOR, .data = { .color = from } };",
            "    const qen_value_t b = { .type = QEN_VALUE_COLOR, .data = { .color = to } };",
            "    return nox_qen_component_play_animation(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_BG_COLOR, &a, &b, config);",
            "}",
            "static inline nox_err_t qen_main_w_stop_bg_color(nox_qen_handle_t qen)",
            "{",
            "    return nox_qen_component_stop_animation(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_BG_COLOR);",
            "}",
            "",
        }));
}

TEST(ObjectsHeaderPropertyWrappers, BoolRowWithoutAnimationEndsAfterTheSetter) {
    const Lines lines = property_lines(record("w", "label", {row("pressed", "bool")}));
    // Eight lines of getter, five of setter and one blank; animation would add 21 more lines.
    ASSERT_EQ(lines.size(), 14u);
    // Indices count from zero: 5 is the getter's conditional store, 10 the value built in the
    // setter, whose signature is at index 8. Together they check that tag and union member are
    // both the boolean ones.
    EXPECT_EQ(lines[5], "    if (ret == NOX_OK) *out_value = value.data.boolean;");
    EXPECT_EQ(lines[10], "    const qen_value_t value = { .type = QEN_VALUE_BOOL, .data = { .boolean = new_value } };");
    EXPECT_EQ(lines[13], "");
}

TEST(ObjectsHeaderPropertyWrappers, TextScaleAndImageTexts) {
    // Three rows with special treatment, written in row order with a blank line after each group.
    // Scale is read and set through the image functions, but animated through the general property
    // functions with QEN_PROP_KEY_SCALE, and it gets no play or stop wrapper.
    const Lines lines =
        property_lines(record("w", "image", {row("text", "text"), row("scale", "u32"), row("resource", "resource")}));
    EXPECT_EQ(lines,
              (Lines{"static inline nox_err_t qen_main_w_set_text(",
                     "        nox_qen_handle_t qen, const char *text)",
                     "{",
                     "    return nox_qen_component_set_text(qen, QEN_OBJ_KEY_W, text);",
                     "}",
                     "",
                     "static inline nox_err_t qen_main_w_get_scale_q16(nox_qen_handle_t qen, uint32_t *out_scale_q16)",
                     "{",
                     "    return nox_qen_image_get_scale(qen, QEN_OBJ_KEY_W, out_scale_q16);",
                     "}",
                     "static inline nox_err_t qen_main_w_set_scale_q16(nox_qen_handle_t qen, uint32_t scale_q16)",
                     "{",
                     "    return nox_qen_image_set_scale(qen, QEN_OBJ_KEY_W, scale_q16);",
                     "}",
                     "static inline nox_err_t qen_main_w_animate_scale_q16(nox_qen_handle_t qen, uint32_t "
                     "from_scale_q16, uint32_t to_scale_q16, uint32_t duration_ms, nox_qen_ease_t ease)",
                     "{",
                     "    const qen_value_t from_value = { .type = QEN_VALUE_U32, .data = { .u32 = from_scale_q16 } };",
                     "    const qen_value_t to_value = { .type = QEN_VALUE_U32, .data = { .u32 = to_scale_q16 } };",
                     "    return nox_qen_component_animate_property(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_SCALE, "
                     "&from_value, &to_value, duration_ms, ease);",
                     "}",
                     "static inline nox_err_t qen_main_w_animate_scale_q16_to(nox_qen_handle_t qen, uint32_t "
                     "to_scale_q16, uint32_t duration_ms, nox_qen_ease_t ease)",
                     "{",
                     "    const qen_value_t to_value = { .type = QEN_VALUE_U32, .data = { .u32 = to_scale_q16 } };",
                     "    return nox_qen_component_animate_property_to(qen, QEN_OBJ_KEY_W, QEN_PROP_KEY_SCALE, "
                     "&to_value, duration_ms, ease);",
                     "}",
                     "",
                     "static inline nox_err_t qen_main_w_set_image(",
                     "        nox_qen_handle_t qen, const void *data, size_t size)",
                     "{",
                     "    return nox_qen_component_set_image(",
                     "        qen, QEN_OBJ_KEY_W, data, size);",
                     "}",
                     ""}));
}

TEST(ObjectsHeaderPropertyWrappers, ClockTimeSetter) {
    // The record has no rows, yet the setter addresses the three angle properties by key. The
    // generated code checks the ranges before anything is sent, then passes all angles in one
    // call. For 15:30:45 the integer arithmetic gives 3 * 30 + 15 = 105, 30 * 6 + 4 = 184 and 45 *
    // 6 = 270 degrees; at 23:59:59 it gives 359, 359 and 354, so no angle reaches 360.
    const Lines lines = property_lines(record("dial", "clock"));
    EXPECT_EQ(lines, (Lines{"static inline nox_err_t qen_main_dial_set_time(",
                            "        nox_qen_handle_t qen, uint8_t hour,",
                            "        uint8_t minute, uint8_t second)",
                            "{",
                            "    if (hour > 23 || minute > 59 || second > 59) {",
                            "        return NOX_ERR_INVALID_ARG;",
                            "    }",
                            "    const int32_t hour_angle =",
                            "        (int32_t)(hour % 12) * 30 + minute / 2;",
                            "    const int32_t minute_angle =",
                            "        (int32_t)minute * 6 + second / 10;",
                            "    const int32_t second_angle = (int32_t)second * 6;",
                            "    const qen_component_property_update_t updates[] = {",
                            "        { .component = QEN_OBJ_KEY_DIAL,",
                            "          .property = QEN_PROP_KEY_HOUR_ANGLE,",
                            "          .value = { .type = QEN_VALUE_I32,",
                            "                     .data = { .i32 = hour_angle } } },",
                            "        { .component = QEN_OBJ_KEY_DIAL,",
                            "          .property = QEN_PROP_KEY_MINUTE_ANGLE,",
                            "          .value = { .type = QEN_VALUE_I32,",
                            "                     .data = { .i32 = minute_angle } } },",
                            "        { .component = QEN_OBJ_KEY_DIAL,",
                            "          .property = QEN_PROP_KEY_SECOND_ANGLE,",
                            "          .value = { .type = QEN_VALUE_I32,",
                            "                     .data = { .i32 = second_angle } } },",
                            "    };",
                            "    return nox_qen_component_set_properties(qen, updates, 3);",
                            "}",
                            ""}));
}

}  // namespace
}  // namespace qenc::codegen::test
