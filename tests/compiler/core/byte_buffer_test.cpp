// The byte buffer of the pixel and payload paths: written bytes survive
// every growth and shrink, zeroing operations zero, and inserts land where
// asked, also when the inserted bytes come from the buffer itself.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_buffer.hpp"

namespace qenc {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ramp(std::size_t n, std::uint8_t from = 0) {
    Bytes out(n);
    std::iota(out.begin(), out.end(), from);
    return out;
}

TEST(ByteBuffer, ConstructionAndComparison) {
    const ByteBuffer empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty, Bytes{});

    const ByteBuffer listed = {1, 2, 3};
    EXPECT_EQ(listed, (Bytes{1, 2, 3}));
    EXPECT_EQ((Bytes{1, 2, 3}), listed);
    EXPECT_NE(listed, (Bytes{1, 2}));
    EXPECT_NE(listed, (Bytes{1, 2, 4}));
    EXPECT_EQ(ByteBuffer(ramp(5)), ramp(5));
    EXPECT_EQ(ByteBuffer::zeroed(6), Bytes(6, 0));
    EXPECT_TRUE(ByteBuffer::zeroed(0).empty());
    EXPECT_EQ(ByteBuffer::for_overwrite(9).size(), 9u);
    EXPECT_EQ(ByteBuffer(ramp(4)), ByteBuffer(ramp(4)));
    EXPECT_NE(ByteBuffer(ramp(4)), ByteBuffer(ramp(4, 1)));
}

TEST(ByteBuffer, CopiesAreDeepAndMovesTakeTheBlock) {
    ByteBuffer a(ramp(100));
    ByteBuffer b = a;
    b[0] = 0xEE;
    EXPECT_EQ(a[0], 0);
    EXPECT_NE(a.data(), b.data());

    const std::uint8_t* block = a.data();
    ByteBuffer c = std::move(a);
    EXPECT_EQ(c.data(), block);
    EXPECT_TRUE(a.empty());  // a moved-from buffer is empty

    // Assignment into a buffer with room keeps its block; into one without
    // room takes a new one; both hold the source's bytes.
    ByteBuffer roomy(ramp(200));
    const std::uint8_t* roomy_block = roomy.data();
    roomy = c;
    EXPECT_EQ(roomy, ramp(100));
    EXPECT_EQ(roomy.data(), roomy_block);
    ByteBuffer small = {9};
    small = roomy;
    EXPECT_EQ(small, ramp(100));
    const ByteBuffer& same = small;
    small = same;  // self-assignment keeps the bytes
    EXPECT_EQ(small, ramp(100));
    c = std::move(small);
    EXPECT_EQ(c, ramp(100));
}

TEST(ByteBuffer, GrowingAndShrinkingKeepTheWrittenBytes) {
    ByteBuffer b(ramp(10));
    b.reserve(1 << 20);
    EXPECT_GE(b.capacity(), std::size_t{1} << 20);
    EXPECT_EQ(b, ramp(10));
    b.shrink_to_fit();
    EXPECT_EQ(b.capacity(), 10u);
    EXPECT_EQ(b, ramp(10));

    b.resize(14);  // the new bytes are zero
    EXPECT_EQ(b, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0}));
    b.resize(3);
    EXPECT_EQ(b, ramp(3));
    b.resize_for_overwrite(5);
    EXPECT_EQ(b.size(), 5u);
    std::memset(b.data() + 3, 7, 2);
    EXPECT_EQ(b, (Bytes{0, 1, 2, 7, 7}));
    b.pop_back();
    EXPECT_EQ(b, (Bytes{0, 1, 2, 7}));

    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_GT(b.capacity(), 0u);
    b.shrink_to_fit();
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.data(), nullptr);
}

// A writer asks for room, stores through the pointer and commits; one pushed
// or appended byte at a time grows the block far past its first size.
TEST(ByteBuffer, RoomCommitAppendAndPushBack) {
    ByteBuffer b;
    Bytes expected;
    for (int round = 0; round < 200; ++round) {
        std::uint8_t* o = b.room(64);
        for (int k = 0; k < 3; ++k) *o++ = static_cast<std::uint8_t>(round + k);
        b.commit(o);
        for (int k = 0; k < 3; ++k) expected.push_back(static_cast<std::uint8_t>(round + k));
        b.push_back(0xAA);
        expected.push_back(0xAA);
        const Bytes tail = ramp(static_cast<std::size_t>(round % 7), static_cast<std::uint8_t>(round));
        b.append(tail);
        expected.insert(expected.end(), tail.begin(), tail.end());
    }
    EXPECT_EQ(b, expected);
}

struct InsertRow {
    std::string name;
    std::size_t at;         // insertion position
    std::size_t from, len;  // source range inside the buffer
};

// Inserting bytes of the buffer itself, before, after and across the gap
// the insert opens, gives what inserting a copy of them would.
TEST(ByteBuffer, InsertsItsOwnBytesLikeACopy) {
    const std::vector<InsertRow> rows = {
        {"source before the gap", 8, 1, 3},  {"source after the gap", 2, 5, 4},
        {"source across the gap", 4, 2, 5},  {"source ending at the gap", 6, 3, 3},
        {"source starting at the gap", 3, 3, 4}, {"at the end", 10, 0, 10},
        {"at the front", 0, 6, 4},
    };
    for (const InsertRow& row : rows) {
        SCOPED_TRACE(row.name);
        ByteBuffer b(ramp(10));
        b.shrink_to_fit();  // the insert must grow, and may move, the block
        Bytes expected = ramp(10);
        const Bytes copy(expected.begin() + static_cast<std::ptrdiff_t>(row.from),
                         expected.begin() + static_cast<std::ptrdiff_t>(row.from + row.len));
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(row.at), copy.begin(), copy.end());
        const auto* at = b.insert(b.begin() + row.at, b.begin() + row.from, b.begin() + row.from + row.len);
        EXPECT_EQ(b, expected);
        EXPECT_EQ(at, b.begin() + row.at);
    }
}

TEST(ByteBuffer, InsertsListsAndOutsideRanges) {
    ByteBuffer b = {1, 2};
    b.insert(b.end(), {3, 4});
    b.insert(b.begin(), {0});
    const std::array<std::uint8_t, 2> middle = {8, 9};
    b.insert(b.begin() + 2, middle.begin(), middle.end());
    EXPECT_EQ(b, (Bytes{0, 1, 8, 9, 2, 3, 4}));
    b.insert(b.begin() + 1, std::span<const std::uint8_t>());
    EXPECT_EQ(b.size(), 7u);
}

TEST(ByteBuffer, AdoptsAMallocBlock) {
    auto* block = static_cast<std::uint8_t*>(std::malloc(64));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 3);
    ByteBuffer b = ByteBuffer::adopt(block, 3, 64);
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.capacity(), 64u);
    EXPECT_EQ(b, (Bytes{'a', 'b', 'c'}));
    b.shrink_to_fit();
    EXPECT_EQ(b, (Bytes{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace qenc
