/*
 * Turns a selected part of an SVG into an encoded image, either stretched with its viewport into a
 * target box or as a morph between two drawings. Each route parses the files, finds the selection,
 * and then encodes. For a morph, both states are encoded with the same source region and size, so
 * that their points share one coordinate frame, and only then are the two payloads merged record
 * by record. The first failing step ends the work and its error is returned to the caller.
 */
#include "vector/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "core/crc32.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "vector/encode.hpp"
#include "vector/prescan.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

// Largest target box side, and the coordinate range the device's records hold.
constexpr std::uint64_t kMaxCanvasSide = 16384;
// These are the limits of a signed 16-bit integer, kept as doubles so that edges can be tested
// before they are cast to integers.
constexpr double kMinCoordinate = -32768.0;
constexpr double kMaxCoordinate = 32767.0;

// The trees a canvas encode reads: the start state, the end state of a
// morph, and the selection (the union of both for a morph).
struct CanvasSource {
    svg::Tree start;
    // Set exactly when a morph target was given; encode_canvas tests it to decide whether a merge
    // is needed.
    std::optional<svg::Tree> end;
    SelectionRect selection;
};

// Gives the canvas functions one shape of input for both cases, so they compute the placement in
// the same way with or without a morph.
std::expected<CanvasSource, ImageError> load_canvas_source(const std::filesystem::path& path,
                                                           const std::optional<std::filesystem::path>& morph_to,
                                                           std::optional<std::string_view> element) {
    if (morph_to) {
        auto pair = load_morph_pair(path, *morph_to, element);
        if (!pair) return std::unexpected(std::move(pair.error()));
        return CanvasSource{std::move(pair->start), std::move(pair->end), pair->selection};
    }
    auto tree = parse_svg_tree(path);
    if (!tree) return std::unexpected(std::move(tree.error()));
    auto selection = find_element(path, *tree, element);
    if (!selection) return std::unexpected(std::move(selection.error()));
    // The tree is moved only here, after find_element has read it.
    return CanvasSource{std::move(*tree), std::nullopt, *selection};
}

// A zero viewport side makes the scale infinite and the edges infinite or NaN. Those are refused
// here, since casting them to an integer would be undefined behaviour.
bool within_coordinates(double v) { return std::isfinite(v) && v >= kMinCoordinate && v <= kMaxCoordinate; }

}  // namespace

// Scales the selection to target pixels, rounds its edges outward, and then maps the rounded box
// back to SVG units. For a 100 x 100 viewport in a 200 x 200 box, a selection at x 10.3 with width
// 20 scales to 20.6..60.6 and rounds to 20..61. That gives x 20 and width 41, and a source x of 10
// and width of 20.5.
std::expected<CanvasPlacement, ImageError> canvas_placement(const SelectionRect& selection,
                                                            std::uint64_t target_width, std::uint64_t target_height,
                                                            float viewport_width, float viewport_height) {
    // A zero side wraps to the largest value, so one comparison covers both ends.
    if (target_width - 1 >= kMaxCanvasSide || target_height - 1 >= kMaxCanvasSide) {
        return std::unexpected(ImageError::vector("SVG canvas dimensions must be within 1..16384"));
    }
    // The two axes scale independently, so a box with other proportions than the viewport
    // stretches the drawing.
    const double scale_x = static_cast<double>(target_width) / static_cast<double>(viewport_width);
    const double scale_y = static_cast<double>(target_height) / static_cast<double>(viewport_height);
    // The far edges are summed in single precision, as the selection is held.
    const float far_x = selection.x + selection.width;
    const float far_y = selection.y + selection.height;
    // Near edges round down and far edges round up, so no part of the selection is cut off by a
    // partly covered pixel.
    const double left = std::floor(static_cast<double>(selection.x) * scale_x);
    const double top = std::floor(static_cast<double>(selection.y) * scale_y);
    const double right = std::ceil(static_cast<double>(far_x) * scale_x);
    const double bottom = std::ceil(static_cast<double>(far_y) * scale_y);
    // This must come before the integer casts below, which are defined only for finite values in
    // range.
    for (const double edge : {left, top, right, bottom}) {
        if (!within_coordinates(edge)) {
            return std::unexpected(ImageError::vector("SVG canvas placement exceeds QEN coordinate limits"));
        }
    }
    // The edges are whole numbers within the coordinate range, so these are exact.
    const auto x = static_cast<std::int64_t>(left);
    const auto y = static_cast<std::int64_t>(top);
    const std::int64_t width = static_cast<std::int64_t>(right) - x;
    const std::int64_t height = static_cast<std::int64_t>(bottom) - y;
    const auto max_side = static_cast<std::int64_t>(kMaxCanvasSide);
    // The size needs its own test, because edges within the coordinate range can still lie up to
    // 65535 apart. A selection without width is refused when it falls on a pixel edge: x 10 at
    // scale 2 gives 20..20, so width 0. At x 10.3 it gives 20..21 and passes with width 1.
    if (width < 1 || width > max_side || height < 1 || height > max_side) {
        return std::unexpected(ImageError::vector("selected SVG canvas bounds exceed 1..16384"));
    }
    const auto sx = static_cast<float>(scale_x);
    const auto sy = static_cast<float>(scale_y);
    CanvasPlacement placement;
    placement.x = x;
    placement.y = y;
    placement.width = width;
    placement.height = height;
    // Derived from the rounded box and not from the selection, so that the source region and the
    // pixel box keep the viewport's own scale. Using the selection here would stretch it slightly
    // to fill the extra fraction of a pixel.
    placement.source = SelectionRect{static_cast<float>(x) / sx, static_cast<float>(y) / sy,
                                     static_cast<float>(width) / sx, static_cast<float>(height) / sy};
    return placement;
}

std::expected<MorphPair, ImageError> load_morph_pair(const std::filesystem::path& path,
                                                    const std::filesystem::path& morph_to,
                                                    std::optional<std::string_view> element) {
    auto start = parse_svg_tree(path);
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = parse_svg_tree(morph_to);
    if (!end) return std::unexpected(std::move(end.error()));
    // The comparison is exact. Callers take the viewport from the start state alone and apply it
    // to both, so a difference would put the end state at the wrong scale.
    if (start->width() != end->width() || start->height() != end->height()) {
        return std::unexpected(ImageError::vector("morph SVGs must have identical viewport dimensions"));
    }
    auto first = find_element(path, *start, element);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = find_element(morph_to, *end, element);
    if (!second) return std::unexpected(std::move(second.error()));
    // The union keeps a moving element in view in both states: x ranges 0..10 and 5..20 give left
    // 0 and width 20. Right and bottom are computed as edges first, since widths alone can't be
    // combined.
    const float left = std::min(first->x, second->x);
    const float top = std::min(first->y, second->y);
    const float right = std::max(first->x + first->width, second->x + second->width);
    const float bottom = std::max(first->y + first->height, second->y + second->height);
    // Both trees are moved out last, once find_element has finished reading them.
    return MorphPair{std::move(*start), std::move(*end), SelectionRect{left, top, right - left, bottom - top}};
}

std::expected<std::pair<std::int64_t, std::int64_t>, ImageError> dimensions_morph(
    const std::filesystem::path& path, const std::filesystem::path& morph_to, std::optional<std::string_view> element) {
    auto pair = load_morph_pair(path, morph_to, element);
    if (!pair) return std::unexpected(std::move(pair.error()));
    // Only the union's width and height count, not its position, and no encoding is done to find
    // them.
    return std::pair{num::round_ceil<std::int64_t>(pair->selection.width),
                     num::round_ceil<std::int64_t>(pair->selection.height)};
}

std::expected<CanvasPlacement, ImageError> canvas_bounds(const std::filesystem::path& path,
                                                         const std::optional<std::filesystem::path>& morph_to,
                                                         std::optional<std::string_view> element,
                                                         std::uint64_t target_width, std::uint64_t target_height) {
    // Runs the same loading and placement steps as encode_canvas, which is what makes their
    // positions agree; a change to the placement logic belongs in the shared functions. Nothing is
    // encoded, so success here doesn't mean that encode_canvas will succeed too.
    auto source = load_canvas_source(path, morph_to, element);
    if (!source) return std::unexpected(std::move(source.error()));
    return canvas_placement(source->selection, target_width, target_height, source->start.width(),
                            source->start.height());
}

std::expected<image::EncodedImage, ImageError> encode_canvas(const std::filesystem::path& path,
                                                             const std::optional<std::filesystem::path>& morph_to,
                                                             std::optional<std::string_view> element,
                                                             std::uint64_t target_width, std::uint64_t target_height) {
    auto source = load_canvas_source(path, morph_to, element);
    if (!source) return std::unexpected(std::move(source.error()));
    auto placement = canvas_placement(source->selection, target_width, target_height, source->start.width(),
                                      source->start.height());
    if (!placement) return std::unexpected(std::move(placement.error()));
    // The size is passed explicitly so that the image matches the whole-pixel placement, with no
    // second rounding of the source region.
    const std::pair size{placement->width, placement->height};
    auto start = encode_vector_image(path, source->start, element, placement->source, size);
    if (!start) return std::unexpected(std::move(start.error()));
    // Without a morph target the plain image is already the result.
    if (!source->end) return start;
    // morph_to can be dereferenced because load_canvas_source sets end only when it holds a path.
    // The end state gets the start state's region and size, so a point that didn't move has the
    // same coordinates in both payloads.
    auto end = encode_vector_image(*morph_to, *source->end, element, placement->source, size);
    if (!end) return std::unexpected(std::move(end.error()));
    return encode_morph_paths(*start, *end);
}

std::expected<image::EncodedImage, ImageError> encode_morph(const std::filesystem::path& path,
                                                            const std::filesystem::path& morph_to,
                                                            std::optional<std::string_view> element) {
    auto pair = load_morph_pair(path, morph_to, element);
    if (!pair) return std::unexpected(std::move(pair.error()));
    // Both calls receive the union selection, not each state's own; separate regions would shift
    // the two drawings against each other. No pixel size is forced here, unlike in encode_canvas.
    auto start = encode_vector_image(path, pair->start, element, pair->selection, std::nullopt);
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = encode_vector_image(morph_to, pair->end, element, pair->selection, std::nullopt);
    if (!end) return std::unexpected(std::move(end.error()));
    return encode_morph_paths(*start, *end);
}

// Walks both payloads in step, pairing record i with record i and point j with point j. The start
// payload supplies the header, the path records and the first position of each point, while the
// end payload adds only the second position. Any difference in structure is an error, as there
// would be no partner point to move towards.
std::expected<image::EncodedImage, ImageError> encode_morph_paths(const image::EncodedImage& start,
                                                                  const image::EncodedImage& end) {
    const std::span<const std::uint8_t> a(start.data);
    const std::span<const std::uint8_t> b(end.data);
    auto first = decode_payload(a);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = decode_payload(b);
    if (!second) return std::unexpected(std::move(second.error()));
    // The loops below step through input points by the plain point's size, which doesn't fit the
    // points of a morph payload.
    if (first->morph || second->morph) return std::unexpected(ImageError::vector("cannot merge compiled morph payloads"));
    // The loop below uses one index for both record lists, which relies on equal counts.
    if (first->path_count != second->path_count) {
        return std::unexpected(ImageError::vector(
            "morph SVGs must have matching painted path counts; export both states from the same original paths"));
    }

    const format::QrbLayout& qrb = format::layouts().qrb;
    const auto& path = qrb.vector_path;
    const auto& point = qrb.vector_point;
    const auto& morph = qrb.vector_morph_point;
    const std::size_t header_size = qrb.vector_header.size_bytes;
    std::size_t morph_size = header_size;
    for (const VectorRecord& record : first->records) {
        // points_offset - offset is the part of a record before its points: the path header and
        // the contour ends. That part keeps its size, and only the points grow. Records with 4 and
        // 3 points thus add their two leading parts and 7 morph points.
        morph_size += record.points_offset - record.offset + morph.size_bytes * record.point_count;
    }
    // Every byte is copied or written below: the header and path records from
    // the start drawing, each morph point field by field.
    ByteBuffer out = ByteBuffer::for_overwrite(morph_size);
    std::copy(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(header_size), out.begin());
    binary::RecordWriter w(out);
    // Must follow the header copy, which would otherwise bring back the start payload's own
    // version.
    w.put(qrb.vector_header.version, kMorphVersion);
    std::size_t at = header_size;
    for (std::size_t i = 0; i < first->records.size(); ++i) {
        const VectorRecord& from = first->records[i];
        const VectorRecord& to = second->records[i];
        const auto header_a = a.subspan(from.offset, path.size_bytes);
        const auto header_b = b.subspan(to.offset, path.size_bytes);
        // The whole header is compared byte for byte, so even a colour change between the states
        // is refused.
        if (!std::ranges::equal(header_a, header_b)) {
            return std::unexpected(ImageError::vector(fmt::format(
                "morph path {}: paints, fill rules and point/contour counts must match; keep topology and paints "
                "unchanged in both states, and animate color separately",
                i)));
        }
        // Equal headers mean equal contour and point counts, so both records have the same layout.
        const std::size_t ends_size = from.points_offset - from.offset - path.size_bytes;
        // Equal counts don't prove equal contours: two contours over 8 points can be split 3 + 5
        // in one state and 4 + 4 in the other, which would pair points from different contours.
        const auto ends_a = a.subspan(from.offset + path.size_bytes, ends_size);
        const auto ends_b = b.subspan(to.offset + path.size_bytes, ends_size);
        if (!std::ranges::equal(ends_a, ends_b)) {
            return std::unexpected(ImageError::vector(fmt::format(
                "morph path {}: contour boundaries must match; edit the same original paths without adding or "
                "removing subpaths",
                i)));
        }
        // Either payload could supply these bytes, since they have just been found equal.
        std::copy(header_a.begin(), header_a.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(ends_a.begin(), ends_a.end(), out.begin() + static_cast<std::ptrdiff_t>(at + path.size_bytes));
        // Moves the write position past the copied part, to the record's first morph point.
        at += path.size_bytes + ends_size;
        for (std::size_t j = 0; j < from.point_count; ++j) {
            // Input positions advance by the plain point size, while the output position at
            // advances by the larger morph size, so the two are tracked separately.
            const std::size_t point_a = from.points_offset + j * point.size_bytes;
            const std::size_t point_b = to.points_offset + j * point.size_bytes;
            // The segment type: the tag and the reserved bytes after it.
            const auto tag_word = [&](std::span<const std::uint8_t> bytes, std::size_t base) {
                // Coordinates stay out of the comparison, as they are what may differ between the
                // states.
                return bytes.subspan(base + point.tag.offset, point.size_bytes - point.tag.offset);
            };
            if (!std::ranges::equal(tag_word(a, point_a), tag_word(b, point_b))) {
                return std::unexpected(ImageError::vector(
                    fmt::format("morph path {}, point {}: segment types must match; preserve the original line/curve "
                                "structure in both states",
                                i, j)));
            }
            // decode_payload checked that both points lie inside their payloads.
            w.at(at)
                .put(morph.x_q16, *binary::get_field<std::int32_t>(a, point_a, point.x_q16))
                .put(morph.y_q16, *binary::get_field<std::int32_t>(a, point_a, point.y_q16))
                .put(morph.tag, *binary::get_field<std::uint8_t>(a, point_a, point.tag))
                .put_bytes(morph.reserved, a.subspan(point_a + point.reserved.offset, point.reserved.width))
                .put(morph.end_x_q16, *binary::get_field<std::int32_t>(b, point_b, point.x_q16))
                .put(morph.end_y_q16, *binary::get_field<std::int32_t>(b, point_b, point.y_q16));
            at += morph.size_bytes;
        }
    }
    // The put calls above are not checked one by one; a value that doesn't fit its field is
    // reported here, so the buffer must not be used before this test.
    if (auto written = w.finish(); !written) {
        return std::unexpected(ImageError::from_binary(binary::BinaryError::from_field_range(written.error())));
    }

    auto raw_size = num::checked_narrow<std::uint32_t>(out.size(), "raw_size");
    if (!raw_size) return std::unexpected(ImageError::vector(raw_size.error().message()));
    image::EncodedImage merged = start;
    // The hash covers the merged bytes, not the start image's, and has to be taken before out is
    // moved into the result.
    merged.content_hash = crc32::of(std::span<const std::uint8_t>(out));
    merged.raw_size = *raw_size;
    merged.data = std::move(out);
    return merged;
}

}  // namespace qenc::vector
