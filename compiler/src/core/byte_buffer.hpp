#pragma once
// The byte buffer of the pixel and payload paths: decoded and converted
// pixels, encoded payloads. Besides the usual container operations it can
// grow without writing the new bytes (for_overwrite, resize_for_overwrite,
// room), since those buffers are then written in full, and it grows and
// shrinks through the C allocator's realloc, which keeps the block in place
// where it can: a payload is handed on in the block it was written into,
// never copied into a tighter second one.
//
// Bytes that were grown "for overwrite" are unspecified until written; the
// code that asks for them writes every one before anything reads it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>

namespace qenc {

class ByteBuffer {
public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::uint8_t&;
    using const_reference = const std::uint8_t&;
    using pointer = std::uint8_t*;
    using const_pointer = const std::uint8_t*;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    ByteBuffer() noexcept = default;
    ByteBuffer(std::initializer_list<std::uint8_t> bytes);
    explicit ByteBuffer(std::span<const std::uint8_t> bytes);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    // `size` bytes, unspecified until written.
    static ByteBuffer for_overwrite(std::size_t size);
    // `size` zero bytes.
    static ByteBuffer zeroed(std::size_t size);
    // Takes over a block from std::malloc or std::realloc of `capacity`
    // bytes whose first `size` are written.
    static ByteBuffer adopt(std::uint8_t* block, std::size_t size, std::size_t capacity) noexcept;

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return data_[i]; }

    // Room for at least `capacity` bytes; the written bytes stay.
    void reserve(std::size_t capacity);
    // New bytes are zero.
    void resize(std::size_t size);
    // New bytes are unspecified until written.
    void resize_for_overwrite(std::size_t size);
    // A pointer at the end of the written bytes with room for `count` more,
    // for writers that ask for room once per block and store through it.
    std::uint8_t* room(std::size_t count);
    // Takes everything up to `end` (a pointer from room(), at most `count`
    // past it) as written.
    void commit(const std::uint8_t* end) noexcept { size_ = static_cast<std::size_t>(end - data_); }
    void append(std::span<const std::uint8_t> bytes);
    void push_back(std::uint8_t byte) { *room(1) = byte, ++size_; }
    void pop_back() noexcept { --size_; }
    iterator insert(const_iterator at, std::span<const std::uint8_t> bytes);
    iterator insert(const_iterator at, std::initializer_list<std::uint8_t> bytes) {
        return insert(at, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
    }
    template <std::contiguous_iterator It>
    iterator insert(const_iterator at, It first, It last) {
        const auto count = static_cast<std::size_t>(last - first);
        return insert(at, std::span<const std::uint8_t>(std::to_address(first), count));
    }
    // Size 0; the block is kept.
    void clear() noexcept { size_ = 0; }
    // Gives back what lies past the written bytes, in place where the
    // allocator can; an empty buffer gives back its block. A block the
    // allocator cannot shrink is kept as it is.
    void shrink_to_fit() noexcept;

    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) noexcept;
    friend bool operator==(const ByteBuffer& a, std::span<const std::uint8_t> b) noexcept;

private:
    // Gives the block back; the size must already be 0.
    void free_block() noexcept;
    // Moves the block to exactly `capacity` bytes (at least size_).
    void reallocate(std::size_t capacity);
    // Room for `needed` bytes, growing at least geometrically.
    void grow_for(std::size_t needed);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace qenc
