#include "image/resize_weights.hpp"

#include <cmath>
#include <utility>

namespace qenc::image::detail {

AxisWeights::AxisWeights(std::uint32_t source, std::uint64_t target, std::uint64_t first, std::uint32_t count)
    : first_(first),
      ratio_(static_cast<float>(source) / static_cast<float>(target)),
      // Shrinking widens the kernel so that every source pixel contributes.
      scale_(std::max(ratio_, 1.0f)) {
    const float support = kLanczosA * scale_;
    left_.resize(count);
    end_.resize(count);
    sum_.resize(count);
    summed_.assign(count, 0);
    piece_begin_.assign(count, 0);
    piece_count_.assign(count, 0);
    const std::int64_t last = static_cast<std::int64_t>(source) - 1;
    for (std::uint32_t out = 0; out < count; ++out) {
        const float centre = (static_cast<float>(first + out) + 0.5f) * ratio_;
        const std::int64_t left =
            std::clamp(static_cast<std::int64_t>(std::floor(centre - support)), std::int64_t{0}, last);
        const std::int64_t right = std::clamp(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1,
                                              static_cast<std::int64_t>(source));
        left_[out] = static_cast<std::uint32_t>(left);
        end_[out] = static_cast<std::uint32_t>(right);
    }
}

bool AxisWeights::holds(std::uint32_t out, std::span<const PixelRun> runs, const RunRange& met) const noexcept {
    const std::span<const WeightPiece> held = pieces(out);
    std::size_t h = 0;
    for (std::size_t r = met.begin; r < met.end; ++r) {
        std::uint32_t at = std::max(left_[out], runs[r].first);
        const std::uint32_t to = std::min(end_[out], runs[r].end);
        // Held when touching pieces cover it from end to end.
        while (at < to) {
            while (h < held.size() && held[h].end <= at) ++h;
            if (h == held.size() || held[h].first > at) return false;
            at = held[h].end;
        }
    }
    return true;
}

float* AxisWeights::room(std::size_t count) {
    if (free_count_ < count) {
        // Blocks grow with what is held, so there are few of them; what is
        // left of the one before stays unused.
        const std::size_t size = std::max(
            count, static_cast<std::size_t>(std::clamp<std::uint64_t>(allocated_, kFirstBlock, kLargestBlock)));
        blocks_.push_back(std::make_unique_for_overwrite<float[]>(size));
        free_ = blocks_.back().get();
        free_count_ = size;
        allocated_ += size;
    }
    return free_;
}

void AxisWeights::append(std::uint32_t out, std::uint32_t first, std::uint32_t end) {
    const float centre = (static_cast<float>(first_ + out) + 0.5f) * ratio_;
    const float position = centre - 0.5f;
    const auto weight = [&](std::uint32_t i) { return lanczos3_kernel((static_cast<float>(i) - position) / scale_); };
    const std::uint32_t left = left_[out];
    const std::uint32_t right = end_[out];
    // The whole window's weights and their sum are taken in one pass, the
    // weights normalised once the sum is known; otherwise the sum over the
    // whole window is taken first.
    const bool whole = !summed_[out] && first == left && end == right;
    if (!summed_[out] && !whole) {
        float sum = 0.0f;
        for (std::uint32_t i = left; i < right; ++i) sum += weight(i);
        sum_[out] = sum;
        summed_[out] = 1;
    }
    // Cannot happen for a window around the centre; averaging keeps it safe.
    const float even = 1.0f / static_cast<float>(right - left);
    written_pieces_.clear();
    float sum = 0.0f;
    for (std::uint32_t at = first; at < end;) {
        // One piece, but for a part longer than a block.
        const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(end - at, kLargestBlock));
        float* const to = room(take);
        if (whole) {
            for (std::uint32_t k = 0; k < take; ++k) {
                to[k] = weight(at + k);
                sum += to[k];
            }
        } else {
            const float total = sum_[out];
            for (std::uint32_t k = 0; k < take; ++k) to[k] = total != 0.0f ? weight(at + k) / total : even;
        }
        free_ += take;
        free_count_ -= take;
        used_ += take;
        written_pieces_.push_back({at, at + take, to});
        at += take;
    }
    written_ += end - first;
    if (whole) {
        sum_[out] = sum;
        summed_[out] = 1;
        for (const WeightPiece& piece : written_pieces_) {
            for (float* w = piece.weights; w != piece.weights + (piece.end - piece.first); ++w) {
                *w = sum != 0.0f ? *w / sum : even;
            }
        }
    }
    for (const WeightPiece& piece : written_pieces_) push_fresh(piece);
}

void AxisWeights::push_fresh(const WeightPiece& piece) {
    fresh_.push_back(piece);
    while (fresh_.size() >= 2) {
        WeightPiece& a = fresh_[fresh_.size() - 2];
        const WeightPiece b = fresh_.back();
        if (a.end != b.first) return;
        const std::size_t la = a.end - a.first;
        const std::size_t lb = b.end - b.first;
        if (a.weights + la == b.weights) {
            a.end = b.end;
        } else {
            // Joined by moving both: only small pieces of like sizes, so a
            // weight that moves lands in a piece at least half as large again.
            if (la + lb > kMostJoined || std::min(la, lb) * 2 < std::max(la, lb)) return;
            float* const to = room(la + lb);
            std::copy_n(a.weights, la, to);
            std::copy_n(b.weights, lb, to + la);
            free_ += la + lb;
            free_count_ -= la + lb;
            used_ += la + lb;
            written_ += la + lb;
            dead_weights_ += la + lb;
            a = {a.first, b.end, to};
        }
        fresh_.pop_back();
    }
}

void AxisWeights::cover(std::uint32_t out, std::span<const PixelRun> runs) {
    const RunRange met = this->met(out, runs);
    if (met.empty() || holds(out, runs, met)) return;
    // The parts asked for, joined where they meet or touch.
    merged_.clear();
    for (std::size_t r = met.begin; r < met.end; ++r) {
        const PixelRun part{std::max(left_[out], runs[r].first), std::min(end_[out], runs[r].end)};
        if (part.first < part.end) merge_run(merged_, part);
    }
    // The held pieces as they are, and new pieces for the stretches of the
    // parts that none holds, in window order.
    const std::span<const WeightPiece> held = pieces(out);
    fresh_.clear();
    std::size_t h = 0;
    for (const PixelRun& part : merged_) {
        while (h < held.size() && held[h].end <= part.first) push_fresh(held[h++]);
        std::uint32_t at = part.first;
        while (at < part.end) {
            if (h < held.size() && held[h].first <= at) {
                at = std::max(at, held[h].end);
                push_fresh(held[h++]);
                continue;
            }
            const std::uint32_t next = h < held.size() && held[h].first < part.end ? held[h].first : part.end;
            append(out, at, next);
            at = next;
        }
    }
    while (h < held.size()) push_fresh(held[h++]);
    // The output's new list goes after the others; its old one is dead.
    const std::size_t old_count = held.size();
    const std::size_t begin = pieces_.size();
    pieces_.insert(pieces_.end(), fresh_.begin(), fresh_.end());
    dead_pieces_ += old_count;
    piece_begin_[out] = begin;
    piece_count_[out] = static_cast<std::uint32_t>(fresh_.size());
    // A compaction costs the outputs and what is in use: it waits until as
    // much is dead. Pieces die at each cover, weights only where small
    // pieces were joined, so the two are compacted apart.
    const std::size_t slack = left_.size();
    if (dead_weights_ > used_ - dead_weights_ + slack) {
        compact();
    } else if (dead_pieces_ > pieces_.size() - dead_pieces_ + slack) {
        compact_pieces();
    }
}

void AxisWeights::compact_pieces() {
    std::vector<WeightPiece> pieces;
    pieces.reserve(pieces_.size() - dead_pieces_);
    for (std::uint32_t out = 0; out < outputs(); ++out) {
        const std::span<const WeightPiece> held = this->pieces(out);
        piece_begin_[out] = pieces.size();
        pieces.insert(pieces.end(), held.begin(), held.end());
    }
    pieces_ = std::move(pieces);
    dead_pieces_ = 0;
}

void AxisWeights::compact() {
    const auto live = static_cast<std::size_t>(used_ - dead_weights_);
    auto block = std::make_unique_for_overwrite<float[]>(std::max<std::size_t>(live, 1));
    std::vector<WeightPiece> pieces;
    pieces.reserve(pieces_.size() - dead_pieces_);
    float* to = block.get();
    for (std::uint32_t out = 0; out < outputs(); ++out) {
        const std::size_t begin = pieces.size();
        for (const WeightPiece& piece : this->pieces(out)) {
            const std::size_t count = piece.end - piece.first;
            // Touching pieces come out one after the other: one piece.
            if (pieces.size() > begin && pieces.back().end == piece.first) {
                pieces.back().end = piece.end;
            } else {
                pieces.push_back({piece.first, piece.end, to});
            }
            to = std::copy_n(piece.weights, count, to);
        }
        piece_begin_[out] = begin;
        piece_count_[out] = static_cast<std::uint32_t>(pieces.size() - begin);
    }
    written_ += live;
    pieces_ = std::move(pieces);
    blocks_.clear();
    blocks_.push_back(std::move(block));
    free_ = nullptr;
    free_count_ = 0;
    allocated_ = std::max<std::size_t>(live, 1);
    used_ = live;
    dead_weights_ = 0;
    dead_pieces_ = 0;
}

}  // namespace qenc::image::detail
