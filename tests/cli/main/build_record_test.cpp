// The build record: a section of its own in the executable, 78 bytes, with
// the version and the source revision found at configure time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "main/build_record.hpp"

namespace qenc::cli {
namespace {

std::uint64_t le(const std::vector<char>& bytes, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    return v;
}

// The contents of the named section of a 64-bit little-endian ELF file.
std::optional<std::string> elf_section(const std::vector<char>& elf, std::string_view wanted) {
    if (elf.size() < 64 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 2 || elf[5] != 1)
        return std::nullopt;
    const std::uint64_t shoff = le(elf, 0x28, 8);
    const std::uint64_t shentsize = le(elf, 0x3a, 2);
    const std::uint64_t shnum = le(elf, 0x3c, 2);
    const std::uint64_t shstrndx = le(elf, 0x3e, 2);
    auto header = [&](std::uint64_t i) { return static_cast<std::size_t>(shoff + i * shentsize); };
    const std::uint64_t names = le(elf, header(shstrndx) + 0x18, 8);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::size_t h = header(i);
        const char* name = elf.data() + names + le(elf, h, 4);
        if (wanted != name) continue;
        const std::uint64_t offset = le(elf, h + 0x18, 8);
        const std::uint64_t size = le(elf, h + 0x20, 8);
        if (offset + size > elf.size()) return std::nullopt;
        return std::string(elf.data() + offset, static_cast<std::size_t>(size));
    }
    return std::nullopt;
}

bool is_lower_hex(std::string_view s) {
    return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(CliBuildRecord, LinkedRecordHasTheTwoLines) {
    const std::string_view record = build_record();
    ASSERT_EQ(record.size(), 78u);
    EXPECT_TRUE(record.starts_with("QENC_VERSION=0.7.0\nQENC_BUILD_COMMIT="));
    EXPECT_EQ(record.back(), '\n');
    const std::string_view commit = record.substr(37, 40);
    EXPECT_TRUE(is_lower_hex(commit)) << commit;
}

TEST(CliBuildRecord, ExecutableCarriesTheSection) {
    std::ifstream in(QENC_BINARY_PATH, std::ios::binary);
    ASSERT_TRUE(in) << QENC_BINARY_PATH;
    const std::vector<char> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto section = elf_section(elf, "__qen_build");
    ASSERT_TRUE(section.has_value()) << "no __qen_build section";
    EXPECT_EQ(section->size(), 78u);
    // The same bytes as this test's own copy, which comes from the same configure step.
    EXPECT_EQ(*section, build_record());
}

}  // namespace
}  // namespace qenc::cli
