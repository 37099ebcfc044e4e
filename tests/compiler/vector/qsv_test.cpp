/*
 * Checks the compiled QSV1 vector payload from both ends: what the encoders write, and what the
 * readers accept, report or refuse. Small sample drawings are encoded and compared with bytes
 * spelled out by hand or by Builder, then read back and compared with the paths they came from.
 * Decoder cases patch, cut or extend a valid payload, or spell out a bad one. Plain payloads have
 * version 1 and morph payloads version 2, and morph_of derives the second kind from the first so
 * that the same samples serve both. Dimming edits a payload in place and must leave it untouched
 * on failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc32.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian byte builder for expected payloads.
struct Builder {
    // Grows as calls are chained. Reading it at the end of a chain copies the bytes, so a
    // temporary Builder can be used inside a table row.
    Bytes out;
    // Appends the characters with no length or terminator, as the magic needs.
    Builder& raw(std::string_view s) {
        out.insert(out.end(), s.begin(), s.end());
        return *this;
    }
    Builder& u8(std::uint8_t v) {
        out.push_back(v);
        return *this;
    }
    // Shifting puts the low byte first whatever the byte order of the host: 0x0102 gives 02 01.
    Builder& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Builder& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The conversion to unsigned keeps the two's complement bits, so -1 is written as FF FF FF FF.
    Builder& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Builder& header(std::uint16_t version, std::uint16_t paths) { return raw("QSV1").u16(version).u16(paths); }
    // Twelve bytes, with the even-odd flag taking four of them. The contour ends are not included:
    // the caller appends them with u16 between this call and the first point.
    Builder& path(std::uint32_t argb, std::uint16_t points, std::uint16_t contours, std::uint32_t even_odd) {
        return u32(argb).u16(points).u16(contours).u32(even_odd);
    }
    // Three zero bytes follow the tag and bring the point to 12 bytes, a multiple of four.
    Builder& point(std::int32_t x, std::int32_t y, std::uint8_t tag) { return i32(x).i32(y).u8(tag).u8(0).u8(0).u8(0); }
    // A plain point with its end position behind it, 20 bytes in all. The end position is a pair
    // of absolute coordinates, not a distance from the start.
    Builder& morph_point(std::int32_t x, std::int32_t y, std::uint8_t tag, std::int32_t ex, std::int32_t ey) {
        return point(x, y, tag).i32(ex).i32(ey);
    }
};

// Converts a whole number to 16.16 fixed point: q(10) is 655360, or 0x000A0000. The argument must
// lie within -32768..32767, or the signed product overflows.
constexpr std::int32_t q(std::int32_t v) { return v * 65536; }

// Layout facts of the payload, written out here rather than taken from the
// format table the code reads.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kHeaderVersionAt = 4;
constexpr std::size_t kHeaderPathCountAt = 6;
// Counted from the start of a path record, not of the payload. Tests add kHeaderSize to reach the
// first record, whose point count is therefore at 8 + 4 = 12.
constexpr std::size_t kPathPointCountAt = 4;
constexpr std::size_t kPathContourCountAt = 6;
constexpr std::size_t kPointSize = 12;
constexpr std::size_t kMorphPointSize = 20;

// One contour with four corners. A contour end is the index of the last point, so it is 3 here and
// not 4.
VectorPath rectangle() {
    return VectorPath{0xFF336699u, 0, {3}, {{0, 0, 1}, {q(10), 0, 1}, {q(10), q(4), 1}, {0, q(4), 1}}};
}

// Two contours share one point list, points 0 to 2 and 3 to 5. Unlike the other two samples, this
// one sets the even-odd flag and has a partly transparent colour.
VectorPath two_triangles() {
    return VectorPath{0x80FF0000u, 1, {2, 5},
                      {{0, 0, 1}, {q(4), 0, 1}, {0, q(4), 1}, {q(5), q(5), 1}, {q(8), q(5), 1}, {q(5), q(8), 1}}};
}

// Uses the three point tags: 1 for a point on the outline, 0 for a quadratic control point and 2
// for a cubic one.
VectorPath curves() {
    // Start, quadratic (control, end), cubic (two controls, end).
    return VectorPath{0xFF00FF00u, 0, {5},
                      {{0, 0, 1}, {q(2), q(3), 0}, {q(4), 0, 1}, {q(5), q(1), 2}, {q(6), q(2), 2}, {q(4), q(4), 1}}};
}

// Turns a plain sample into a morph path. The start state is copied, and the end state is the same
// outline moved sideways by dx, given in fixed-point units.
VectorMorphPath morph_of(const VectorPath& path, std::int32_t dx) {
    VectorMorphPath out{path.color_argb, path.even_odd, path.contour_ends, {}};
    for (const VectorPoint& p : path.points) {
        // Wrapping on purpose: extreme test coordinates still give distinct end states.
        const auto end_x = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.x_q16) + static_cast<std::uint32_t>(dx));
        // For a start x of INT32_MIN and a dx of -196601 the end x is 2147287047; a signed
        // addition would be undefined there.
        out.points.push_back({p.x_q16, p.y_q16, p.tag, end_x, p.y_q16});
    }
    return out;
}

std::string error_text(const image::ImageError& e) { return e.message; }

// ---------------------------------------------------------------------------
// Exact payloads.

TEST(QsvEncode, EmptyCanvasIsHeaderOnly) {
    // A path count of zero is valid, so a drawing with nothing to paint is not an error.
    const Bytes expected = {'Q', 'S', 'V', '1', 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(encode_payload({}).value(), expected);
    // Finishing an untouched state gives the same bytes as encoding an empty list, as long as no
    // element was selected.
    EXPECT_EQ(finish_payload(VectorEncodeState{}, false).value(), expected);
    const Bytes morph = {'Q', 'S', 'V', '1', 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(encode_morph_payload({}).value(), morph);
}

TEST(QsvEncode, RectangleBytesByHand) {
    // Literal bytes check the layout without Builder, which could share a mistake with the
    // encoder. The coordinate 10 is 0x000A0000 and so appears as 00 00 0A 00.
    const Bytes expected = {
        'Q',  'S',  'V',  '1',  0x01, 0x00, 0x01, 0x00,                          // header: version 1, 1 path
        0x99, 0x66, 0x33, 0xFF, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // colour, 4 points, 1 contour, nonzero
        0x03, 0x00,                                                              // contour end 3
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // (0, 0)
        0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // (10, 0)
        0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,  // (10, 4)
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,  // (0, 4)
    };
    const std::vector<VectorPath> paths = {rectangle()};
    EXPECT_EQ(encode_payload(paths).value(), expected);
}

struct ExactCase {
    // Goes to GoogleTest as a suffix without replacement, so it may hold just letters, digits and
    // underscores and must be unique in its table.
    std::string name;
    std::vector<VectorPath> paths;
    Bytes expected;
};

void PrintTo(const ExactCase& row, std::ostream* os) { *os << row.name; }

class QsvExact : public ::testing::TestWithParam<ExactCase> {};

// Comparing whole payloads covers padding and record order along with the values.
TEST_P(QsvExact, WholePayload) { EXPECT_EQ(encode_payload(GetParam().paths).value(), GetParam().expected); }

// The rows add what the single rectangle lacks: a second contour, curve tags, negative coordinates
// and a second record.
INSTANTIATE_TEST_SUITE_P(
    Cases, QsvExact,
    ::testing::Values(
        ExactCase{"triangles",
                  {two_triangles()},
                  Builder{}
                      .header(1, 1)
                      .path(0x80FF0000u, 6, 2, 1)
                      .u16(2)
                      .u16(5)
                      .point(0, 0, 1)
                      .point(q(4), 0, 1)
                      .point(0, q(4), 1)
                      .point(q(5), q(5), 1)
                      .point(q(8), q(5), 1)
                      .point(q(5), q(8), 1)
                      .out},
        ExactCase{"curves",
                  {curves()},
                  Builder{}
                      .header(1, 1)
                      .path(0xFF00FF00u, 6, 1, 0)
                      .u16(5)
                      .point(0, 0, 1)
                      .point(q(2), q(3), 0)
                      .point(q(4), 0, 1)
                      .point(q(5), q(1), 2)
                      .point(q(6), q(2), 2)
                      .point(q(4), q(4), 1)
                      .out},
        ExactCase{"two_paths_negative_coordinates",
                  {VectorPath{0x01020304u, 0, {0}, {{-1, -q(2), 1}}}, rectangle()},
                  [] {
                      Builder b;
                      // The -1 is a raw value, 1/65536 below zero. The contour end 0 marks a
                      // contour made of a single point.
                      b.header(1, 2).path(0x01020304u, 1, 1, 0).u16(0).point(-1, -q(2), 1);
                      // The second record follows directly on the last point of the first, with no
                      // separator or alignment bytes.
                      b.path(0xFF336699u, 4, 1, 0).u16(3);
                      b.point(0, 0, 1).point(q(10), 0, 1).point(q(10), q(4), 1).point(0, q(4), 1);
                      return b.out;
                  }()}),
    [](const auto& info) { return info.param.name; });

TEST(QsvEncode, MorphPayloadBytes) {
    // A shift of one whole unit turns an x of 10 into an end x of 11 and leaves y alone.
    const std::vector<VectorMorphPath> paths = {morph_of(rectangle(), q(1))};
    Builder b;
    // Record header and contour ends look the same as in version 1. The version in the payload
    // header is what tells a reader to expect the longer points.
    b.header(2, 1).path(0xFF336699u, 4, 1, 0).u16(3);
    b.morph_point(0, 0, 1, q(1), 0).morph_point(q(10), 0, 1, q(11), 0);
    b.morph_point(q(10), q(4), 1, q(11), q(4)).morph_point(0, q(4), 1, q(1), q(4));
    EXPECT_EQ(encode_morph_payload(paths).value(), b.out);
}

// ---------------------------------------------------------------------------
// Round trips.

struct RoundTripCase {
    std::string name;
    // Kept in plain form for both versions; the morph test converts them with morph_of.
    std::vector<VectorPath> paths;
};

void PrintTo(const RoundTripCase& row, std::ostream* os) { *os << row.name; }

// With six points per path even 129 paths have 774 points, far below the point limit, so the path
// limit can be tested alone.
std::vector<VectorPath> many_paths(std::size_t n) {
    std::vector<VectorPath> out;
    for (std::size_t i = 0; i < n; ++i) {
        VectorPath p = two_triangles();
        // Repeats i in all four bytes, so path 1 gets 0x01010101 and path 127 gets 0x7F7F7F7F.
        // Colours stay distinct up to 256 paths, and a lost or swapped record shows up in the
        // comparison.
        p.color_argb = static_cast<std::uint32_t>(i * 0x01010101u);
        out.push_back(p);
    }
    return out;
}

class QsvRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(QsvRoundTrip, PlainVersion) {
    const auto& paths = GetParam().paths;
    const Bytes bytes = encode_payload(paths).value();
    const VectorPayload read = read_payload(bytes).value();
    EXPECT_EQ(read.version, kPlainVersion);
    EXPECT_EQ(read.paths, paths);
    // The two path lists exclude each other: the one that does not belong to the version stays
    // empty.
    EXPECT_TRUE(read.morph_paths.empty());
}

TEST_P(QsvRoundTrip, MorphVersion) {
    std::vector<VectorMorphPath> paths;
    // This shift is 0xFFFD0007, not a whole unit, so the low bits of the end coordinates have to
    // survive as well.
    for (const VectorPath& p : GetParam().paths) paths.push_back(morph_of(p, -q(3) + 7));
    const Bytes bytes = encode_morph_payload(paths).value();
    const VectorPayload read = read_payload(bytes).value();
    EXPECT_EQ(read.version, kMorphVersion);
    EXPECT_EQ(read.morph_paths, paths);
    EXPECT_TRUE(read.paths.empty());
}

// The empty path is a bare 12-byte record header with no contour and no point. The extreme
// coordinates span the 32-bit range, and their second point is a cubic control point with no end
// behind it, which neither encoder nor reader objects to. The last row sits exactly on the path
// limit.
INSTANTIATE_TEST_SUITE_P(Cases, QsvRoundTrip,
                         ::testing::Values(RoundTripCase{"empty", {}}, RoundTripCase{"rectangle", {rectangle()}},
                                           RoundTripCase{"mixed", {rectangle(), two_triangles(), curves()}},
                                           RoundTripCase{"empty_path", {VectorPath{0xFFFFFFFFu, 1, {}, {}}}},
                                           RoundTripCase{"extreme_coordinates",
                                                         {VectorPath{0, 0, {1},
                                                                     {{INT32_MIN, INT32_MAX, 1}, {INT32_MAX, INT32_MIN, 2}}}}},
                                           RoundTripCase{"max_paths", many_paths(kMaxPaths)}),
                         [](const auto& info) { return info.param.name; });

TEST(QsvDecode, RecordsCarryOffsets) {
    const std::vector<VectorPath> paths = {rectangle(), two_triangles()};
    const Bytes bytes = encode_payload(paths).value();
    const auto decoded = decode_payload(bytes).value();
    EXPECT_EQ(decoded.path_count, 2);
    EXPECT_FALSE(decoded.morph);
    // Rectangle: 12 + 2 + 4 * 12 = 62 bytes; then the triangles: 12 + 4 + 6 * 12.
    const std::vector<VectorRecord> expected = {{8, 4, 22}, {70, 6, 86}};
    // A record holds its own offset, its point count and the offset of its first point. For the
    // rectangle the points start at 8 + 12 + 2 = 22; the triangles start at 8 + 62 = 70 and their
    // points at 70 + 12 + 4 = 86.
    EXPECT_EQ(decoded.records, expected);

    const std::vector<VectorMorphPath> morph = {morph_of(rectangle(), 0), morph_of(two_triangles(), 0)};
    const auto decoded_morph = decode_payload(encode_morph_payload(morph).value()).value();
    EXPECT_TRUE(decoded_morph.morph);
    // Points of 20 bytes put the second record at 8 + 14 + 80 = 102 and its points at 102 + 16 =
    // 118. The end states equal the start states here, since values have no effect on the layout.
    const std::vector<VectorRecord> expected_morph = {{8, 4, 22}, {102, 6, 118}};
    EXPECT_EQ(decoded_morph.records, expected_morph);
}

// ---------------------------------------------------------------------------
// Encoder limits and errors.

TEST(QsvEncode, PathLimit) {
    // Literal numbers instead of kMaxPaths, so a change of that constant is noticed.
    EXPECT_TRUE(encode_payload(many_paths(128)).has_value());
    const auto over = encode_payload(many_paths(129));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, image::ImageErrorKind::Vector);
    EXPECT_EQ(error_text(over.error()), "vector image: SVG exceeds 128 painted paths");
    // vector_message is the same text without the prefix that message carries.
    EXPECT_EQ(over.error().vector_message, "SVG exceeds 128 painted paths");
}

TEST(QsvEncode, PointLimit) {
    const auto paths_of = [](std::size_t total) {
        // Two paths so the limit is checked across records.
        VectorPath a{0, 0, {}, std::vector<VectorPoint>(total / 2)};
        // The second path takes the odd point, so 8193 splits into 4096 and 4097. Neither exceeds
        // the limit alone, and only a total over both paths can refuse them.
        VectorPath b{0, 0, {}, std::vector<VectorPoint>(total - total / 2)};
        return std::vector<VectorPath>{a, b};
    };
    EXPECT_TRUE(encode_payload(paths_of(8192)).has_value());
    const auto over = encode_payload(paths_of(8193));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(error_text(over.error()), "vector image: SVG exceeds 8192 outline points");
    // Points are counted, not bytes: morph points are larger but meet the same limit.
    std::vector<VectorMorphPath> morph = {VectorMorphPath{0, 0, {}, std::vector<VectorMorphPoint>(8193)}};
    EXPECT_EQ(error_text(encode_morph_payload(morph).error()), "vector image: SVG exceeds 8192 outline points");
}

TEST(QsvEncode, ContourCountMustFitItsField) {
    // One contour more than a u16 can count; a plain cast would write 0. The single point keeps
    // the point limit out of the way.
    VectorPath path{0, 0, std::vector<std::uint16_t>(65536, 0), {{0, 0, 1}}};
    const auto r = encode_payload(std::vector<VectorPath>{path});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_text(r.error()), "vector image: contour_count value 65536 does not fit in u16");
    Bytes out;
    // A refused record must leave the output as it was, or part of a record would remain in the
    // payload being assembled.
    EXPECT_FALSE(append_path_record(out, path).has_value());
    EXPECT_TRUE(out.empty());
}

TEST(QsvEncode, IntrinsicSize) {
    struct Row {
        float w, h;
        // An explicit size replaces w and h when present: the row with two NaN values still passes
        // with 200 by 100.
        std::optional<std::pair<std::int64_t, std::int64_t>> size;
        // nullopt means that the size must be refused.
        std::optional<std::pair<float, float>> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Fractions round up to whole pixels, so 0.2 becomes 1, while 16384.5 becomes 16385 and
    // exceeds the limit. Zero, negative, NaN and infinite sizes are refused. An explicit size has
    // to meet the same range, even where w and h would pass.
    const std::vector<Row> rows = {
        {10.0f, 4.0f, std::nullopt, std::pair{10.0f, 4.0f}},
        {10.5f, 0.2f, std::nullopt, std::pair{11.0f, 1.0f}},
        {16384.0f, 1.0f, std::nullopt, std::pair{16384.0f, 1.0f}},
        {16384.5f, 1.0f, std::nullopt, std::nullopt},
        {0.0f, 4.0f, std::nullopt, std::nullopt},
        {4.0f, -3.0f, std::nullopt, std::nullopt},
        {nan, 4.0f, std::nullopt, std::nullopt},
        {4.0f, inf, std::nullopt, std::nullopt},
        {nan, nan, std::pair<std::int64_t, std::int64_t>{200, 100}, std::pair{200.0f, 100.0f}},
        {10.0f, 10.0f, std::pair<std::int64_t, std::int64_t>{0, 100}, std::nullopt},
        {10.0f, 10.0f, std::pair<std::int64_t, std::int64_t>{16384, 16385}, std::nullopt},
        {10.0f, 10.0f, std::pair<std::int64_t, std::int64_t>{INT64_MAX, 1}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.w << " x " << row.h);
        const auto r = intrinsic_size(row.w, row.h, row.size);
        if (row.expected) {
            ASSERT_TRUE(r.has_value());
            // Exact comparison works because whole numbers up to 16384 are represented exactly in
            // a float.
            EXPECT_EQ(*r, *row.expected);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(error_text(r.error()), "vector image: SVG intrinsic size must be within 1..16384");
        }
    }
}

TEST(QsvEncode, StartStateStretchesSelectionToWholePixels) {
    // Rounding gives a canvas of 11 by 4 for a selection of 10.5 by 4.
    const auto [w, h] = intrinsic_size(10.5f, 4.0f, std::nullopt).value();
    const VectorEncodeState state = start_encode_state(w, h, 2.0f, 3.0f, 10.5f, 4.0f, 20.0f, 30.0f);
    // Scale is canvas size over selection size, about 1.0476 across, so the selection fills the
    // last pixel column. The height was whole already and keeps a scale of 1.
    EXPECT_EQ(state.scale_x, 11.0f / 10.5f);
    EXPECT_EQ(state.scale_y, 1.0f);
    EXPECT_EQ(state.origin_x, 2.0f);
    EXPECT_EQ(state.origin_y, 3.0f);
    EXPECT_EQ(state.selection_width, 10.5f);
    EXPECT_EQ(state.selection_height, 4.0f);
    EXPECT_EQ(state.viewport_width, 20.0f);
    EXPECT_EQ(state.viewport_height, 30.0f);
    EXPECT_EQ(state.path_count, 0u);
    EXPECT_TRUE(state.records.empty());
}

TEST(QsvEncode, SelectedElementNeedsARecord) {
    // The same empty state succeeds when no element is selected, as EmptyCanvasIsHeaderOnly shows.
    // With a selection, an empty result is an error.
    const auto r = finish_payload(VectorEncodeState{}, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_text(r.error()), "vector image: selected SVG element has no supported painted paths");
}

// ---------------------------------------------------------------------------
// Decoder errors.

struct DecodeErrorCase {
    std::string name;
    Bytes bytes;
    // Written without the leading "vector image: ", which the test adds.
    std::string message;
};

// 8 + 62 = 70 bytes, the valid starting point for the patched rows.
Bytes rectangle_payload() { return encode_payload(std::vector<VectorPath>{rectangle()}).value(); }

// The payload is taken by value, so the caller's bytes stay intact. at + 1 must lie inside it, as
// the index is not checked.
Bytes with_u16(Bytes b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
}

Bytes appended(Bytes b, std::uint8_t v) {
    b.push_back(v);
    return b;
}

void PrintTo(const DecodeErrorCase& row, std::ostream* os) { *os << row.name; }

class QsvDecodeError : public ::testing::TestWithParam<DecodeErrorCase> {};

TEST_P(QsvDecodeError, Message) {
    const auto& c = GetParam();
    const auto decoded = decode_payload(c.bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, image::ImageErrorKind::Vector);
    EXPECT_EQ(error_text(decoded.error()), "vector image: " + c.message);
    // The other readers report the same error unchanged.
    EXPECT_EQ(error_text(read_payload(c.bytes).error()), error_text(decoded.error()));
    EXPECT_EQ(error_text(payload_stats(c.bytes).error()), error_text(decoded.error()));
    // dim_payload edits in place, so it gets a copy, and the comparison below shows that a refused
    // payload is not partly dimmed.
    Bytes copy = c.bytes;
    EXPECT_EQ(error_text(dim_payload(copy, 200).error()), error_text(decoded.error()));
    EXPECT_EQ(copy, c.bytes);
}

// With a path count of 2 or 65535 the first record fits and the bytes end there, so the error
// names path 1. A second contour needs 12 + 4 + 48 = 64 bytes where 62 are present. Read as morph,
// the record needs 12 + 2 + 80 = 94. The reverse consumes 62 of 94 bytes and leaves 32, so it is
// reported as trailing bytes, not as truncation. Version 256 has its set bit in the high byte,
// which shows that both version bytes are read.
INSTANTIATE_TEST_SUITE_P(
    Cases, QsvDecodeError,
    ::testing::Values(
        DecodeErrorCase{"empty", {}, "invalid compiled vector header"},
        DecodeErrorCase{"seven_bytes", {'Q', 'S', 'V', '1', 1, 0, 0}, "invalid compiled vector header"},
        DecodeErrorCase{"wrong_magic", {'Q', 'S', 'V', '2', 1, 0, 0, 0}, "invalid compiled vector header"},
        DecodeErrorCase{"lower_case_magic", {'q', 's', 'v', '1', 1, 0, 0, 0}, "invalid compiled vector header"},
        DecodeErrorCase{"version_0", {'Q', 'S', 'V', '1', 0, 0, 0, 0}, "unsupported compiled vector version 0"},
        DecodeErrorCase{"version_3", {'Q', 'S', 'V', '1', 3, 0, 0, 0}, "unsupported compiled vector version 3"},
        DecodeErrorCase{"version_256", {'Q', 'S', 'V', '1', 0, 1, 0, 0}, "unsupported compiled vector version 256"},
        DecodeErrorCase{"missing_record", {'Q', 'S', 'V', '1', 1, 0, 1, 0},
                        "compiled vector path 0 has a truncated header"},
        DecodeErrorCase{"second_record_missing", with_u16(rectangle_payload(), kHeaderPathCountAt, 2),
                        "compiled vector path 1 has a truncated header"},
        DecodeErrorCase{"forged_path_count", with_u16(rectangle_payload(), kHeaderPathCountAt, 0xFFFF),
                        "compiled vector path 1 has a truncated header"},
        DecodeErrorCase{"forged_point_count", with_u16(rectangle_payload(), kHeaderSize + kPathPointCountAt, 0xFFFF),
                        "compiled vector path 0 is truncated"},
        DecodeErrorCase{"forged_contour_count", with_u16(rectangle_payload(), kHeaderSize + kPathContourCountAt, 2),
                        "compiled vector path 0 is truncated"},
        DecodeErrorCase{"plain_points_read_as_morph", with_u16(rectangle_payload(), kHeaderVersionAt, 2),
                        "compiled vector path 0 is truncated"},
        DecodeErrorCase{"morph_points_read_as_plain",
                        with_u16(encode_morph_payload(std::vector<VectorMorphPath>{morph_of(rectangle(), 0)}).value(),
                                 kHeaderVersionAt, 1),
                        "compiled vector payload has trailing bytes"},
        DecodeErrorCase{"trailing_byte", appended(rectangle_payload(), 0), "compiled vector payload has trailing bytes"},
        DecodeErrorCase{"fewer_paths_than_records", with_u16(rectangle_payload(), kHeaderPathCountAt, 0),
                        "compiled vector payload has trailing bytes"},
        DecodeErrorCase{"header_with_trailing_byte", {'Q', 'S', 'V', '1', 1, 0, 0, 0, 0},
                        "compiled vector payload has trailing bytes"}),
    [](const auto& info) { return info.param.name; });

// Every proper prefix of a valid payload is refused, and no reader touches a
// byte beyond it (each prefix is its own allocation, so a sanitizer build
// catches an over-read).
TEST(QsvDecode, EveryTruncationIsRefused) {
    // Payloads of 244 and 278 bytes, one of each version, with several contours and both curve
    // kinds, so a cut can fall in a header, a contour list or a point.
    const std::vector<Bytes> payloads = {
        encode_payload(std::vector<VectorPath>{rectangle(), two_triangles(), curves()}).value(),
        encode_morph_payload(std::vector<VectorMorphPath>{morph_of(curves(), 5), morph_of(two_triangles(), -5)}).value(),
    };
    // The trailing bytes error is absent because a cut payload can only be too short. Fragments
    // are enough, since the full messages contain a path index.
    const std::vector<std::string_view> allowed = {"invalid compiled vector header",
                                                   "has a truncated header", "is truncated"};
    for (const Bytes& full : payloads) {
        // The uncut payload has to be valid, or the refusals below would prove nothing.
        ASSERT_TRUE(decode_payload(full).has_value());
        for (std::size_t len = 0; len < full.size(); ++len) {
            SCOPED_TRACE(len);
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
            const auto decoded = decode_payload(prefix);
            ASSERT_FALSE(decoded.has_value());
            const std::string& msg = decoded.error().vector_message;
            EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(),
                                    [&](std::string_view a) { return msg.find(a) != std::string::npos; }))
                << msg;
            EXPECT_FALSE(read_payload(prefix).has_value());
            EXPECT_FALSE(payload_stats(prefix).has_value());
            Bytes copy = prefix;
            EXPECT_FALSE(dim_payload(copy, 128).has_value());
            EXPECT_EQ(copy, prefix);
        }
    }
}

// Corrupting any single byte either still decodes into a layout that fits
// the bytes exactly, or gives an error; never a crash or an over-read.
TEST(QsvDecode, CorruptBytesNeverOverRead) {
    const Bytes full = encode_payload(std::vector<VectorPath>{rectangle(), curves()}).value();
    for (std::size_t at = 0; at < full.size(); ++at) {
        // Four values at 156 positions give 624 payloads. A value may equal the byte it replaces;
        // that payload is still valid and goes through the checks below.
        for (const std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            Bytes corrupt = full;
            corrupt[at] = v;
            const auto decoded = decode_payload(corrupt);
            if (!decoded) continue;
            // Tracks where the previous record ended. The next one must start exactly there, so a
            // gap or an overlap between records is caught.
            std::size_t end = kHeaderSize;
            const std::size_t point_size = decoded->morph ? kMorphPointSize : kPointSize;
            for (const VectorRecord& r : decoded->records) {
                EXPECT_EQ(r.offset, end);
                end = r.points_offset + r.point_count * point_size;
            }
            EXPECT_EQ(end, corrupt.size());
            // What decode_payload accepts must also be readable in full, even if a colour, a tag
            // or a coordinate has changed: the layout decides, not the values.
            EXPECT_TRUE(read_payload(corrupt).has_value());
        }
    }
}

// ---------------------------------------------------------------------------
// Statistics.

TEST(QsvStats, Rows) {
    struct Row {
        std::string name;
        Bytes bytes;
        // Total points, number of paths, and whether the payload is a morph one.
        PayloadStats expected;
    };
    // Points are summed over the paths, 4 + 6 + 6 = 16 for three of them. The morph flag is set
    // even without paths, so it has to come from the header.
    const std::vector<Row> rows = {
        {"empty", encode_payload({}).value(), {0, 0, false}},
        {"rectangle", rectangle_payload(), {4, 1, false}},
        {"three_paths", encode_payload(std::vector<VectorPath>{rectangle(), two_triangles(), curves()}).value(),
         {16, 3, false}},
        {"max_points", encode_payload(std::vector<VectorPath>{VectorPath{0, 0, {}, std::vector<VectorPoint>(8192)}}).value(),
         {8192, 1, false}},
        {"morph", encode_morph_payload(std::vector<VectorMorphPath>{morph_of(two_triangles(), 1)}).value(), {6, 1, true}},
        {"empty_morph", encode_morph_payload({}).value(), {0, 0, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(payload_stats(row.bytes).value(), row.expected);
    }
}

// ---------------------------------------------------------------------------
// Dimming.

TEST(QsvDim, Rows) {
    struct Row {
        std::uint32_t colour;
        // Strength of the dimming, from 0 for no change to 255 for black. Alpha is not affected.
        std::uint32_t amount;
        std::uint32_t expected;
    };
    // A channel c becomes (c * (255 - amount) + 127) / 255 in integer arithmetic, so 255 by 128
    // gives (255 * 127 + 127) / 255 = 127, or 0x7F. Adding 127 rounds to the nearest value: 3 by 1
    // gives 889 / 255 = 3, where 762 / 255 alone would be cut to 2.
    const std::vector<Row> rows = {
        {0xFF336699u, 0, 0xFF336699u},
        {0x80FFFFFFu, 255, 0x80000000u},
        {0x12FFFFFFu, 128, 0x127F7F7Fu},
        {0x12FFFFFFu, 0x180, 0x127F7F7Fu},  // only the low 8 bits count
        {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu},
        {0x00010203u, 1, 0x00010203u},      // (c * 254 + 127) / 255 rounds back up for small c
        {0xFF808080u, 64, 0xFF606060u},     // (128 * 191 + 127) / 255 = 96
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.colour << " by " << row.amount);
        VectorPath path = rectangle();
        path.color_argb = row.colour;
        // The second record checks that points and alpha survive behind the first one too.
        const std::vector<VectorPath> paths = {path, two_triangles()};
        Bytes bytes = encode_payload(paths).value();
        ASSERT_TRUE(dim_payload(bytes, row.amount).has_value());
        const auto read = read_payload(bytes).value();
        EXPECT_EQ(read.paths[0].color_argb, row.expected);
        // Everything but the colours stays as it was.
        VectorPath expected_path = path;
        expected_path.color_argb = row.expected;
        EXPECT_EQ(read.paths[0], expected_path);
        EXPECT_EQ(read.paths[1].points, two_triangles().points);
        // Red, green and blue of this path vary with the amount, so just the top byte is compared
        // with the sample.
        EXPECT_EQ(read.paths[1].color_argb >> 24, two_triangles().color_argb >> 24);
    }
}

TEST(QsvDim, MorphPayloadAndContentHash) {
    // dim_payload_colors accepts this local type, so data and content_hash are all it needs from
    // an image.
    struct Image {
        Bytes data;
        std::uint32_t content_hash = 0;
    };
    Image image{encode_morph_payload(std::vector<VectorMorphPath>{morph_of(rectangle(), 2)}).value(), 0};
    ASSERT_TRUE(dim_payload_colors(image, 255).has_value());
    const auto read = read_payload(image.data).value();
    // An amount of 255 takes the colour channels to zero and leaves the alpha alone.
    EXPECT_EQ(read.morph_paths[0].color_argb, 0xFF000000u);
    EXPECT_EQ(read.morph_paths[0].points, morph_of(rectangle(), 2).points);
    // The hash must be computed after dimming; one taken from the earlier bytes would not match
    // the data.
    EXPECT_EQ(image.content_hash, crc32::of(image.data));

    // Version 9 is refused, and the arbitrary hash 42 must still be there afterwards: a failed
    // call leaves the hash alone.
    Image broken{{'Q', 'S', 'V', '1', 9, 0, 0, 0}, 42};
    const auto r = dim_payload_colors(broken, 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_text(r.error()), "vector image: unsupported compiled vector version 9");
    EXPECT_EQ(broken.content_hash, 42u);
}

}  // namespace
}  // namespace qenc::vector
