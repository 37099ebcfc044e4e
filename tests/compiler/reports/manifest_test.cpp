// The build manifest's text and file, and Markdown cell escaping.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codegen/markdown.hpp"
#include "reports/manifest.hpp"
#include "compiler/reports/records.hpp"

namespace qenc::codegen {
namespace {

namespace fs = std::filesystem;
using test::font_binary;
using test::image_blob;
using test::image_meta;

// Binary mode keeps line endings as they are in the file, which an exact comparison needs. A file
// that cannot be opened gives an empty string, so the comparison fails instead of throwing.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns a fresh profile by value, so a test may change the budget or cache settings of its copy
// without affecting others.
profile::Profile host() { return profile::Profile::default_host(profile::PixelFormat::Rgb565); }

using Names = std::map<std::string, std::uint16_t>;

// The manifest of `output` with its own maps and templates and nothing else.
std::string text_of(const scene::BuildOutput& output, std::span<const scene::CompiledResource> resources = {},
                    const profile::Profile& profile = host(), std::span<const ManifestOutput> outputs = {},
                    std::span<const std::string> warnings = {}) {
    // The names and templates are passed both inside output and as separate arguments, and this
    // keeps the two in step. The default profile is a temporary that lives until the calling
    // expression ends, which is long enough because the text is returned by value.
    return manifest_text(output.screen, "scenes/main.json", profile, output, output.binds, output.actions, outputs,
                         output.content_id, output.templates, resources, warnings);
}

// Matches whole lines only. The newline put in front lets the first line of the text match as
// well, and the one after the line rules out a mere prefix; a last line without a newline is not
// found.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// A table cell must stay on one line and must not end early, so newlines become spaces and pipes
// get a backslash. Existing entities are escaped again, "&amp;" to "&amp;amp;", so the function
// has to be applied once per text. Tabs, carriage returns and backslashes pass through.
TEST(MarkdownCell, Escapes) {
    const std::pair<std::string, std::string> rows[] = {
        {"a|b<c>&d", "a\\|b&lt;c&gt;&amp;d"},
        {"two\nlines", "two lines"},
        {"&amp;", "&amp;amp;"},
        {"tab\tcr\rback\\slash", "tab\tcr\rback\\slash"},
        {"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(escape_markdown_cell(in), out) << in;
}

// Optional sections disappear together with their headings when they have nothing to show, while
// Outputs, Tables and Optimization notes stay.
TEST(Manifest, WithoutResourcesOrNamesOnlyTheFixedSections) {
    scene::BuildOutput output;
    output.screen = "Main";
    const std::string text = text_of(output);
    for (const char* heading : {"## Scene resource budget", "## Scene image usage", "## Image resources", "## Fonts",
                                "## Templates", "## Binds", "## Callbacks", "## Warnings"}) {
        EXPECT_EQ(text.find(heading), std::string::npos) << heading;
    }
    // An empty output list leaves two empty lines after its heading.
    EXPECT_NE(text.find("## Outputs\n\n\n## Tables\n"), std::string::npos);
    EXPECT_NE(text.find("- templates: 0\n\n## Optimization notes\n"), std::string::npos);
    EXPECT_TRUE(has_line(text, "- tile index: disabled"));
    EXPECT_TRUE(has_line(text, "- static bake: none"));
    // The expected last line is 27 characters long with its newline, so this also shows that
    // nothing follows it.
    EXPECT_EQ(text.substr(text.size() - 27), "- animation frame bytes: 0\n");
}

// The average is refs divided by the number of tiles, with one decimal. For a 2x2 grid, 7 / 4 =
// 1.75 prints as 1.8 and 5 / 4 = 1.25 prints as 1.2, since exact ties go to the even digit. A grid
// without tiles prints 0.0 instead of dividing by zero.
TEST(Manifest, TileIndexAverage) {
    struct Row {
        scene::TileSummary tiles;
        std::string line;
    };
    // The fields are refs, tile width, tile height, tiles across and tiles down. In the last row
    // 65535 x 65535 is 4294836225 tiles, more than a signed 32-bit product can hold, and refs is
    // exactly twice that, hence the average of 2.0.
    const Row rows[] = {
        {{0, 64, 64, 0, 0}, "- tile index: 0x0 grid of 64x64px, 0 refs, avg 0.0 cmds/tile"},
        {{7, 32, 32, 2, 2}, "- tile index: 2x2 grid of 32x32px, 7 refs, avg 1.8 cmds/tile"},
        {{5, 32, 32, 2, 2}, "- tile index: 2x2 grid of 32x32px, 5 refs, avg 1.2 cmds/tile"},
        // 65535 x 65535 tiles overflow 32 bits.
        {{8589672450, 1, 1, 65535, 65535}, "- tile index: 65535x65535 grid of 1x1px, 8589672450 refs, avg 2.0 cmds/tile"},
    };
    for (const Row& row : rows) {
        scene::BuildOutput output;
        output.tile_summary = row.tiles;
        EXPECT_TRUE(has_line(text_of(output), row.line)) << row.line;
    }
}

TEST(Manifest, TemplatesNamesAndWarnings) {
    scene::BuildOutput output;
    lower::TemplateDef row;
    row.name = "row";
    row.id = 2;
    row.w = 200;
    row.h = 20;
    // Stored unsigned as 65531, the position must be printed as the signed value -5, as happens
    // for a viewport that starts left of the screen.
    row.viewport_x = static_cast<std::uint16_t>(-5);
    row.viewport_y = 10;
    row.viewport_w = 200;
    row.viewport_h = 100;
    row.max_instances = 6;
    row.row_height = 20;
    row.item_count = 30;
    row.has_text_slot = 1;
    row.text_slot = 3;
    lower::TemplateDef cell = row;
    cell.name = "cell";
    cell.viewport_x = 0;
    // The copy keeps text_slot at 3, so printing "none" shows that has_text_slot decides and the
    // stale number is ignored.
    cell.has_text_slot = 0;
    output.templates = {row, cell};
    // The map sorts by the original name, and the manifest keeps that order: my-button.1 with 9
    // comes before volume with 4. Upper case sorts before lower case, so On-Cancel precedes on_ok.
    // Names turn into constants by upper-casing letters and replacing characters such as "-" and
    // "." with "_".
    output.binds = Names{{"volume", 4}, {"my-button.1", 9}};
    output.actions = Names{{"on_ok", 1}, {"On-Cancel", 0}};
    const std::vector<std::string> warnings = {"first | warning", "second"};
    const std::string text = text_of(output, {}, host(), {}, warnings);
    EXPECT_NE(text.find("## Templates\n\n"
                        "- `row` (id=2): 200x20 px, viewport (-5, 10, 200, 100), max_instances=6, row_height=20, "
                        "item_count=30, text_slot=3\n"
                        "- `cell` (id=2): 200x20 px, viewport (0, 10, 200, 100), max_instances=6, row_height=20, "
                        "item_count=30, text_slot=none\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("## Binds\n\n- QEN_BIND_MY_BUTTON_1 = 9\n- QEN_BIND_VOLUME = 4\n\n## Callbacks\n\n"
                        "- QEN_ACT_ID_ON_CANCEL = 0\n- QEN_ACT_ID_ON_OK = 1\n\n## Optimization notes\n"),
              std::string::npos);
    // The public figure counts the two names in the map; the figure before it is a separate count
    // and stays 0 here.
    EXPECT_TRUE(has_line(text, "- binds: 0 (public: 2)"));
    EXPECT_TRUE(has_line(text, "- templates: 2"));
    // Warnings come last and are printed as they are. The pipe is not escaped, because these are
    // list items and not table cells.
    EXPECT_EQ(text.substr(text.find("## Warnings")), "## Warnings\n\n- first | warning\n- second\n");
}

// Images are ordered by encoded bytes, largest first, and equal sizes by id, so id 1 precedes id 3
// with 500 bytes each. The payload is 500 + 800 + 500 = 1800, the share of id 1 is 500 / 1800 =
// 27.8%, and its ratio to the raw size is 500 / 1000 = 0.50. The container size is a separate
// input.
TEST(Manifest, ImagesSortedLargestFirstWithShares) {
    scene::BuildOutput output;
    scene::ResourceMeta a = image_meta("qoi", 500, 1000);
    scene::ResourceMeta b = image_meta("rle16", 800, 1600);
    scene::ResourceMeta c = image_meta("store", 500, 500);
    const std::vector<scene::CompiledResource> resources = {image_blob({{1, a}, {2, b}, {3, c}}, 1900)};
    const std::string text = text_of(output, resources);
    const auto at = [&](const char* needle) { return text.find(needle); };
    EXPECT_NE(at("## Image resources (1800 bytes payload, 1900 bytes container)\n\n- id 2:"), std::string::npos);
    EXPECT_LT(at("- id 2:"), at("- id 1:"));
    EXPECT_LT(at("- id 1:"), at("- id 3:"));
    EXPECT_NE(at("- id 1: 16x8 qoi bytes=500 (27.8% of images, 0.50x raw) fmt=rgb565"), std::string::npos);
}

// Savings are decoded minus encoded bytes and can be negative although both inputs are unsigned:
// 400 - 600 = -200, or -50.0% of the decoded size. With a decoded size of 0 there is nothing to
// divide by, so the ratio prints as 1.00x and the percentage as 0.0.
TEST(Manifest, ImageFigures) {
    struct Row {
        std::uint64_t encoded;
        std::uint32_t decoded;
        std::uint64_t other;  // a second image's bytes, for the share
        std::string image;
        std::string candidate;
    };
    const Row rows[] = {
        {120, 0, 0, "(100.0% of images, 1.00x raw)", "encoded=120, decoded=0, savings=-120 (0.0%)"},
        {100, 400, 900, "(10.0% of images, 0.25x raw)", "encoded=100, decoded=400, savings=300 (75.0%)"},
        {600, 400, 0, "(100.0% of images, 1.50x raw)", "encoded=600, decoded=400, savings=-200 (-50.0%)"},
        // 1/8 is exact in binary: the tie goes to the even digit.
        {1, 8, 0, "(100.0% of images, 0.12x raw)", "encoded=1, decoded=8, savings=7 (87.5%)"},
        {3, 8, 0, "(100.0% of images, 0.38x raw)", "encoded=3, decoded=8, savings=5 (62.5%)"},
    };
    for (const Row& row : rows) {
        scene::BuildOutput output;
        std::vector<std::pair<std::uint32_t, scene::ResourceMeta>> entries = {
            {1, image_meta("qoi", row.encoded, row.decoded)}};
        // The second image exists just to change the total: 100 of 100 + 900 bytes is 10.0%. It
        // sorts ahead of id 1, which does no harm because the checks search by id.
        if (row.other != 0) entries.emplace_back(2, image_meta("qoi", row.other, 0));
        const std::vector<scene::CompiledResource> resources = {image_blob(std::move(entries))};
        const std::string text = text_of(output, resources);
        EXPECT_NE(text.find("- id 1: 16x8 qoi bytes=" + std::to_string(row.encoded) + " " + row.image),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("  - candidate qoi: eligible, " + row.candidate + ", reason=selected"), std::string::npos)
            << text;
    }
}

// Ids print as hexadecimal padded to four digits, and a larger one such as 0x12345 is shown in
// full. Paths are cut down to the file name, and the fonts keep the order they were given in.
TEST(Manifest, FontLines) {
    scene::BuildOutput output;
    // Sets nothing but a name and an id, so the line falls back to the resource name and a size of
    // 0.
    scene::CompiledResource bare;
    bare.name = "font2.qfb";
    bare.resource_id = 3;
    const std::vector<scene::CompiledResource> resources = {font_binary(7, "fonts/dir/Sans.ttf", 14, 10),
                                                            font_binary(0x12345, "Mono.ttf", 9, 10), bare};
    const std::string text = text_of(output, resources);
    EXPECT_NE(text.find("## Fonts\n\n- resource_id 0x0007: `Sans.ttf` @14px\n- resource_id 0x12345: `Mono.ttf` @9px\n"
                        "- resource_id 0x0003: `font2.qfb` @0px\n\n## Optimization notes"),
              std::string::npos);
    // Fonts alone list no images.
    EXPECT_EQ(text.find("## Image resources"), std::string::npos);
}

// The hint needs an enabled cache, a budget other than 0 and a decode set strictly above it. The
// decoded 5000 bytes are what counts, not the 10 encoded ones: 4999 triggers the hint and 5000
// does not. A budget of 1 stays silent when the cache is off.
TEST(Manifest, BudgetHintOnlyWhenTheSetExceedsTheBudget) {
    scene::ResourceMeta visible = image_meta("qoi", 10, 5000);
    visible.initially_visible = true;
    const std::vector<scene::CompiledResource> resources = {image_blob({{1, visible}})};
    const std::string hint = "- Budget hint: the estimated initial static decode set exceeds the explicit image "
                             "cache budget; review cache churn before increasing the budget.";
    struct Row {
        std::uint32_t budget;
        bool cache;
        bool hint;
    };
    for (const Row& row : {Row{4999, true, true}, Row{5000, true, false}, Row{0, true, false}, Row{1, false, false}}) {
        profile::Profile profile = host();
        profile.image_cache_budget_bytes = row.budget;
        profile.image_cache_enabled = row.cache;
        EXPECT_EQ(has_line(text_of(scene::BuildOutput{}, resources, profile), hint), row.hint) << row.budget;
    }
}

// A full manifest next to the golden copy: every section present, each
// listed output with the size it is written with.
TEST(Manifest, TextMatchesGoldenCopy) {
    const fs::path dir = "out";
    scene::BuildOutput output;
    output.screen = "Main Screen";
    output.stem = "main_screen";
    output.scene_id = 3;
    output.screen_w = 320;
    output.screen_h = 240;
    output.content_id = 0x1A2B;
    // Plain text that is copied into the manifest. The figures are consistent with RGB565 at two
    // bytes per pixel: 320 x 40 x 2 = 25600.
    output.static_bake = "12 commands -> 320x40 tile (25600 bytes)";
    // Matches the 320x240 screen: 320 / 64 gives 5 columns and 240 / 64 = 3.75 needs 4 rows. The
    // average is 30 / 20 = 1.5.
    output.tile_summary = scene::TileSummary{.refs = 30, .tile_w = 64, .tile_h = 64, .tiles_x = 5, .tiles_y = 4};
    // Binds and actions are set to 9 and 3 while the name maps below hold one entry each, so
    // mixing up total and public counts would change the text.
    output.report_counts = scene::ReportCounts{.commands = 41, .state_slots = 6, .binds = 9, .actions = 3,
                                               .hits = 4, .vis_groups = 2, .resource_refs = 5,
                                               .glyph_run_pool_bytes = 96, .text_defaults_pool_bytes = 48,
                                               .dead_objects_removed = 1, .zero_area_skipped = 0, .occluded = 2,
                                               .background_fills_removed = 1, .rects_merged = 3,
                                               .animation_players = 1, .animation_frame_bytes = 2048};
    output.binds = Names{{"volume", 4}};
    output.actions = Names{{"on_ok", 1}};
    lower::TemplateDef row;
    row.name = "row";
    row.id = 1;
    row.w = 320;
    row.h = 24;
    row.viewport_y = 40;
    row.viewport_w = 320;
    row.viewport_h = 120;
    row.max_instances = 6;
    row.row_height = 24;
    row.item_count = 10;
    output.templates = {row};

    scene::ResourceMeta logo = image_meta("qoi", 400, 1000);
    logo.source_path = "assets/logo.png";
    logo.scene_referenced = true;
    logo.initially_visible = true;
    logo.content_hash = 0xDEADBEEF;
    scene::ResourceMeta logo_small = image_meta("store", 256, 256);
    logo_small.width = 8;
    logo_small.height = 16;
    scene::ResourceMeta spinner = image_meta("anim_qoi", 900, 512);
    spinner.source_path = "anim/spinner.gif";
    spinner.frame_count = 8;
    spinner.scene_referenced = true;
    // Ids are given out of order and the sizes 400, 256 and 900 differ, so the listing must be
    // sorted by size. The payload of 1556 bytes stays below the 1700 given for the container.
    output.resources = {image_blob({{2, logo}, {1, logo_small}, {3, spinner}}, 1700),
                        font_binary(0x10, "fonts/Sans.ttf", 14, 2048)};

    // The test creates neither file; the sizes 123 and 0 are handed in along with the paths.
    const std::vector<ManifestOutput> outputs = {{"qsb", dir / "main_screen.qsb", 123}, {"gone", dir / "missing.bin", 0}};
    const std::vector<std::string> warnings = {"QENC-W: something odd"};
    profile::Profile profile = host();
    // The logo, the one image marked initially visible, decodes to 1000 bytes and so exceeds this
    // budget.
    profile.image_cache_budget_bytes = 900;

    // The comparison is exact, so a change in wording, order, spacing or rounding anywhere in the
    // manifest requires the golden file to change with it. QENC_TEST_FIXTURES must be a string
    // literal, since it is joined to the path at compile time.
    EXPECT_EQ(manifest_text(output.screen, "scenes/main.json", profile, output, output.binds, output.actions, outputs,
                            output.content_id, output.templates, output.resources, warnings),
              read(QENC_TEST_FIXTURES "/reports/main_screen.manifest.md"));
}

}  // namespace
}  // namespace qenc::codegen
