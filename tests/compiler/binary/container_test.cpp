/*
 * Pins down the bytes that build_container lays out and the errors it gives, then the field-level
 * reads and writes and the lookup of a member's kind by its magic. The container tests build a
 * file in memory and read it back at literal offsets, so they notice when the writer's layout
 * moves. The write_field and read_field tests run on a small hand-built structure instead of the
 * built-in spec. classify_member first gets hand-made heads and then real output of
 * build_container, which ties the two together. The last test compares the text of BinaryError
 * values directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "binary/container.hpp"
#include "core/crc32.hpp"
#include "format/spec.hpp"
#include "support/le.hpp"

namespace qenc::binary {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Layout facts checked independently of the table the writer reads.
using qenc::test::u16_at;
using qenc::test::u32_at;

// What a reader does to verify a member: zero the crc field and CRC the rest.
std::uint32_t recomputed_crc(Bytes b) {
    // Bytes 12 to 15 hold the stored CRC, which cannot cover itself, so they count as zero. The
    // vector arrives by value, which keeps the caller's file unchanged, and at() throws if it has
    // fewer than 16 bytes.
    for (std::size_t i = 12; i < 16; ++i) b.at(i) = 0;
    return crc32::of(b);
}

// Bytes count up from seed + 1, so payload(3, 0x10) is 0x11, 0x12, 0x13. With the small sizes and
// seeds used here no byte is zero, which keeps payload distinguishable from zero padding; larger
// values would wrap at 256.
Bytes payload(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i + 1);
    return b;
}

// GoogleTest constructs the fixture anew for every test, so each one loads its own spec and
// nothing carries over between them.
class ContainerTest : public ::testing::Test {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    std::uint32_t qsb_magic() const { return spec.family(format::kFamilyQsb).magic_u32(); }
};

// With no sections there is no directory either, so the file is the fixed 32-byte header. The
// distinct argument values show which header offset each one lands in.
TEST_F(ContainerTest, NoSectionsIsAHeaderOnly) {
    auto file = build_container(qsb_magic(), 2, 7, 0xA1B2C3D4u, 0x01020304u, {}, false);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_EQ(file->size(), 32u);
    EXPECT_EQ(std::string(file->begin(), file->begin() + 4), "QSB1");
    EXPECT_EQ(u16_at(*file, 4), 2u);
    EXPECT_EQ(u16_at(*file, 6), 7u);
    // Offset 8 stores the size of the whole file with the header included, not the size of the
    // payloads.
    EXPECT_EQ(u32_at(*file, 8), 32u);
    EXPECT_EQ(u16_at(*file, 16), 0u);
    EXPECT_EQ(u16_at(*file, 18), 0u);
    EXPECT_EQ(u32_at(*file, 20), 0xA1B2C3D4u);
    EXPECT_EQ(u32_at(*file, 24), 0x01020304u);
    EXPECT_EQ(u32_at(*file, 28), 0u);
    // Checked against a CRC over the finished file, so it fails if any header byte is changed
    // after the CRC is stored.
    EXPECT_EQ(u32_at(*file, 12), recomputed_crc(*file));
}

// Two 16-byte directory entries follow the 32-byte header and end at 64, already a multiple of 4,
// so the first payload fills 64 to 73. Alignment 64 moves the second from 74 to 128, and its 5
// bytes end the file at 133.
TEST_F(ContainerTest, SectionsAreAlignedWithZeroGaps) {
    std::vector<ContainerSection> sections{
        {payload(10, 0x10), 4, 3, 0x0001, true},
        {payload(5, 0x80), 64, 1, 0x0102, false},
    };
    auto file = build_container(qsb_magic(), 2, 7, 1, 2, sections, false);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const Bytes& f = *file;
    ASSERT_EQ(f.size(), 133u);
    EXPECT_EQ(u32_at(f, 8), 133u);
    EXPECT_EQ(u16_at(f, 16), 2u);

    // Directory: type, flags, offset, size, count per entry.
    EXPECT_EQ(u16_at(f, 32), 0x0001u);
    // The last initializer of the section, true here and false for the second one, comes out as
    // the entry's flags value.
    EXPECT_EQ(u16_at(f, 34), 1u);
    EXPECT_EQ(u32_at(f, 36), 64u);
    EXPECT_EQ(u32_at(f, 40), 10u);
    EXPECT_EQ(u32_at(f, 44), 3u);
    // The second entry starts at 32 + 16 = 48 and repeats the field order of the first.
    EXPECT_EQ(u16_at(f, 48), 0x0102u);
    EXPECT_EQ(u16_at(f, 50), 0u);
    EXPECT_EQ(u32_at(f, 52), 128u);
    EXPECT_EQ(u32_at(f, 56), 5u);
    EXPECT_EQ(u32_at(f, 60), 1u);

    EXPECT_EQ(Bytes(f.begin() + 64, f.begin() + 74), sections[0].data);
    // Reading up to f.end() also shows that nothing is padded after the last payload.
    EXPECT_EQ(Bytes(f.begin() + 128, f.end()), sections[1].data);
    for (std::size_t i = 74; i < 128; ++i) EXPECT_EQ(f[i], 0) << "gap byte " << i;
    EXPECT_EQ(u32_at(f, 12), recomputed_crc(f));
}

// A section without bytes still has its offset rounded up, from 67 to 80 for alignment 16. The
// file is padded to that point although nothing follows, so the entry's offset equals the file
// size and stays within the file.
TEST_F(ContainerTest, EmptyPayloadStillGetsAnAlignedEntry) {
    std::vector<ContainerSection> sections{
        {payload(3, 0), 4, 1, 1, false},
        {{}, 16, 0, 2, false},
    };
    auto file = build_container(qsb_magic(), 1, 0, 0, 0, sections, false);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    // Directory ends at 64; the 3-byte payload ends at 67, the empty one sits at 80.
    EXPECT_EQ(u32_at(*file, 52), 80u);
    EXPECT_EQ(u32_at(*file, 56), 0u);
    EXPECT_EQ(file->size(), 80u);
    EXPECT_EQ(u32_at(*file, 12), recomputed_crc(*file));
}

// A section's content is its own data, then the borrowed bytes, then a count of zero bytes. The
// same three sections are built once in parts and once joined by hand, and both files must be
// identical.
TEST_F(ContainerTest, APayloadHandedOverInPartsIsLaidOutAsOne) {
    const Bytes borrowed = payload(6, 0x40);
    std::vector<ContainerSection> parts{
        {payload(3, 0x10), 4, 1, 1, false},
        {payload(2, 0x20), 16, 2, 2, true, borrowed, 5},
        {{}, 4, 0, 3, false, borrowed, 0},
    };
    // The first section has no extra parts and is reused; the two empty ones are placeholders
    // filled in below.
    std::vector<ContainerSection> whole{parts[0], {}, {}};
    whole[1] = {payload(2, 0x20), 16, 2, 2, true};
    whole[1].data.insert(whole[1].data.end(), borrowed.begin(), borrowed.end());
    // Growing the vector by 5 zeros mirrors the trailing zero count of the split form, giving 2 +
    // 6 + 5 = 13 bytes.
    whole[1].data.resize(whole[1].data.size() + 5, 0);
    whole[2] = {borrowed, 4, 0, 3, false};

    auto split = build_container(qsb_magic(), 2, 7, 1, 2, parts, false);
    auto joined = build_container(qsb_magic(), 2, 7, 1, 2, whole, false);
    ASSERT_TRUE(split.has_value()) << split.error().message;
    ASSERT_TRUE(joined.has_value()) << joined.error().message;
    // Comparing whole files covers the directory, the gaps and the CRC as well as the payloads.
    EXPECT_EQ(*split, *joined);
    // Directory ends at 80; the second section (2 + 6 + 5 bytes) sits at 96.
    EXPECT_EQ(u32_at(*split, 52), 96u);
    EXPECT_EQ(u32_at(*split, 56), 13u);
    EXPECT_EQ(split->size(), 118u);  // the third at 112, 6 bytes long
}

TEST_F(ContainerTest, DebugSwitchSetsTheHeaderFlag) {
    // Trying both values catches a flag that is stuck either way. The CRC is checked again because
    // the flags at offset 18 lie in the range it covers.
    for (const bool debug : {false, true}) {
        auto file = build_container(qsb_magic(), 2, 7, 0, 0, {}, debug);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(u16_at(*file, 18), debug ? 1u : 0u);
        EXPECT_EQ(u32_at(*file, 12), recomputed_crc(*file));
    }
}

TEST_F(ContainerTest, AlignmentMustBeAPowerOfTwoAtLeastFour) {
    struct Row {
        std::size_t alignment;
        bool ok;
    };
    // Zero has a row of its own because the usual n & (n - 1) test for a power of two would let it
    // through. 1 and 2 are powers of two below the minimum, while 6 and 12 are large enough but
    // not powers of two.
    const Row rows[] = {{0, false}, {1, false}, {2, false},  {3, false},  {12, false}, {6, false},
                        {4, true},  {8, true},  {16, true},  {32, true},  {64, true},  {4096, true}};
    for (const Row& row : rows) {
        std::vector<ContainerSection> sections{{payload(1, 0), row.alignment, 1, 1, false}};
        auto file = build_container(qsb_magic(), 2, 7, 0, 0, sections, false);
        EXPECT_EQ(file.has_value(), row.ok) << "alignment " << row.alignment;
        if (row.ok) {
            // Offset 36 is the payload offset in the first entry. One entry ends the directory at
            // 48, so alignment 32 gives 64 and alignment 4096 gives 4096.
            EXPECT_EQ(u32_at(*file, 36) % row.alignment, 0u);
        } else {
            EXPECT_EQ(file.error().kind, BinaryErrorKind::InvalidAlignment);
            EXPECT_EQ(file.error().message, "section alignment must be a power of two and at least 4");
        }
    }
}

// Each section is checked for alignment and then for a repeated type before the next one is looked
// at, and the first failure is reported. A second section with both faults therefore reports
// alignment, while a duplicate in second place wins over a bad alignment in third.
TEST_F(ContainerTest, SectionChecksRunInSectionOrder) {
    struct Row {
        const char* what;
        std::vector<ContainerSection> sections;
        BinaryErrorKind kind;
        std::string message;
    };
    // In the last row the alignment 2^32 is a valid power of two, so it passes that check.
    // Rounding the directory end at 48 up to it gives offset 4294967296, one more than a u32 can
    // hold, even though the payload is empty. The shift needs a 64-bit std::size_t.
    const std::vector<Row> rows = {
        {"duplicate id",
         {{{}, 4, 0, 7, false}, {{}, 8, 0, 7, false}},
         BinaryErrorKind::DuplicateSection,
         "section data must be uniquely typed; duplicate section 0x0007"},
        {"duplicate id in four hex digits",
         {{{}, 4, 0, 0xBEEF, false}, {{}, 4, 0, 0xBEEF, false}},
         BinaryErrorKind::DuplicateSection,
         "section data must be uniquely typed; duplicate section 0xbeef"},
        {"misaligned duplicate reports alignment",
         {{{}, 4, 0, 7, false}, {{}, 2, 0, 7, false}},
         BinaryErrorKind::InvalidAlignment,
         "section alignment must be a power of two and at least 4"},
        {"earlier duplicate before later misalignment",
         {{{}, 4, 0, 7, false}, {{}, 4, 0, 7, false}, {{}, 3, 0, 9, false}},
         BinaryErrorKind::DuplicateSection,
         "section data must be uniquely typed; duplicate section 0x0007"},
        {"offset beyond u32",
         {{{}, std::size_t{1} << 32, 0, 1, false}},
         BinaryErrorKind::ContainerTooLarge,
         "container size exceeds u32"},
    };
    for (const Row& row : rows) {
        auto file = build_container(qsb_magic(), 2, 7, 0, 0, row.sections, false);
        ASSERT_FALSE(file.has_value()) << row.what;
        EXPECT_EQ(file.error().kind, row.kind) << row.what;
        EXPECT_EQ(file.error().message, row.message) << row.what;
    }
}

TEST_F(ContainerTest, TooManySectionsFailOnTheSectionCountField) {
    std::vector<ContainerSection> sections(65536);
    // The 65536 indices use every u16 value exactly once, so no duplicate can be reported ahead of
    // the count error. The other members keep their defaults, whose alignment must be valid for
    // the smaller build below to succeed.
    for (std::size_t i = 0; i < sections.size(); ++i) sections[i].section_type = static_cast<std::uint16_t>(i);
    auto file = build_container(qsb_magic(), 2, 7, 0, 0, sections, false);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind, BinaryErrorKind::IntegerRange);
    EXPECT_EQ(file.error().what, "field value");
    EXPECT_EQ(file.error().bits, 16);
    EXPECT_EQ(file.error().message, "field value must fit in 16 bits");

    // Dropping one section leaves 65535, the largest count a u16 holds, so the limit is tested
    // from both sides.
    sections.pop_back();
    auto fits = build_container(qsb_magic(), 2, 7, 0, 0, sections, false);
    ASSERT_TRUE(fits.has_value()) << fits.error().message;
    EXPECT_EQ(u16_at(*fits, 16), 65535u);
}

// A record of every field shape the writers meet, including an 8-byte field
// and opaque runs with and without an explicit size.
format::Structure shapes() {
    format::Structure s;
    // Each row gives name, type, offset and explicit size. The fields are packed without padding:
    // h covers bytes 1 to 2, w 3 to 6, q 7 to 14 and blob 15 to 26. The last one has neither type
    // nor size, so it is zero bytes wide and sits at the end.
    s.fields = {
        {"b", std::string("u8"), 0, std::nullopt},
        {"h", std::string("i16"), 1, std::nullopt},
        {"w", std::string("u32"), 3, std::nullopt},
        {"q", std::nullopt, 7, 8u},
        {"blob", std::nullopt, 15, 12u},
        {"none", std::nullopt, 27, std::nullopt},
    };
    s.size = 27;
    return s;
}

TEST(WriteField, ValuesMustFitTheFieldWidth) {
    struct Row {
        const char* field;
        std::uint64_t value;
        int bits;  // -1: accepted
    };
    // Limits follow the width in bytes and ignore the sign of the type, so the i16 field takes
    // 65535. Fields of 8 bytes or more take the largest 64-bit value, and the zero-width field
    // takes 0 but refuses 1, reporting 0 bits.
    const Row rows[] = {
        {"b", 255, -1},
        {"b", 256, 8},
        {"h", 65535, -1},
        {"h", 65536, 16},
        {"w", 0xFFFFFFFFull, -1},
        {"w", 0x100000000ull, 32},
        {"q", std::numeric_limits<std::uint64_t>::max(), -1},
        {"blob", std::numeric_limits<std::uint64_t>::max(), -1},
        {"none", 0, -1},
        {"none", 1, 0},
    };
    const format::Structure s = shapes();
    for (const Row& row : rows) {
        // Forty bytes leave room for the 27-byte record at base 1, so a refusal can come from the
        // value alone. The 0xEE filler would reveal a partial write.
        Bytes buffer(40, 0xEE);
        const Bytes before = buffer;
        auto r = write_field(buffer, s, 1, row.field, row.value);
        if (row.bits < 0) {
            EXPECT_TRUE(r.has_value()) << row.field << " " << row.value;
            continue;
        }
        ASSERT_FALSE(r.has_value()) << row.field << " " << row.value;
        EXPECT_EQ(r.error().kind, BinaryErrorKind::IntegerRange);
        EXPECT_EQ(r.error().bits, row.bits);
        EXPECT_EQ(r.error().message, "field value must fit in " + std::to_string(row.bits) + " bits");
        EXPECT_EQ(buffer, before) << "a refused value leaves the buffer alone";
    }
}

TEST(WriteField, WritesLittleEndianAtBasePlusOffset) {
    const format::Structure s = shapes();
    Bytes buffer(40, 0xEE);
    // Base 2 plus offset 3 puts the value in bytes 5 to 8, lowest byte first. Bytes 4 and 9 must
    // keep their filler, which shows that the write stays within the field.
    ASSERT_TRUE(write_field(buffer, s, 2, "w", 0x11223344u).has_value());
    EXPECT_EQ(Bytes(buffer.begin() + 5, buffer.begin() + 9), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(buffer[9], 0xEE);

    ASSERT_TRUE(write_field(buffer, s, 0, "q", 0x0102030405060708ull).has_value());
    EXPECT_EQ(Bytes(buffer.begin() + 7, buffer.begin() + 15), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));

    // An opaque run wider than 8 bytes takes the value zero-extended.
    ASSERT_TRUE(write_field(buffer, s, 0, "blob", 0xABCDull).has_value());
    // The ten bytes above 0xABCD must turn from 0xEE to zero; leaving them untouched would make
    // the field read back as a different value.
    Bytes blob(12, 0);
    blob[0] = 0xCD;
    blob[1] = 0xAB;
    EXPECT_EQ(Bytes(buffer.begin() + 15, buffer.begin() + 27), blob);
}

TEST(WriteField, UnknownFieldsAndShortBuffersAreRefused) {
    const format::Structure s = shapes();
    Bytes buffer(10, 0);
    // Field names are case sensitive, so "W" does not find "w". The structure was given no name,
    // and the message shows <dynamic> in its place.
    auto unknown = write_field(buffer, s, 0, "W", 1);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, BinaryErrorKind::Format);
    EXPECT_EQ(unknown.error().message, "unknown field: <dynamic>.W");

    // "w" spans bytes 3..7: base 3 puts it at 6..10, base 4 one byte past the end.
    EXPECT_TRUE(write_field(buffer, s, 3, "w", 1).has_value());
    // The last base guards against overflow: the largest std::size_t plus offset 3 wraps to 2, and
    // a plain sum would then place the field inside the buffer. Base 11 already starts beyond the
    // 10 bytes.
    for (const std::size_t base : {std::size_t{4}, std::size_t{11}, std::numeric_limits<std::size_t>::max()}) {
        Bytes fresh(10, 0);
        auto past = write_field(fresh, s, base, "w", 1);
        ASSERT_FALSE(past.has_value()) << base;
        EXPECT_EQ(past.error().kind, BinaryErrorKind::MemberTooSmall);
        EXPECT_EQ(fresh, Bytes(10, 0));
    }
}

TEST(ReadField, ReadsZeroExtendedAndNeverPastTheEnd) {
    const format::Structure s = shapes();
    Bytes bytes(27, 0);
    bytes[3] = 0x78;
    bytes[4] = 0x56;
    bytes[5] = 0x34;
    bytes[6] = 0x12;
    bytes[1] = 0xFF;
    bytes[2] = 0xFF;
    EXPECT_EQ(read_field(bytes, s, "w").value(), 0x12345678u);
    EXPECT_EQ(read_field(bytes, s, "h").value(), 0xFFFFu) << "signed fields read zero-extended";

    for (std::size_t i = 7; i < 15; ++i) bytes[i] = 0xFF;
    EXPECT_EQ(read_field(bytes, s, "q").value(), std::numeric_limits<std::uint64_t>::max());
    // Byte 16 is the second byte of blob, which starts at 15, hence 0x0100. A run wider than 8
    // bytes is readable as long as its upper bytes are zero.
    bytes[16] = 0x01;
    EXPECT_EQ(read_field(bytes, s, "blob").value(), 0x0100u);
    // Byte 26 is the twelfth byte of blob, above the low 8, so the value no longer fits in 64 bits
    // and is refused rather than cut off.
    bytes[26] = 0x01;
    auto wide = read_field(bytes, s, "blob");
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().message, "field value must fit in 64 bits");

    auto unknown = read_field(bytes, s, "nope");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, BinaryErrorKind::Format);
    EXPECT_EQ(unknown.error().message, "unknown field: <dynamic>.nope");

    const Bytes short_bytes(6, 0xFF);  // ends one byte before "w" does
    auto past = read_field(short_bytes, s, "w", "scene.qsb");
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().kind, BinaryErrorKind::MemberTooSmall);
    EXPECT_EQ(past.error().message, "scene.qsb: too small for a container header");
    // The bounds check concerns the requested field, not the whole structure: h ends exactly at
    // byte 3, so three bytes are enough although the record is 27 long.
    EXPECT_EQ(read_field(std::span<const std::uint8_t>(short_bytes).first(3), s, "h").value(), 0xFFFFu);
}

TEST_F(ContainerTest, ClassifiesByMagicAlone) {
    struct Row {
        std::string head;  // first bytes of the member
        std::size_t size;
        int kind;  // -1: refused
        std::string message;
    };
    // A correct magic with 31 bytes is still refused, so the length counts before the magic is
    // accepted. The magic is read as a little-endian u32, which turns "ABCD" into 0x44434241, and
    // the lowercase "qsb1" does not match.
    const std::vector<Row> rows = {
        {"QSB1", 32, 1, ""},
        {"QRB1", 40, 2, ""},
        {"QFB1", 32, 3, ""},
        {"QMD1", 32, 4, ""},
        {"QSR1", 80, 5, ""},
        {"QSB1", 31, -1, "m.bin: too small for a container header"},
        {"", 0, -1, "m.bin: too small for a container header"},
        {"ABCD", 32, -1, "m.bin: unknown container magic 0x44434241"},
        {"QENB", 64, -1, "m.bin: unknown container magic 0x424e4551"},
        {"qsb1", 32, -1, "m.bin: unknown container magic 0x31627371"},
    };
    for (const Row& row : rows) {
        // The filler makes the rest of the header nonsense, size and CRC included, so an accepted
        // row shows that those fields play no part in the classification.
        Bytes bytes(row.size, 0xA5);
        for (std::size_t i = 0; i < row.head.size() && i < bytes.size(); ++i) bytes[i] = row.head[i];
        auto kind = classify_member("m.bin", bytes);
        if (row.kind >= 0) {
            ASSERT_TRUE(kind.has_value()) << row.head << ": " << kind.error().message;
            EXPECT_EQ(*kind, row.kind) << row.head;
        } else {
            ASSERT_FALSE(kind.has_value()) << row.head;
            EXPECT_EQ(kind.error().message, row.message);
        }
    }
    // These are exactly 32 bytes, the shortest length that gets as far as the magic check. The
    // error also carries the magic and the member name as separate values, not just as text.
    auto unknown = classify_member("x", Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, BinaryErrorKind::UnknownMemberMagic);
    EXPECT_EQ(unknown.error().magic, 0x44434241u);
    EXPECT_EQ(unknown.error().member_name, "x");
}

TEST_F(ContainerTest, ClassifiesWhatTheContainerWriterBuilt) {
    const std::pair<format::FamilyPosition, std::uint16_t> families[] = {
        {format::kFamilyQsb, 1}, {format::kFamilyQrb, 2}, {format::kFamilyQfb, 3}, {format::kFamilyQmd, 4}};
    // The writer's magic comes from the spec, so this fails if the spec and the kinds that
    // classify_member returns drift apart.
    for (const auto& [family, kind] : families) {
        auto file = build_container(spec.family(family).magic_u32(), 1, 0, 0, 0, {}, false);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(classify_member("m", *file).value(), kind);
    }
}

TEST(BinaryErrorText, MessagesAndDebugForms) {
    struct Row {
        BinaryError error;
        std::string message;
        std::string debug;
    };
    // Messages and debug forms print some numbers differently: the section type 7 is 0x0007 in the
    // message and 7 in the debug form, and the magic 0x42 becomes 66.
    const std::vector<Row> rows = {
        {BinaryError::from_format(format::FormatError::unknown_structure("x")), "unknown structure: x",
         "Format(UnknownStructure(\"x\"))"},
        {BinaryError::integer_range("field value", 32), "field value must fit in 32 bits",
         "IntegerRange(\"field value\", 32)"},
        {BinaryError::duplicate_section(7), "section data must be uniquely typed; duplicate section 0x0007",
         "DuplicateSection(7)"},
        {BinaryError::invalid_alignment(), "section alignment must be a power of two and at least 4",
         "InvalidAlignment"},
        {BinaryError::container_too_large(), "container size exceeds u32", "ContainerTooLarge"},
        {BinaryError::empty_bundle(), "bundle requires at least one member", "EmptyBundle"},
        {BinaryError::member_too_small("a.qsb"), "a.qsb: too small for a container header",
         "MemberTooSmall(\"a.qsb\")"},
        {BinaryError::unknown_member_magic("a", 0x42), "a: unknown container magic 0x00000042",
         "UnknownMemberMagic(\"a\", 66)"},
        {BinaryError::requirements("oops"), "invalid requirements member: oops", "Requirements(\"oops\")"},
        {BinaryError::duplicate_bundle_member(1, 0), "duplicate bundle member kind=1 id=0",
         "DuplicateBundleMember { kind: 1, id: 0 }"},
        {BinaryError::mixed_profiles({3, 7}), "members target different profiles: [3, 7]", "MixedProfiles([3, 7])"},
        {BinaryError::invalid_name_hash_count(), "bundle name hash count does not match member count",
         "InvalidNameHashCount"},
        // The read's own text, not the system's text of its code ("Invalid argument").
        {BinaryError::io_error("b/x.qenb",
                               files::IoError{std::make_error_code(std::errc::invalid_argument), "not a regular file"}),
         "b/x.qenb: not a regular file", "Io(\"b/x.qenb\")"},
        {BinaryError::truncated_binary(4096), "truncated binary at offset 4096", "TruncatedBinary(4096)"},
        {BinaryError::invalid_bundle("b/x.qenb", "bad entry table"), "b/x.qenb: bad entry table",
         "InvalidBundle(\"b/x.qenb: bad entry table\")"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.message, row.message);
        EXPECT_EQ(row.error.debug(), row.debug);
        // None of these factories attaches a cause, including those that wrap a format or file
        // error.
        EXPECT_EQ(row.error.cause, nullptr);
    }
}

}  // namespace
}  // namespace qenc::binary
