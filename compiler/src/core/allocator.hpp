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

// Sets the policy above, with one heap for every thread; called once, first
// thing, by the driver (and by the benchmarks, so they measure what the
// driver does). Where the C library offers no such setting it does nothing.
void keep_freed_blocks() noexcept;

// Memory held back for the moment an allocation fails. Unwinding from the
// failure takes memory of its own, and a destructor that cannot get it ends
// the process. So the first failed allocation gives this reserve back and
// reports the failure as std::bad_alloc, leaving room for the unwinding. The
// reserve is address space of its own rather than a block of the heap:
// given back, it serves whatever needs memory next (the heap growing, a
// block mapped apart, a library being loaded), not only what fits where a
// heap block lay.
inline constexpr std::size_t kFailureReserveBytes = std::size_t{8} << 20;

// Takes the reserve and installs out_of_memory as the handler of failed
// allocations; called once by the driver, after keep_freed_blocks. False
// when the reserve cannot be had: the process is then too short of memory
// to do any work safely.
bool keep_failure_reserve() noexcept;

// Memory has run out: gives the reserve back (when one is kept) and throws
// std::bad_alloc. What a failed allocation does, and what code that finds
// memory exhausted otherwise (a library that cannot be mapped, a library's
// own allocation that failed) calls, so that every such failure is handled
// alike.
[[noreturn]] void out_of_memory();

// For a process that goes on to other work after a failure (the editor
// service, between requests): when an allocation failed since the reserve
// was taken, gives the memory the failed work left free back to the system,
// kept blocks included, so the next piece of work starts as in a fresh
// process, and takes the reserve again when memory allows. Otherwise it
// does nothing, and freed blocks stay kept for reuse.
void recover_after_failure() noexcept;

}  // namespace qenc::allocator
