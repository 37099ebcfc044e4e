#include "core/path_resolver.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "core/paths.hpp"

namespace qenc::files {

namespace {

std::atomic<std::uint64_t> resolutions{0};

}  // namespace

std::optional<std::filesystem::path> canonical(const std::filesystem::path& path) {
    // The system would resolve only the part before the NUL.
    if (paths::holds_nul(path.native())) return std::nullopt;
    resolutions.fetch_add(1, std::memory_order_relaxed);
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
}

std::uint64_t path_resolutions() { return resolutions.load(std::memory_order_relaxed); }

// Keyed by the bytes as written: "a//b" and "a/b" resolve alike, but a path
// that cannot be resolved comes back as given, so they are not one entry.
struct PathResolver::Memo {
    std::mutex mutex;  // copies may be used by builds running side by side
    std::map<std::filesystem::path::string_type, std::filesystem::path, std::less<>> resolved;
};

PathResolver::PathResolver() : memo_(std::make_shared<Memo>()) {}

std::filesystem::path PathResolver::resolve(const std::filesystem::path& path) const {
    const std::lock_guard lock(memo_->mutex);
    auto& resolved = memo_->resolved;
    if (const auto found = resolved.find(path.native()); found != resolved.end()) return found->second;
    std::filesystem::path result = files::canonical(path).value_or(path);
    resolved.emplace(path.native(), result);
    // What one part of a build resolved, the next often resolves again (the
    // image encoder keys its cache by canonical path): a canonical path is
    // its own canonical form.
    resolved.emplace(result.native(), result);
    return result;
}

}  // namespace qenc::files
