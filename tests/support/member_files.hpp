#pragma once
// Test support for bundle readers and drivers: whole-file reads and real
// member files built with the container writer.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "binary/container.hpp"
#include "format/spec.hpp"
#include "support/temp_dir.hpp"

namespace qenc::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A member file of the family at `position`, with one section of `payload`
// bytes so that members differ in size and content. The payload is made
// from `seed`, by default the content id.
inline Bytes member_file(format::FamilyPosition position, std::uint32_t profile_id = 0x5150u,
                         std::uint32_t content_id = 0xC0DEu, std::size_t payload = 12,
                         std::optional<std::uint32_t> seed = std::nullopt) {
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(position);
    binary::ContainerSection section;
    const std::uint32_t first = seed.value_or(content_id);
    for (std::size_t i = 0; i < payload; ++i) section.data.push_back(static_cast<std::uint8_t>(first + i * 13));
    section.count = 1;
    section.section_type = 1;
    const std::vector<binary::ContainerSection> sections{section};
    auto built =
        binary::build_container(family.magic_u32(), format::version_major(family.version),
                                format::version_minor(family.version), profile_id, content_id, sections, false);
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
    return built ? *built : Bytes{};
}

}  // namespace qenc::test
