#include <gtest/gtest.h>

#include "unicode/text.hpp"
#include "unicode/unicode.hpp"

namespace qenc::unicode {
namespace {

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
    EXPECT_EQ(trim("  a b \t\n"), "a b");
    EXPECT_EQ(trim("\xE3\x80\x80x\xC2\xA0"), "x");  // ideographic space, no-break space
    EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width space is not White_Space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(Unicode, FullLowerCasing) {
    EXPECT_EQ(to_lower("RGB565"), "rgb565");
    EXPECT_EQ(to_lower("\xC3\x84RGB"), "\xC3\xA4rgb");                 // Ä
    EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                       // İ -> i + combining dot
    EXPECT_EQ(to_lower("\xE1\xBA\x9E"), "\xC3\x9F");                   // ẞ -> ß
}

TEST(Unicode, FullUpperCasing) {
    EXPECT_EQ(to_upper("left_2"), "LEFT_2");
    EXPECT_EQ(to_upper("Top"), "TOP");
    EXPECT_EQ(to_upper("\xC3\xA4x"), "\xC3\x84X");   // ä -> Ä
    EXPECT_EQ(to_upper("stra\xC3\x9F" "e"), "STRASSE");  // ß -> SS: one character becomes two
    EXPECT_EQ(to_upper("\xEF\xAC\x81"), "FI");        // the fi ligature
    EXPECT_EQ(to_upper(""), "");
}

struct QuotedRow {
    std::string in;
    std::string out;
};

TEST(Text, QuotedForm) {
    const QuotedRow rows[] = {
        {"", "\"\""},
        {"rgb565", "\"rgb565\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\r\n", "\"\\t\\r\\n\""},
        {std::string("\0", 1), "\"\\0\""},
        {"\x1b", "\"\\u{1b}\""},
        {"\x7f", "\"\\u{7f}\""},
        {"'", "\"'\""},
        {"gr\xC3\xBCn", "\"gr\xC3\xBCn\""},                 // printable non-ASCII stays
        {"\xC2\xA0", "\"\\u{a0}\""},                        // no-break space
        {"\xE2\x80\x8B", "\"\\u{200b}\""},                  // format character
        {"e\xCC\x81", "\"e\xCC\x81\""},                      // combining marks are printable
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& row : rows) EXPECT_EQ(text::quoted(row.in), row.out) << row.in;
    EXPECT_EQ(text::quoted_list({"a", "b\"c"}), "[\"a\", \"b\\\"c\"]");
    EXPECT_EQ(text::quoted_list({}), "[]");
}

}  // namespace
}  // namespace qenc::unicode
