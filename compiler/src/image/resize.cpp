#include "image/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/num.hpp"
#include "image/resize_weights.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qenc::image {

using detail::AxisWeights;
using detail::RunRange;
using detail::runs_meeting;

namespace {

// Outputs first .. first + count - 1 of a resize of `source` positions to
// `target`, with the weights of the parts of their windows that lie in
// `runs`: a window that meets no run costs no weights at all.
AxisWeights axis_weights(std::uint32_t source, std::uint64_t target, std::uint64_t first, std::uint32_t count,
                         std::span<const PixelRun> runs) {
    AxisWeights axis(source, target, first, count);
    for (std::uint32_t out = 0; out < count; ++out) axis.cover(out, runs);
    return axis;
}

// Where a line of the vertical pass keeps the columns of each run of drawn
// columns: column c of run r at c - shift[r]. An empty table: at c itself.
std::uint64_t line_shift(std::span<const std::uint32_t> shift, std::size_t run) noexcept {
    return shift.empty() ? 0 : shift[run];
}

// Packs the parts of `runs` that lie in columns c0 .. c1 - 1 one after
// another into a line, so that it holds the drawn columns read and no
// others: fills `shift` (see line_shift) and returns the columns held.
std::uint64_t pack_runs(std::span<const PixelRun> runs, std::uint32_t c0, std::uint32_t c1,
                        std::vector<std::uint32_t>& shift) {
    shift.resize(runs.size());
    std::uint64_t held = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::uint32_t from = std::max(runs[r].first, c0);
        const std::uint32_t to = std::min(runs[r].end, c1);
        // The parts before this one hold no more columns than lie before it.
        shift[r] = static_cast<std::uint32_t>(from - held);
        if (from < to) held += to - from;
    }
    return held;
}

#if !defined(__SSE2__)
std::uint8_t to_u8(float v) noexcept {
    const float c = std::clamp(v, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(std::round(c));
}
#endif

}  // namespace

float lanczos3(float x) noexcept { return detail::lanczos3_kernel(x); }

namespace {

thread_local std::uint64_t t_filter_taps = 0;

// Rows of a window the vertical pass sums: from .. to - 1, added onto the
// values there already when `onto` (which the rows before `from` gave).
struct RowSpan {
    std::uint32_t from = 0;
    std::uint32_t to = std::numeric_limits<std::uint32_t>::max();
    bool onto = false;
};

// The vertical pass of output row y_out over the source columns
// c0 .. c1 - 1, into out[0] .. out[(c1 - c0) * 4 - 1]. Each value is summed
// alone, in window order, so computing a part of a row gives the same
// floats as computing all of it, the vector blocks give the same floats as
// the scalar tail, and a sum carried on from the rows before `span.from`
// gives the floats of one taken from the start. Only the window's rows in
// `drawn_rows` are read (see AxisWeights::for_each_part), whose weights
// `rows` holds.
void vertical_span(const RgbaImage& source, const AxisWeights& rows, std::uint32_t y_out,
                   std::span<const PixelRun> drawn_rows, std::uint64_t c0, std::uint64_t c1, float* out,
                   RowSpan span = {}) {
    const std::uint64_t src_row = std::uint64_t{source.width} * 4u;
    const std::uint64_t n = (c1 - c0) * 4u;
    const RunRange met = runs_meeting(drawn_rows, std::max(rows.left(y_out), span.from),
                                      std::min(rows.end(y_out), span.to));
    if (met.empty()) {
        if (!span.onto) std::fill_n(out, n, 0.0f);
        return;
    }
    const std::uint8_t* left = source.pixels.data() + c0 * 4u;
    std::uint64_t i = 0;
    std::uint64_t taps = 0;
#if defined(__SSE2__)
    // 32 values at a time, their sums held in registers down the window:
    // each lane multiplies and adds exactly as the scalar loop does.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 32 <= n; i += 32) {
        __m128 sum[8];
        for (int v = 0; v < 8; ++v) sum[v] = span.onto ? _mm_loadu_ps(out + i + 4 * v) : _mm_setzero_ps();
        taps = rows.for_each_part(
            y_out, drawn_rows, met,
            [&](std::size_t, std::uint32_t row, const float* wy, std::uint32_t count) {
                const std::uint8_t* src = left + std::uint64_t{row} * src_row + i;
                for (std::uint32_t k = 0; k < count; ++k, src += src_row) {
                    const __m128 w = _mm_set1_ps(wy[k]);
                    for (int half = 0; half < 2; ++half) {
                        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * half));
                        const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
                        const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
                        __m128* s = sum + 4 * half;
                        s[0] = _mm_add_ps(s[0], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), w));
                        s[1] = _mm_add_ps(s[1], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), w));
                        s[2] = _mm_add_ps(s[2], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), w));
                        s[3] = _mm_add_ps(s[3], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), w));
                    }
                }
            },
            span.from, span.to);
        for (int v = 0; v < 8; ++v) _mm_storeu_ps(out + i + 4 * v, sum[v]);
    }
#endif
    for (; i < n; ++i) {
        float sum = span.onto ? out[i] : 0.0f;
        taps = rows.for_each_part(
            y_out, drawn_rows, met,
            [&](std::size_t, std::uint32_t row, const float* wy, std::uint32_t count) {
                const std::uint8_t* src = left + std::uint64_t{row} * src_row + i;
                for (std::uint32_t k = 0; k < count; ++k, src += src_row) sum += static_cast<float>(*src) * wy[k];
            },
            span.from, span.to);
        out[i] = sum;
    }
    t_filter_taps += taps * (c1 - c0);
}

// The horizontal pass of output pixels x0 .. x1 - 1 of one row from its
// vertical pass `line`, which keeps the drawn columns where `shift` says
// (line_shift), into the output row `dst`. The four channels of a pixel are
// summed side by side, each in window order from 0. Only the window's
// columns in `drawn_cols` are read (see AxisWeights::for_each_part), whose
// weights `cols` holds; a pixel whose window meets none of them is 0.
void horizontal_span(const float* line, std::span<const std::uint32_t> shift, const AxisWeights& cols,
                     std::span<const PixelRun> drawn_cols, std::uint32_t x0, std::uint32_t x1, std::uint8_t* dst) {
#if defined(__SSE2__)
    const __m128 low = _mm_setzero_ps();
    const __m128 high = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i one = _mm_set1_epi32(1);
    for (std::uint32_t x_out = x0; x_out < x1; ++x_out) {
        const RunRange met = cols.met(x_out, drawn_cols);
        __m128 sum = _mm_setzero_ps();
        t_filter_taps += cols.for_each_part(x_out, drawn_cols, met,
                                            [&](std::size_t run, std::uint32_t column, const float* wx,
                                                std::uint32_t count) {
                                           const float* px = line + (column - line_shift(shift, run)) * 4u;
                                           for (std::uint32_t k = 0; k < count; ++k, px += 4) {
                                               sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(px), _mm_set1_ps(wx[k])));
                                           }
                                       });
        // to_u8 on four lanes: clamped to 0..255, then rounded half away
        // from zero as the whole part plus one when the exact fraction is
        // at least a half.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(sum, low), high);
        __m128i whole = _mm_cvttps_epi32(clamped);
        const __m128 fraction = _mm_sub_ps(clamped, _mm_cvtepi32_ps(whole));
        whole = _mm_add_epi32(whole, _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(fraction, half)), one));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(whole, whole), _mm_setzero_si128());
        const auto rgba = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(dst + x_out * 4u, &rgba, 4);
    }
#else
    for (std::uint32_t x_out = x0; x_out < x1; ++x_out) {
        const RunRange met = cols.met(x_out, drawn_cols);
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
        t_filter_taps += cols.for_each_part(x_out, drawn_cols, met,
                                            [&](std::size_t run, std::uint32_t column, const float* wx,
                                                std::uint32_t count) {
                                           const float* px = line + (column - line_shift(shift, run)) * 4u;
                                           for (std::uint32_t k = 0; k < count; ++k, px += 4) {
                                               const float w = wx[k];
                                               r += px[0] * w;
                                               g += px[1] * w;
                                               b += px[2] * w;
                                               a += px[3] * w;
                                           }
                                       });
        dst[x_out * 4u] = to_u8(r);
        dst[x_out * 4u + 1] = to_u8(g);
        dst[x_out * 4u + 2] = to_u8(b);
        dst[x_out * 4u + 3] = to_u8(a);
    }
#endif
}

// The outputs of one axis whose window holds a source index in first .. end - 1.
struct OutputRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// Whether the windows' first and last indices never decrease along the
// outputs, which the ranges of changed outputs are searched by.
bool windows_monotone(const AxisWeights& axis) {
    for (std::uint32_t i = 1; i < axis.outputs(); ++i) {
        if (axis.left(i) < axis.left(i - 1) || axis.end(i) < axis.end(i - 1)) return false;
    }
    return true;
}

OutputRange reached_outputs(const AxisWeights& axis, bool monotone, std::uint32_t first, std::uint32_t end) {
    const std::uint32_t n = axis.outputs();
    if (!monotone) return {0, n};
    // The first output whose window ends after `first`, up to the first whose
    // window starts at or after `end`.
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (axis.end(mid) <= first) lo = mid + 1; else hi = mid;
    }
    const std::uint32_t from = lo;
    hi = n;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (axis.left(mid) < end) lo = mid + 1; else hi = mid;
    }
    return {from, lo};
}

// The runs of rows and columns of an image that may hold pixels other than
// transparent black: what the image says of them, else all of it.
class DrawnRuns {
public:
    explicit DrawnRuns(const RgbaImage& image) noexcept
        : whole_rows_{0, image.height}, whole_cols_{0, image.width}, rows(&whole_rows_, 1), cols(&whole_cols_, 1) {
        // Runs beyond the image would be read beyond it: taken as unknown.
        if (image.drawn && (image.drawn->rows.empty() || image.drawn->rows.back().end <= image.height) &&
            (image.drawn->cols.empty() || image.drawn->cols.back().end <= image.width)) {
            rows = image.drawn->rows;
            cols = image.drawn->cols;
        }
    }
    DrawnRuns(const DrawnRuns&) = delete;
    DrawnRuns& operator=(const DrawnRuns&) = delete;

private:
    PixelRun whole_rows_, whole_cols_;

public:
    std::span<const PixelRun> rows, cols;
};

// The vertical pass of output row y_out over the drawn columns in c0 ..
// c1 - 1, into `line`, which keeps them where `shift` says (line_shift).
void vertical_runs(const RgbaImage& source, const AxisWeights& rows, std::uint32_t y_out, const DrawnRuns& drawn,
                   std::uint32_t c0, std::uint32_t c1, float* line, std::span<const std::uint32_t> shift) {
    for (std::size_t r = 0; r < drawn.cols.size(); ++r) {
        const std::uint32_t from = std::max(drawn.cols[r].first, c0);
        const std::uint32_t to = std::min(drawn.cols[r].end, c1);
        if (from >= to) continue;
        vertical_span(source, rows, y_out, drawn.rows, from, to, line + (from - line_shift(shift, r)) * 4u);
    }
}

// The width x height window at (x, y) of source resized to full_width x
// full_height; the caller keeps the window inside the full size.
RgbaImage resize_window(const RgbaImage& source, std::uint64_t full_width, std::uint64_t full_height, std::uint64_t x,
                        std::uint64_t y, std::uint32_t width, std::uint32_t height) {
    // Only the drawn rows and columns are read: outside them every product
    // is a zero, which changes no sum, so an output whose window meets none
    // is 0 and one that meets some costs only what lies there.
    const DrawnRuns drawn(source);
    const AxisWeights rows = axis_weights(source.height, full_height, y, height, drawn.rows);
    const AxisWeights cols = axis_weights(source.width, full_width, x, width, drawn.cols);

    RgbaImage out;
    out.width = width;
    out.height = height;
    const std::uint64_t out_row = std::uint64_t{width} * 4u;
    // Every byte is written below.
    out.pixels = ByteBuffer::for_overwrite(static_cast<std::size_t>(out_row * height));

    // The drawn source columns the outputs' windows read.
    std::uint32_t c0 = source.width, c1 = 0;
    for (std::uint32_t x_out = 0; x_out < width; ++x_out) {
        const std::span<const detail::WeightPiece> pieces = cols.pieces(x_out);
        if (pieces.empty()) continue;
        c0 = std::min(c0, pieces.front().first);
        c1 = std::max(c1, pieces.back().end);
    }
    if (c0 >= c1) {
        std::memset(out.pixels.data(), 0, out.pixels.size());
        return out;
    }

    // One row of the vertical pass at a time, over the drawn columns read
    // and no others: the full intermediate image would cost four floats per
    // pixel of a source-wide, target-high image. The horizontal pass reads
    // only the floats written.
    std::vector<std::uint32_t> shift;
    const std::uint64_t held = pack_runs(drawn.cols, c0, c1, shift);
    const auto line = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(held * 4u));
    for (std::uint32_t y_out = 0; y_out < height; ++y_out) {
        std::uint8_t* dst = out.pixels.data() + y_out * out_row;
        if (rows.pieces(y_out).empty()) {
            std::memset(dst, 0, static_cast<std::size_t>(out_row));
            continue;
        }
        vertical_runs(source, rows, y_out, drawn, c0, c1, line.get(), shift);
        horizontal_span(line.get(), shift, cols, drawn.cols, 0, width, dst);
    }
    return out;
}

// A source returned as the result: what it says of blank pixels is dropped,
// since callers go on to change the pixels of a result.
RgbaImage unchanged(RgbaImage source) noexcept {
    source.drawn.reset();
    return source;
}

bool resizable(const RgbaImage& source) noexcept {
    return !source.empty() && source.pixels.size() == std::uint64_t{source.width} * source.height * 4u;
}

// n * scale_num / scale_den rounded half away from zero, at least 1; exact in
// 128 bits for every u32 operand.
std::uint64_t scaled_side(std::uint64_t n, std::uint64_t scale_num, std::uint64_t scale_den) noexcept {
    const num::u128 product = static_cast<num::u128>(n) * scale_num;
    const num::u128 rounded = (2 * product + scale_den) / (2 * static_cast<num::u128>(scale_den));
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(rounded), 1);
}

}  // namespace

RgbaImage resize_lanczos3(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    if (source.width == width && source.height == height) return unchanged(std::move(source));
    if (!resizable(source) || width == 0 || height == 0) return RgbaImage{};
    return resize_window(source, width, height, 0, 0, width, height);
}

FitSize contain_size(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                     std::uint32_t height) noexcept {
    if (source_width == 0 || source_height == 0 || width == 0 || height == 0) return {0, 0};
    // Compare the aspect ratios exactly: sw / sh <= W / H. The scaled side
    // cannot pass the target's, the clamp only says so.
    if (std::uint64_t{source_width} * height <= std::uint64_t{source_height} * width) {
        const std::uint64_t w = std::min<std::uint64_t>(scaled_side(source_width, height, source_height), width);
        return {static_cast<std::uint32_t>(w), height};
    }
    const std::uint64_t h = std::min<std::uint64_t>(scaled_side(source_height, width, source_width), height);
    return {width, static_cast<std::uint32_t>(h)};
}

RgbaImage resize_contain(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    const FitSize size = contain_size(source.width, source.height, width, height);
    return resize_lanczos3(std::move(source), size.width, size.height);
}

RgbaImage resize_cover(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    if (source.width == width && source.height == height) return unchanged(std::move(source));
    if (!resizable(source) || width == 0 || height == 0) return RgbaImage{};
    // The scaled source covers the target along one axis exactly and
    // overhangs along the other, by at least 0 after rounding.
    std::uint64_t full_width = width;
    std::uint64_t full_height = height;
    if (std::uint64_t{source.width} * height >= std::uint64_t{source.height} * width) {
        full_width = std::max<std::uint64_t>(scaled_side(source.width, height, source.height), width);
    } else {
        full_height = std::max<std::uint64_t>(scaled_side(source.height, width, source.width), height);
    }
    return resize_window(source, full_width, full_height, (full_width - width) / 2, (full_height - height) / 2, width,
                         height);
}

std::uint64_t filter_taps() noexcept { return t_filter_taps; }

namespace {

// The windows of every output of one axis of a canvas resize. Their weights
// are held only where drawn pixels lie in them, asked for as each output is
// computed, so the blank canvas a window spans costs nothing (a small frame
// on a large canvas shrunk a lot has windows of millions of rows).
struct CanvasAxis {
    AxisWeights windows;
    bool monotone = false;

    CanvasAxis() = default;
    CanvasAxis(std::uint32_t source, std::uint32_t target)
        : windows(source, target, 0, target), monotone(windows_monotone(windows)) {}

    // The outputs whose windows hold a source index in first .. end - 1.
    OutputRange reach(std::uint32_t first, std::uint32_t end) const {
        if (first >= end) return {};
        return reached_outputs(windows, monotone, first, end);
    }

    // The source indices of all the windows together.
    std::uint64_t window_taps() const noexcept {
        std::uint64_t taps = 0;
        for (std::uint32_t out = 0; out < windows.outputs(); ++out) taps += windows.end(out) - windows.left(out);
        return taps;
    }
};

}  // namespace

struct CanvasResizer::State {
    std::uint32_t canvas_width = 0, canvas_height = 0, width = 0, height = 0;
    bool same_size = false;
    bool started = false;
    CanvasAxis rows, cols;
    // With `kept`, the vertical pass of every output row (height rows of
    // canvas_width * 4 floats), each value that of the canvas as it is now in
    // the columns of `ready`: the drawn columns seen so far, the only ones
    // read, so the columns nothing is drawn in are never touched. Otherwise
    // `line`, one row of it holding the drawn columns its outputs read one
    // after another (pack_runs, `shift`), grown as they grow.
    bool kept = false;
    std::unique_ptr<float[]> vertical;
    std::vector<PixelRun> ready, newly_ready;
    std::unique_ptr<float[]> line;
    std::uint64_t line_floats = 0;
    std::vector<std::uint32_t> shift;
    ByteBuffer out;
    // With `kept`, per output row, a canvas row from which on the canvas was
    // blank when its kept vertical pass was last brought up to date, and
    // that pass's values are the sums of the rows before it: a change that
    // starts at or after it is summed onto them, from its own first row,
    // instead of summing its windows again from the start. Sums taken later
    // stop there too, or at the end of their change, so that what another
    // change of the same frame drew beyond is added once, by that change.
    std::unique_ptr<std::uint32_t[]> blank_from;
    // Per output row, the output columns first .. end - 1 to compute again
    // (first == end: none), and the rows that have any.
    std::unique_ptr<std::uint32_t[]> dirty_first, dirty_end;
    std::uint32_t dirty_row_first = 0, dirty_row_end = 0;
    std::uint64_t taps = 0, whole_taps = 0;

    float* vertical_row(std::uint32_t y_out) { return vertical.get() + std::uint64_t{y_out} * canvas_width * 4u; }

    // The kept vertical pass of output row y_out in the columns of `run`
    // made that of blank columns.
    void clear_kept(std::uint32_t y_out, const PixelRun& run) {
        float* row = vertical_row(y_out);
        std::fill(row + std::uint64_t{run.first} * 4u, row + std::uint64_t{run.end} * 4u, 0.0f);
    }

    // Where the vertical pass of an output row keeps its values: the kept
    // row, or the line (with `shift` made for it).
    float* pass_row(std::uint32_t y_out) { return kept ? vertical_row(y_out) : line.get(); }
    std::span<const std::uint32_t> pass_shift() const noexcept {
        return kept ? std::span<const std::uint32_t>() : std::span<const std::uint32_t>(shift);
    }

    // The line packed with the parts of the drawn columns in c0 .. c1 - 1.
    void pack_line(std::span<const PixelRun> cols, std::uint32_t c0, std::uint32_t c1) {
        const std::uint64_t floats = pack_runs(cols, c0, c1, shift) * 4u;
        if (line_floats >= floats) return;
        const std::uint64_t grown = std::max(floats, line_floats * 2);
        line = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(grown));
        line_floats = grown;
    }

    // The vertical pass of output row y_out over the drawn columns in
    // c0 .. c1 - 1, into pass_row(y_out).
    void vertical_pass(const RgbaImage& canvas, const DrawnRuns& drawn, std::uint32_t y_out, std::uint32_t c0,
                       std::uint32_t c1) {
        rows.windows.cover(y_out, drawn.rows);
        vertical_runs(canvas, rows.windows, y_out, drawn, c0, c1, pass_row(y_out), pass_shift());
    }

    // The kept values of the drawn columns not yet ready become those of a
    // blank column, zero: nothing was drawn in a column before it joins the
    // drawn ones, and the change that draws it is computed next.
    void make_ready(std::span<const PixelRun> cols) {
        if (std::ranges::equal(cols, ready)) return;
        newly_ready.clear();
        for (const PixelRun& run : cols) {
            std::uint32_t at = run.first;
            const RunRange met = runs_meeting(ready, run.first, run.end);
            for (std::size_t k = met.begin; k <= met.end && at < run.end; ++k) {
                const std::uint32_t gap_end = k < met.end ? std::max(ready[k].first, at) : run.end;
                if (at < gap_end) newly_ready.push_back({at, gap_end});
                if (k < met.end) at = std::max(at, ready[k].end);
            }
        }
        for (const PixelRun& run : newly_ready) {
            for (std::uint32_t y_out = 0; y_out < height; ++y_out) clear_kept(y_out, run);
            merge_run(ready, run);
        }
    }
};

CanvasResizer::CanvasResizer(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                             std::uint32_t height)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.canvas_width = canvas_width;
    s.canvas_height = canvas_height;
    s.width = width;
    s.height = height;
    s.same_size = canvas_width == width && canvas_height == height;
    if (s.same_size) return;
    s.rows = CanvasAxis(canvas_height, height);
    s.cols = CanvasAxis(canvas_width, width);
    // Per output row its window's rows across the canvas, per output pixel
    // its window's columns.
    s.whole_taps = num::sat_add(num::sat_mul<std::uint64_t>(s.rows.window_taps(), canvas_width),
                                num::sat_mul<std::uint64_t>(s.cols.window_taps(), height));
    const std::uint64_t row_floats = std::uint64_t{canvas_width} * 4u;
    s.kept = row_floats * height * sizeof(float) <= kMaxResizeCacheBytes;
    if (s.kept) {
        s.vertical = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(row_floats * height));
        s.blank_from = std::make_unique_for_overwrite<std::uint32_t[]>(height);
    }
    s.out = ByteBuffer::for_overwrite(static_cast<std::size_t>(std::uint64_t{width} * height * 4u));
    s.dirty_first = std::make_unique<std::uint32_t[]>(height);
    s.dirty_end = std::make_unique<std::uint32_t[]>(height);
}

namespace {

// Adds the filter taps applied while it lives to `total`.
class TapCount {
public:
    explicit TapCount(std::uint64_t& total) noexcept : total_(total), start_(t_filter_taps) {}
    TapCount(const TapCount&) = delete;
    TapCount& operator=(const TapCount&) = delete;
    ~TapCount() { total_ += t_filter_taps - start_; }

private:
    std::uint64_t& total_;
    std::uint64_t start_;
};

}  // namespace

CanvasResizer::CanvasResizer(CanvasResizer&&) noexcept = default;
CanvasResizer& CanvasResizer::operator=(CanvasResizer&&) noexcept = default;
CanvasResizer::~CanvasResizer() = default;

void CanvasResizer::changed(const RgbaImage& canvas, PixelRect area) {
    State& s = *state_;
    // Before the first result everything is computed anyway.
    if (s.same_size || !s.started) return;
    if (area.x >= s.canvas_width || area.y >= s.canvas_height) return;
    const std::uint32_t x_end = area.x + std::min(area.width, s.canvas_width - area.x);
    const std::uint32_t y_end = area.y + std::min(area.height, s.canvas_height - area.y);
    if (x_end == area.x || y_end == area.y) return;

    const OutputRange rows = s.rows.reach(area.y, y_end);
    const OutputRange cols = s.cols.reach(area.x, x_end);
    if (rows.first == rows.end || cols.first == cols.end) return;
    const TapCount counted(s.taps);
    const DrawnRuns drawn(canvas);
    if (s.kept) s.make_ready(drawn.cols);
    for (std::uint32_t y_out = rows.first; y_out < rows.end; ++y_out) {
        // The kept vertical pass follows the canvas now: later changes
        // elsewhere do not touch these columns.
        if (s.kept) {
            s.rows.windows.cover(y_out, drawn.rows);
            // A stretch drawn beyond all that was drawn before adds its own
            // rows: frames that draw along a long canvas cost what they draw.
            std::uint32_t& blank_from = s.blank_from[y_out];
            const std::uint32_t to = std::max(blank_from, y_end);
            const RowSpan span = area.y >= blank_from ? RowSpan{area.y, to, true} : RowSpan{0, to, false};
            vertical_span(canvas, s.rows.windows, y_out, drawn.rows, area.x, x_end,
                          s.vertical_row(y_out) + std::uint64_t{area.x} * 4u, span);
            blank_from = to;
        }
        if (s.dirty_first[y_out] == s.dirty_end[y_out]) {
            s.dirty_first[y_out] = cols.first;
            s.dirty_end[y_out] = cols.end;
        } else {
            s.dirty_first[y_out] = std::min(s.dirty_first[y_out], cols.first);
            s.dirty_end[y_out] = std::max(s.dirty_end[y_out], cols.end);
        }
    }
    if (s.dirty_row_first == s.dirty_row_end) {
        s.dirty_row_first = rows.first;
        s.dirty_row_end = rows.end;
    } else {
        s.dirty_row_first = std::min(s.dirty_row_first, rows.first);
        s.dirty_row_end = std::max(s.dirty_row_end, rows.end);
    }
}

ByteBuffer CanvasResizer::resized(const RgbaImage& canvas) {
    State& s = *state_;
    if (s.same_size) return canvas.pixels;
    const TapCount counted(s.taps);
    const std::uint64_t out_row = std::uint64_t{s.width} * 4u;
    // Only what is drawn is read: the rest of the canvas is zero (see
    // AxisWeights::for_each_part), which the first result needs no work
    // for, and later ones only where a change has reached.
    const DrawnRuns drawn(canvas);
    if (!s.started) {
        for (std::uint32_t x_out = 0; x_out < s.width; ++x_out) s.cols.windows.cover(x_out, drawn.cols);
        if (!s.kept) s.pack_line(drawn.cols, 0, s.canvas_width);
        for (std::uint32_t y_out = 0; y_out < s.height; ++y_out) {
            std::uint8_t* dst = s.out.data() + y_out * out_row;
            if (drawn.cols.empty() || s.rows.windows.met(y_out, drawn.rows).empty()) {
                // No drawn pixel in reach: the row is zero, and so is what
                // is kept of its vertical pass in the drawn columns.
                std::memset(dst, 0, static_cast<std::size_t>(out_row));
                if (s.kept) {
                    for (const PixelRun& run : drawn.cols) s.clear_kept(y_out, run);
                }
                continue;
            }
            s.vertical_pass(canvas, drawn, y_out, 0, s.canvas_width);
            horizontal_span(s.pass_row(y_out), s.pass_shift(), s.cols.windows, drawn.cols, 0, s.width, dst);
        }
        if (s.kept) {
            s.ready.assign(drawn.cols.begin(), drawn.cols.end());
            std::fill_n(s.blank_from.get(), s.height, drawn.rows.empty() ? 0 : drawn.rows.back().end);
        }
        s.started = true;
        return s.out;
    }
    if (s.kept) s.make_ready(drawn.cols);
    // The output columns computed again, with the weights of their windows'
    // drawn columns.
    std::uint32_t x_first = s.width, x_end = 0;
    for (std::uint32_t y_out = s.dirty_row_first; y_out < s.dirty_row_end; ++y_out) {
        if (s.dirty_first[y_out] == s.dirty_end[y_out]) continue;
        x_first = std::min(x_first, s.dirty_first[y_out]);
        x_end = std::max(x_end, s.dirty_end[y_out]);
    }
    for (std::uint32_t x_out = x_first; x_out < x_end; ++x_out) s.cols.windows.cover(x_out, drawn.cols);
    for (std::uint32_t y_out = s.dirty_row_first; y_out < s.dirty_row_end; ++y_out) {
        const std::uint32_t first = s.dirty_first[y_out];
        const std::uint32_t end = s.dirty_end[y_out];
        if (first == end) continue;
        if (!s.kept) {
            // The drawn source columns the windows of these outputs read.
            std::uint32_t c0 = std::numeric_limits<std::uint32_t>::max(), c1 = 0;
            for (std::uint32_t x_out = first; x_out < end; ++x_out) {
                c0 = std::min(c0, s.cols.windows.left(x_out));
                c1 = std::max(c1, s.cols.windows.end(x_out));
            }
            s.pack_line(drawn.cols, c0, c1);
            s.vertical_pass(canvas, drawn, y_out, c0, c1);
        }
        horizontal_span(s.pass_row(y_out), s.pass_shift(), s.cols.windows, drawn.cols, first, end,
                        s.out.data() + y_out * out_row);
        s.dirty_first[y_out] = s.dirty_end[y_out] = 0;
    }
    s.dirty_row_first = s.dirty_row_end = 0;
    return s.out;
}

std::uint64_t CanvasResizer::taps() const noexcept { return state_->taps; }

std::uint64_t CanvasResizer::whole_taps() const noexcept { return state_->whole_taps; }

std::uint64_t CanvasResizer::held_weights() const noexcept {
    return state_->rows.windows.capacity() + state_->cols.windows.capacity();
}

std::uint64_t CanvasResizer::written_weights() const noexcept {
    return state_->rows.windows.written() + state_->cols.windows.written();
}

}  // namespace qenc::image
