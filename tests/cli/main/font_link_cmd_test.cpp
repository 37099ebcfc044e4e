// The font-link command: which fonts move into the catalog, how applications
// are rewritten, the report, and materializing fonts back from a catalog.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "binary/verify.hpp"
#include "core/crc32.hpp"
#include "cli/main/font_link_fixture.hpp"
#include "main/font_link_cmd.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

namespace fs = std::filesystem;
using namespace qenc::cli::test;
using qenc::test::read_bytes;
using qenc::test::TempDir;

// Fills the catalog path and leaves the materialize path empty. The command demands exactly one of
// the two, so these helpers keep the modes apart.
Commands::FontLink catalog_run(std::vector<fs::path> apps, const fs::path& out, const fs::path& catalog,
                               std::optional<fs::path> report = std::nullopt) {
    return Commands::FontLink{std::move(apps), out, catalog, std::nullopt, std::move(report)};
}

// The reverse mode: here the catalog is an input, passed in the fourth field, and no catalog is
// written.
Commands::FontLink materialize_run(std::vector<fs::path> apps, const fs::path& out, const fs::path& catalog) {
    return Commands::FontLink{std::move(apps), out, std::nullopt, catalog, std::nullopt};
}

// The verified members of bundle bytes.
std::vector<binary::VerifiedMember> members_of(const Bytes& bundle) {
    // A bundle that does not verify records a failure and yields an empty list, so the caller's
    // comparison fails too instead of the test reading a missing value.
    auto verified = binary::verify_bundle_bytes("bundle", bundle);
    EXPECT_TRUE(verified.has_value()) << (verified ? "" : verified.error().message);
    return verified ? verified->members : std::vector<binary::VerifiedMember>{};
}

// (kind, id, content id) of each member, in order.
std::vector<std::tuple<int, int, std::uint32_t>> shape(const std::vector<binary::VerifiedMember>& members) {
    // Leaves out name hash and data, so tests that care about those compare them separately.
    std::vector<std::tuple<int, int, std::uint32_t>> out;
    for (const auto& m : members) out.emplace_back(m.kind, m.id, m.content_id);
    return out;
}

// A font moves when some application declares it external or when at least two declare it
// automatic. Here 0x10 qualifies by the second rule and 0x30 by the first, while 0x20 has a single
// automatic user and stays. That gives two catalog fonts but three removals: 0x10 from both
// applications and 0x30 from the second.
TEST(FontLinkCommand, SharedAutomaticFontsMoveIntoTheCatalog) {
    TempDir dir;
    // 0x10 is automatic in both, 0x20 automatic in one only, 0x30 external.
    const fs::path a = dir.write("a/app.qenb", simple_app({{0x20, kAuto}, {0x10, kAuto}}));
    const fs::path b = dir.write("b/other.qenb", simple_app({{0x10, kAuto}, {0x30, kExternal}}));
    auto plan = plan_font_link(catalog_run({a, b}, dir / "out", dir / "fonts.qenb"));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(plan->summary, "font-link: catalog_fonts=2 externalized=3");
    EXPECT_TRUE(plan->warnings.empty());
    // The order of the planned files is relied on below: applications in command order, then the
    // catalog, then the report when one is asked for.
    ASSERT_EQ(plan->files.size(), 3u);
    EXPECT_EQ(plan->files[0].target, dir / "out" / "app.qenb");
    EXPECT_EQ(plan->files[1].target, dir / "out" / "other.qenb");
    EXPECT_EQ(plan->files[2].target, dir / "fonts.qenb");

    // Members in their order, less the moved fonts; name hashes kept.
    const auto before_a = members_of(read_bytes(a));
    const auto after_a = members_of(plan->files[0].bytes);
    EXPECT_EQ(shape(after_a), (std::vector<std::tuple<int, int, std::uint32_t>>{
                                  {kQsbKind, 0, 0x5CE0}, {kQrbKind, 0, 0xB10B}, {kQfbKind, 0, 0x20}}));
    // Compares the whole member, so the font left behind must keep its name hash and bytes as well
    // as its id.
    EXPECT_EQ(after_a[2], before_a[2]);
    EXPECT_EQ(shape(members_of(plan->files[1].bytes)),
              (std::vector<std::tuple<int, int, std::uint32_t>>{{kQsbKind, 0, 0x5CE0}, {kQrbKind, 0, 0xB10B}}));

    // The catalog: ascending asset id, ids from 0, the fonts' bytes.
    auto catalog = binary::verify_bundle_bytes("fonts.qenb", plan->files[2].bytes);
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(format::pack_version(catalog->version_major, catalog->version_minor), bundle_version());
    // Catalog ids are positions in ascending asset id order and have nothing to do with the ids
    // the fonts had in their applications: 0x10 was font 1 in the first application and is 0 here.
    EXPECT_EQ(shape(catalog->members),
              (std::vector<std::tuple<int, int, std::uint32_t>>{{kQfbKind, 0, 0x10}, {kQfbKind, 1, 0x30}}));
    EXPECT_EQ(catalog->members[0].data, font_member(0x10));
    // The member name is derived from the asset id as eight hex digits, and the bundle exposes
    // just its hash.
    EXPECT_EQ(catalog->members[0].name_hash, crc32::of(std::string_view("font-00000010.qfb")));
}

TEST(FontLinkCommand, ExternalPolicyOfOneAppMovesTheFontOutOfAnother) {
    TempDir dir;
    const fs::path a = dir.write("a.qenb", simple_app({{0x30, kExternal}}));
    // Both references carry policy 0, so nothing in this application asks for 0x30 to move; the
    // external declaration in the other one decides for both.
    const fs::path b = dir.write("b.qenb", simple_app({{0x40, 0}, {0x30, 0}}));
    auto plan = plan_font_link(catalog_run({a, b}, dir / "out", dir / "fonts.qenb"));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // Losing a font through another application's policy is reported as a warning and does not
    // fail the plan. The warning names the application that did not ask for it.
    EXPECT_EQ(plan->warnings, (std::vector<std::string>{
                                  b.string() + ": font 0x00000030 externalized by another App's policy; this App did "
                                               "not declare font_link external/auto"}));
    EXPECT_EQ(plan->summary, "font-link: catalog_fonts=1 externalized=2");
    // b keeps font member 0 (0x40) and loses member 1 (0x30).
    EXPECT_EQ(shape(members_of(plan->files[1].bytes)),
              (std::vector<std::tuple<int, int, std::uint32_t>>{
                  {kQsbKind, 0, 0x5CE0}, {kQrbKind, 0, 0xB10B}, {kQfbKind, 0, 0x40}}));
}

TEST(FontLinkCommand, Failures) {
    TempDir dir;
    const fs::path auto10 = dir.write("auto10.qenb", simple_app({{0x10, kAuto}}));
    const fs::path other = dir.write("other.qenb", simple_app({{0x50, 0}}));
    // References 0x10 but its member 0 holds another font.
    const fs::path wrong_content = dir.write("wrong.qenb", app_bundle({scene_member({{0x10, kAuto}})}, {{0, 0x11}}));
    // References 0x10 as its second font but has no member 1.
    const fs::path no_member =
        dir.write("nomember.qenb", app_bundle({scene_member({{0x50, 0}, {0x10, kAuto}})}, {{0, 0x50}}));
    // Other bytes for the same asset id.
    const fs::path collision = dir.write("collide.qenb", app_bundle({scene_member({{0x10, kAuto}})}, {{0, 0x10, 40}}));
    const fs::path bad = dir.write("bad.qenb", app_bundle({}, {{0, 0x10}}));
    const fs::path catalog = dir / "fonts.qenb";
    struct Row {
        std::string name;
        Commands::FontLink command;
        std::string message;
    };
    // The rows follow the stages of planning: argument checks, inspection of the applications,
    // selection of fonts, lookup of their bytes, then the materialize mode. In the content and
    // member rows both applications declare 0x10 automatic, so it is selected first and the lookup
    // fails afterwards in the second application. In "single auto" 0x10 has one user, which
    // selects nothing. The last row uses an ordinary application as catalog; it holds 0x50 but not
    // 0x10.
    const std::vector<Row> rows = {
        {"no apps", catalog_run({}, dir / "out", catalog),
         "font-link requires one or more apps and exactly one of --catalog/--materialize"},
        {"no mode", Commands::FontLink{{auto10}, dir / "out", std::nullopt, std::nullopt, std::nullopt},
         "font-link requires one or more apps and exactly one of --catalog/--materialize"},
        {"inspection", catalog_run({auto10, bad}, dir / "out", catalog), bad.string() + ": no QSB member"},
        {"single auto", catalog_run({auto10, other}, dir / "out", catalog),
         "no external or duplicated auto fonts selected"},
        {"content differs", catalog_run({auto10, wrong_content}, dir / "out", catalog),
         wrong_content.string() + ": missing embedded source for font 0x00000010"},
        {"member missing", catalog_run({auto10, no_member}, dir / "out", catalog),
         no_member.string() + ": missing embedded source for font 0x00000010"},
        {"collision", catalog_run({auto10, collision}, dir / "out", catalog), "font asset collision: 0x00000010"},
        {"catalog unreadable", materialize_run({auto10}, dir / "out", dir / "none.qenb"),
         (dir / "none.qenb").string() + ": No such file or directory"},
        {"catalog misses", materialize_run({no_member}, dir / "out", other),
         no_member.string() + ": catalog misses font 0x00000010"},
    };
    for (const Row& row : rows) {
        auto plan = plan_font_link(row.command);
        ASSERT_FALSE(plan.has_value()) << row.name;
        EXPECT_EQ(plan.error().message, row.message) << row.name;
        // Nothing is written before the commit.
        EXPECT_FALSE(fs::exists(dir / "out")) << row.name;
        EXPECT_FALSE(fs::exists(catalog)) << row.name;
    }
}

TEST(FontLinkCommand, NoOutputReplacesAnotherInput) {
    TempDir dir;
    const fs::path app1 = dir.write("app1.qenb", simple_app({{0x10, kAuto}}));
    const fs::path app2 = dir.write("app2.qenb", simple_app({{0x10, kAuto}, {0x20, 0}}));
    // A third application of the same file name in another folder.
    const fs::path elsewhere = dir.write("x/app1.qenb", simple_app({{0x10, kAuto}}));
    const fs::path linked = dir / "linked";
    const fs::path catalog = dir / "L" / "f.qenb";
    fs::create_directories(dir / "L");
    // A catalog to materialize from, written where an application's new form would land.
    auto made = plan_font_link(catalog_run({app1, app2}, linked, dir / "cat" / "app1.qenb"));
    ASSERT_TRUE(made.has_value()) << made.error().message;
    ASSERT_TRUE(commit_files(made->files).has_value());
    // Two more names for existing inputs. Comparing path text would miss both, so the check has to
    // recognise the same file behind a symbolic link and behind a hard link.
    fs::create_symlink(app2, dir / "to_app2.md");
    fs::create_hard_link(app1, dir / "app1_too.qenb");

    struct Row {
        std::string name;
        Commands::FontLink command;
        fs::path output;  // as the message names it
        fs::path input;
    };
    // An application's new form goes to the output folder under its own file name. With the folder
    // set to the scratch root, x/app1.qenb would therefore land on app1.qenb, which is another
    // input. In the last row the same rule puts linked/app1.qenb on top of the catalog being read.
    // The message gives the output as it was spelled on the command line and the input under its
    // own path.
    const std::vector<Row> rows = {
        {"report over an application", catalog_run({app1, app2}, dir / "L", catalog, app2), app2, app2},
        {"catalog over an application", catalog_run({app1, app2}, dir / "L", app1), app1, app1},
        {"report through a link", catalog_run({app1, app2}, dir / "L", catalog, dir / "to_app2.md"),
         dir / "to_app2.md", app2},
        {"catalog over another name of an application",
         catalog_run({app1, app2}, dir / "L", dir / "app1_too.qenb"), dir / "app1_too.qenb", app1},
        {"new form over another application", catalog_run({elsewhere, app1}, dir.path(), catalog), dir / "app1.qenb",
         app1},
        {"new form over the catalog read",
         materialize_run({linked / "app1.qenb"}, dir / "cat", dir / "cat" / "app1.qenb"),
         dir / "cat" / "app1.qenb", dir / "cat" / "app1.qenb"},
    };
    // Taken after the setup commit and the links, so the snapshot includes them and a difference
    // can come only from the runs below.
    const std::vector<std::string> listing = dir.listing();
    const std::vector<fs::path> kept = {app1, app2, elsewhere, dir / "cat" / "app1.qenb"};
    std::vector<Bytes> before;
    for (const fs::path& p : kept) before.push_back(read_bytes(p));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Calls the complete run and not just the planning step, since the refusal has to come
        // before the commit writes anything.
        auto done = run_font_link(row.command);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().message,
                  "output " + row.output.string() + " would replace the input " + row.input.string());
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(read_bytes(kept[i]), before[i]) << kept[i];
        EXPECT_EQ(dir.listing(), listing) << "nothing is written";
    }
}

// The counterpart of the refusals above: an output may replace an input when it is that same
// application's new form.
TEST(FontLinkCommand, ApplicationsMayBeRewrittenWhereTheyAre) {
    TempDir dir;
    const fs::path app1 = dir.write("apps/app1.qenb", simple_app({{0x10, kAuto}}));
    const fs::path app2 = dir.write("apps/app2.qenb", simple_app({{0x10, kAuto}, {0x20, 0}}));
    // Planned before the run, because the run overwrites the applications the plan is computed
    // from. Its bytes then serve as the expected content of the rewritten files.
    auto plan = plan_font_link(catalog_run({app1, app2}, dir / "apps", dir / "fonts.qenb", dir / "apps" / "r.md"));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // The extra "." spells the output folder differently from the inputs' folder, so recognising
    // an application's own file cannot depend on equal path text.
    auto done = run_font_link(catalog_run({app1, app2}, dir / "apps" / ".", dir / "fonts.qenb", dir / "apps" / "r.md"));
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(read_bytes(app1), plan->files[0].bytes);
    EXPECT_EQ(read_bytes(app2), plan->files[1].bytes);
    EXPECT_TRUE(fs::exists(dir / "fonts.qenb"));
    EXPECT_TRUE(fs::exists(dir / "apps" / "r.md"));

    // And back: the catalog is read, the applications rewritten over themselves.
    auto back = run_font_link(materialize_run({app1, app2}, dir / "apps", dir / "fonts.qenb"));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // 0x10 returns as font 0, the place its reference has in the scene, ahead of 0x20, which kept
    // id 1 while font 0 was absent.
    EXPECT_EQ(shape(members_of(read_bytes(app2))),
              (std::vector<std::tuple<int, int, std::uint32_t>>{
                  {kQsbKind, 0, 0x5CE0}, {kQrbKind, 0, 0xB10B}, {kQfbKind, 0, 0x10}, {kQfbKind, 1, 0x20}}));
}

// Reads in binary mode so the golden comparison is byte for byte, line endings included. A file
// that cannot be opened gives an empty string, which then fails the comparison.
std::string fixture_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FontLinkCommand, ReportGolden) {
    TempDir dir;
    // alpha and beta share the automatic 0x10, beta declares 0x30 external,
    // gamma's automatic 0x40 is its own and stays.
    const fs::path a = dir.write("apps/alpha.qenb", simple_app({{0x10, kAuto}, {0x20, 0}}));
    const fs::path b = dir.write("apps/beta.qenb", simple_app({{0x30, kExternal}, {0x10, kAuto}}));
    const fs::path c = dir.write("apps/gamma.qenb", simple_app({{0x40, kAuto}}));
    auto plan = plan_font_link(catalog_run({a, b, c}, dir / "out", dir / "cat" / "fonts.qenb", dir / "report.md"));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // Three applications, the catalog and the report. gamma loses no font but still gets an output
    // file, so the catalog is at index 3 and the report at 4.
    ASSERT_EQ(plan->files.size(), 5u);
    EXPECT_EQ(plan->files[3].target, dir / "cat" / "fonts.qenb");
    const CommitEntry& report = plan->files[4];
    EXPECT_EQ(report.target, dir / "report.md");
    const std::string golden = fixture_text(fs::path(QENC_TEST_FIXTURES) / "font_link" / "report.md");
    EXPECT_EQ(std::string(report.bytes.begin(), report.bytes.end()), golden);
}

TEST(FontLinkCommand, ReportRows) {
    const std::vector<FontLinkReportRow> rows = {
        {"grew.qenb", 100, 164, {}, {0x2A}},
        {"unreadable.qenb", 0, 96, {0x1, 0xABCDEF}, {}},
        {"same.qenb", 96, 96, {}, {}},
    };
    // Saved is Before minus Linked and may be negative: 100 - 164 gives -64, and a Before of 0
    // gives -96. Asset ids are padded to eight hex digits, an empty list becomes a dash (written
    // here as its UTF-8 bytes), and rows keep the order they were given in.
    EXPECT_EQ(font_link_report("fonts", 320, 2, rows),
              "# Font link report\n"
              "\n"
              "Catalog: `fonts` (320 bytes, 2 fonts)\n"
              "\n"
              "| App | Before | Linked | Saved | External Asset IDs | Embedded Asset IDs |\n"
              "|---|---:|---:|---:|---|---|\n"
              "| grew.qenb | 100 | 164 | -64 | \xe2\x80\x94 | `0x0000002a` |\n"
              "| unreadable.qenb | 0 | 96 | -96 | `0x00000001`, `0x00abcdef` | \xe2\x80\x94 |\n"
              "| same.qenb | 96 | 96 | 0 | \xe2\x80\x94 | \xe2\x80\x94 |\n");
    // The catalog is named by its final component, or in full when it has none.
    EXPECT_TRUE(font_link_report("a/b/fonts.qenb", 1, 1, {}).find("Catalog: `fonts.qenb` (1 bytes, 1 fonts)") !=
                std::string::npos);
    // A path ending in a slash has an empty final component, so the full text is used in place of
    // an empty name.
    EXPECT_TRUE(font_link_report("out/", 1, 1, {}).find("Catalog: `out/` (1 bytes, 1 fonts)") != std::string::npos);
}

TEST(FontLinkCommand, CatalogThenMaterializeGivesBackEveryFont) {
    TempDir dir;
    // 0x10 moves because this application declares it external, and 0x20 because both declare it
    // automatic. Each leaves two applications, hence four removals for two catalog fonts; 0x50 has
    // policy 0 and stays embedded.
    const std::vector<Ref> refs_a = {{0x20, kAuto}, {0x10, kExternal}, {0x50, 0}};
    const std::vector<Ref> refs_b = {{0x10, 0}, {0x20, kAuto}};
    const fs::path a = dir.write("in/a.qenb", simple_app(refs_a));
    const fs::path b = dir.write("in/b.qenb", simple_app(refs_b));
    auto linked = plan_font_link(catalog_run({a, b}, dir / "linked", dir / "fonts.qenb", dir / "r.md"));
    ASSERT_TRUE(linked.has_value()) << linked.error().message;
    // The second half reads the linked applications and the catalog from disk, so the plan must be
    // committed before it can be reversed.
    ASSERT_TRUE(commit_files(linked->files).has_value());
    EXPECT_EQ(linked->summary, "font-link: catalog_fonts=2 externalized=4");

    // Built by hand because materialize_run takes no report path. One is given here to show that
    // this mode adds no report to the planned files.
    auto restored = plan_font_link(Commands::FontLink{{dir / "linked" / "a.qenb", dir / "linked" / "b.qenb"},
                                                      dir / "restored", std::nullopt, dir / "fonts.qenb",
                                                      dir / "ignored.md"});
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    EXPECT_EQ(restored->summary, "font-link: restored=4");
    ASSERT_EQ(restored->files.size(), 2u) << "no report in materialize mode";
    for (std::size_t i = 0; i < 2; ++i) {
        const auto original = members_of(read_bytes(i == 0 ? a : b));
        const auto back = members_of(restored->files[i].bytes);
        ASSERT_EQ(back.size(), original.size());
        // Kind, id, content id and bytes must match the original. The name hash is left out, since
        // a restored font takes its name from the catalog, as the next test shows.
        for (std::size_t m = 0; m < back.size(); ++m) {
            EXPECT_EQ(back[m].kind, original[m].kind);
            EXPECT_EQ(back[m].id, original[m].id);
            EXPECT_EQ(back[m].content_id, original[m].content_id);
            EXPECT_EQ(back[m].data, original[m].data) << "member " << m << " of app " << i;
        }
    }
    // Materializing what is already embedded restores nothing.
    auto again = plan_font_link(materialize_run({a}, dir / "again", dir / "fonts.qenb"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->summary, "font-link: restored=0");
    EXPECT_EQ(members_of(again->files[0].bytes), members_of(read_bytes(a)));
}

TEST(FontLinkCommand, MaterializeTakesTheFirstCatalogFontOfAContentId) {
    TempDir dir;
    // Two catalog members with content id 0x10 but other bytes.
    std::vector<binary::BundleMember> fonts = {
        {"one.qfb", font_member(0x10, 12), kQfbKind, 0},
        {"two.qfb", font_member(0x10, 30), kQfbKind, 1},
    };
    // Bundles the two fonts directly instead of going through the command, which refuses differing
    // bytes for one asset id as a collision.
    auto catalog_bytes =
        binary::build_bundle(fonts, format::version_major(bundle_version()), format::version_minor(bundle_version()));
    ASSERT_TRUE(catalog_bytes.has_value());
    const fs::path catalog = dir.write("fonts.qenb", *catalog_bytes);
    // The app references 0x10 as font 1 and embeds only font 0; a qrb member
    // listed after the fonts ends up before them by (kind, id).
    const fs::path app =
        dir.write("app.qenb", app_bundle({scene_member({{0x20, kAuto}, {0x10, kAuto}})}, {{0, 0x20}}));
    auto plan = plan_font_link(materialize_run({app}, dir / "out", catalog));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    const auto members = members_of(plan->files[0].bytes);
    // The restored font gets id 1 from its position among the scene's references, not the id 0 it
    // has in the catalog.
    EXPECT_EQ(shape(members), (std::vector<std::tuple<int, int, std::uint32_t>>{{kQsbKind, 0, 0x5CE0},
                                                                                 {kQrbKind, 0, 0xB10B},
                                                                                 {kQfbKind, 0, 0x20},
                                                                                 {kQfbKind, 1, 0x10}}));
    // The size argument 12 identifies the first catalog member; picking the second would give the
    // bytes made with 30. The name hash also comes from that member.
    EXPECT_EQ(members[3].data, font_member(0x10, 12));
    EXPECT_EQ(members[3].name_hash, crc32::of(std::string_view("one.qfb")));
}

}  // namespace
}  // namespace qenc::cli
