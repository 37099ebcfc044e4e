/*
 * Exercises the record layer, which writes and reads integers through field descriptions holding a
 * name, offset, width and sign. RecordWriter chains puts from a movable base and hands over the
 * first refused value in finish(), while put_field and get_field handle a single field. Three
 * outcomes are kept apart: a value that does not fit is an error, bytes too short to read give
 * nothing, and misuse by the caller ends the process. All tests share the constant fields below
 * and make their own buffers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "binary/record.hpp"

namespace qenc::binary {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fields of one small record: a signed and an unsigned of each width that
// readers meet, and a wide opaque run.
const format::RecordField kU8{"u8", 0, 1, false};
// After the name come offset, width in bytes and whether the field is signed.
const format::RecordField kI8{"i8", 1, 1, true};
const format::RecordField kI16{"i16", 2, 2, true};
const format::RecordField kU32{"u32", 4, 4, false};
const format::RecordField kI32{"i32", 8, 4, true};
const format::RecordField kRun{"run", 12, 10, false};
// The end of the last field: offset 12 plus 10 bytes.
constexpr std::size_t kRecordSize = 22;

TEST(RecordWriter, WritesEachFieldAtBasePlusOffset) {
    Bytes buffer(2 * kRecordSize, 0xEE);
    RecordWriter w(buffer);
    // at() moves the base to the second record, and the puts that follow are relative to it.
    // Negative values are stored as little-endian two's complement, so -2 in an i16 becomes FE FF.
    w.at(kRecordSize).put(kU8, 0xAB).put(kI8, -1).put(kI16, -2).put(kU32, 0x11223344u).put(kI32, -3);
    // An 8-byte value in a 10-byte field leaves two bytes, which must be written as zero over the
    // 0xEE filler.
    w.put(kRun, std::uint64_t{0x0102030405060708});
    ASSERT_TRUE(w.finish().has_value());
    const Bytes second(buffer.begin() + kRecordSize, buffer.end());
    EXPECT_EQ(second, (Bytes{0xAB, 0xFF, 0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xFD, 0xFF, 0xFF,
                             0xFF, 8,    7,    6,    5,    4,    3,    2,    1,    0,    0}));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + kRecordSize), Bytes(kRecordSize, 0xEE)) << "first record";
}

TEST(RecordWriter, KeepsTheFirstRefusalAndSkipsLaterWrites) {
    Bytes buffer(kRecordSize, 0);
    RecordWriter w(buffer);
    // 128 is one above the i8 maximum and is the refusal that is kept. 70000 would not fit either
    // but does not replace it, and the valid 7 is not written.
    w.put(kU8, 1).put(kI8, 128).put(kI16, 70000).put(kU32, 7u);
    const auto result = w.finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().field, "i8");
    EXPECT_EQ(result.error().bits, 8u);
    EXPECT_TRUE(result.error().is_signed);
    EXPECT_EQ(result.error().value_text(), "128");
    EXPECT_EQ(buffer[0], 1) << "written before the refusal";
    EXPECT_EQ(buffer[4], 0) << "skipped after the refusal";
}

TEST(RecordField, RangeEdgesAndValueText) {
    struct Row {
        format::RecordField field;
        std::int64_t value;
        bool fits;
    };
    // An unsigned field refuses -1 whatever its width, even the 10-byte run that holds the largest
    // 64-bit value.
    const Row rows[] = {
        {kU8, 255, true},       {kU8, 256, false},      {kU8, -1, false},     {kI8, -128, true},
        {kI8, -129, false},     {kI16, 32767, true},    {kI16, 32768, false}, {kU32, 4294967295, true},
        {kU32, 4294967296, false}, {kI32, std::numeric_limits<std::int32_t>::min(), true},
        {kRun, std::numeric_limits<std::int64_t>::max(), true}, {kRun, -1, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fits_field(row.field, row.value), row.fits) << row.field.name << " " << row.value;
    }
    Bytes buffer(kRecordSize, 0);
    // The smallest int64_t has no positive counterpart, so its text cannot be made by simply
    // negating it.
    const auto refused = put_field(buffer, 0, kI32, std::numeric_limits<std::int64_t>::min());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().value_text(), "-9223372036854775808");
    // Values above the int64_t range must keep their unsigned meaning; treated as signed, this one
    // would print as -1.
    const auto wide = put_field(buffer, 0, kU32, std::numeric_limits<std::uint64_t>::max());
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().value_text(), "18446744073709551615");
    EXPECT_TRUE(put_field(buffer, 0, kU8, true).has_value());
    EXPECT_EQ(buffer[0], 1);
}

TEST(GetField, SignExtendsSignedFieldsAndRefusesShortBytes) {
    Bytes record(kRecordSize, 0);
    RecordWriter w(record);
    ASSERT_TRUE(w.put(kI8, -5).put(kI16, -300).put(kU32, 0xFFFFFFFEu).put(kI32, -70000).finish().has_value());
    EXPECT_EQ(get_field<std::int32_t>(record, 0, kI8), -5);
    EXPECT_EQ(get_field<std::int64_t>(record, 0, kI16), -300);
    EXPECT_EQ(get_field<std::uint32_t>(record, 0, kU32), 0xFFFFFFFEu);
    EXPECT_EQ(get_field<std::int64_t>(record, 0, kU32), 0xFFFFFFFEll) << "an unsigned field stays unsigned";
    EXPECT_EQ(get_field<std::int32_t>(record, 0, kI32), -70000);

    // Outside data: a field the bytes do not hold in full gives nothing.
    EXPECT_EQ(get_field<std::uint32_t>(std::span(record).first(7), 0, kU32), std::nullopt);
    EXPECT_EQ(get_field<std::uint8_t>(record, kRecordSize, kU8), std::nullopt);
    // With a base beyond the end, size minus base would wrap to a huge number, so this case is
    // checked apart from a base exactly at the end.
    EXPECT_EQ(get_field<std::uint8_t>(record, kRecordSize + 5, kU8), std::nullopt);
    EXPECT_EQ(get_field<std::uint8_t>(record, kRecordSize - 1, kU8), 0);
}

// Writers size their buffers from the same views, so these are faults of the
// program; they stop it rather than touch memory they do not own.
TEST(RecordFieldDeathTest, MisuseStopsTheProgram) {
    // EXPECT_DEATH runs each statement in a child process and matches its error output, so this
    // record stays unchanged.
    Bytes record(kRecordSize, 0);
    // Base 20 plus offset 4 starts beyond the 22 bytes. Writing outside the buffer ends the
    // program, whereas get_field returns nothing for short bytes.
    EXPECT_DEATH((void)put_field(record, kRecordSize - 2, kU32, 1u), "record field u32 lies outside");
    EXPECT_DEATH((void)get_field<std::uint16_t>(record, 0, kU32), "record field u32 is read into a type");
    // The width matches here, but an unsigned type cannot represent the negative values of a
    // signed field.
    EXPECT_DEATH((void)get_field<std::uint8_t>(record, 0, kI8), "record field i8 is read into a type");
    EXPECT_DEATH(RecordWriter(record).put_bytes(kU32, Bytes{1, 2}), "record field u32 is given bytes");
}

}  // namespace
}  // namespace qenc::binary
