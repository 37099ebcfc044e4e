#include "core/shared_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace qenc::shared_library {

namespace {

// The loader's description of its last failure, or `fallback`.
std::string loader_error(std::string_view fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

std::expected<void*, std::string> open(std::string_view soname) {
    const std::string name(soname);
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::unexpected(loader_error("not found"));
    return handle;
}

std::expected<void*, std::string> find_function(void* handle, const char* name) {
    void* address = ::dlsym(handle, name);
    if (address == nullptr) return std::unexpected(fmt::format("it has no function {}", name));
    return address;
}

}  // namespace qenc::shared_library
