/*
 * Refuses output paths that do not end in a usable file name, then hands the bytes to the shared
 * atomic writer. The byte-span overload goes through the string_view one, so both keep the same
 * rule.
 */
#include "assets/write_atomic.hpp"

#include <system_error>

namespace qenc::assets {

std::expected<void, files::IoError> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
    // "." and ".." name directories, never a file that could be replaced.
    const std::filesystem::path name = path.filename();
    // A path ending in a separator, such as "out/", has an empty filename.
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(
            files::IoError{std::make_error_code(std::errc::invalid_argument), "output needs a filename"});
    }
    return files::write_file_atomic(path, bytes);
}

std::expected<void, files::IoError> write_atomic(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
    return write_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qenc::assets
