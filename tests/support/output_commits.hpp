#pragma once
// One output committed on its own and its error as text, and the way up to
// the root, for tests of where the atomic write puts bytes.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/files.hpp"

namespace qenc::test {

// The commit's error message; empty on success.
inline std::string error_of(const std::expected<void, files::WriteError>& r) {
    return r ? std::string() : r.error().message;
}

inline std::string commit_one(const std::filesystem::path& target, std::string_view bytes,
                              const files::CommitOptions& options = {}) {
    files::OutputSet set;
    set.add(target, bytes);
    return error_of(set.commit({}, options));
}

// "../" enough times to climb from `folder` to the root.
inline std::string up_to_root(const std::filesystem::path& folder) {
    std::string ups;
    for (const auto& name : std::filesystem::absolute(folder).relative_path()) {
        if (!name.empty()) ups += "../";
    }
    return ups;
}

}  // namespace qenc::test
