#pragma once
// The compiled resources of one scene build: the image blob and the font
// binaries, each with the facts the build reports show about it. The
// resource compilation of the lowering fills them, the scene build hands
// them on unchanged, packing and reports read them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vector/qsv.hpp"

namespace qenc::scene {

enum class ResourceKind : std::uint8_t { Image, Font };

// The facts of one compiled resource.
struct ResourceMeta {
    ResourceKind kind = ResourceKind::Image;
    std::uint64_t glyph_count = 0;  // fonts: glyphs in the pack
    std::string source_path;        // UTF-8, invalid sequences replaced
    std::string pixel_format;       // "font" for a font binary
    std::string alpha_mode;
    std::string codec;
    std::string cache_policy;
    std::string requested_codec;  // "generated" for what the compiler generates
    std::string selected_by;      // "generated_resource" likewise
    std::optional<std::string> charset;  // fonts: the pack's characters in glyph order
    std::optional<std::string> link;     // fonts: "embedded", "external" or "auto"
    std::optional<vector::PayloadStats> vector;  // compiled vector drawings only
    std::uint64_t encoded_bytes = 0;
    std::uint64_t patch_pixels = 0;
    std::uint64_t full_frame_pixels = 0;
    std::uint32_t decoded_bytes = 0;
    std::uint32_t content_hash = 0;
    std::uint32_t frame_count = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;  // fonts: the pixel size
    // Set by the lowering driver once it knows which commands draw the resource.
    bool scene_referenced = false;
    bool initially_visible = false;

    bool operator==(const ResourceMeta&) const = default;
};

// One member file of a scene's resources.
struct CompiledResource {
    std::string name;  // "images.qrb" or "font{n}.qfb"
    std::vector<std::uint8_t> bytes;
    std::uint32_t resource_id = 0;  // 0 for the image blob
    std::optional<ResourceMeta> meta;
    std::vector<std::pair<std::uint32_t, ResourceMeta>> entries;  // the blob's images, in blob order

    bool operator==(const CompiledResource&) const = default;
};

}  // namespace qenc::scene
