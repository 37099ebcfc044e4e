/*
 * Exercises the bundle writer and the bundle verifier against each other: a fixture builds a valid
 * three-member bundle in memory, tests edit copies of its bytes, and each copy goes through a
 * temporary file into verify_bundle. Edits use field offsets taken from the format layout, so the
 * tests follow a layout change. After an edit the stored sums have to be brought up to date,
 * content id first and checksum last, or the verifier stops at a sum instead of at the field under
 * test. Expected results are complete error messages including the path, which also pins down the
 * order of the verifier's checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "binary/bundle.hpp"
#include "binary/verify.hpp"
#include "core/crc32.hpp"
#include "format/layout.hpp"
#include "requirements/bundle.hpp"
#include "support/le.hpp"
#include "support/member_files.hpp"

namespace qenc::binary {
namespace {

namespace fs = std::filesystem;

using qenc::test::Bytes;
using qenc::test::member_file;
using qenc::test::set_u16;
using qenc::test::set_u32;
using qenc::test::TempDir;
using qenc::test::u16_at;
using qenc::test::u32_at;

const format::Layouts& layout() { return format::layouts(); }
const auto& header() { return layout().common.file_header; }
const auto& entry_layout() { return layout().bundle.bundle_entry; }
const auto& kind() { return layout().bundle.member_kind; }
std::uint16_t u16(std::uint32_t code) { return static_cast<std::uint16_t>(code); }

// The record fields of these layouts are two or four bytes wide.
std::uint32_t get(const Bytes& b, std::size_t base, const format::RecordField& f) {
    // The offset is relative to base, so the same field description serves the bundle's own header
    // (base 0), an entry record (base entry(i)) and the header inside a member (base is the
    // member's offset).
    return f.width == 2 ? u16_at(b, base + f.offset) : u32_at(b, base + f.offset);
}
void put(Bytes& b, std::size_t base, const format::RecordField& f, std::uint32_t value) {
    // A two-byte field keeps only the low 16 bits of the value, so a row that writes version + 1
    // relies on the sum still fitting in 16 bits.
    if (f.width == 2) {
        set_u16(b, base + f.offset, static_cast<std::uint16_t>(value));
    } else {
        set_u32(b, base + f.offset, value);
    }
}

// Entry records follow the header directly and have a fixed size. Passing the number of members
// gives the offset just past the table, which is how the padding test finds its first byte.
std::size_t entry(std::size_t i) { return header().size_bytes + i * entry_layout().size_bytes; }

// The header's content id as the writer computes it: the bytes after the
// header with the entry table counted as zeros.
void fix_content_id(Bytes& b) {
    // Works on a copy because the zeroing below is only for the sum; the entry table in b has to
    // keep its edited values.
    Bytes content(b.begin() + header().size_bytes, b.end());
    // The count comes from the edited bytes, not from the fixture, so a row that changes
    // section_count also changes how much is zeroed. The std::size_t factor makes the product
    // wider than 32 bits on 64-bit targets.
    const std::size_t table = get(b, 0, header().section_count) * std::size_t{entry_layout().size_bytes};
    // The clamp keeps the fill inside the copy when the count claims a longer table than there are
    // bytes. With a count of zero nothing is filled.
    std::fill_n(content.begin(), std::min(table, content.size()), std::uint8_t{0});
    put(b, 0, header().content_id, crc32::of(content));
}

// Stores the checksum a writer would store for the edited bytes.
void fix_crc(Bytes& b) {
    // The checksum covers the whole file, its own field included, and that field counts as zero.
    // Without this line the old checksum would go into the new sum and the result would not match.
    // Call this after the last edit, since a later change makes the stored value stale.
    put(b, 0, header().crc32, 0);
    put(b, 0, header().crc32, crc32::of(b));
}

// Holds the valid bundle that tests copy and damage. The helpers that return offsets read this
// intact copy, so they keep giving the original positions while a test edits its own bytes.
class VerifyBundleTest : public ::testing::Test {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    TempDir dir;
    std::vector<BundleMember> members;
    Bytes bundle;

    // Builds one member of kind qsb and two of kind qfb. The two fonts share a kind and differ in
    // id, 0 and 1, so the duplicate test needs to change only one id. All three are made for
    // profile 7, which the profile rows then contradict with 8.
    void SetUp() override {
        // Sizes that leave alignment padding between members.
        members.push_back({"home.qsb", member_file(format::kFamilyQsb, 7, 0x1001, 13), u16(kind().qsb), 0});
        members.push_back({"font0.qfb", member_file(format::kFamilyQfb, 7, 0x2002, 5), u16(kind().qfb), 0});
        members.push_back({"font1.qfb", member_file(format::kFamilyQfb, 7, 0x3003, 30), u16(kind().qfb), 1});
        auto built = build_bundle(members, version_major(), version_minor());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // empty bundle.
        ASSERT_TRUE(built.has_value()) << built.error().message;
        bundle = *built;
    }

    static std::uint16_t version_major() { return format::version_major(layout().bundle.version); }
    static std::uint16_t version_minor() { return format::version_minor(layout().bundle.version); }

    std::uint32_t member_offset(std::size_t i) const { return get(bundle, entry(i), entry_layout().offset); }
    // This is the end of the member's data without the padding after it, so member_end(i) is the
    // first padding byte whenever the next member starts later.
    std::uint32_t member_end(std::size_t i) const { return member_offset(i) + get(bundle, entry(i), entry_layout().size); }

    // The verifier takes a path, so the bytes go to disk first. The file name has to stay the same
    // as in at_path, because the expected messages contain the full path.
    std::expected<VerifiedBundle, BinaryError> verify(const Bytes& bytes) {
        return verify_bundle(dir.write("b.qenb", bytes));
    }
    // If verification unexpectedly succeeds, the failure is recorded here and an empty string is
    // returned. The caller's comparison then fails as well, instead of the test reading an error
    // that does not exist.
    std::string failure(const Bytes& bytes) {
        auto r = verify(bytes);
        EXPECT_FALSE(r.has_value());
        return r ? std::string() : r.error().message;
    }
    std::string at_path(std::string_view problem) const {
        return fmt::format("{}: {}", (dir / "b.qenb").string(), problem);
    }
};

TEST_F(VerifyBundleTest, ReadsBackWhatTheWriterWrote) {
    // The last member ends exactly at the end of the file.
    ASSERT_EQ(member_end(members.size() - 1), bundle.size());
    auto v = verify(bundle);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ(v->version_major, version_major());
    EXPECT_EQ(v->version_minor, version_minor());
    ASSERT_EQ(v->members.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        EXPECT_EQ(v->members[i].kind, members[i].kind);
        EXPECT_EQ(v->members[i].id, members[i].id);
        // The expected id is read from the member's own header, since the entry record repeats
        // that value and the two have to agree.
        EXPECT_EQ(v->members[i].content_id, get(members[i].data, 0, header().content_id));
        // The comparison goes through the CRC-32 of the name, because the verified member is
        // identified by a hash and not by the text passed to the writer.
        EXPECT_EQ(v->members[i].name_hash, crc32::of(std::string_view(members[i].name)));
        EXPECT_EQ(v->members[i].data, members[i].data);
    }
}

TEST_F(VerifyBundleTest, AcceptsWhatEveryBundleWriterProduces) {
    const auto& variants = layout().bundle.variants;
    // Each row is one way of producing a bundle: the members, the packed version to write, and
    // whether the requirements builder is used in place of the plain one.
    struct Row {
        const char* label;
        std::vector<BundleMember> members;
        std::uint32_t version;
        bool with_requirements;
    };
    // Members of exactly 64 bytes follow each other with no padding at all.
    const std::vector<BundleMember> tight{
        {"a.qrb", member_file(format::kFamilyQrb, 7, 0xA, 16), u16(kind().qrb), 0},
        {"b.qmd", member_file(format::kFamilyQmd, 7, 0xB, 16), u16(kind().qmd), 0},
    };
    // Only the first member's size matters for this property: if it is a multiple of the
    // alignment, the second member can start right where the first ends.
    ASSERT_EQ(tight[0].data.size() % layout().bundle.layout.member_alignment, 0u);
    const std::vector<Row> rows{
        {"external animation version", members, variants.external_animation, false},
        {"deployable version", members, variants.deployable, false},
        {"requirements member", members, layout().bundle.version, true},
        {"members without padding", tight, layout().bundle.version, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto major = format::version_major(row.version);
        const auto minor = format::version_minor(row.version);
        auto built = row.with_requirements
                         ? requirements::build_bundle_with_requirements(row.members, major, minor, {})
                         : build_bundle(row.members, major, minor);
        ASSERT_TRUE(built.has_value()) << built.error().message;
        auto v = verify(*built);
        ASSERT_TRUE(v.has_value()) << v.error().message;
        EXPECT_EQ(v->version_minor, minor);
        // The requirements builder adds one member of its own, so the three fixture members come
        // back as four; the check below shows that it is placed last.
        EXPECT_EQ(v->members.size(), row.members.size() + (row.with_requirements ? 1 : 0));
        if (row.with_requirements) {
            EXPECT_EQ(v->members.back().kind, kind().requirements);
        }
    }
}

TEST_F(VerifyBundleTest, AnyChangedByteFailsTheChecksum) {
    // Without padding, member_end(0) would be the first byte of member 1, and the list below would
    // no longer cover a padding byte.
    ASSERT_LT(member_end(0), member_offset(1)) << "the fixture must have padding between members";
    // The picks spread over the file: header bytes, the first and fourth bytes from the start of
    // the checksum field, an entry record, a padding byte and the last byte of the last member.
    const std::vector<std::size_t> offsets{4, header().crc32.offset, header().crc32.offset + 3, entry(1) + 2,
                                           member_end(0), bundle.size() - 1};
    for (const std::size_t at : offsets) {
        SCOPED_TRACE(at);
        Bytes changed = bundle;
        // Flipping one bit guarantees that the byte differs whatever its value was. The checksum
        // is deliberately left stale; the changed padding byte must therefore be reported as a
        // checksum mismatch and not as non-zero padding, which shows that the checksum is tested
        // earlier.
        changed[at] ^= 0x40;
        EXPECT_EQ(failure(changed), at_path("crc32 mismatch"));
    }
}

TEST_F(VerifyBundleTest, StructuralFailures) {
    Bytes raised_count = bundle;
    // A table of 200 entries does not fit in the file. The content id is not recomputed here,
    // although the count decides how many bytes it treats as zeros, so the bounds check has to
    // come before the content id check.
    put(raised_count, 0, header().section_count, 200);
    fix_crc(raised_count);

    Bytes past_end = bundle;
    // The last member ends exactly at the end of the file, so one extra byte in its size is the
    // smallest edit that crosses the boundary.
    put(past_end, entry(2), entry_layout().size, get(past_end, entry(2), entry_layout().size) + 1);
    fix_crc(past_end);

    // Bounds come before the other fields: a wrong total size does not hide them.
    Bytes past_end_and_size = past_end;
    put(past_end_and_size, 0, header().total_size, 1);
    fix_crc(past_end_and_size);

    Bytes huge = bundle;  // a sum that would wrap in 32 bits
    put(huge, entry(1), entry_layout().offset, 0xFFFFFFFFu);
    put(huge, entry(1), entry_layout().size, 0xFFFFFFFFu);
    fix_crc(huge);

    Bytes wrong_magic = bundle;
    wrong_magic[0] = 'X';
    fix_crc(wrong_magic);

    struct Row {
        const char* label;
        Bytes bytes;
        std::string message;
    };
    // The short inputs are one byte and one less than the header size, the latter being the
    // largest length that must still be refused as too small. The scene row passes a whole member
    // file as if it were a bundle, so it is the magic that gives it away.
    const std::vector<Row> rows{
        {"one byte", Bytes{'Q'}, at_path("too small for a QENB header")},
        {"header minus one", Bytes(bundle.begin(), bundle.begin() + header().size_bytes - 1),
         at_path("too small for a QENB header")},
        {"scene member", members[0].data, at_path("not a QENB bundle")},
        {"wrong magic", wrong_magic, at_path("not a QENB bundle")},
        {"raised count", raised_count, at_path("entry table is out of bounds")},
        {"member past the end", past_end, at_path("member 2 is out of bounds")},
        {"member past the end and wrong size", past_end_and_size, at_path("member 2 is out of bounds")},
        {"wrapping bounds", huge, at_path("member 1 is out of bounds")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(failure(row.bytes), row.message);
    }
}

// Each row breaks one field of a valid bundle and recomputes the checksum
// (and the content id, unless the row is about it), so that only the check
// of that field can refuse the file.
TEST_F(VerifyBundleTest, EveryFieldTheWriterFixesIsChecked) {
    const std::size_t length = bundle.size();
    const std::uint32_t first = member_offset(0);
    const std::uint32_t second = member_offset(1);
    const std::uint32_t third = member_offset(2);
    // One past the last entry record, so this is the offset of the first padding byte before
    // member 0.
    const std::size_t table_end = entry(members.size());
    const std::uint32_t alignment = layout().bundle.layout.member_alignment;
    const std::uint32_t stored_content = get(bundle, 0, header().content_id);
    const std::uint32_t second_content = get(bundle, entry(1), entry_layout().content_id);
    // The padding rows write to table_end and to second - 1. These two assertions make sure that
    // both are padding bytes; otherwise the edits would damage an entry or a member and produce a
    // different message.
    ASSERT_LT(table_end, first) << "the fixture must have padding after the entry table";
    ASSERT_LT(member_end(0), second) << "the fixture must have padding between members";

    struct Row {
        const char* label;
        // The lambdas capture the locals above by reference, which works because the rows are used
        // up before the test returns.
        std::function<void(Bytes&)> corrupt;
        std::string problem;
        // Recomputing the content id is the default because edits after the header can change it.
        // Only the row that tests the content id turns this off, or its edit would be overwritten
        // before verification.
        bool fix_content = true;
    };
    // Neighbouring rows separate checks that lie close together. For example, one row puts member
    // 2 on member 1 and another puts it on member 0, so comparing with the previous member alone
    // would not produce both messages. Edits that move a member keep it aligned, except in the
    // alignment row.
    const std::vector<Row> rows{
        {"total size", [&](Bytes& b) { put(b, 0, header().total_size, static_cast<std::uint32_t>(length + 1)); },
         fmt::format("total_size {} differs from the file length {}", length + 1, length)},
        {"trailing bytes",
         [&](Bytes& b) {
             // The appended bytes are zero and total_size is raised to the new length below, so
             // the only thing left to object to is that data continues after the last member.
             b.resize(length + 5, 0);
             put(b, 0, header().total_size, static_cast<std::uint32_t>(b.size()));
         },
         "5 bytes follow the last member"},
        {"unknown major version", [&](Bytes& b) { put(b, 0, header().version_major, version_major() + 1); },
         fmt::format("unknown QENB version {}.{}", version_major() + 1, version_minor())},
        {"minor version below the base", [&](Bytes& b) { put(b, 0, header().version_minor, version_minor() - 1); },
         fmt::format("unknown QENB version {}.{}", version_major(), version_minor() - 1)},
        {"minor version past the newest variant",
         [&](Bytes& b) {
             // The deployable variant's minor version is itself accepted, as the writer test
             // shows, so adding one gives the first value above the accepted range.
             put(b, 0, header().version_minor, format::version_minor(layout().bundle.variants.deployable) + 1);
         },
         fmt::format("unknown QENB version {}.{}", version_major(),
                     format::version_minor(layout().bundle.variants.deployable) + 1)},
        {"header flags", [&](Bytes& b) { put(b, 0, header().header_flags, 1); }, "header_flags is 1, expected 0"},
        {"header reserved", [&](Bytes& b) { put(b, 0, header().reserved, 7); },
         "reserved header field is 7, expected 0"},
        {"no members",
         [&](Bytes& b) {
             // Cutting the file to its header removes the entry table too. The count and the total
             // size are set to match, which leaves a consistent file whose only problem is having
             // no members.
             b.resize(header().size_bytes);
             put(b, 0, header().section_count, 0);
             put(b, 0, header().total_size, static_cast<std::uint32_t>(b.size()));
         },
         "bundle has no members"},
        {"unknown member kind", [&](Bytes& b) { put(b, entry(1), entry_layout().kind, 9); }, "member 1 has unknown kind 9"},
        {"member kind 0", [&](Bytes& b) { put(b, entry(0), entry_layout().kind, 0); }, "member 0 has unknown kind 0"},
        {"duplicate kind and id", [&](Bytes& b) { put(b, entry(2), entry_layout().id, 0); },
         fmt::format("member 2 repeats kind {} id 0 of member 1", kind().qfb)},
        {"entry reserved", [&](Bytes& b) { put(b, entry(1), entry_layout().reserved, 5); },
         "member 1 entry reserved field is 5, expected 0"},
        {"member shorter than a file header",
         [&](Bytes& b) { put(b, entry(0), entry_layout().size, header().size_bytes - 1); },
         "member 0 is too small for a file header"},
        {"empty member", [&](Bytes& b) { put(b, entry(0), entry_layout().size, 0); },
         "member 0 is too small for a file header"},
        {"misaligned member", [&](Bytes& b) { put(b, entry(0), entry_layout().offset, first + 4); },
         fmt::format("member 0 offset {} is not a multiple of {}", first + 4, alignment)},
        {"member over the header", [&](Bytes& b) { put(b, entry(0), entry_layout().offset, 0); },
         "member 0 overlaps the file header"},
        {"member over the entry table", [&](Bytes& b) { put(b, entry(0), entry_layout().offset, first - alignment); },
         "member 0 overlaps the entry table"},
        {"member over the previous one", [&](Bytes& b) { put(b, entry(2), entry_layout().offset, second); },
         "member 2 overlaps member 1"},
        {"member over an earlier one", [&](Bytes& b) { put(b, entry(2), entry_layout().offset, first); },
         "member 2 overlaps member 0"},
        {"members out of order",
         [&](Bytes& b) {
             // Swaps the records of members 1 and 2 while their data stays in place. Both records
             // remain valid on their own; only the order is wrong, so member 1 now points at the
             // old start of member 2.
             std::swap_ranges(b.begin() + entry(1), b.begin() + entry(2), b.begin() + entry(2));
         },
         fmt::format("member 1 is at offset {}, expected {}", third, second)},
        {"gap wider than the alignment",
         [&](Bytes& b) {
             // Inserts one whole alignment unit of zeros in front of member 2 and moves its offset
             // by the same amount. The offset stays aligned and the padding stays zero, so nothing
             // but the width of the gap is wrong.
             b.insert(b.begin() + third, alignment, 0);
             put(b, entry(2), entry_layout().offset, third + alignment);
             put(b, 0, header().total_size, static_cast<std::uint32_t>(b.size()));
         },
         fmt::format("member 2 is at offset {}, expected {}", third + alignment, third)},
        {"padding after the entry table", [&](Bytes& b) { b[table_end] = 1; }, "padding before member 0 is not zero"},
        {"padding between members", [&](Bytes& b) { b[second - 1] = 0x80; }, "padding before member 1 is not zero"},
        {"entry kind disagrees with the magic", [&](Bytes& b) { put(b, entry(0), entry_layout().kind, kind().qrb); },
         fmt::format("member 0 has kind {} but its magic is that of kind {}", kind().qrb, kind().qsb)},
        {"member with a bad magic", [&](Bytes& b) { b[second] = 'X'; },
         fmt::format("member 1 has an unknown magic 0x{:08x}", (get(bundle, second, header().magic) & ~0xFFu) | 'X')},
        {"member that is a bundle", [&](Bytes& b) { put(b, second, header().magic, layout().bundle.magic); },
         fmt::format("member 1 has an unknown magic 0x{:08x}", layout().bundle.magic)},
        {"entry content id", [&](Bytes& b) { put(b, entry(1), entry_layout().content_id, second_content ^ 1); },
         fmt::format("member 1 content_id 0x{:08x} differs from its header's 0x{:08x}", second_content ^ 1,
                     second_content)},
        {"member for another profile", [&](Bytes& b) { put(b, second, header().target_profile_id, 8); },
         "member 1 targets profile 8 but the bundle targets 7"},
        {"bundle for another profile", [&](Bytes& b) { put(b, 0, header().target_profile_id, 8); },
         "member 0 targets profile 7 but the bundle targets 8"},
        {"header content id", [&](Bytes& b) { put(b, 0, header().content_id, stored_content ^ 1); },
         fmt::format("content_id 0x{:08x} differs from the computed 0x{:08x}", stored_content ^ 1, stored_content),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts from a new copy, so the damage done by one row cannot reach the next.
        Bytes b = bundle;
        row.corrupt(b);
        // The content id is stored in the header, which the checksum covers, so it has to be
        // written before fix_crc runs.
        if (row.fix_content) fix_content_id(b);
        fix_crc(b);
        EXPECT_EQ(failure(b), at_path(row.problem));
    }
}

TEST_F(VerifyBundleTest, EveryTruncationIsRejectedWithoutReadingPastTheEnd) {
    // Runs through every proper prefix, including the empty one, and stops before the full length
    // because the complete bundle is valid.
    for (std::size_t length = 0; length < bundle.size(); ++length) {
        SCOPED_TRACE(length);
        Bytes prefix(bundle.begin(), bundle.begin() + static_cast<std::ptrdiff_t>(length));
        // Shorter prefixes may not contain the checksum field, so writing it could go past the end
        // of the vector.
        if (length >= header().size_bytes) fix_crc(prefix);  // so the structural checks are reached
        const std::string message = failure(prefix);
        // The prefixes still carry the old total_size and content id, yet only size and bounds
        // messages are accepted, so those checks must come first. Dropping just the last byte, for
        // instance, has to give "member 2 is out of bounds".
        const bool expected = message == at_path("too small for a QENB header") ||
                              message == at_path("entry table is out of bounds") ||
                              message == at_path("member 0 is out of bounds") ||
                              message == at_path("member 1 is out of bounds") ||
                              message == at_path("member 2 is out of bounds");
        EXPECT_TRUE(expected) << message;
    }
}

TEST_F(VerifyBundleTest, UnreadableFileNamesThePath) {
    const fs::path missing = dir / "missing.qenb";
    auto v = verify_bundle(missing);
    ASSERT_FALSE(v.has_value());
    // The second half is the operating system's text for a missing file, so this expectation
    // depends on the POSIX wording.
    EXPECT_EQ(v.error().message, missing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace qenc::binary
