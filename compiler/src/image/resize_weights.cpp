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
        const std::uint32_t from = std::max(left_[out], runs[r].first);
        const std::uint32_t to = std::min(end_[out], runs[r].end);
        if (from >= to) continue;
        while (h < held.size() && held[h].end <= from) ++h;
        if (h == held.size() || held[h].first > from || held[h].end < to) return false;
    }
    return true;
}

void AxisWeights::append(std::uint32_t out, std::uint32_t first, std::uint32_t end) {
    const float centre = (static_cast<float>(first_ + out) + 0.5f) * ratio_;
    const float position = centre - 0.5f;
    const auto weight = [&](std::uint32_t i) { return lanczos3_kernel((static_cast<float>(i) - position) / scale_); };
    const std::uint32_t left = left_[out];
    const std::uint32_t right = end_[out];
    // Cannot happen for a window around the centre; averaging keeps it safe.
    const float even = 1.0f / static_cast<float>(right - left);
    if (!summed_[out] && first == left && end == right) {
        // The whole window: its weights and their sum in one pass.
        const std::size_t start = weights_.size();
        float sum = 0.0f;
        for (std::uint32_t i = left; i < right; ++i) {
            weights_.push_back(weight(i));
            sum += weights_.back();
        }
        sum_[out] = sum;
        summed_[out] = 1;
        for (std::size_t k = start; k < weights_.size(); ++k) weights_[k] = sum != 0.0f ? weights_[k] / sum : even;
        return;
    }
    if (!summed_[out]) {
        float sum = 0.0f;
        for (std::uint32_t i = left; i < right; ++i) sum += weight(i);
        sum_[out] = sum;
        summed_[out] = 1;
    }
    const float sum = sum_[out];
    for (std::uint32_t i = first; i < end; ++i) weights_.push_back(sum != 0.0f ? weight(i) / sum : even);
}

void AxisWeights::cover(std::uint32_t out, std::span<const PixelRun> runs) {
    const RunRange met = this->met(out, runs);
    if (met.empty() || holds(out, runs, met)) return;
    // What is held and what is asked for, joined where they meet or touch.
    const std::span<const WeightPiece> held = pieces(out);
    merged_.clear();
    for (const WeightPiece& piece : held) merged_.push_back({piece.first, piece.end});
    for (std::size_t r = met.begin; r < met.end; ++r) {
        const PixelRun part{std::max(left_[out], runs[r].first), std::min(end_[out], runs[r].end)};
        if (part.first < part.end) merge_run(merged_, part);
    }
    // Room for every weight of the joined pieces, so the copies below read
    // weights that stay where they are.
    std::size_t needed = 0;
    for (const PixelRun& m : merged_) needed += m.end - m.first;
    if (weights_.capacity() - weights_.size() < needed) {
        weights_.reserve(std::max(weights_.size() + needed, weights_.capacity() * 2));
    }
    // A piece that nothing joins keeps its weights; one that new parts join
    // is copied into the joined piece, whose other weights are computed.
    fresh_.clear();
    std::size_t copied = 0;
    std::size_t h = 0;
    for (const PixelRun& m : merged_) {
        if (h < held.size() && held[h].first == m.first && held[h].end == m.end) {
            fresh_.push_back(held[h++]);
            continue;
        }
        const std::size_t offset = weights_.size();
        std::uint32_t at = m.first;
        while (at < m.end) {
            if (h < held.size() && held[h].first == at) {
                const std::size_t from = held[h].offset;
                const std::size_t count = held[h].end - held[h].first;
                for (std::size_t k = 0; k < count; ++k) weights_.push_back(weights_[from + k]);
                copied += count;
                at = held[h++].end;
            } else {
                const std::uint32_t next = h < held.size() && held[h].first < m.end ? held[h].first : m.end;
                append(out, at, next);
                at = next;
            }
        }
        fresh_.push_back({m.first, m.end, offset});
    }
    // The output's new list goes after the others; its old one is dead.
    const std::size_t begin = pieces_.size();
    pieces_.insert(pieces_.end(), fresh_.begin(), fresh_.end());
    dead_pieces_ += held.size();
    dead_weights_ += copied;
    piece_begin_[out] = begin;
    piece_count_[out] = static_cast<std::uint32_t>(fresh_.size());
    // A compaction costs the outputs and what is in use: it waits until as
    // much is dead, which every dead weight and piece was copied to become.
    const std::size_t slack = left_.size();
    const std::size_t live_weights = weights_.size() - dead_weights_;
    const std::size_t live_pieces = pieces_.size() - dead_pieces_;
    if (dead_weights_ > live_weights + slack || dead_pieces_ > live_pieces + slack) compact();
}

void AxisWeights::compact() {
    std::vector<WeightPiece> pieces;
    pieces.reserve(pieces_.size() - dead_pieces_);
    std::vector<float> weights;
    weights.reserve(weights_.size() - dead_weights_);
    for (std::uint32_t out = 0; out < outputs(); ++out) {
        const std::size_t begin = pieces.size();
        for (const WeightPiece& piece : this->pieces(out)) {
            pieces.push_back({piece.first, piece.end, weights.size()});
            const float* from = weights_.data() + piece.offset;
            weights.insert(weights.end(), from, from + (piece.end - piece.first));
        }
        piece_begin_[out] = begin;
    }
    pieces_ = std::move(pieces);
    weights_ = std::move(weights);
    dead_pieces_ = 0;
    dead_weights_ = 0;
}

}  // namespace qenc::image::detail
