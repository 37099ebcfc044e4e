// Reading the font references of application bundles, writing bundles again
// from verified members, the catalog's member list, and the transactional
// commit of font-link's files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "binary/verify.hpp"
#include "core/crc32.hpp"
#include "main/font_link.hpp"
#include "cli/main/font_link_fixture.hpp"
#include "main/utilities.hpp"
#include "support/failing_ops.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

namespace fs = std::filesystem;
using namespace qenc::cli::test;
using qenc::test::read_bytes;
using qenc::test::TempDir;

// Expected messages take the system's wording from the error number instead of spelling it out, so
// they hold on platforms that phrase it differently.
std::string os_text(int err) { return std::error_code(err, std::system_category()).message(); }

// File contents as a string, so that checks can compare with literals and a failure prints
// readable text.
std::string text(const fs::path& p) {
    const Bytes b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Overwrites the little-endian value of `width` bytes at `at`.
void patch(Bytes& bytes, std::size_t at, std::uint32_t value, int width) {
    // The lowest byte goes first: patch(b, 16, 0x100, 2) stores 00 at 16 and 01 at 17. Nothing
    // checks the range, so the caller must keep at + width within the buffer.
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Two scenes with equal reference lists give one list for the application, not a doubled one. The
// packed fonts have ids 0, 1 and 2, which match the ordinals expected below.
TEST(FontLinkInspection, FontReferencesOfTheScenes) {
    TempDir dir;
    // Ordinals count the font references only; other kinds are skipped.
    const std::vector<Ref> refs = {{0x10, kAuto}, {0x99, 0, kImageRef}, {0x20, kExternal}, {0x30, 0}};
    const fs::path app = dir.write("app.qenb", app_bundle({scene_member(refs), scene_member(refs)},
                                                          {{0, 0x10}, {1, 0x20}, {2, 0x30}}));
    auto inspected = inspect_scene_member(app, spec());
    ASSERT_TRUE(inspected.has_value()) << inspected.error().message;
    EXPECT_EQ(inspected->path, app);
    // Both sides are packed into one number, so the major and minor parts are checked together
    // against the version app_bundle wrote.
    EXPECT_EQ(format::pack_version(inspected->version_major, inspected->version_minor), bundle_version());
    // The values are id, ordinal and flags. 0x20 is the third record but gets ordinal 1, because
    // the image reference 0x99 before it is not counted. Counting it would point 0x20 at font
    // member 2, which holds 0x30.
    EXPECT_EQ(inspected->fonts,
              (std::vector<SceneFontRef>{{0x10, 0, kAuto}, {0x20, 1, kExternal}, {0x30, 2, 0}}));
    auto verified = binary::verify_bundle(app);
    ASSERT_TRUE(verified.has_value());
    // The inspection also hands on the verified members, so they have to equal what a separate
    // verification of the same file gives.
    EXPECT_EQ(inspected->members, verified->members);

    // A scene without a res_refs section, or with no font among them, has no fonts.
    const fs::path plain = dir.write("plain.qenb", app_bundle({scene_member({}, false)}, {}));
    const fs::path images = dir.write("images.qenb", app_bundle({scene_member({{7, 0, kImageRef}})}, {}));
    // Having no fonts is a success with an empty list, whether the section is missing or holds
    // nothing but an image reference.
    for (const fs::path& p : {plain, images}) {
        auto none = inspect_scene_member(p, spec());
        ASSERT_TRUE(none.has_value()) << none.error().message;
        EXPECT_TRUE(none->fonts.empty());
    }
}

TEST(FontLinkInspection, BadSceneBinaries) {
    const Bytes good = scene_member({{0x10, kAuto}});
    // Sizes in bytes within a scene binary. With two sections the directory covers bytes 32 to 63,
    // and the res_refs entry starts at 48.
    const std::size_t header = 32, entry = 16;
    // The res_refs entry is the second of the directory.
    const std::size_t refs_entry = header + entry;
    struct Row {
        std::string name;
        Bytes scene;
        std::string message;
    };
    Bytes bad_magic = good;
    // Inverting the byte is certain to change it, whatever the magic is.
    bad_magic[0] ^= 0xFF;
    Bytes directory = good;
    // With 0xFFFF in the two bytes at 16 the directory no longer fits in the few bytes of this
    // scene.
    patch(directory, 16, 0xFFFF, 2);
    Bytes refs_count = good;
    // A record takes 8 bytes. In 32-bit arithmetic offset + 0xFFFFFFFF * 8 would wrap round to
    // offset - 8 and look as if it were in range, so this row catches a bounds check whose sum
    // overflows.
    patch(refs_count, refs_entry + 12, 0xFFFFFFFFu, 4);
    Bytes refs_offset = good;
    // Here the count stays at 1 and the offset alone is far past the end, so the start of the
    // section is tested apart from its length.
    patch(refs_offset, refs_entry + 4, 0xFFFFFFF0u, 4);
    Bytes last_record_short = good;
    // The smallest overrun: two records need 16 bytes, and the section was built with one record
    // of 8.
    patch(last_record_short, refs_entry + 12, 2, 4);
    // The cut lengths sit at the boundaries. 31 bytes is one less than the header, and 32 + 16 + 8
    // = 56 leaves the second directory entry half present, so a check that looks at the first
    // entry alone would miss it.
    const std::vector<Row> rows = {
        {"empty", {}, "app.qenb: QSB member is truncated"},
        {"one byte short of a header", Bytes(good.begin(), good.begin() + 31), "app.qenb: QSB member is truncated"},
        {"bad magic", bad_magic, "app.qenb: QSB member has a bad magic"},
        {"directory past the end", directory, "app.qenb: QSB section directory is out of bounds"},
        {"directory cut short", Bytes(good.begin(), good.begin() + header + entry + 8),
         "app.qenb: QSB section directory is out of bounds"},
        {"count past the end", refs_count, "app.qenb: QSB resource refs are out of bounds"},
        {"offset past the end", refs_offset, "app.qenb: QSB resource refs are out of bounds"},
        {"one record more than there is", last_record_short, "app.qenb: QSB resource refs are out of bounds"},
    };
    // scene_font_refs works on bytes in memory. The path is there for the message, and no file of
    // that name is created here.
    for (const Row& row : rows) {
        auto refs = scene_font_refs("app.qenb", row.scene, spec());
        ASSERT_FALSE(refs.has_value()) << row.name;
        EXPECT_EQ(refs.error().message, row.message) << row.name;
    }
    // The undamaged scene gives its reference, so the failures above come from the patches and
    // cuts and not from the scene they started with.
    auto ok = scene_font_refs("app.qenb", good, spec());
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, (std::vector<SceneFontRef>{{0x10, 0, kAuto}}));
}

// The rows go from the outside inwards: the bundle itself, then the lack of a scene, then a scene
// that cannot be read, then scenes that disagree with one another.
TEST(FontLinkInspection, BadBundles) {
    TempDir dir;
    const Bytes one_font = scene_member({{0x10, kAuto}});
    Bytes scene_past_end = one_font;
    // The damage is made before packing, so the bundle around it is written over the damaged bytes
    // and is valid. The error must then come from reading the scene and not from the bundle's
    // checksum.
    patch(scene_past_end, 16, 0x100, 2);
    Bytes corrupt = simple_app({{0x10, kAuto}});
    // One flipped bit in the last byte leaves the header readable, so the failure is the checksum
    // and not the shape of the file.
    corrupt.back() ^= 1;
    struct Row {
        std::string name;
        Bytes bundle;
        std::string problem;  // after "{path}: "
    };
    // Scenes of one application must agree in ids, flags and number of fonts. The row with an
    // extra font starts with the same reference as the first scene, so comparing just the shared
    // part would let it through.
    const std::vector<Row> rows = {
        {"not a bundle", Bytes(40, 0), "not a QENB bundle"},
        {"damaged", corrupt, "crc32 mismatch"},
        {"no scene", app_bundle({}, {{0, 0x10}}), "no QSB member"},
        {"bad scene", app_bundle({scene_past_end}, {{0, 0x10}}), "QSB section directory is out of bounds"},
        {"second scene differs in flags",
         app_bundle({one_font, scene_member({{0x10, kExternal}})}, {{0, 0x10}}), "scenes have incompatible font sets"},
        {"second scene differs in id", app_bundle({one_font, scene_member({{0x11, kAuto}})}, {{0, 0x10}}),
         "scenes have incompatible font sets"},
        {"second scene has more", app_bundle({one_font, scene_member({{0x10, kAuto}, {0x12, kAuto}})}, {{0, 0x10}}),
         "scenes have incompatible font sets"},
        {"second scene has no res_refs", app_bundle({one_font, scene_member({}, false)}, {{0, 0x10}}),
         "scenes have incompatible font sets"},
    };
    for (const Row& row : rows) {
        const fs::path p = dir.write("app.qenb", row.bundle);
        auto inspected = inspect_scene_member(p, spec());
        ASSERT_FALSE(inspected.has_value()) << row.name;
        EXPECT_EQ(inspected.error().message, p.string() + ": " + row.problem) << row.name;
    }
    // A file that cannot be opened is reported in the same form as a bad one, path first and then
    // the reason, here the system's text.
    auto missing = inspect_scene_member(dir / "none.qenb", spec());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, (dir / "none.qenb").string() + ": " + os_text(ENOENT));
}

// Results come back in the order of the paths given, which lets a caller pair them by index.
TEST(FontLinkInspection, AnalysesStopAtTheFirstFailure) {
    TempDir dir;
    const fs::path a = dir.write("a.qenb", simple_app({{0x10, kAuto}}));
    const fs::path b = dir.write("b.qenb", simple_app({{0x20, kExternal}}));
    const fs::path bad = dir.write("bad.qenb", app_bundle({}, {{0, 0x10}}));
    const std::vector<fs::path> good{a, b};
    auto all = collect_member_analyses(good, spec());
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].path, a);
    EXPECT_EQ((*all)[1].fonts, (std::vector<SceneFontRef>{{0x20, 0, kExternal}}));
    // Two of the three paths would fail. The error has to name the second, which shows that the
    // first failure in the given order is the one reported.
    const std::vector<fs::path> second_fails{a, bad, dir / "missing.qenb"};
    auto failed = collect_member_analyses(second_fails, spec());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, bad.string() + ": no QSB member");
}

// rebuild_bundle gets verified members, which carry a name hash in place of a name. Equal bytes
// show that this is enough to write the bundle again without its original names.
TEST(FontLinkRebuild, UnchangedBundleComesBackByteForByte) {
    TempDir dir;
    // Packed in this order: scene 0, scene 1, the image blob, font 0. The index checks at the end
    // of the test rely on these four positions.
    const Bytes original = app_bundle({scene_member({{0x10, kAuto}}), scene_member({{0x10, kAuto}})}, {{0, 0x10}});
    auto verified = binary::verify_bundle_bytes("app.qenb", original);
    ASSERT_TRUE(verified.has_value());
    auto rebuilt = rebuild_bundle(verified->version_major, verified->version_minor, verified->members);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message;
    EXPECT_EQ(*rebuilt, original);

    // Members dropped and reordered keep their kinds, ids, bytes and name hashes.
    std::vector<binary::VerifiedMember> members = verified->members;
    // The scenes now stand in the order 1, 0 and the font is gone. A rebuild that sorted its
    // members or numbered them anew would fail the comparison below.
    std::swap(members[0], members[1]);
    members.pop_back();
    auto changed = rebuild_bundle(verified->version_major, verified->version_minor, members);
    ASSERT_TRUE(changed.has_value());
    auto again = binary::verify_bundle_bytes("app.qenb", *changed);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->members, members);
    EXPECT_EQ(again->version_major, verified->version_major);

    // The names are made of kind and id: the font is kind 3 with id 0, the image blob kind 2 with
    // id 0, and the second scene kind 1 with id 1.
    const auto named = repacked_members(verified->members);
    ASSERT_EQ(named.size(), 4u);
    EXPECT_EQ(named[3].name, "member-3-0");
    EXPECT_EQ(named[2].name, "member-2-0");
    EXPECT_EQ(named[1].name, "member-1-1");
    EXPECT_EQ(named[1].data, verified->members[1].data);
}

// Catalog ids follow the ascending order of the content ids, so the same set of fonts gives the
// same catalog whatever order they were found in.
TEST(FontLinkCatalog, MembersInAscendingAssetIdFromTheFirstId) {
    std::map<std::uint32_t, binary::VerifiedMember> fonts;
    // Inserted out of order on purpose. Apart from the content id and the bytes the members are
    // built alike, so the ids 0, 1 and 2 expected below can come from catalog_members alone.
    for (const std::uint32_t id : {0x30u, 0x10u, 0xABCDu}) {
        fonts[id] = binary::VerifiedMember{kQfbKind, 9, id, 0x1234, font_member(id)};
    }
    // Copied first, because the map is moved into the call on the next line and its contents may
    // not be relied on afterwards.
    const Bytes first_bytes = fonts[0x10].data;
    auto members = catalog_members(std::move(fonts), 0);
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 3u);
    const std::vector<std::string> names = {"font-00000010.qfb", "font-00000030.qfb", "font-0000abcd.qfb"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*members)[i].name, names[i]);
        EXPECT_EQ((*members)[i].id, i);
        EXPECT_EQ((*members)[i].kind, kQfbKind);
    }
    EXPECT_EQ((*members)[0].data, first_bytes);
    // Eight lower-case hex digits inside backticks, unlike the member names, which have neither
    // backticks nor a 0x prefix.
    EXPECT_EQ(format_asset_id(0xABCD), "`0x0000abcd`");

    // Numbering starts at the given id, so the second font gets 7 + 1 = 8. Empty members are
    // enough, as nothing but the position matters here.
    std::map<std::uint32_t, binary::VerifiedMember> two{{1, {}}, {2, {}}};
    auto from_seven = catalog_members(std::move(two), 7);
    ASSERT_TRUE(from_seven.has_value());
    EXPECT_EQ((*from_seven)[1].id, 8);
}

// Member ids have 16 bits, so first_id + fonts - 1 must not exceed 65535. 65536 fonts from 0 end
// exactly there, while 65536 from 1 or 2 from 0xFFFF would need 65536, which would wrap to 0 and
// repeat or misnumber ids.
TEST(FontLinkCatalog, MemberIdsNeverWrap) {
    struct Row {
        std::size_t fonts;
        std::uint16_t first_id;
        bool fits;
    };
    for (const Row& row : {Row{65536, 0, true}, Row{65537, 0, false}, Row{65536, 1, false}, Row{1, 0xFFFF, true},
                           Row{2, 0xFFFF, false}}) {
        std::map<std::uint32_t, binary::VerifiedMember> fonts;
        // Keys arrive in ascending order, so the end hint spares a search for the place of each of
        // up to 65537 entries.
        for (std::uint32_t i = 0; i < row.fonts; ++i) fonts.emplace_hint(fonts.end(), i, binary::VerifiedMember{});
        auto members = catalog_members(std::move(fonts), row.first_id);
        ASSERT_EQ(members.has_value(), row.fits) << row.fonts << " from " << row.first_id;
        if (row.fits) {
            // Both fitting rows are chosen to use the last possible id, so one more font would be
            // too many.
            EXPECT_EQ(members->back().id, 0xFFFF);
        } else {
            EXPECT_EQ(members.error().message, "font catalog would need more than 65536 members");
        }
    }
}

// What a commit leaves in a folder, apart from the listed names.
std::vector<std::string> leftovers(const TempDir& dir) {
    std::vector<std::string> out;
    // The listing holds paths below the folder, such as b/b.qenb, so temporary files and backups
    // in subfolders are found as well.
    for (const std::string& name : dir.listing()) {
        if (name.ends_with(".tmp") || name.ends_with(".qen-font-link-backup")) out.push_back(name);
    }
    return out;
}

// Round k makes the k-th file operation of the commit fail, so each step fails once without the
// test knowing the order of the steps.
TEST(FontLinkCommit, EveryFailingStepLeavesEverythingAsItWas) {
    TempDir dir;
    // Brings back the starting state. Clearing leftovers is needed because a failed removal leaves
    // a backup behind on purpose, and the next round would otherwise count it.
    const auto reset = [&] {
        fs::remove_all(dir / "new");
        for (const std::string& name : leftovers(dir)) fs::remove(dir / name);
        dir.write("a.qenb", "old a");
        dir.write("b/b.qenb", "old b");
    };
    // The three targets cover different work: replacing a file, replacing one in a subfolder, and
    // creating one below two folders that do not exist yet and must disappear again on failure.
    const std::vector<CommitEntry> entries = {
        {dir / "a.qenb", {'n', 'e', 'w', ' ', 'a'}},
        {dir / "b" / "b.qenb", {'n', 'e', 'w', ' ', 'b'}},
        {dir / "new" / "deeper" / "c.qenb", {'c'}},
    };
    const std::vector<std::string> before = {"a.qenb", "b", "b/b.qenb"};
    reset();
    std::set<std::string> failed_ops;
    // There is no upper bound, because the number of calls is not known in advance. The loop ends
    // in the first round where the commit makes fewer than k calls.
    for (std::uint64_t k = 1;; ++k) {
        reset();
        qenc::test::FailingOps ops({k}, EIO);
        auto committed = commit_files(entries, {}, ops.ops());
        // Checked before the name of the failed operation is used, as no call has failed in such a
        // round.
        if (ops.calls().size() < k) {
            // Past the last call: nothing failed and everything is written.
            ASSERT_TRUE(committed.has_value()) << committed.error().message;
            EXPECT_EQ(text(dir / "a.qenb"), "new a");
            EXPECT_EQ(text(dir / "b" / "b.qenb"), "new b");
            EXPECT_EQ(text(dir / "new" / "deeper" / "c.qenb"), "c");
            EXPECT_TRUE(leftovers(dir).empty());
            break;
        }
        failed_ops.insert(ops.failed_op());
        if (ops.failed_op() == "unlink") {
            // Only the removal of a previous file after the commit unlinks
            // without a failure before it: the commit stands, that file stays.
            ASSERT_TRUE(committed.has_value()) << "call " << k;
            EXPECT_EQ(text(dir / "a.qenb"), "new a");
            EXPECT_EQ(text(dir / "new" / "deeper" / "c.qenb"), "c");
            // One failed call can spare just one backup. Its text starts with "old ", so it holds
            // the earlier contents of a.qenb or b.qenb and not the new ones.
            ASSERT_EQ(leftovers(dir).size(), 1u) << "call " << k;
            EXPECT_TRUE(text(dir / leftovers(dir)[0]).starts_with("old ")) << "call " << k;
            continue;
        }
        if (ops.failed_op() == "read_default_list" || ops.failed_op() == "read_umask") {
            // Access that cannot be read fails nothing: the new file is its owner's alone.
            ASSERT_TRUE(committed.has_value()) << "call " << k;
            EXPECT_EQ(text(dir / "new" / "deeper" / "c.qenb"), "c");
            EXPECT_EQ(std::filesystem::status(dir / "new" / "deeper" / "c.qenb").permissions(),
                      fs::perms::owner_read | fs::perms::owner_write)
                << "call " << k;
            continue;
        }
        ASSERT_FALSE(committed.has_value()) << "call " << k << " (" << ops.failed_op() << ")";
        // The message must end with the text of the injected error, so the cause is passed on and
        // not replaced by an error from the rollback.
        EXPECT_TRUE(committed.error().message.ends_with(": " + os_text(EIO)))
            << "call " << k << ": " << committed.error().message;
        EXPECT_EQ(text(dir / "a.qenb"), "old a") << "call " << k;
        EXPECT_EQ(text(dir / "b" / "b.qenb"), "old b") << "call " << k;
        // "new" is missing from the expected names, so folders made for the third target have to
        // be removed as well, along with temporary files and backups.
        EXPECT_EQ(dir.listing(), before) << "call " << k << " (" << ops.failed_op() << ")";
    }
    // Guards the loop itself. If the commit stopped using one of these operations or began to use
    // another, the set would differ, and the special cases above would have to be looked at again.
    EXPECT_EQ(failed_ops, (std::set<std::string>{"mkdir", "open", "write", "chmod", "close", "link", "rename",
                                                 "syncfs", "unlink", "open_folder", "read_default_list",
                                                 "read_umask"}));
}

// A read-only folder would not stop a test run as root. These failures come from the shape of the
// tree, so they occur for any user.
TEST(FontLinkCommit, RealFailuresThatHoldForRoot) {
    TempDir dir;
    dir.write("a.qenb", "old a");
    dir.write("file", "just a file");
    fs::create_directories(dir / "taken" / "inner");
    struct Row {
        fs::path target;
        std::string message;
    };
    // The message names the folder that could not be used, not the file: for file/deeper/c.qenb it
    // is file/deeper. The last target ends in "..", which names a folder and leaves no file name
    // to write.
    const std::vector<Row> rows = {
        {dir / "taken", (dir / "taken").string() + ": is a directory"},
        {dir / "file" / "c.qenb", (dir / "file").string() + ": " + os_text(ENOTDIR)},
        {dir / "file" / "deeper" / "c.qenb", (dir / "file" / "deeper").string() + ": " + os_text(ENOTDIR)},
        {dir / "sub" / "..", (dir / "sub" / "..").string() + ": not a file path"},
    };
    const auto before = dir.listing();
    for (const Row& row : rows) {
        // The failing target comes last, after one that replaces a file and one that needs a new
        // folder, so a commit that wrote its targets one by one would already have changed both.
        const std::vector<CommitEntry> entries = {{dir / "a.qenb", {'n'}}, {dir / "new" / "b.qenb", {'b'}},
                                                  {row.target, {'x'}}};
        auto committed = commit_files(entries);
        ASSERT_FALSE(committed.has_value()) << row.target;
        EXPECT_EQ(committed.error().message, row.message);
        EXPECT_EQ(text(dir / "a.qenb"), "old a");
        EXPECT_EQ(dir.listing(), before) << row.target;
    }
}

TEST(FontLinkCommit, PathGivenTwiceIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    dir.write("out/app.qenb", "old");
    fs::create_directories(dir / "elsewhere");
    // Makes alias/app.qenb and out/app.qenb one file under two paths, which comparing the path
    // text would not reveal.
    fs::create_directory_symlink(dir / "out", dir / "alias");
    const std::string d = dir.path().string();
    struct Row {
        std::vector<fs::path> targets;
        std::string message;
    };
    // The message quotes the later path in the spelling it was given. new.md does not exist yet,
    // and in the last row the folder x is missing too, so a repeat has to be recognised without an
    // existing file to compare.
    const std::vector<Row> rows = {
        // Two applications of one name from different folders land on one output.
        {{dir / "out" / "app.qenb", dir / "out" / "app.qenb"}, d + "/out/app.qenb"},
        {{dir / "out" / "app.qenb", dir / "elsewhere" / ".." / "out" / "app.qenb"},
         d + "/elsewhere/../out/app.qenb"},
        // The catalog or the report named like an output, through a linked folder.
        {{dir / "out" / "app.qenb", dir / "alias" / "app.qenb"}, d + "/alias/app.qenb"},
        {{dir / "out" / "new.md", dir / "catalog.qenb", dir / "alias" / "new.md"}, d + "/alias/new.md"},
        {{dir / "x" / "y.qenb", dir / "x" / "." / "y.qenb"}, d + "/x/./y.qenb"},
    };
    const auto before = dir.listing();
    for (const Row& row : rows) {
        std::vector<CommitEntry> entries;
        for (const fs::path& t : row.targets) entries.push_back({t, {'n', 'e', 'w'}});
        auto committed = commit_files(entries);
        ASSERT_FALSE(committed.has_value()) << row.message;
        EXPECT_EQ(committed.error().message, row.message + ": font-link output path given more than once");
        // The refusal comes before any folder is made: neither x nor a temporary file may appear.
        EXPECT_EQ(dir.listing(), before);
        EXPECT_EQ(text(dir / "out" / "app.qenb"), "old");
    }
}

// The two targets differ in extension alone. Backups named by replacing the extension would both
// be fonts.qen-font-link-backup, so the second would overwrite the first, and the user's file of
// that name would be lost.
TEST(FontLinkCommit, TargetsOfOneStemAndAUsersFileKeepTheirContents) {
    TempDir dir;
    // Names a backup that replaced the extension would have used.
    dir.write("fonts.qen-font-link-backup", "the user's own file");
    dir.write("fonts.qenb", "old catalog");
    dir.write("fonts.md", "old report");
    fs::create_directories(dir / "blocked");
    // The existing folder as the third target makes the commit fail, so both files must come back
    // with their own contents and not with each other's.
    const std::vector<CommitEntry> failing = {
        {dir / "fonts.qenb", {'c'}}, {dir / "fonts.md", {'r'}}, {dir / "blocked", {'x'}}};
    auto committed = commit_files(failing);
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(text(dir / "fonts.qenb"), "old catalog");
    EXPECT_EQ(text(dir / "fonts.md"), "old report");
    EXPECT_EQ(text(dir / "fonts.qen-font-link-backup"), "the user's own file");

    const std::vector<CommitEntry> good = {{dir / "fonts.qenb", {'c'}}, {dir / "fonts.md", {'r'}}};
    ASSERT_TRUE(commit_files(good).has_value());
    EXPECT_EQ(text(dir / "fonts.qenb"), "c");
    EXPECT_EQ(text(dir / "fonts.md"), "r");
    EXPECT_EQ(text(dir / "fonts.qen-font-link-backup"), "the user's own file");
    // The complete list of names shows that the successful commit removed its own backups and
    // temporary files but kept the user's file, whose name ends in the same way.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"blocked", "fonts.md", "fonts.qen-font-link-backup",
                                                       "fonts.qenb"}));
}

// The report's folder swapped for a link to the applications' folder while
// the commit follows the path: the outputs are checked against the inputs
// at the places the commit's own walk reaches, so the application is
// refused, never replaced. The swap is made before the commit reads the
// link on the way to the report.
TEST(FontLinkCommit, OutputsAreCheckedWhereTheCommitWritesThem) {
    TempDir dir;
    const fs::path app = dir.write("apps/app.qenb", "application");
    const fs::path report = dir / "out" / "rep" / "app.qenb";
    // "out" is a relative link to "real", so the walk to out/rep/app.qenb has to read a link. That
    // read is the moment at which the folder can be swapped.
    const auto reset = [&] {
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "real");
        fs::create_directories(dir / "real" / "rep");
        fs::create_directory_symlink("real", dir / "out");
    };
    const std::vector<CommitEntry> entries = {{dir / "apps" / "fonts.qenb", {'c'}}, {report, {'r'}}};
    const std::vector<fs::path> inputs = {app};
    reset();
    // A first run with no failures records the sequence of calls, so the test finds the number of
    // the link read instead of assuming it.
    qenc::test::FailingOps probe({}, 0);
    ASSERT_TRUE(commit_files(entries, inputs, probe.ops()).has_value());
    // Calls are counted from 1, as in the failing rounds above, so 0 can mean that no link was
    // read.
    std::uint64_t read = 0;
    for (std::size_t i = 0; i < probe.calls().size() && read == 0; ++i) {
        if (probe.calls()[i] == "read_link") read = i + 1;
    }
    ASSERT_NE(read, 0u);
    reset();
    // reset leaves "apps" alone, so the catalog written by the first run is removed here.
    // Otherwise the last check would find that file and fail.
    fs::remove(dir / "apps" / "fonts.qenb");
    qenc::test::FailingOps ops({}, 0);
    // Just before the link is read, real/rep turns from an empty folder into a link to ../apps.
    // The report's path out/rep/app.qenb then leads to apps/app.qenb, which is the input.
    ops.before_call(read, [&] {
        fs::remove(dir / "real" / "rep");
        fs::create_directory_symlink("../apps", dir / "real" / "rep");
    });
    const auto r = commit_files(entries, inputs, ops.ops());
    ASSERT_FALSE(r.has_value());
    // Both paths appear as the caller gave them, which keeps the message understandable although
    // the clash lies in where they lead.
    EXPECT_EQ(r.error().message, "output " + report.string() + " would replace the input " + app.string());
    EXPECT_EQ(text(app), "application");
    // The catalog's own target was harmless and came first in the list, but it is not written
    // either: one clash refuses the whole commit.
    EXPECT_FALSE(fs::exists(dir / "apps" / "fonts.qenb"));
}

TEST(FontLinkCommit, TemporaryFileNeverFollowsALinkOrTruncatesAFile) {
    TempDir dir;
    dir.write("victim", "precious");
    dir.write("app.qenb", "old");
    // Links planted under every name the next temporary files could take.
    const std::string pid = std::to_string(::getpid());
    // The commit runs in this process, so its temporary names share this process id and counter. A
    // name made here shows the current count; stoull stops at the first character that is no
    // digit, so the ending is ignored.
    const std::string probe = files::sibling_path(dir / "app.qenb", "probe").filename().string();
    const std::string head = ".app.qenb." + pid + ".";
    const std::uint64_t n = std::stoull(probe.substr(head.size())) + 1;
    // Four names in a row are taken, so a commit that tried the next number just once more would
    // still meet a link.
    for (std::uint64_t i = n; i < n + 4; ++i) {
        fs::create_symlink(dir / "victim", dir / (head + std::to_string(i) + ".tmp"));
    }
    const std::vector<CommitEntry> entries = {{dir / "app.qenb", {'n', 'e', 'w'}}};
    // Taken names must not make the commit fail; it has to get past them to a free one.
    ASSERT_TRUE(commit_files(entries).has_value());
    EXPECT_EQ(text(dir / "app.qenb"), "new");
    EXPECT_EQ(text(dir / "victim"), "precious");
    // The links must still be links, so the commit neither renamed one into place nor removed one
    // while clearing up its own files.
    for (std::uint64_t i = n; i < n + 4; ++i) EXPECT_TRUE(fs::is_symlink(dir / (head + std::to_string(i) + ".tmp")));
}

}  // namespace
}  // namespace qenc::cli
