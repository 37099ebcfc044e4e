#include "image/error.hpp"

#include <utility>

#include <fmt/format.h>


namespace qenc::image {

namespace {

ImageError make(ImageErrorKind kind, std::string message) { return ImageError(kind, std::move(message)); }

}  // namespace

ImageError ImageError::vector(std::string message) {
    ImageError e = make(ImageErrorKind::Vector, fmt::format("vector image: {}", message));
    e.vector_message = std::move(message);
    return e;
}

ImageError ImageError::opacity_bake_unsupported(std::filesystem::path path, std::uint8_t opacity, std::string reason) {
    // The opacity comes first in the text although the record holds the path first.
    ImageError e = make(ImageErrorKind::OpacityBakeUnsupported,
                        fmt::format("cannot bake opacity {} into image {}: {}", opacity, display_path(path), reason));
    e.path = std::move(path);
    e.opacity = opacity;
    e.reason = std::move(reason);
    return e;
}

ImageError ImageError::io_error(std::filesystem::path path, files::IoError source) {
    ImageError e = make(ImageErrorKind::Io, fmt::format("cannot read image {}: {}", display_path(path), source.message));
    e.cause = cause_text(source.message);
    e.path = std::move(path);
    e.io = std::move(source);
    return e;
}

ImageError ImageError::decode_error(std::filesystem::path path, DecodeError source) {
    ImageError e =
        make(ImageErrorKind::Decode, fmt::format("cannot decode image {}: {}", display_path(path), source.message));
    e.cause = cause_text(source.message);
    e.path = std::move(path);
    e.decode = std::move(source);
    return e;
}

ImageError ImageError::zero_size(std::filesystem::path path) {
    ImageError e = make(ImageErrorKind::ZeroSize, fmt::format("{}: zero target size", display_path(path)));
    e.path = std::move(path);
    return e;
}

ImageError ImageError::size_range(std::filesystem::path path) {
    ImageError e = make(ImageErrorKind::SizeRange, fmt::format("{}: target size exceeds u16", display_path(path)));
    e.path = std::move(path);
    return e;
}

ImageError ImageError::animation_budget(std::filesystem::path path, std::uint32_t required, std::uint32_t budget) {
    ImageError e = make(ImageErrorKind::AnimationBudget,
                        fmt::format("animation {} needs {} frame bytes, exceeding profile budget {}",
                                    display_path(path), required, budget));
    e.path = std::move(path);
    e.required = required;
    e.budget = budget;
    return e;
}

ImageError ImageError::duplicate_resource(std::uint32_t resource_id) {
    ImageError e = make(ImageErrorKind::DuplicateResource, fmt::format("duplicate image resource_id {}", resource_id));
    e.resource_id = resource_id;
    return e;
}

ImageError ImageError::empty_resource_list() {
    return make(ImageErrorKind::EmptyResourceList, "resource list must not be empty");
}

ImageError ImageError::malformed_qrb() {
    return make(ImageErrorKind::MalformedQrb, "cannot merge QRB resources: malformed container");
}

ImageError ImageError::merge_conflict(std::uint32_t resource_id) {
    ImageError e = make(ImageErrorKind::MergeConflict,
                        fmt::format("cannot merge QRB resources: conflicting resource_id {}", resource_id));
    e.resource_id = resource_id;
    return e;
}

ImageError ImageError::unsupported_codec(std::string board, std::string codec, std::uint32_t resource_id) {
    ImageError e = make(ImageErrorKind::UnsupportedCodec,
                        fmt::format("target {} does not support codec {} (resource {})", board, codec, resource_id));
    e.board = std::move(board);
    e.codec = std::move(codec);
    e.resource_id = resource_id;
    return e;
}

ImageError ImageError::invalid_cache_policy(std::string policy, std::string codec) {
    ImageError e = make(ImageErrorKind::InvalidCachePolicy,
                        fmt::format("cache_policy {} is incompatible with codec {}", policy, codec));
    e.policy = std::move(policy);
    e.codec = std::move(codec);
    return e;
}

ImageError ImageError::animation_cache_policy() {
    return make(ImageErrorKind::AnimationCachePolicy,
                "compiled animations use a persistent frame buffer; cache_policy does not apply");
}

ImageError ImageError::animation_store_scale() {
    return make(ImageErrorKind::AnimationStoreScale, "store_scale is not supported for compiled animations");
}

ImageError ImageError::animation_dim() {
    return make(ImageErrorKind::AnimationDim,
                "pressed_dim requires a static image; supply pressed_image for animations");
}

ImageError ImageError::overlay_store_scale() {
    return make(ImageErrorKind::OverlayStoreScale,
                "store_scale requires a compressed raster codec; the ARGB8888 overlay profile stores native pixels "
                "only");
}

ImageError ImageError::unsupported_alpha_mode(std::string board, std::string alpha_mode, std::uint32_t resource_id) {
    ImageError e =
        make(ImageErrorKind::UnsupportedAlphaMode,
             fmt::format("target {} does not support alpha mode {} (resource {})", board, alpha_mode, resource_id));
    e.board = std::move(board);
    e.alpha_mode = std::move(alpha_mode);
    e.resource_id = resource_id;
    return e;
}

ImageError ImageError::unsupported_animation_codec(std::string board, std::string required,
                                                   std::uint32_t resource_id) {
    ImageError e = make(ImageErrorKind::UnsupportedAnimationCodec,
                        fmt::format("animation frames are JPEG but target {} does not support codec {} (resource {})",
                                    board, required, resource_id));
    e.board = std::move(board);
    e.required_codec = std::move(required);
    e.resource_id = resource_id;
    return e;
}

ImageError ImageError::jpeg_encode(std::string detail) {
    ImageError e = make(ImageErrorKind::JpegEncode, "JPEG encoding should not fail for valid RGB data");
    e.cause = cause_text(detail);
    e.detail = std::move(detail);
    return e;
}

std::string_view image_error_kind_name(ImageErrorKind kind) noexcept {
    switch (kind) {
        case ImageErrorKind::Vector: return "Vector";
        case ImageErrorKind::OpacityBakeUnsupported: return "OpacityBakeUnsupported";
        case ImageErrorKind::Io: return "Io";
        case ImageErrorKind::Decode: return "Decode";
        case ImageErrorKind::ZeroSize: return "ZeroSize";
        case ImageErrorKind::SizeRange: return "SizeRange";
        case ImageErrorKind::AnimationBudget: return "AnimationBudget";
        case ImageErrorKind::DuplicateResource: return "DuplicateResource";
        case ImageErrorKind::EmptyResourceList: return "EmptyResourceList";
        case ImageErrorKind::MalformedQrb: return "MalformedQrb";
        case ImageErrorKind::MergeConflict: return "MergeConflict";
        case ImageErrorKind::Format: return "Format";
        case ImageErrorKind::Binary: return "Binary";
        case ImageErrorKind::UnsupportedCodec: return "UnsupportedCodec";
        case ImageErrorKind::InvalidCachePolicy: return "InvalidCachePolicy";
        case ImageErrorKind::AnimationCachePolicy: return "AnimationCachePolicy";
        case ImageErrorKind::AnimationStoreScale: return "AnimationStoreScale";
        case ImageErrorKind::AnimationDim: return "AnimationDim";
        case ImageErrorKind::OverlayStoreScale: return "OverlayStoreScale";
        case ImageErrorKind::UnsupportedAlphaMode: return "UnsupportedAlphaMode";
        case ImageErrorKind::UnsupportedAnimationCodec: return "UnsupportedAnimationCodec";
        case ImageErrorKind::JpegEncode: return "JpegEncode";
    }
    return "Unknown";
}

}  // namespace qenc::image
