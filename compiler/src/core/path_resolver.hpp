#pragma once
// Path resolution through the file system. Every canonical form the compiler
// needs comes from `canonical` here; a build or an editor-service request
// holds one `PathResolver`, so a font, picture or charset file that many
// objects name is resolved once for all of them, not once per use. Files
// change between builds and requests, so a resolver never outlives the work
// it was made for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace qenc::files {

// `path` absolute, without symbolic links and without "." or ".."
// components; none when the file system cannot resolve it (most often
// because it does not exist) and for a path holding a NUL character, which
// the system would resolve only up to the NUL.
std::optional<std::filesystem::path> canonical(const std::filesystem::path& path);

// Resolutions `canonical` has asked of the file system since the process
// started, each a system call per component: callers compare two readings.
std::uint64_t path_resolutions();

// The resolved paths of one build or one request. Copies share what they
// have resolved, so the parts of one build can each hold one.
//
// A file below a folder the process may not search (a project in another
// user's private home folder, the process standing in the project) opens
// by a path from the working folder, yet the system resolves none of its
// paths, which it walks from the root. Such a path is walked from the
// working folder instead: `resolve` gives the file's form relative to the
// working folder, which opens, and `canonical` its absolute form, which
// names it as it would be named were the folder searchable.
class PathResolver {
public:
    PathResolver();

    // The canonical form of `path`, else `path` as given; asked of the file
    // system the first time each path (byte for byte as written) is seen,
    // and never for a form this resolver handed out. A file reached only
    // from the working folder comes back relative to it, without links,
    // "." or "..", but leading ones.
    std::filesystem::path resolve(const std::filesystem::path& path) const;

    // For a path this resolver was asked or handed out, the canonical form
    // `resolve` gives, absolute for a file reached only from the working
    // folder too: the text that names the file in what a build writes and
    // orders, alike whether the folders above can be searched. Any other
    // path (a generated image's name) as given, without asking the system.
    std::filesystem::path canonical(const std::filesystem::path& path) const;

private:
    struct Memo;
    std::shared_ptr<Memo> memo_;
};

}  // namespace qenc::files
