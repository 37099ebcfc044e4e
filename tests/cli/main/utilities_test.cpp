// Driver utilities: scene symbols, bundle paths, messages and the ABI
// version object.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/output.hpp"
#include "main/utilities.hpp"

namespace qenc::cli {
namespace {

TEST(CliUtilities, SceneSymbol) {
    // Characters outside ASCII letters and digits become underscores, and those at the ends are
    // dropped: the fifth name turns into "_n_code" and then "n_code". Inner runs such as "a__b"
    // are kept. When nothing is left, the symbol is "scene".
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
    // The extension is compared with its case and taken from the last path component only. A bare
    // ".qenb" counts as a name without an extension, whereas ".b.qenb" has one.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"out.qenb", true},      {"dir/x.y.qenb", true}, {"out.QENB", false}, {".qenb", false},
        {"out.qenb.bak", false}, {"out.", false},        {"out", false},      {"dir.qenb/x", false},
        {"a/.b.qenb", true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(is_bundle_path(path), expected) << path;
}

TEST(CliUtilities, AssetIdList) {
    // An empty list is shown as an em dash, written here as its UTF-8 bytes.
    EXPECT_EQ(asset_id_list({}), "\xe2\x80\x94");
    const std::vector<std::uint32_t> one = {0xABCDEF};
    EXPECT_EQ(asset_id_list(one), "`0x00abcdef`");
    // Ids are padded to eight lower-case hex digits: 300 is 0x12c, so it prints as 0x0000012c.
    const std::vector<std::uint32_t> two = {5, 300};
    EXPECT_EQ(asset_id_list(two), "`0x00000005`, `0x0000012c`");
}

TEST(CliUtilities, AbiVersionObject) {
    const nlohmann::json v = abi_version_json(1, 65535);
    EXPECT_TRUE(v["major"].is_number_unsigned());
    // The text ends at the closing brace, with no newline.
    EXPECT_EQ(pretty_json_bytes(v), "{\n  \"major\": 1,\n  \"minor\": 65535\n}");
}

TEST(CliUtilities, Messages) {
    const std::error_code missing(ENOENT, std::generic_category());
    // The system's wording is taken from the error code, since it differs between platforms.
    EXPECT_EQ(path_io_error("b/x.qenb", missing).message, "b/x.qenb: " + missing.message());
    EXPECT_EQ(not_a_file_path("out/..").message, "out/..: not a file path");
    // The sidecar sits beside the scene, with .qsb replaced by .execution.json.
    EXPECT_EQ(requirements_sidecar_path("ui/main.qsb"), std::filesystem::path("ui/main.execution.json"));
    EXPECT_EQ(sidecar_unreadable("ui/main.qsb", "ui/main.execution.json", "gone").message,
              "ui/main.qsb: missing valid requirements sidecar ui/main.execution.json; rebuild the scene with qenc "
              "0.7.0: gone");
    EXPECT_EQ(sidecar_invalid_json("m.qsb", "m.execution.json", "EOF").message,
              "m.qsb: invalid requirements sidecar m.execution.json; rebuild the scene with qenc 0.7.0: EOF");
    // With no scene path passed, the sidecar's own path serves as the prefix and appears again in
    // the text.
    EXPECT_EQ(sidecar_missing_requirements("m.execution.json").message,
              "m.execution.json: missing requirements in m.execution.json; rebuild the scene with qenc 0.7.0");
    EXPECT_EQ(sidecar_invalid_requirements("m.execution.json", "bad").message,
              "m.execution.json: invalid requirements in m.execution.json; rebuild the scene with qenc 0.7.0: bad");
    EXPECT_EQ(catalog_misses_font("apps/a.qenb", 0x2a).message, "apps/a.qenb: catalog misses font 0x0000002a");
}

}  // namespace
}  // namespace qenc::cli
