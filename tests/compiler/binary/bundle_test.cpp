/*
 * Packs small made-up members into bundles and reads the bytes back at fixed offsets, which pins
 * the file layout, the two checksums and the order in which bad input is refused. A bundle is a
 * 32-byte header, a table of 24-byte entries and then the member data, with zero bytes in the
 * gaps. The content id at offset 24 has to be settled before the file checksum at offset 12, since
 * the checksum covers it. The last tests go through the requirements wrapper, which may add a
 * member of its own before packing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binary/bundle.hpp"
#include "core/crc32.hpp"
#include "requirements/bundle.hpp"
#include "requirements/requirements.hpp"
#include "support/le.hpp"

namespace qenc::binary {
namespace {

using Bytes = std::vector<std::uint8_t>;

using qenc::test::u16_at;
using qenc::test::u32_at;
using qenc::test::set_u32;

// A member of `size` bytes whose header carries the given ids; the bytes
// after the header are a pattern so misplaced copies show.
BundleMember member(std::string name, std::uint16_t kind, std::uint16_t id, std::size_t size,
                    std::uint32_t profile = 77, std::uint32_t content = 0xC0DE0000u) {
    // Starting from zeros keeps the header bytes that are not set below at zero, so tests can
    // switch on a single field.
    Bytes data(size, 0);
    const char magic[] = "QSB1";
    // The second bound lets a size below four, even zero, produce a truncated member instead of
    // writing past the end.
    for (std::size_t i = 0; i < 4 && i < size; ++i) data[i] = static_cast<std::uint8_t>(magic[i]);
    // The two ids end at byte 28, so shorter members go without them. A 31-byte member has both
    // ids and is still too small, because the header takes 32 bytes.
    if (size >= 28) {
        set_u32(data, 20, profile);
        set_u32(data, 24, content + id);
    }
    // The kind shifts the pattern, so members of different kinds differ at the same position: byte
    // 32 is 226 for kind 1 and 227 for kind 2.
    for (std::size_t i = 32; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + kind + 1);
    return BundleMember{std::move(name), std::move(data), kind, id};
}

// Works on a copy, so the caller's bytes stay as they are. The checksum cannot cover its own
// value, so its four bytes count as zero.
std::uint32_t recomputed_crc(Bytes b) {
    for (std::size_t i = 12; i < 16; ++i) b.at(i) = 0;
    return crc32::of(b);
}

// The bundle's content id: everything after the header with the entry table zeroed.
std::uint32_t recomputed_content_id(Bytes b) {
    // The member count at offset 16 gives the length of the table: one member ends it at 32 + 24 =
    // 56, two at 80.
    const std::size_t table_end = 32 + 24 * u16_at(b, 16);
    for (std::size_t i = 32; i < table_end; ++i) b.at(i) = 0;
    return crc32::of(std::span<const std::uint8_t>(b).subspan(32));
}

// Kind and id are 16-bit in the file and widened here. Two of those and five 32-bit fields make up
// the 24 bytes of an entry.
struct Entry {
    std::uint32_t kind, id, offset, size, content_id, name_hash, reserved;
};
Entry entry_at(const Bytes& b, std::size_t i) {
    const std::size_t base = 32 + 24 * i;
    return {u16_at(b, base),          u16_at(b, base + 2),      u32_at(b, base + 4), u32_at(b, base + 8),
            u32_at(b, base + 12),     u32_at(b, base + 16),     u32_at(b, base + 20)};
}

class BundleTest : public ::testing::Test {};

TEST_F(BundleTest, OneMemberLayout) {
    // The table ends at 56, the data starts at the next multiple of 64, and 64 + 100 gives the 164
    // bytes expected below.
    const std::vector<BundleMember> members{member("scene.qsb", 1, 0, 100)};
    auto file = build_bundle(members, 1, 2);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const Bytes& f = *file;
    ASSERT_EQ(f.size(), 164u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "QENB");
    EXPECT_EQ(u16_at(f, 4), 1u);
    EXPECT_EQ(u16_at(f, 6), 2u);
    EXPECT_EQ(u32_at(f, 8), 164u);
    EXPECT_EQ(u16_at(f, 16), 1u);
    EXPECT_EQ(u16_at(f, 18), 0u);
    EXPECT_EQ(u32_at(f, 20), 77u);
    EXPECT_EQ(u32_at(f, 28), 0u);
    for (std::size_t i = 56; i < 64; ++i) EXPECT_EQ(f[i], 0) << "gap byte " << i;
    EXPECT_EQ(Bytes(f.begin() + 64, f.end()), members[0].data);

    // Computes the content id by hand, apart from the helper. The copy starts after the header, so
    // the single entry is its first 24 bytes.
    Bytes zeroed_table(f.begin() + 32, f.end());
    std::fill(zeroed_table.begin(), zeroed_table.begin() + 24, 0);
    EXPECT_EQ(u32_at(f, 24), crc32::of(zeroed_table));
    // The entry is not all zero, so hashing the table as it stands gives another value. This
    // catches a builder that forgets to blank it.
    EXPECT_NE(u32_at(f, 24), crc32::of(std::span<const std::uint8_t>(f).subspan(32)));
    EXPECT_EQ(u32_at(f, 12), recomputed_crc(f));

    const Entry e = entry_at(f, 0);
    EXPECT_EQ(e.kind, 1u);
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.offset, 64u);
    EXPECT_EQ(e.size, 100u);
    EXPECT_EQ(e.content_id, 0xC0DE0000u);
    EXPECT_EQ(e.name_hash, crc32::of("scene.qsb"));
    EXPECT_EQ(e.reserved, 0u);
}

TEST_F(BundleTest, MembersStartOnSixtyFourByteBoundaries) {
    struct Row {
        std::vector<std::size_t> sizes;
        std::vector<std::uint32_t> offsets;
        std::size_t total;
    };
    // In the first row two entries end at 80, so data starts at 128; 128 + 100 = 228 rounds up to
    // 256, and 256 + 40 = 296. The file ends with the last member's data and is not padded to a
    // boundary.
    const std::vector<Row> rows = {
        {{100, 40}, {128, 256}, 296},
        {{64, 40}, {128, 192}, 232},  // a member of whole blocks is followed directly
        {{32, 33, 40}, {128, 192, 256}, 296},
    };
    for (const Row& row : rows) {
        std::vector<BundleMember> members;
        for (std::size_t i = 0; i < row.sizes.size(); ++i) {
            members.push_back(member("m" + std::to_string(i), 2, static_cast<std::uint16_t>(i), row.sizes[i]));
        }
        auto file = build_bundle(members, 1, 2);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        const Bytes& f = *file;
        ASSERT_EQ(f.size(), row.total);
        EXPECT_EQ(u32_at(f, 8), row.total);
        // Starting at the end of the table makes the first pass check the padding between the
        // table and the first member as well.
        std::size_t previous_end = 32 + 24 * members.size();
        for (std::size_t i = 0; i < members.size(); ++i) {
            const Entry e = entry_at(f, i);
            EXPECT_EQ(e.offset, row.offsets[i]);
            EXPECT_EQ(e.size, row.sizes[i]);
            EXPECT_EQ(e.id, i);
            EXPECT_EQ(e.content_id, 0xC0DE0000u + i);
            EXPECT_EQ(Bytes(f.begin() + e.offset, f.begin() + e.offset + e.size), members[i].data);
            for (std::size_t g = previous_end; g < e.offset; ++g) EXPECT_EQ(f[g], 0) << "gap byte " << g;
            previous_end = e.offset + e.size;
        }
        EXPECT_EQ(u32_at(f, 24), recomputed_content_id(f));
        EXPECT_EQ(u32_at(f, 12), recomputed_crc(f));
    }
}

TEST_F(BundleTest, NameHashesComeFromTheCallerOrTheName) {
    const std::vector<BundleMember> members{member("images.qrb", 2, 0, 40), member("font.qfb", 3, 0, 40)};
    auto by_name = build_bundle(members, 1, 2);
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(entry_at(*by_name, 0).name_hash, crc32::of("images.qrb"));
    EXPECT_EQ(entry_at(*by_name, 1).name_hash, crc32::of("font.qfb"));

    // Values unrelated to the names show that given hashes are stored unchanged and matched to
    // members by position.
    const std::vector<std::uint32_t> hashes{0xDEADBEEFu, 5};
    auto given = build_bundle_with_name_hashes(members, 1, 2, hashes);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(entry_at(*given, 0).name_hash, 0xDEADBEEFu);
    EXPECT_EQ(entry_at(*given, 1).name_hash, 5u);
    EXPECT_EQ(u32_at(*given, 12), recomputed_crc(*given));
    // Name hashes live in the entry table, which the content id does not see.
    EXPECT_EQ(u32_at(*given, 24), u32_at(*by_name, 24));
}

TEST_F(BundleTest, MemberDebugFlagsDoNotReachTheBundle) {
    std::vector<BundleMember> members{member("a", 1, 0, 40)};
    // Offset 18 is a 16-bit field in the bundle header too, and it must stay zero there whatever a
    // member has at the same place.
    members[0].data[18] = 1;
    auto file = build_bundle(members, 1, 2);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(u16_at(*file, 18), 0u);
}

TEST_F(BundleTest, ChecksRunInOrder) {
    struct Row {
        const char* what;
        std::vector<BundleMember> members;
        std::optional<std::vector<std::uint32_t>> hashes;
        BinaryErrorKind kind;
        std::string message;
    };
    // Rows with two faults show the order: the hash count, then an empty list, then each member's
    // size before its kind and id pair. Profiles are compared after that, since a duplicate in the
    // third member wins over a mismatch already present in the second.
    const std::vector<Row> rows = {
        {"hash count before duplicates",
         {member("a", 1, 0, 40), member("b", 1, 0, 40)},
         std::vector<std::uint32_t>{1, 2, 3},
         BinaryErrorKind::InvalidNameHashCount,
         "bundle name hash count does not match member count"},
        {"hash count before empty",
         {},
         std::vector<std::uint32_t>{1},
         BinaryErrorKind::InvalidNameHashCount,
         "bundle name hash count does not match member count"},
        {"empty with empty hashes", {}, std::vector<std::uint32_t>{}, BinaryErrorKind::EmptyBundle,
         "bundle requires at least one member"},
        {"empty", {}, std::nullopt, BinaryErrorKind::EmptyBundle, "bundle requires at least one member"},
        {"duplicate pair",
         {member("a", 1, 0, 40), member("b", 2, 0, 40), member("c", 1, 0, 40)},
         std::nullopt,
         BinaryErrorKind::DuplicateBundleMember,
         "duplicate bundle member kind=1 id=0"},
        {"mixed profiles",
         {member("a", 1, 0, 40, 7), member("b", 1, 1, 40, 3), member("c", 2, 0, 40, 7)},
         std::nullopt,
         BinaryErrorKind::MixedProfiles,
         "members target different profiles: [3, 7]"},
        {"duplicate wins over mixed profiles",
         {member("a", 1, 0, 40, 7), member("b", 1, 1, 40, 3), member("c", 1, 1, 40, 9)},
         std::nullopt,
         BinaryErrorKind::DuplicateBundleMember,
         "duplicate bundle member kind=1 id=1"},
        {"short member",
         {member("a", 1, 0, 40), member("tiny.qsb", 1, 1, 31)},
         std::nullopt,
         BinaryErrorKind::MemberTooSmall,
         "tiny.qsb: too small for a container header"},
        {"short member is read before its pair is checked",
         {member("a", 1, 0, 40), member("tiny.qsb", 1, 0, 24)},
         std::nullopt,
         BinaryErrorKind::MemberTooSmall,
         "tiny.qsb: too small for a container header"},
        {"empty member", {member("void", 1, 0, 0)}, std::nullopt, BinaryErrorKind::MemberTooSmall,
         "void: too small for a container header"},
    };
    for (const Row& row : rows) {
        // Unset means that the names are hashed. A given but empty list is different: it has to
        // match the member count, which it does for no members, so that row goes on to the
        // empty-bundle error.
        std::optional<std::span<const std::uint32_t>> hashes;
        if (row.hashes) hashes = std::span<const std::uint32_t>(*row.hashes);
        auto file = build_bundle_with_name_hashes(row.members, 1, 2, hashes);
        ASSERT_FALSE(file.has_value()) << row.what;
        EXPECT_EQ(file.error().kind, row.kind) << row.what;
        EXPECT_EQ(file.error().message, row.message) << row.what;
    }
}

TEST_F(BundleTest, MixedProfilesListsDistinctIdsAscending) {
    // The profiles 7, 3, 7 must come back as 3, 7: sorted, with the repeat dropped.
    const std::vector<BundleMember> members{member("a", 1, 0, 40, 7), member("b", 1, 1, 40, 3),
                                            member("c", 1, 2, 40, 7)};
    auto file = build_bundle(members, 1, 2);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().profile_ids, (std::vector<std::uint32_t>{3, 7}));
}

TEST_F(BundleTest, MoreThan65535MembersFailOnTheCountField) {
    std::vector<BundleMember> members;
    members.reserve(65536);
    // The ids run from 0 to 65535 under one kind, so no pair repeats and the duplicate check
    // passes. The count of 65536 is then one more than its 16-bit field can hold. At 32 bytes the
    // members are as small as a header allows.
    for (std::uint32_t i = 0; i < 65536; ++i) members.push_back(member("m", 1, static_cast<std::uint16_t>(i), 32));
    auto file = build_bundle(members, 1, 2);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind, BinaryErrorKind::IntegerRange);
    EXPECT_EQ(file.error().message, "field value must fit in 16 bits");
}

TEST_F(BundleTest, RequirementsMemberIsAppendedWhenMissing) {
    const std::vector<BundleMember> members{member("scene.qsb", 1, 0, 100, 0x1234), member("images.qrb", 2, 0, 50, 0x1234)};
    requirements::BundleRequirements needs;
    needs.scene_count = 1;
    needs.list_count = 2;
    auto file = requirements::build_bundle_with_requirements(members, 1, 4, needs);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const Bytes& f = *file;
    ASSERT_EQ(u16_at(f, 16), 3u);
    const Entry e = entry_at(f, 2);
    EXPECT_EQ(e.kind, 5u);
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.size, 80u);
    EXPECT_EQ(e.name_hash, crc32::of("nox_qen_requirements.qsr"));
    // The appended member is built with the profile of the given members, 0x1234. Any other
    // profile would make the bundle fail its own check for mixed profiles.
    const auto expected = requirements::build_member(0x1234, needs);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(Bytes(f.begin() + e.offset, f.begin() + e.offset + e.size), *expected);
    EXPECT_EQ(e.content_id, u32_at(*expected, 24));
    EXPECT_EQ(u32_at(f, 20), 0x1234u);
    EXPECT_EQ(members.size(), 2u);

    // A list that already carries one is packed as it is.
    std::vector<BundleMember> with_own = members;
    // The kind 5 alone marks the member as present; its id is 3, not the 0 of an appended one.
    // `needs` is then ignored, and the output equals a plain build byte for byte.
    with_own.push_back(member("own.qsr", 5, 3, 80, 0x1234));
    auto kept = requirements::build_bundle_with_requirements(with_own, 1, 4, needs);
    auto plain = build_bundle(with_own, 1, 4);
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*kept, *plain);
}

TEST_F(BundleTest, RequirementsFailures) {
    requirements::BundleRequirements too_many;
    // One more than the largest 16-bit value, so the requirements member cannot be built and the
    // error comes before any packing.
    too_many.scene_count = 65536;
    struct Row {
        const char* what;
        std::vector<BundleMember> members;
        requirements::BundleRequirements needs;
        BinaryErrorKind kind;
        std::string message;
    };
    // The wrapper reads the profile from the first member's header, so an empty list and a first
    // member of 20 bytes, which ends just where the profile begins, must be refused before that
    // read.
    const std::vector<Row> rows = {
        {"empty", {}, {}, BinaryErrorKind::EmptyBundle, "bundle requires at least one member"},
        {"field too wide", {member("a", 1, 0, 40)}, too_many, BinaryErrorKind::Requirements,
         "invalid requirements member: requirements field scene_count does not fit its ABI width"},
        {"short first member", {member("tiny", 1, 0, 20)}, {}, BinaryErrorKind::MemberTooSmall,
         "tiny: too small for a container header"},
        // The appended member carries the first member's profile, so a
        // disagreeing later member still fails the profile check.
        {"mixed profiles", {member("a", 1, 0, 40, 1), member("b", 1, 1, 40, 2)}, {},
         BinaryErrorKind::MixedProfiles, "members target different profiles: [1, 2]"},
    };
    for (const Row& row : rows) {
        auto file = requirements::build_bundle_with_requirements(row.members, 1, 2, row.needs);
        ASSERT_FALSE(file.has_value()) << row.what;
        EXPECT_EQ(file.error().kind, row.kind) << row.what;
        EXPECT_EQ(file.error().message, row.message) << row.what;
    }
}

}  // namespace
}  // namespace qenc::binary
