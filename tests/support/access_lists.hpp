#pragma once
// POSIX access lists as the kernel stores them in extended attributes, for
// tests that give files and folders lists and read back what a file got.

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>

namespace qenc::test {

constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr const char* kAccessAttr = "system.posix_acl_access";
constexpr const char* kDefaultAttr = "system.posix_acl_default";

// A list of (tag, permissions, id) entries after the version word, which
// the kernel wants sorted by tag and id.
inline std::string access_list(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
    std::string out;
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return out;
}

// Gives the user `uid` write access to `folder` through an access list, as
// `setfacl -m u:{uid}:rwx` does on a folder whose mode is 0755 (its mask,
// the group bits, then allows writing). False where the file system takes
// no lists.
inline bool let_user_write(const std::filesystem::path& folder, std::uint32_t uid) {
    const std::string list =
        access_list({{0x01, 7, kNoId}, {0x02, 7, uid}, {0x04, 5, kNoId}, {0x10, 7, kNoId}, {0x20, 5, kNoId}});
    return ::setxattr(folder.c_str(), kAccessAttr, list.data(), list.size(), 0) == 0;
}

// The attribute's value, however long, or nothing when the file has none.
inline std::optional<std::string> attribute(const std::filesystem::path& p, const char* name) {
    const ssize_t size = ::lgetxattr(p.c_str(), name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t n = ::lgetxattr(p.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}

}  // namespace qenc::test
