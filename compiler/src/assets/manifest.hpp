#pragma once
// The asset-package manifest: a strict JSON document listing the images and
// animations of an external asset package, read into typed records (a key
// not listed, a repeated key, a missing required key, a value of the wrong
// type or out of its integer range is refused with a message naming the
// key), and the rules that resolve each entry into encoding parameters.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "assets/error.hpp"
#include "core/files.hpp"
#include "profile/profile.hpp"

namespace qenc::assets {

// The default `codec` of an asset. ("auto" itself is a keyword in C++.)
inline constexpr std::string_view auto_codec = "auto";

// The Image object an asset replaces at run time.
struct TargetHint {
    std::string scene;  // scene document, relative to the manifest's folder
    std::string image;  // `name` or `bind` of one Image object in it

    bool operator==(const TargetHint&) const = default;
};

struct Asset {
    std::string name;  // C identifier; its CRC-32 is the asset id
    std::string src;   // source image, relative to the manifest's folder
    std::optional<std::uint16_t> width;
    std::optional<std::uint16_t> height;
    std::optional<TargetHint> target;
    std::string codec = std::string(auto_codec);
    std::optional<std::uint8_t> quality;
    std::optional<std::string> animation_codec;
    std::uint16_t max_fps = 0;

    bool operator==(const Asset&) const = default;
};

struct Manifest {
    std::vector<Asset> assets;  // package order

    bool operator==(const Manifest&) const = default;
};

// The typed reading of a parsed manifest. A problem is returned as text that
// names the key and its place, e.g. "assets[1]: unknown field `format`, ...".
std::expected<Manifest, std::string> manifest_from_json(const nlohmann::json& document);

// Parses the text (repeated keys refused) and reads it; JSON and schema
// problems are Json errors prefixed with `path`, as is "assets must not be
// empty" for an empty asset list. A `src` or `scene` holding NUL is refused
// naming its key.
std::expected<Manifest, AssetError> parse_manifest(std::string_view text, const std::filesystem::path& path);

// Reads the manifest file (or, as `streams` allows, the stream a name of
// the process's own descriptor leads to), then parse_manifest.
std::expected<Manifest, AssetError> read_manifest(const std::filesystem::path& path,
                                                  files::Streams streams = files::Streams::Refused);

// Not empty, first character an ASCII letter or "_", the rest ASCII letters,
// digits or "_".
bool is_c_identifier(std::string_view text) noexcept;

// The checks made before any asset is read: an rgb565 or rgb888 profile and
// a package symbol that is a C identifier.
std::expected<void, AssetError> check_package(const profile::Profile& profile, std::string_view symbol);

// The folder that manifest paths are relative to: the manifest's parent, or
// "." when the path has none, and for a stream named as one of the
// process's own descriptors, which has no folder of its own.
std::filesystem::path base_directory(const std::filesystem::path& manifest_path);

// The pixel format and alpha mode codes every resource of an asset must
// match when its target placeholder dictates them.
struct PlaceholderFormat {
    std::uint8_t pixel_format = 0;
    std::uint8_t alpha_mode = 0;

    bool operator==(const PlaceholderFormat&) const = default;
};

// One manifest entry ready for encoding.
struct ResolvedAsset {
    std::string name;
    std::uint32_t id = 0;  // CRC-32 of the name's bytes
    std::filesystem::path source;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t quality = 0;
    std::string codec;
    std::optional<std::string> animation_codec;
    std::uint16_t max_fps = 0;
    std::optional<PlaceholderFormat> placeholder;
};

// What resolution keeps from one asset to the next of a manifest.
struct ResolveState {
    std::set<std::uint32_t> asset_ids;      // ids taken by earlier assets
    std::vector<std::string> dependencies;  // source and scene paths, in order, repeats kept
};

// Resolves one entry: name and id, animation codec, frame-rate cap, source
// path (recorded as a dependency), quality, size (the source's natural size
// unless given, or the target placeholder's), and the placeholder's format,
// which is found by encoding the placeholder image losslessly.
std::expected<ResolvedAsset, AssetError> resolve_asset(const profile::Profile& profile,
                                                       const std::filesystem::path& base_dir, const Asset& asset,
                                                       ResolveState& state);

// Appends every object below `value` (itself included) whose "type" is
// "image" in any ASCII case and whose "name" or "bind" is exactly `target`,
// walking arrays in order and objects in key order, into matches found
// inside a match too.
void collect_target_images(const nlohmann::json& value, std::string_view target,
                           std::vector<const nlohmann::json*>& out);

}  // namespace qenc::assets
