#pragma once
// Hand-made scene outputs for the packing tests: scene binaries holding
// only a res_refs section, font binaries and resource blobs written by the
// real container and blob writers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binary/container.hpp"
#include "core/byte_buffer.hpp"
#include "core/bytes.hpp"
#include "core/crc32.hpp"
#include "format/spec.hpp"
#include "image/qrb.hpp"
#include "scene/mod/build.hpp"
#include "support/member_files.hpp"

namespace qenc::scene::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kImageRef = 0;
inline constexpr std::uint8_t kFontRef = 2;

// A QSB1 member whose res_refs section (the last) holds one record per
// reference: resource id, kind. `count` overrides the record count the
// directory claims.
inline Bytes scene_binary(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& refs,
                          std::optional<std::uint32_t> count = std::nullopt, std::uint32_t content_id = 1) {
    binary::ContainerSection meta;
    meta.data.assign(16, 0x5A);
    meta.count = 1;
    meta.section_type = 1;
    binary::ContainerSection res_refs;
    for (const auto& [id, kind] : refs) {
        bytes::append_le(res_refs.data, id);
        res_refs.data.push_back(kind);
        res_refs.data.push_back(0);
        bytes::append_le(res_refs.data, std::uint16_t{0});
    }
    res_refs.count = count.value_or(static_cast<std::uint32_t>(refs.size()));
    res_refs.section_type = 9;
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(format::kFamilyQsb);
    std::vector<binary::ContainerSection> sections{meta};
    if (!refs.empty() || count) sections.push_back(res_refs);
    auto built = binary::build_container(family.magic_u32(), format::version_major(family.version),
                                         format::version_minor(family.version), 0x5150, content_id, sections, false);
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return built ? *built : Bytes{};
}

// A QFB1 member with `content_id` in its header and a payload made from
// `seed`: two fonts of one seed differ only in the header's crc32 and
// content_id.
inline Bytes font_file(std::uint32_t content_id, std::uint32_t seed = 7, std::size_t payload = 12) {
    return qenc::test::member_file(format::kFamilyQfb, 0x5150, content_id, payload, seed);
}

// A QRB1 blob holding one small image under `resource_id`.
inline Bytes blob(std::uint32_t resource_id, std::uint8_t seed) {
    image::EncodedImage img;
    const Bytes data = {seed, static_cast<std::uint8_t>(seed + 1), static_cast<std::uint8_t>(seed + 2),
                        static_cast<std::uint8_t>(seed + 3)};
    img.source = "a.png";
    img.data = ByteBuffer(data);
    img.codec = 5;
    img.cache_policy = 1;
    img.width = 1;
    img.height = 2;
    img.stride = 2;
    img.raw_size = 4;
    img.content_hash = crc32::of(data);
    const std::vector<image::ResourceRecord> records = {{resource_id, img}};
    auto built = image::build_qrb(records, resource_id, 0x5150, 64);
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return built ? *built : Bytes{};
}

inline CompiledResource resource(std::string name, Bytes bytes, std::uint32_t id) {
    CompiledResource r;
    r.name = std::move(name);
    r.bytes = std::move(bytes);
    r.resource_id = id;
    return r;
}

inline BuildOutput output(std::string stem, Bytes qsb, std::vector<CompiledResource> resources = {}) {
    BuildOutput out;
    out.screen = stem;
    out.stem = std::move(stem);
    out.qsb = std::move(qsb);
    out.resources = std::move(resources);
    return out;
}

}  // namespace qenc::scene::test
