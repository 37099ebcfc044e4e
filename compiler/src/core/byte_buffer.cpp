/*
 * Keeps a growable run of bytes in one block from the C allocator and can pass that block to
 * another buffer without copying it. The pointer, the written size and the capacity change
 * together: capacity is at least the size, and a buffer without a block has a null pointer and
 * capacity 0. The reserve and resize calls grow to the exact size asked, while room and insert
 * grow by about half again. Growth can move the block, so pointers taken earlier may stop being
 * valid.
 */
#include "core/byte_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace qenc {

namespace {

// memcpy and memset with a null pointer are undefined even for zero bytes.
void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) noexcept {
    if (n != 0) std::memcpy(to, from, n);
}

}  // namespace

ByteBuffer::ByteBuffer(std::initializer_list<std::uint8_t> bytes)
    : ByteBuffer(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}

ByteBuffer::ByteBuffer(std::span<const std::uint8_t> bytes) {
    reallocate(bytes.size());
    copy_bytes(data_, bytes.data(), bytes.size());
    size_ = bytes.size();
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : ByteBuffer(std::span<const std::uint8_t>(other)) {}

// The source is left without a block, so its destructor frees null, which does nothing.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this == &other) return *this;
    // A block that is large enough is reused and keeps its capacity. Otherwise the copy is built
    // first, so a failed allocation throws with this buffer still unchanged.
    if (other.size_ > capacity_) {
        ByteBuffer copy(other);
        *this = std::move(copy);
        return *this;
    }
    copy_bytes(data_, other.data_, other.size_);
    size_ = other.size_;
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this == &other) return *this;
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

ByteBuffer ByteBuffer::for_overwrite(std::size_t size) {
    ByteBuffer out;
    out.resize_for_overwrite(size);
    return out;
}

ByteBuffer ByteBuffer::zeroed(std::size_t size) {
    ByteBuffer out;
    // calloc may answer a request for zero bytes with null, which the check below would take for a
    // failure.
    if (size == 0) return out;
    // Fresh pages from calloc are known to be zero and are not written again.
    out.data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (out.data_ == nullptr) throw std::bad_alloc();
    out.size_ = out.capacity_ = size;
    return out;
}

ByteBuffer ByteBuffer::adopt(std::uint8_t* block, std::size_t size, std::size_t capacity) noexcept {
    ByteBuffer out;
    out.data_ = block;
    out.size_ = size;
    out.capacity_ = capacity;
    return out;
}

void ByteBuffer::free_block() noexcept {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
}

void ByteBuffer::reallocate(std::size_t capacity) {
    if (capacity == capacity_) return;
    if (capacity == 0) return free_block();
    // A failed realloc leaves the old block allocated, so the result is checked before data_ is
    // replaced: the buffer stays usable when this throws.
    auto* moved = static_cast<std::uint8_t*>(std::realloc(data_, capacity));
    if (moved == nullptr) throw std::bad_alloc();
    data_ = moved;
    capacity_ = capacity;
}

void ByteBuffer::grow_for(std::size_t needed) {
    if (needed <= capacity_) return;
    if (needed < size_) throw std::bad_alloc();  // the size computation wrapped
    // With capacity 100, a need of 101 gives 150 and a need of 400 gives 400, so a run of small
    // appends reallocates only now and then.
    reallocate(std::max(needed, capacity_ + capacity_ / 2));
}

void ByteBuffer::reserve(std::size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
}

void ByteBuffer::resize(std::size_t size) {
    // Read before the call below overwrites size_. Growing from 4 to 10 then zeroes bytes 4 to 9;
    // shrinking writes nothing.
    const std::size_t old = size_;
    resize_for_overwrite(size);
    if (size > old) std::memset(data_ + old, 0, size - old);
}

void ByteBuffer::resize_for_overwrite(std::size_t size) {
    reserve(size);
    size_ = size;
}

std::uint8_t* ByteBuffer::room(std::size_t count) {
    if (count > capacity_ - size_) grow_for(size_ + count);
    return data_ + size_;
}

// Going through insert makes it valid to append a part of this same buffer.
void ByteBuffer::append(std::span<const std::uint8_t> bytes) { insert(end(), bytes); }

ByteBuffer::iterator ByteBuffer::insert(const_iterator at, std::span<const std::uint8_t> bytes) {
    const auto pos = static_cast<std::size_t>(at - data_);
    const std::size_t n = bytes.size();
    if (n == 0) return data_ + pos;
    // The bytes may lie inside this buffer, which growing can move.
    const bool inside = data_ != nullptr && bytes.data() >= data_ && bytes.data() < data_ + size_;
    const std::size_t from = inside ? static_cast<std::size_t>(bytes.data() - data_) : 0;
    if (n > capacity_ - size_) grow_for(size_ + n);
    std::memmove(data_ + pos + n, data_ + pos, size_ - pos);
    if (inside) {
        // The source moved with the tail when it started at or after `pos`.
        const std::size_t src = from >= pos ? from + n : from;
        if (src + n <= pos || src >= pos + n) {
            std::memmove(data_ + pos, data_ + src, n);
        } else {
            // The source straddles the gap: its part before `pos` stayed, the
            // rest moved past the gap.
            const std::size_t head = pos - src;
            // With 6 bytes, pos 3 and a source of 4 bytes from offset 1, the tail now lies at 7 to
            // 9. Head is 2: bytes 1 and 2 go to 3 and 4, then 7 and 8 go to 5 and 6.
            std::memmove(data_ + pos, data_ + src, head);
            std::memmove(data_ + pos + head, data_ + pos + n, n - head);
        }
    } else {
        std::memcpy(data_ + pos, bytes.data(), n);
    }
    size_ += n;
    return data_ + pos;
}

void ByteBuffer::shrink_to_fit() noexcept {
    if (size_ == capacity_) return;
    if (size_ == 0) return free_block();
    if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(data_, size_))) {
        data_ = shrunk;
        capacity_ = size_;
    }
}

bool operator==(const ByteBuffer& a, const ByteBuffer& b) noexcept {
    return a == std::span<const std::uint8_t>(b);
}

bool operator==(const ByteBuffer& a, std::span<const std::uint8_t> b) noexcept {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace qenc
