#pragma once
// Whole-file reads, and the shared per-test folder, for the font tests that
// copy, damage or touch font files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/temp_dir.hpp"
#include "test_font.hpp"

namespace qenc::font::testing {

inline std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qenc::font::testing
