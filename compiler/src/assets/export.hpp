#pragma once
// The external asset package: a bundle whose members are resource blobs of
// one encoded image or animation frame each, the C header that names every
// asset for the application, and the list of files the package was built
// from. Everything is built in memory; the caller decides what is written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/error.hpp"
#include "core/files.hpp"
#include "profile/profile.hpp"

namespace qenc::assets {

struct AssetPackage {
    std::vector<std::uint8_t> bundle;
    std::string header;
    // Per asset in manifest order: its source path, then its target scene
    // path when it has one; repeats kept. Every file the export reads is
    // noted where it is read (core/read_record.hpp), for a caller's
    // dependency file and the inputs no output may replace.
    std::vector<std::string> dependencies;
};

// One asset as the header names it.
struct AssetRef {
    std::string name;
    std::uint32_t id = 0;            // CRC-32 of the name
    std::uint32_t first_member = 0;  // index of its first member in the bundle
    std::uint32_t member_count = 0;

    bool operator==(const AssetRef&) const = default;
};

// The most members one package can hold (member ids are u16).
inline constexpr std::uint32_t kMaxPackageMembers = 65535;

// The header text: the open function of the package, whose check value is
// `open_check`, then one reference constant per asset.
std::string header_text(std::string_view symbol, std::uint32_t open_check, std::span<const AssetRef> assets);

// Builds the package described by the manifest for the target profile, the
// header's identifiers prefixed with `symbol`. Any failure leaves nothing.
// `manifest_streams`: whether the manifest may be one of the process's own
// streams (only for a path given on the command line), whose files are
// found from the working folder. (Named export_package: "export" is a
// keyword in C++.)
std::expected<AssetPackage, AssetError> export_package(const std::filesystem::path& manifest,
                                                       const profile::Profile& profile, std::string_view symbol,
                                                       files::Streams manifest_streams = files::Streams::Refused);

}  // namespace qenc::assets
