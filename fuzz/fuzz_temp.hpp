#pragma once
// A private folder for one fuzzing process, for entry points that read files
// by path. The name carries the process id, so parallel fuzz jobs never meet;
// the folder goes when the process exits normally.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace qenc::fuzz {

class TempFolder {
public:
    explicit TempFolder(std::string_view name) {
        path_ = std::filesystem::temp_directory_path() /
                ("qenc-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directories(path_, ec);
        if (ec) {
            std::fprintf(stderr, "cannot create %s\n", path_.c_str());
            std::abort();
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Replaces the file `name` in the folder with `bytes` and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const {
        const std::filesystem::path p = path_ / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
            std::abort();
        }
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace qenc::fuzz
