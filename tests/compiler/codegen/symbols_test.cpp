// The names generated C is made of: the plain-name check and the table of
// generated symbols with their origins.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codegen/symbols.hpp"

namespace qenc::codegen {
namespace {

// The second argument of check_c_name is the kind of name. It plays no part in what is accepted
// here and only opens the error message.
TEST(HeaderNameCheck, PlainAsciiNamesPassOthersAreRefusedWithTheirKind) {
    struct Row {
        std::string name;
        bool accepted;
    };
    // The literal holding \x9F is split before "e" because a hex escape would otherwise take that
    // letter as another digit. The last row passes its length, since a plain literal would end at
    // the NUL and leave "a", which is an accepted name.
    const Row rows[] = {
        {"volume", true},
        {"Volume_2", true},
        {"_", true},
        {"1st", true},  // always behind a prefix, so a leading digit is fine
        {"", false},
        {"a-b", false},
        {"a b", false},
        {"x*/int y;/*", false},
        {"a;b", false},
        {"line\nfeed", false},
        {"Gr\xC3\xB6\xC3\x9F" "e", false},
        {"a.b", false},
        {std::string("a\0b", 3), false},
    };
    for (const Row& row : rows) {
        const auto checked = check_c_name(row.name, "component");
        EXPECT_EQ(checked.has_value(), row.accepted) << row.name;
        if (!checked) {
            EXPECT_EQ(checked.error().kind, HeaderErrorKind::InvalidName);
            EXPECT_TRUE(checked.error().message.starts_with("component name \"")) << checked.error().message;
        }
    }
    // The whole message is pinned here, while the rows above check only how it starts.
    const auto refused = check_c_name("x*/", "template slot");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "template slot name \"x*/\" cannot be used in generated C: it must be non-empty and hold only ASCII "
              "letters, digits and \"_\"");
    // The line feed shows up in the message as a backslash and an "n", so a refused name cannot
    // break the message over two lines.
    EXPECT_EQ(check_c_name("line\nfeed", "callback").error().message,
              "callback name \"line\\nfeed\" cannot be used in generated C: it must be non-empty and hold only ASCII "
              "letters, digits and \"_\"");
}

// Unlike a name, comment text may be empty and may hold spaces and brackets. "a/b*c" passes
// because its slash comes before the star, so the two never form the closing pair.
TEST(HeaderNameCheck, CommentTextRefusesOnlyWhatEndsTheComment) {
    struct Row {
        std::string text;
        bool accepted;
    };
    const Row rows[] = {
        {"main", true}, {"My Scene (2)", true}, {"a/b*c", true}, {"", true},
        {"a*/b", false}, {"a\nb", false},       {"a\rb", false},
    };
    for (const Row& row : rows) EXPECT_EQ(check_comment_text(row.text, "scene label").has_value(), row.accepted);
    EXPECT_EQ(check_comment_text("x*/", "scene label").error().message,
              "scene label \"x*/\" cannot be used in a generated C comment: it must not hold \"*/\" or a line break");
}

// Two different bind names are given the same symbol, as happens when both "-" and "_" end up as
// "_". The table takes finished symbols, so the test passes the shared one itself.
TEST(HeaderSymbols, SecondDefinitionNamesTheSymbolAndBothOrigins) {
    SymbolTable table;
    // An origin is registered first and then handed to define; describe turns it back into the
    // text that messages use.
    const auto dash = table.origin("bind", "a-b");
    const auto under = table.origin("bind", "a_b");
    EXPECT_EQ(table.describe(dash), "bind \"a-b\"");
    ASSERT_TRUE(table.define("QEN_BIND_A_B", dash).has_value());
    const auto again = table.define("QEN_BIND_A_B", under);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, HeaderErrorKind::Collision);
    EXPECT_EQ(again.error().message,
              "generated C symbol QEN_BIND_A_B of bind \"a_b\" is already defined for bind \"a-b\"; rename one of them");
    // The first definition stays; other symbols are independent.
    EXPECT_TRUE(table.contains("QEN_BIND_A_B"));
    // Lookup is by the whole symbol, so a prefix of a defined one is still free.
    EXPECT_FALSE(table.contains("QEN_BIND_A"));
    EXPECT_TRUE(table.define("QEN_BIND_A", under).has_value());
    // The refused definition added nothing, which leaves the two accepted symbols.
    EXPECT_EQ(table.size(), 2u);
}

// The table does not treat a repeated definition by the same origin as harmless. With one
// argument, origin uses the text as it stands, without quotes around a name.
TEST(HeaderSymbols, OneOriginDefiningASymbolTwiceIsACollisionToo) {
    SymbolTable table;
    const auto only = table.origin("the actions header");
    ASSERT_TRUE(table.define("qen_main_action_t", only).has_value());
    const auto again = table.define("qen_main_action_t", only);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message,
              "generated C symbol qen_main_action_t of the actions header is already defined for the actions header; "
              "rename one of them");
}

// The third argument of origin is an optional object index, which adds the path to the
// description. Index 0 is a real object and must not be mixed up with no index, so the first row
// starts from it.
TEST(HeaderSymbols, ACollisionOfObjectsNamesBothObjectsPaths) {
    const struct {
        std::optional<std::uint32_t> first, second;
        const char* message;
    } rows[] = {
        {0, 1,
         "generated C symbol QEN_OBJ_KEY_DUP of component \"dup\" at $.objects[1].name is already defined for "
         "component \"dup\" at $.objects[0].name; rename one of them"},
        {std::nullopt, 4,
         "generated C symbol QEN_OBJ_KEY_DUP of component \"dup\" at $.objects[4].name is already defined for "
         "component \"dup\"; rename one of them"},
        {7, std::nullopt,
         "generated C symbol QEN_OBJ_KEY_DUP of component \"dup\" is already defined for component \"dup\" at "
         "$.objects[7].name; rename one of them"},
    };
    // Every row defines the same symbol, so each needs a fresh table for its first definition to
    // succeed.
    for (const auto& row : rows) {
        SymbolTable table;
        ASSERT_TRUE(table.define("QEN_OBJ_KEY_DUP", table.origin("component", "dup", row.first)).has_value());
        const auto again = table.define("QEN_OBJ_KEY_DUP", table.origin("component", "dup", row.second));
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().message, row.message);
        ASSERT_EQ(again.error().collisions.size(), 1u);
        const SymbolCollision& c = again.error().collisions[0];
        EXPECT_EQ(c.message, row.message);
        // object belongs to the later, refused definition and first_object to the one already in
        // the table, matching the order in which the message names them.
        EXPECT_EQ(c.object, row.second);
        EXPECT_EQ(c.first_object, row.first);
    }
}

// In this mode define reports success on a collision too, and the collision goes into a list for
// later. Two collisions count as the same pair when both sides match by object index, or by
// description where there is no index.
TEST(HeaderSymbols, ACollectingTableNotesTheFirstCollisionOfEachPairAndGoesOn) {
    SymbolTable table(SymbolTable::Mode::Collect);
    // Both components are called "a", so only the object index tells them apart. object_origin
    // takes a finished description with its index, which gives each object a second origin.
    const auto a = table.origin("component", "a", 0u);
    const auto a_rows = table.object_origin("property \"value\" of component \"a\"", 0u);
    const auto b = table.origin("component", "a", 1u);
    const auto b_rows = table.object_origin("property \"value\" of component \"a\"", 1u);
    const auto x = table.origin("bind", "x");
    const auto x_again = table.origin("bind", "x");
    for (const char* s : {"S1", "S2", "S3"}) ASSERT_TRUE(table.define(s, a).has_value());
    ASSERT_TRUE(table.define("R1", a_rows).has_value());
    // Object 1 against object 0, four times over through two origins each: noted once.
    for (const char* s : {"S1", "S2", "R1"}) EXPECT_TRUE(table.define(s, b).has_value());
    EXPECT_TRUE(table.define("S3", b_rows).has_value());
    // An origin without an object is known by its description.
    EXPECT_TRUE(table.define("S1", x).has_value());
    // x_again has the same description as x, so this meeting with object 0 repeats the pair
    // already noted for S1 and adds nothing.
    EXPECT_TRUE(table.define("S2", x_again).has_value());
    ASSERT_TRUE(table.define("X", x).has_value());
    // Here the bind holds the symbol and object 1 comes second, which makes a third pair.
    EXPECT_TRUE(table.define("X", b).has_value());
    // S1, S2, S3, R1 and X are the symbols held; the colliding definitions did not add entries.
    EXPECT_EQ(table.size(), 5u);

    ASSERT_EQ(table.collisions().size(), 3u);
    const std::optional<std::uint32_t> none;
    const struct {
        std::optional<std::uint32_t> object, first_object;
        const char* message;
    } expected[] = {
        {1, 0,
         "generated C symbol S1 of component \"a\" at $.objects[1].name is already defined for component \"a\" at "
         "$.objects[0].name; rename one of them"},
        {none, 0,
         "generated C symbol S1 of bind \"x\" is already defined for component \"a\" at $.objects[0].name; rename one "
         "of them"},
        {1, none,
         "generated C symbol X of component \"a\" at $.objects[1].name is already defined for bind \"x\"; rename one "
         "of them"},
    };
    // Collisions are listed in the order they were first met, each with the symbol that first
    // showed it.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.collisions()[i].object, expected[i].object) << i;
        EXPECT_EQ(table.collisions()[i].first_object, expected[i].first_object) << i;
        EXPECT_EQ(table.collisions()[i].message, expected[i].message) << i;
    }
    // The combined error takes its message from the first collision and carries the full list
    // beside it.
    const HeaderError error = table.collision_error();
    EXPECT_EQ(error.kind, HeaderErrorKind::Collision);
    EXPECT_EQ(error.message, expected[0].message);
    EXPECT_EQ(error.collisions, table.collisions());
}

// All five definitions share one origin, so they succeed only because the symbols differ, be it in
// case or in the number of trailing underscores.
TEST(HeaderSymbols, CaseAndEveryByteCount) {
    SymbolTable table;
    const auto o = table.origin("x");
    for (const char* s : {"qen_a", "qen_A", "QEN_A", "qen_a_", "qen_a__"}) EXPECT_TRUE(table.define(s, o).has_value()) << s;
}

}  // namespace
}  // namespace qenc::codegen
