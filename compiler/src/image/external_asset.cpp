/*
 * Turns one source file into finished resources according to a codec name. The name is checked
 * first, then the file is read and its bytes decide the route: animated data is decoded to frames,
 * encoded as one animation and split into a resource per frame, while a still image goes either to
 * the automatic selection or to one fixed codec. Both routes return a vector, so callers handle
 * them alike, and the first failure ends the work and is passed up as an ImageError.
 */
#include "image/external_asset.hpp"

#include <array>
#include <span>
#include <utility>

#include "image/anim_decode.hpp"
#include "image/anim_encode.hpp"
#include "image/decode.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_full.hpp"

namespace qenc::image {

namespace {

// Stands in the board field of UnsupportedCodec, since the refusal comes from the list of names
// below and not from a target's abilities.
constexpr std::string_view kBoard = "external assets";

// The accepted names, compared exactly and with case, so "JPEG" is refused. A name added here also
// needs a branch in explicit_codec or in the selection test of encode_external_asset; otherwise a
// still image given that name is silently coded as QOI.
constexpr std::array<std::string_view, 12> kCodecs{"auto", "size",     "speed", "store",    "raw",   "qoi",
                                                   "lossless", "rle16", "rle16_a8", "rle32", "jpeg", "hardware_jpeg"};

// The automatic configuration of the profile with the asset's quality.
AutoCodecConfig asset_config(const profile::Profile& profile, std::uint8_t quality, ImageCodecMode mode) {
    // The profile supplies all settings first; the two assignments after it must follow, or the
    // asset's quality and mode would be overwritten.
    AutoCodecConfig config = AutoCodecConfig::from_profile(profile);
    config.jpeg_quality = quality;
    config.mode = mode;
    return config;
}

// The explicit codec a still asset's codec name asks for.
ImageCodec explicit_codec(std::string_view codec, const profile::Profile& profile, std::uint8_t quality) {
    if (codec == "store" || codec == "raw") return ImageCodec{ImageCodecKind::Store};
    if (codec == "rle16") return ImageCodec{ImageCodecKind::Rle16};
    if (codec == "rle16_a8") return ImageCodec{ImageCodecKind::Rle16A8};
    if (codec == "rle32") return ImageCodec{ImageCodecKind::Rle32};
    if (codec == "jpeg") return ImageCodec::jpeg(quality);
    // Falls back to QOI on a profile without hardware JPEG instead of failing: quality 85 gives
    // JPEG at 85 with the hardware, and QOI, which ignores the quality, without it.
    if (codec == "hardware_jpeg") {
        return profile.hardware_jpeg ? ImageCodec::jpeg(quality) : ImageCodec{ImageCodecKind::Qoi};
    }
    return ImageCodec{ImageCodecKind::Qoi};  // "qoi", "lossless"
}

// An animated source: frames at the asset's size, coded as QOI patches or
// JPEG frames, then cut into one resource per frame.
std::expected<std::vector<EncodedImage>, ImageError> encode_animated(
    const std::filesystem::path& source, std::span<const std::uint8_t> bytes, std::uint32_t width,
    std::uint32_t height, const profile::Profile& profile, std::string_view codec, std::uint8_t quality,
    std::uint16_t max_fps, std::optional<std::string_view> animation_codec, bool jpeg) {
    // Zero is tested before the range, so 0 x 70000 reports ZeroSize and not SizeRange.
    if (width == 0 || height == 0) return std::unexpected(ImageError::zero_size(source));
    if (width > 65535 || height > 65535) return std::unexpected(ImageError::size_range(source));
    // The casts lose nothing only because of the range check above; 65536 would otherwise wrap to
    // 0.
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);

    // An explicit animation codec fixes the coding; otherwise the selection
    // codecs let the mode weigh JPEG frames against patches.
    ImageCodecMode mode = ImageCodecMode::Default;
    // With codec "size" and no animation codec the mode becomes Size; with "qoi", or with any
    // animation codec given, it stays Default and the jpeg flag carries the choice.
    if (!animation_codec) {
        if (codec == "auto") mode = profile.image_codec;
        if (codec == "size") mode = ImageCodecMode::Size;
        if (codec == "speed") mode = ImageCodecMode::Speed;
    }
    const AutoCodecConfig config = asset_config(profile, quality, mode);

    // The frame budget is checked while the frames are decoded, so an
    // animation that cannot fit is refused before its frames cost anything.
    auto collected = collect_animation_frames(bytes, w, h, source, max_fps,
                                              AnimationFrameBudget{profile.pixel_format,
                                                                   profile.animation_frame_budget_bytes});
    if (!collected) return std::unexpected(std::move(collected.error()));
    // The loop count found while collecting is handed on with the frames, and jpeg is the decision
    // already made by encode_external_asset.
    auto animation = encode_animation_resource(collected->frames, w, h, profile.pixel_format,
                                               collected->loop_count, source, jpeg, quality, mode, config);
    if (!animation) return std::unexpected(std::move(animation.error()));
    return split_animation_frames(*animation);
}

}  // namespace

bool is_external_asset_codec(std::string_view codec) noexcept {
    for (std::string_view c : kCodecs) {
        if (c == codec) return true;
    }
    return false;
}

std::expected<std::vector<EncodedImage>, ImageError> encode_external_asset(
    const std::filesystem::path& source, std::uint32_t width, std::uint32_t height,
    const profile::Profile& profile, std::string_view codec, std::uint8_t quality, std::uint16_t max_fps,
    std::optional<std::string_view> animation_codec) {
    // Refused before any file access, so an unknown name is reported even when the source is
    // missing. Resource 0 is a placeholder, as no id is known here.
    if (!is_external_asset_codec(codec)) {
        return std::unexpected(ImageError::unsupported_codec(std::string(kBoard), std::string(codec), 0));
    }
    auto bytes = read_image_file(source);
    if (!bytes) return std::unexpected(ImageError::io_error(source, std::move(bytes.error())));

    // Matters for animations only; still images choose their codec further down. "hardware_jpeg"
    // counts as JPEG only if the profile has the hardware.
    bool jpeg = codec == "jpeg" || (codec == "hardware_jpeg" && profile.hardware_jpeg);
    if (animation_codec) {
        // Replaces the value above instead of adding to it: codec "jpeg" with animation codec
        // "qoi" ends with jpeg false.
        jpeg = *animation_codec == "jpeg" || (*animation_codec == "hardware_jpeg" && profile.hardware_jpeg);
    }
    // Decided by the content of the file, not by its extension or the codec name.
    if (is_animated_image(*bytes)) {
        return encode_animated(source, *bytes, width, height, profile, codec, quality, max_fps,
                               animation_codec, jpeg);
    }

    if (codec == "auto" || codec == "size" || codec == "speed") {
        // "auto" is the remaining case and takes the mode the profile prefers.
        const ImageCodecMode mode = codec == "size"    ? ImageCodecMode::Size
                                    : codec == "speed" ? ImageCodecMode::Speed
                                                       : profile.image_codec;
        auto encoded = encode_image_auto(source, width, height, profile.pixel_format,
                                         asset_config(profile, quality, mode), profile.stride_alignment);
        if (!encoded) return std::unexpected(std::move(encoded.error()));
        return std::vector<EncodedImage>{std::move(*encoded)};
    }
    // The neutral values 1.0, 255 and 0 mean full scale, unchanged opacity and no darkening. The
    // empty cache policy leaves the choice to the encoder, which goes by the codec.
    auto encoded = encode_image_full(source, width, height, 1.0, profile.pixel_format,
                                     explicit_codec(codec, profile, quality), std::nullopt, profile.stride_alignment,
                                     profile.hardware_jpeg, 255, 0);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    return std::vector<EncodedImage>{std::move(*encoded)};
}

}  // namespace qenc::image
