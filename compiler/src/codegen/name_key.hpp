#pragma once
// The 32-bit key of a component or property name: FNV-1a over the UTF-8
// bytes. The objects header and the component descriptor both print these
// keys, and the device finds components by them, so every writer uses this
// one function.

#include <cstdint>
#include <string_view>

namespace qenc::codegen {

constexpr std::uint32_t name_key(std::string_view name) noexcept {
    std::uint32_t hash = 0x811c9dc5u;
    for (const char c : name) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x01000193u;  // unsigned: wraps modulo 2^32 by definition
    }
    return hash;
}

}  // namespace qenc::codegen
