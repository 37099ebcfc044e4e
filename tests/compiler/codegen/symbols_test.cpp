// The names generated C is made of: the plain-name check and the table of
// generated symbols with their origins.

#include <gtest/gtest.h>

#include <string>

#include "codegen/symbols.hpp"

namespace qenc::codegen {
namespace {

TEST(HeaderNameCheck, PlainAsciiNamesPassOthersAreRefusedWithTheirKind) {
    struct Row {
        std::string name;
        bool accepted;
    };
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
    const auto refused = check_c_name("x*/", "template slot");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "template slot name \"x*/\" cannot be used in generated C: it must be non-empty and hold only ASCII "
              "letters, digits and \"_\"");
    EXPECT_EQ(check_c_name("line\nfeed", "callback").error().message,
              "callback name \"line\\nfeed\" cannot be used in generated C: it must be non-empty and hold only ASCII "
              "letters, digits and \"_\"");
}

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

TEST(HeaderSymbols, SecondDefinitionNamesTheSymbolAndBothOrigins) {
    SymbolTable table;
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
    EXPECT_FALSE(table.contains("QEN_BIND_A"));
    EXPECT_TRUE(table.define("QEN_BIND_A", under).has_value());
    EXPECT_EQ(table.size(), 2u);
}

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

TEST(HeaderSymbols, CaseAndEveryByteCount) {
    SymbolTable table;
    const auto o = table.origin("x");
    for (const char* s : {"qen_a", "qen_A", "QEN_A", "qen_a_", "qen_a__"}) EXPECT_TRUE(table.define(s, o).has_value()) << s;
}

}  // namespace
}  // namespace qenc::codegen
