// Authored texts as C string literals: escapes by byte, the split after a
// hex escape, and no trigraphs.

#include <gtest/gtest.h>

#include <string>

#include "codegen/c_string.hpp"

namespace qenc::codegen {
namespace {

TEST(CStringLiteral, EscapesAndSplits) {
    struct Row {
        std::string text;
        std::string literal;
    };
    const Row rows[] = {
        {"", R"("")"},
        {"a", R"("a")"},
        {"a\n", R"("a\x0a")"},
        {"\nb", R"("\x0a" "b")"},
        {"\xC3\xA9", R"("\xc3" "\xa9")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"\\", R"("\\")"},
        {"\t", R"("\x09")"},
        {"\x7F", R"("\x7f")"},
        {" ~", R"(" ~")"},
        {"\x1F" "f", R"("\x1f" "f")"},  // a hex digit after an escape stays outside it
        {std::string("a\0b", 3), R"("a\x00" "b")"},
        {"\" \"\"", R"("\" \"\"")"},  // authored quotes and spaces are not the split
        {"x\n\"", R"("x\x0a" "\"")"},
    };
    for (const Row& row : rows) EXPECT_EQ(c_string_literal(row.text), row.literal) << row.text;
}

TEST(CStringLiteral, NoTrigraphs) {
    struct Row {
        std::string text;
        std::string literal;
    };
    const Row rows[] = {
        {"?", R"("?")"},
        {"what?", R"("what?")"},
        {"a?b?c", R"("a?b?c")"},
        {"?\?/", R"("?\?/")"},
        {"Really?\?=", R"("Really?\?=")"},
        {"?\?\?", R"("?\?\?")"},
        {"?\n?", R"("?\x0a" "?")"},
        {"?\"?", R"("?\"?")"},
        {"?\?\xC3\xA9", R"("?\?\xc3" "\xa9")"},
    };
    for (const Row& row : rows) EXPECT_EQ(c_string_literal(row.text), row.literal) << row.text;
}

}  // namespace
}  // namespace qenc::codegen
