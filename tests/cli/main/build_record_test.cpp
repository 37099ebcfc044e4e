// The build record: a section of its own in the executable, 78 bytes, with
// the version and the source revision found at configure time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "main/build_record.hpp"
#include "support/le.hpp"

namespace qenc::cli {
namespace {

using qenc::test::le_at;

// The contents of the named section of a 64-bit little-endian ELF file.
std::optional<std::string> elf_section(const std::vector<char>& elf, std::string_view wanted) {
    if (elf.size() < 64 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 2 || elf[5] != 1)
        return std::nullopt;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(elf.data()), elf.size());
    const std::uint64_t shoff = le_at<std::uint64_t>(data, 0x28);
    const std::uint64_t shentsize = le_at<std::uint16_t>(data, 0x3a);
    const std::uint64_t shnum = le_at<std::uint16_t>(data, 0x3c);
    const std::uint64_t shstrndx = le_at<std::uint16_t>(data, 0x3e);
    auto header = [&](std::uint64_t i) { return static_cast<std::size_t>(shoff + i * shentsize); };
    const std::uint64_t names = le_at<std::uint64_t>(data, header(shstrndx) + 0x18);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::size_t h = header(i);
        const char* name = elf.data() + names + le_at<std::uint32_t>(data, h);
        if (wanted != name) continue;
        const std::uint64_t offset = le_at<std::uint64_t>(data, h + 0x18);
        const std::uint64_t size = le_at<std::uint64_t>(data, h + 0x20);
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
