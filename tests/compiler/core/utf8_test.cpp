#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/utf8.hpp"

namespace qenc::utf8 {
namespace {

struct Utf8Row {
    std::string bytes;
    bool valid;
};

TEST(Utf8, Validation) {
    const Utf8Row rows[] = {
        {"", true},
        {"plain", true},
        {"gr\xC3\xBCn", true},
        {"\xF0\x9F\x98\x80", true},        // U+1F600
        {"\xC0\x80", false},               // overlong NUL
        {"\xE0\x80\xAF", false},           // overlong
        {"\xED\xA0\x80", false},           // surrogate
        {"\xF4\x90\x80\x80", false},       // above U+10FFFF
        {"\xC3", false},                   // truncated
        {"\x80", false},                   // lone continuation
        {"ab\xFF", false},
    };
    for (const auto& row : rows) EXPECT_EQ(is_valid(row.bytes), row.valid) << row.bytes;
}

TEST(Utf8, DecodeAndCount) {
    auto d = decode("a\xC3\xBC\xF0\x9F\x98\x80");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (std::u32string{U'a', U'\u00FC', U'\U0001F600'}));
    EXPECT_FALSE(decode("\xC3"));
    EXPECT_EQ(char_count("gr\xC3\xBCn"), 4u);
    EXPECT_EQ(char_count("\xFF\xFE"), 2u);
    std::string out;
    for (char32_t c : *d) append(out, c);
    EXPECT_EQ(out, "a\xC3\xBC\xF0\x9F\x98\x80");
}

// The first and last scalar value of each sequence length, surrogate edges
// included: decoding gives the value back and steps over exactly its bytes.
TEST(Utf8, NextCharAtLengthBoundaries) {
    const char32_t values[] = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
    for (const char32_t value : values) {
        std::string bytes;
        append(bytes, value);
        bytes += 'z';
        std::size_t pos = 0;
        EXPECT_EQ(next_char(bytes, pos), value) << std::hex << static_cast<std::uint32_t>(value);
        EXPECT_EQ(pos, bytes.size() - 1);
    }
}

// A malformed sequence leaves the position where the sequence starts.
TEST(Utf8, NextCharKeepsThePositionOnFailure) {
    const std::string rows[] = {"a\x80", "a\xC3", "a\xE2\x82", "a\xED\xA0\x80", "a\xF4\x90\x80\x80"};
    for (const std::string& bytes : rows) {
        std::size_t pos = 1;
        EXPECT_FALSE(next_char(bytes, pos));
        EXPECT_EQ(pos, 1u);
    }
    std::size_t end = 1;
    EXPECT_FALSE(next_char("a", end));
}

}  // namespace
}  // namespace qenc::utf8
