/*
 * Reads the encoding keys of one scene object into checked options, and settles related image
 * questions: which field an error belongs to, how translucency is refused, and whether a rotation
 * is kept. The main path, image_cache_options, reads the scale, then the quality, codec and cache
 * policy, and cross-checks them when the scale is below 1. That order matters because the codec
 * choice takes the quality as input and the cross-check needs the other values. On this path a
 * refusal appends one diagnostic to the caller's list and returns none. No state is kept between
 * calls.
 */
#include "widgets/content/image_options.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "lowering/props/lookups.hpp"

namespace qenc::content {

namespace {

using diagnostics::Diagnostic;

// Index 3 with field "codec" gives "$.objects[3].codec".
std::string field_path(std::size_t index, std::string_view field) {
    return fmt::format("$.objects[{}].{}", index, field);
}

// The field name goes both into the path and in as the diagnostic's property, so the two name the
// same key.
void push_field_error(std::string code, std::string message, std::size_t index, std::string_view field,
                      helpers::Diagnostics& out, const helpers::SceneFile& file) {
    helpers::push_object_diagnostic(Diagnostic::error_with(code, std::move(message)), field_path(index, field), field,
                                    {index, out, file});
}

// `quality` when present (also when of the wrong type), else `jpeg_quality`:
// a non-negative integer, clamped to 1..100.
std::optional<std::uint8_t> read_quality(const json::Value& object) {
    const json::Value* value = json::member(object, "quality");
    if (value == nullptr) value = json::member(object, "jpeg_quality");
    if (value == nullptr) return std::nullopt;
    const auto quality = json::as_u64(*value);
    if (!quality) return std::nullopt;
    // The clamp runs on the 64-bit value before the narrowing: 300 becomes 100, where casting
    // first would wrap it to 44. A written 0 becomes 1.
    return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(*quality, 1, 100));
}

struct CodecWord {
    std::string_view word;
    context::ImageCodecChoice codec;
};

// The words that name one codec; "jpeg" and "hardware_jpeg" carry a quality
// and are handled apart.
constexpr std::array<CodecWord, 9> kCodecWords{{
    {"raw", context::kCodecStore},
    {"store", context::kCodecStore},
    {"qoi", context::kCodecQoi},
    {"lossless", context::kCodecQoi},
    {"rle16", context::kCodecRle16},
    {"rle16_a8", context::kCodecRle16A8},
    {"rle32", context::kCodecRle32},
    {"speed", context::kCodecSpeed},
    {"size", context::kCodecSize},
}};

struct CachePolicyWord {
    std::string_view word;
    image::CachePolicy policy;
};

// Two pairs of words are aliases for one policy. The array size is written out, so a new word
// needs the count raised too.
constexpr std::array<CachePolicyWord, 5> kCachePolicyWords{{
    {"mmap_direct", image::CachePolicy::MmapDirect},
    {"mmap", image::CachePolicy::MmapDirect},
    {"decode_lru", image::CachePolicy::DecodeLru},
    {"lru", image::CachePolicy::DecodeLru},
    {"preload", image::CachePolicy::Preload},
}};

// The codec the object names (none: automatic), or the unknown word.
struct CodecRead {
    std::optional<ImageCodecChoice> codec;
    // Set only together with an empty `codec`, which otherwise means automatic; callers must test
    // this flag before they use `codec`.
    bool unknown = false;
};

CodecRead read_codec(const json::Value& object, bool compress, std::optional<std::uint8_t> quality,
                     const image::AutoCodecConfig& config) {
    // A "codec" that is not a string gives null here and is treated as absent, so `compress` still
    // applies to it.
    const std::string* word = json::string_member(object, "codec");
    if (word == nullptr) {
        // The legacy switch asks for lossless compression.
        if (compress) return {ImageCodecChoice{context::kCodecQoi, 0}};
        // An empty result is not an error: it leaves the choice open for later steps.
        return {};
    }
    // An explicit automatic word returns before `compress` can matter, so "auto" with compress
    // true stays automatic.
    if (*word == "auto" || *word == "default") return {};
    // The object's own quality wins over the configured one. With quality 70 the choice carries 70
    // whatever the configuration says.
    const auto jpeg = ImageCodecChoice{context::kCodecJpeg, quality.value_or(config.jpeg_quality)};
    if (*word == "jpeg") return {jpeg};
    if (*word == "hardware_jpeg") {
        // Without hardware JPEG in the configuration the word is still accepted, but falls back to
        // lossless QOI with quality 0.
        return {config.hardware_jpeg ? jpeg : ImageCodecChoice{context::kCodecQoi, 0}};
    }
    // The search compares each entry's `word` through the projection, so the match is exact and
    // case-sensitive.
    const auto named = std::ranges::find(kCodecWords, std::string_view(*word), &CodecWord::word);
    if (named == kCodecWords.end()) return {std::nullopt, true};
    return {ImageCodecChoice{named->codec, 0}};
}

std::optional<image::CachePolicy> read_cache_policy(const json::Value& object) {
    const std::string* word = json::string_member(object, "cache_policy");
    if (word == nullptr) return std::nullopt;
    const auto named = std::ranges::find(kCachePolicyWords, std::string_view(*word), &CachePolicyWord::word);
    // An unknown word gives the same result as an absent key, and no diagnostic is raised.
    if (named == kCachePolicyWords.end()) return std::nullopt;
    return named->policy;
}

}  // namespace

std::optional<double> number_field(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    // Numbers written as strings are not converted: "0.5" in quotes gives none, and the caller's
    // default applies.
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<ImageOptions> image_cache_options(const json::Value& object, std::size_t index,
                                                const helpers::SceneFile& file, const image::AutoCodecConfig& config,
                                                helpers::Diagnostics& out) {
    ImageOptions options;
    // With nothing to read, the defaults stand: scale 1.0 and no codec, cache policy or quality.
    if (!object.is_object() || object.empty()) return options;

    options.store_scale = number_field(object, "store_scale").value_or(1.0);
    const json::Value* compress_value = json::member(object, "compress");
    // Only a literal true turns the switch on; 1 or "true" leaves it off.
    const bool compress = compress_value != nullptr && compress_value->is_boolean() && compress_value->get<bool>();
    // The range test is negated so that a NaN, which compares false with everything, is refused
    // too. Both ends are allowed: 0.05 and 1.0 pass, 0.04 does not.
    if (!(options.store_scale >= 0.05 && options.store_scale <= 1.0)) {
        push_field_error("QENC-RS-STORE-SCALE", fmt::format("$.objects[{}] store_scale must be 0.05..1.0", index),
                         index, "store_scale", out, file);
        return std::nullopt;
    }
    options.quality = read_quality(object);
    const CodecRead codec = read_codec(object, compress, options.quality, config);
    if (codec.unknown) {
        // The message can dereference the "codec" member again because `unknown` is set only after
        // that string was found.
        push_field_error("QENC-RS-UNSUPPORTED-IMAGE-CODEC",
                         fmt::format("$.objects[{}] unsupported codec: {}", index,
                                     *json::string_member(object, "codec")),
                         index, "codec", out, file);
        return std::nullopt;
    }
    options.codec = codec.codec;
    options.cache_policy = read_cache_policy(object);

    // A downscaled store is decoded at run time: it needs a container codec
    // and a decoded-image cache.
    if (options.store_scale < 1.0) {
        // An automatic choice is fixed here, so every downscaled result that is returned names a
        // codec. The configured mode picks between the size codec and QOI.
        if (!options.codec) {
            options.codec = ImageCodecChoice{
                config.mode == image::ImageCodecMode::Size ? context::kCodecSize : context::kCodecQoi, 0};
        } else if (options.codec->codec == context::kCodecSpeed) {
            // The speed codec is replaced without a diagnostic; only an explicit "raw" or "store"
            // is refused below.
            options.codec = ImageCodecChoice{context::kCodecQoi, 0};
        } else if (options.codec->codec == context::kCodecStore) {
            push_field_error("QENC-RS-STORE-SCALE",
                             "store_scale needs a container codec; use codec: auto or lossless (decoded image "
                             "cache required)",
                             index, "store_scale", out, file);
            return std::nullopt;
        }
        // An absent or unrecognised policy is an empty optional and compares unequal, so it
        // passes, as do decode_lru and preload.
        if (options.cache_policy == image::CachePolicy::MmapDirect) {
            push_field_error("QENC-RS-STORE-SCALE",
                             "store_scale uses a decoded image; omit cache_policy or use decode_lru", index,
                             "cache_policy", out, file);
            return std::nullopt;
        }
    }
    return options;
}

// Kinds that have no case of their own are reported against "image", so a new error kind lands
// there until it is given one.
std::string_view image_error_field(const image::ImageError& error) {
    using image::ImageErrorKind;
    switch (error.kind) {
        case ImageErrorKind::UnsupportedCodec: return "codec";
        case ImageErrorKind::InvalidCachePolicy:
        case ImageErrorKind::AnimationCachePolicy: return "cache_policy";
        case ImageErrorKind::AnimationStoreScale:
        case ImageErrorKind::OverlayStoreScale: return "store_scale";
        case ImageErrorKind::AnimationDim: return "pressed_dim";
        case ImageErrorKind::UnsupportedAnimationCodec: return "animation_codec";
        default: return "image";
    }
}

Diagnostic check_image_opacity(const json::Value& object, std::size_t index, bool svg,
                               const helpers::SceneFile& file) {
    const json::Value* image_opacity = json::member(object, "image_opacity");
    const auto image_value = image_opacity != nullptr ? json::as_u64(*image_opacity) : std::nullopt;
    // An integer image_opacity of 128 blames "image_opacity". A value of 255, or one that is
    // absent or not a non-negative integer, leaves "opacity" as the cause.
    const std::string_view property = image_value && *image_value != 255 ? "image_opacity" : "opacity";
    const std::string_view message =
        svg ? "SVG requires opacity * image_opacity / 255 to equal 255; use SVG fill/stroke alpha instead"
            : "this image cannot combine opacity with runtime fit, scaling or rotation; compile-time image_opacity "
              "baking requires a fixed non-animated raster, opacity 255, codec omitted/store and store_scale 1; "
              "otherwise use source-image alpha or remove the transform";
    // The shared helper appends to a list, so a local one collects the diagnostic and its first
    // entry is moved out for the caller.
    helpers::Diagnostics one;
    push_field_error("QENC-RS-IMAGE-FIT-ALPHA", std::string(message), index, property, one, file);
    return std::move(one.front());
}

bool lower_image_rotation(const json::Value& object, std::uint8_t effective_opacity, bool bypass, std::size_t index,
                          const helpers::SceneFile& file, helpers::Diagnostics& out) {
    const json::Value* rotation = json::member(object, "rotation");
    if (rotation == nullptr) return false;
    // Opaque images and bypassed ones keep any rotation, whatever its value, and never reach the
    // warning.
    if (bypass || effective_opacity == 255) return true;
    // Only a literal integer 0 is an identity rotation; 0.0 is kept.
    const auto literal = json::as_i64(*rotation);
    if (!literal || *literal != 0) return true;
    // A declared runtime property may change the angle later, so a starting value of 0 must still
    // be kept.
    if (props::dynamic_field_spec(object, "rotation")) return true;
    helpers::push_object_diagnostic(
        Diagnostic::warning("QENC-RS-IMAGE-IDENTITY-ROTATION",
                            "literal rotation: 0 is omitted for this translucent image; no runtime rotation "
                            "property is generated; use source-image alpha and opacity 255 for runtime rotation"),
        field_path(index, "rotation"), "rotation", {index, out, file});
    return false;
}

}  // namespace qenc::content
