#pragma once
// The filter weights of one axis of a resize (resize.hpp), held only for the
// parts of each output's window that are asked for. A resize that reads only
// the drawn rows or columns of a blank canvas asks for those: windows that
// span a long axis then cost what is drawn in them, not their length.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "image/decode.hpp"

namespace qenc::image::detail {

// The Lanczos kernel's a: its support is -3 .. 3.
inline constexpr float kLanczosA = 3.0f;

// lanczos3 (resize.hpp), here so that the loops that sum it over windows of
// millions of source pixels inline it.
inline float lanczos3_kernel(float x) noexcept {
    if (std::fabs(x) >= kLanczosA) return 0.0f;
    const auto sinc = [](float v) {
        if (v == 0.0f) return 1.0f;
        const float a = v * std::numbers::pi_v<float>;
        return std::sin(a) / a;
    };
    return sinc(x) * sinc(x / kLanczosA);
}

// The runs of a sorted list that meet some indices: [begin, end) of them.
struct RunRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool empty() const noexcept { return begin == end; }
};

// The runs of `runs` (sorted, apart) that meet indices first .. end - 1.
inline RunRange runs_meeting(std::span<const PixelRun> runs, std::uint32_t first, std::uint32_t end) noexcept {
    const auto lo = std::partition_point(runs.begin(), runs.end(), [&](const PixelRun& r) { return r.end <= first; });
    const auto hi = std::partition_point(lo, runs.end(), [&](const PixelRun& r) { return r.first < end; });
    return {static_cast<std::size_t>(lo - runs.begin()), static_cast<std::size_t>(hi - runs.begin())};
}

// Source indices first .. end - 1 of an output's window whose weights are
// held, from `offset` on in the axis's weights.
struct WeightPiece {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::size_t offset = 0;
};

// Outputs first .. first + count - 1 of one axis of a Lanczos3 resize of
// `source` positions to `target`: each output's whole window, and the
// weights held of it. A weight is normalised by the sum over its whole
// window, taken in window order, so a part of a window holds the floats the
// whole would; that sum is taken once per output, when its first weights are.
class AxisWeights {
public:
    AxisWeights() = default;
    // No weights are held yet.
    AxisWeights(std::uint32_t source, std::uint64_t target, std::uint64_t first, std::uint32_t count);

    std::uint32_t outputs() const noexcept { return static_cast<std::uint32_t>(left_.size()); }
    // The window of output `out`: source indices left(out) .. end(out) - 1.
    std::uint32_t left(std::uint32_t out) const noexcept { return left_[out]; }
    std::uint32_t end(std::uint32_t out) const noexcept { return end_[out]; }
    // The runs of `runs` that meet the window of `out`.
    RunRange met(std::uint32_t out, std::span<const PixelRun> runs) const noexcept {
        return runs_meeting(runs, left_[out], end_[out]);
    }

    // Holds the weights of every index of the window of `out` that lies in
    // `runs` (sorted, apart), besides those held already; the weights met
    // before stay where they are unless a new part joins them.
    void cover(std::uint32_t out, std::span<const PixelRun> runs);

    // The parts of the window of `out` whose weights are held, in window
    // order, apart from each other.
    std::span<const WeightPiece> pieces(std::uint32_t out) const noexcept {
        return {pieces_.data() + piece_begin_[out], piece_count_[out]};
    }

    // The weights this axis has room for.
    std::uint64_t capacity() const noexcept { return weights_.capacity(); }

    // Calls visit(run, first index, its weight, count) for each part of the
    // window of `out` that lies in a run `met` of `runs`, in window order;
    // `cover` has held those parts. Pixels outside the runs are zero: a zero
    // product leaves a sum that starts at 0 exactly as it was, so summing the
    // parts gives the floats of the whole window. Returns the taps visited.
    template <typename Visit>
    std::uint64_t for_each_part(std::uint32_t out, std::span<const PixelRun> runs, const RunRange& met,
                                Visit&& visit) const {
        const std::uint32_t left = left_[out];
        const std::uint32_t end = end_[out];
        const WeightPiece* piece = pieces_.data() + piece_begin_[out];
        [[maybe_unused]] const WeightPiece* last = piece + piece_count_[out];
        std::uint64_t taps = 0;
        for (std::size_t r = met.begin; r < met.end; ++r) {
            const std::uint32_t from = std::max(left, runs[r].first);
            const std::uint32_t to = std::min(end, runs[r].end);
            if (from >= to) continue;
            while (piece->end <= from) ++piece;
            assert(piece < last && piece->first <= from && to <= piece->end);
            visit(r, from, weights_.data() + piece->offset + (from - piece->first), to - from);
            taps += to - from;
        }
        return taps;
    }

private:
    // Whether the parts of the window of `out` in the runs `met` are held.
    bool holds(std::uint32_t out, std::span<const PixelRun> runs, const RunRange& met) const noexcept;
    // Appends the weights of indices first .. end - 1 of the window of `out`.
    void append(std::uint32_t out, std::uint32_t first, std::uint32_t end);
    // Moves the pieces and weights in use to the front of fresh storage.
    void compact();

    std::uint64_t first_ = 0;
    float ratio_ = 0.0f;
    float scale_ = 0.0f;
    // Per output: its window, the sum of its weights once taken, and its
    // pieces: piece_count_ of them from piece_begin_ on in pieces_.
    std::vector<std::uint32_t> left_, end_;
    std::vector<float> sum_;
    std::vector<std::uint8_t> summed_;
    std::vector<std::size_t> piece_begin_;
    std::vector<std::uint32_t> piece_count_;
    std::vector<WeightPiece> pieces_;
    std::vector<float> weights_;
    // What pieces_ and weights_ hold that no output uses any more, which a
    // compaction gives back once it outgrows what is used.
    std::size_t dead_pieces_ = 0, dead_weights_ = 0;
    // The parts one cover() holds, made once.
    std::vector<PixelRun> merged_;
    std::vector<WeightPiece> fresh_;
};

}  // namespace qenc::image::detail
