/*
 * Checks the writer and the merger of QRB containers at byte level. Test images are packed into
 * members by build_qrb, and the results are read back at fixed offsets through the section
 * directory, independently of any reader in the library. Those same members then feed merge_qrbs,
 * either intact or with single bytes patched to create states that the writer refuses to produce.
 * Two rules recur: payload offsets count from the start of the data section and not of the file,
 * and the writer rejects repeated ids where a merge accepts identical ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "binary/container.hpp"
#include "core/crc32.hpp"
#include "format/spec.hpp"
#include "image/qrb.hpp"
#include "support/le.hpp"

namespace qenc::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

using qenc::test::set_u32;
using qenc::test::u16_at;
using qenc::test::u32_at;

struct Section {
    std::uint32_t type = 0, flags = 0, offset = 0, size = 0, count = 0;
};

// The directory of a member, read at the common header's fixed offsets.
std::vector<Section> directory(const Bytes& m) {
    // The common header takes 32 bytes with the section count at 16. Each directory entry is 16
    // bytes: two 16-bit fields, then three 32-bit ones.
    std::vector<Section> out;
    for (std::uint32_t i = 0; i < u16_at(m, 16); ++i) {
        const std::size_t at = 32 + 16 * i;
        out.push_back({u16_at(m, at), u16_at(m, at + 2), u32_at(m, at + 4), u32_at(m, at + 8), u32_at(m, at + 12)});
    }
    return out;
}

Bytes section_bytes(const Bytes& m, const Section& s) {
    return Bytes(m.begin() + s.offset, m.begin() + s.offset + s.size);
}

// The payload need not be a decodable picture, as these tests treat it as opaque bytes. The hash
// is taken from the data at this point, so a test that edits the data afterwards keeps the old
// hash unless it sets a new one.
EncodedImage image_of(Bytes data, std::uint8_t codec = 5, std::uint16_t width = 3) {
    EncodedImage img;
    img.source = "a.png";
    img.data = ByteBuffer(data);
    img.codec = codec;  // qoi
    img.pixel_format = 0;
    img.alpha_mode = 0;
    img.cache_policy = 1;
    img.width = width;
    img.height = 2;
    img.stride = 6;
    img.raw_size = 12;
    img.content_hash = crc32::of(img.data);
    img.aux = 0;
    return img;
}

Bytes filled(std::size_t n, std::uint8_t first) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

class QrbTest : public ::testing::Test {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();

    // The helpers return a value, which rules out the ASSERT macros, so a failure is recorded with
    // EXPECT and an empty buffer is returned. The test then carries on, and later reads of that
    // buffer mean nothing once this has failed.
    Bytes build(const std::vector<ResourceRecord>& resources, std::uint32_t alignment = 64,
                std::uint32_t content_id = 0xC0FFEE, std::uint32_t profile_id = 0x1234) {
        auto m = build_qrb(resources, content_id, profile_id, alignment);
        EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message);
        return m ? *m : Bytes{};
    }
    Bytes merge(const std::vector<Bytes>& members, std::uint32_t alignment = 64) {
        auto m = merge_qrbs(members, 0x1234, alignment);
        EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message);
        return m ? *m : Bytes{};
    }
    // Expects failure. If the merge succeeds after all, the default error that comes back lets the
    // caller's own checks run on.
    ImageError merge_error(const std::vector<Bytes>& members) {
        auto m = merge_qrbs(members, 0x1234, 64);
        EXPECT_FALSE(m.has_value());
        return m ? ImageError{} : m.error();
    }
};

// Ties the literal offsets used throughout these tests to the format table: +16 for data_off, +20
// for data_size, +24 for raw_size and +40 to reach the next entry. If the table changes, this test
// points to the cause before the byte checks become puzzling.
TEST_F(QrbTest, EntryOffsetsAgreeWithTheFormatTable) {
    const auto entry = spec.family(format::kFamilyQrb).structure("resource_entry");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)->size, 40u);
    const std::pair<const char*, std::uint32_t> expected[] = {
        {"resource_id", 0}, {"codec", 4},     {"pixel_format", 5}, {"alpha_mode", 6},    {"cache_policy", 7},
        {"width", 8},       {"height", 10},   {"stride", 12},      {"data_off", 16},     {"data_size", 20},
        {"raw_size", 24},   {"content_hash", 28}, {"aux", 32},     {"reserved", 36}};
    for (const auto& [name, offset] : expected) {
        auto field = (*entry)->field(name);
        ASSERT_TRUE(field.has_value()) << name;
        EXPECT_EQ((*field)->offset, offset) << name;
    }
}

TEST_F(QrbTest, WritesHeaderDirectoryEntriesAndAlignedPayloads) {
    EncodedImage a = image_of(filled(10, 1));
    // The values differ from field to field, and the wide ones differ from byte to byte, so
    // swapped fields or a wrong byte order show up.
    a.codec = 8;
    a.pixel_format = 7;
    a.alpha_mode = 3;
    a.cache_policy = 2;
    a.width = 0x1234;
    a.height = 0x0567;
    a.stride = 0x89ABCDEF;
    a.raw_size = 0x01020304;
    a.aux = 0x0A0B0C0D;
    EncodedImage b = image_of(filled(20, 100));
    const Bytes m = build({{7, a}, {0xFFFFFFF0u, b}});

    // Header.
    EXPECT_EQ(std::string(m.begin(), m.begin() + 4), "QRB1");
    EXPECT_EQ(u16_at(m, 4), 1u);
    EXPECT_EQ(u16_at(m, 6), 4u);
    EXPECT_EQ(u32_at(m, 8), m.size());
    EXPECT_EQ(u16_at(m, 16), 2u);
    EXPECT_EQ(u16_at(m, 18), 0u);
    EXPECT_EQ(u32_at(m, 20), 0x1234u);
    EXPECT_EQ(u32_at(m, 24), 0xC0FFEEu);

    // Directory: table at 64 (just after header and directory), data at the next multiple of 64.
    const auto dir = directory(m);
    ASSERT_EQ(dir.size(), 2u);
    EXPECT_EQ(dir[0].type, 257u);
    EXPECT_EQ(dir[0].flags, 1u);
    EXPECT_EQ(dir[0].offset, 64u);
    EXPECT_EQ(dir[0].size, 80u);
    EXPECT_EQ(dir[0].count, 2u);
    EXPECT_EQ(dir[1].type, 258u);
    EXPECT_EQ(dir[1].flags, 1u);
    EXPECT_EQ(dir[1].offset, 192u);
    EXPECT_EQ(dir[1].size, 84u);
    EXPECT_EQ(dir[1].count, 0u);
    EXPECT_EQ(m.size(), 276u);
    for (std::size_t i = 144; i < 192; ++i) EXPECT_EQ(m[i], 0) << "file gap byte " << i;

    // Entries, field by field.
    const std::size_t e0 = 64, e1 = 104;
    EXPECT_EQ(u32_at(m, e0 + 0), 7u);
    EXPECT_EQ(m[e0 + 4], 8);
    EXPECT_EQ(m[e0 + 5], 7);
    EXPECT_EQ(m[e0 + 6], 3);
    EXPECT_EQ(m[e0 + 7], 2);
    EXPECT_EQ(u16_at(m, e0 + 8), 0x1234u);
    EXPECT_EQ(u16_at(m, e0 + 10), 0x0567u);
    EXPECT_EQ(u32_at(m, e0 + 12), 0x89ABCDEFu);
    EXPECT_EQ(u32_at(m, e0 + 16), 0u);
    EXPECT_EQ(u32_at(m, e0 + 20), 10u);
    EXPECT_EQ(u32_at(m, e0 + 24), 0x01020304u);
    EXPECT_EQ(u32_at(m, e0 + 28), crc32::of(a.data));
    EXPECT_EQ(u32_at(m, e0 + 32), 0x0A0B0C0Du);
    EXPECT_EQ(u32_at(m, e0 + 36), 0u);
    EXPECT_EQ(u32_at(m, e1 + 0), 0xFFFFFFF0u);
    EXPECT_EQ(m[e1 + 4], 5);
    EXPECT_EQ(u16_at(m, e1 + 8), 3u);
    EXPECT_EQ(u16_at(m, e1 + 10), 2u);
    EXPECT_EQ(u32_at(m, e1 + 12), 6u);
    // Relative to the data section: this payload lies at 192 + 64 = 256 in the file.
    EXPECT_EQ(u32_at(m, e1 + 16), 64u);
    EXPECT_EQ(u32_at(m, e1 + 20), 20u);
    EXPECT_EQ(u32_at(m, e1 + 24), 12u);
    EXPECT_EQ(u32_at(m, e1 + 28), crc32::of(b.data));

    // Payloads and the zero gap between them.
    const Bytes data = section_bytes(m, dir[1]);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 10), a.data);
    for (std::size_t i = 10; i < 64; ++i) EXPECT_EQ(data[i], 0) << "payload gap byte " << i;
    EXPECT_EQ(Bytes(data.begin() + 64, data.end()), b.data);
}

TEST_F(QrbTest, SmallAlignmentKeepsTheDataSectionOnAFourByteBoundary) {
    // With payloads of 3, 5 and 1 bytes and an alignment of 2, the offsets are 0, then 3 rounded
    // up to 4, then 9 rounded up to 10, and the section ends at 11. The payload alignment may be
    // below 4, but the section start may not.
    const Bytes m = build({{1, image_of(filled(3, 1))}, {2, image_of(filled(5, 9))}, {3, image_of(filled(1, 7))}}, 2);
    const auto dir = directory(m);
    EXPECT_EQ(dir[1].offset % 4, 0u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 16), 0u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 40 + 16), 4u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 80 + 16), 10u);
    EXPECT_EQ(dir[1].size, 11u);
    EXPECT_EQ(section_bytes(m, dir[1])[3], 0);
}

TEST_F(QrbTest, WriterNeverSharesPayloads) {
    // Equal images under two ids are stored twice here, the second copy at 64. Sharing payloads is
    // left to the merge, as MergeSharesIdenticalPayloadsOfDistinctIds shows.
    const EncodedImage same = image_of(filled(8, 1));
    const Bytes m = build({{1, same}, {2, same}});
    const auto dir = directory(m);
    EXPECT_EQ(u32_at(m, dir[0].offset + 16), 0u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 40 + 16), 64u);
}

TEST_F(QrbTest, VectorResourceRaisesTheMinorVersion) {
    const std::uint8_t vector = static_cast<std::uint8_t>(*spec.common_enum_value("codec", "vector"));
    struct Row {
        std::vector<std::uint8_t> codecs;
        std::uint32_t minor;
    };
    // One vector resource is enough to raise the minor version from 4 to 5, whatever else the list
    // holds. The row with codecs 5, 0 and 9 shows that mixing other codecs does not.
    const Row rows[] = {{{5}, 4}, {{5, 0, 9}, 4}, {{5, vector}, 5}, {{vector}, 5}};
    for (const Row& row : rows) {
        std::vector<ResourceRecord> resources;
        for (std::size_t i = 0; i < row.codecs.size(); ++i) {
            resources.emplace_back(static_cast<std::uint32_t>(i), image_of(filled(4, 1), row.codecs[i]));
        }
        const Bytes m = build(resources);
        EXPECT_EQ(u16_at(m, 4), 1u);
        EXPECT_EQ(u16_at(m, 6), row.minor) << row.codecs.size();
    }
}

TEST_F(QrbTest, WriterErrors) {
    const EncodedImage img = image_of(filled(4, 1));
    struct Row {
        std::vector<ResourceRecord> resources;
        std::uint32_t alignment;
        ImageErrorKind kind;
        std::string message;
    };
    // Taken from the container library, so the test checks that its message is passed on unchanged
    // without repeating the wording.
    const std::string bad_alignment = binary::BinaryError::invalid_alignment().message;
    // The writer refuses a repeated id even when both images are identical, and also when the two
    // are not neighbours in the list. An alignment of 48 is a multiple of 4 but no power of two,
    // so it fails just as 0 does.
    const Row rows[] = {
        {{}, 64, ImageErrorKind::EmptyResourceList, "resource list must not be empty"},
        {{{7, img}, {7, img}}, 64, ImageErrorKind::DuplicateResource, "duplicate image resource_id 7"},
        {{{1, img}, {9, img}, {1, image_of(filled(2, 5))}}, 64, ImageErrorKind::DuplicateResource,
         "duplicate image resource_id 1"},
        {{{1, img}}, 0, ImageErrorKind::Binary, bad_alignment},
        {{{1, img}}, 48, ImageErrorKind::Binary, bad_alignment},
    };
    for (const Row& row : rows) {
        auto m = build_qrb(row.resources, 0, 0, row.alignment);
        ASSERT_FALSE(m.has_value()) << row.message;
        EXPECT_EQ(m.error().kind, row.kind) << row.message;
        EXPECT_EQ(m.error().message, row.message);
    }
}

// Calls the offset calculation directly, because reaching these limits through build_qrb would
// take about 4 GiB of payload. The current size is rounded up to the alignment, and both the
// result and the end of the payload must fit in 32 bits.
TEST(QrbPayloadOffset, AlignsAndRefusesDataBeyondTheU32Range) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(qrb_payload_offset(0, 10, 64).value(), 0u);
    EXPECT_EQ(qrb_payload_offset(10, 10, 64).value(), 64u);
    EXPECT_EQ(qrb_payload_offset(64, 10, 64).value(), 64u);
    EXPECT_EQ(qrb_payload_offset(5, 10, 1).value(), 5u);
    // The payload ends exactly at the largest 32-bit value, which is still accepted. One byte more
    // is the first row refused below.
    EXPECT_EQ(qrb_payload_offset(kMax - 10, 10, 1).value(), kMax - 10);
    const std::string too_large = binary::BinaryError::container_too_large().message;
    // The second row fails through rounding: 4294967285 rounded up to a multiple of 64 is
    // 4294967296. The third starts past the limit and is refused although its payload is empty.
    for (const auto& [size, payload, alignment] :
         {std::tuple{kMax - 10, std::uint64_t{11}, 1u}, std::tuple{kMax - 10, std::uint64_t{1}, 64u},
          std::tuple{kMax + 1, std::uint64_t{0}, 4u}}) {
        auto r = qrb_payload_offset(size, payload, alignment);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ImageErrorKind::Binary);
        EXPECT_EQ(r.error().message, too_large);
    }
}

TEST_F(QrbTest, MergeKeepsARepeatedIdenticalResourceOnce) {
    const EncodedImage seven = image_of(filled(10, 1));
    const Bytes first = build({{7, seven}});
    const Bytes second = build({{3, image_of(filled(30, 50), 9)}, {7, seven}});
    const Bytes m = merge({first, second});
    const auto dir = directory(m);
    // Entries keep the order of first appearance across the members, so 7 from the first member
    // precedes 3, although 3 leads the second member. Resource 7 takes 10 bytes, the gap runs to
    // 64, and 30 more bytes give 94.
    ASSERT_EQ(dir[0].count, 2u);
    EXPECT_EQ(u32_at(m, dir[0].offset), 7u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 40), 3u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 16), 0u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 40 + 16), 64u);
    EXPECT_EQ(dir[1].size, 94u);  // one copy of resource 7, then resource 3
    // Entries are copied unchanged apart from data_off.
    const Bytes entry = section_bytes(m, dir[0]);
    const Bytes source = section_bytes(second, directory(second)[0]);
    // The merged entry for resource 3 covers bytes 40 to 80 of the table. Its data_off at 56 to 60
    // is left out of the comparison because it moves from 0 to 64.
    EXPECT_EQ(Bytes(entry.begin() + 40, entry.begin() + 56), Bytes(source.begin(), source.begin() + 16));
    EXPECT_EQ(Bytes(entry.begin() + 60, entry.end()), Bytes(source.begin() + 20, source.begin() + 40));
}

TEST_F(QrbTest, MergeConflictsOnAnyDifferentFieldOrByte) {
    const EncodedImage base = image_of(filled(10, 1));
    const Bytes first = build({{7, base}});
    struct Row {
        const char* what;
        void (*change)(EncodedImage&);
    };
    // Each row alters one property and leaves the stored hash as it was, except for the row about
    // the hash itself. The payload byte row therefore has equal entries on both sides, and just a
    // comparison of the actual bytes can find the conflict.
    const Row rows[] = {
        {"codec", [](EncodedImage& e) { e.codec = 9; }},
        {"pixel_format", [](EncodedImage& e) { e.pixel_format = 1; }},
        {"alpha_mode", [](EncodedImage& e) { e.alpha_mode = 3; }},
        {"cache_policy", [](EncodedImage& e) { e.cache_policy = 0; }},
        {"width", [](EncodedImage& e) { e.width = 4; }},
        {"height", [](EncodedImage& e) { e.height = 4; }},
        {"stride", [](EncodedImage& e) { e.stride = 8; }},
        {"data_size", [](EncodedImage& e) { e.data.push_back(0); }},
        {"raw_size", [](EncodedImage& e) { e.raw_size = 13; }},
        {"content_hash", [](EncodedImage& e) { e.content_hash ^= 1; }},
        {"aux", [](EncodedImage& e) { e.aux = 4; }},
        {"payload byte", [](EncodedImage& e) { e.data[9] ^= 0x80; }},
    };
    for (const Row& row : rows) {
        EncodedImage other = base;
        row.change(other);
        const Bytes second = build({{1, base}, {7, other}});
        const ImageError e = merge_error({first, second});
        EXPECT_EQ(e.kind, ImageErrorKind::MergeConflict) << row.what;
        EXPECT_EQ(e.resource_id, 7u) << row.what;
        EXPECT_EQ(e.message, "cannot merge QRB resources: conflicting resource_id 7") << row.what;
    }
    // The same id twice within one member is held to the same rule.
    Bytes twice = build({{7, base}, {8, base}});
    set_u32(twice, directory(twice)[0].offset + 40, 7);
    EXPECT_TRUE(merge_qrbs(std::vector<Bytes>{twice}, 0, 64).has_value());
    set_u32(twice, directory(twice)[0].offset + 40 + 24, 99);
    EXPECT_EQ(merge_error({twice}).message, "cannot merge QRB resources: conflicting resource_id 7");
}

TEST_F(QrbTest, MergeSharesIdenticalPayloadsOfDistinctIds) {
    const EncodedImage same = image_of(filled(10, 1));
    const EncodedImage other_hash = [&] {
        EncodedImage e = same;
        e.content_hash ^= 1;  // same bytes, different entry fields: not shared
        return e;
    }();
    const Bytes m = merge({build({{1, same}}), build({{2, same}, {3, other_hash}})});
    const auto dir = directory(m);
    ASSERT_EQ(dir[0].count, 3u);
    // Ids 1 and 2 come from different members yet point to the same 10 bytes at 0. Resource 3 has
    // the same bytes but another hash, so it gets its own copy at 64 and the section ends at 74.
    EXPECT_EQ(u32_at(m, dir[0].offset + 16), 0u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 40 + 16), 0u);
    EXPECT_EQ(u32_at(m, dir[0].offset + 80 + 16), 64u);
    EXPECT_EQ(dir[1].size, 74u);
}

TEST_F(QrbTest, MergeHeaderVersionAndContentId) {
    const std::uint8_t vector = static_cast<std::uint8_t>(*spec.common_enum_value("codec", "vector"));
    const Bytes raster = build({{1, image_of(filled(10, 1))}});
    const Bytes vec = build({{2, image_of(filled(6, 40), vector)}});
    const Bytes m = merge({raster, vec}, 16);
    EXPECT_EQ(std::string(m.begin(), m.begin() + 4), "QRB1");
    EXPECT_EQ(u16_at(m, 4), 1u);
    // The merged minor version follows the resources: one vector member makes it 5, while the
    // raster member alone, checked at the end, stays at 4.
    EXPECT_EQ(u16_at(m, 6), 5u);
    EXPECT_EQ(u32_at(m, 20), 0x1234u);
    const auto dir = directory(m);
    const Bytes data = section_bytes(m, dir[1]);
    EXPECT_EQ(data.size(), 22u);  // 10 bytes, zero gap to 16, 6 bytes
    // The content id is computed anew over the whole data section, gap bytes included, and
    // replaces the 0xC0FFEE that both members carry.
    EXPECT_EQ(u32_at(m, 24), crc32::of(data));
    EXPECT_EQ(u16_at(merge({raster}), 6), 4u);
}

// A container of the qrb family with arbitrary sections.
Bytes qrb_container(const format::FormatSpec& spec, std::vector<binary::ContainerSection> sections) {
    // Works on plain sections and not on resources, so a 41-byte table or a missing section gets
    // through, which build_qrb offers no way to write. The magic comes from the format table, so
    // the merger still recognises the family.
    auto m = binary::build_container(spec.family(format::kFamilyQrb).magic_u32(), 1, 4, 0, 0, sections, false);
    EXPECT_TRUE(m.has_value());
    return m ? *m : Bytes{};
}

TEST_F(QrbTest, MergeRefusesMalformedMembers) {
    const Bytes good = build({{1, image_of(filled(10, 1))}});
    const auto dir = directory(good);
    const Bytes table = section_bytes(good, dir[0]);
    const Bytes data = section_bytes(good, dir[1]);

    // Each row is merged behind a valid member, so one malformed member must fail the whole merge.
    // Single fields are patched in a valid member where possible, which keeps everything else
    // about it correct.
    std::vector<std::pair<const char*, Bytes>> rows;
    // One byte short of the 32-byte header.
    rows.emplace_back("shorter than a header", Bytes(good.begin(), good.begin() + 31));
    rows.emplace_back("empty", Bytes{});
    {
        Bytes b = good;
        b[3] = '2';
        rows.emplace_back("wrong magic", b);
    }
    rows.emplace_back("no res_data", qrb_container(spec, {{table, 4, 1, 257, true}}));
    rows.emplace_back("no res_table", qrb_container(spec, {{data, 4, 0, 258, true}}));
    {
        Bytes odd = table;
        odd.push_back(0);
        rows.emplace_back("table not a multiple of 40", qrb_container(spec, {{odd, 4, 1, 257, true}, {data, 4, 0, 258, true}}));
    }
    {
        Bytes b = good;
        set_u32(b, dir[0].offset + 20, 11);  // data_size past the data section
        rows.emplace_back("payload past its section", b);
    }
    {
        Bytes b = good;
        // The payload has 10 bytes at offset 0 in a section of 10. Moving it to 1 makes it end at
        // 11, although data_size alone would still fit.
        set_u32(b, dir[0].offset + 16, 1);  // data_off + data_size past the section
        rows.emplace_back("offset past its section", b);
    }
    {
        Bytes b = good;
        // Forty entries would end at 32 + 40 * 16 = 672, far beyond this member of 138 bytes.
        b[16] = 40;  // section_count: directory entries beyond the member
        rows.emplace_back("directory past the member", b);
    }
    {
        Bytes b = good;
        // Addresses the size field, 8 bytes into the second directory entry. A size equal to the
        // whole member cannot fit, because the section does not start at 0.
        set_u32(b, 32 + 16 + 8, static_cast<std::uint32_t>(b.size()));  // res_data size past the member
        rows.emplace_back("section past the member", b);
    }
    for (const auto& [what, member] : rows) {
        const ImageError e = merge_error({good, member});
        EXPECT_EQ(e.kind, ImageErrorKind::MalformedQrb) << what;
        EXPECT_EQ(e.message, "cannot merge QRB resources: malformed container") << what;
    }
}

TEST_F(QrbTest, MergeIgnoresUnknownSectionsAndLetsLaterEntriesWin) {
    const Bytes good = build({{1, image_of(filled(10, 1))}});
    const auto dir = directory(good);
    // The table can move into another container unchanged, because its data_off values do not
    // depend on where the data section lands in the file.
    const Bytes table = section_bytes(good, dir[0]);
    const Bytes data = section_bytes(good, dir[1]);
    // An empty res_table comes first; the second res_table entry replaces it.
    Bytes m = qrb_container(spec, {{{}, 4, 0, 257, true}, {data, 4, 0, 258, true}, {{1, 2, 3, 4}, 4, 0, 999, false},
                                   {table, 4, 1, 300, true}});
    // Retype the last section as a second res_table (the writer refuses two of one type).
    m[32 + 3 * 16] = 257 & 0xFF;
    m[32 + 3 * 16 + 1] = 257 >> 8;
    const Bytes merged = merge({m});
    // If the first, empty table had won, there would be no resources and the merge would fail with
    // EmptyResourceList.
    EXPECT_EQ(directory(merged)[0].count, 1u);
}

TEST_F(QrbTest, MergeOfNothingIsAnEmptyResourceList) {
    EXPECT_EQ(merge_qrbs(std::vector<Bytes>{}, 0, 64).error().kind, ImageErrorKind::EmptyResourceList);
    // A table of zero bytes is well formed, since 0 is a multiple of 40. Members without resources
    // are therefore accepted one by one, and the error arises from the combined list, the same as
    // for no members at all.
    const Bytes empty = qrb_container(spec, {{{}, 4, 0, 257, true}, {{}, 4, 0, 258, true}});
    const ImageError e = merge_error({empty, empty});
    EXPECT_EQ(e.kind, ImageErrorKind::EmptyResourceList);
    EXPECT_EQ(e.message, "resource list must not be empty");
}

}  // namespace
}  // namespace qenc::image
