#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/shared_library.hpp"
#include "support/capped_child.hpp"

namespace qenc::shared_library {
namespace {

TEST(SharedLibrary, TheLoadersReasonsForWantOfMemoryAreToldApart) {
    struct Case {
        std::string reason;
        bool memory;
    };
    const std::string no_memory = std::strerror(ENOMEM);
    const std::vector<Case> cases = {
        {"libqenc-none.so.1: cannot open shared object file: No such file or directory", false},
        {"libqenc-none.so.1: invalid ELF header", false},
        {"libqenc-none.so.1: cannot create cache for search path: " + no_memory, true},
        {"libqenc-none.so.1: cannot map zero-fill pages: " + no_memory, true},
        // The loader's own text when it could not even allocate its message.
        {"out of memory", true},
        // With memory to spare, an unmappable segment is the file system's
        // doing (one that forbids running code), not memory.
        {"libqenc-none.so.1: failed to map segment from shared object", false},
    };
    for (const Case& c : cases) EXPECT_EQ(failed_for_memory(c.reason), c.memory) << c.reason;
}

// How opening a library went in a child process.
enum Outcome : int { kOpened = 10, kRefused = 11, kOutOfMemory = 12, kOther = 13 };

// Opens `soname` in a child process whose address space is capped 256 KiB
// above what it already uses: room for the small allocations of the call,
// none for the segments of a library.
int open_without_room(const char* soname) {
    return test::run_capped_child([] {}, 256, [&] {
        try {
            return open(soname) ? kOpened : kRefused;
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kOther;
        }
    });
}

// A library that cannot be mapped for want of memory is the process running
// out of memory (std::bad_alloc, so it is reported as such and not kept as
// the library's failure); a missing one stays the loader's reason.
TEST(SharedLibraryMemory, ALibraryThatCannotBeMappedForWantOfMemoryThrowsBadAlloc) {
    QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS();
    // Libraries the program loads at run time; one this process has not
    // loaded yet, so opening it must map it.
    const char* unloaded = nullptr;
    for (const char* soname : {"libharfbuzz.so.0", "libfreetype.so.6", "libcairo.so.2"}) {
        if (::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD) == nullptr) {
            unloaded = soname;
            break;
        }
    }
    if (unloaded == nullptr) GTEST_SKIP() << "this process has loaded every library the test could map";
    EXPECT_EQ(open_without_room(unloaded), kOutOfMemory) << unloaded;
    EXPECT_EQ(open_without_room("libqenc-no-such-library.so.1"), kRefused);
    const auto missing = open("libqenc-no-such-library.so.1");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "libqenc-no-such-library.so.1: cannot open shared object file: No such file or directory");
}

}  // namespace
}  // namespace qenc::shared_library
