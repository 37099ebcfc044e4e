/*
 * ScratchDir gives the running test a folder under the system's temporary directory that lives as
 * long as the object, and its write and listing work inside that folder. member_file builds a
 * container's bytes in memory, which a test can store through write, and read_bytes loads a file
 * back whole.
 */
#pragma once
// Test support for the bundle drivers: a private temporary directory and
// real member files built with the container writer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "binary/container.hpp"
#include "format/spec.hpp"

namespace qenc::cli::test {

using Bytes = std::vector<std::uint8_t>;

class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
        // Parameterized tests have slashes in their names, which would otherwise turn the one
        // folder into nested ones.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / ("qenc-cli2-" + std::to_string(::getpid()) + "-" + name);
        // Process ids get reused, so a killed run may have left a folder of this name; its old
        // files would show up in listing.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // With an error_code, remove_all reports a filesystem error instead of throwing, which
        // inside a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would hold the same path, and whichever object died first would delete the folder
    // under the other.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    std::filesystem::path write(std::string_view name, std::string_view text) const {
        const auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::filesystem::path write(std::string_view name, const Bytes& bytes) const {
        return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // Every entry of the directory, sorted, as names relative to it.
    std::vector<std::string> listing() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path_))
            out.push_back(std::filesystem::relative(e.path(), path_).string());
        // Directory iteration has no specified order, so sorting lets tests compare against a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

inline Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A member file of the family at `position`, with one section of `payload`
// bytes so that members differ in size and content.
inline Bytes member_file(format::FamilyPosition position, std::uint32_t profile_id = 0x5150u,
                         std::uint32_t content_id = 0xC0DEu, std::size_t payload = 12) {
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(position);
    binary::ContainerSection section;
    // The cast keeps the low byte: with content_id 0xC0DE the data starts 0xDE, 0xEB, 0xF8, then
    // wraps to 0x05.
    for (std::size_t i = 0; i < payload; ++i) section.data.push_back(static_cast<std::uint8_t>(content_id + i * 13));
    section.count = 1;
    section.section_type = 1;
    const std::vector<binary::ContainerSection> sections{section};
    auto built =
        binary::build_container(spec, family.magic_u32(), format::version_major(family.version),
                                format::version_minor(family.version), profile_id, content_id, sections, false);
    // EXPECT records the failure and carries on, so the return below must still cope with a failed
    // build, giving empty bytes.
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
    return built ? *built : Bytes{};
}

}  // namespace qenc::cli::test
