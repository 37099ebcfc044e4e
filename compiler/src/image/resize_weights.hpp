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
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "image/decode.hpp"

namespace qenc::image::detail {

// Touching pieces of weights are moved to join them only while the joined
// piece holds at most this many (1 Ki): larger ones stay apart, so a window
// drawn a stretch at a time holds a piece per 512 to 1 Ki weights or per
// stretch, and a weight is moved ten times at most.
inline constexpr std::size_t kMostJoined = std::size_t{1} << 10;

// The blocks the weights are held in: the first holds this many (64), or
// the first piece, each later one as many as those before, up to
// kLargestBlock (256 Ki, 1 MiB).
inline constexpr std::size_t kFirstBlock = 64;
inline constexpr std::size_t kLargestBlock = std::size_t{1} << 18;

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
// held, from `weights` on.
struct WeightPiece {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    float* weights = nullptr;
};

// Outputs first .. first + count - 1 of one axis of a Lanczos3 resize of
// `source` positions to `target`: each output's whole window, and the
// weights held of it. A weight is normalised by the sum over its whole
// window, taken in window order, so a part of a window holds the floats the
// whole would; that sum is taken once per output, when its first weights are.
//
// Each weight is computed once, when its index is first asked for, and the
// weights held before stay where they are: the parts asked for later are
// pieces of their own beside them. So frames that draw one stretch of a long
// canvas after another cost the weights of their stretches, not those of
// everything drawn before. Touching pieces are joined where that is free
// (they lie one after the other in storage) or cheap (both small and of
// like sizes, so a weight is moved a few times at most), which keeps the
// pieces of a window few however many frames drew it.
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
    // `runs` (sorted, apart), besides those held already.
    void cover(std::uint32_t out, std::span<const PixelRun> runs);

    // The parts of the window of `out` whose weights are held, in window
    // order; one may touch the next.
    std::span<const WeightPiece> pieces(std::uint32_t out) const noexcept {
        return {pieces_.data() + piece_begin_[out], piece_count_[out]};
    }

    // The weights this axis has room for.
    std::uint64_t capacity() const noexcept { return allocated_; }

    // Calls visit(run, first index, its weights, count) for each part of the
    // window of `out` in indices from .. to - 1 that lies in a run `met` of
    // `runs`, in window order, one call per held piece it crosses; `cover`
    // has held those parts. Pixels outside the runs are zero: a zero product
    // leaves a sum that starts at 0 exactly as it was, so summing the parts
    // gives the floats of the whole window, and summing those from `from` on
    // onto the sum of the ones before gives them too. Returns the taps
    // visited.
    template <typename Visit>
    std::uint64_t for_each_part(std::uint32_t out, std::span<const PixelRun> runs, const RunRange& met,
                                Visit&& visit, std::uint32_t from = 0,
                                std::uint32_t to = std::numeric_limits<std::uint32_t>::max()) const {
        const std::uint32_t left = std::max(left_[out], from);
        const std::uint32_t end = std::min(end_[out], to);
        const WeightPiece* piece = pieces_.data() + piece_begin_[out];
        [[maybe_unused]] const WeightPiece* last = piece + piece_count_[out];
        std::uint64_t taps = 0;
        for (std::size_t r = met.begin; r < met.end; ++r) {
            std::uint32_t at = std::max(left, runs[r].first);
            const std::uint32_t stop = std::min(end, runs[r].end);
            while (at < stop) {
                while (piece->end <= at) ++piece;
                assert(piece < last && piece->first <= at);
                const std::uint32_t part_end = std::min(stop, piece->end);
                visit(r, at, piece->weights + (at - piece->first), part_end - at);
                taps += part_end - at;
                at = part_end;
            }
        }
        return taps;
    }

    // The weights written so far, computed or moved: tests bound the work
    // of the axis with it.
    std::uint64_t written() const noexcept { return written_; }

private:
    // Whether the parts of the window of `out` in the runs `met` are held.
    bool holds(std::uint32_t out, std::span<const PixelRun> runs, const RunRange& met) const noexcept;
    // Holds the weights of indices first .. end - 1 of the window of `out`,
    // as pieces added to fresh_ (push_fresh).
    void append(std::uint32_t out, std::uint32_t first, std::uint32_t end);
    // Room for `count` weights one after the other (at most kLargestBlock):
    // a new block when the current one has less.
    float* room(std::size_t count);
    // Adds `piece` to the end of fresh_, joined with the piece before it
    // while the two touch and either lie one after the other in storage or
    // are small and of sizes within twice each other (see kMostJoined).
    void push_fresh(const WeightPiece& piece);
    // Moves the pieces in use to the front of fresh storage.
    void compact_pieces();
    // Moves the pieces and weights in use to fresh storage, each output's
    // touching pieces joined.
    void compact();

    std::uint64_t first_ = 0;
    float ratio_ = 0.0f;
    float scale_ = 0.0f;
    // Per output: its window, the sum of its weights once taken, and its
    // pieces: piece_count_ of them from piece_begin_ on in pieces_, in
    // window order; pieces may touch.
    std::vector<std::uint32_t> left_, end_;
    std::vector<float> sum_;
    std::vector<std::uint8_t> summed_;
    std::vector<std::size_t> piece_begin_;
    std::vector<std::uint32_t> piece_count_;
    std::vector<WeightPiece> pieces_;
    // The weights, in blocks that never move, so a piece's weights stay
    // where they were written (see kFirstBlock).
    std::vector<std::unique_ptr<float[]>> blocks_;
    float* free_ = nullptr;
    std::size_t free_count_ = 0;
    std::uint64_t allocated_ = 0;
    // The weights written into the blocks, and those of them that no output
    // uses any more, which a compaction gives back once they outnumber
    // those in use; likewise pieces_.
    std::uint64_t used_ = 0, dead_weights_ = 0;
    std::size_t dead_pieces_ = 0;
    std::uint64_t written_ = 0;
    // The parts one cover() holds, the output's new pieces and the stretches
    // of new weights that one append() writes, made once.
    std::vector<PixelRun> merged_;
    std::vector<WeightPiece> fresh_;
    std::vector<WeightPiece> written_pieces_;
};

}  // namespace qenc::image::detail
