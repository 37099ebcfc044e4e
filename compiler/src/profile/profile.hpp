#pragma once
// The target profile: the device one compilation serves. A Profile comes only
// out of ProfileBuilder::build, which applies the defaults, checks the values
// in a fixed order (so a user with several mistakes always sees the same one
// first) and derives the target profile id that every member header carries.
// Three producers fill builders: Profile::load (a YAML profile file),
// Profile::from_platform (a SoC name and capability flags) and
// Profile::default_host.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/files.hpp"
#include "json/json.hpp"
#include "profile/yaml.hpp"

namespace qenc::profile {

enum class PixelFormat : std::uint8_t { Rgb565 = 0, Rgb888 = 1, Argb8888 = 2 };

// "rgb565", "rgb888", "argb8888".
std::string_view pixel_format_name(PixelFormat format) noexcept;
// "RGB565", "RGB888", "ARGB8888".
std::string_view pixel_format_upper_name(PixelFormat format) noexcept;

enum class ImageCodecMode : std::uint8_t { Default = 0, Auto = 1, Speed = 2, Size = 3 };

// "default", "auto", "speed", "size".
std::string_view image_codec_mode_name(ImageCodecMode mode) noexcept;

// An optional JSON document with value semantics, usable like
// std::optional<json::Value> while this header needs only the forward
// declaration of the JSON type. Copies are deep.
class OptionalJson {
public:
    OptionalJson() noexcept;
    OptionalJson(std::nullopt_t) noexcept;
    explicit OptionalJson(json::Value value);
    OptionalJson(const OptionalJson& other);
    OptionalJson(OptionalJson&& other) noexcept;
    OptionalJson& operator=(const OptionalJson& other);
    OptionalJson& operator=(OptionalJson&& other) noexcept;
    ~OptionalJson();

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    // Undefined when empty, as with std::optional.
    const json::Value& operator*() const noexcept { return *value_; }
    json::Value& operator*() noexcept { return *value_; }
    const json::Value* operator->() const noexcept { return value_.get(); }
    json::Value* operator->() noexcept { return value_.get(); }

    json::Value& emplace(json::Value value);
    void reset() noexcept;

    friend bool operator==(const OptionalJson& a, const OptionalJson& b);

private:
    std::unique_ptr<json::Value> value_;
};

enum class ProfileErrorKind : std::uint8_t { Io, Yaml, Json, Validation };

// The error of every profile operation. Io, Yaml and Json display the file's
// path and the wrapped reader's own text ("{path}: {text}"); Validation
// displays its message alone.
struct ProfileError : ModuleError<ProfileErrorKind> {
    using ModuleError::ModuleError;

    std::optional<files::IoError> io;         // kind Io
    std::optional<yaml::ParseError> yaml;     // kind Yaml
    std::optional<json::ParseError> json;     // kind Json

    static ProfileError from_io(const std::filesystem::path& path, files::IoError error);
    static ProfileError from_yaml(const std::filesystem::path& path, yaml::ParseError error);
    static ProfileError from_json(const std::filesystem::path& path, json::ParseError error);
    static ProfileError validation(std::string message);
};

class ProfileBuilder;

struct Profile {
    std::string name;
    std::string pixel_format_name;
    OptionalJson capability;
    OptionalJson calibration;
    std::uint32_t resource_alignment = 64;
    std::uint32_t stride_alignment = 64;
    std::uint32_t tile_width = 64;   // 0 together with tile_height 0: automatic tile size
    std::uint32_t tile_height = 64;
    std::uint32_t tile_index_min_commands = 16;
    std::uint32_t static_bake_min_commands = 0;
    std::uint32_t image_compress_min_pixels = 0;
    std::uint32_t image_auto_min_pixels = 0;
    std::uint32_t image_auto_min_savings_percent = 0;
    std::uint32_t image_cache_budget_bytes = 0;
    std::uint32_t jpeg_quality = 85;
    std::uint32_t animation_max_players = 4;
    std::uint32_t animation_frame_budget_bytes = 2097152;
    // Depends only on the pixel format, the alignments and the tile size; not
    // recomputed when a stage changes other fields later.
    std::uint32_t target_profile_id = 0;
    bool image_cache_enabled = true;
    bool image_auto_allow_lossy = true;
    bool hardware_jpeg = false;
    bool animation_speed_hardware_jpeg = false;
    PixelFormat pixel_format = PixelFormat::Rgb565;
    ImageCodecMode image_codec = ImageCodecMode::Default;

    // Reads a YAML profile file and the capability and calibration artifacts
    // it names (relative to the file's folder; to the working folder for a
    // profile read from a stream, which `streams` may allow).
    static std::expected<Profile, ProfileError> load(const std::filesystem::path& path,
                                                     files::Streams streams = files::Streams::Refused);
    // As load, with the file's text already read: `path` names the profile in
    // messages and is where the artifacts are found relative to.
    static std::expected<Profile, ProfileError> load_text(const std::filesystem::path& path, std::string_view text);

    // Derives a profile from a SoC target name, a pixel format ("rgb565" or
    // "rgb888") and capability flags.
    static std::expected<Profile, ProfileError> from_platform(std::string_view target, std::string_view pixel_format,
                                                              bool psram, bool software_jpeg, bool hardware_jpeg,
                                                              bool vxa, bool dma2d,
                                                              std::optional<std::uint32_t> image_cache_override);

    // The host profile: every setting at its default. Cannot fail.
    static Profile default_host(PixelFormat format);

private:
    friend class ProfileBuilder;
    Profile() = default;
};

// One optional entry per profile setting; the entry names are the keys of the
// YAML profile file.
class ProfileBuilder {
public:
    std::optional<std::string> name;
    std::optional<std::string> pixel_format;
    std::optional<std::string> image_codec;
    std::optional<std::uint32_t> resource_alignment;
    std::optional<std::uint32_t> stride_alignment;
    std::optional<std::uint32_t> tile_width;
    std::optional<std::uint32_t> tile_height;
    std::optional<std::uint32_t> tile_index_min_commands;
    std::optional<std::uint32_t> static_bake_min_commands;
    std::optional<std::uint32_t> image_compress_min_pixels;
    std::optional<std::uint32_t> image_auto_min_pixels;
    std::optional<std::uint32_t> image_auto_min_savings_percent;
    std::optional<std::uint32_t> image_cache_budget_bytes;
    std::optional<std::uint32_t> jpeg_quality;
    std::optional<std::uint32_t> animation_max_players;
    std::optional<std::uint32_t> animation_frame_budget_bytes;
    OptionalJson capability;
    OptionalJson calibration;
    std::optional<bool> image_cache_enabled;
    std::optional<bool> image_auto_allow_lossy;
    std::optional<bool> hardware_jpeg;
    std::optional<bool> animation_speed_hardware_jpeg;

    // Consumes the builder. Errors are always of kind Validation.
    static std::expected<Profile, ProfileError> build(ProfileBuilder builder);
};

}  // namespace qenc::profile
