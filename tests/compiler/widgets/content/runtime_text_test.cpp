/*
 * Checks how lower_runtime_text turns a JSON object with text into a glyph run, using a small test
 * font built into a ResourceContext. Three outcomes are told apart: a run, an empty optional, or a
 * ContextError. An empty optional comes with one diagnostic when the layout is rejected and with
 * none when there is nothing to draw. The tests also watch the glyph pool, which successful calls
 * on one context share. resources() has to run before scene(), lower() or glyph(), because it sets
 * the font path they read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compiler/font/test_font.hpp"
#include "font/manager.hpp"
#include "lowering/context/resources.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"
#include "widgets/content/runtime_text.hpp"

namespace qenc::content {
namespace {

using font::PlacedGlyph;
using scene::ir::Box;
using scene::ir::DrawGlyphRun;

// The colour, opacity and state differ from each other and from zero, so a swapped or dropped
// field shows when a run is compared with the expected one.
constexpr std::uint8_t kFontKind = 2;
constexpr std::uint32_t kColor = 0x00FF00FF;
constexpr std::uint8_t kOpacity = 200;
constexpr std::uint16_t kState = 7;


// The test font written to a file and built by a font manager at 10 px;
// `spec` changes its metrics.
class RuntimeText : public ::testing::Test {
protected:
    // Each call writes the font under the same name and returns a fresh context with its own glyph
    // pool. The path is made canonical only after the write, since std::filesystem::canonical
    // fails on a file that does not exist.
    context::ResourceContext resources(const font::testing::TestFontSpec& spec = test::text_font_spec()) {
        font_path_ = std::filesystem::canonical(dir_.write("text.ttf", font::testing::build_test_font(spec)));
        font::FontManager fonts;
        // EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a
        // value. The ellipsis is requested with the letters so that shortened text has a glyph for
        // it.
        EXPECT_TRUE(fonts.request_with_options(font_path_, test::kTextFontSize, "AB\u2026", std::nullopt,
                                               std::nullopt, false));
        EXPECT_TRUE(fonts.build(32));
        // The context takes over the font manager, so later lookups go through res.fonts().
        return context::ResourceContext(std::move(fonts), kFontKind, 0, 4, {}, 1);
    }

    // Supplies the font and size as scene defaults, so a test object needs no more than its text.
    json::Value scene() const {
        json::Value s = json::Value::object();
        s["font"] = font_path_.string();
        s["default_font_size"] = test::kTextFontSize;
        return s;
    }

    // Lowers the object as number 3 of its scene, without a source file. Tests that check the
    // reported file or change the scene call lower_runtime_text directly.
    std::expected<std::optional<DrawGlyphRun>, context::ContextError> lower(context::ResourceContext& res,
                                                                           const char* object, Box box,
                                                                           helpers::Diagnostics& out) {
        return lower_runtime_text(res, scene(), test::scene::value(object), std::nullopt, box, kColor, kOpacity,
                                  kState, 3, out);
    }

    // The built pack's glyph index of a character.
    std::uint16_t glyph(const context::ResourceContext& res, char32_t c) const {
        // Needs a context from resources(), because the lookup result is dereferenced unchecked,
        // and a character that the pack maps to a glyph.
        return res.fonts().find_pack(font::FontKey{font_path_, test::kTextFontSize})->cmap->at(c);
    }

    test::TempDir dir_;
    // Empty until resources() runs; scene() and glyph() both depend on it.
    std::filesystem::path font_path_;
};

// Encodes the expected glyphs with the font module's own builder, so the tests state placement and
// order without repeating the byte format.
std::vector<std::uint8_t> run_bytes(std::uint16_t font_ref, const std::vector<PlacedGlyph>& glyphs) {
    return *font::build_glyph_run(font_ref, glyphs);
}

// A lone carriage return counts as a line break: "A\rB" is rejected at height 19, whereas a single
// line passes even at height 1. Alignment and overflow matter only once there is a break, so
// centred "A B" is accepted.
TEST_F(RuntimeText, AcceptsOrRejectsByLayout) {
    struct Case {
        const char* object;
        Box box;
        std::optional<std::string> message;  // the rejection's, when rejected
    };
    // Line height 10: a multi-line text needs a box 20 high.
    const std::vector<Case> cases = {
        {R"({"text": "AB"})", {0, 0, 100, 40}, std::nullopt},
        {R"({"text": "A\nB"})", {0, 0, 100, 20}, std::nullopt},
        {R"({"text": "A\nB"})", {0, 0, 100, 19}, "runtime multiline text requires left alignment, clip overflow and h >= 20 px"},
        {R"({"text": "A\rB"})", {0, 0, 100, 19}, "runtime multiline text requires left alignment, clip overflow and h >= 20 px"},
        {R"({"text": "A\nB", "text_align": "center"})", {0, 0, 100, 40}, "runtime multiline text requires left alignment, clip overflow and h >= 20 px"},
        {R"({"text": "A B", "text_align": "center"})", {0, 0, 100, 40}, std::nullopt},
        {R"({"text": "A\nB", "overflow": "ellipsis"})", {0, 0, 100, 40}, "runtime multiline text requires left alignment, clip overflow and h >= 20 px"},
        {R"({"text": "A\nB", "overflow": "clip"})", {0, 0, 100, 40}, std::nullopt},
        // One line is never rejected, whatever its box.
        {R"({"text": "AB", "text_align": "right", "overflow": "ellipsis"})", {0, 0, 100, 1}, std::nullopt},
        // The box sides wrap in 16 bits: 10 - 40 is a height of -30.
        {R"({"text": "A\nB"})", {0, 40, 100, 10}, "runtime multiline text requires left alignment, clip overflow and h >= 20 px"},
    };
    for (const Case& c : cases) {
        // A new context per case, so that the empty pool check below cannot be disturbed by an
        // earlier accepted text.
        auto res = resources();
        helpers::Diagnostics out;
        const auto lowered = lower(res, c.object, c.box, out);
        // Tests only for a ContextError. A rejected layout still passes here, as a successful
        // result holding an empty optional.
        ASSERT_TRUE(lowered) << c.object;
        if (c.message) {
            EXPECT_EQ(*lowered, std::nullopt) << c.object;
            ASSERT_EQ(out.size(), 1u) << c.object;
            EXPECT_EQ(out[0].message, *c.message);
            // A rejected text must leave no glyph bytes behind.
            EXPECT_TRUE(res.glyph_pool().empty());
        } else {
            EXPECT_TRUE(out.empty()) << c.object;
            EXPECT_TRUE(lowered->has_value()) << c.object;
        }
    }
}

// Passes a file path, which lower() leaves out, to check the whole report. The object number 3 has
// to show up both in the JSON path and in objectIndex.
TEST_F(RuntimeText, ReportsTheRejectionOnTheText) {
    auto res = resources();
    helpers::Diagnostics out;
    ASSERT_TRUE(lower_runtime_text(res, scene(), test::scene::value(R"({"text": "A\nB", "text_align": "center"})"),
                                   std::filesystem::path("s/a.json"), Box{0, 0, 100, 40}, kColor, kOpacity, kState,
                                   3, out));
    EXPECT_EQ(test::scene::reported(out), test::scene::value(R"json([{
        "code": "QENC-RS-TEXT-MULTILINE-BIND", "severity": "error",
        "message": "runtime multiline text requires left alignment, clip overflow and h >= 20 px",
        "path": "$.objects[3].text", "objectIndex": 3, "property": "text", "file": "s/a.json",
        "range": null, "screen": null, "suggestions": []}])json"));
}

// The required height comes from the font, not from a constant: ascent 1 and descent 0 give a 1 px
// line, so two lines need 2 px. Heights 1 and 2 sit on either side of that limit.
TEST_F(RuntimeText, FlatFontsNeedTwoPixels) {
    auto spec = test::text_font_spec();
    spec.hhea_ascent = 100;  // 1 px at 10 px
    spec.hhea_descent = 0;
    for (const auto& [h, rejected] : std::vector<std::pair<std::int16_t, bool>>{{1, true}, {2, false}}) {
        auto res = resources(spec);
        // Confirms that the changed metrics really round to 1 px, as the expected heights rest on
        // it.
        ASSERT_EQ(res.fonts().find_pack(font::FontKey{font_path_, test::kTextFontSize})->ascent, 1);
        helpers::Diagnostics out;
        ASSERT_TRUE(lower(res, R"({"text": "A\nB"})", Box{0, 0, 100, h}, out));
        if (rejected) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].message, "runtime multiline text requires left alignment, clip overflow and h >= 2 px");
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

// The second call names the default size explicitly, so it yields the same bytes as the first and
// must reuse offset 0. The third gives different glyphs and is stored behind them.
TEST_F(RuntimeText, StoresTheFittedRunOnce) {
    auto res = resources();
    helpers::Diagnostics out;
    // 100 wide and 40 high. The glyph positions expected below start near 0 although the box
    // starts at 10, 20, so they are relative to the box.
    const Box box{10, 20, 110, 60};
    const auto first = lower(res, R"({"text": "AB"})", box, out);
    const auto again = lower(res, R"({"text": "AB", "font_size": 10})", box, out);
    const auto ellipsis = lower(res, R"({"text": "ABAB", "overflow": "ellipsis"})", Box{0, 0, 20, 10}, out);
    EXPECT_TRUE(out.empty());

    const DrawGlyphRun expected{kState, 0, kColor, box, 0, kOpacity};
    ASSERT_TRUE(first && again && ellipsis);
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(*again, expected);
    // Paragraph layout (baseline 8) for the first; one line with U+2026 after
    // one letter (room 20 - 10) for the second, baseline (10 + 6) / 2.
    const std::uint16_t A = glyph(res, U'A');
    // Each letter advances 6, which puts B at x 6.
    auto pool = run_bytes(0, {{A, 0, 1}, {glyph(res, U'B'), 6, 1}});
    // Taken before the second run is appended, because this length is the offset where that run
    // begins.
    const auto first_size = static_cast<std::uint32_t>(pool.size());
    EXPECT_EQ(*ellipsis, (DrawGlyphRun{kState, first_size, kColor, Box{0, 0, 20, 10}, 0, kOpacity}));
    // Of the 10 px left beside the ellipsis one 6 px letter fits, two would need 12. The ellipsis
    // then stands at x 7, one past the pen position 6.
    const auto second = run_bytes(0, {{A, 0, 1}, {glyph(res, U'\u2026'), 7, 7}});
    pool.insert(pool.end(), second.begin(), second.end());
    // Equality with exactly two runs also proves that the repeated text added nothing.
    EXPECT_EQ(res.glyph_pool(), pool);
    // All three runs use the same font, so they share one resource reference.
    EXPECT_EQ(res.res_refs().size(), 1u);
}

TEST_F(RuntimeText, SkipsObjectsWithoutTextOrFont) {
    auto res = resources();
    // Text that is absent, a number or null is passed over silently, not reported.
    const std::vector<const char*> objects = {R"({})", R"({"text": 5})", R"({"text": null})"};
    for (const char* object : objects) {
        helpers::Diagnostics out;
        const auto lowered = lower(res, object, Box{0, 0, 100, 40}, out);
        ASSERT_TRUE(lowered) << object;
        EXPECT_EQ(*lowered, std::nullopt) << object;
        EXPECT_TRUE(out.empty()) << object;
    }
    helpers::Diagnostics out;
    const auto no_font = lower_runtime_text(res, json::Value::object(), test::scene::value(R"({"text": "AB"})"),
                                            std::nullopt, Box{0, 0, 100, 40}, kColor, kOpacity, kState, 3, out);
    ASSERT_TRUE(no_font);
    EXPECT_EQ(*no_font, std::nullopt);
    EXPECT_TRUE(out.empty());
    // One context served all the calls above, so this covers every skipped object at once.
    EXPECT_TRUE(res.glyph_pool().empty());
}

// Unlike a scene without a font, a scene that names a font with no built pack is an error, not a
// skip.
TEST_F(RuntimeText, AnUnbuiltFontIsAnInternalError) {
    // Needed for its side effect: it sets the font path, so scene() names a font that the context
    // below does not hold.
    auto built = resources();
    context::ResourceContext empty({}, kFontKind, 0, 4, {}, 1);
    helpers::Diagnostics out;
    const auto lowered = lower(empty, R"({"text": "AB"})", Box{0, 0, 100, 40}, out);
    ASSERT_FALSE(lowered);
    EXPECT_EQ(lowered.error().kind, context::ContextErrorKind::Internal);
}

}  // namespace
}  // namespace qenc::content
