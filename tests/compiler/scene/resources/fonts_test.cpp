/*
 * Builds small scene documents as JSON text around one real font file and checks which characters
 * are requested per pixel size, which options are read for an object and which characters a built
 * font turns out to lack. The request tests pass objects and visibility flags to
 * request_object_fonts, which fills a FontManager that is then read back through its charsets and
 * compared with table rows. The option tests call read_font_options directly with a corpus cache,
 * and the coverage tests need a fixed order: request, build, then check_font_coverage with the
 * same manager. Problems in a scene arrive in the diagnostics list that each call appends to,
 * while a mismatch between objects and flags comes back as a failed result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/font/test_font.hpp"
#include "core/files.hpp"
#include "core/utf8.hpp"
#include "font/manager.hpp"
#include "scene/resources/fonts.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"

namespace qenc::context::test {
namespace {

namespace scene_json = qenc::test::scene;
using diagnostics::Diagnostic;

// The path is made canonical once and kept for the whole run. The scene text and the message
// prefix expected by the coverage tests both use it, so the two agree even when the font is
// reached through a symbolic link or a relative path.
const std::filesystem::path& font_file() {
    static const std::filesystem::path path = std::filesystem::canonical(font::testing::dejavu_sans());
    return path;
}

// A scene document with the test font and `extra` top-level members.
json::Value scene_with(std::string_view extra = "") {
    // Doubled braces are literal braces to fmt. `extra` comes last, after a comma of its own, so a
    // row can repeat a member: with "font": null the text holds "font" twice, and the no_font row
    // relies on the later value winning.
    return scene_json::value(fmt::format(R"({{"font": "{}", "default_font_size": 12{}{}}})",
                                         font_file().string(), extra.empty() ? "" : ", ", extra));
}

std::string printable_ascii() {
    std::string out;
    // Runs over 95 characters, space to tilde. The last increment gives 0x7F, which still fits a
    // signed char, so the loop ends without overflow.
    for (char c = 0x20; c <= 0x7E; ++c) out += c;
    return out;
}

// The characters requested per pixel size, as UTF-8 in code-point order.
std::map<std::uint16_t, std::string> requested(const font::FontManager& fonts) {
    // Keys are joined by pixel size alone, whatever else tells them apart. A key with an empty set
    // still creates an entry, so a row that expects an empty map shows that no font was requested,
    // not merely that no characters were.
    std::map<std::uint16_t, std::string> out;
    for (const auto& [k, set] : fonts.charsets()) {
        std::string& text = out[k.size_px];
        for (const std::uint32_t c : set) utf8::append(text, static_cast<char32_t>(c));
    }
    return out;
}

// Codes and paths of diagnostics, for compact tables.
std::vector<std::string> located(const helpers::Diagnostics& list) {
    std::vector<std::string> out;
    for (const Diagnostic& d : list) {
        // The three parts are separated by single spaces, and a diagnostic without a path shows
        // "-" in its place, so a lost path makes the comparison fail instead of throwing.
        out.push_back(fmt::format("{} {} {}", diagnostics::severity_name(d.severity), d.code, d.path.value_or("-")));
    }
    return out;
}

// A string of the characters of `text` sorted by code point, each once.
std::string sorted_chars(std::string_view text) {
    // value() throws on text that is not valid UTF-8, so rows must hold valid text. Sorting has to
    // come before unique, which drops equal neighbours only: "zz" with "T" becomes "Tz".
    auto chars = utf8::decode(text).value();
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    std::string out;
    for (const char32_t c : chars) utf8::append(out, c);
    return out;
}

// One case of the request table. `scene_extra` goes into the scene object as raw JSON members,
// `objects` is a JSON array, and `diagnostics` holds lines in the form made by located(), in the
// order they are reported.
struct RequestRow {
    const char* name;
    const char* scene_extra;
    const char* objects;
    std::vector<bool> hidden;  // empty: none hidden
    std::map<std::uint16_t, std::string> chars;  // per size; "+ascii" appended means printable ASCII too
    std::vector<std::string> diagnostics;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const RequestRow& row, std::ostream* os) { *os << row.name; }

class ObjectFontRequests : public ::testing::TestWithParam<RequestRow> {};

// A row passes when three things match: the characters per size, the diagnostics in order, and the
// file named by each diagnostic.
TEST_P(ObjectFontRequests, RequestEachTextWithTheObjectsOptions) {
    const RequestRow& row = GetParam();
    const auto objects = scene_json::objects(row.objects);
    // An empty `hidden` is widened to one false per object, because the request needs a flag for
    // each text object and fails without one. A row that gives flags must therefore give enough of
    // them.
    std::vector<bool> hidden = row.hidden.empty() ? std::vector<bool>(objects.size(), false) : row.hidden;
    // std::vector<bool> packs its elements into bits and has no bool array to point at, so the
    // flags are copied into a plain array that a span can view.
    const std::unique_ptr<bool[]> flags(new bool[hidden.size()]);
    std::copy(hidden.begin(), hidden.end(), flags.get());
    font::FontManager fonts;
    helpers::Diagnostics diagnostics;
    const auto done = request_object_fonts(scene_with(row.scene_extra), objects,
                                           std::span<const bool>(flags.get(), hidden.size()),
                                           std::filesystem::path("scene.json"), files::PathResolver(), fonts,
                                           diagnostics);
    // Rows that expect an error diagnostic must also get a value here. A missing font or an
    // unreadable corpus is reported in the list and does not stop the requests for the other
    // objects.
    ASSERT_TRUE(done.has_value()) << done.error().message;
    std::map<std::uint16_t, std::string> expected;
    for (const auto& [size, text] : row.chars) {
        // Splits the shorthand off the expected text. "ab+ascii" has 8 bytes and the suffix 6, so
        // `own` is "ab"; joined with the 95 printable characters and sorted, a and b still occur
        // once. A plain "+ascii" leaves `own` empty.
        const std::string_view suffix = "+ascii";
        const bool ascii = text.ends_with(suffix);
        const std::string own(text.substr(0, ascii ? text.size() - suffix.size() : text.size()));
        expected[size] = sorted_chars(own + (ascii ? printable_ascii() : ""));
    }
    EXPECT_EQ(requested(fonts), expected);
    EXPECT_EQ(located(diagnostics), row.diagnostics);
    // The scene path passed to the request must appear in each diagnostic, whichever object or
    // option caused it.
    for (const Diagnostic& d : diagnostics) EXPECT_EQ(d.file, "scene.json") << d.code;
}

// In bound_text_warns_once_per_font, objects 0 and 1 share the 12 px font, so only object 0 is
// named, while object 2 uses 20 px and gets its own warning. In template_ancestor_binds, the label
// reaches the template through parents 1 and 0 and counts as bound. In parent_cycle_ends, parents
// 1 and 0 point at each other and parent 9 does not exist; the walk must stop in both cases. A
// font_charset of 5 gives no charset at all instead of falling back to the scene's "xy".
INSTANTIATE_TEST_SUITE_P(
    Objects, ObjectFontRequests,
    ::testing::Values(
        RequestRow{"label_text", "", R"([{"type": "label", "text": "Hi"}])", {}, {{12, "Hi"}}, {}},
        RequestRow{"only_text_bearing_types", "", R"([{"type": "table", "text": "Q"}, {"type": "Label", "text": "R"}, 4])",
                   {}, {}, {}},
        RequestRow{"statically_hidden", "", R"([{"type": "label", "text": "Hi"}, {"type": "button", "text": "Go"}])",
                   {true, false}, {{12, "Go"}}, {}},
        RequestRow{"bound_text_warns_once_per_font",
                   "",
                   R"([{"type": "label", "text": "a", "bind": "x"}, {"type": "slider", "text": "b", "bind": "y"},
                       {"type": "label", "text": "c", "bind": "z", "font_size": 20}])",
                   {},
                   {{12, "ab+ascii"}, {20, "c+ascii"}},
                   {"warning QENC-RS-FONT-CHARSET $.objects[0].font_charset",
                    "warning QENC-RS-FONT-CHARSET $.objects[2].font_charset"}},
        RequestRow{"bound_with_charset_does_not_warn", "", R"([{"type": "label", "text": "a", "bind": "x", "font_charset": "01"}])",
                   {}, {{12, "01a"}}, {}},
        RequestRow{"visibility_bind_is_not_text", "",
                   R"([{"type": "label", "text": "a", "bind": "x", "bind_target": "visible"}])", {}, {{12, "a"}}, {}},
        RequestRow{"bind_on_unbound_type", "", R"([{"type": "drawer", "text": "a", "bind": "x"}])", {}, {{12, "a"}}, {}},
        RequestRow{"template_ancestor_binds", "",
                   R"([{"type": "container", "template": "row"}, {"type": "layer", "parent": 0},
                       {"type": "label", "text": "a", "parent": 1}])",
                   {}, {{12, "a+ascii"}}, {"warning QENC-RS-FONT-CHARSET $.objects[2].font_charset"}},
        RequestRow{"parent_cycle_ends", "",
                   R"([{"type": "label", "text": "a", "parent": 1}, {"type": "label", "text": "b", "parent": 0},
                       {"type": "label", "text": "c", "parent": 9}])",
                   {}, {{12, "abc"}}, {}},
        RequestRow{"scene_charset_is_the_default", R"("font_charset": "xy")", R"([{"type": "label", "text": "a"}])", {},
                   {{12, "axy"}}, {}},
        RequestRow{"object_value_of_wrong_type_hides_scene", R"("font_charset": "xy")",
                   R"([{"type": "label", "text": "a", "font_charset": 5}])", {}, {{12, "a"}}, {}},
        RequestRow{"ellipsis_overflow", "", R"([{"type": "label", "text": "a", "overflow": "ellipsis"}])", {},
                   {{12, "a\u2026"}}, {}},
        RequestRow{"line_breaks_are_not_characters", "", R"([{"type": "label", "text": "a\nb\r"}])", {}, {{12, "ab"}}, {}},
        RequestRow{"list_items", "", R"([{"type": "list", "items": ["ab", 3, "c"]}, {"type": "wheel", "items": "no"}])", {},
                   {{12, "abc"}}, {}},
        RequestRow{"list_text_and_items", "", R"([{"type": "list", "text": "T", "items": ["zz"]}])", {},
                   {{12, "Tz"}}, {}},
        RequestRow{"items_only_for_lists", "", R"([{"type": "label", "items": ["zz"]}])", {}, {}, {}},
        RequestRow{"dynamic_items_warn", "", R"([{"type": "wheel", "items": ["q"], "dynamic_items": true}])", {},
                   {{12, "q+ascii"}}, {"warning QENC-RS-FONT-CHARSET $.objects[0].font_charset"}},
        RequestRow{"dynamic_items_without_items", "", R"([{"type": "wheel", "items": [], "dynamic_items": true}])", {},
                   {{12, "+ascii"}}, {"warning QENC-RS-FONT-CHARSET $.objects[0].font_charset"}},
        RequestRow{"no_font", R"("font": null)", R"([{"type": "label", "text": "a"}])", {}, {},
                   {"error QENC-RS-LABEL-FONT $.objects[0].font"}},
        RequestRow{"unknown_link_policy", "", R"([{"type": "label", "text": "a", "font_link": "sideways"}])", {}, {{12, "a"}},
                   {"error QENC-RS-FONT $.objects[0].font"}},
        RequestRow{"empty_corpus_on_scene", R"("font_charset_file": "")", R"([{"type": "label", "text": "a"}])", {},
                   {{12, "a"}}, {"error QENC-RS-FONT-CHARSET $.font_charset_file"}},
        RequestRow{"corpus_number_on_object", "", R"([{"type": "label", "text": "a"}, {"type": "label", "text": "b", "font_charset_file": 3}])",
                   {}, {{12, "ab"}}, {"error QENC-RS-FONT-CHARSET $.objects[1].font_charset_file"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A flag list shorter than the objects is a mistake of the calling code and not of the scene, so
// it ends the request with an error kind instead of adding a diagnostic.
TEST(ObjectFontRequests, TextObjectWithoutVisibilityFlagIsInternal) {
    const auto objects = scene_json::objects(R"([{"type": "label", "text": "a"}, {"type": "label", "text": "b"}])");
    // Two labels but one flag: the label at index 1 has none.
    const bool hidden[] = {false};
    font::FontManager fonts;
    helpers::Diagnostics diagnostics;
    const auto done = request_object_fonts(scene_with(), objects, hidden, std::nullopt, files::PathResolver(), fonts,
                                           diagnostics);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind, ContextErrorKind::Internal);
}

// Both calls share one cache, and the file is deleted between them, so the second result can only
// come from the text stored by the first.
TEST(FontOptions, CorpusIsReadOnceWithoutByteOrderMarksAndRepeats) {
    qenc::test::TempDir dir;
    // Holds repeats of a and b, byte order marks at the start and another one after the text. They
    // show how the stored corpus differs from the raw file.
    dir.write("chars.txt", std::string_view("\uFEFF\uFEFFba\u00E9ab\uFEFF"));
    const auto scene_file = dir / "scene.json";
    const files::PathResolver paths;
    CorpusCache corpora;
    helpers::Diagnostics diagnostics;
    const json::Value object = scene_json::value(R"({"type": "label", "font_charset": "z", "font_charset_file": "chars.txt"})");
    const FontOptions first = read_font_options(scene_with(), object, scene_file, paths, 0, corpora, diagnostics);
    // The object's own "z" stays in front, followed by the corpus characters in code-point order,
    // each once: a, b, U+00E9, U+FEFF. The last is expected because the file also has it after
    // other text, not just at its start.
    EXPECT_EQ(first, (FontOptions{"zab\u00E9\uFEFF", "embedded", false}));
    // The second object names the same file another way; the stored text is used.
    std::filesystem::remove(dir / "chars.txt");
    // "./chars.txt" and "chars.txt" must lead to the same cache entry. A second read would fail
    // now and leave a diagnostic, which the final check on the empty list would catch. Without a
    // font_charset the corpus stands alone, and the given link policy replaces "embedded".
    const json::Value other = scene_json::value(R"({"type": "label", "font_charset_file": "./chars.txt", "font_link": "auto"})");
    EXPECT_EQ(read_font_options(scene_with(), other, scene_file, paths, 1, corpora, diagnostics),
              (FontOptions{"ab\u00E9\uFEFF", "auto", false}));
    EXPECT_TRUE(diagnostics.empty());
}

// One way for reading a corpus to fail. `file` only decides whether something is written; the name
// used by the test is always "corpus".
struct CorpusFailureRow {
    const char* name;
    const char* file;  // written under the folder unless nullptr
    std::string_view content;
    bool directory;
};

void PrintTo(const CorpusFailureRow& row, std::ostream* os) { *os << row.name; }

class CorpusFailures : public ::testing::TestWithParam<CorpusFailureRow> {};

TEST_P(CorpusFailures, BecomeTheCharsetDiagnostic) {
    const CorpusFailureRow& row = GetParam();
    qenc::test::TempDir dir;
    const auto path = dir / "corpus";
    // The directory case comes first. With neither a directory nor a file nothing is created,
    // which is the "missing" case.
    if (row.directory) std::filesystem::create_directory(path);
    else if (row.file != nullptr) dir.write("corpus", row.content);
    // The same path is read directly to obtain the reader's own error text. That text can depend
    // on the platform, so the expected message is built from it and not spelled out. The assertion
    // also proves that the prepared case really fails.
    const auto io = files::read_text_file(path, kMaxCorpusFileBytes);
    ASSERT_FALSE(io.has_value());
    CorpusCache corpora;
    helpers::Diagnostics diagnostics;
    const json::Value object = scene_json::value(R"({"type": "label", "font_charset_file": "corpus"})");
    // The index 3 does not refer to a real array here. It is used to place the diagnostic, and the
    // checks below look for it in the path and in object_index.
    const FontOptions options = read_font_options(scene_with(), object, dir / "scene.json", files::PathResolver(), 3,
                                                  corpora, diagnostics);
    // A failed corpus leaves the charset unset, which is different from an empty string.
    EXPECT_EQ(options.charset, std::nullopt);
    ASSERT_EQ(diagnostics.size(), 1u);
    const Diagnostic& d = diagnostics[0];
    EXPECT_EQ(d.code, "QENC-RS-FONT-CHARSET");
    EXPECT_EQ(d.severity, diagnostics::Severity::Error);
    EXPECT_EQ(d.message, fmt::format("cannot read UTF-8 character corpus {}: {}",
                                     files::display_path(path), io.error().message));
    // Placed at the object's key, so that the range pass finds its range.
    EXPECT_EQ(d.path, "$.objects[3].font_charset_file");
    EXPECT_EQ(d.object_index, 3u);
    EXPECT_EQ(d.property, "font_charset_file");
    EXPECT_EQ(d.file, files::display_path(dir / "scene.json"));
    // A failure is not stored, so the cache never holds an entry without readable text.
    EXPECT_TRUE(corpora.empty());
}

// The byte 0xFF cannot occur in UTF-8, so "ab\xFF" is refused although the file itself can be
// opened and its first two bytes are valid.
INSTANTIATE_TEST_SUITE_P(Files, CorpusFailures,
                         ::testing::Values(CorpusFailureRow{"missing", nullptr, "", false},
                                           CorpusFailureRow{"directory", nullptr, "", true},
                                           CorpusFailureRow{"not_utf8", "corpus", "ab\xFF", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One coverage case. In `warnings` the part before the bar is the diagnostic's path and the part
// after it is the list of missing characters, cut from the message.
struct CoverageRow {
    const char* name;
    const char* objects;
    std::vector<std::string> warnings;  // "path|list"
    const char* checked = nullptr;      // the objects as they are checked, when they changed after the requests
};

void PrintTo(const CoverageRow& row, std::ostream* os) { *os << row.name; }

class FontCoverage : public ::testing::TestWithParam<CoverageRow> {};

// Requests, build and check run on one manager. Everything uses the scene's default size of 12,
// which is why the expected prefix can name 12px for each row.
TEST_P(FontCoverage, WarnsPerTextFieldWithMissingCharacters) {
    const CoverageRow& row = GetParam();
    const auto objects = scene_json::objects(row.objects);
    const json::Value scene = scene_with();
    // The parentheses set the flags to false, so nothing is hidden. The extra element keeps the
    // array from being empty and stays outside the span, which covers exactly one flag per object.
    const std::unique_ptr<bool[]> flags(new bool[objects.size() + 1]());
    font::FontManager fonts;
    helpers::Diagnostics diagnostics;
    ASSERT_TRUE(request_object_fonts(scene, objects, std::span<const bool>(flags.get(), objects.size()), std::nullopt,
                                     files::PathResolver(), fonts, diagnostics));
    // The characters a font lacks are known once it has been built, so this has to stand between
    // the requests and the check.
    ASSERT_TRUE(fonts.build(32).has_value());
    // Warnings left by the request step would otherwise be compared with the coverage rows.
    diagnostics.clear();
    // A row with `checked` builds fonts for one set of objects and checks another, which separates
    // what the build found missing from what the text now holds.
    const auto checked = row.checked != nullptr ? scene_json::objects(row.checked) : objects;
    check_font_coverage(scene, checked, std::filesystem::path("s.json"), files::PathResolver(), fonts, diagnostics);
    std::vector<std::string> got;
    for (const Diagnostic& d : diagnostics) {
        EXPECT_EQ(d.code, "QENC-RS-TEXT-MISSING");
        EXPECT_EQ(d.severity, diagnostics::Severity::Warning);
        EXPECT_EQ(d.file, "s.json");
        const std::string prefix = fmt::format("font {} @12px: missing ", files::display_path(font_file()));
        EXPECT_TRUE(d.message.starts_with(prefix)) << d.message;
        // A wrong prefix is recorded above without ending the test, so the message may be shorter
        // than the prefix. The minimum keeps substr from throwing in that case.
        got.push_back(d.path.value_or("-") + "|" + d.message.substr(std::min(prefix.size(), d.message.size())));
    }
    EXPECT_EQ(got, row.warnings);
}

// The first row has U+4E8C, U+4E00 and U+4E8C again, and expects both once in ascending order. A
// table requests no characters itself, yet its text is checked because the label built the same
// font and U+4E00 is missing from it. In pack_lacking_nothing the font was built for "abc" without
// gaps, so a later U+4E00 gives no warning: the check goes by what the build found missing.
INSTANTIATE_TEST_SUITE_P(
    Objects, FontCoverage,
    ::testing::Values(
        CoverageRow{"ascending_and_once", R"([{"type": "label", "text": "A\u4E8C\u4E00\u4E8C"}])",
                    {"$.objects[0].text|U+4E00, U+4E8C"}},
        CoverageRow{"line_breaks_are_not_reported",
                    R"([{"type": "label", "text": "\u4E00"}, {"type": "label", "text": "a\nb\r"}])",
                    {"$.objects[0].text|U+4E00"}},
        CoverageRow{"each_field_its_own_warning",
                    R"([{"type": "list", "items": ["x", "\u4E8C", 7], "font_charset": "\u4E00"}])",
                    {"$.objects[0].items|U+4E8C", "$.objects[0].font_charset|U+4E00"}},
        CoverageRow{"any_type_with_a_font_is_checked",
                    R"([{"type": "label", "text": "\u4E00"}, {"type": "table", "text": "\u4E00"}])",
                    {"$.objects[0].text|U+4E00", "$.objects[1].text|U+4E00"}},
        CoverageRow{"pack_lacking_nothing", R"([{"type": "label", "text": "abc"}])", {},
                    R"([{"type": "label", "text": "\u4E00"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qenc::context::test
