/*
 * Turns loosely filled builders into validated profiles and gives the supporting types their
 * behaviour. ProfileBuilder::build is the common gate: profile files, platform settings and the
 * default host profile all pass through it, so defaults and ranges live in one place. It resolves
 * names and defaults first, checks ranges next, and only then fills the Profile and derives its
 * identifier from the settings that shape the layout. OptionalJson owns an optional JSON document
 * with value semantics, and ProfileError pairs a printable message with the underlying error where
 * there is one.
 */
#include "profile/profile.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "core/error_table.hpp"
#include "unicode/text.hpp"
#include "unicode/unicode.hpp"

namespace qenc::profile {

// ProfileBuilder::build parses these same spellings, and Profile::default_host depends on that
// round trip. The return after the switch covers values outside the enumerators.
std::string_view pixel_format_name(PixelFormat format) noexcept {
    switch (format) {
        case PixelFormat::Rgb565: return "rgb565";
        case PixelFormat::Rgb888: return "rgb888";
        case PixelFormat::Argb8888: return "argb8888";
    }
    return "rgb565";
}

// These spellings are part of the text behind target_profile_id, so changing one changes the
// identifier of each profile with that format.
std::string_view pixel_format_upper_name(PixelFormat format) noexcept {
    switch (format) {
        case PixelFormat::Rgb565: return "RGB565";
        case PixelFormat::Rgb888: return "RGB888";
        case PixelFormat::Argb8888: return "ARGB8888";
    }
    return "RGB565";
}

std::string_view image_codec_mode_name(ImageCodecMode mode) noexcept {
    switch (mode) {
        case ImageCodecMode::Default: return "default";
        case ImageCodecMode::Auto: return "auto";
        case ImageCodecMode::Speed: return "speed";
        case ImageCodecMode::Size: return "size";
    }
    return "default";
}

// ---------------------------------------------------------------------------
// OptionalJson

OptionalJson::OptionalJson() noexcept = default;
OptionalJson::OptionalJson(std::nullopt_t) noexcept {}
OptionalJson::OptionalJson(json::Value value) : value_(std::make_unique<json::Value>(std::move(value))) {}
// Copies the document itself, so the two objects never share a value and changing one leaves the
// other alone.
OptionalJson::OptionalJson(const OptionalJson& other)
    : value_(other.value_ ? std::make_unique<json::Value>(*other.value_) : nullptr) {}
OptionalJson::OptionalJson(OptionalJson&& other) noexcept = default;
OptionalJson& OptionalJson::operator=(const OptionalJson& other) {
    // The new copy is complete before the old value is released, so if copying throws, this object
    // keeps what it had.
    if (this != &other) value_ = other.value_ ? std::make_unique<json::Value>(*other.value_) : nullptr;
    return *this;
}
OptionalJson& OptionalJson::operator=(OptionalJson&& other) noexcept = default;
// Destroying the value needs the full json::Value type, which this file includes.
OptionalJson::~OptionalJson() = default;

// Replaces a value already held. The returned reference lasts until the value is replaced, reset
// or destroyed with its owner.
json::Value& OptionalJson::emplace(json::Value value) {
    value_ = std::make_unique<json::Value>(std::move(value));
    return *value_;
}

void OptionalJson::reset() noexcept { value_.reset(); }

bool operator==(const OptionalJson& a, const OptionalJson& b) {
    // Two empty objects are equal. An empty one differs from one that holds a JSON null, because
    // the null is a value.
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
}

// ---------------------------------------------------------------------------
// ProfileError

namespace {

using PK = ProfileErrorKind;

// Validation carries its text whole.
constexpr std::array<ErrorRow<PK>, 4> kProfileErrorRows{{
    {PK::Io, "{}: {}"},
    {PK::Yaml, "{}: {}"},
    {PK::Json, "{}: {}"},
    {PK::Validation, ""},
}};

using ProfileErrors = ErrorTable<ProfileError, kProfileErrorRows>;

}  // namespace

ProfileError ProfileError::from_io(const std::filesystem::path& path, files::IoError error) {
    // The message is formatted before the error is handed on: the object expression is evaluated
    // ahead of the arguments of with(). The two factories below rely on the same order.
    return ProfileErrors::make<PK::Io>(files::display_path(path), error.message)
        .with(&ProfileError::io, std::move(error));
}

ProfileError ProfileError::from_yaml(const std::filesystem::path& path, yaml::ParseError error) {
    return ProfileErrors::make<PK::Yaml>(files::display_path(path), error.message())
        .with(&ProfileError::yaml, std::move(error));
}

ProfileError ProfileError::from_json(const std::filesystem::path& path, json::ParseError error) {
    return ProfileErrors::make<PK::Json>(files::display_path(path), error.message())
        .with(&ProfileError::json, std::move(error));
}

ProfileError ProfileError::validation(std::string message) {
    return ProfileError(ProfileErrorKind::Validation, std::move(message));
}

// ---------------------------------------------------------------------------
// ProfileBuilder::build

std::expected<Profile, ProfileError> ProfileBuilder::build(ProfileBuilder b) {
    // The builder is taken by value, so its strings and documents can be moved into the result at
    // the end. Each failure leaves before a Profile exists.
    auto fail = [](std::string message) { return std::unexpected(ProfileError::validation(std::move(message))); };

    // 1. Pixel format: lower-cased, never trimmed.
    const std::string format_text = unicode::to_lower(b.pixel_format ? std::string_view(*b.pixel_format) : "rgb565");
    PixelFormat format{};
    if (format_text == "argb8888") format = PixelFormat::Argb8888;
    else if (format_text == "rgb565") format = PixelFormat::Rgb565;
    else if (format_text == "rgb888") format = PixelFormat::Rgb888;
    else return fail(fmt::format("unknown pixel format {}; expected rgb565, rgb888 or argb8888", text::quoted(format_text)));

    // 2. Numeric defaults.
    const std::uint32_t resource_alignment = b.resource_alignment.value_or(64);
    const std::uint32_t stride_alignment = b.stride_alignment.value_or(64);
    const std::uint32_t tile_width = b.tile_width.value_or(64);
    const std::uint32_t tile_height = b.tile_height.value_or(64);
    const std::uint32_t savings = b.image_auto_min_savings_percent.value_or(0);
    const std::uint32_t jpeg_quality = b.jpeg_quality.value_or(85);
    const std::uint32_t players = b.animation_max_players.value_or(4);
    const std::uint32_t frame_budget = b.animation_frame_budget_bytes.value_or(2097152);

    // 3. Image-codec mode: exact, case-sensitive.
    const std::string_view codec_text = b.image_codec ? std::string_view(*b.image_codec) : "default";
    ImageCodecMode codec{};
    if (codec_text == "default") codec = ImageCodecMode::Default;
    else if (codec_text == "auto") codec = ImageCodecMode::Auto;
    else if (codec_text == "speed") codec = ImageCodecMode::Speed;
    else if (codec_text == "size") codec = ImageCodecMode::Size;
    else return fail(fmt::format("image_codec must be 'default', 'auto', 'speed' or 'size', got {}", text::quoted(codec_text)));

    // 4. Switches.
    const bool hardware_jpeg = b.hardware_jpeg.value_or(false);
    const bool speed_hw_jpeg = b.animation_speed_hardware_jpeg.value_or(false);
    // Compares the resolved switches, so leaving hardware_jpeg out fails in the same way as
    // writing false.
    if (speed_hw_jpeg && !hardware_jpeg) return fail("animation_speed_hardware_jpeg requires hardware_jpeg: true");

    // 5.-11. Ranges, in this order.
    if (!std::has_single_bit(resource_alignment)) return fail(fmt::format("{} must be a power of two", "resource_alignment"));
    if (!std::has_single_bit(stride_alignment)) return fail(fmt::format("{} must be a power of two", "stride_alignment"));
    // Automatic sizing needs 0 in both dimensions. Width "auto" with no height given becomes 0 and
    // 64, which is not automatic, and 0 then fails the lower bound of 8.
    const bool auto_tiles = tile_width == 0 && tile_height == 0;
    const auto tile_ok = [](std::uint32_t v) { return v >= 8 && v <= 65535; };
    if (!auto_tiles && !(tile_ok(tile_width) && tile_ok(tile_height))) {
        return fail("tile size must be 8..65535 or both dimensions auto");
    }
    if (savings > 100) return fail("image_auto_min_savings_percent must be 0..100");
    if (jpeg_quality < 1 || jpeg_quality > 100) return fail("jpeg_quality must be 1..100");
    if (players < 1 || players > 255) return fail("animation_max_players must be 1..255");
    if (frame_budget == 0) return fail("animation_frame_budget_bytes must be positive");

    // 12.-14. Identity of the layout-relevant settings.
    Profile p;
    p.pixel_format_name = std::string(pixel_format_upper_name(format));
    const std::string tile_text = auto_tiles ? std::string("auto") : fmt::format("{}x{}", tile_width, tile_height);
    // The plain defaults give "RGB565:64:64:64x64", and automatic tiles end in ":auto". The name,
    // budgets and codec settings are left out, so profiles that differ only in those share an
    // identifier. A change to the order, separators or spelling here would alter it for existing
    // profiles.
    const std::string id_text =
        fmt::format("{}:{}:{}:{}", p.pixel_format_name, resource_alignment, stride_alignment, tile_text);
    p.target_profile_id = crc32::of(std::string_view(id_text));

    // 15.-16.
    p.name = b.name ? std::move(*b.name) : fmt::format("host_{}", format_text);
    p.capability = std::move(b.capability);
    p.calibration = std::move(b.calibration);
    p.resource_alignment = resource_alignment;
    p.stride_alignment = stride_alignment;
    p.tile_width = tile_width;
    p.tile_height = tile_height;
    // This setting and the other counts defaulted below have no range check, so the full 32-bit
    // range is accepted, zero included.
    p.tile_index_min_commands = b.tile_index_min_commands.value_or(16);
    p.static_bake_min_commands = b.static_bake_min_commands.value_or(0);
    p.image_compress_min_pixels = b.image_compress_min_pixels.value_or(0);
    p.image_auto_min_pixels = b.image_auto_min_pixels.value_or(0);
    p.image_auto_min_savings_percent = savings;
    p.image_cache_budget_bytes = b.image_cache_budget_bytes.value_or(0);
    p.jpeg_quality = jpeg_quality;
    p.animation_max_players = players;
    p.animation_frame_budget_bytes = frame_budget;
    p.image_cache_enabled = b.image_cache_enabled.value_or(true);
    p.image_auto_allow_lossy = b.image_auto_allow_lossy.value_or(true);
    p.hardware_jpeg = hardware_jpeg;
    p.animation_speed_hardware_jpeg = speed_hw_jpeg;
    p.pixel_format = format;
    p.image_codec = codec;
    return p;
}

Profile Profile::default_host(PixelFormat format) {
    ProfileBuilder b;
    // The namespace qualifier is needed because Profile has a member of the same name, which would
    // hide the free function here.
    b.pixel_format = std::string(profile::pixel_format_name(format));
    auto p = ProfileBuilder::build(std::move(b));
    // Only the pixel format is set, and it comes from a name that build accepts. Reaching this
    // branch would mean that the defaults in build no longer satisfy its own range checks, so
    // there is no error to hand to the caller.
    if (!p) {
        std::fputs("internal error: default host profile is always valid\n", stderr);
        std::abort();
    }
    return std::move(*p);
}

}  // namespace qenc::profile
