#pragma once
// The error of the external asset export: every refusal of a manifest, an
// asset or the package, and the image, container, file and JSON failures met
// on the way. `message` is the text the driver prints; only the payload
// fields of the error's kind are meaningful.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "binary/container.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "format/spec.hpp"
#include "image/error.hpp"

namespace qenc::assets {

enum class AssetErrorKind {
    PixelFormat,          // the profile is neither rgb565 nor rgb888
    Symbol,               // the package symbol is not a C identifier
    Io,                   // a manifest or scene file could not be read
    Json,                 // a manifest or scene file is not valid JSON, or the manifest breaks its schema
    EmptyAssets,          // the manifest lists no asset
    AssetName,            // invalid, duplicate or colliding asset name
    AnimationCodec,       // animation_codec is none of the three names
    MaxFps,               // max_fps above 120
    Quality,              // quality outside 1..100
    TargetLookup,         // the target names no Image, or several
    TargetWidth,          // requested width differs from the placeholder's
    TargetHeight,         // requested height differs from the placeholder's
    NoFrames,             // the encoder returned no resource
    TooManyMembers,       // more than 65535 members
    PlaceholderMismatch,  // a resource differs from its placeholder's pixel format or alpha mode
    Image,                // an encoding, decoding or capability failure
    Binary,               // the bundle writer failed
    Format,               // a lookup in the format table failed
};

struct AssetError : ModuleError<AssetErrorKind>, FromLowerLayers<AssetError> {
    using ModuleError::ModuleError;

    std::filesystem::path path;             // Io, Json, EmptyAssets: the file; TargetLookup: the scene
    std::string name;                       // the asset's name, where one is involved
    std::string target;                     // TargetLookup: the image text
    std::uint32_t requested = 0;            // TargetWidth, TargetHeight
    std::uint32_t placeholder = 0;          // TargetWidth, TargetHeight
    std::optional<files::IoError> io;       // Io
    std::optional<image::ImageError> image;  // Image
    std::optional<binary::BinaryError> binary;  // Binary
    std::optional<format::FormatError> format;  // Format

    static AssetError pixel_format();
    static AssetError symbol();
    // "cannot read {path}: {os text}".
    static AssetError io_error(std::filesystem::path path, files::IoError source);
    // "{path}: {problem}" for the reader's or the manifest schema's problem.
    static AssetError json_error(std::filesystem::path path, std::string problem);
    // "{manifest}: assets must not be empty".
    static AssetError empty_assets(std::filesystem::path manifest);
    // The name in its quoted form: it comes from the manifest unchecked.
    static AssetError asset_name(std::string name);
    static AssetError animation_codec();
    static AssetError max_fps();
    static AssetError quality();
    // The target text in its quoted form, as it comes from the manifest.
    static AssetError target_lookup(std::string name, std::string target, std::filesystem::path scene);
    static AssetError target_width(std::string name, std::uint32_t requested, std::uint32_t placeholder);
    static AssetError target_height(std::string name, std::uint32_t requested, std::uint32_t placeholder);
    static AssetError no_frames(std::string name);
    static AssetError too_many_members();
    static AssetError placeholder_mismatch(std::string name);
    // The image error's own text and cause.
    static AssetError from_image(image::ImageError error);
};

// The variant name, e.g. "AssetName" (for tests and debug output).
std::string_view asset_error_kind_name(AssetErrorKind kind) noexcept;

}  // namespace qenc::assets
