#include "core/allocator.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qenc::allocator {

namespace {

void* g_reserve = nullptr;
bool g_kept = false;  // a reserve was taken once: the process wants one

// Mapped, never touched: it holds address space and commit charge, which is
// what an allocation fails for, without taking pages.
void* map_reserve() noexcept {
    void* block = ::mmap(nullptr, kFailureReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

}  // namespace

void out_of_memory() {
    if (g_reserve != nullptr) static_cast<void>(::munmap(g_reserve, kFailureReserveBytes));
    g_reserve = nullptr;
    // Memory is exhausted whether or not a retry would now succeed: the work
    // stops here rather than run on without a reserve.
    throw std::bad_alloc();
}

void keep_freed_blocks() noexcept {
#if defined(__GLIBC__)
    // Failures leave the default policy, which is slower but correct.
    static_cast<void>(mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReusedBlockBytes)));
    static_cast<void>(mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes)));
    // One heap for every thread (the editor service answers each request on
    // a thread of its own): what a request frees can then go back whole.
    static_cast<void>(mallopt(M_ARENA_MAX, 1));
#endif
}

bool keep_failure_reserve() noexcept {
    if (g_reserve == nullptr) g_reserve = map_reserve();
    if (g_reserve == nullptr) return false;
    g_kept = true;
    std::set_new_handler(out_of_memory);
    return true;
}

void recover_after_failure() noexcept {
    if (!g_kept || g_reserve != nullptr) return;
#if defined(__GLIBC__)
    // The freed heap above the last block in use goes back at once, and the
    // free pages below it are released too, whatever the kept-free bound.
    static_cast<void>(malloc_trim(0));
#endif
    static_cast<void>(keep_failure_reserve());
}

}  // namespace qenc::allocator
