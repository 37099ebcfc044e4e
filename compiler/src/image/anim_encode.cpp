/*
 * Turns an animated image into one anim_qoi resource, and cuts such a resource into resources of
 * one frame each. Decoding runs through a sink that resizes the frames, merges those that come too
 * fast and limits memory and filter work. The collected frames are coded losslessly first, unless
 * JPEG is forced, because the pixel counts of that pass decide whether a JPEG version is tried at
 * all; the two payload sizes then pick the winner. Lossless coding compares each frame with the
 * previous kept one and stores just the changed rectangle or several patches. Splitting works on
 * the finished payload and rewrites its offsets without decoding pixels.
 */
#include "image/anim_encode.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "codec/qoi.hpp"
#include "core/crc32.hpp"
#include "core/files.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "image/anim_decode.hpp"
#include "image/encode_common.hpp"
#include "image/jpeg_payload.hpp"
#include "image/narrow.hpp"
#include "image/resize.hpp"

namespace qenc::image {

namespace {

// Edge of the change tiles. find_change marks them and tile_groups turns them back into pixels, so
// patches of a multi-patch frame start at multiples of 8.
constexpr std::uint32_t kTile = 8;
// With more groups than this a frame keeps its single bounding rectangle.
constexpr std::size_t kMaxPatches = 8;
// Fixed allowance per extra patch that multi-patch coding must beat.
constexpr std::uint64_t kExtraPatchCost = 64;
// The most frame records one payload may hold; frame_count_error reports the field as 16 bits
// wide.
constexpr std::uint64_t kMaxFrameRecords = 0xFFFF;

// A value the record writer refused.
ImageError from_field_range(const binary::FieldRangeError& error) {
    return ImageError::from_binary(binary::BinaryError::from_field_range(error));
}

// How the device holds one decoded frame of the animation.
struct TargetLayout {
    std::uint32_t pixel_format = 0;  // codes of the common enums
    std::uint32_t alpha_mode = 0;
    // Colour and alpha together, so 3 for RGB565 with a separate A8 plane.
    std::uint64_t bytes_per_pixel = 0;
    bool a8_plane = false;
};

// One frame with a translucent pixel moves the whole animation to the layout with alpha: RGB565
// grows from 2 to 3 bytes per pixel, RGB888 from 3 to 4. ARGB8888 ignores `opaque`.
TargetLayout target_layout(PixelFormat format, bool opaque) {
    const auto& pf = format::layouts().common.pixel_format;
    const auto& am = format::layouts().common.alpha_mode;
    switch (format) {
        case PixelFormat::Rgb565:
            return opaque ? TargetLayout{pf.rgb565, am.opaque, 2, false}
                          : TargetLayout{pf.rgb565_a8, am.a8_plane, 3, true};
        case PixelFormat::Rgb888:
            return opaque ? TargetLayout{pf.rgb888, am.opaque, 3, false}
                          : TargetLayout{pf.argb8888, am.straight, 4, false};
        case PixelFormat::Argb8888: break;
    }
    return TargetLayout{pf.argb8888, am.straight, 4, false};
}

// Looks at bytes 3, 7, 11 and so on, the alpha of each RGBA pixel. An empty span counts as opaque.
bool pixels_opaque(std::span<const std::uint8_t> rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) return false;
    }
    return true;
}

bool frames_opaque(std::span<const AnimationFrame> frames) {
    return std::all_of(frames.begin(), frames.end(), [](const AnimationFrame& f) { return pixels_opaque(f.pixels); });
}

// RGB565 precision widened back to 8 bits: changes the device cannot show
// then compare equal.
void reduce_to_rgb565(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); i += 4) {
        // Rounds to the nearest 5-bit or 6-bit level, then repeats the top bits below to reach the
        // full range again, so 31 becomes 255. Red 100 and 101 both give level 12 and come back as
        // 99, which makes such a difference vanish.
        const std::uint32_t r5 = (in[i] * 31u + 127u) / 255u;
        const std::uint32_t g6 = (in[i + 1] * 63u + 127u) / 255u;
        const std::uint32_t b5 = (in[i + 2] * 31u + 127u) / 255u;
        out[i] = static_cast<std::uint8_t>(r5 << 3 | r5 >> 2);
        out[i + 1] = static_cast<std::uint8_t>(g6 << 2 | g6 >> 4);
        out[i + 2] = static_cast<std::uint8_t>(b5 << 3 | b5 >> 2);
        // Alpha is not reduced, so an alpha step of 1 still counts as a change.
        out[i + 3] = in[i + 3];
    }
}

// The change of a frame against the previous kept one: its bounding box and
// the 8 x 8 tiles that hold a changed pixel.
struct Change {
    // `rect` has a meaning only when this is set.
    bool any = false;
    AnimRect rect;
    std::uint32_t tiles_x = 0, tiles_y = 0;
    std::vector<std::uint8_t> tiles;  // tiles_x * tiles_y marks, row-major
};

Change find_change(std::span<const std::uint8_t> prev, std::span<const std::uint8_t> cur, std::uint32_t width,
                   std::uint32_t height) {
    Change c;
    // Rounded up so that a partial tile at the edge exists too: a width of 20 gives 3 tiles, the
    // last 4 pixels wide.
    c.tiles_x = (width + kTile - 1) / kTile;
    c.tiles_y = (height + kTile - 1) / kTile;
    c.tiles.assign(std::size_t{c.tiles_x} * c.tiles_y, 0);
    // The bounds start inverted, so the first changed pixel sets all four. x1 and y1 are inclusive
    // here, unlike in ChangeBox, hence the + 1 when the rectangle is made.
    std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
    const std::size_t row_bytes = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* p = prev.data() + y * row_bytes;
        const std::uint8_t* q = cur.data() + y * row_bytes;
        // One comparison disposes of an unchanged row, the usual case in frames where little
        // moves.
        if (std::memcmp(p, q, row_bytes) == 0) continue;
        std::uint8_t* tile_row = c.tiles.data() + std::size_t{y / kTile} * c.tiles_x;
        for (std::uint32_t x = 0; x < width; ++x) {
            // All four bytes are compared, so a colour change beneath alpha 0 counts as a change
            // as well.
            if (std::memcmp(p + std::size_t{x} * 4, q + std::size_t{x} * 4, 4) == 0) continue;
            tile_row[x / kTile] = 1;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
            c.any = true;
        }
    }
    if (c.any) {
        // Changed pixels at x 5 and x 12 of row 3 give the rectangle {5, 3, 8, 1} and mark tiles 0
        // and 1 of the top tile row. The casts fit because the encoder passes 16-bit sides.
        c.rect = AnimRect{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
                          static_cast<std::uint16_t>(x1 - x0 + 1), static_cast<std::uint16_t>(y1 - y0 + 1)};
    }
    return c;
}

// The patches around the 4-connected groups of changed tiles, in the order a
// row-major scan meets each group's first tile, clipped to the image; nothing
// when a ninth group turns up.
std::optional<std::vector<AnimRect>> tile_groups(const Change& c, std::uint32_t width, std::uint32_t height) {
    // Each unseen marked tile starts a flood fill that uses an explicit stack instead of
    // recursion, and the group's bounding box becomes one patch. Boxes of different groups can
    // overlap, for instance when an L-shaped group reaches round another. The patches are cut from
    // the same new frame, so the shared pixels agree.
    std::vector<std::uint8_t> seen(c.tiles.size(), 0);
    std::vector<AnimRect> groups;
    std::vector<std::uint32_t> stack;
    for (std::uint32_t ty = 0; ty < c.tiles_y; ++ty) {
        for (std::uint32_t tx = 0; tx < c.tiles_x; ++tx) {
            const std::size_t start = std::size_t{ty} * c.tiles_x + tx;
            if (c.tiles[start] == 0 || seen[start] != 0) continue;
            if (groups.size() == kMaxPatches) return std::nullopt;
            std::uint32_t gx0 = tx, gx1 = tx, gy0 = ty, gy1 = ty;
            // Tiles are marked when pushed, not when popped, so a tile enters the stack at most
            // once and the stack stays within the number of tiles.
            seen[start] = 1;
            stack.assign(1, static_cast<std::uint32_t>(start));
            while (!stack.empty()) {
                const std::uint32_t t = stack.back();
                stack.pop_back();
                const std::uint32_t x = t % c.tiles_x, y = t / c.tiles_x;
                gx0 = std::min(gx0, x);
                gx1 = std::max(gx1, x);
                gy0 = std::min(gy0, y);
                gy1 = std::max(gy1, y);
                // Diagonal neighbours are not visited, so two tiles that touch at a corner alone
                // form two groups.
                const auto visit = [&](std::uint32_t nx, std::uint32_t ny) {
                    const std::size_t n = std::size_t{ny} * c.tiles_x + nx;
                    if (c.tiles[n] != 0 && seen[n] == 0) {
                        seen[n] = 1;
                        stack.push_back(static_cast<std::uint32_t>(n));
                    }
                };
                // The edge tests keep the unsigned coordinates from wrapping and the index from
                // running into the neighbouring tile row.
                if (x > 0) visit(x - 1, y);
                if (x + 1 < c.tiles_x) visit(x + 1, y);
                if (y > 0) visit(x, y - 1);
                if (y + 1 < c.tiles_y) visit(x, y + 1);
            }
            const std::uint32_t px = gx0 * kTile, py = gy0 * kTile;
            // Clipping matters for partial edge tiles: with a width of 20, a group over tile
            // columns 1 and 2 starts at 8 and gets width min(24, 20) - 8 = 12.
            const std::uint32_t pw = std::min(gx1 * kTile + kTile, width) - px;
            const std::uint32_t ph = std::min(gy1 * kTile + kTile, height) - py;
            groups.push_back(AnimRect{static_cast<std::uint16_t>(px), static_cast<std::uint16_t>(py),
                                      static_cast<std::uint16_t>(pw), static_cast<std::uint16_t>(ph)});
        }
    }
    return groups;
}

ByteBuffer qoi_patch(std::span<const std::uint8_t> frame, std::uint32_t width, const AnimRect& rect,
                     std::uint8_t channels) {
    // The encoder gets a tightly packed copy, since the rows of a rectangle are not contiguous in
    // the frame. The copy keeps four bytes per pixel even when `channels` is 3.
    const ByteBuffer pixels = pack_frame_patch(frame, width, rect);
    return codec::qoi_encode(pixels, rect.w, rect.h, channels);
}

ImageError frame_decode_error(const std::filesystem::path& path, std::string text) {
    return ImageError::decode_error(path, DecodeError{std::move(text)});
}

ImageError frame_count_error(const std::filesystem::path& path) {
    return ImageError::from_binary(binary::BinaryError::integer_range(
        fmt::format("frame_count of animation {} (more than {} frames after folding repeated frames)",
                    display_path(path), kMaxFrameRecords),
        16));
}

// Writes the payload: header, frame records, then each frame's data.
std::expected<ByteBuffer, ImageError> write_payload(std::span<const EncodedAnimationFrame> frames,
                                                    std::uint16_t loop_count, std::uint32_t flags,
                                                    std::uint32_t max_patch_raw) {
    const format::QrbLayout& qrb = format::layouts().qrb;
    const auto& h = qrb.anim_header;
    const auto& fr = qrb.anim_frame;
    const auto& pa = qrb.anim_patch;
    const std::uint64_t header_size = h.size_bytes;
    const std::uint64_t frame_size = fr.size_bytes;
    const std::uint64_t patch_size = pa.size_bytes;
    // This sum must follow the same rules as the writing loop below; a part counted here but not
    // written, or the reverse, would shift the data against the end of the buffer.
    std::uint64_t total = header_size + frame_size * frames.size();
    for (const EncodedAnimationFrame& f : frames) {
        // Only frames with several patches have a patch table. A single patch needs none, because
        // the frame record already holds its rectangle.
        if (f.patches.size() > 1) total += patch_size * f.patches.size();
        for (const EncodedPatch& p : f.patches) total += p.data.size();
    }
    // Every offset lies below the total, so one check covers them all.
    auto fits = narrow_field<std::uint32_t>(total, "anim_qoi payload size");
    if (!fits) return std::unexpected(std::move(fits.error()));

    // Bytes that no put or copy below reaches stay 0 in the payload.
    ByteBuffer out = ByteBuffer::zeroed(static_cast<std::size_t>(total));
    // The puts report nothing themselves; a value that does not fit its field comes out at
    // finish() after the loop.
    binary::RecordWriter w(out);
    w.put(h.frame_count, frames.size()).put(h.loop_count, loop_count).put(h.flags, flags).put(h.max_patch_raw,
                                                                                             max_patch_raw);

    // Runs along as the end of the data written so far; the first frame's data begins right behind
    // the last frame record.
    std::uint64_t at = header_size + frame_size * frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const EncodedAnimationFrame& f = frames[i];
        // For a frame of several patches this is the start of its patch table, so qoi_off and
        // qoi_size in the frame record span the table and the patch data together.
        const std::uint64_t start = at;
        const bool multi = f.patches.size() > 1;
        if (multi) {
            // Patch data follows the whole table. The offsets stored in the table count from the
            // start of the payload, not from the frame, which is why split_animation_frames has to
            // move them.
            std::uint64_t data_at = at + patch_size * f.patches.size();
            for (std::size_t j = 0; j < f.patches.size(); ++j) {
                const EncodedPatch& p = f.patches[j];
                w.at(static_cast<std::size_t>(at + patch_size * j))
                    .put(pa.x, p.rect.x)
                    .put(pa.y, p.rect.y)
                    .put(pa.w, p.rect.w)
                    .put(pa.h, p.rect.h)
                    .put(pa.qoi_off, data_at)
                    .put(pa.qoi_size, p.data.size());
                std::copy(p.data.begin(), p.data.end(), out.begin() + static_cast<std::ptrdiff_t>(data_at));
                data_at += p.data.size();
            }
            at = data_at;
        } else {
            // A frame reaches this point with at least one patch, as the encoder adds one before
            // keeping it.
            const EncodedPatch& p = f.patches.front();
            std::copy(p.data.begin(), p.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
            at += p.data.size();
        }
        // A frame made of patches counts them in its reserved word.
        w.at(static_cast<std::size_t>(header_size + frame_size * i))
            .put(fr.duration_ms, f.duration_ms)
            .put(fr.x, f.rect.x)
            .put(fr.y, f.rect.y)
            .put(fr.w, f.rect.w)
            .put(fr.h, f.rect.h)
            .put(fr.reserved, multi ? f.patches.size() : 0)
            .put(fr.qoi_off, start)
            .put(fr.qoi_size, at - start);
    }
    if (auto written = w.finish(); !written) return std::unexpected(from_field_range(written.error()));
    return out;
}

// The codes and sizes every animation resource carries.
std::expected<EncodedImage, ImageError> animation_image(const std::filesystem::path& path, std::uint16_t width,
                                                        std::uint16_t height, const TargetLayout& target) {
    EncodedImage image;
    image.source = path;
    image.width = width;
    image.height = height;
    image.codec = byte_code(format::layouts().common.codec.anim_qoi);
    image.pixel_format = byte_code(target.pixel_format);
    image.alpha_mode = byte_code(target.alpha_mode);
    image.cache_policy = detail::cache_policy_code(CachePolicy::Preload);
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // The colour part of rgb565_a8 has 2 bytes per pixel; its A8 plane follows it.
    const std::uint64_t stride_bpp = target.a8_plane ? 2 : target.bytes_per_pixel;
    // For 100 x 50 pixels of RGB565 with an A8 plane, the stride is 200, raw_size is 15000 and aux
    // is 10000, the size of the colour part. An opaque animation has aux 0. Each value is refused
    // if it does not fit 32 bits.
    auto stride = narrow_field<std::uint32_t>(std::uint64_t{width} * stride_bpp, "stride");
    if (!stride) return std::unexpected(std::move(stride.error()));
    auto raw_size = narrow_field<std::uint32_t>(pixels * target.bytes_per_pixel, "raw_size");
    if (!raw_size) return std::unexpected(std::move(raw_size.error()));
    auto aux = narrow_field<std::uint32_t>(target.a8_plane ? pixels * 2 : 0, "aux");
    if (!aux) return std::unexpected(std::move(aux.error()));
    image.stride = *stride;
    image.raw_size = *raw_size;
    image.aux = *aux;
    return image;
}

}  // namespace

std::uint16_t frame_delay_ms(std::uint64_t numerator, std::uint64_t denominator) noexcept {
    // A denominator of 0 yields 100 ms and avoids the division. The quotient is cut, not rounded:
    // 1000 / 30 gives 33.
    const std::uint64_t ms = denominator == 0 ? 100 : numerator / denominator;
    // The result lies in 1 .. 65535, so a frame stated as 0 ms still gets a duration of 1.
    return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(ms, 1, 0xFFFF));
}

// The rectangle must lie inside the frame, and `frame` must hold RGBA rows of `width` pixels. The
// result has no gaps between rows.
ByteBuffer pack_frame_patch(std::span<const std::uint8_t> frame, std::uint32_t width, const AnimRect& rect) {
    ByteBuffer out = ByteBuffer::for_overwrite(std::size_t{rect.w} * rect.h * 4);
    const std::size_t row = std::size_t{rect.w} * 4;
    for (std::uint32_t y = 0; y < rect.h; ++y) {
        // The first row of a rectangle at (8, 2) in a frame 100 wide starts at byte (2 * 100 + 8)
        // * 4 = 832.
        const std::size_t src = ((std::size_t{rect.y} + y) * width + rect.x) * 4;
        std::memcpy(out.data() + y * row, frame.data() + src, row);
    }
    return out;
}

RgbaImage fit_animation_frame(RgbaImage frame, std::uint32_t width, std::uint32_t height) {
    return resize_lanczos3(std::move(frame), width, height);
}

// Decides from settings and pixel counts alone whether a JPEG pass is worth running;
// animation_keeps_jpeg judges the real sizes afterwards. The pixel counts must come from the
// lossless pass.
bool animation_jpeg_candidate(ImageCodecMode mode, const AutoCodecConfig& config, std::uint16_t width,
                              std::uint16_t height, bool opaque, std::uint64_t patch_pixels,
                              std::uint64_t full_frame_pixels) noexcept {
    if (mode == ImageCodecMode::Default) return false;
    // These conditions bind all remaining modes: lossy coding and JPEG must be allowed, alpha
    // needs jpeg_a8 as well, and with hardware JPEG neither side may be below 64.
    if (!(config.image_auto_allow_lossy && config.jpeg && (opaque || config.jpeg_a8) &&
          !(config.hardware_jpeg && (width < 64 || height < 64)))) {
        return false;
    }
    if (mode == ImageCodecMode::Size) return true;
    // Auto and Speed: JPEG frames pay off only on the hardware route, for
    // block-aligned frames of some size, and when the patches save less than
    // 30 % of the pixels after the first frame.
    const std::uint64_t area = std::uint64_t{width} * height;
    // The first frame is stored whole in either form, so its area is taken out of both totals. For
    // 11 frames of 128 x 128, 163840 pixels remain after the first, and the patches must cover at
    // least 114688 of them for JPEG to be tried.
    const std::uint64_t patch_after_first = num::sat_sub(patch_pixels, area);
    const std::uint64_t full_after_first = num::sat_sub(full_frame_pixels, area);
    // The first condition asks for more than one frame; with a single one both remainders are 0
    // and the ratio test would hold trivially.
    return full_frame_pixels > area && width % 16 == 0 && height % 16 == 0 && width >= 128 && height >= 128 &&
           opaque && config.hardware_jpeg && config.animation_speed_hardware_jpeg &&
           num::sat_mul<std::uint64_t>(patch_after_first, 100) >= num::sat_mul<std::uint64_t>(full_after_first, 70);
}

// The ratios are compared by multiplying, so nothing is lost to division. Against 1000 bytes of
// QOI, Auto keeps a JPEG of up to 800 bytes and Speed one of up to 1100, while Size wants it
// strictly smaller, so a tie stays lossless.
bool animation_keeps_jpeg(ImageCodecMode mode, std::uint64_t jpeg_size, std::uint64_t qoi_size) noexcept {
    switch (mode) {
        case ImageCodecMode::Auto: return num::sat_mul<std::uint64_t>(jpeg_size, 5) <= num::sat_mul<std::uint64_t>(qoi_size, 4);
        case ImageCodecMode::Speed:
            return num::sat_mul<std::uint64_t>(jpeg_size, 10) <= num::sat_mul<std::uint64_t>(qoi_size, 11);
        case ImageCodecMode::Size: return jpeg_size < qoi_size;
        case ImageCodecMode::Default: break;
    }
    return false;
}

// Uses the same bytes per pixel as raw_size in animation_image, so a budget check made before
// encoding agrees with the finished resource.
std::uint64_t animation_frame_bytes(std::uint16_t width, std::uint16_t height, PixelFormat pixel_format,
                                    bool opaque) noexcept {
    return std::uint64_t{width} * height * target_layout(pixel_format, opaque).bytes_per_pixel;
}

// Decodes, resizes and thins out the frames in one pass. The work happens in the sink below, which
// the decoder calls once per source frame; its local state carries over from call to call.
std::expected<AnimationFrames, ImageError> collect_animation_frames(std::span<const std::uint8_t> bytes,
                                                                    std::uint16_t width, std::uint16_t height,
                                                                    const std::filesystem::path& path,
                                                                    std::uint16_t max_fps,
                                                                    std::optional<AnimationFrameBudget> budget) {
    // A max_fps of 30 gives 33 ms. Rates above 1000 divide to 0, which switches the dropping off
    // just as a max_fps of 0 does.
    const std::uint16_t min_delay = max_fps != 0 ? static_cast<std::uint16_t>(1000 / max_fps) : 0;
    const std::optional<AnimationFormat> format = accepting_animation_decoder(bytes);
    if (!format) return std::unexpected(frame_decode_error(path, "not an animated image"));

    // Alpha raises the bytes per pixel, so the frames seen so far give the
    // least the animation needs: checked before anything is decoded and
    // again when the first frame with alpha arrives.
    bool opaque = true;
    const auto over_budget = [&]() -> std::optional<ImageError> {
        if (!budget) return std::nullopt;
        const std::uint64_t required = animation_frame_bytes(width, height, budget->pixel_format, opaque);
        if (required <= budget->bytes) return std::nullopt;
        // The budget error carries a 32-bit size. A requirement too large for that is reported as
        // a range error instead.
        auto narrowed = narrow_field<std::uint32_t>(required, "raw_size");
        if (!narrowed) return std::move(narrowed.error());
        return ImageError::animation_budget(path, *narrowed, budget->bytes);
    };
    if (auto refused = over_budget()) return std::unexpected(std::move(*refused));

    AnimationFrames out;
    // The sink can hand back nothing but a DecodeError, so a budget refusal is parked here and
    // picked up after the decoder returns.
    std::optional<ImageError> refused;
    const std::uint64_t frame_bytes = std::uint64_t{width} * height * 4;
    // Frames share one canvas: after the first, only what a change reaches is
    // resized again, dropped frames' changes included.
    std::optional<CanvasResizer> resizer;
    // The pixels the frames changed, counted once per area reported, and the
    // frames delivered.
    std::uint64_t changed_pixels = 0;
    // Includes the frames that get dropped, since they cost resizing work too.
    std::uint64_t delivered = 0;
    // Checked after each frame's work, which is at most a few whole resizes.
    const auto over_resize_allowance = [&](const RgbaImage& frame) -> std::optional<DecodeError> {
        // taps * canvas <= whole * changed + allowance * canvas, exact in 128
        // bits: taps and whole below 2^64, changed below 2^48, canvas 2^26,
        // the allowance below 2^42 (at most 2^20 frames of 2^21 taps).
        const num::u128 canvas = std::uint64_t{frame.width} * frame.height;
        // Work earned by real change: a frame that alters a quarter of the canvas adds a quarter
        // of whole_taps() to the permitted total, once divided by the canvas.
        const num::u128 share = static_cast<num::u128>(resizer->whole_taps()) * changed_pixels;
        // A fixed amount plus a share per source frame, so small animations and frames with tiny
        // changes are not refused for their unavoidable overhead.
        const num::u128 allowance = kResizeTapAllowance + static_cast<num::u128>(kResizeTapsPerFrame) * delivered;
        if (static_cast<num::u128>(resizer->taps()) * canvas <= share + allowance * canvas) return std::nullopt;
        // The division is done for the message alone; the decision above uses the exact products.
        const num::u128 allowed = share / canvas + allowance;
        return DecodeError{fmt::format(
            "resizing the {} x {} frames to {} x {} takes more than {} filter taps by source frame {}, out of "
            "proportion to the pixels they change",
            frame.width, frame.height, width, height,
            static_cast<std::uint64_t>(std::min<num::u128>(allowed, std::numeric_limits<std::uint64_t>::max())),
            delivered)};
    };
    const AnimationFrameSink sink = [&](const RgbaImage& frame, FrameDelay delay,
                                        std::span<const PixelRect> changed) -> std::expected<void, DecodeError> {
        ++delivered;
        const std::uint16_t ms = frame_delay_ms(delay.numerator, delay.denominator);
        // Looks at how long the last kept frame is shown so far, not at the new frame's own delay.
        // With max_fps 20 the minimum is 50 ms: of four frames of 20 ms the first is kept, the
        // next two raise it to 40 and then 60, and the fourth is kept again. The last kept frame
        // can stay below the minimum when the source ends.
        const bool dropped = min_delay != 0 && !out.frames.empty() && out.frames.back().delay_ms < min_delay;
        // Frames are checked against the memory cap before each is kept.
        if (!dropped && (out.frames.size() + 1) * frame_bytes > kMaxAnimationFrameBytes) {
            return std::unexpected(DecodeError{fmt::format(
                "{} x {} frames exceed the limit of {} bytes of decoded frames at frame {}", width, height,
                kMaxAnimationFrameBytes, out.frames.size() + 1)});
        }
        try {
            // Created here because the canvas size is known only once the first frame arrives.
            if (!resizer) resizer.emplace(frame.width, frame.height, width, height);
            // This must run before the dropped branch: a skipped change would leave stale pixels
            // in the next frame that is kept.
            for (const PixelRect& area : changed) {
                resizer->changed(frame, area);
                changed_pixels += std::uint64_t{area.width} * area.height;
            }
        } catch (const std::bad_alloc&) {
            return std::unexpected(DecodeError{"out of memory for resizing the animation frames"});
        }
        if (dropped) {
            if (auto over = over_resize_allowance(frame)) return std::unexpected(std::move(*over));
            // The dropped frame's time goes to the one before it, so the animation keeps its
            // length unless the sum reaches 65535 and stays there.
            out.frames.back().delay_ms = num::sat_add<std::uint16_t>(out.frames.back().delay_ms, ms);
            return {};
        }
        try {
            out.frames.push_back(AnimationFrame{resizer->resized(frame), ms});
        } catch (const std::bad_alloc&) {
            return std::unexpected(DecodeError{"out of memory for the animation frames"});
        }
        if (auto over = over_resize_allowance(frame)) return std::unexpected(std::move(*over));
        // Tests the resized pixels, as those are what will be stored. After the first frame with
        // alpha the requirement cannot grow further, so later frames are not tested again.
        if (budget && opaque && !pixels_opaque(out.frames.back().pixels)) {
            opaque = false;
            refused = over_budget();
            // Stops the decoder; the budget error replaces its error below.
            if (refused) return std::unexpected(DecodeError{"over the frame budget"});
        }
        return {};
    };
    auto info = decode_animation_frames(*format, bytes, sink);
    if (refused) return std::unexpected(std::move(*refused));
    if (!info) return std::unexpected(ImageError::decode_error(path, std::move(info.error())));
    out.loop_count = info->loop_count;
    return out;
}

// Path from a file to a finished resource. Size and pixel format are refused before the file is
// read.
std::expected<EncodedImage, ImageError> encode_animation(const std::filesystem::path& path, std::int64_t width,
                                                         std::int64_t height, PixelFormat pixel_format,
                                                         std::uint16_t max_fps, bool force_jpeg,
                                                         std::uint8_t jpeg_quality, ImageCodecMode mode,
                                                         AutoCodecConfig config) {
    if (width <= 0 || height <= 0) return std::unexpected(ImageError::zero_size(path));
    if (pixel_format == PixelFormat::Argb8888) {
        return std::unexpected(ImageError::from_format(
            format::FormatError::unknown_enum_value("pixel_format", "animations need an RGB565 or RGB888 profile")));
    }
    // Checked on the 64-bit values, so the casts below cannot cut a large size down to a small
    // valid one.
    if (width > 65535 || height > 65535) return std::unexpected(ImageError::size_range(path));
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);
    auto bytes = files::read_file_bytes(path, kMaxImageFileBytes);
    if (!bytes) {
        return std::unexpected(ImageError::io_error(path, std::move(bytes.error())));
    }
    // No budget is passed, so the device memory check in collect_animation_frames does not apply
    // on this path.
    auto collected = collect_animation_frames(*bytes, w, h, path, max_fps);
    if (!collected) return std::unexpected(std::move(collected.error()));
    if (collected->frames.empty()) return std::unexpected(frame_decode_error(path, "animation has no frames"));
    return encode_animation_resource(collected->frames, w, h, pixel_format, collected->loop_count, path,
                                     force_jpeg, jpeg_quality, mode, config);
}

std::expected<EncodedImage, ImageError> encode_animation_resource(std::span<const AnimationFrame> frames,
                                                                  std::uint16_t width, std::uint16_t height,
                                                                  PixelFormat pixel_format, std::uint16_t loop_count,
                                                                  const std::filesystem::path& path, bool force_jpeg,
                                                                  std::uint8_t jpeg_quality, ImageCodecMode mode,
                                                                  AutoCodecConfig config) {
    // A forced JPEG skips the comparison and uses the caller's jpeg_quality; the trial further
    // down uses the quality from `config`.
    if (force_jpeg) {
        return encode_animation_frames_with_jpeg(frames, width, height, pixel_format, loop_count, path, true,
                                                 jpeg_quality);
    }
    // Coded first even when JPEG may win, because its patch_pixels and full_frame_pixels are
    // inputs of the candidate test.
    auto lossless =
        encode_animation_frames_with_jpeg(frames, width, height, pixel_format, loop_count, path, false, 0);
    if (!lossless) return lossless;
    if (mode == ImageCodecMode::Default) return lossless;

    if (!animation_jpeg_candidate(mode, config, width, height, frames_opaque(frames), lossless->patch_pixels,
                                  lossless->full_frame_pixels)) {
        return lossless;
    }
    auto jpeg = encode_animation_frames_with_jpeg(frames, width, height, pixel_format, loop_count, path, true,
                                                  config.jpeg_quality);
    // A failed trial is returned as the error of the whole call; the lossless result does not step
    // in for it.
    if (!jpeg) return jpeg;
    // The sizes compared are those of complete payloads, records and patch tables included.
    return animation_keeps_jpeg(mode, jpeg->data.size(), lossless->data.size()) ? std::move(jpeg)
                                                                                : std::move(lossless);
}

// Codes the frames in one form, all JPEG or all QOI. JPEG stores each frame whole; QOI stores the
// first frame whole and then differences, folding repeated frames. Every frame must already have
// the target size.
std::expected<EncodedImage, ImageError> encode_animation_frames_with_jpeg(
    std::span<const AnimationFrame> frames, std::uint16_t width, std::uint16_t height, PixelFormat pixel_format,
    std::uint16_t loop_count, const std::filesystem::path& path, bool jpeg_frames, std::uint8_t jpeg_quality) {
    if (width == 0 || height == 0) return std::unexpected(ImageError::zero_size(path));
    if (frames.empty()) return std::unexpected(frame_decode_error(path, "animation has no frames"));
    const std::uint64_t frame_bytes = std::uint64_t{width} * height * 4;
    // find_change and the packing read both frames by width and height without looking at their
    // lengths, so a frame of the wrong size has to be stopped here.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].pixels.size() != frame_bytes) {
            return std::unexpected(frame_decode_error(
                path, fmt::format("frame {} holds {} bytes, expected {} for {} x {}", i + 1, frames[i].pixels.size(),
                                  frame_bytes, width, height)));
        }
    }
    // JPEG frames never fold: too many frames are known before any is coded.
    if (jpeg_frames && frames.size() > kMaxFrameRecords) return std::unexpected(frame_count_error(path));
    const format::QrbLayout& qrb = format::layouts().qrb;

    // Decided once for the whole animation: channels, layout and the alpha flag are the same for
    // each frame, even for frames that are opaque themselves.
    const bool opaque = frames_opaque(frames);
    const std::uint8_t channels = opaque ? 3 : 4;
    const TargetLayout target = target_layout(pixel_format, opaque);
    // The lossless pass stores the reduced colours as well as comparing them. JPEG gets the full
    // 8-bit colours.
    const bool reduce = !jpeg_frames && pixel_format == PixelFormat::Rgb565;
    const AnimRect whole{0, 0, width, height};

    std::vector<EncodedAnimationFrame> encoded;
    // Being empty also marks that no frame has been kept yet, which works because a valid frame is
    // never empty.
    std::vector<std::uint8_t> previous;  // the previous kept frame, as compared
    std::vector<std::uint8_t> current;
    std::uint64_t patch_pixels = 0;
    std::uint64_t max_patch_raw = 0;
    bool any_multi = false;
    try {
        for (const AnimationFrame& frame : frames) {
            std::span<const std::uint8_t> pixels = frame.pixels;
            if (reduce) {
                reduce_to_rgb565(frame.pixels, current);
                pixels = current;
            }
            EncodedAnimationFrame out;
            out.duration_ms = frame.delay_ms;
            if (jpeg_frames) {
                // JPEG frames do not depend on the one before, so `previous` stays empty on this
                // route and repeated frames each keep a record.
                auto payload = encode_jpeg_payload(pixels, width, height, !opaque, jpeg_quality, false);
                if (!payload) return std::unexpected(std::move(payload.error()));
                out.rect = whole;
                out.patches.push_back(EncodedPatch{std::move(*payload), whole});
            } else if (previous.empty()) {
                out.rect = whole;
                out.patches.push_back(EncodedPatch{qoi_patch(pixels, width, whole, channels), whole});
            } else {
                const Change change = find_change(previous, pixels, width, height);
                if (!change.any) {
                    // A repeated frame only lengthens the one before it.
                    encoded.back().duration_ms = num::sat_add<std::uint16_t>(encoded.back().duration_ms, frame.delay_ms);
                    // `previous` may stay as it is, because the skipped frame compared equal to
                    // it. The added delay saturates at 65535.
                    continue;
                }
                // Remains the exact bounding box of the change even when several patches replace
                // the single one below.
                out.rect = change.rect;
                // The single rectangle is coded in every case and serves as the size that several
                // patches have to beat.
                out.patches.push_back(EncodedPatch{qoi_patch(pixels, width, change.rect, channels), change.rect});
                const auto groups = tile_groups(change, width, height);
                // One group cannot win: its box is widened to whole tiles and so encloses the
                // exact rectangle already coded.
                if (groups && groups->size() >= 2) {
                    std::vector<EncodedPatch> patches;
                    // Three groups start at 2 * 64 = 128 plus three patch records, before their
                    // data is added.
                    std::uint64_t cost = (groups->size() - 1) * kExtraPatchCost +
                                         std::uint64_t{qrb.anim_patch.size_bytes} * groups->size();
                    for (const AnimRect& r : *groups) {
                        patches.push_back(EncodedPatch{qoi_patch(pixels, width, r, channels), r});
                        cost += patches.back().data.size();
                    }
                    // The comparison is strict, so equal cost keeps the single patch and its
                    // simpler record.
                    if (cost < out.patches.front().data.size()) out.patches = std::move(patches);
                }
            }
            // Tested after folding, so repeated frames do not use up the limit.
            if (encoded.size() >= kMaxFrameRecords) return std::unexpected(frame_count_error(path));
            for (const EncodedPatch& p : out.patches) {
                const std::uint64_t area = std::uint64_t{p.rect.w} * p.rect.h;
                patch_pixels += area;
                // The largest patch in decoded device bytes, not in RGBA or coded bytes; it ends
                // up in the payload header.
                max_patch_raw = std::max(max_patch_raw, area * target.bytes_per_pixel);
            }
            any_multi = any_multi || out.patches.size() > 1;
            encoded.push_back(std::move(out));
            if (jpeg_frames) continue;
            if (reduce) {
                // Swapping avoids a copy: the frame just coded becomes `previous`, and the old
                // buffer is overwritten by the next reduction. `pixels` must not be used for
                // `current` after this.
                previous.swap(current);
            } else {
                previous.assign(pixels.begin(), pixels.end());
            }
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(frame_decode_error(path, "out of memory while encoding the animation frames"));
    }

    std::uint32_t flags = 0;
    if (!opaque) flags |= qrb.anim_flag.has_alpha;
    if (any_multi) flags |= qrb.anim_flag.multi_patch;
    if (jpeg_frames) flags |= qrb.anim_flag.jpeg_frames;
    // Refused when one patch decodes to more than 32 bits can count.
    auto max_raw = narrow_field<std::uint32_t>(max_patch_raw, "max_patch_raw");
    if (!max_raw) return std::unexpected(std::move(max_raw.error()));

    auto image = animation_image(path, width, height, target);
    if (!image) return image;
    auto payload = write_payload(encoded, loop_count, flags, *max_raw);
    if (!payload) return std::unexpected(std::move(payload.error()));
    image->data = std::move(*payload);
    // The hash covers the payload alone, so it has to be taken after the data is final.
    image->content_hash = crc32::of(image->data);
    image->frame_count = static_cast<std::uint32_t>(encoded.size());
    image->patch_pixels = patch_pixels;
    // Counts the kept frames, so folded repeats do not make the patches look cheaper than they are
    // in animation_jpeg_candidate.
    image->full_frame_pixels = std::uint64_t{width} * height * encoded.size();
    return image;
}

namespace {

ImageError malformed(const EncodedImage& animation, std::string text) {
    return frame_decode_error(animation.source, fmt::format("malformed anim_qoi payload: {}", text));
}

// A field of the record at `base`, which the caller has checked lies inside `data`.
std::expected<std::uint64_t, ImageError> get(std::span<const std::uint8_t> data, std::size_t base,
                                             const format::RecordField& field) {
    const auto v = binary::get_field<std::uint64_t>(data, base, field);
    if (!v) return std::unexpected(ImageError::from_binary(binary::BinaryError::member_too_small("anim_qoi payload")));
    return *v;
}

}  // namespace

// Each result is a complete payload of its own: a copy of the header, the frame's one record and
// its data, with the offsets moved to the new place. Pixels are not decoded, so stored frames that
// hold just a change stay that way.
std::expected<std::vector<EncodedImage>, ImageError> split_animation_frames(const EncodedImage& animation) {
    const format::Layouts& layouts = format::layouts();
    if (animation.codec != layouts.common.codec.anim_qoi) {
        return std::unexpected(malformed(animation, "not an anim_qoi resource"));
    }
    const auto& h = layouts.qrb.anim_header;
    const auto& fr = layouts.qrb.anim_frame;
    const auto& pa = layouts.qrb.anim_patch;
    const auto& anim_flag = layouts.qrb.anim_flag;
    const std::span<const std::uint8_t> data = animation.data;
    const std::uint64_t header_size = h.size_bytes;
    const std::uint64_t frame_size = fr.size_bytes;
    const std::uint64_t patch_size = pa.size_bytes;
    if (data.size() < header_size) return std::unexpected(malformed(animation, "shorter than its header"));

    auto frame_count = get(data, 0, h.frame_count);
    if (!frame_count) return std::unexpected(std::move(frame_count.error()));
    auto flags = get(data, 0, h.flags);
    if (!flags) return std::unexpected(std::move(flags.error()));
    // Once this holds, every frame record lies inside the data, as get() requires of its callers.
    if (header_size + frame_size * *frame_count > data.size()) {
        return std::unexpected(malformed(animation, fmt::format("{} frame records do not fit", *frame_count)));
    }
    const bool jpeg = (*flags & anim_flag.jpeg_frames) != 0;
    const bool animation_multi = (*flags & anim_flag.multi_patch) != 0;
    // Where the data begins in a payload with a single frame record.
    const std::uint64_t new_data_at = header_size + frame_size;

    std::vector<EncodedImage> out;
    out.reserve(static_cast<std::size_t>(*frame_count));
    for (std::uint64_t i = 0; i < *frame_count; ++i) {
        const auto record = static_cast<std::size_t>(header_size + frame_size * i);
        std::uint64_t fields[5] = {};
        const format::RecordField* frame_fields[5] = {&fr.w, &fr.h, &fr.reserved, &fr.qoi_off, &fr.qoi_size};
        for (int k = 0; k < 5; ++k) {
            auto v = get(data, record, *frame_fields[k]);
            if (!v) return std::unexpected(std::move(v.error()));
            fields[k] = *v;
        }
        const std::uint64_t w = fields[0], ht = fields[1], patches = fields[2], off = fields[3], size = fields[4];
        // Written as two comparisons so that a large offset plus size cannot wrap round and seem
        // to fit.
        if (off > data.size() || size > data.size() - off) {
            return std::unexpected(malformed(animation, fmt::format("the data of frame {} lies outside the payload", i + 1)));
        }
        // The reserved word is read as a patch count only if the animation carries the multi-patch
        // flag.
        const bool multi = animation_multi && patches != 0;

        ByteBuffer payload;
        payload.reserve(static_cast<std::size_t>(header_size + frame_size + size));
        payload.append(data.first(static_cast<std::size_t>(header_size)));
        payload.append(data.subspan(record, static_cast<std::size_t>(frame_size)));
        payload.append(data.subspan(static_cast<std::size_t>(off), static_cast<std::size_t>(size)));
        // The animation's flag says that some frame has several patches; here it is set again just
        // for the frames that do. The alpha and JPEG flags carry over.
        std::uint64_t frame_flags = *flags & ~std::uint64_t{anim_flag.multi_patch};
        if (multi) frame_flags |= anim_flag.multi_patch;
        // A QOI frame may hold no more than its difference from the frame before, which is absent
        // from the new payload. JPEG frames are whole and do not get this flag.
        if (!jpeg) frame_flags |= anim_flag.external_delta;
        binary::RecordWriter writer(payload);
        // The loop count and max_patch_raw in the copied header remain those of the whole
        // animation.
        writer.put(h.frame_count, 1u).put(h.flags, frame_flags);
        writer.at(static_cast<std::size_t>(header_size)).put(fr.qoi_off, new_data_at);
        if (auto written = writer.finish(); !written) return std::unexpected(from_field_range(written.error()));

        std::uint64_t pixels = w * ht;
        if (multi) {
            // Keeps the table inside the frame's own data, so the reads below stay within the new
            // payload.
            if (patches * patch_size > size) {
                return std::unexpected(malformed(animation, fmt::format("the patch table of frame {} does not fit", i + 1)));
            }
            pixels = 0;
            for (std::uint64_t j = 0; j < patches; ++j) {
                const auto base = static_cast<std::size_t>(new_data_at + patch_size * j);
                std::uint64_t pf[3] = {};
                const format::RecordField* patch_fields[3] = {&pa.w, &pa.h, &pa.qoi_off};
                for (int k = 0; k < 3; ++k) {
                    auto v = get(payload, base, *patch_fields[k]);
                    if (!v) return std::unexpected(std::move(v.error()));
                    pf[k] = *v;
                }
                // An offset before the frame's data would wrap in the subtraction that follows.
                if (pf[2] < off) {
                    return std::unexpected(malformed(animation, fmt::format("a patch of frame {} lies before its data", i + 1)));
                }
                // Shifts the offset by the distance the data moved: for data at 1000, a patch at
                // 1040 and new data at 40, the result is 80. The old value was read just above,
                // before this overwrites it.
                writer.at(base).put(pa.qoi_off, pf[2] - off + new_data_at);
                if (auto written = writer.finish(); !written) return std::unexpected(from_field_range(written.error()));
                pixels += pf[0] * pf[1];
            }
        }

        EncodedImage frame;
        frame.source = animation.source;
        // Stride, raw size and dimensions describe the full canvas, so they are the same for each
        // part as for the animation.
        frame.stride = animation.stride;
        frame.aux = animation.aux;
        frame.raw_size = animation.raw_size;
        frame.width = animation.width;
        frame.height = animation.height;
        frame.pixel_format = animation.pixel_format;
        frame.alpha_mode = animation.alpha_mode;
        frame.codec = animation.codec;
        frame.cache_policy = animation.cache_policy;
        frame.data = std::move(payload);
        // The header and offsets were rewritten, so the animation's hash does not apply; this one
        // must follow the last change to the payload.
        frame.content_hash = crc32::of(frame.data);
        frame.frame_count = 1;
        frame.patch_pixels = pixels;
        frame.full_frame_pixels = std::uint64_t{animation.width} * animation.height;
        out.push_back(std::move(frame));
    }
    return out;
}

}  // namespace qenc::image
