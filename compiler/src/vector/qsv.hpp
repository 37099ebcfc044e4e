#pragma once
// The compiled vector payload ("QSV1"): a header, then path records, each a
// path header, its contour ends (u16 values) and its points. Version 1
// carries one state per point, version 2 (a morph) a start and an end state.
// The records are the qrb family's vector_header, vector_path, vector_point
// and vector_morph_point in the format table; all integers are little-endian.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/crc32.hpp"
#include "image/error.hpp"
#include "vector/outline.hpp"

namespace qenc::vector {

// "QSV1" read as a little-endian u32.
inline constexpr std::uint32_t kPayloadMagic = 0x31565351u;
inline constexpr std::uint16_t kPlainVersion = 1;
inline constexpr std::uint16_t kMorphVersion = 2;

// Intrinsic size of a vector image, per side.
inline constexpr float kMinIntrinsicSide = 1.0f;
inline constexpr float kMaxIntrinsicSide = 16384.0f;

// One path record found by the reader.
struct VectorRecord {
    std::size_t offset = 0;         // of the record's path header
    std::size_t point_count = 0;
    std::size_t points_offset = 0;  // of its first point record

    bool operator==(const VectorRecord&) const = default;
};

struct DecodedVectorPayload {
    std::vector<VectorRecord> records;  // payload order
    std::uint16_t path_count = 0;
    bool morph = false;  // version 2
};

struct PayloadStats {
    std::uint64_t points = 0;
    std::uint16_t paths = 0;
    bool morph = false;

    bool operator==(const PayloadStats&) const = default;
};

// A payload read into records: `paths` for version 1, `morph_paths` for
// version 2; the other list stays empty.
struct VectorPayload {
    std::uint16_t version = kPlainVersion;
    std::vector<VectorPath> paths;
    std::vector<VectorMorphPath> morph_paths;

    bool operator==(const VectorPayload&) const = default;
};

// Appends one path record. Counts are checked against the u16 fields.
std::expected<void, image::ImageError> append_path_record(std::vector<std::uint8_t>& out, const VectorPath& path);
std::expected<void, image::ImageError> append_path_record(std::vector<std::uint8_t>& out,
                                                          const VectorMorphPath& path);

// Whole payloads from records: version 1 from plain paths, version 2 from
// morph paths. The payload limits of 128 paths and 8192 points apply.
std::expected<std::vector<std::uint8_t>, image::ImageError> encode_payload(std::span<const VectorPath> paths);
std::expected<std::vector<std::uint8_t>, image::ImageError> encode_morph_payload(
    std::span<const VectorMorphPath> paths);

// The intrinsic size of an encode: the requested size, or else the
// selection rounded up to whole units; each side must lie in 1..16384.
std::expected<std::pair<float, float>, image::ImageError> intrinsic_size(
    float selection_width, float selection_height, std::optional<std::pair<std::int64_t, std::int64_t>> size);

// A fresh state that maps the selection (x, y, width, height in SVG units)
// onto an image of the intrinsic size.
VectorEncodeState start_encode_state(float width, float height, float selection_x, float selection_y,
                                     float selection_width, float selection_height, float viewport_width,
                                     float viewport_height);

// The plain payload of an encode's records. An encode of a selected
// element must have written at least one record; a whole canvas may be empty.
std::expected<ByteBuffer, image::ImageError> finish_payload(const VectorEncodeState& state, bool element_given);

// Checks the layout of a payload and lists its records. Never reads past
// the bytes; allocation is bounded by their length.
std::expected<DecodedVectorPayload, image::ImageError> decode_payload(std::span<const std::uint8_t> bytes);

// Reads a payload into records (decoded and checked first).
std::expected<VectorPayload, image::ImageError> read_payload(std::span<const std::uint8_t> bytes);

std::expected<PayloadStats, image::ImageError> payload_stats(std::span<const std::uint8_t> bytes);

// Dims the red, green and blue bytes of every path colour towards black by
// the low 8 bits of `amount`; alpha stays. The bytes are unchanged when the
// payload does not decode.
std::expected<void, image::ImageError> dim_payload(std::span<std::uint8_t> bytes, std::uint32_t amount);

// Dims an encoded vector image in place and refreshes its content hash.
template <class Image>
    requires requires(Image& image) {
        { image.data } -> std::convertible_to<std::span<std::uint8_t>>;
        image.content_hash = std::uint32_t{};
    }
std::expected<void, image::ImageError> dim_payload_colors(Image& image, std::uint32_t amount) {
    if (auto dimmed = dim_payload(image.data, amount); !dimmed) return std::unexpected(std::move(dimmed.error()));
    image.content_hash = crc32::of(std::span<const std::uint8_t>(image.data));
    return {};
}

}  // namespace qenc::vector
