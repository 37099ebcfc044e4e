// Driver utilities: scene symbols, bundle paths, messages, readers and the
// CRC with a zeroed range.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "binary/container.hpp"
#include "format/spec.hpp"
#include "image/crc32.hpp"
#include "main/output.hpp"
#include "main/utilities.hpp"

namespace qenc::cli {
namespace {

TEST(CliUtilities, SceneSymbol) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Main Screen", "main_screen"},
        {"main-screen", "main_screen"},
        {"__", "scene"},
        {"", "scene"},
        {"\xc3\xa9n\xc3\xa9" "code", "n_code"},  // é n é code
        {"2nd Page", "2nd_page"},
        {"a__b", "a__b"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "scene"},
    };
    for (const auto& [name, symbol] : cases) EXPECT_EQ(scene_symbol(name), symbol) << name;
}

TEST(CliUtilities, IsBundlePath) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"out.qenb", true},      {"dir/x.y.qenb", true}, {"out.QENB", false}, {".qenb", false},
        {"out.qenb.bak", false}, {"out.", false},        {"out", false},      {"dir.qenb/x", false},
        {"a/.b.qenb", true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(is_bundle_path(path), expected) << path;
}

TEST(CliUtilities, AssetIdList) {
    EXPECT_EQ(asset_id_list({}), "\xe2\x80\x94");
    const std::vector<std::uint32_t> one = {0xABCDEF};
    EXPECT_EQ(asset_id_list(one), "`0x00abcdef`");
    const std::vector<std::uint32_t> two = {5, 300};
    EXPECT_EQ(asset_id_list(two), "`0x00000005`, `0x0000012c`");
}

TEST(CliUtilities, LittleEndianReaders) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(read_u32_le(bytes, 2).value(), 0x06050403u);
    EXPECT_EQ(read_u16_le(bytes, 4).value(), 0x0605u);
    EXPECT_EQ(read_u32_le(bytes, 3).error().message, "truncated binary at offset 3");
    EXPECT_EQ(read_u16_le(bytes, 5).error().message, "truncated binary at offset 5");
    EXPECT_EQ(read_u32_le(bytes, UINT64_MAX - 1).error().message, "truncated binary at offset 18446744073709551614");
    EXPECT_FALSE(read_u16_le({}, 0).has_value());
}

TEST(CliUtilities, CrcWithZeroedRange) {
    const std::vector<std::uint8_t> bytes = {'q', 'e', 'n', 'c', 9, 8, 7, 6, 5};
    EXPECT_EQ(crc32_with_zeroed_range(bytes, 3, 0), image::crc32_bytes(bytes));
    std::vector<std::uint8_t> zeroed = bytes;
    zeroed[2] = zeroed[3] = zeroed[4] = 0;
    EXPECT_EQ(crc32_with_zeroed_range(bytes, 2, 3), image::crc32_bytes(zeroed));
    std::vector<std::uint8_t> big(1000, 0x5a);
    std::vector<std::uint8_t> big_zeroed = big;
    std::fill(big_zeroed.begin() + 1, big_zeroed.end() - 1, 0);
    EXPECT_EQ(crc32_with_zeroed_range(big, 1, 998), image::crc32_bytes(big_zeroed));
}

TEST(CliUtilities, CrcMatchesTheStoredContainerCrc) {
    const auto spec = format::FormatSpec::load_builtin();
    const binary::ContainerSection section{.data = {1, 2, 3, 4, 5}, .alignment = 4, .count = 1, .section_type = 1};
    const auto file = binary::build_container(0x31425351u, 1, 0, 0, 0, std::span(&section, 1), false);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const auto header = spec.common_structure("file_header");
    ASSERT_TRUE(header.has_value());
    const auto field = (*header)->field("crc32");
    ASSERT_TRUE(field.has_value());
    const std::uint32_t stored = read_u32_le(*file, (*field)->offset).value();
    EXPECT_EQ(crc32_with_zeroed_range(*file, (*field)->offset, 4), stored);
}

TEST(CliUtilities, AbiVersionObject) {
    const nlohmann::json v = abi_version_json(1, 65535);
    EXPECT_TRUE(v["major"].is_number_unsigned());
    EXPECT_EQ(pretty_json_bytes(v), "{\n  \"major\": 1,\n  \"minor\": 65535\n}");
}

TEST(CliUtilities, Messages) {
    const std::error_code missing(ENOENT, std::generic_category());
    EXPECT_EQ(path_io_error("b/x.qenb", missing).message, "b/x.qenb: " + missing.message());
    EXPECT_EQ(not_a_file_path("out/..").message, "out/..: not a file path");
    EXPECT_EQ(requirements_sidecar_path("ui/main.qsb"), std::filesystem::path("ui/main.execution.json"));
    EXPECT_EQ(sidecar_unreadable("ui/main.qsb", "ui/main.execution.json", "gone").message,
              "ui/main.qsb: missing valid requirements sidecar ui/main.execution.json; rebuild the scene with qenc "
              "0.7.0: gone");
    EXPECT_EQ(sidecar_invalid_json("m.qsb", "m.execution.json", "EOF").message,
              "m.qsb: invalid requirements sidecar m.execution.json; rebuild the scene with qenc 0.7.0: EOF");
    EXPECT_EQ(sidecar_missing_requirements("m.execution.json").message,
              "m.execution.json: missing requirements in m.execution.json; rebuild the scene with qenc 0.7.0");
    EXPECT_EQ(sidecar_invalid_requirements("m.execution.json", "bad").message,
              "m.execution.json: invalid requirements in m.execution.json; rebuild the scene with qenc 0.7.0: bad");
    EXPECT_EQ(catalog_misses_font("apps/a.qenb", 0x2a).message, "apps/a.qenb: catalog misses font 0x0000002a");
}

}  // namespace
}  // namespace qenc::cli
