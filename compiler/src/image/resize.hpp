#pragma once
// Exact resizing of RGBA8 images with the Lanczos3 filter.

#include <cstdint>
#include <memory>

#include "image/decode.hpp"

namespace qenc::image {

// Resizes `source` to exactly width x height. An image that already has that
// size is returned unchanged, without resampling.
//
// The filter is separable (the vertical pass first, then the horizontal
// one), with a = 3, its support widened by the scale factor when shrinking,
// weights normalised to sum 1 and the window clamped to the image at the
// edges. Sums are kept in single precision between the passes; the result
// is clamped to 0..255 and rounded half away from zero.
//
// Channels are filtered independently on straight (not premultiplied)
// alpha: the decoder delivers straight RGBA8, the pixel converters read
// straight RGBA8 and never premultiply, and the colour of the stored pixels
// is taken as it is whatever its alpha, so the resize keeps the same
// convention as the rest of the pipeline.
//
// Preconditions, guaranteed by the callers' size checks: source.pixels holds
// width * height * 4 bytes of a non-empty image, and width and height are at
// least 1 (targets are at most 65535 on a side). An empty source or target
// gives an empty image.
RgbaImage resize_lanczos3(RgbaImage source, std::uint32_t width, std::uint32_t height);

// The largest size with the source's aspect ratio that fits inside
// width x height: one side equals the target's, the other is the source's
// scaled exactly and rounded half away from zero (at least 1). Zero for an
// empty source or target.
struct FitSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const FitSize&) const = default;
};
FitSize contain_size(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                     std::uint32_t height) noexcept;

// resize_lanczos3 to contain_size: the whole picture, possibly smaller than
// the target along one axis (the caller places it).
RgbaImage resize_contain(RgbaImage source, std::uint32_t width, std::uint32_t height);

// Exactly width x height: the source scaled uniformly until it covers the
// target along both axes (one side equal to the target's, the other rounded
// half away from zero), then the centre cut out, the overhang split with the
// extra pixel on the far side. Only the window is computed, so a very wide
// or tall source costs no more than the target; its pixels equal those of
// resize_lanczos3 to the full scaled size, cropped.
RgbaImage resize_cover(RgbaImage source, std::uint32_t width, std::uint32_t height);

// The Lanczos3 kernel: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
float lanczos3(float x) noexcept;

// Filter taps the resizes have applied on the calling thread since it
// started: per value of the vertical pass the rows of its window, per output
// pixel the columns of its window. Tests compare two readings to bound the
// work of a resize.
std::uint64_t filter_taps() noexcept;

// Resizes the successive states of one canvas, the frames of an animation,
// exactly to width x height. The first result is a whole resize; after it
// only the output pixels whose filter window covers an area reported
// through `changed` are computed again, the others are kept. Each result
// equals resize_lanczos3 of the whole canvas byte for byte: every output
// pixel is computed by the same arithmetic in the same order. Of a canvas
// that says where its pixels other than blank ones are (`drawn`) only those
// are read, as resize_lanczos3 reads such an image, the first result
// included.
//
// Of each output's filter window only the weights of the drawn rows or
// columns in it are held, and the vertical pass is written only in drawn
// columns, so the memory the resizer uses follows what the frames draw and
// the target, whatever the canvas's size: a window that spans millions of
// blank rows costs the few drawn in it. While the vertical pass of all
// output rows takes at most kMaxResizeCacheBytes it is kept (room for every
// column, touched only in drawn ones), so a change costs only its own
// columns of the rows it reaches; otherwise the rows a change reaches are
// filtered again over the drawn columns their changed pixels need, in a
// row that holds those alone.
//
// A change in the middle of what is drawn costs the whole windows that
// reach it: each vertical sum runs down its window in order, so a changed
// row there means adding the rows after it again. A change one row high and
// the width of the canvas costs the vertical windows of every output row it
// reaches across the width, as much as a band of the canvas about six times
// the scale high; taps() and whole_taps() let a caller weigh that. A change
// that starts below everything drawn before it, as each frame of a sweep
// down a long canvas does, is added onto the kept sums, so it costs its own
// rows.
class CanvasResizer {
public:
    // A canvas of at least one pixel, a target of at least one pixel; the
    // tables it needs are allocated here (std::bad_alloc when they cannot be).
    CanvasResizer(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height);
    CanvasResizer(CanvasResizer&&) noexcept;
    CanvasResizer& operator=(CanvasResizer&&) noexcept;
    ~CanvasResizer();

    // `area` of the canvas (clipped to it) holds new pixels: `canvas` is the
    // canvas after the change.
    void changed(const RgbaImage& canvas, PixelRect area);

    // The canvas at the target size, width * height * 4 bytes.
    ByteBuffer resized(const RgbaImage& canvas);

    // The filter taps (see filter_taps()) this resizer has applied.
    std::uint64_t taps() const noexcept;

    // The filter taps of one whole resize of the canvas: what the first
    // result costs, and what one costs after a change of the whole canvas.
    // 0 when the canvas already has the target size.
    std::uint64_t whole_taps() const noexcept;

    // The filter weights the resizer has room for, of both axes: those of
    // the parts of the windows that drawn pixels lie in. Tests bound them by
    // what is drawn and the target.
    std::uint64_t held_weights() const noexcept;

    // The filter weights the resizer has written, of both axes: each
    // computed once, and moved a few times at most while the pieces of a
    // window are joined. Tests bound them by what is drawn.
    std::uint64_t written_weights() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The most the kept vertical pass of a CanvasResizer takes (64 MiB).
inline constexpr std::uint64_t kMaxResizeCacheBytes = std::uint64_t{1} << 26;

}  // namespace qenc::image
