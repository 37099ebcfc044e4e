#include "core/allocator.hpp"

#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qenc::allocator {

namespace {

void* g_reserve = nullptr;
bool g_kept = false;  // a reserve was taken once: the process wants one

void spend_reserve() {
    std::free(g_reserve);
    g_reserve = nullptr;
    // Memory is exhausted whether or not a retry would now succeed: the work
    // stops here rather than run on without a reserve.
    throw std::bad_alloc();
}

}  // namespace

void keep_freed_blocks() noexcept {
#if defined(__GLIBC__)
    // Failures leave the default policy, which is slower but correct.
    static_cast<void>(mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReusedBlockBytes)));
    static_cast<void>(mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes)));
#endif
}

bool keep_failure_reserve() noexcept {
    if (g_reserve == nullptr) g_reserve = std::malloc(kFailureReserveBytes);
    if (g_reserve == nullptr) return false;
    g_kept = true;
    std::set_new_handler(spend_reserve);
    return true;
}

void restore_failure_reserve() noexcept {
    if (g_kept && g_reserve == nullptr) static_cast<void>(keep_failure_reserve());
}

}  // namespace qenc::allocator
