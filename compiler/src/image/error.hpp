#pragma once
// The one error of the image module: every image, animation, resource-blob,
// vector and capability failure is one of its kinds, and `message` is the
// text users see. Only the payload fields of the error's kind are meaningful.
// `cause` carries the error source for the printed cause chain: the I/O
// error of Io, the decoder's error of Decode, the wrapped error's own cause
// for Format and Binary, nothing for the other kinds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "binary/container.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "format/spec.hpp"

namespace qenc::image {

// Declaration order is part of the interface (kinds are compared and listed by it).
enum class ImageErrorKind {
    Vector,
    OpacityBakeUnsupported,
    Io,
    Decode,
    ZeroSize,
    SizeRange,
    AnimationBudget,
    DuplicateResource,
    EmptyResourceList,
    MalformedQrb,
    MergeConflict,
    Format,
    Binary,
    UnsupportedCodec,
    InvalidCachePolicy,
    AnimationCachePolicy,
    AnimationStoreScale,
    AnimationDim,
    OverlayStoreScale,
    UnsupportedAlphaMode,
    UnsupportedAnimationCodec,
    // The baseline JPEG encoder refused its input or failed inside the
    // library. Callers only hand it non-empty images of matching size, so
    // this marks a programming error rather than bad user input.
    JpegEncode,
};

// A raster decoder failure: unknown format, corrupt or truncated data,
// dimensions beyond the decoder's limits.
struct DecodeError {
    std::string message;  // display text, e.g. "PNG: truncated image data"
};

struct ImageError : ModuleError<ImageErrorKind>, FromLowerLayers<ImageError> {
    using ModuleError::ModuleError;

    std::filesystem::path path;  // OpacityBakeUnsupported, Io, Decode, ZeroSize, SizeRange, AnimationBudget
    std::string vector_message;  // Vector
    std::uint8_t opacity = 0;    // OpacityBakeUnsupported
    std::string reason;          // OpacityBakeUnsupported
    std::optional<files::IoError> io;        // Io
    std::optional<DecodeError> decode;       // Decode
    std::uint32_t required = 0;              // AnimationBudget: frame bytes needed
    std::uint32_t budget = 0;                // AnimationBudget
    std::uint32_t resource_id = 0;           // DuplicateResource, MergeConflict, Unsupported*
    std::optional<format::FormatError> format;  // Format
    std::optional<binary::BinaryError> binary;  // Binary
    std::string board;                       // UnsupportedCodec, UnsupportedAlphaMode, UnsupportedAnimationCodec
    std::string codec;                       // UnsupportedCodec, InvalidCachePolicy
    std::string policy;                      // InvalidCachePolicy
    std::string alpha_mode;                  // UnsupportedAlphaMode
    std::string required_codec;              // UnsupportedAnimationCodec ("required" in its message)
    std::string detail;                      // JpegEncode: what the encoder reported

    static ImageError vector(std::string message);
    static ImageError opacity_bake_unsupported(std::filesystem::path path, std::uint8_t opacity, std::string reason);
    static ImageError io_error(std::filesystem::path path, files::IoError source);
    static ImageError decode_error(std::filesystem::path path, DecodeError source);
    static ImageError zero_size(std::filesystem::path path);
    static ImageError size_range(std::filesystem::path path);
    static ImageError animation_budget(std::filesystem::path path, std::uint32_t required, std::uint32_t budget);
    static ImageError duplicate_resource(std::uint32_t resource_id);
    static ImageError empty_resource_list();
    static ImageError malformed_qrb();
    static ImageError merge_conflict(std::uint32_t resource_id);
    static ImageError unsupported_codec(std::string board, std::string codec, std::uint32_t resource_id);
    static ImageError invalid_cache_policy(std::string policy, std::string codec);
    static ImageError animation_cache_policy();
    static ImageError animation_store_scale();
    static ImageError animation_dim();
    static ImageError overlay_store_scale();
    static ImageError unsupported_alpha_mode(std::string board, std::string alpha_mode, std::uint32_t resource_id);
    static ImageError unsupported_animation_codec(std::string board, std::string required, std::uint32_t resource_id);
    static ImageError jpeg_encode(std::string detail);
};

// The variant name, e.g. "Decode" (for tests and debug output).
std::string_view image_error_kind_name(ImageErrorKind kind) noexcept;

// Image messages show paths in the shared display form.
using files::display_path;

}  // namespace qenc::image
