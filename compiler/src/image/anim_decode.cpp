// Frame delivery shared by the three animation decoders, the decoder choice,
// the animation test and the GIF composition.

#include "image/anim_decode.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "image/decoders.hpp"
#include "image/gif_reader.hpp"

namespace qenc::image {

namespace detail {

// The shared dimension check runs first, so its error takes precedence over the pixel limit. The
// limit itself is inclusive: 8192 x 8192 is exactly 2^26 pixels and passes, 8192 x 8193 is
// refused.
std::expected<void, DecodeError> check_animation_canvas(ImageFormat format, std::uint64_t width,
                                                        std::uint64_t height) {
    if (auto ok = check_dimensions(format, width, height); !ok) return ok;
    // check_dimensions keeps each side within 32 bits, so the product fits 64.
    if (width * height > kMaxAnimationCanvasPixels) {
        return std::unexpected(decode_failure(
            format, fmt::format("animation canvas {} x {} exceeds the limit of {} pixels", width, height,
                                kMaxAnimationCanvasPixels)));
    }
    return {};
}

// Both caps are tested before either counter moves, so a refused frame leaves `counted` as it was.
std::expected<void, DecodeError> count_source_frame(ImageFormat format, SourceFrames& counted, std::uint64_t pixels,
                                                    bool disposed) {
    // With the test ahead of the increment, frame number 2^20 is still accepted and the one after
    // it is refused.
    if (counted.delivered >= kMaxAnimationSourceFrames) {
        return std::unexpected(decode_failure(
            format, fmt::format("animation has more than {} frames", kMaxAnimationSourceFrames)));
    }
    // Doubling saturates: a huge count sticks at the maximum and fails the cap below instead of
    // wrapping round to a small number that would pass.
    if (disposed) pixels = num::sat_add(pixels, pixels);
    // Compared with what is left, so the sum never wraps.
    if (pixels > kMaxAnimationSourcePixels - counted.pixels) {
        return std::unexpected(decode_failure(
            format, fmt::format("animation frames hold more than {} pixels together", kMaxAnimationSourcePixels)));
    }
    ++counted.delivered;
    counted.pixels += pixels;
    return {};
}

// The bounds are kept half-open. Adding pixels 5 to 8 of row 3 and then 2 to 3 of row 6 gives x
// 2..9 and y 3..7, which rect() returns as {2, 3, 7, 4}.
void ChangeBox::add(std::uint32_t y, std::uint32_t x_first, std::uint32_t x_end) noexcept {
    // The first span has to set the bounds outright: a minimum taken against the initial zeros
    // would pull the box to the top left corner.
    if (!any_) {
        any_ = true;
        x0_ = x_first;
        x1_ = x_end;
        y0_ = y;
        y1_ = y + 1;
        return;
    }
    x0_ = std::min(x0_, x_first);
    x1_ = std::max(x1_, x_end);
    y0_ = std::min(y0_, y);
    y1_ = std::max(y1_, y + 1);
}

PixelRect ChangeBox::rect() const noexcept {
    if (!any_) return {};
    return {x0_, y0_, x1_ - x0_, y1_ - y0_};
}

std::span<const PixelRect> changed_areas(RgbaImage& canvas, bool first, const FrameChanges& changes,
                                         std::array<PixelRect, 2>& out) noexcept {
    // The canvas started blank, so outside everything drawn on it since, it
    // still is: disposal only clears or puts back what was there before.
    try {
        // This runs for the first frame alone. If memory ran out earlier, `drawn` therefore stays
        // unset for the rest of the animation instead of restarting with an incomplete record.
        if (first) canvas.drawn.emplace();
        if (canvas.drawn) canvas.drawn->add(changes.drawn.rect());
    } catch (const std::bad_alloc&) {
        // Knowing less costs only time: the whole canvas is read.
        canvas.drawn.reset();
    }
    // The receiver has nothing to compare the first frame with, so the whole canvas is reported
    // even when the image covered a small part of it. `drawn` still learns just the part that was
    // drawn.
    if (first) {
        out[0] = PixelRect{0, 0, canvas.width, canvas.height};
        return std::span<const PixelRect>(out.data(), 1);
    }
    std::size_t n = 0;
    // The two boxes stay separate, so a clear in one corner and a drawing in the opposite one do
    // not merge into a box over the whole canvas. They may overlap, and a pixel in both is then
    // reported twice.
    for (const ChangeBox* box : {&changes.disposal, &changes.drawn}) {
        const PixelRect r = box->rect();
        if (!r.empty()) out[n++] = r;
    }
    return std::span<const PixelRect>(out.data(), n);
}

// Trims equal pixels from both ends of the run and copies what is left. If pixels 2 and 4 of 6
// differ, first is 2 and end is 5: three pixels are copied, the equal one between them included,
// and the box grows by x + 2 .. x + 5. The caller must have clipped the run to the canvas.
void store_pixels(RgbaImage& canvas, std::uint32_t x, std::uint32_t y, const std::uint8_t* src, std::uint32_t count,
                  ChangeBox& box) {
    std::uint8_t* dst = canvas.pixels.data() + (std::uint64_t{y} * canvas.width + x) * 4u;
    std::uint32_t first = 0;
    while (first < count && std::memcmp(dst + std::size_t{first} * 4, src + std::size_t{first} * 4, 4) == 0) ++first;
    // An unchanged row, or a count of 0, ends here and leaves the box alone, which keeps the
    // x_first < x_end rule of ChangeBox::add.
    if (first == count) return;
    // The backward scan needs no lower bound, because pixel `first` is known to differ and stops
    // it at first + 1 at the latest.
    std::uint32_t end = count;
    while (std::memcmp(dst + std::size_t{end - 1} * 4, src + std::size_t{end - 1} * 4, 4) == 0) --end;
    std::memcpy(dst + std::size_t{first} * 4, src + std::size_t{first} * 4, std::size_t{end - first} * 4);
    box.add(y, x + first, x + end);
}

// Rows are packed without gaps, so the loop fills the whole buffer. The allocation can throw,
// which the caller has to handle.
RgbaImage copy_area(const RgbaImage& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    RgbaImage area{w, h, ByteBuffer::for_overwrite(std::size_t{w} * h * 4)};
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint8_t* src = canvas.pixels.data() + ((std::uint64_t{y} + row) * canvas.width + x) * 4;
        std::memcpy(area.pixels.data() + std::uint64_t{row} * w * 4, src, std::size_t{w} * 4);
    }
    return area;
}

// Going through store_pixels means that pixels the frame had not altered stay out of the box, so
// restoring reports the real change and not the full rectangle.
void paste_area(RgbaImage& canvas, const RgbaImage& area, std::uint32_t x, std::uint32_t y, ChangeBox& box) {
    for (std::uint32_t row = 0; row < area.height; ++row) {
        store_pixels(canvas, x, y + row, area.pixels.data() + std::uint64_t{row} * area.width * 4, area.width, box);
    }
}

void clear_area(RgbaImage& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                ChangeBox& box) {
    for (std::uint32_t row = 0; row < h; ++row) {
        std::uint8_t* dst = canvas.pixels.data() + ((std::uint64_t{y} + row) * canvas.width + x) * 4;
        std::uint32_t first = 0;
        // A pixel with alpha 0 but leftover colour does not count as cleared; it is zeroed and
        // reported. Alpha is looked at first, so an opaque pixel ends the scan on one comparison.
        while (first < w && dst[std::size_t{first} * 4 + 3] == 0 && dst[std::size_t{first} * 4] == 0 &&
               dst[std::size_t{first} * 4 + 1] == 0 && dst[std::size_t{first} * 4 + 2] == 0) {
            ++first;
        }
        if (first == w) continue;
        // As in store_pixels, the non-zero pixel at `first` bounds this scan.
        std::uint32_t end = w;
        while (dst[std::size_t{end - 1} * 4] == 0 && dst[std::size_t{end - 1} * 4 + 1] == 0 &&
               dst[std::size_t{end - 1} * 4 + 2] == 0 && dst[std::size_t{end - 1} * 4 + 3] == 0) {
            --end;
        }
        std::memset(dst + std::size_t{first} * 4, 0, std::size_t{end - first} * 4);
        box.add(y + row, x + first, x + end);
    }
}

}  // namespace detail

namespace {

DecodeError gif_failure(std::string text) { return detail::decode_failure(ImageFormat::Gif, std::move(text)); }

// These two disposals touch the rectangle a second time, which is why count_source_frame doubles
// its pixels. The counting pass and the decoding pass share this test so that they reach the same
// totals.
bool disposes(const GifImage& image) {
    return image.disposal == GifDisposal::Background || image.disposal == GifDisposal::Previous;
}

// The images the file declares, counted from their descriptors and graphic
// controls with their data stepped over, against the caps. A file the
// reader cannot walk is left to the decoding, which reports it where it
// breaks.
std::expected<void, DecodeError> count_declared_gif_frames(std::span<const std::uint8_t> bytes) {
    auto reader = GifReader::open(bytes);
    if (!reader) return {};
    detail::SourceFrames counted;
    for (;;) {
        auto next = reader->next_image(false);
        // An error and the regular end of the file both stop the count without a complaint.
        if (!next || !*next) return {};
        const GifImage& image = **next;
        if (auto ok = detail::count_source_frame(ImageFormat::Gif, counted, std::uint64_t{image.width} * image.height,
                                                 disposes(image));
            !ok) {
            return ok;
        }
    }
}

// The part of a GIF image's rectangle that lies on the canvas.
PixelRect clip_to_canvas(const GifImage& image, const RgbaImage& canvas) {
    // Besides giving an empty rectangle for an image wholly off the canvas, this test keeps the
    // subtractions below from wrapping. On a canvas 100 wide, an image at left 90 with width 30 is
    // cut to width 10.
    if (image.left >= canvas.width || image.top >= canvas.height) return {};
    return {image.left, image.top, std::min(image.width, canvas.width - image.left),
            std::min(image.height, canvas.height - image.top)};
}

}  // namespace

bool gif_accepts(std::span<const std::uint8_t> bytes) {
    if (detect_format(bytes) != ImageFormat::Gif) return false;
    return GifReader::open(bytes).has_value();
}

std::optional<AnimationFormat> accepting_animation_decoder(std::span<const std::uint8_t> bytes) {
    if (gif_accepts(bytes)) return AnimationFormat::Gif;
    if (is_apng(bytes)) return AnimationFormat::Apng;
    if (webp_accepts(bytes)) return AnimationFormat::Webp;
    return std::nullopt;
}

// Walks the file twice: once to count the declared rectangles, then to decode. For each image the
// order is fixed: save what lies beneath, compose, deliver, dispose. What the disposal alters is
// recorded after the delivery and so is reported with the next frame.
std::expected<AnimationInfo, DecodeError> decode_gif_frames(std::span<const std::uint8_t> bytes,
                                                            const AnimationFrameSink& sink) {
    auto reader = GifReader::open(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    const std::uint32_t width = reader->screen_width();
    const std::uint32_t height = reader->screen_height();
    if (auto ok = detail::check_animation_canvas(ImageFormat::Gif, width, height); !ok) {
        return std::unexpected(std::move(ok.error()));
    }

    if (auto ok = count_declared_gif_frames(bytes); !ok) return std::unexpected(std::move(ok.error()));

    // The canvas is allocated once the first image has been read, so a file
    // that only declares a large screen costs nothing.
    std::optional<RgbaImage> canvas;
    detail::SourceFrames counted;
    detail::FrameChanges changes;
    std::array<PixelRect, 2> areas;
    // One index buffer serves every image in turn.
    std::vector<std::uint8_t> indices;
    for (;;) {
        auto next = reader->next_image(true, std::move(indices));
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) break;
        const GifImage& image = **next;
        // Counted again because the first pass stops silently where the file breaks; this count
        // also supplies the reported frame_count.
        if (auto ok = detail::count_source_frame(ImageFormat::Gif, counted, std::uint64_t{image.width} * image.height,
                                                 disposes(image));
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        const bool first = !canvas;
        if (!canvas) {
            auto allocated = detail::allocate_rgba(ImageFormat::Gif, width, height);
            if (!allocated) return std::unexpected(std::move(allocated.error()));
            canvas = std::move(*allocated);
        }
        const PixelRect area = clip_to_canvas(image, *canvas);
        // The copy has to be taken before composing, or the image itself would be restored. It is
        // made for disposal Previous alone, as the other modes never read it.
        std::optional<RgbaImage> under;
        try {
            if (image.disposal == GifDisposal::Previous) under = detail::copy_area(*canvas, area.x, area.y, area.width, area.height);
        } catch (const std::bad_alloc&) {
            return std::unexpected(gif_failure("out of memory"));
        }
        compose_gif_image(*canvas, image, changes.drawn);
        const FrameDelay delay{std::uint32_t{image.delay_cs} * 10u, 1u};
        if (auto ok = sink(*canvas, delay, detail::changed_areas(*canvas, first, changes, areas)); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // Reset after the sink has seen the areas and before disposing, so the disposal box filled
        // next belongs to the following frame.
        changes = {};
        switch (image.disposal) {
            case GifDisposal::Background:
                detail::clear_area(*canvas, area.x, area.y, area.width, area.height, changes.disposal);
                break;
            case GifDisposal::Previous: detail::paste_area(*canvas, *under, area.x, area.y, changes.disposal); break;
            case GifDisposal::Unspecified:
            case GifDisposal::None: break;
        }
        // `image` refers to the object whose buffer is taken back here, so this must stay behind
        // the last use of `image`.
        indices = std::move((**next).indices);
    }
    // Without a looping extension a GIF is shown once.
    return AnimationInfo{width, height, counted.delivered, reader->loop_count().value_or(1)};
}

std::expected<AnimationInfo, DecodeError> decode_animation_frames(AnimationFormat format,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  const AnimationFrameSink& sink) {
    switch (format) {
        case AnimationFormat::Gif: return decode_gif_frames(bytes, sink);
        case AnimationFormat::Apng: return decode_apng_frames(bytes, sink);
        case AnimationFormat::Webp: return decode_webp_frames(bytes, sink);
    }
    // Reached when the value matches none of the enumerators.
    return std::unexpected(DecodeError{"unknown animation format"});
}

namespace {

// A GIF holds an animation when its reader yields a second image.
bool gif_has_two_images(std::span<const std::uint8_t> bytes) {
    // Stops after the second image, however long the file is. Data that breaks before a second
    // image is found counts as not animated.
    auto reader = GifReader::open(bytes);
    if (!reader) return false;
    for (int seen = 0; seen < 2; ++seen) {
        auto next = reader->next_image();
        if (!next || !*next) return false;
    }
    return true;
}

}  // namespace

bool is_animated_image(std::span<const std::uint8_t> bytes) {
    // Each decoder accepts only its own signature, so the first that accepts
    // the data decides.
    if (gif_accepts(bytes)) return gif_has_two_images(bytes);
    if (is_apng(bytes)) return true;
    if (webp_accepts(bytes)) return detail::webp_frame_count(bytes) > 1;
    return false;
}

}  // namespace qenc::image
