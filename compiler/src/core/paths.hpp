#pragma once
// Component-wise path comparison. Keys that hold paths (font packs, asset
// lists) must not treat "a//b", "a/./b" and "a/b/" as different files, and
// std::filesystem's own ordering does (it compares the generic strings), so
// every ordered container keyed by a path uses this comparison instead.
//
// A path is read as a list of components: an optional root ("/"), then a
// current-directory component only when the path begins with "." followed
// by a separator or nothing, then parent-directory ("..") and name
// components. Repeated separators, a trailing separator and "." components
// anywhere else are skipped. Components order as root < "." < ".." < name;
// names compare bytewise; a list that is a prefix of another sorts first.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::paths {

enum class ComponentKind : std::uint8_t { Root, CurDir, ParentDir, Name };

struct Component {
    ComponentKind kind = ComponentKind::Name;
    std::string_view name;  // the component's bytes; "/" for the root

    bool operator==(const Component&) const = default;
};

// The components of a path in its native (byte) form. The views point into
// `native`, which must outlive the result.
std::vector<Component> components(std::string_view native);

std::strong_ordering compare(std::string_view a, std::string_view b) noexcept;
std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

bool equal(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Why a path holding a NUL character is refused: the system reads a path
// only up to its first NUL, so such a path would name another, shorter file
// than the one written. Every read and resolution of a path refuses it so,
// and callers prefix the key or file that named it.
inline constexpr std::string_view kNulInPath = "path must not contain a NUL character";

// Whether a path, in its native (byte) form, holds a NUL character.
bool holds_nul(std::string_view native) noexcept;

// A path written in a document (a manifest's `src`, a scene's `image`); one
// holding a NUL is refused with the problem text kNulInPath.
std::expected<std::filesystem::path, std::string> document_path(std::string_view text);

// Comparator for ordered containers keyed by paths.
struct Less {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept {
        return compare(a, b) < 0;
    }
};

}  // namespace qenc::paths
