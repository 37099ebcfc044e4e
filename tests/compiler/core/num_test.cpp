/*
 * Pins down the edge behaviour of the numeric helpers: narrowing that reports an error, arithmetic
 * and casts that clamp to the target's range, the rounding rules, and decimal text for doubles.
 * One further test checks how an error's causes are listed. The tests share no state and can run
 * in any order; most inputs sit on a limit, one step past it, or on an exact tie.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <limits>

#include "core/error.hpp"
#include "core/num.hpp"

namespace qenc::num {
namespace {

TEST(Num, CheckedNarrowNamesTheField) {
    EXPECT_EQ(checked_narrow<std::uint16_t>(65535, "count").value(), 65535);
    auto r = checked_narrow<std::uint16_t>(65536, "count");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "count value 65536 does not fit in u16");
    EXPECT_FALSE(checked_narrow<std::uint32_t>(-1, "size"));
    EXPECT_FALSE(checked_narrow<std::int8_t>(128, "x"));
    EXPECT_EQ(checked_narrow<std::int8_t>(-128, "x").value(), -128);
    // A plain cast would turn this value into -1, so the range check has to compare across
    // signedness.
    EXPECT_FALSE(checked_narrow<std::int64_t>(std::numeric_limits<std::uint64_t>::max(), "x"));
}

TEST(Num, Saturating) {
    EXPECT_EQ(sat_add<std::uint16_t>(65000, 1000), 65535);
    EXPECT_EQ(sat_sub<std::uint32_t>(1, 2), 0u);
    // The sign of the true product picks the bound: a positive times a negative overflows
    // downwards, to the minimum.
    EXPECT_EQ(sat_mul<std::int64_t>(std::numeric_limits<std::int64_t>::max(), -2),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(sat_add<std::int64_t>(std::numeric_limits<std::int64_t>::min(), -1),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(sat_add<std::int32_t>(5, -7), -2);
}

TEST(Num, SaturatingCast) {
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-3.5), 0);
    EXPECT_EQ(saturating_cast<std::int32_t>(std::nan("")), 0);
    // The cast drops the fraction towards zero, so -2.9 gives -2, where rounding would give -3.
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.9), -2);
    EXPECT_EQ(saturating_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint64_t>(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(round_half_away<std::int32_t>(-2.5), -3);
    EXPECT_EQ(round_half_away<std::int32_t>(2.5), 3);
}

TEST(Num, SaturatingIntegerCast) {
    EXPECT_EQ(saturating_cast<std::int16_t>(std::int64_t{32767}), 32767);
    EXPECT_EQ(saturating_cast<std::int16_t>(std::int64_t{32768}), 32767);
    EXPECT_EQ(saturating_cast<std::int16_t>(std::numeric_limits<std::int64_t>::min()), -32768);
    // Going through int64 first would make 2^63 negative and clamp it to -32768 instead.
    EXPECT_EQ(saturating_cast<std::int16_t>(std::uint64_t{1} << 63), 32767);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-1), 0);
    EXPECT_EQ(saturating_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
}

TEST(Num, RoundHalfEven) {
    struct Row {
        double value;
        std::int64_t expected;
    } rows[] = {{62.5, 62},  {63.5, 64},   {0.5, 0},     {1.5, 2},   {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                {63.3, 63},  {65.55, 66},  {196.65, 197}, {-2.6, -3}, {41.9, 42}, {1e300, INT64_MAX},
                {-1e300, INT64_MIN}, {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), INT64_MAX}};
    for (const Row& row : rows) EXPECT_EQ(round_half_even<std::int64_t>(row.value), row.expected) << row.value;
    // The tie goes to the even 256, which then clamps to 255.
    EXPECT_EQ(round_half_even<std::uint8_t>(255.5), 255);
}

TEST(Num, IntegerRoundings) {
    EXPECT_EQ(div_round_half_even(5, 2), 2u);
    EXPECT_EQ(div_round_half_even(7, 2), 4u);
    EXPECT_EQ(div_round_half_even(8, 3), 3u);
    // The exact quotient is 2^63 - 0.5, a tie between the odd 2^63 - 1 and the even 2^63. Adding
    // half the divisor to the numerator first would wrap to 0.
    EXPECT_EQ(div_round_half_even(std::numeric_limits<std::uint64_t>::max(), 2), 1ull << 63);
    EXPECT_EQ(div_ceil(7, 3), 3u);
    // 65025 / 255 is exactly 255; a plain shift by 8 bits would give 254.
    EXPECT_EQ(mul8(255, 255), 255);
    EXPECT_EQ(mul8(128, 128), 64);
    EXPECT_EQ(align_up(65, 64), 128u);
    // The next multiple of 64 would be 2^64, which does not fit, so the result stops at the
    // maximum and is not aligned.
    EXPECT_EQ(align_up(std::numeric_limits<std::uint64_t>::max() - 1, 64), std::numeric_limits<std::uint64_t>::max());
}

TEST(Error, CauseChain) {
    enum class Kind { Io };
    ModuleError<Kind> inner(Kind::Io, "permission denied");
    ModuleError<Kind> outer(Kind::Io, "cannot write out.qsb", cause_of(inner));
    // The chain starts below the outer error, whose own message is not in it.
    EXPECT_EQ(cause_chain(outer.cause), (std::vector<std::string>{"permission denied"}));
}

TEST(ShortestDecimal, NoExponentNoPointWhenWhole) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {320.0, "320"},       {0.5, "0.5"},       {-0.25, "-0.25"},     {0.0, "0"},
        {-0.0, "-0"},         {1e-7, "0.0000001"}, {1.5e20, "150000000000000000000"},
        {0.1, "0.1"},         {123.456, "123.456"}, {1e21, "1000000000000000000000"},
        {2.5e-3, "0.0025"},   {100.0, "100"},     {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(shortest_decimal(row.value), row.text) << row.value;
        // The text must read back as the same double. Since -0.0 == 0.0, only the text comparison
        // above checks the sign of zero.
        EXPECT_EQ(std::strtod(shortest_decimal(row.value).c_str(), nullptr), row.value) << row.value;
    }
    EXPECT_EQ(shortest_decimal(5e-324), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(shortest_decimal(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortest_decimal(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(shortest_decimal(std::nan("")), "NaN");
}

}  // namespace
}  // namespace qenc::num
