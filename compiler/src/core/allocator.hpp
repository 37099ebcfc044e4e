#pragma once
// The memory policy of a compiling process.
//
// Pixel and payload buffers of several megabytes are allocated and freed
// once or more per asset. By default the C allocator gives blocks that large
// straight back to the system when they are freed, so the next buffer of the
// same size faults every page in again, zero-filled by the kernel: for a
// 2-megapixel image that costs about as much as the encoding itself. A
// process that compiles keeps such blocks for reuse instead, up to a bound.

#include <cstddef>

namespace qenc::allocator {

// Blocks up to this size come from the reusable heap instead of their own
// mapping (the largest value the C library accepts).
inline constexpr std::size_t kReusedBlockBytes = std::size_t{32} << 20;
// Freed memory kept at the top of the heap before it is given back.
inline constexpr std::size_t kKeptFreeBytes = std::size_t{64} << 20;

// Sets the policy above; called once, first thing, by the driver (and by the
// benchmarks, so they measure what the driver does). Where the C library
// offers no such setting it does nothing.
void keep_freed_blocks() noexcept;

// Memory held back for the moment an allocation fails. Unwinding from the
// failure takes memory of its own (freeing a large JSON tree keeps a list
// of the values still to free), and a destructor that cannot get it ends
// the process. So the first failed allocation gives this reserve back and
// reports the failure as std::bad_alloc, leaving room for the unwinding.
inline constexpr std::size_t kFailureReserveBytes = std::size_t{8} << 20;

// Takes the reserve and installs the handler that spends it; called once by
// the driver, after keep_freed_blocks. False when the reserve cannot be had:
// the process is then too short of memory to do any work safely.
bool keep_failure_reserve() noexcept;

// After a failure was caught and the work given up, takes the reserve again
// for the next piece of work, when one was kept before and memory allows.
void restore_failure_reserve() noexcept;

}  // namespace qenc::allocator
