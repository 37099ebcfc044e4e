/*
 * Splits a path into components by its text alone and orders paths by them; the file system is
 * never asked, so ".." is kept as a component and not folded away. `components` and the
 * string-view `compare` draw on the same reader, so both skip the same separators and dots. The
 * path overload and `equal` end in that `compare`. The NUL check stands apart: comparing does not
 * apply it, `document_path` does.
 */
#include "core/paths.hpp"

#include <algorithm>
#include <optional>

namespace qenc::paths {

namespace {

constexpr char kSeparator = '/';

// Walks the components of one path without allocating.
class ComponentReader {
public:
    explicit ComponentReader(std::string_view path) noexcept : path_(path) {
        // `pos_` stays at 0 for a root: the skipping in `next` takes up the leading separators, so
        // "//a" gives one root, then "a".
        if (!path_.empty() && path_.front() == kSeparator) {
            pending_root_ = true;
        } else if (path_.size() >= 1 && path_[0] == '.' && (path_.size() == 1 || path_[1] == kSeparator)) {
            // Only a leading "." is kept: "./a" names a path relative to the
            // current directory explicitly, "a/./b" is just "a/b".
            pending_cur_dir_ = true;
            pos_ = 1;
        }
    }

    std::optional<Component> next() noexcept {
        if (pending_root_) {
            pending_root_ = false;
            return Component{ComponentKind::Root, path_.substr(0, 1)};
        }
        if (pending_cur_dir_) {
            pending_cur_dir_ = false;
            return Component{ComponentKind::CurDir, path_.substr(0, 1)};
        }
        while (pos_ < path_.size()) {
            while (pos_ < path_.size() && path_[pos_] == kSeparator) ++pos_;
            const std::size_t start = pos_;
            while (pos_ < path_.size() && path_[pos_] != kSeparator) ++pos_;
            const std::string_view part = path_.substr(start, pos_ - start);
            // A part is empty only when trailing separators ran to the end, as in "a/"; the loop
            // condition then ends the walk.
            if (part.empty() || part == ".") continue;
            if (part == "..") return Component{ComponentKind::ParentDir, part};
            return Component{ComponentKind::Name, part};
        }
        return std::nullopt;
    }

private:
    std::string_view path_;
    std::size_t pos_ = 0;
    bool pending_root_ = false;
    bool pending_cur_dir_ = false;
};

std::strong_ordering compare_component(const Component& a, const Component& b) noexcept {
    // Rests on the order in which ComponentKind declares its enumerators.
    if (a.kind != b.kind) return a.kind <=> b.kind;
    if (a.kind != ComponentKind::Name) return std::strong_ordering::equal;
    // Bytewise: compare as unsigned bytes, whatever the signedness of char.
    const std::size_t n = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a.name[i]);
        const auto y = static_cast<unsigned char>(b.name[i]);
        if (x != y) return x <=> y;
    }
    return a.name.size() <=> b.name.size();
}

}  // namespace

std::vector<Component> components(std::string_view native) {
    std::vector<Component> out;
    ComponentReader reader(native);
    while (auto c = reader.next()) out.push_back(*c);
    return out;
}

std::strong_ordering compare(std::string_view a, std::string_view b) noexcept {
    // Only a shortcut: differing bytes may still compare equal, as "a//b" and "a/b/" do.
    if (a == b) return std::strong_ordering::equal;
    ComponentReader ra(a), rb(b);
    for (;;) {
        const std::optional<Component> ca = ra.next();
        const std::optional<Component> cb = rb.next();
        // The path that runs out first is the lesser: "a" sorts before "a/b", and an empty path
        // before any component.
        if (!ca || !cb) {
            if (!ca && !cb) return std::strong_ordering::equal;
            return ca ? std::strong_ordering::greater : std::strong_ordering::less;
        }
        // The first difference decides: "a/b" sorts before "a-b", since "a" is a prefix of "a-b",
        // though "-" is a lower byte than "/".
        if (const auto c = compare_component(*ca, *cb); c != 0) return c;
    }
}

std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    return compare(std::string_view(a.native()), std::string_view(b.native()));
}

bool holds_nul(std::string_view native) noexcept { return native.find('\0') != std::string_view::npos; }

std::expected<std::filesystem::path, std::string> document_path(std::string_view text) {
    if (holds_nul(text)) return std::unexpected(std::string(kNulInPath));
    return std::filesystem::path(text);
}

bool equal(const std::filesystem::path& a, const std::filesystem::path& b) noexcept { return compare(a, b) == 0; }

}  // namespace qenc::paths
