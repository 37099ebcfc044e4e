#pragma once
// One encoded resource, the unit that every encoder returns and the resource
// blob writer stores, and the cache policy that tells the device how to keep
// it once decoded.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/byte_buffer.hpp"

namespace qenc::image {

// Wire names are values of the qrb family's enum "cache_policy".
enum class CachePolicy : std::uint8_t {
    MmapDirect,  // "mmap_direct": the stored pixels are used in place (codec store only)
    DecodeLru,   // "decode_lru": decoded into the device's image cache when needed
    Preload,     // "preload": decoded ahead of use
};

// "mmap_direct", "decode_lru", "preload".
std::string_view cache_policy_wire_name(CachePolicy policy) noexcept;
// "MmapDirect", "DecodeLru", "Preload" (as cache key texts write them).
std::string_view cache_policy_variant_name(CachePolicy policy) noexcept;

// Every code comes from the format table's views when the record is
// built; the record carries codes, never names.
struct EncodedImage {
    std::filesystem::path source;    // the source file as the caller named it
    ByteBuffer data;                 // the payload in the format of `codec`
    std::uint64_t patch_pixels = 0;       // animations: pixels of all encoded patches
    std::uint64_t full_frame_pixels = 0;  // animations: width * height * frame count
    std::uint32_t stride = 0;        // bytes per row once decoded on the device
    std::uint32_t aux = 0;           // offset of the A8 plane inside the decoded image, 0 without one
    std::uint32_t content_hash = 0;  // CRC-32 of `data`
    std::uint32_t raw_size = 0;      // bytes once decoded on the device (store: the length of `data`)
    std::uint32_t frame_count = 0;   // animations: number of frames
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixel_format = 0;   // common enum "pixel_format"
    std::uint8_t alpha_mode = 0;     // common enum "alpha_mode"
    std::uint8_t codec = 0;          // common enum "codec"
    std::uint8_t cache_policy = 0;   // qrb enum "cache_policy"

    bool operator==(const EncodedImage&) const = default;
};

inline std::string_view cache_policy_wire_name(CachePolicy policy) noexcept {
    switch (policy) {
        case CachePolicy::MmapDirect: return "mmap_direct";
        case CachePolicy::DecodeLru: return "decode_lru";
        case CachePolicy::Preload: return "preload";
    }
    return "mmap_direct";
}

inline std::string_view cache_policy_variant_name(CachePolicy policy) noexcept {
    switch (policy) {
        case CachePolicy::MmapDirect: return "MmapDirect";
        case CachePolicy::DecodeLru: return "DecodeLru";
        case CachePolicy::Preload: return "Preload";
    }
    return "MmapDirect";
}

}  // namespace qenc::image
