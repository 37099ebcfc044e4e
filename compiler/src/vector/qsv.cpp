/*
 * Writes and reads the binary payload of a vector drawing: a header with magic, version and path
 * count, then one record per path made of a path header, u16 contour ends and points. A payload is
 * built either in one go from a list of paths, or step by step, with start_encode_state setting up
 * the scale, records collecting in the state, and finish_payload putting the header in front. On
 * the way back, decode_payload checks the structure and yields record offsets; reading, counting
 * and dimming all start from it. The version fixes the size of a point, so writer and reader must
 * agree on it. Field positions come from the shared layout table on both sides.
 */
#include "vector/qsv.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

const format::QrbLayout& qrb() { return format::layouts().qrb; }

// Contour ends are plain u16 values between a path's header and its points.
constexpr std::size_t kContourEndSize = sizeof(std::uint16_t);

// Reports a count that does not fit its field as a vector error instead of cutting it: 65536
// points in a u16 field would otherwise be stored as 0.
template <class T>
std::expected<T, ImageError> narrow(std::size_t value, std::string_view field) {
    auto narrowed = num::checked_narrow<T>(value, field);
    if (!narrowed) return std::unexpected(ImageError::vector(narrowed.error().message()));
    return *narrowed;
}

// The numbers in these two messages are typed out, so they must change together with kMaxPaths and
// kMaxPoints.
ImageError too_many_paths() { return ImageError::vector("SVG exceeds 128 painted paths"); }
ImageError too_many_points() { return ImageError::vector("SVG exceeds 8192 outline points"); }

ImageError from_field_range(const binary::FieldRangeError& error) {
    return ImageError::from_binary(binary::BinaryError::from_field_range(error));
}

// The distance between two points in the payload. It comes from the layout and not from
// sizeof(Point), because the structs carry the compiler's own padding.
template <class Point>
std::size_t point_size() {
    if constexpr (std::is_same_v<Point, VectorMorphPoint>) return qrb().vector_morph_point.size_bytes;
    else return qrb().vector_point.size_bytes;
}

// Overloaded on the point type, so that append_record can write both kinds with the same loop.
void put_point(binary::RecordWriter& w, const VectorPoint& p) {
    const auto& f = qrb().vector_point;
    w.put(f.x_q16, p.x_q16).put(f.y_q16, p.y_q16).put(f.tag, p.tag);
}

void put_point(binary::RecordWriter& w, const VectorMorphPoint& p) {
    const auto& f = qrb().vector_morph_point;
    // One tag serves both states: a morph moves a point but cannot change what kind of point it
    // is.
    w.put(f.x_q16, p.x_q16).put(f.y_q16, p.y_q16).put(f.tag, p.tag);
    w.put(f.end_x_q16, p.end_x_q16).put(f.end_y_q16, p.end_y_q16);
}

// Appends one record at the end of out. Both counts are checked before the buffer grows, so a
// count that does not fit leaves out as it was; a field error found by finish() comes after the
// resize, and the caller then has to drop the buffer.
template <class Point>
std::expected<void, ImageError> append_record(std::vector<std::uint8_t>& out, const BasicVectorPath<Point>& path) {
    auto point_count = narrow<std::uint16_t>(path.points.size(), "point_count");
    if (!point_count) return std::unexpected(std::move(point_count.error()));
    auto contour_count = narrow<std::uint16_t>(path.contour_ends.size(), "contour_count");
    if (!contour_count) return std::unexpected(std::move(contour_count.error()));
    const auto& header = qrb().vector_path;
    const std::size_t base = out.size();
    const std::size_t ends_at = base + header.size_bytes;
    // With 2 contours the points start 4 bytes after the path header. No padding is added in
    // between, and decode_payload computes the same position.
    const std::size_t points_at = ends_at + kContourEndSize * path.contour_ends.size();
    // Every byte but the points' reserved ones is written below.
    out.resize(points_at + point_size<Point>() * path.points.size());

    // The writer and the stores below address bytes by offset, so the buffer must already have its
    // full size here.
    binary::RecordWriter w(out, base);
    w.put(header.color_argb, path.color_argb)
        .put(header.point_count, *point_count)
        .put(header.contour_count, *contour_count)
        .put(header.even_odd, path.even_odd);
    // Contour ends vary in number and have no field in the layout, so they are stored directly,
    // little-endian, past the writer.
    for (std::size_t k = 0; k < path.contour_ends.size(); ++k) {
        bytes::store_le<std::uint16_t>(out, ends_at + kContourEndSize * k, path.contour_ends[k]);
    }
    for (std::size_t j = 0; j < path.points.size(); ++j) {
        // Moves the writer to the start of point j, since the field offsets in put_point count
        // from there.
        w.at(points_at + point_size<Point>() * j);
        put_point(w, path.points[j]);
    }
    // The puts are chained without checks of their own; a value outside its field's range is
    // reported here.
    if (auto written = w.finish(); !written) return std::unexpected(from_field_range(written.error()));
    return {};
}

std::expected<std::vector<std::uint8_t>, ImageError> header(std::uint16_t version, std::uint16_t path_count) {
    const auto& h = qrb().vector_header;
    std::vector<std::uint8_t> out(h.size_bytes);
    binary::RecordWriter w(out);
    w.put(h.magic, kPayloadMagic).put(h.version, version).put(h.path_count, path_count);
    if (auto written = w.finish(); !written) return std::unexpected(from_field_range(written.error()));
    return out;
}

template <class Point>
std::expected<std::vector<std::uint8_t>, ImageError> encode_paths(std::span<const BasicVectorPath<Point>> paths,
                                                                  std::uint16_t version) {
    // Limits are checked before any byte is written. After this test the narrowing below has at
    // most 128 to convert.
    if (paths.size() > kMaxPaths) return std::unexpected(too_many_paths());
    auto path_count = narrow<std::uint16_t>(paths.size(), "path_count");
    if (!path_count) return std::unexpected(std::move(path_count.error()));
    std::size_t point_total = 0;
    for (const auto& path : paths) {
        point_total += path.points.size();
        // The limit holds for the sum over all paths: 5000 and 3193 points fit one by one, but
        // together make 8193 and are refused.
        if (point_total > kMaxPoints) return std::unexpected(too_many_points());
    }
    auto out = header(version, *path_count);
    if (!out) return out;
    for (const auto& path : paths) {
        if (auto written = append_record(*out, path); !written) return std::unexpected(std::move(written.error()));
    }
    return out;
}

// Readers of fields whose bounds decode_payload has already checked.
template <class T>
T field_at(std::span<const std::uint8_t> b, std::size_t base, const format::RecordField& field) {
    return *binary::get_field<T>(b, base, field);
}

// Counterpart of put_point: each field written there must be read here through the same layout
// entry.
template <class Point>
Point read_point(std::span<const std::uint8_t> b, std::size_t at) {
    Point p;
    if constexpr (std::is_same_v<Point, VectorMorphPoint>) {
        const auto& f = qrb().vector_morph_point;
        p.x_q16 = field_at<std::int32_t>(b, at, f.x_q16);
        p.y_q16 = field_at<std::int32_t>(b, at, f.y_q16);
        p.tag = field_at<std::uint8_t>(b, at, f.tag);
        p.end_x_q16 = field_at<std::int32_t>(b, at, f.end_x_q16);
        p.end_y_q16 = field_at<std::int32_t>(b, at, f.end_y_q16);
    } else {
        const auto& f = qrb().vector_point;
        p.x_q16 = field_at<std::int32_t>(b, at, f.x_q16);
        p.y_q16 = field_at<std::int32_t>(b, at, f.y_q16);
        p.tag = field_at<std::uint8_t>(b, at, f.tag);
    }
    return p;
}

// Copies one record out of the payload. Point must be the type that belongs to the payload's
// version, because decode_payload measured the record with that size; the other type would step
// through the points at the wrong distance.
template <class Point>
BasicVectorPath<Point> read_record(std::span<const std::uint8_t> b, const VectorRecord& record) {
    const auto& header = qrb().vector_path;
    BasicVectorPath<Point> path;
    path.color_argb = field_at<std::uint32_t>(b, record.offset, header.color_argb);
    path.even_odd = field_at<std::uint32_t>(b, record.offset, header.even_odd);
    // VectorRecord carries the point count but not the contour count, so the latter is read from
    // the path header again.
    const std::size_t contour_count = field_at<std::uint16_t>(b, record.offset, header.contour_count);
    path.contour_ends.reserve(contour_count);
    for (std::size_t k = 0; k < contour_count; ++k) {
        const std::size_t at = record.offset + header.size_bytes + kContourEndSize * k;
        path.contour_ends.push_back(*bytes::read_le<std::uint16_t>(b, at));
    }
    path.points.reserve(record.point_count);
    for (std::size_t j = 0; j < record.point_count; ++j) {
        path.points.push_back(read_point<Point>(b, record.points_offset + point_size<Point>() * j));
    }
    return path;
}

ImageError record_size_overflow() { return ImageError::vector("compiled vector record size overflow"); }

// a + b, or nothing when the sum leaves the size type.
std::optional<std::size_t> add_size(std::size_t a, std::size_t b) {
    std::size_t r = 0;
    // The builtin returns true on overflow and leaves the wrapped sum in r, so r is used only when
    // it returns false.
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

}  // namespace

// Writes a bare record without a payload header, the form in which VectorEncodeState collects its
// records.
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
    // Without a given size, a fractional selection is rounded up so that no part of it is cut:
    // 23.2 becomes 24. A given size is taken as it is.
    const float w = size ? static_cast<float>(size->first) : std::ceil(selection_width);
    const float h = size ? static_cast<float>(size->second) : std::ceil(selection_height);
    // Applied after the rounding, so a selection 0.4 wide becomes 1 and passes, while 0 stays 0
    // and fails. NaN and infinity fail as well.
    const auto valid = [](float side) {
        return std::isfinite(side) && side >= kMinIntrinsicSide && side <= kMaxIntrinsicSide;
    };
    if (!valid(w) || !valid(h)) return std::unexpected(ImageError::vector("SVG intrinsic size must be within 1..16384"));
    return std::pair{w, h};
}

// Prepares the state for one encode, with no records and zero counts. The selection sides are
// divisors and must not be zero: a selection 24 wide drawn 48 pixels wide gives scale_x 2.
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
    // Zero paths are an error only when the caller picked an element; a whole drawing that paints
    // nothing still gives a valid payload with just a header.
    if (element_given && state.path_count == 0) {
        return std::unexpected(ImageError::vector("selected SVG element has no supported painted paths"));
    }
    if (state.path_count > kMaxPaths) return std::unexpected(too_many_paths());
    auto path_count = narrow<std::uint16_t>(state.path_count, "path_count");
    if (!path_count) return std::unexpected(std::move(path_count.error()));
    // The header comes last because the path count is known only once all outlines are in. It is
    // always the plain version, as the state collects plain records.
    auto head = header(kPlainVersion, *path_count);
    if (!head) return std::unexpected(std::move(head.error()));
    ByteBuffer out;
    out.reserve(head->size() + state.records.size());
    out.append(*head);
    out.append(state.records);
    return out;
}

// Walks the payload record by record and checks that each lies within the bytes. The result holds
// offsets and counts, not data, so callers must use it with the same bytes. Colours, tags and
// contour ends are not examined.
std::expected<DecodedVectorPayload, ImageError> decode_payload(std::span<const std::uint8_t> bytes) {
    const format::QrbLayout& layout = qrb();
    const auto& h = layout.vector_header;
    const auto& path = layout.vector_path;
    const auto magic = binary::get_field<std::uint32_t>(bytes, 0, h.magic);
    // The size test also covers version and path count, which field_at below reads without a check
    // of its own.
    if (bytes.size() < h.size_bytes || !magic || *magic != kPayloadMagic) {
        return std::unexpected(ImageError::vector("invalid compiled vector header"));
    }
    const std::uint16_t version = field_at<std::uint16_t>(bytes, 0, h.version);
    // The version alone decides the point size; the records themselves do not say which kind of
    // point they hold.
    std::size_t point_size = 0;
    if (version == kPlainVersion) point_size = layout.vector_point.size_bytes;
    else if (version == kMorphVersion) point_size = layout.vector_morph_point.size_bytes;
    else return std::unexpected(ImageError::vector(fmt::format("unsupported compiled vector version {}", version)));

    DecodedVectorPayload decoded;
    decoded.path_count = field_at<std::uint16_t>(bytes, 0, h.path_count);
    decoded.morph = version == kMorphVersion;
    // Every record takes at least a path header, so a forged count cannot
    // reserve more than the bytes could hold.
    decoded.records.reserve(std::min<std::size_t>(decoded.path_count, (bytes.size() - h.size_bytes) / path.size_bytes));

    std::size_t offset = h.size_bytes;
    for (std::size_t i = 0; i < decoded.path_count; ++i) {
        // Each sum is tested for overflow before it is compared with the size, since a wrapped sum
        // would look small and pass.
        const auto header_end = add_size(offset, path.size_bytes);
        if (!header_end) return std::unexpected(record_size_overflow());
        if (*header_end > bytes.size()) {
            return std::unexpected(ImageError::vector(fmt::format("compiled vector path {} has a truncated header", i)));
        }
        // Both counts can be read here only because the whole path header was just found to lie
        // within the bytes.
        const std::size_t point_count = field_at<std::uint16_t>(bytes, offset, path.point_count);
        const std::size_t contour_count = field_at<std::uint16_t>(bytes, offset, path.contour_count);
        // Counts are u16, so the products cannot overflow; only the sums can.
        const auto points_offset = add_size(*header_end, kContourEndSize * contour_count);
        if (!points_offset) return std::unexpected(record_size_overflow());
        const auto end = add_size(*points_offset, point_size * point_count);
        if (!end) return std::unexpected(record_size_overflow());
        if (*end > bytes.size()) {
            return std::unexpected(ImageError::vector(fmt::format("compiled vector path {} is truncated", i)));
        }
        // Keeps where the record and its points start. The next record begins right at this one's
        // end; for 2 contours and 5 points that is the path header, 4 bytes and 5 point sizes
        // further on.
        decoded.records.push_back(VectorRecord{offset, point_count, *points_offset});
        offset = *end;
    }
    // The last record must end exactly at the end of the bytes; with a path count of 0 the payload
    // is the header alone.
    if (offset != bytes.size()) return std::unexpected(ImageError::vector("compiled vector payload has trailing bytes"));
    return decoded;
}

// Fills either paths or morph_paths, depending on the version; the other list stays empty. The
// paths are copies and do not refer to the input bytes.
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
    // The counts from the decoded records are enough, so no point is read.
    for (const VectorRecord& record : decoded->records) stats.points += record.point_count;
    stats.paths = decoded->path_count;
    stats.morph = decoded->morph;
    return stats;
}

// Darkens the path colours in place and leaves alpha as it is. The payload is decoded first, so a
// malformed one is returned as an error with no byte changed.
std::expected<void, ImageError> dim_payload(std::span<std::uint8_t> bytes, std::uint32_t amount) {
    auto decoded = decode_payload(bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // Only the low byte of amount counts: 0 keeps the colours, 255 turns them black, and 256 acts
    // like 0.
    const std::uint32_t keep = 255u - (amount & 0xFFu);
    for (const VectorRecord& record : decoded->records) {
        // Blue, green and red are the first three bytes of the colour; alpha the fourth.
        for (std::size_t k = 0; k < 3; ++k) {
            std::uint8_t& channel = bytes[record.offset + qrb().vector_path.color_argb.offset + k];
            // Adding 127 rounds to the nearest value instead of down. With amount 55, keep is 200,
            // and a channel of 200 gives (40000 + 127) / 255 = 157. With keep 255 the channel
            // comes out unchanged.
            channel = static_cast<std::uint8_t>((channel * keep + 127u) / 255u);
        }
    }
    return {};
}

}  // namespace qenc::vector
