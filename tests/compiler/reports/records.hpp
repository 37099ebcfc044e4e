/*
 * Builds resource records and compiled resources with fixed default facts, so that report tests
 * state only the values they check. An image record is made first, changed by the test and then
 * placed in a blob under an id, while a font carries its record itself. The helpers are inline
 * because several test files include this header.
 */
#pragma once
// Hand-built compiled resources for the report tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lowering/records/resources.hpp"

namespace qenc::codegen::test {

// A still image's facts; the other fields keep their defaults.
inline scene::ResourceMeta image_meta(std::string codec, std::uint64_t encoded, std::uint32_t decoded) {
    scene::ResourceMeta meta;
    meta.source_path = "assets/logo.png";
    meta.pixel_format = "rgb565";
    meta.alpha_mode = "opaque";
    meta.codec = std::move(codec);
    meta.cache_policy = "decode_lru";
    meta.requested_codec = "auto";
    meta.selected_by = "generated_resource";
    meta.encoded_bytes = encoded;
    meta.decoded_bytes = decoded;
    meta.width = 16;
    meta.height = 8;
    return meta;
}

inline scene::CompiledResource image_blob(std::vector<std::pair<std::uint32_t, scene::ResourceMeta>> entries,
                                          std::size_t size = 64) {
    scene::CompiledResource blob;
    blob.name = "images.qrb";
    // The content is filler; the size is independent of the encoded sizes in the entries.
    blob.bytes.assign(size, 0xA5);
    blob.entries = std::move(entries);
    return blob;
}

inline scene::CompiledResource font_binary(std::uint32_t id, std::string source, std::uint16_t px, std::size_t size) {
    scene::CompiledResource font;
    font.name = "font0.qfb";
    font.bytes.assign(size, 0x5A);
    font.resource_id = id;
    scene::ResourceMeta meta;
    meta.kind = scene::ResourceKind::Font;
    meta.source_path = std::move(source);
    meta.pixel_format = "font";
    meta.alpha_mode = "opaque";
    meta.codec = "font";
    meta.cache_policy = "mmap_direct";
    meta.requested_codec = "generated";
    meta.selected_by = "generated_resource";
    meta.encoded_bytes = size;
    // The pixel size travels in the height field; the width keeps its default.
    meta.height = px;
    font.meta = std::move(meta);
    return font;
}

}  // namespace qenc::codegen::test
