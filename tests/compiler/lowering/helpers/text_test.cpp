/*
 * Covers the way from a font name in a scene to placed glyphs: resolving the path, choosing font
 * and size, shaping text into a box or a label line, shortening it with an ellipsis and limiting
 * its glyph count, plus telling animated images from still ones. The expected pixel numbers are
 * worked out by hand from the metrics of the font behind text_pack(). TextFont pins those metrics,
 * so when it fails, the shaping and truncation failures below it probably follow from the same
 * cause. Truncation is also compared with a plain exhaustive search.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/image/anim_fixtures.hpp"
#include "core/utf8.hpp"
#include "lowering/helpers/text.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"
#include "unicode/unicode.hpp"

namespace qenc::helpers {
namespace {

using font::PlacedGlyph;
using scene::ir::Box;
using test::glyph_of;
using test::text_pack;

// Glyph ids are asked of the font instead of written as numbers, so the expected runs do not
// depend on the order of glyphs in it.
const std::uint16_t A = glyph_of(U'A');
const std::uint16_t B = glyph_of(U'B');
const std::uint16_t G = glyph_of(U'g');

// The later tables are computed from these values. "AB" is 6 + 6 = 12, the space in "A B" adds 3
// to make 15, and the ellipsis takes 10.
TEST(TextFont, HasWholePixelMetrics) {
    const font::FontPack& pack = text_pack();
    EXPECT_EQ(pack.ascent, 8);
    EXPECT_EQ(pack.descent, -2);
    EXPECT_EQ(pack.shape_text("AB").advance, 12);
    EXPECT_EQ(pack.shape_text("A B").advance, 15);
    EXPECT_EQ(pack.shape_text(std::string(kEllipsis)).advance, 10);
    const font::ShapedText g = pack.shape_text("Ag");
    ASSERT_TRUE(g.bounds);
    // Ink bounds are left, top, right, bottom around the baseline, with y growing downwards: 'A'
    // rises 7 above it and 'g' reaches 2 below. The ink ends at 11, one pixel short of the advance
    // of 12.
    EXPECT_EQ(*g.bounds, (font::InkBounds{0, -7, 11, 2}));
    EXPECT_EQ(g.glyphs, (std::vector<PlacedGlyph>{{A, 0, -7}, {G, 6, -5}}));
}

// ---- source paths

TEST(ResolveSourcePath, JoinsAndCanonicalisesAgainstTheSceneFolder) {
    test::TempDir dir;
    dir.write("p/scenes/fonts/x.ttf", "font");
    dir.write("p/shared/y.ttf", "font");
    // The link makes a purely textual clean-up of the path insufficient: "linked/y.ttf" must come
    // out under p/shared, where the file really is.
    std::filesystem::create_directory_symlink(dir / "p/shared", dir / "p/scenes/linked");
    // The temporary folder may itself be reached through a link, so results for existing files are
    // compared against its canonical form. The rows for missing files use dir unchanged, because
    // those paths are not canonicalised.
    const std::filesystem::path root = std::filesystem::canonical(dir.path());
    const SceneFile scene = dir / "p/scenes/a.json";  // the scene file itself need not exist

    struct Case {
        std::string name;
        SceneFile file;
        std::filesystem::path expected;
    };
    // The last rows separate two kinds of missing folder. No scene file, or one that is just "/",
    // gives "./missing.ttf", while a bare "a.json" gives "missing.ttf". Paths compare element by
    // element, so the leading "." makes these unequal.
    const std::vector<Case> cases = {
        {"fonts/x.ttf", scene, root / "p/scenes/fonts/x.ttf"},
        {"fonts/../fonts/./x.ttf", scene, root / "p/scenes/fonts/x.ttf"},
        {"../shared/y.ttf", scene, root / "p/shared/y.ttf"},
        {"linked/y.ttf", scene, root / "p/shared/y.ttf"},
        {(dir / "p/scenes/fonts/../fonts/x.ttf").string(), scene, root / "p/scenes/fonts/x.ttf"},
        {(dir / "p/scenes/fonts/x.ttf").string(), std::nullopt, root / "p/scenes/fonts/x.ttf"},
        // Missing files keep the joined, uncanonical path.
        {"fonts/../missing.ttf", scene, dir / "p/scenes/fonts/../missing.ttf"},
        {"/no/such/dir/f.ttf", scene, "/no/such/dir/f.ttf"},
        {"missing.ttf", std::nullopt, "./missing.ttf"},
        {"missing.ttf", std::filesystem::path("a.json"), "missing.ttf"},
        {"missing.ttf", std::filesystem::path("/"), "./missing.ttf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_source_path(c.name, c.file), c.expected) << c.name;
    }
}

// ---- object font

TEST(ResolveObjectFont, PicksNameAndSize) {
    struct Case {
        const char* scene;
        const char* object;
        std::optional<font::FontKey> expected;
        std::vector<std::string> codes;
    };
    // The usable size range is 1 to 65535. Zero is raised to 1, a negative, fractional or
    // non-string size becomes 16, and 70000 is an error. An unusable object font, such as 5, does
    // not fall back to the scene's font. When both font and size are bad, only the font is
    // reported, as the last row shows.
    const std::vector<Case> cases = {
        {R"({"font": "f.ttf"})", R"({})", font::FontKey{"./f.ttf", 16}, {}},
        {R"({"font": "f.ttf"})", R"({"font": "g.ttf"})", font::FontKey{"./g.ttf", 16}, {}},
        {R"({"font": "f.ttf", "default_font_size": 20})", R"({})", font::FontKey{"./f.ttf", 20}, {}},
        {R"({"font": "f.ttf", "default_font_size": 20})", R"({"font_size": 12})", font::FontKey{"./f.ttf", 12}, {}},
        {R"({"font": "f.ttf"})", R"({"font_size": 0})", font::FontKey{"./f.ttf", 1}, {}},
        {R"({"font": "f.ttf"})", R"({"font_size": 65535})", font::FontKey{"./f.ttf", 65535}, {}},
        {R"({"font": "f.ttf"})", R"({"font_size": -3})", font::FontKey{"./f.ttf", 16}, {}},
        {R"({"font": "f.ttf"})", R"({"font_size": 12.5})", font::FontKey{"./f.ttf", 16}, {}},
        {R"({"font": "f.ttf"})", R"({"font_size": "12"})", font::FontKey{"./f.ttf", 16}, {}},
        // A present but unusable object size does not fall back to the scene's.
        {R"({"font": "f.ttf", "default_font_size": 20})", R"({"font_size": null})", font::FontKey{"./f.ttf", 16}, {}},
        {R"({"font": "f.ttf"})", R"({"font_size": 70000})", std::nullopt, {"QENC-RS-OBJECT-FONT_SIZE-RANGE"}},
        {R"({"font": "f.ttf", "default_font_size": 70000})", R"({})", std::nullopt, {"QENC-RS-OBJECT-FONT_SIZE-RANGE"}},
        {R"({"font": "f.ttf"})", R"({"font": 5})", std::nullopt, {"QENC-RS-LABEL-FONT"}},
        {R"({})", R"({"font_size": 12})", std::nullopt, {"QENC-RS-LABEL-FONT"}},
        {R"({"font": null})", R"({})", std::nullopt, {"QENC-RS-LABEL-FONT"}},
        {R"({})", R"({"font_size": 70000})", std::nullopt, {"QENC-RS-LABEL-FONT"}},
    };
    for (const Case& c : cases) {
        // The collector is new for each row, so the codes gathered below come from this one call,
        // and a successful row also proves that nothing was reported.
        Diagnostics out;
        const auto key = resolve_object_font(test::scene::value(c.scene), test::scene::value(c.object), 3,
                                             std::nullopt, files::PathResolver(), out);
        EXPECT_EQ(key, c.expected) << c.scene << " " << c.object;
        std::vector<std::string> codes;
        for (const auto& d : out) codes.push_back(d.code);
        EXPECT_EQ(codes, c.codes) << c.scene << " " << c.object;
    }
}

TEST(ResolveObjectFont, ReportsAMissingFontOnTheObject) {
    Diagnostics out;
    EXPECT_FALSE(resolve_object_font(test::scene::value("{}"), test::scene::value("{}"), 4,
                                     std::filesystem::path("scenes/a.json"), files::PathResolver(), out));
    // The literal needs its own delimiter because the message contains a closing parenthesis
    // followed by a quote, which would end a plain raw string. Comparing the whole JSON value also
    // pins the fields that are null or empty.
    EXPECT_EQ(test::scene::reported(out), test::scene::value(R"json([{
        "code": "QENC-RS-LABEL-FONT", "severity": "error",
        "message": "label uses text but no font is configured (set scene-level \"font\" or object \"font\")",
        "path": "$.objects[4].font", "objectIndex": 4, "property": "font", "file": "scenes/a.json",
        "range": null, "screen": null, "suggestions": []}])json"));
}

// ---- animated images

TEST(IsAnimatedImageFile, AnswersFromTheFileBytes) {
    using image::testing::gif_fill;
    using image::testing::write_gif_anim;
    const std::vector<std::array<std::uint8_t, 3>> colours = {{255, 0, 0}, {0, 0, 255}};
    test::TempDir dir;
    const auto two = dir.write("two.gif", write_gif_anim(1, 1, colours, {gif_fill(1, 1, 0), gif_fill(1, 1, 1)}));
    const auto one = dir.write("one.gif", write_gif_anim(1, 1, colours, {gif_fill(1, 1, 0)}));
    std::filesystem::create_directory(dir / "folder.gif");
    std::filesystem::create_symlink(two, dir / "link.gif");

    // All the names end in .gif, so the extension cannot decide the answer: two frames count as
    // animated and one does not. A missing path and a folder answer false instead of throwing.
    const std::vector<std::pair<std::filesystem::path, bool>> cases = {
        {two, true}, {dir / "link.gif", true}, {one, false}, {dir / "missing.gif", false}, {dir / "folder.gif", false},
    };
    for (const auto& [path, animated] : cases) EXPECT_EQ(is_animated_image_file(path), animated) << path;
}

// ---- aligned shaping

struct AlignedCase {
    // Becomes part of the GoogleTest test name, so it must be unique among the rows and use only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    TextBox box;
    // A plain number and not an enumeration, which lets a row pass the unknown code 7 and expect
    // left alignment.
    std::uint8_t align;
    // Empty when there is nothing to place: blank or empty text, a box without width, or
    // coordinates that do not fit 16 bits.
    std::optional<TextRun> expected;
};

class ShapeAlignedText : public ::testing::TestWithParam<AlignedCase> {};

TEST_P(ShapeAlignedText, PlacesTheInkBox) {
    const AlignedCase& c = GetParam();
    // The run's box is in the coordinates of the text box, while glyph offsets count from the top
    // left of the clipped ink box. Centred in a width of 100, "AB" starts at (100 - 12) / 2 = 44
    // and its ink spans 44 to 55. In a width of 5 it starts at -7 / 2, floored to -4. The ink from
    // -4 to 7 is cut to 0 to 5, and 'A' keeps the offset -4 so that it is still drawn where it
    // belongs.
    EXPECT_EQ(shape_aligned_text(text_pack(), c.text, c.box, c.align), c.expected);
}

// "AB": advance 12, ink 0..11 by -7..0; the band of ascent 8 and descent -2
// puts the baseline at (h + 6) / 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeAlignedText,
    ::testing::Values(
        AlignedCase{"left", "AB", {0, 0, 100, 20}, kAlignLeft, TextRun{{0, 6, 11, 13}, {{A, 0, 0}, {B, 6, 0}}}},
        AlignedCase{"center", "AB", {0, 0, 100, 20}, kAlignCenter, TextRun{{44, 6, 55, 13}, {{A, 0, 0}, {B, 6, 0}}}},
        AlignedCase{"center_odd_floor", "AB", {0, 0, 99, 20}, kAlignCenter,
                    TextRun{{43, 6, 54, 13}, {{A, 0, 0}, {B, 6, 0}}}},
        AlignedCase{"right", "AB", {10, 30, 110, 50}, kAlignRight, TextRun{{98, 36, 109, 43}, {{A, 0, 0}, {B, 6, 0}}}},
        AlignedCase{"unknown_code_is_left", "AB", {0, 0, 100, 20}, 7, TextRun{{0, 6, 11, 13}, {{A, 0, 0}, {B, 6, 0}}}},
        // Too wide: a negative offset, floored, and the ink box clipped to the box.
        AlignedCase{"center_clipped", "AB", {0, 0, 5, 20}, kAlignCenter, TextRun{{0, 6, 5, 13}, {{A, -4, 0}, {B, 2, 0}}}},
        AlignedCase{"right_clipped", "AB", {0, 0, 5, 20}, kAlignRight, TextRun{{0, 6, 4, 13}, {{A, -7, 0}, {B, -1, 0}}}},
        // Baseline (9 + 6) / 2 = 7; the descender reaches below the box and is clipped.
        AlignedCase{"descender_clipped", "Ag", {0, 0, 50, 9}, kAlignLeft, TextRun{{0, 0, 11, 9}, {{A, 0, 0}, {G, 6, 2}}}},
        AlignedCase{"blank", "   ", {0, 0, 100, 20}, kAlignLeft, std::nullopt},
        AlignedCase{"empty", "", {0, 0, 100, 20}, kAlignLeft, std::nullopt},
        AlignedCase{"empty_box", "AB", {0, 0, 0, 20}, kAlignLeft, std::nullopt},
        AlignedCase{"beyond_i16", "AB", {40000, 0, 40100, 20}, kAlignLeft, std::nullopt},
        AlignedCase{"edge_at_i16_max", "AB", {32756, 0, 32767, 20}, kAlignLeft,
                    TextRun{{32756, 6, 32767, 13}, {{A, 0, 0}, {B, 6, 0}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- label lines

TEST(LabelLineRun, PlacesEachLineInItsSlot) {
    LabelLayout layout;
    // The layout refers to the font by pointer, so the pack has to outlive it.
    layout.font = &text_pack();
    layout.box = {0, 0, 100, 60};
    layout.block_offset = 5;
    layout.line_pitch = 12;
    layout.line_height = 10;
    layout.line_count = 3;
    layout.vertical_align = "auto";

    struct Case {
        std::size_t count;
        std::size_t line;
        std::optional<TextRun> expected;
    };
    // A slot 10 high puts the baseline 8 below its top.
    const std::vector<Case> cases = {
        {3, 0, TextRun{{0, 6, 11, 13}, {{A, 0, 0}, {B, 6, 0}}}},
        {3, 1, TextRun{{0, 18, 11, 25}, {{A, 0, 0}, {B, 6, 0}}}},
        // Top 53, bottom cut to the box's 60: baseline (7 + 6) / 2 = 6 below the top.
        {3, 4, TextRun{{0, 53, 11, 59}, {{A, 0, -1}, {B, 6, -1}}}},
        // A lone line under "auto" is centred in the whole box.
        {1, 0, TextRun{{0, 26, 11, 33}, {{A, 0, 0}, {B, 6, 0}}}},
    };
    for (const Case& c : cases) {
        layout.line_count = c.count;
        EXPECT_EQ(label_line_run(layout, c.line, "AB"), c.expected) << c.count << " " << c.line;
    }
    // With "top" a lone line stays in its ordinary slot. The baseline is 5 + 8 = 13 and the ink
    // spans 6 to 13, not the 26 to 33 it gets when centred under "auto".
    layout.line_count = 1;
    layout.vertical_align = "top";
    EXPECT_EQ(label_line_run(layout, 0, "AB"), (TextRun{{0, 6, 11, 13}, {{A, 0, 0}, {B, 6, 0}}}));
}

// ---- truncation

TEST(TruncateText, KeepsTheLongestPrefixThatFitsWithTheEllipsis) {
    struct Case {
        std::string text;
        std::int32_t max_width;
        std::string expected;
    };
    // Letters 6, spaces 3, the ellipsis 10 pixels.
    const std::string e(kEllipsis);
    // The width includes the ellipsis: "Hello world" is 10 letters and a space, 63, and needs 73
    // with it. The ellipsis is added even when the bare text would fit, as for the empty text at
    // 20, so deciding whether to shorten at all is left to the caller.
    const std::vector<Case> cases = {
        {"Hello world", 73, "Hello world" + e},
        {"Hello world", 72, "Hello worl" + e},
        {"Hello world", 49, "Hello w" + e},
        // "Hello " loses its trailing space: "Hello w…" (49) is followed by "Hello…".
        {"Hello world", 48, "Hello" + e},
        {"Hello world", 39, "Hell" + e},
        {"Hello world", 16, "H" + e},
        {"Hello world", 15, e},
        {"Hello world", 10, e},
        {"", 20, e},
        {"  a", 18, e},
        // White space beyond ASCII is stripped too.
        {"Hi\u3000there", 30, "Hi" + e},
        // The ellipsis alone is too wide: unchanged.
        {"Hello world", 9, "Hello world"},
        {"Hello world", -1, "Hello world"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncate_text(text_pack(), c.text, c.max_width), c.expected) << c.text << " " << c.max_width;
    }
}

// Every candidate tried from the longest down, with nothing skipped: what
// the search must come to.
std::string truncate_trying_every_candidate(std::string_view text, std::int32_t max_width) {
    // Works on characters, not bytes. starts holds the byte offset at which a character begins,
    // and blank tells whether that character is white space.
    const font::FontPack& pack = text_pack();
    if (pack.shape_text(kEllipsis).advance > max_width) return std::string(text);
    std::vector<std::size_t> starts;
    std::vector<bool> blank;
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        const auto c = utf8::next_char(text, pos);
        blank.push_back(c && unicode::is_white_space(*c));
        // A malformed sequence counts as one character per bad byte. Setting the position from the
        // recorded start guarantees progress by exactly one byte, however far next_char moved.
        if (!c) pos = starts.back() + 1;
    }
    // The end offset gives starts one entry more than blank, so starts[kept] is valid even when
    // the whole text is kept.
    starts.push_back(text.size());
    // n is unsigned, so the loop ends at 1 and leaves the empty prefix to the final return.
    for (std::size_t n = blank.size(); n >= 1; --n) {
        // Trailing white space is dropped before measuring, so several values of n can give the
        // same candidate: for "Hello world", both 6 and 5 come to "Hello". If all n characters are
        // blank, the candidate is the ellipsis alone, which is already known to fit.
        std::size_t kept = n;
        while (kept > 0 && blank[kept - 1]) --kept;
        const std::string candidate = std::string(text.substr(0, starts[kept])) + std::string(kEllipsis);
        if (pack.shape_text(candidate).advance <= max_width) return candidate;
    }
    // Reached for an empty text, or when even the first character does not fit beside the
    // ellipsis.
    return std::string(kEllipsis);
}

TEST(TruncateText, FindsWhatTryingEveryCandidateFinds) {
    // Long stretches of white space and malformed bytes are where a search that skips candidates
    // could go astray. The last literal is split after \xFE because a hex escape swallows all hex
    // digits that follow, and 'f' is one.
    const std::vector<std::string> texts = {
        "Hello world",
        "a b c d e f g h i j k l m n o p q r s t u v w x y z",
        "The quick brown fox jumps over the lazy dog and runs far away",
        "ab      cd\u3000\u3000\u3000ef          gh  ",
        "          x",
        std::string(70, 'A'),
        "Mal\xFF\xFE" "formed bytes \xC3 here",
    };
    for (const std::string& text : texts) {
        // Widths 0 to 9 are too narrow for the ellipsis. The alphabet text needs 156 + 75 + 10 =
        // 241, so the sweep passes the point where it fits whole, while the 70 letters need 430
        // and stay shortened throughout.
        for (std::int32_t width = 0; width <= 400; ++width) {
            EXPECT_EQ(truncate_text(text_pack(), text, width), truncate_trying_every_candidate(text, width))
                << text << " " << width;
        }
    }
}

// A text far longer than the width is shortened from what the width can
// show: its length costs neither memory nor shaping. Beyond the characters
// one glyph run holds, only white space can still lead to a shorter
// candidate.
TEST(TruncateText, WorkFollowsTheWidthNotTheText) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t max_width;
        std::string expected;
    };
    const std::string e(kEllipsis);
    constexpr std::size_t kLong = 8u << 20;
    // For the long word, (300 - 10) / 6 leaves room for 48 letters. "word word word w" takes 3 *
    // 27 + 6 = 87, or 97 with the ellipsis, and one more letter would pass 100. With the width
    // unlimited the run length decides instead: one place is kept for the ellipsis, which leaves
    // kMaxRunGlyphs - 1 letters.
    const std::vector<Case> cases = {
        {"one long word", std::string(kLong, 'A'), 300, std::string(48, 'A') + e},
        {"words", [&] {
             std::string text;
             while (text.size() < kLong) text += "word ";
             return text;
         }(),
         100, "word word word w" + e},
        {"white space to the end", "abc" + std::string(kLong, ' ') + "x", 300, "abc" + e},
        {"white space past a run", std::string(font::kMaxRunGlyphs - 3, 'A') + std::string(kLong, ' ') + "x",
         std::numeric_limits<std::int32_t>::max(), std::string(font::kMaxRunGlyphs - 3, 'A') + e},
        {"longer than a run", std::string(font::kMaxRunGlyphs + 1, 'A'), std::numeric_limits<std::int32_t>::max(),
         std::string(font::kMaxRunGlyphs - 1, 'A') + e},
    };
    for (const Case& c : cases) {
        std::string shortened;
        // The input and the expected text are built before the measured call, so the lambda holds
        // nothing but the truncation. The result is declared outside it to outlive the
        // measurement.
        test::expect_peak_below(32 * 1024, [&] { shortened = truncate_text(text_pack(), c.text, c.max_width); });
        // Compared whole, but only the sizes are printed: the texts are long.
        EXPECT_TRUE(shortened == c.expected) << c.name << ": " << shortened.size() << " bytes, expected "
                                             << c.expected.size();
    }
}

// ---- glyph-run length

TEST(ExceedsGlyphRun, CountsCharactersNotBytes) {
    const std::size_t limit = font::kMaxRunGlyphs;
    EXPECT_FALSE(exceeds_glyph_run(std::string(limit, 'A')));
    EXPECT_TRUE(exceeds_glyph_run(std::string(limit + 1, 'A')));
    std::string wide;
    // This character takes three bytes in UTF-8, so the string is three times the limit in bytes
    // and must still be accepted. The stray \xFF added afterwards counts as one more character and
    // tips it over.
    for (std::size_t i = 0; i < limit; ++i) wide += "\u2026";
    EXPECT_FALSE(exceeds_glyph_run(wide));
    EXPECT_TRUE(exceeds_glyph_run(wide + "\xFF"));
}

TEST(PushGlyphRunOverflow, ReportsTheCapacityAtTheObject) {
    Diagnostics out;
    const SceneFile file = std::filesystem::path("scenes/a.json");
    // The JSON path and the object index are passed separately and must name the same object, here
    // 3.
    push_glyph_run_overflow("$.objects[3].text", "text", {3, out, file});
    auto expected = diagnostics::Diagnostic::error("QENC-RS-CAPACITY", "glyph run glyph count must fit in 16 bits")
                        .at_path("$.objects[3].text")
                        .at_object(3, "text");
    // The scene file passed in the braces has to appear in the report, so the expected diagnostic
    // carries it too.
    expected.file = "scenes/a.json";
    EXPECT_EQ(test::scene::reported(out), test::scene::reported({expected}));
}

}  // namespace
}  // namespace qenc::helpers
