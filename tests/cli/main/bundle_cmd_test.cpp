/*
 * Runs the bundle command in-process against small member files in a temporary directory and
 * checks either the bundle written or the exact error text. Successful cases go through run, which
 * packs the members and reads the result back with the bundle verifier, so a test sees only
 * bundles that verify. Failing cases mostly go through failure, which also demands that no output
 * file exists. A scene binary needs its requirements in a JSON sidecar beside it unless a
 * requirements record is among the members, so most tests that pack a scene create both files
 * together.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "binary/reader.hpp"
#include "binary/verify.hpp"
#include "core/crc32.hpp"
#include "format/layout.hpp"
#include "json/json.hpp"
#include "main/bundle_cmd.hpp"
#include "requirements/requirements.hpp"
#include "support/member_files.hpp"

namespace qenc::cli::test {
namespace {

namespace fs = std::filesystem;
using qenc::test::Bytes;
using qenc::test::member_file;
using qenc::test::read_bytes;
using qenc::test::TempDir;

// Each test gets its own temporary directory, so file names such as home.qsb can repeat between
// tests without clashing.
class BundleCommandTest : public ::testing::Test {
protected:
    // Expected kinds and versions are looked up here instead of being written as numbers, so a
    // change of the built-in format does not need new constants in the tests.
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    TempDir dir;

    // The name must exist in the member_kind enumeration, because the lookup result is
    // dereferenced unchecked.
    std::uint16_t kind(std::string_view name) const {
        return static_cast<std::uint16_t>(*spec.family(format::kFamilyBundle).enum_value("member_kind", name));
    }

    // A scene member with its execution-plan sidecar.
    fs::path scene(std::string_view stem, const nlohmann::json& requirements, std::uint32_t content = 0x51) const {
        // The sidecar shares the member's stem: home.qsb goes with home.execution.json in the same
        // directory. Only the member's path is returned, since the command has to find the sidecar
        // by itself.
        nlohmann::json plan = nlohmann::json::object();
        plan["requirements"] = requirements;
        plan["scene"] = std::string(stem);
        dir.write(std::string(stem) + ".execution.json", json::to_pretty(plan));
        return dir.write(std::string(stem) + ".qsb", member_file(format::kFamilyQsb, 0x5150u, content));
    }

    // An error from packing and one from verifying both come back as DriverError, so callers test
    // one result and can print its message whichever step failed.
    std::expected<binary::VerifiedBundle, DriverError> run(const std::vector<fs::path>& members,
                                                           const fs::path& out) {
        auto done = run_bundle(Commands::Bundle{members, out});
        if (!done) return std::unexpected(done.error());
        auto verified = binary::verify_bundle(out);
        if (!verified) return std::unexpected(DriverError::from_error(verified.error()));
        return std::move(*verified);
    }

    // Returns the error message for comparison. If the command succeeds by mistake, the
    // expectations record it and an empty string comes back instead of reading a missing error.
    // The output path is the same on every call, so a file left by one table row would also fail
    // the rows after it.
    std::string failure(const std::vector<fs::path>& members) {
        const fs::path out = dir / "out.qenb";
        auto done = run_bundle(Commands::Bundle{members, out});
        EXPECT_FALSE(done.has_value());
        EXPECT_FALSE(fs::exists(out)) << "a failed bundle must not leave an output file";
        return done ? std::string() : done.error().message;
    }
};

// Builds the sidecar value with the production to_json, so it has the form the command reads. The
// scene count is fixed at 1 because a sidecar describes one scene; two of them merge to 2.
nlohmann::json needs_json(std::uint32_t lists, std::uint32_t text_slots, std::uint32_t list_max_slots,
                          std::uint32_t anims) {
    requirements::BundleRequirements r;
    r.scene_count = 1;
    r.list_count = lists;
    r.text_slots = text_slots;
    r.list_max_slots = list_max_slots;
    r.asset_anims = anims;
    return r.to_json();
}

// Fonts, scenes and a resource blob are interleaved on purpose: ids count within a kind, while the
// members keep the order of the command line. The second font therefore has id 1 although it is
// third in the bundle.
TEST_F(BundleCommandTest, PacksMembersWithPerKindIdsAndMergedSidecarRequirements) {
    // The differing content values make the two fonts, and the two scenes, distinct, so a swapped
    // pair shows up in the data comparison.
    const fs::path font_a = dir.write("a.qfb", member_file(format::kFamilyQfb, 0x5150u, 0xF0));
    const fs::path home = scene("home", needs_json(2, 5, 8, 1), 0x11);
    const fs::path font_b = dir.write("b.qfb", member_file(format::kFamilyQfb, 0x5150u, 0xF1));
    const fs::path images = dir.write("images.qrb", member_file(format::kFamilyQrb, 0x5150u, 0xA0));
    const fs::path menu = scene("menu", needs_json(3, 1, 4, 6), 0x12);

    const std::vector<fs::path> members{font_a, home, font_b, images, menu};
    auto bundle = run(members, dir / "out.qenb");
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message;

    const auto& family = spec.family(format::kFamilyBundle);
    EXPECT_EQ(bundle->version_major, format::version_major(family.version));
    EXPECT_EQ(bundle->version_minor, format::version_minor(family.version));

    struct Expect {
        const char* name;
        std::uint16_t kind, id;
        fs::path path;
    };
    const std::vector<Expect> expected{{"a.qfb", kind("qfb"), 0, font_a},
                                       {"home.qsb", kind("qsb"), 0, home},
                                       {"b.qfb", kind("qfb"), 1, font_b},
                                       {"images.qrb", kind("qrb"), 0, images},
                                       {"menu.qsb", kind("qsb"), 1, menu}};
    // One more than the inputs, for the requirements record appended at the end. This must be an
    // assertion that stops the test, as the loop below indexes members by the expected count.
    ASSERT_EQ(bundle->members.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const binary::VerifiedMember& m = bundle->members[i];
        EXPECT_EQ(m.kind, expected[i].kind);
        EXPECT_EQ(m.id, expected[i].id);
        // The hash covers the file name with its extension, without the directory.
        EXPECT_EQ(m.name_hash, crc32::of(std::string_view(expected[i].name)));
        EXPECT_EQ(m.data, read_bytes(expected[i].path));
    }

    // The appended record: two scenes, list and text counts added, the rest the larger value.
    requirements::BundleRequirements merged;
    // Worked from the two sidecars: lists 2 + 3 = 5, text slots 5 + 1 = 6, list slots max(8, 4) =
    // 8, animations max(1, 6) = 6. The two maxima come from different scenes, so keeping just the
    // first or the last sidecar's values would fail.
    merged.scene_count = 2;
    merged.list_count = 5;
    merged.text_slots = 6;
    merged.list_max_slots = 8;
    merged.asset_anims = 6;
    auto record = requirements::build_member(0x5150u, merged);
    ASSERT_TRUE(record.has_value());
    const binary::VerifiedMember& last = bundle->members.back();
    EXPECT_EQ(last.kind, kind("requirements"));
    EXPECT_EQ(last.id, 0);
    EXPECT_EQ(last.name_hash, crc32::of(std::string_view("nox_qen_requirements.qsr")));
    EXPECT_EQ(last.data, *record);
}

// A scene without a sidecar is normally an error, so success here shows that the supplied record
// replaces the sidecar lookup. The record must also reach the bundle byte for byte, with nothing
// merged into it.
TEST_F(BundleCommandTest, RequirementsMemberAvoidsEverySidecarRead) {
    // No sidecar exists for this scene binary.
    const fs::path home = dir.write("home.qsb", member_file(format::kFamilyQsb));
    requirements::BundleRequirements given;
    given.scene_count = 1;
    given.text_slots = 9;
    auto record = requirements::build_member(0x5150u, given);
    ASSERT_TRUE(record.has_value());
    const fs::path qsr = dir.write("needs.qsr", *record);

    auto bundle = run({home, qsr}, dir / "out.qenb");
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
    ASSERT_EQ(bundle->members.size(), 2u) << "no second requirements member may be added";
    EXPECT_EQ(bundle->members[1].kind, kind("requirements"));
    EXPECT_EQ(bundle->members[1].data, *record);
}

// Adding a qmd member is enough to switch the bundle from the family's default version to that of
// its deployable variant; no option is passed.
TEST_F(BundleCommandTest, ComponentDescriptorSelectsTheDeployableVersion) {
    const fs::path home = scene("home", needs_json(0, 0, 0, 0));
    const fs::path qmd = dir.write("home.qmd", member_file(format::kFamilyQmd));
    auto bundle = run({home, qmd}, dir / "out.qenb");
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
    const std::uint32_t deployable = *spec.family(format::kFamilyBundle).variant_version("deployable");
    EXPECT_EQ(bundle->version_major, format::version_major(deployable));
    EXPECT_EQ(bundle->version_minor, format::version_minor(deployable));
    EXPECT_EQ(bundle->members[1].kind, kind("qmd"));
}

TEST_F(BundleCommandTest, NonUtf8FileNameIsStoredAsMember) {
    // The byte 0xff never occurs in valid UTF-8, so this name has no text form to hash. The hash
    // of the fixed word "member" is expected in its place.
    const fs::path odd = dir.write("font\xff.qfb", member_file(format::kFamilyQfb));
    const fs::path home = scene("home", needs_json(0, 0, 0, 0));
    auto bundle = run({odd, home}, dir / "out.qenb");
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
    EXPECT_EQ(bundle->members[0].name_hash, crc32::of(std::string_view("member")));
}

// The first run has to create both directory levels; the second writes to the same path.
TEST_F(BundleCommandTest, WritesIntoMissingDirectoriesAndReplacesAnExistingFile) {
    const fs::path home = scene("home", needs_json(0, 0, 0, 0));
    const fs::path out = dir / "deep/er/out.qenb";
    auto first = run({home}, out);
    ASSERT_TRUE(first.has_value()) << first.error().message;

    const fs::path font = dir.write("f.qfb", member_file(format::kFamilyQfb));
    auto second = run({home, font}, out);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    // Scene, font and appended record. The first bundle held two members, so a count of 3 proves
    // that the old file was replaced.
    EXPECT_EQ(second->members.size(), 3u);
    // Only the bundle is left in its directory: no temporary file survives.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "deep/er")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.qenb"});
}

// Errors in a member's content start with the bare file name, while errors from the file system
// start with the full path.
TEST_F(BundleCommandTest, MemberFailuresStopBeforeWriting) {
    const fs::path tiny = dir.write("tiny.qsb", std::string_view("QSB"));
    // Changing just the first byte spoils the magic and leaves a file of normal length, so the
    // size check cannot be what refuses it.
    Bytes wrong = member_file(format::kFamilyQsb);
    wrong[0] = 'X';
    const fs::path unknown = dir.write("odd.bin", wrong);
    const fs::path home = scene("home", needs_json(0, 0, 0, 0));
    // A well-formed font whose only conflict is its profile: 0x9999 is 39321, against 0x5150, or
    // 20816, in the scene.
    const fs::path other_profile = dir.write("other.qfb", member_file(format::kFamilyQfb, 0x9999u));

    struct Row {
        const char* label;
        std::vector<fs::path> members;
        std::string message;
    };
    // The three-byte member follows a good scene, so a fault found late must still leave no
    // output. The unknown magic is read as little-endian: 'X' 0x58 is the lowest byte and '1' 0x31
    // the highest, giving 0x31425358.
    const std::vector<Row> rows{
        {"three-byte member", {home, tiny}, "tiny.qsb: too small for a container header"},
        {"unknown magic",
         {unknown},
         fmt::format("odd.bin: unknown container magic 0x{:08x}", std::uint32_t{'X'} | (std::uint32_t{'S'} << 8) |
                                                                      (std::uint32_t{'B'} << 16) |
                                                                      (std::uint32_t{'1'} << 24))},
        // File errors name the file.
        {"missing member", {dir / "absent.qfb"}, (dir / "absent.qfb").string() + ": No such file or directory"},
        {"directory member", {dir.path()}, dir.path().string() + ": Is a directory"},
        {"member below a file", {tiny / "x.qfb"}, (tiny / "x.qfb").string() + ": Not a directory"},
        {"no members", {}, "bundle requires at least one member"},
        {"mixed profiles", {home, other_profile}, "members target different profiles: [20816, 39321]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(failure(row.members), row.message);
    }
}

// Covers the two integrity checks on a member: the length recorded in its header against the file,
// and the CRC-32 over its bytes. The good scene that goes first in each run has a sidecar, so the
// damaged file is the only reason to fail.
TEST_F(BundleCommandTest, DamagedMembersAreRefusedBeforeWriting) {
    const fs::path home = scene("home", needs_json(0, 0, 0, 0));
    const Bytes scene_bytes = member_file(format::kFamilyQsb, 0x5150u, 0x52, 200);
    const Bytes blob = member_file(format::kFamilyQrb, 0x5150u, 0xA0, 300);
    const Bytes font = member_file(format::kFamilyQfb, 0x5150u, 0xF0, 90);
    requirements::BundleRequirements given;
    given.scene_count = 1;
    auto record = requirements::build_member(0x5150u, given);
    ASSERT_TRUE(record.has_value());

    // These helpers take the bytes by value and return the changed copy, so one intact original
    // can serve several rows.
    const auto cut = [](Bytes b, std::size_t size) {
        b.resize(size);
        return b;
    };
    const auto flipped = [](Bytes b, std::size_t at) {
        b[at] ^= 0x40;
        return b;
    };
    const auto grown = [](Bytes b) {
        b.push_back(0);
        return b;
    };
    // Unlike the error for an unknown magic, both damage messages give the full path.
    const auto size_message = [](const fs::path& p, std::size_t recorded, std::size_t held) {
        return fmt::format("{}: damaged member: its header records {} bytes but the file holds {}", p.string(),
                           recorded, held);
    };
    const auto& header = format::layouts().common.file_header;
    // The checksum is stored inside the range it covers, so its four bytes count as zero while it
    // is computed. Both numbers are taken from the damaged bytes, as the command sees them.
    const auto crc_message = [&](const fs::path& p, const Bytes& b) {
        return fmt::format("{}: damaged member: its bytes have the CRC-32 0x{:08x}, its header records 0x{:08x}",
                           p.string(), binary::crc32_with_zeroed_range(b, header.crc32.offset, 4),
                           *binary::read_u32_le(b, header.crc32.offset));
    };

    struct Row {
        const char* label;
        const char* name;
        Bytes bytes;
        bool size_fault;
    };
    // Cutting or growing a file also upsets its checksum, yet those rows expect the size message,
    // so the length has to be compared first. Flipped bytes keep the length and reach the CRC
    // check. The header row shows that the checksum covers more than the payload, and the last row
    // that a supplied requirements record is checked like other members.
    const std::vector<Row> rows{
        {"scene binary cut to half", "half.qsb", cut(scene_bytes, scene_bytes.size() / 2), true},
        {"resource blob one byte short", "short.qrb", cut(blob, blob.size() - 1), true},
        {"font binary with a byte more", "long.qfb", grown(font), true},
        {"scene binary with a flipped byte", "flip.qsb", flipped(scene_bytes, scene_bytes.size() - 3), false},
        {"font binary with a flipped header byte", "head.qfb", flipped(font, 20), false},
        {"requirements record with a flipped byte", "needs.qsr", flipped(*record, record->size() - 1), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path damaged = dir.write(row.name, row.bytes);
        // Cutting and growing leave the header alone, so its size field still gives the original
        // length: for the short blob, one more than the file holds.
        const std::string expected =
            row.size_fault ? size_message(damaged, *binary::read_u32_le(row.bytes, header.total_size.offset),
                                          row.bytes.size())
                           : crc_message(damaged, row.bytes);
        EXPECT_EQ(failure({home, damaged}), expected);
    }
}

TEST_F(BundleCommandTest, UnreadableMemberNamesThePath) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
    const fs::path font = dir.write("f.qfb", member_file(format::kFamilyQfb));
    // The directory keeps its own permissions, so the file can still be deleted afterwards.
    fs::permissions(font, fs::perms::none);
    EXPECT_EQ(failure({font}), font.string() + ": Permission denied");
}

// The sidecar counts as an input although the command line never names it: it is listed after the
// members, and an output path that points at it is refused too.
TEST_F(BundleCommandTest, ReportsTheFilesReadAndRefusesToReplaceOne) {
    const fs::path home = scene("home", needs_json(0, 0, 0, 0));
    const fs::path font = dir.write("f.qfb", member_file(format::kFamilyQfb));
    std::vector<fs::path> inputs;
    ASSERT_TRUE(bundle_member_files(std::vector<fs::path>{home, font}, &inputs).has_value());
    EXPECT_EQ(inputs, (std::vector<fs::path>{home, font, dir / "home.execution.json"}));

    struct Row {
        fs::path output;
        fs::path input;
    };
    const Bytes before = read_bytes(font);
    // The last row reaches the font through a "." component, so comparing path strings would miss
    // it. The failure helper does not fit here, as the output file exists beforehand and has to
    // stay.
    for (const Row& row : {Row{font, font}, Row{dir / "home.execution.json", dir / "home.execution.json"},
                           Row{dir / "." / "f.qfb", font}}) {
        auto done = run_bundle(Commands::Bundle{{home, font}, row.output});
        ASSERT_FALSE(done.has_value()) << row.output;
        EXPECT_EQ(done.error().message, "output " + row.output.string() + " would replace the input " + row.input.string());
    }
    EXPECT_EQ(read_bytes(font), before);
}

// Faults in finding, decoding or parsing the sidecar start with the member's path; faults in its
// parsed content start with the sidecar's own path.
TEST_F(BundleCommandTest, SidecarFailuresNameBothPaths) {
    const fs::path member = dir / "home.qsb";
    const fs::path sidecar = dir / "home.execution.json";
    const std::string m = member.string();
    const std::string s = sidecar.string();
    // The version is spelled out, so this text has to change along with the one in the command's
    // messages.
    const std::string rebuild = "rebuild the scene with qenc 0.7.0";

    const std::string not_json = "{\"requirements\": ";
    // The parser and the requirements reader supply their own error texts here, so a change of
    // wording in either does not break the table.
    const std::string parse_error = json::parse(not_json).error().message();
    const nlohmann::json bad_value = "many";
    const std::string value_error = requirements::BundleRequirements::from_json_value(bad_value).error().message;

    struct Row {
        const char* label;
        std::optional<std::string> sidecar_text;  // nothing: no sidecar file
        std::string message;
    };
    const std::vector<Row> rows{
        {"missing", std::nullopt,
         fmt::format("{}: missing valid requirements sidecar {}; {}: No such file or directory", m, s, rebuild)},
        {"not UTF-8", std::string("{\"a\": \"\xff\"}"),
         fmt::format("{}: missing valid requirements sidecar {}; {}: stream did not contain valid UTF-8", m, s,
                     rebuild)},
        {"not JSON", not_json, fmt::format("{}: invalid requirements sidecar {}; {}: {}", m, s, rebuild, parse_error)},
        {"not an object", std::string("[1, 2]"), fmt::format("{}: missing requirements in {}; {}", s, s, rebuild)},
        {"no requirements", std::string("{\"scene\": \"home\"}"),
         fmt::format("{}: missing requirements in {}; {}", s, s, rebuild)},
        {"bad requirements", std::string("{\"requirements\": \"many\"}"),
         fmt::format("{}: invalid requirements in {}; {}: {}", s, s, rebuild, value_error)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Removes the previous row's sidecar, so the row without text really has none whatever its
        // place in the table. Removing a file that does not exist is no error.
        fs::remove(sidecar);
        if (row.sidecar_text) dir.write("home.execution.json", *row.sidecar_text);
        dir.write("home.qsb", member_file(format::kFamilyQsb));
        EXPECT_EQ(failure({member}), row.message);
    }
}

}  // namespace
}  // namespace qenc::cli::test
