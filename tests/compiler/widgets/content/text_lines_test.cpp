#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "support/peak_memory.hpp"
#include "support/text_font.hpp"
#include "widgets/content/text_lines.hpp"

namespace qenc::content {
namespace {

using font::PlacedGlyph;
using test::glyph_of;
using test::text_pack;

// The test font at 10 px: ascent 8, descent -2 (line height 10); letters
// advance 6 with a 5 x 7 bitmap standing on the baseline (bearing y 7);
// spaces advance 3 without ink; U+2026 advances 10, bearing x 1, bearing y 1.
const std::uint16_t A = glyph_of(U'A');
const std::uint16_t B = glyph_of(U'B');
const std::uint16_t C = glyph_of(U'C');
const std::uint16_t D = glyph_of(U'D');
const std::uint16_t E = glyph_of(U'E');
const std::uint16_t kDots = glyph_of(U'\u2026');

TEST(NormalizeNewlines, FoldsEveryBreakIntoALineFeed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"a\r\r\nb", "a\n\nb"}, {"a\n\rb", "a\n\nb"},
        {"\r", "\n"},       {"", ""},         {"plain", "plain"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(normalize_newlines(in), expected) << in;
}

TEST(WrapWords, JoinsWordsWhileTheyFit) {
    struct Case {
        std::string text;
        std::int32_t width;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"  aa \t bb\u3000cc  ", 100, {"aa bb cc"}},
        {"aa bb cc", 27, {"aa bb", "cc"}},
        {"aa bb cc", 26, {"aa", "bb", "cc"}},
        {"abcdefgh", 6, {"abcdefgh"}},
        {"aa abcdefgh b", 20, {"aa", "abcdefgh", "b"}},
        {"   ", 100, {}},
        {"", 100, {}},
        {"aa bb", -1, {"aa", "bb"}},
        // Words split at every White_Space character, and only there.
        {"aa\u00A0bb\u0085cc\u2028dd\u202Fee", 100, {"aa bb cc dd ee"}},
        {"aa\vbb\fcc\u1680dd\u205Fee", 100, {"aa bb cc dd ee"}},
        {"aa\u200Bbb", 100, {"aa\u200Bbb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_words(text_pack(), c.text, c.width), c.expected) << c.text;
}

TEST(LayoutStaticLines, SplitsWrapsAndShortens) {
    struct Case {
        std::string text;
        std::int32_t w;
        std::int32_t h;
        std::string overflow;
        std::int32_t line_space;
        std::vector<std::string> expected;
    };
    const std::string e = "\u2026";
    const std::vector<Case> cases = {
        {"Hello world", 200, 30, "clip", 0, {"Hello world"}},
        {"Hello world", 40, 30, "clip", 0, {"Hello", "world"}},
        {"aa bb cc", 12, 20, "clip", 0, {"aa", "bb"}},
        // One line of room: clipped, or shortened with the ellipsis.
        {"aa bb cc", 20, 10, "clip", 0, {"aa bb cc"}},
        {"aa bb cc", 20, 19, "ellipsis", 0, {"a" + e}},
        {"aa bb cc", 20, 0, "clip", 0, {"aa bb cc"}},
        // Line feeds: a trailing one gives a final empty line.
        {"a\nb\n", 100, 30, "clip", 0, {"a", "b", ""}},
        {"a\r\nb\r", 100, 30, "clip", 0, {"a", "b", ""}},
        {"a\nb\n", 100, 20, "clip", 0, {"a", "b"}},
        {"a\nb\n", 100, 5, "clip", 0, {"a"}},
        {"aa bb\ncc", 12, 30, "clip", 0, {"aa", "bb", "cc"}},
        {"   \nx", 5, 30, "clip", 0, {"", "x"}},
        {"Hello world\nx", 48, 10, "ellipsis", 0, {"Hello" + e}},
        {"Hello world\nx", 48, 10, "clip", 0, {"Hello world"}},
        // The line space counts between lines only.
        {"aa bb cc", 12, 25, "clip", 5, {"aa", "bb"}},
        {"aa bb cc", 12, 24, "clip", 5, {"aa bb cc"}},
        // A negative line space counts as none: ten lines of room, not a
        // pitch of zero.
        {"aa bb cc", 12, 100, "clip", -10, {"aa", "bb", "cc"}},
        {"aa bb cc", 12, 20, "clip", -10, {"aa", "bb"}},
        {"aa bb cc", 12, 20, "clip", -25, {"aa", "bb"}},
        {"a\nb\nc", 100, 25, "clip", std::numeric_limits<std::int32_t>::min(), {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout_static_lines(text_pack(), c.text, c.w, c.h, c.overflow, c.line_space), c.expected)
            << c.text << " w " << c.w << " h " << c.h;
    }
}

struct FitCase {
    const char* name;
    std::string text;
    std::int32_t w;
    std::int32_t h;
    std::uint8_t align;
    bool ellipsis;
    std::vector<PlacedGlyph> expected;
};

class FitTextLines : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTextLines, PlacesGlyphs) {
    const FitCase& c = GetParam();
    EXPECT_EQ(fit_text_lines(text_pack(), c.text, c.w, c.h, c.align, c.ellipsis), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paragraph, FitTextLines,
    ::testing::Values(
        // First baseline at the ascent (8), then 10 lower per line.
        FitCase{"one_line", "AB", 100, 20, 0, false, {{A, 0, 1}, {B, 6, 1}}},
        FitCase{"line_feed", "AB\nC", 100, 20, 0, false, {{A, 0, 1}, {B, 6, 1}, {C, 0, 11}}},
        FitCase{"crlf", "AB\r\nC", 100, 20, 0, false, {{A, 0, 1}, {B, 6, 1}, {C, 0, 11}}},
        FitCase{"lone_cr", "AB\rC", 100, 20, 0, false, {{A, 0, 1}, {B, 6, 1}, {C, 0, 11}}},
        FitCase{"word_moves_down", "AB CD", 20, 20, 0, false, {{A, 0, 1}, {B, 6, 1}, {C, 0, 11}, {D, 6, 11}}},
        FitCase{"long_word_breaks", "ABCD", 13, 20, 0, false, {{A, 0, 1}, {B, 6, 1}, {C, 0, 11}, {D, 6, 11}}},
        FitCase{"stops_below_box", "AB CD EA", 20, 20, 0, false, {{A, 0, 1}, {B, 6, 1}, {C, 0, 11}, {D, 6, 11}}},
        FitCase{"line_feed_below_box", "A\nB\nC", 100, 20, 0, false, {{A, 0, 1}, {B, 0, 11}}},
        FitCase{"leading_space_moves", " AB", 8, 20, 0, false, {{A, 0, 11}}},
        // Only U+0020 is a break: after another blank the line breaks at the
        // character that does not fit.
        FitCase{"space_breaks_back", "A BC", 16, 20, 0, false, {{A, 0, 1}, {B, 0, 11}, {C, 6, 11}}},
        FitCase{"other_blank_no_break", "A\u3000BC", 16, 20, 0, false, {{A, 0, 1}, {B, 9, 1}, {C, 0, 11}}},
        FitCase{"negative_width", "AB", -5, 20, 0, false, {{A, 0, 1}, {B, 0, 11}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SingleLine, FitTextLines,
    ::testing::Values(
        // One pixel short of two lines: line feeds dropped, baseline (19 + 6) / 2 = 12.
        FitCase{"too_low_for_paragraph", "AB\nC", 100, 19, 0, false, {{A, 0, 5}, {B, 6, 5}, {C, 12, 5}}},
        FitCase{"center", "AB", 100, 20, 1, false, {{A, 44, 6}, {B, 50, 6}}},
        FitCase{"center_floor", "AB", 5, 20, 1, false, {{A, -4, 6}, {B, 2, 6}}},
        FitCase{"right", "AB", 100, 20, 2, false, {{A, 88, 6}, {B, 94, 6}}},
        FitCase{"other_code_is_right", "AB", 100, 20, 9, false, {{A, 88, 6}, {B, 94, 6}}},
        FitCase{"space_advances", "A B", 100, 20, 1, false, {{A, 42, 6}, {B, 51, 6}}},
        FitCase{"ellipsis_cuts", "ABCDE", 25, 20, 0, true, {{A, 0, 6}, {B, 6, 6}, {kDots, 13, 12}}},
        FitCase{"ellipsis_after_one", "ABCDE", 16, 20, 0, true, {{A, 0, 6}, {kDots, 7, 12}}},
        FitCase{"ellipsis_too_wide", "ABCDE", 9, 20, 0, true,
                {{A, 0, 6}, {B, 6, 6}, {C, 12, 6}, {D, 18, 6}, {E, 24, 6}}},
        FitCase{"ellipsis_not_needed", "AB", 12, 20, 0, true, {{A, 0, 6}, {B, 6, 6}}},
        // Baselines divide toward zero: (-11 + 6) / 2 is -2.
        FitCase{"empty_box", "AB", 0, 0, 0, false, {{A, 0, -4}, {B, 6, -4}}},
        FitCase{"negative_box", "AB", -10, -11, 1, false, {{A, -11, -9}, {B, -5, -9}}},
        FitCase{"last_in_range", "AB", 65000, 20, 1, false, {{A, 32494, 6}, {B, 32500, 6}}},
        FitCase{"stops_outside_i16", "AB", 65536, 20, 1, false, {{A, 32762, 6}}},
        FitCase{"empty", "", 100, 20, 1, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pitch is one pixel for a font whose ascent-descent band is empty.
TEST(TextLineHeight, IsAtLeastOnePixel) {
    font::FontPack flat = text_pack();
    flat.ascent = 0;
    flat.descent = 0;
    EXPECT_EQ(layout_static_lines(flat, "aa bb cc", 12, 2, "clip", 0), (std::vector<std::string>{"aa", "bb"}));
    // Two pixels are two lines: a paragraph, whose line feeds keep the
    // baseline where it is.
    EXPECT_EQ(fit_text_lines(flat, "AB\nC", 100, 2, 0, false),
              (std::vector<PlacedGlyph>{{A, 0, -7}, {B, 6, -7}, {C, 0, -7}}));
    EXPECT_EQ(fit_text_lines(flat, "AB\nC", 100, 1, 0, false),
              (std::vector<PlacedGlyph>{{A, 0, -7}, {B, 6, -7}, {C, 12, -7}}));
}

TEST(FitTextLinesCap, StopsAt65535Glyphs) {
    struct Row {
        const char* name;
        std::int32_t w;
    };
    // One long line (x clamped to the i16 range) and ten glyphs per line.
    for (const Row& row : std::vector<Row>{{"one line", std::numeric_limits<std::int32_t>::max()}, {"wrapped", 60}}) {
        const auto glyphs = fit_text_lines(text_pack(), std::string(70000, 'A'), row.w,
                                           std::numeric_limits<std::int32_t>::max(), 0, false);
        ASSERT_EQ(glyphs.size(), 65535u) << row.name;
        EXPECT_EQ(glyphs.front(), (PlacedGlyph{A, 0, 1})) << row.name;
        const std::int16_t x = row.w == 60 ? 24 : 32767;
        const std::int16_t y = row.w == 60 ? 32767 : 1;
        EXPECT_EQ(glyphs.back(), (PlacedGlyph{A, x, y})) << row.name;
    }
}

// `pattern` repeated to at least `bytes` bytes.
std::string repeated(const std::string& pattern, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + pattern.size());
    while (text.size() < bytes) text += pattern;
    return text;
}

constexpr std::size_t kLongText = 8u << 20;

TEST(WrapWords, StopsAfterTheLinesAskedFor) {
    struct Case {
        std::string text;
        std::int32_t width;
        std::size_t max_lines;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"aa bb cc", 12, 0, {}},
        {"aa bb cc", 12, 2, {"aa", "bb"}},
        {"aa bb cc", 12, 3, {"aa", "bb", "cc"}},
        {"aa bb cc dd", 27, 1, {"aa bb"}},
        {"aa bb cc dd", 27, 2, {"aa bb", "cc dd"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrap_words(text_pack(), c.text, c.width, c.max_lines), c.expected) << c.text << " " << c.max_lines;
    }
}

// The lines as (character count, last character) pairs, so that a failure
// does not print lines of tens of thousands of letters.
std::vector<std::pair<std::size_t, char>> outline(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::size_t, char>> out;
    for (const std::string& line : lines) {
        out.emplace_back(utf8::char_count(line), line.empty() ? '\0' : line.back());
    }
    return out;
}

// However wide the box, a line never grows past what one glyph run holds.
TEST(WrapWords, NeverJoinsALinePastOneGlyphRun) {
    const std::int32_t wide = std::numeric_limits<std::int32_t>::max();
    const std::size_t limit = font::kMaxRunGlyphs;
    const std::string run(limit - 2, 'A');
    EXPECT_EQ(outline(wrap_words(text_pack(), run + " B", wide)),
              (std::vector<std::pair<std::size_t, char>>{{limit, 'B'}}));
    EXPECT_EQ(outline(wrap_words(text_pack(), run + " BC", wide)),
              (std::vector<std::pair<std::size_t, char>>{{limit - 2, 'A'}, {2, 'C'}}));
}

// A text of more characters than one glyph run holds never fits its box: it
// is shortened or wrapped when the label asks for that, and otherwise stays
// whole for the label to refuse.
TEST(LayoutStaticLines, ATextLongerThanOneGlyphRunCountsAsTooWide) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t h;
        const char* overflow;
        std::vector<std::pair<std::size_t, char>> expected;
    };
    const std::size_t limit = font::kMaxRunGlyphs;
    const std::string line(limit + 1, 'A');
    const char dots = '\xA6';  // the last byte of U+2026
    const std::vector<Case> cases = {
        {"shortened to one run", line, 10, "ellipsis", {{limit, dots}}},
        {"first line shortened", line + "\nB", 10, "ellipsis", {{limit, dots}}},
        {"clipped", line, 10, "clip", {{limit + 1, 'A'}}},
        // A word no run can hold ends the lines, cut just past that length.
        {"wrapped", "B " + line + " B", 30, "clip", {{1, 'B'}, {limit + 1, 'A'}}},
        {"longer word wrapped", "B " + line + "AAAA B", 30, "clip", {{1, 'B'}, {limit + 1, 'A'}}},
        {"second line wrapped", "x\n" + line + " B", 30, "clip", {{1, 'x'}, {limit + 1, 'A'}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outline(layout_static_lines(text_pack(), c.text, std::numeric_limits<std::int32_t>::max(), c.h,
                                              c.overflow, 0)),
                  c.expected)
            << c.name;
    }
}

// A text far longer than its box is laid out from what the box shows: the
// lines come out as for the text's beginning, and neither the memory nor the
// shaping grows with the rest.
TEST(LayoutStaticLines, ALongTextIsLaidOutFromWhatTheBoxShows) {
    struct Case {
        const char* name;
        std::string pattern;
        std::int32_t w;
        std::int32_t h;
        const char* overflow;
        std::size_t beginning;  // bytes that show all the box shows
    };
    const std::vector<Case> cases = {
        {"wrapped words", "word ", 300, 200, "clip", 4000},
        {"lines", "line\n", 300, 200, "clip", 500},
        {"wrapped lines", "word word word word word word word word\n", 100, 200, "clip", 2000},
        {"shortened", "A", 300, 10, "ellipsis", 1000},
        {"shortened lines", "Hello world\n", 48, 10, "ellipsis", 24},
    };
    for (const Case& c : cases) {
        const std::string text = repeated(c.pattern, kLongText);
        std::vector<std::string> lines;
        test::expect_peak_below(32 * 1024,
                                [&] { lines = layout_static_lines(text_pack(), text, c.w, c.h, c.overflow, 0); });
        EXPECT_EQ(lines, layout_static_lines(text_pack(), text.substr(0, c.beginning), c.w, c.h, c.overflow, 0))
            << c.name;
        EXPECT_FALSE(lines.empty()) << c.name;
    }
}

// The runtime text's first glyphs: the rest of a long text is walked at
// most, never held in another form.
TEST(FitTextLines, ALongTextPlacesWhatTheBoxShows) {
    struct Case {
        const char* name;
        std::string pattern;
        std::int32_t w;
        std::int32_t h;
        bool ellipsis;
        std::size_t beginning;  // bytes that show all the box shows
    };
    const std::vector<Case> cases = {
        {"paragraph", "word ", 300, 200, false, 4000},
        {"paragraph of lines", "AB\n", 300, 200, false, 100},
        // The pen leaves the i16 range after 5462 letters.
        {"one line", "AB", 300, 10, false, 12000},
        {"one line shortened", "AB", 300, 10, true, 1000},
    };
    for (const Case& c : cases) {
        const std::string text = repeated(c.pattern, kLongText);
        std::vector<PlacedGlyph> glyphs;
        test::expect_peak_below(24 * 1024, [&] { glyphs = fit_text_lines(text_pack(), text, c.w, c.h, 0, c.ellipsis); });
        EXPECT_EQ(glyphs, fit_text_lines(text_pack(), text.substr(0, c.beginning), c.w, c.h, 0, c.ellipsis))
            << c.name;
        EXPECT_FALSE(glyphs.empty()) << c.name;
    }
}

}  // namespace
}  // namespace qenc::content
