/*
 * Runs SVG text and files through the steps that come before drawing and compares the complete
 * error text, so wording, path and position are all part of what is checked. Table rows go to the
 * structural pre-scan after an XML parse, to two CSS scanning helpers, and to the file-name test.
 * Other cases enter through parse_svg_source with text or parse_svg_tree with a path, and show
 * that failures of the XML parser, the file reader, the scan and the size check come out in one
 * format. The file cases work in a temporary directory that exists for one test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "unicode/text.hpp"
#include "vector/css_scan.hpp"
#include "vector/prescan.hpp"
#include "vector/xml.hpp"

namespace qenc::vector {
namespace {

constexpr const char* kHead = R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
                              R"~(xmlns:ed="http://editor.example/ns" width="10" height="10">)~";

// Content follows the head with nothing in between, so an offset inside it adds straight to column
// 143: a filter placed inside defs starts six characters in, at column 149.
std::string doc(std::string_view content) { return std::string(kHead) + std::string(content) + "</svg>"; }

// The error text of a pre-scan of the text (after the XML parse), or "".
std::string prescan_text(std::string_view text) {
    auto parsed = xml::parse(text);
    // The scan needs a parsed document, so text that is not well formed stops here. No expected
    // message starts with this prefix, so a row with a broken document fails instead of passing
    // for a scan error.
    if (!parsed) return "xml: " + parsed.error().message;
    // The expected messages of the rows contain this same path, so the two must change together.
    auto scan = prescan_svg_xml("art/icon.svg", *parsed);
    // Success and failure are folded into one string, so a row needs a single expected value.
    return scan ? std::string() : scan.error().message;
}

struct PrescanRow {
    const char* name;
    // An owned string, because many rows build their document at run time from kHead and a
    // fragment; a char pointer into such a temporary would dangle.
    std::string text;
    const char* message;  // "" when the scan passes
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the row type. Without it a failure would print the raw bytes of the row.
void PrintTo(const PrescanRow& row, std::ostream* os) { *os << row.name; }

class Prescan : public ::testing::TestWithParam<PrescanRow> {};

// The left side is a std::string, so the comparison is by content although message is a char
// pointer. The document is added to the failure output because the printed parameter shows just
// the row name.
TEST_P(Prescan, Message) { EXPECT_EQ(prescan_text(GetParam().text), GetParam().message) << GetParam().text; }

// Shared by the four rows whose rule must be found: plain, with an escaped letter, inside CDATA,
// and with an explicit CSS type. In all four the style element is the first content and has no id,
// hence the same position and a label without an id.
const char* const kImport =
    "vector image: art/icon.svg:1:143 <style>: external CSS @import is unsupported; inline the imported rules so "
    "the SVG uses self-contained styles";

// Many rows pair a refused document with a close one that passes. A repeated id is an error, but
// not when one copy is in metadata or when both are empty. An href must point into the document,
// so an empty one counts as external. An attribute named onclick or just on is refused as an event
// attribute, while o is not. Rows that break two rules fix which one is reported: the duplicate id
// wins over the text element, and the image element wins over its external href.
INSTANTIATE_TEST_SUITE_P(
    Rows, Prescan,
    ::testing::Values(
        PrescanRow{"plain", doc(R"~(<g id="a"><path id="b" d="M0 0H1"/></g><rect/><circle/><ellipse/><line/>)~"
                                R"~(<polyline/><polygon/><defs><linearGradient id="l"><stop/></linearGradient>)~"
                                R"~(<radialGradient/><clipPath/></defs><title/><desc/><style/>)~"),
                   ""},
        PrescanRow{"stylesheet instruction",
                   R"~(<?xml version="1.0"?><?xml-stylesheet href="a.css"?>)~" + doc(""),
                   "vector image: art/icon.svg: XML stylesheets are unsupported; export self-contained SVG styles"},
        PrescanRow{"stylesheet instruction after the root", doc("") + R"~(<?xml-stylesheet href="a.css"?>)~",
                   "vector image: art/icon.svg: XML stylesheets are unsupported; export self-contained SVG styles"},
        PrescanRow{"other instruction", R"~(<?editor data?>)~" + doc(""), ""},
        PrescanRow{"html root", "<html/>", "vector image: art/icon.svg: expected an SVG document root"},
        PrescanRow{"svg root in another namespace", R"~(<svg xmlns="http://editor.example/ns"/>)~",
                   "vector image: art/icon.svg: expected an SVG document root"},
        PrescanRow{"svg root without namespace", R"~(<svg><path d="M0 0"/></svg>)~", ""},
        PrescanRow{"duplicate id", doc(R"~(<g id="a"/><path id="a"/>)~"), "vector image: art/icon.svg: duplicate SVG id 'a'"},
        PrescanRow{"duplicate id in metadata", doc(R"~(<metadata><g id="a"/></metadata><path id="a"/>)~"), ""},
        PrescanRow{"empty ids repeat", doc(R"~(<g id=""/><path id=""/>)~"), ""},
        // Line 12, column 5: the label carries the position and the quoted id.
        PrescanRow{"text with position", std::string(kHead) + std::string(11, '\n') + R"~(    <text id="t">Hi</text></svg>)~",
                   "vector image: art/icon.svg:12:5 <text id=\"t\">: unsupported SVG element <text>; convert text to "
                   "paths in the editor, or use a QEN Label"},
        PrescanRow{"tspan", doc("<ed:x/>\n<tspan/>"),
                   "vector image: art/icon.svg:2:1 <tspan>: unsupported SVG element <tspan>; convert text to paths in "
                   "the editor, or use a QEN Label"},
        PrescanRow{"image", doc(R"~(<image id="i" href="#x"/>)~"),
                   "vector image: art/icon.svg:1:143 <image id=\"i\">: unsupported SVG element <image>; export this "
                   "decoration as a PNG and use a separate QEN Image"},
        PrescanRow{"filter", doc(R"~(<defs><filter/></defs>)~"),
                   "vector image: art/icon.svg:1:149 <filter>: unsupported SVG element <filter>; flatten this effect "
                   "into a PNG, or redraw it with supported plain paths"},
        PrescanRow{"mask", doc(R"~(<mask/>)~"),
                   "vector image: art/icon.svg:1:143 <mask>: unsupported SVG element <mask>; flatten this effect into "
                   "a PNG, or redraw it with supported plain paths"},
        PrescanRow{"animate", doc(R"~(<rect><animate/></rect>)~"),
                   "vector image: art/icon.svg:1:149 <animate>: unsupported SVG element <animate>; export a static SVG "
                   "and drive motion with QEN property animations"},
        PrescanRow{"animateTransform", doc(R"~(<animateTransform/>)~"),
                   "vector image: art/icon.svg:1:143 <animateTransform>: unsupported SVG element <animateTransform>; "
                   "export a static SVG and drive motion with QEN property animations"},
        PrescanRow{"set", doc(R"~(<set/>)~"),
                   "vector image: art/icon.svg:1:143 <set>: unsupported SVG element <set>; export a static SVG and "
                   "drive motion with QEN property animations"},
        PrescanRow{"pattern", doc(R"~(<pattern id="p"/>)~"),
                   "vector image: art/icon.svg:1:143 <pattern id=\"p\">: unsupported SVG element <pattern>; export a "
                   "self-contained plain-path SVG or use a PNG for this decoration"},
        PrescanRow{"symbol", doc(R"~(<symbol/>)~"),
                   "vector image: art/icon.svg:1:143 <symbol>: unsupported SVG element <symbol>; export a "
                   "self-contained plain-path SVG or use a PNG for this decoration"},
        PrescanRow{"upper-case name", doc(R"~(<G/>)~"),
                   "vector image: art/icon.svg:1:143 <G>: unsupported SVG element <G>; export a self-contained "
                   "plain-path SVG or use a PNG for this decoration"},
        PrescanRow{"id quoted with escapes", doc(R"~(<script id="a&quot;b\c"/>)~"),
                   "vector image: art/icon.svg:1:143 <script id=\"a\\\"b\\\\c\">: unsupported SVG element <script>; "
                   "export a self-contained plain-path SVG or use a PNG for this decoration"},
        // Editor markup: metadata (any content) and private namespaces (any names inside).
        PrescanRow{"metadata content", doc(R"~(<metadata><rdf:RDF xmlns:rdf="r"><text/></rdf:RDF><text/></metadata>)~"),
                   ""},
        PrescanRow{"private namespace", doc(R"~(<ed:namedview onclick="x"><text/><ed:image href="x.png"/></ed:namedview>)~"),
                   ""},
        PrescanRow{"svg text in metadata of another namespace",
                   doc(R"~(<ed:metadata><text/></ed:metadata>)~"), ""},
        // Styles.
        PrescanRow{"import", doc("<style>@IMPORT url(a.css);</style>"), kImport},
        PrescanRow{"import in comment", doc("<style>/* @import url(a.css); */ path{}</style>"), ""},
        PrescanRow{"import in string", doc(R"~(<style>path{content:"@import"} </style>)~"), ""},
        PrescanRow{"import in block", doc("<style>@media screen { @import url(a.css); }</style>"), ""},
        PrescanRow{"import escaped", doc("<style>@\\69 mport 'a.css';</style>"), kImport},
        PrescanRow{"importer", doc("<style>@importer x;</style>"), ""},
        PrescanRow{"import in cdata", doc("<style><![CDATA[@import 'a.css';]]></style>"), kImport},
        PrescanRow{"import with css type", doc(R"~(<style type="text/css">@import 'a.css';</style>)~"), kImport},
        PrescanRow{"import with other type", doc(R"~(<style type="text/x-less">@import 'a.less';</style>)~"), ""},
        // References.
        PrescanRow{"local href", doc(R"~(<path id="a"/><use href="#a"/><use xlink:href="#a"/>)~"), ""},
        PrescanRow{"external href", doc(R"~(<use href="other.svg#a"/>)~"),
                   "vector image: art/icon.svg:1:143 <use>: external SVG references are unsupported; replace the "
                   "reference with local paths in this file, or import the image separately"},
        PrescanRow{"empty href", doc(R"~(<use id="u" xlink:href=""/>)~"),
                   "vector image: art/icon.svg:1:143 <use id=\"u\">: external SVG references are unsupported; "
                   "replace the reference with local paths in this file, or import the image separately"},
        PrescanRow{"href in private namespace", doc(R"~(<use ed:href="x.svg" href="#a"/><g id="a"/>)~"), ""},
        // Attributes.
        PrescanRow{"onclick", doc(R"~(<rect onclick="go()"/>)~"),
                   "vector image: art/icon.svg:1:143 <rect>: unsupported SVG attribute onclick; expand the stroke or "
                   "remove the event attribute before export"},
        PrescanRow{"one letter is no handler", doc(R"~(<rect o="2"/>)~"), ""},
        PrescanRow{"on alone is a handler", doc(R"~(<rect o="2" on="1"/>)~"),
                   "vector image: art/icon.svg:1:143 <rect>: unsupported SVG attribute on; expand the stroke or "
                   "remove the event attribute before export"},
        PrescanRow{"vector-effect none", doc(R"~(<path vector-effect="none"/>)~"), ""},
        PrescanRow{"vector-effect", doc(R"~(<path vector-effect="non-scaling-stroke"/>)~"),
                   "vector image: art/icon.svg:1:143 <path>: unsupported SVG attribute vector-effect; expand the "
                   "stroke or remove the event attribute before export"},
        // Order: the id check comes before the element check, the element before its attributes.
        PrescanRow{"id before element", doc(R"~(<g id="a"/><text id="a"/>)~"), "vector image: art/icon.svg: duplicate SVG id 'a'"},
        PrescanRow{"element before attribute", doc(R"~(<image href="x.png"/>)~"),
                   "vector image: art/icon.svg:1:143 <image>: unsupported SVG element <image>; export this decoration "
                   "as a PNG and use a separate QEN Image"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter suffix, so "text
        // with position" becomes text_with_position. Row names must still differ after this
        // replacement, since duplicate suffixes are rejected.
        std::string n = info.param.name;
        for (char& c : n) {
            // The cast keeps the argument in the range isalnum is defined for; a plain char may be
            // negative.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return n;
    });

TEST(XmlErrors, ReachTheCallerAsVectorErrors) {
    // The closing svg tag starts at column 9 and its name at column 11, which is the position
    // reported for the mismatch with the open g element.
    auto bad = parse_svg_source("a.svg", "<svg><g></svg>");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, image::ImageErrorKind::Vector);
    EXPECT_EQ(bad.error().message, "vector image: a.svg: not a valid SVG file: mismatched tag at line 1 column 11");
    // Column 15 is the bracket that opens the internal subset. The well-formed svg element on the
    // next line does not rescue the document.
    auto doctype = parse_svg_source("a.svg", "<!DOCTYPE svg [<!ENTITY a \"b\">]>\n<svg/>");
    ASSERT_FALSE(doctype.has_value());
    EXPECT_EQ(doctype.error().message,
              "vector image: a.svg: not a valid SVG file: document type declarations are not allowed at line 1 column 15");
    // Text that is no XML at all, and failures of the render tree, name the file too.
    auto garbage = parse_svg_source("dir/b.svg", "garbage");
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().message, "vector image: dir/b.svg: not a valid SVG file: syntax error at line 1 column 1");
    // Well-formed XML with an accepted root and nothing for the scan to object to, so the failure
    // comes from the size check: a width of zero is not positive, whatever the height.
    auto flat = parse_svg_source("c.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="4"/>)");
    ASSERT_FALSE(flat.has_value());
    EXPECT_EQ(flat.error().message, "vector image: c.svg: SVG width and height must be positive");
}

// ---- CSS scans --------------------------------------------------------------------

struct ImportRow {
    const char* css;
    // True for an import rule at the top level of the sheet, outside comments, strings and blocks.
    bool import;
};

// These rows have no name of their own, so the quoted CSS identifies them in failure output.
void PrintTo(const ImportRow& row, std::ostream* os) { *os << qenc::text::quoted(row.css); }

class CssImport : public ::testing::TestWithParam<ImportRow> {};

// An unclosed comment runs to the end of the input and hides the rule, and an escaped quote or
// escaped line break leaves a string in its normal course. The scanner therefore has to consume
// comments and strings as units before it looks for an at sign.
TEST_P(CssImport, Detects) { EXPECT_EQ(css_has_import(GetParam().css), GetParam().import) << GetParam().css; }

// A hyphen, an underscore, a non-ASCII byte or the escape \78, which decodes to x, makes the
// keyword a longer name, while a semicolon, a quote or the end of input closes it. Escapes count
// as the letters they decode to, so \69mport and \49 MPORT both match. A backslash before a
// newline is no escape outside a string: behind import it ends the name, but right after the at
// sign it leaves no name at all. Surplus closing braces do not push the nesting level below zero.
INSTANTIATE_TEST_SUITE_P(Rows, CssImport,
                         ::testing::Values(ImportRow{"@import url(a.css);", true}, ImportRow{"@import", true},
                                           ImportRow{"@ImPoRt 'x';", true}, ImportRow{"@import;", true},
                                           ImportRow{"@import\"x\";", true}, ImportRow{"@importer;", false},
                                           ImportRow{"@import-x;", false}, ImportRow{"@import_x;", false},
                                           ImportRow{"@import\xC3\xA9;", false}, ImportRow{"@impor", false},
                                           ImportRow{"@\\69mport 'a';", true}, ImportRow{"@\\49 MPORT;", true},
                                           ImportRow{"@i\\mport;", true}, ImportRow{"@import\\78;", false},
                                           ImportRow{"@import\\\n;", true}, ImportRow{"@\\\nimport;", false},
                                           ImportRow{"/* @import */", false}, ImportRow{"/* open @import", false},
                                           ImportRow{"a{} /* */ @import 'x';", true},
                                           ImportRow{"'@import' ;", false}, ImportRow{"'\\'@import';", false},
                                           ImportRow{"\"a\\\r\n\" @import;", true},
                                           ImportRow{"@media x { @import 'x'; }", false},
                                           ImportRow{"}} @import 'x';", true}, ImportRow{"a{}}@import", true},
                                           ImportRow{"\\@import;", false}, ImportRow{"", false},
                                           ImportRow{"@media{} @import 'a';", true}));

struct UnescapeRow {
    const char* text;
    // Index of the backslash itself, not of the character after it.
    std::size_t pos;
    // Code point and index of the first character behind the escape, or nullopt when no valid
    // escape starts at pos. The index counts from the start of the text, so the row that begins at
    // 1 ends at 3, not 2.
    std::optional<std::pair<std::uint32_t, std::size_t>> result;
};

void PrintTo(const UnescapeRow& row, std::ostream* os) { *os << qenc::text::quoted(row.text); }

class CssUnescape : public ::testing::TestWithParam<UnescapeRow> {};

// Comparing the optionals settles both whether an escape was recognised and how much of the text
// it used.
TEST_P(CssUnescape, Decodes) { EXPECT_EQ(css_unescape(GetParam().text, GetParam().pos), GetParam().result); }

using Esc = std::pair<std::uint32_t, std::size_t>;

// A hex escape takes at most six digits, so \1234567 yields 0x123456 and stops at index 7, before
// the last digit. One whitespace after the digits belongs to the escape; a second space is left
// alone, but a carriage return with its line feed counts as one and moves the end from 3 to 5.
// Values are not held to the Unicode range, as 0xFFFFFF shows. Otherwise the escaped character
// stands for itself, read as UTF-8: C3 A9 gives 0xE9, and a truncated or invalid sequence gives
// nothing.
INSTANTIATE_TEST_SUITE_P(Rows, CssUnescape,
                         ::testing::Values(UnescapeRow{"\\", 0, std::nullopt}, UnescapeRow{"\\\n", 0, std::nullopt},
                                           UnescapeRow{"\\\f", 0, std::nullopt}, UnescapeRow{"\\\r", 0, std::nullopt},
                                           UnescapeRow{"\\69", 0, Esc{0x69, 3}}, UnescapeRow{"\\69 x", 0, Esc{0x69, 4}},
                                           UnescapeRow{"\\69\tx", 0, Esc{0x69, 4}},
                                           UnescapeRow{"\\69\r\nx", 0, Esc{0x69, 5}},
                                           UnescapeRow{"\\69  x", 0, Esc{0x69, 4}},
                                           UnescapeRow{"\\1234567", 0, Esc{0x123456, 7}},
                                           UnescapeRow{"\\FfFfFf", 0, Esc{0xFFFFFF, 7}},
                                           UnescapeRow{"a\\x", 1, Esc{'x', 3}}, UnescapeRow{"\\ ", 0, Esc{' ', 2}},
                                           UnescapeRow{"\\\xC3\xA9z", 0, Esc{0xE9, 3}},
                                           UnescapeRow{"\\\xC3", 0, std::nullopt},
                                           UnescapeRow{"\\\xFFz", 0, std::nullopt}));

// ---- file reading -------------------------------------------------------------------

class SvgFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id separates test processes that run at the same time, and the test name
        // separates the cases within one process.
        dir_ = std::filesystem::temp_directory_path() /
               ("qenc_svg_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // Also runs after a failed ASSERT, which only returns from the test body, so files and the
    // FIFO are cleared away then too.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto p = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the bytes are flushed to
        // the file before the path is returned. Binary mode keeps them unchanged, which the exact
        // sizes depend on.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Doubles as an input: ReadFailuresNameThePath passes the directory itself as a drawing.
    std::filesystem::path dir_;
};

// A drawing padded with a comment to exactly `size` bytes.
std::string padded_svg(std::size_t size) {
    // The path stands complete in front of the comment, so padding changes the size of the file
    // and not the drawing.
    const std::string head = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><path d="M0 0H4V4Z"/><!--)~";
    const std::string tail = "--></svg>";
    // size must be at least the length of head and tail together, because the subtraction is
    // unsigned and would wrap to a huge count. The filler contains no hyphens, since two in a row
    // are not allowed inside an XML comment.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(SvgFiles, SizeLimitIsTwoMebibytes) {
    // 2 * 1024 * 1024 = 2097152 bytes is still accepted and one byte more is refused, which fixes
    // the side of the limit that the boundary value falls on.
    const auto exact = write("exact.svg", padded_svg(2097152));
    auto tree = parse_svg_tree(exact);
    ASSERT_TRUE(tree.has_value()) << tree.error().message;
    // Reading the width shows that the large file was really parsed, not just let past the size
    // check.
    EXPECT_EQ(tree->width(), 4.0f);
    const auto over = write("over.svg", padded_svg(2097153));
    auto refused = parse_svg_tree(over);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "vector image: " + over.string() + ": SVG exceeds 2 MiB source limit");
}

TEST_F(SvgFiles, ReadFailuresNameThePath) {
    const auto missing = dir_ / "missing.svg";
    // For a missing file and for a directory the text behind the path is the operating system's
    // own error message.
    auto a = parse_svg_tree(missing);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().message, "vector image: " + missing.string() + ": No such file or directory");

    auto b = parse_svg_tree(dir_);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().message, "vector image: " + dir_.string() + ": Is a directory");

    // In UTF-8 the byte E9 opens a three-byte sequence, and the less-than sign behind it is no
    // continuation byte. The error speaks of the encoding, not of an invalid SVG file as XML
    // errors do.
    const auto latin1 = write("latin1.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>\xE9</title></svg>");
    auto c = parse_svg_tree(latin1);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().message, "vector image: " + latin1.string() + ": stream did not contain valid UTF-8");
}

TEST_F(SvgFiles, OnlyRegularFilesAreRead) {
    // Opening a FIFO for reading normally blocks until a writer appears, and this test has none. A
    // reader that opened it in the ordinary way would hang here instead of failing.
    const auto fifo = dir_ / "pipe.svg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto r = parse_svg_tree(fifo);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "vector image: " + fifo.string() + ": not a regular file");
}

TEST_F(SvgFiles, ScanRunsBeforeTheParser) {
    // The text element is refused as in the table, but coming from disk, so the real path takes
    // the place of art/icon.svg. Getting the scan's advice and position shows that the scan had
    // its say first.
    const auto p = write("t.svg", doc("<text>x</text>"));
    auto r = parse_svg_tree(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "vector image: " + p.string() +
                                     ":1:143 <text>: unsupported SVG element <text>; convert text to paths in the "
                                     "editor, or use a QEN Label");
}

struct IsSvgRow {
    // None of these files is created, so the answer has to come from the name.
    const char* path;
    bool svg;
};

void PrintTo(const IsSvgRow& row, std::ostream* os) { *os << qenc::text::quoted(row.path); }

class IsSvg : public ::testing::TestWithParam<IsSvgRow> {};

TEST_P(IsSvg, ByExtension) { EXPECT_EQ(is_svg(GetParam().path), GetParam().svg) << GetParam().path; }

// The last extension of the final component decides, in either letter case. A name made of a
// leading dot and svg has no extension by the rules of std::filesystem, and in a.svg/b the dot
// belongs to a directory.
INSTANTIATE_TEST_SUITE_P(Rows, IsSvg,
                         ::testing::Values(IsSvgRow{"icon.svg", true}, IsSvgRow{"icon.SVG", true},
                                           IsSvgRow{"dir/a.b.Svg", true}, IsSvgRow{"icon.svgz", false},
                                           IsSvgRow{".svg", false}, IsSvgRow{"dir/.svg", false},
                                           IsSvgRow{"icon", false}, IsSvgRow{"icon.", false},
                                           IsSvgRow{"svg", false}, IsSvgRow{"icon.png", false},
                                           IsSvgRow{"a.svg/b", false}));

}  // namespace
}  // namespace qenc::vector
