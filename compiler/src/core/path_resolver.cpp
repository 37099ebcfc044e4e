#include "core/path_resolver.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/paths.hpp"

namespace qenc::files {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> resolutions{0};

// The links the system follows in one path at most.
constexpr int kMaxLinks = 40;

// The system's walk from the root; `refused` when a folder on the way may
// not be searched.
std::optional<fs::path> canonical_from_root(const fs::path& path, bool& refused) {
    refused = false;
    // The system would resolve only the part before the NUL.
    if (paths::holds_nul(path.native())) return std::nullopt;
    resolutions.fetch_add(1, std::memory_order_relaxed);
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) return resolved;
    refused = ec == std::errc::permission_denied;
    return std::nullopt;
}

// Puts the names of `path`, to be walked from the working folder `cwd`, in
// front of `ahead`: a relative path's own names; for an absolute one, ".."
// as often as leads from the working folder up to the last folder the two
// paths share, then the rest of the path. The working folder's path, as the
// system tells it, holds no links: its names are its own ancestors, which
// ".." reaches whether or not they may be searched.
void put_ahead(const fs::path& path, const fs::path& cwd, std::deque<fs::path>& ahead) {
    const fs::path below_root = path.relative_path();
    const std::vector<fs::path> names(below_root.begin(), below_root.end());
    std::vector<fs::path> steps;
    std::size_t shared = 0;
    if (path.is_absolute()) {
        std::size_t depth = 0;
        for (const fs::path& folder : cwd.relative_path()) {
            if (shared == depth && shared < names.size() && names[shared].native() == folder.native()) ++shared;
            ++depth;
        }
        steps.assign(depth - shared, fs::path(".."));
    }
    steps.insert(steps.end(), names.begin() + static_cast<std::ptrdiff_t>(shared), names.end());
    ahead.insert(ahead.begin(), steps.begin(), steps.end());
}

struct Resolved {
    fs::path opens;      // what `resolve` gives
    fs::path canonical;  // what `canonical` gives
};

// `path` walked from the working folder as the system walks it from the
// root: each link's target in place of its name, ".." the folder before.
// Only names of folders that are no links are kept, so ".." takes back the
// last one. None when a step fails as it would fail the system.
std::optional<Resolved> walk_from_working_folder(const fs::path& path) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec || !cwd.is_absolute()) return std::nullopt;
    resolutions.fetch_add(1, std::memory_order_relaxed);
    std::deque<fs::path> ahead;
    put_ahead(path, cwd, ahead);
    fs::path reached;  // from the working folder: leading "..", then names of no link
    int links = 0;
    while (!ahead.empty()) {
        const fs::path name = std::move(ahead.front());
        ahead.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            reached = reached.empty() || reached.filename() == ".." ? reached / ".." : reached.parent_path();
            continue;
        }
        const fs::path next = reached / name;
        struct stat st{};
        if (::fstatat(AT_FDCWD, next.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return std::nullopt;
            const fs::path target = fs::read_symlink(next, ec);
            if (ec) return std::nullopt;
            if (target.is_absolute()) reached.clear();
            put_ahead(target, cwd, ahead);
            continue;
        }
        // As the system refuses "file/" and "file/.." alike.
        if (!S_ISDIR(st.st_mode) && !ahead.empty()) return std::nullopt;
        reached = next;
    }
    Resolved out{reached.empty() ? fs::path(".") : reached, cwd};
    for (const fs::path& step : reached) out.canonical = step == ".." ? out.canonical.parent_path() : out.canonical / step;
    return out;
}

Resolved resolution(const fs::path& path) {
    bool refused = false;
    if (auto found = canonical_from_root(path, refused)) return {*found, *found};
    if (refused) {
        if (auto walked = walk_from_working_folder(path)) return std::move(*walked);
    }
    return {path, path};
}

}  // namespace

std::optional<fs::path> canonical(const fs::path& path) {
    bool refused = false;
    return canonical_from_root(path, refused);
}

std::uint64_t path_resolutions() { return resolutions.load(std::memory_order_relaxed); }

// Keyed by the bytes as written: "a//b" and "a/b" resolve alike, but a path
// that cannot be resolved comes back as given, so they are not one entry.
struct PathResolver::Memo {
    std::mutex mutex;  // copies may be used by builds running side by side
    std::map<fs::path::string_type, Resolved, std::less<>> resolved;

    const Resolved& find(const fs::path& path) {
        if (const auto found = resolved.find(path.native()); found != resolved.end()) return found->second;
        const Resolved result = resolution(path);
        // What one part of a build resolved, the next often resolves again
        // (the image encoder keys its cache by resolved path): each form
        // handed out resolves to the same.
        resolved.emplace(result.opens.native(), result);
        resolved.emplace(result.canonical.native(), result);
        return resolved.emplace(path.native(), result).first->second;
    }
};

PathResolver::PathResolver() : memo_(std::make_shared<Memo>()) {}

fs::path PathResolver::resolve(const fs::path& path) const {
    const std::lock_guard lock(memo_->mutex);
    return memo_->find(path).opens;
}

fs::path PathResolver::canonical(const fs::path& path) const {
    const std::lock_guard lock(memo_->mutex);
    const auto found = memo_->resolved.find(path.native());
    return found != memo_->resolved.end() ? found->second.canonical : path;
}

}  // namespace qenc::files
