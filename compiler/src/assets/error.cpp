#include "assets/error.hpp"

#include <utility>

#include <fmt/format.h>

#include "unicode/text.hpp"

namespace qenc::assets {

namespace {

AssetError make(AssetErrorKind kind, std::string message) { return AssetError(kind, std::move(message)); }

}  // namespace

AssetError AssetError::pixel_format() {
    return make(AssetErrorKind::PixelFormat, "external assets require an RGB565 or RGB888 scene profile");
}

AssetError AssetError::symbol() { return make(AssetErrorKind::Symbol, "asset symbol must be a C identifier"); }

AssetError AssetError::io_error(std::filesystem::path path, files::IoError source) {
    AssetError e = make(AssetErrorKind::Io,
                        fmt::format("cannot read {}: {}", files::display_path(path), source.message));
    e.cause = cause_text(source.message);
    e.path = std::move(path);
    e.io = std::move(source);
    return e;
}

AssetError AssetError::json_error(std::filesystem::path path, std::string problem) {
    AssetError e = make(AssetErrorKind::Json, fmt::format("{}: {}", files::display_path(path), problem));
    e.path = std::move(path);
    return e;
}

AssetError AssetError::empty_assets(std::filesystem::path manifest) {
    AssetError e = make(AssetErrorKind::EmptyAssets, files::path_message(manifest, "assets must not be empty"));
    e.path = std::move(manifest);
    return e;
}

AssetError AssetError::asset_name(std::string name) {
    AssetError e = make(AssetErrorKind::AssetName,
                        fmt::format("invalid, duplicate or colliding asset name (open is reserved): {}",
                                    text::quoted(name)));
    e.name = std::move(name);
    return e;
}

AssetError AssetError::animation_codec() {
    return make(AssetErrorKind::AnimationCodec, "animation_codec must be lossless, jpeg or hardware_jpeg");
}

AssetError AssetError::max_fps() { return make(AssetErrorKind::MaxFps, "max_fps must be 0 (uncapped) or 1..120"); }

AssetError AssetError::quality() { return make(AssetErrorKind::Quality, "quality must be 1..100"); }

AssetError AssetError::target_lookup(std::string name, std::string target, std::filesystem::path scene) {
    AssetError e = make(AssetErrorKind::TargetLookup,
                        fmt::format("asset {}: target {} must identify exactly one Image in {}", name,
                                    text::quoted(target), files::display_path(scene)));
    e.name = std::move(name);
    e.target = std::move(target);
    e.path = std::move(scene);
    return e;
}

AssetError AssetError::target_width(std::string name, std::uint32_t requested, std::uint32_t placeholder) {
    AssetError e = make(AssetErrorKind::TargetWidth, fmt::format("asset {}: width {} does not match target width {}",
                                                                 name, requested, placeholder));
    e.name = std::move(name);
    e.requested = requested;
    e.placeholder = placeholder;
    return e;
}

AssetError AssetError::target_height(std::string name, std::uint32_t requested, std::uint32_t placeholder) {
    AssetError e = make(AssetErrorKind::TargetHeight,
                        fmt::format("asset {}: height {} does not match target height {}", name, requested,
                                    placeholder));
    e.name = std::move(name);
    e.requested = requested;
    e.placeholder = placeholder;
    return e;
}

AssetError AssetError::no_frames(std::string name) {
    AssetError e = make(AssetErrorKind::NoFrames, fmt::format("asset {} has no frames", name));
    e.name = std::move(name);
    return e;
}

AssetError AssetError::too_many_members() {
    return make(AssetErrorKind::TooManyMembers,
                "asset package exceeds 65535 frame members; split it into multiple packages");
}

AssetError AssetError::placeholder_mismatch(std::string name) {
    AssetError e = make(AssetErrorKind::PlaceholderMismatch,
                        fmt::format("asset {}: transparency/pixel format does not match its target placeholder; use "
                                    "a matching placeholder",
                                    name));
    e.name = std::move(name);
    return e;
}

AssetError AssetError::from_image(image::ImageError error) {
    return passed_through(AssetErrorKind::Image, &AssetError::image, std::move(error));
}

std::string_view asset_error_kind_name(AssetErrorKind kind) noexcept {
    switch (kind) {
        case AssetErrorKind::PixelFormat: return "PixelFormat";
        case AssetErrorKind::Symbol: return "Symbol";
        case AssetErrorKind::Io: return "Io";
        case AssetErrorKind::Json: return "Json";
        case AssetErrorKind::EmptyAssets: return "EmptyAssets";
        case AssetErrorKind::AssetName: return "AssetName";
        case AssetErrorKind::AnimationCodec: return "AnimationCodec";
        case AssetErrorKind::MaxFps: return "MaxFps";
        case AssetErrorKind::Quality: return "Quality";
        case AssetErrorKind::TargetLookup: return "TargetLookup";
        case AssetErrorKind::TargetWidth: return "TargetWidth";
        case AssetErrorKind::TargetHeight: return "TargetHeight";
        case AssetErrorKind::NoFrames: return "NoFrames";
        case AssetErrorKind::TooManyMembers: return "TooManyMembers";
        case AssetErrorKind::PlaceholderMismatch: return "PlaceholderMismatch";
        case AssetErrorKind::Image: return "Image";
        case AssetErrorKind::Binary: return "Binary";
        case AssetErrorKind::Format: return "Format";
    }
    return "Unknown";
}

}  // namespace qenc::assets
