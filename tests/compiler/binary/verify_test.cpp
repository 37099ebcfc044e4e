#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "binary/bundle.hpp"
#include "binary/verify.hpp"
#include "core/crc32.hpp"
#include "support/le.hpp"
#include "support/member_files.hpp"

namespace qenc::binary {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeader = 32;
constexpr std::size_t kEntry = 24;

using qenc::test::Bytes;
using qenc::test::member_file;
using qenc::test::set_u16;
using qenc::test::set_u32;
using qenc::test::TempDir;
using qenc::test::u32_at;

// Stores the checksum a writer would store for the edited bytes.
void fix_crc(Bytes& b) {
    set_u32(b, 12, 0);
    set_u32(b, 12, crc32::of(b));
}

class VerifyBundleTest : public ::testing::Test {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    TempDir dir;
    std::vector<BundleMember> members;
    Bytes bundle;

    void SetUp() override {
        // Sizes that leave alignment padding between members.
        members.push_back({"home.qsb", member_file(format::kFamilyQsb, 7, 0x1001, 13), 1, 0});
        members.push_back({"font0.qfb", member_file(format::kFamilyQfb, 7, 0x2002, 5), 3, 0});
        members.push_back({"font1.qfb", member_file(format::kFamilyQfb, 7, 0x3003, 30), 3, 1});
        auto built = build_bundle(members, 1, 2);
        ASSERT_TRUE(built.has_value()) << built.error().message;
        bundle = *built;
    }

    std::expected<VerifiedBundle, BinaryError> verify(const Bytes& bytes) {
        return verify_bundle(dir.write("b.qenb", bytes), spec);
    }
    std::string failure(const Bytes& bytes) {
        auto r = verify(bytes);
        EXPECT_FALSE(r.has_value());
        return r ? std::string() : r.error().message;
    }
    std::string at_path(std::string_view problem) const {
        return fmt::format("{}: {}", (dir / "b.qenb").string(), problem);
    }
    std::size_t entry(std::size_t i) const { return kHeader + i * kEntry; }
};

TEST_F(VerifyBundleTest, ReadsBackWhatTheWriterWrote) {
    auto v = verify(bundle);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ(v->version_major, 1);
    EXPECT_EQ(v->version_minor, 2);
    ASSERT_EQ(v->members.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        EXPECT_EQ(v->members[i].kind, members[i].kind);
        EXPECT_EQ(v->members[i].id, members[i].id);
        EXPECT_EQ(v->members[i].content_id, u32_at(members[i].data, 24));
        EXPECT_EQ(v->members[i].name_hash, crc32::of(std::string_view(members[i].name)));
        EXPECT_EQ(v->members[i].data, members[i].data);
    }
}

TEST_F(VerifyBundleTest, AnyChangedByteFailsTheChecksum) {
    const std::size_t first_end = u32_at(bundle, entry(0) + 4) + u32_at(bundle, entry(0) + 8);
    const std::size_t second_start = u32_at(bundle, entry(1) + 4);
    ASSERT_LT(first_end, second_start) << "the fixture must have padding between members";
    const std::vector<std::size_t> offsets{0 + 4, 12, 15, entry(1) + 2, first_end, bundle.size() - 1};
    for (const std::size_t at : offsets) {
        SCOPED_TRACE(at);
        Bytes changed = bundle;
        changed[at] ^= 0x40;
        EXPECT_EQ(failure(changed), at_path("crc32 mismatch"));
    }
}

TEST_F(VerifyBundleTest, StructuralFailures) {
    Bytes raised_count = bundle;
    set_u16(raised_count, 16, 200);
    fix_crc(raised_count);

    Bytes past_end = bundle;
    set_u32(past_end, entry(2) + 8, u32_at(past_end, entry(2) + 8) + 1);
    fix_crc(past_end);

    Bytes huge = bundle;  // a sum that would wrap in 32 bits
    set_u32(huge, entry(1) + 4, 0xFFFFFFFFu);
    set_u32(huge, entry(1) + 8, 0xFFFFFFFFu);
    fix_crc(huge);

    Bytes wrong_magic = bundle;
    wrong_magic[0] = 'X';
    fix_crc(wrong_magic);

    struct Row {
        const char* label;
        Bytes bytes;
        std::string message;
    };
    const std::vector<Row> rows{
        {"one byte", Bytes{'Q'}, at_path("too small for a QENB header")},
        {"header minus one", Bytes(bundle.begin(), bundle.begin() + kHeader - 1),
         at_path("too small for a QENB header")},
        {"scene member", members[0].data, at_path("not a QENB bundle")},
        {"wrong magic", wrong_magic, at_path("not a QENB bundle")},
        {"raised count", raised_count, at_path("entry table is out of bounds")},
        {"member past the end", past_end, at_path("member 2 is out of bounds")},
        {"wrapping bounds", huge, at_path("member 1 is out of bounds")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(failure(row.bytes), row.message);
    }
}

TEST_F(VerifyBundleTest, EveryTruncationIsRejectedWithoutReadingPastTheEnd) {
    for (std::size_t length = 0; length < bundle.size(); ++length) {
        SCOPED_TRACE(length);
        Bytes prefix(bundle.begin(), bundle.begin() + static_cast<std::ptrdiff_t>(length));
        if (length >= kHeader) fix_crc(prefix);  // so the structural checks are reached
        const std::string message = failure(prefix);
        const bool expected = message == at_path("too small for a QENB header") ||
                              message == at_path("entry table is out of bounds") ||
                              message == at_path("member 0 is out of bounds") ||
                              message == at_path("member 1 is out of bounds") ||
                              message == at_path("member 2 is out of bounds");
        EXPECT_TRUE(expected) << message;
    }
}

TEST_F(VerifyBundleTest, EmptyMemberAndMemberEndingAtTheFileEnd) {
    ASSERT_EQ(u32_at(bundle, entry(2) + 4) + u32_at(bundle, entry(2) + 8), bundle.size());
    Bytes empty = bundle;
    set_u32(empty, entry(0) + 8, 0);
    fix_crc(empty);
    auto v = verify(empty);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_TRUE(v->members[0].data.empty());
    EXPECT_EQ(v->members[2].data, members[2].data);
}

TEST_F(VerifyBundleTest, HeaderOnlyBundleWithoutMembers) {
    Bytes header(bundle.begin(), bundle.begin() + kHeader);
    set_u16(header, 16, 0);
    fix_crc(header);
    auto v = verify(header);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_TRUE(v->members.empty());
}

TEST_F(VerifyBundleTest, UnreadableFileNamesThePath) {
    const fs::path missing = dir / "missing.qenb";
    auto v = verify_bundle(missing, spec);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, missing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace qenc::binary
