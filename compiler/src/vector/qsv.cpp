#include "core/bytes.hpp"
#include "vector/qsv.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/num.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

// Readers of fields whose bounds the caller has already checked.
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) { return *bytes::read_le<std::uint16_t>(b, at); }
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) { return *bytes::read_le<std::uint32_t>(b, at); }
std::int32_t get_i32(std::span<const std::uint8_t> b, std::size_t at) { return *bytes::read_le<std::int32_t>(b, at); }

template <class T>
std::expected<T, ImageError> narrow(std::size_t value, std::string_view field) {
    auto narrowed = num::checked_narrow<T>(value, field);
    if (!narrowed) return std::unexpected(ImageError::vector(narrowed.error().message()));
    return *narrowed;
}

ImageError too_many_paths() { return ImageError::vector("SVG exceeds 128 painted paths"); }
ImageError too_many_points() { return ImageError::vector("SVG exceeds 8192 outline points"); }

void put_point(std::vector<std::uint8_t>& out, const VectorPoint& p) {
    bytes::append_le<std::int32_t>(out, p.x_q16);
    bytes::append_le<std::int32_t>(out, p.y_q16);
    // The tag sits in the low byte of a word whose other bytes are reserved.
    bytes::append_le<std::uint32_t>(out, p.tag);
}

void put_point(std::vector<std::uint8_t>& out, const VectorMorphPoint& p) {
    bytes::append_le<std::int32_t>(out, p.x_q16);
    bytes::append_le<std::int32_t>(out, p.y_q16);
    bytes::append_le<std::uint32_t>(out, p.tag);
    bytes::append_le<std::int32_t>(out, p.end_x_q16);
    bytes::append_le<std::int32_t>(out, p.end_y_q16);
}

template <class Point>
std::expected<void, ImageError> append_record(std::vector<std::uint8_t>& out, const BasicVectorPath<Point>& path) {
    auto point_count = narrow<std::uint16_t>(path.points.size(), "point_count");
    if (!point_count) return std::unexpected(std::move(point_count.error()));
    auto contour_count = narrow<std::uint16_t>(path.contour_ends.size(), "contour_count");
    if (!contour_count) return std::unexpected(std::move(contour_count.error()));
    constexpr std::size_t point_size = std::is_same_v<Point, VectorMorphPoint> ? kVectorMorphPointSize : kVectorPointSize;
    out.reserve(out.size() + kVectorPathSize + kContourEndSize * path.contour_ends.size() +
                point_size * path.points.size());
    bytes::append_le<std::uint32_t>(out, path.color_argb);
    bytes::append_le<std::uint16_t>(out, *point_count);
    bytes::append_le<std::uint16_t>(out, *contour_count);
    bytes::append_le<std::uint32_t>(out, path.even_odd);
    for (const std::uint16_t end : path.contour_ends) bytes::append_le<std::uint16_t>(out, end);
    for (const Point& p : path.points) put_point(out, p);
    return {};
}

std::vector<std::uint8_t> header(std::uint16_t version, std::uint16_t path_count) {
    std::vector<std::uint8_t> out(kPayloadMagic.begin(), kPayloadMagic.end());
    bytes::append_le<std::uint16_t>(out, version);
    bytes::append_le<std::uint16_t>(out, path_count);
    return out;
}

template <class Point>
std::expected<std::vector<std::uint8_t>, ImageError> encode_paths(std::span<const BasicVectorPath<Point>> paths,
                                                                  std::uint16_t version) {
    if (paths.size() > kMaxPaths) return std::unexpected(too_many_paths());
    auto path_count = narrow<std::uint16_t>(paths.size(), "path_count");
    if (!path_count) return std::unexpected(std::move(path_count.error()));
    std::size_t point_total = 0;
    for (const auto& path : paths) {
        point_total += path.points.size();
        if (point_total > kMaxPoints) return std::unexpected(too_many_points());
    }
    std::vector<std::uint8_t> out = header(version, *path_count);
    for (const auto& path : paths) {
        if (auto written = append_record(out, path); !written) return std::unexpected(std::move(written.error()));
    }
    return out;
}

template <class Point>
Point read_point(std::span<const std::uint8_t> b, std::size_t at) {
    Point p;
    p.x_q16 = get_i32(b, at + kPointXOffset);
    p.y_q16 = get_i32(b, at + kPointYOffset);
    p.tag = b[at + kPointTagOffset];
    if constexpr (std::is_same_v<Point, VectorMorphPoint>) {
        p.end_x_q16 = get_i32(b, at + kMorphPointEndXOffset);
        p.end_y_q16 = get_i32(b, at + kMorphPointEndYOffset);
    }
    return p;
}

template <class Point>
BasicVectorPath<Point> read_record(std::span<const std::uint8_t> b, const VectorRecord& record) {
    constexpr std::size_t point_size = std::is_same_v<Point, VectorMorphPoint> ? kVectorMorphPointSize : kVectorPointSize;
    BasicVectorPath<Point> path;
    path.color_argb = get_u32(b, record.offset + kPathColorOffset);
    path.even_odd = get_u32(b, record.offset + kPathEvenOddOffset);
    const std::size_t contour_count = get_u16(b, record.offset + kPathContourCountOffset);
    path.contour_ends.reserve(contour_count);
    for (std::size_t k = 0; k < contour_count; ++k) {
        path.contour_ends.push_back(get_u16(b, record.offset + kVectorPathSize + kContourEndSize * k));
    }
    path.points.reserve(record.point_count);
    for (std::size_t j = 0; j < record.point_count; ++j) {
        path.points.push_back(read_point<Point>(b, record.points_offset + point_size * j));
    }
    return path;
}

ImageError record_size_overflow() { return ImageError::vector("compiled vector record size overflow"); }

// a + b, or nothing when the sum leaves the size type.
std::optional<std::size_t> add_size(std::size_t a, std::size_t b) {
    std::size_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

}  // namespace

std::expected<void, ImageError> append_path_record(std::vector<std::uint8_t>& out, const VectorPath& path) {
    return append_record(out, path);
}

std::expected<void, ImageError> append_path_record(std::vector<std::uint8_t>& out, const VectorMorphPath& path) {
    return append_record(out, path);
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_payload(std::span<const VectorPath> paths) {
    return encode_paths(paths, kPlainVersion);
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_morph_payload(std::span<const VectorMorphPath> paths) {
    return encode_paths(paths, kMorphVersion);
}

std::expected<std::pair<float, float>, ImageError> intrinsic_size(
    float selection_width, float selection_height, std::optional<std::pair<std::int64_t, std::int64_t>> size) {
    const float w = size ? static_cast<float>(size->first) : std::ceil(selection_width);
    const float h = size ? static_cast<float>(size->second) : std::ceil(selection_height);
    const auto valid = [](float side) {
        return std::isfinite(side) && side >= kMinIntrinsicSide && side <= kMaxIntrinsicSide;
    };
    if (!valid(w) || !valid(h)) return std::unexpected(ImageError::vector("SVG intrinsic size must be within 1..16384"));
    return std::pair{w, h};
}

VectorEncodeState start_encode_state(float width, float height, float selection_x, float selection_y,
                                     float selection_width, float selection_height, float viewport_width,
                                     float viewport_height) {
    VectorEncodeState state;
    state.scale_x = width / selection_width;
    state.scale_y = height / selection_height;
    state.selection_width = selection_width;
    state.selection_height = selection_height;
    state.origin_x = selection_x;
    state.origin_y = selection_y;
    state.viewport_width = viewport_width;
    state.viewport_height = viewport_height;
    return state;
}

std::expected<ByteBuffer, ImageError> finish_payload(const VectorEncodeState& state, bool element_given) {
    if (element_given && state.path_count == 0) {
        return std::unexpected(ImageError::vector("selected SVG element has no supported painted paths"));
    }
    if (state.path_count > kMaxPaths) return std::unexpected(too_many_paths());
    auto path_count = narrow<std::uint16_t>(state.path_count, "path_count");
    if (!path_count) return std::unexpected(std::move(path_count.error()));
    const std::vector<std::uint8_t> head = header(kPlainVersion, *path_count);
    ByteBuffer out;
    out.reserve(head.size() + state.records.size());
    out.append(head);
    out.append(state.records);
    return out;
}

std::expected<DecodedVectorPayload, ImageError> decode_payload(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kVectorHeaderSize ||
        !std::equal(kPayloadMagic.begin(), kPayloadMagic.end(), bytes.begin() + kHeaderMagicOffset)) {
        return std::unexpected(ImageError::vector("invalid compiled vector header"));
    }
    const std::uint16_t version = get_u16(bytes, kHeaderVersionOffset);
    std::size_t point_size = 0;
    if (version == kPlainVersion) point_size = kVectorPointSize;
    else if (version == kMorphVersion) point_size = kVectorMorphPointSize;
    else return std::unexpected(ImageError::vector(fmt::format("unsupported compiled vector version {}", version)));

    DecodedVectorPayload decoded;
    decoded.path_count = get_u16(bytes, kHeaderPathCountOffset);
    decoded.morph = version == kMorphVersion;
    // Every record takes at least a path header, so a forged count cannot
    // reserve more than the bytes could hold.
    decoded.records.reserve(
        std::min<std::size_t>(decoded.path_count, (bytes.size() - kVectorHeaderSize) / kVectorPathSize));

    std::size_t offset = kVectorHeaderSize;
    for (std::size_t i = 0; i < decoded.path_count; ++i) {
        const auto header_end = add_size(offset, kVectorPathSize);
        if (!header_end) return std::unexpected(record_size_overflow());
        if (*header_end > bytes.size()) {
            return std::unexpected(ImageError::vector(fmt::format("compiled vector path {} has a truncated header", i)));
        }
        const std::size_t point_count = get_u16(bytes, offset + kPathPointCountOffset);
        const std::size_t contour_count = get_u16(bytes, offset + kPathContourCountOffset);
        // Counts are u16, so the products cannot overflow; only the sums can.
        const auto points_offset = add_size(*header_end, kContourEndSize * contour_count);
        if (!points_offset) return std::unexpected(record_size_overflow());
        const auto end = add_size(*points_offset, point_size * point_count);
        if (!end) return std::unexpected(record_size_overflow());
        if (*end > bytes.size()) {
            return std::unexpected(ImageError::vector(fmt::format("compiled vector path {} is truncated", i)));
        }
        decoded.records.push_back(VectorRecord{offset, point_count, *points_offset});
        offset = *end;
    }
    if (offset != bytes.size()) return std::unexpected(ImageError::vector("compiled vector payload has trailing bytes"));
    return decoded;
}

std::expected<VectorPayload, ImageError> read_payload(std::span<const std::uint8_t> bytes) {
    auto decoded = decode_payload(bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    VectorPayload payload;
    payload.version = decoded->morph ? kMorphVersion : kPlainVersion;
    for (const VectorRecord& record : decoded->records) {
        if (decoded->morph) payload.morph_paths.push_back(read_record<VectorMorphPoint>(bytes, record));
        else payload.paths.push_back(read_record<VectorPoint>(bytes, record));
    }
    return payload;
}

std::expected<PayloadStats, ImageError> payload_stats(std::span<const std::uint8_t> bytes) {
    auto decoded = decode_payload(bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    PayloadStats stats;
    for (const VectorRecord& record : decoded->records) stats.points += record.point_count;
    stats.paths = decoded->path_count;
    stats.morph = decoded->morph;
    return stats;
}

std::expected<void, ImageError> dim_payload(std::span<std::uint8_t> bytes, std::uint32_t amount) {
    auto decoded = decode_payload(bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    const std::uint32_t keep = 255u - (amount & 0xFFu);
    for (const VectorRecord& record : decoded->records) {
        // Blue, green and red are the first three bytes of the colour; alpha the fourth.
        for (std::size_t k = 0; k < 3; ++k) {
            std::uint8_t& channel = bytes[record.offset + kPathColorOffset + k];
            channel = static_cast<std::uint8_t>((channel * keep + 127u) / 255u);
        }
    }
    return {};
}

}  // namespace qenc::vector
