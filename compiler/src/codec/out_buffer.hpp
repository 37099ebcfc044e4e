#pragma once
// The output area of the one-pass writers. Writers ask for room once per
// block of units or per packet, then store through a raw pointer, so the
// inner loops carry no capacity checks and nothing is allocated per pixel.
// A stream that outgrows the first estimate moves once, straight to the
// writer's worst-case size: one copy of the written bytes, and no doubling
// past what can ever be written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qenc::codec::detail {

class OutBuffer {
public:
    // `initial` is the first estimate, `bound` the largest size the stream can reach.
    OutBuffer(std::size_t initial, std::size_t bound) : bound_(bound) {
        const std::size_t first = std::min(initial, bound);
        buf_.reserve(first);
        buf_.resize(first);
    }

    // A pointer at the end of the written bytes with room for `n` more.
    std::uint8_t* room(std::size_t n) {
        if (n > buf_.size() - pos_) grow(pos_ + n);
        return buf_.data() + pos_;
    }

    // Marks everything up to `end` (a pointer from room()) as written.
    void commit(const std::uint8_t* end) noexcept { pos_ = static_cast<std::size_t>(end - buf_.data()); }

    std::size_t size() const noexcept { return pos_; }

    // The written bytes. A result that used much less than the reserved area
    // is moved into a tight allocation, since encoded images are kept (and
    // cached) long after encoding.
    std::vector<std::uint8_t> finish() && {
        buf_.resize(pos_);
        if (buf_.capacity() - pos_ > pos_ / 4 + 4096) buf_.shrink_to_fit();
        return std::move(buf_);
    }

private:
    void grow(std::size_t needed) {
        const std::size_t next = std::max(bound_, needed);
        // Only the written bytes need to travel to the new area.
        buf_.resize(pos_);
        buf_.reserve(next);
        buf_.resize(next);
    }

    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::size_t bound_;
};

}  // namespace qenc::codec::detail
