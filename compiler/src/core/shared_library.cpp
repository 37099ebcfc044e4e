#include "core/shared_library.hpp"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/allocator.hpp"

namespace qenc::shared_library {

namespace {

// The loader's description of its last failure, or `fallback`.
std::string loader_error(std::string_view fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

// More than the segments of any library this program loads take.
constexpr std::size_t kLibraryMappingBytes = std::size_t{64} << 20;

// Whether memory for a mapping as large as a library's is lacking now.
bool mapping_would_fail() {
    void* probe = ::mmap(nullptr, kLibraryMappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return errno == ENOMEM;
    static_cast<void>(::munmap(probe, kLibraryMappingBytes));
    return false;
}

}  // namespace

bool failed_for_memory(std::string_view reason) {
    // The loader ends a reason with the system's text for its error number
    // when it has one, and says only this when even its message could not
    // be allocated.
    const std::string no_memory = fmt::format(": {}", std::strerror(ENOMEM));
    if (reason.ends_with(no_memory) || reason == "out of memory") return true;
    // A segment that cannot be mapped comes without a reason: memory, or a
    // file system that forbids running code. A mapping as large as a
    // library's fails too when memory is the reason.
    return reason.find("failed to map segment from shared object") != std::string_view::npos &&
           mapping_would_fail();
}

std::expected<void*, std::string> open(std::string_view soname) {
    const std::string name(soname);
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return handle;
    std::string reason = loader_error("not found");
    if (failed_for_memory(reason)) allocator::out_of_memory();
    return std::unexpected(std::move(reason));
}

std::expected<void*, std::string> find_function(void* handle, const char* name) {
    void* address = ::dlsym(handle, name);
    if (address == nullptr) return std::unexpected(fmt::format("it has no function {}", name));
    return address;
}

}  // namespace qenc::shared_library
