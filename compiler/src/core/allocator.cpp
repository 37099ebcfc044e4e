#include "core/allocator.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qenc::allocator {

void keep_freed_blocks() noexcept {
#if defined(__GLIBC__)
    // Failures leave the default policy, which is slower but correct.
    static_cast<void>(mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReusedBlockBytes)));
    static_cast<void>(mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes)));
#endif
}

}  // namespace qenc::allocator
