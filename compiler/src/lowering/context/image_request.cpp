/*
 * Turns an image request and its options into an encoded image registered with the resource
 * context, and answers a repeat of the request from a cache. request_image checks the options,
 * builds a settings key and looks it up, then chooses the SVG, animation, automatic or explicit
 * encoder, applies dimming and cache policy, and registers the result. Whether a source is
 * animated is learned after the first lookup, so such sources get a second key and lookup.
 * Equality and hash of the key must agree for the cache to work. Failures are not stored, so a
 * repeat of a failed request runs through the checks again.
 */
#include "lowering/context/image_request.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <string_view>

#include "core/num.hpp"
#include "core/paths.hpp"
#include "image/anim_decode.hpp"
#include "image/anim_encode.hpp"
#include "image/decode.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_full.hpp"
#include "lowering/context/resources.hpp"
#include "vector/canvas.hpp"
#include "vector/encode.hpp"
#include "vector/prescan.hpp"
#include "vector/qsv.hpp"

namespace qenc::context {

namespace {

using image::ImageError;
using Result = std::expected<std::pair<std::uint16_t, image::EncodedImage>, ImageError>;

constexpr std::uint8_t kArgb8888 = 2;

// Two absent paths are equal and an absent one differs from a present one. Present paths use the
// same comparison as the main path.
bool same_path(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || paths::equal(*a, *b);
}

// The seed is shifted into itself, so the order of the calls matters and a 10 by 20 image
// generally hashes differently from a 20 by 10 one. Unsigned overflow wraps and is harmless here.
void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

void mix_path(std::size_t& seed, const std::filesystem::path& path) {
    // Over the components, so paths that compare equal hash alike.
    for (const paths::Component& c : paths::components(path.native())) {
        mix(seed, static_cast<std::size_t>(c.kind));
        mix(seed, std::hash<std::string_view>{}(c.name));
    }
}

// Extension of exactly three characters equal to "svg" in any ASCII case.
bool has_svg_extension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    // The extension includes its dot, so ".svg" has four characters; ".svgz" has five and fails.
    if (ext.size() != 4) return false;
    constexpr std::string_view svg = "svg";
    for (std::size_t i = 0; i < 3; ++i) {
        char c = ext[i + 1];
        // Folded by hand for ASCII, which keeps the result independent of the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != svg[i]) return false;
    }
    return true;
}

// A size as the encoders take it, saturating at the i64 maximum.
std::int64_t signed_size(std::uint64_t size) {
    return std::in_range<std::int64_t>(size) ? static_cast<std::int64_t>(size)
                                             : std::numeric_limits<std::int64_t>::max();
}

// Codes above 2 give no policy, and request_image then skips apply_cache_policy.
std::optional<image::CachePolicy> cache_policy_of(std::uint8_t code) {
    switch (code) {
        case 0: return image::CachePolicy::MmapDirect;
        case 1: return image::CachePolicy::DecodeLru;
        case 2: return image::CachePolicy::Preload;
        default: return std::nullopt;
    }
}

// Quality matters for JPEG alone. Codes not listed here fall to store; request_image sends the
// speed, size and unset choices to other encoders before it would reach this function.
image::ImageCodec explicit_codec(std::uint8_t codec, std::uint8_t quality) {
    switch (codec) {
        case kCodecQoi: return {image::ImageCodecKind::Qoi, 0};
        case kCodecRle16: return {image::ImageCodecKind::Rle16, 0};
        case kCodecRle16A8: return {image::ImageCodecKind::Rle16A8, 0};
        case kCodecRle32: return {image::ImageCodecKind::Rle32, 0};
        case kCodecJpeg: return image::ImageCodec::jpeg(quality);
        default: return {image::ImageCodecKind::Store, 0};
    }
}

// The codec choice that reproduces an encoding's codec: the first name, in
// this order, whose common code is the image's; store when none is.
std::uint8_t codec_choice_of(const format::FormatSpec& spec, std::uint8_t code) {
    struct Name {
        std::string_view name;
        std::uint8_t choice;
    };
    // Both JPEG names lead to the same choice, because an explicit request has one JPEG codec. A
    // name the format does not define is passed over.
    constexpr Name names[] = {{"store", kCodecStore}, {"qoi", kCodecQoi},   {"rle16", kCodecRle16},
                              {"rle16_a8", kCodecRle16A8}, {"rle32", kCodecRle32}, {"jpeg", kCodecJpeg},
                              {"jpeg_a8", kCodecJpeg}};
    for (const Name& n : names) {
        const auto value = spec.common_enum_value("codec", n.name);
        if (value && *value == code) return n.choice;
    }
    return kCodecStore;
}

// The codec the request is encoded with, after the checks of an element id
// (an SVG file and a name) and of baked opacity (stored uncompressed, from a
// raster at full scale).
std::expected<std::uint8_t, ImageError> effective_codec(const ImageRequest& request, const ImageOptions& options,
                                                        bool svg_ext) {
    // With opacity 255 and no element id the requested codec passes through unchanged.
    std::uint8_t codec = options.codec;
    if (request.svg_element && (!svg_ext || request.svg_element->empty())) {
        return std::unexpected(ImageError::vector("svg_element requires an SVG image and a non-empty element id"));
    }
    // Below 255 the tests run in a fixed order and the first failure supplies the message, so an
    // SVG with a wrong codec is reported as a vector problem.
    if (options.opacity != 255) {
        const char* reason = nullptr;
        if (svg_ext) {
            reason = "static raster opacity baking does not support vector images";
        } else if (codec != kNoCodec && codec != kCodecStore) {
            reason = "static opacity baking requires codec auto/none or codec store";
        } else if (options.store_scale != 1.0) {
            reason = "static opacity baking requires store_scale 1";
        }
        if (reason) return std::unexpected(ImageError::opacity_bake_unsupported(request.path, options.opacity, reason));
        // Turning an unset codec into store sends the request to the full encoder, which is given
        // the opacity; the automatic encoder has no such argument.
        codec = kCodecStore;
    }
    return codec;
}

// The settings a still image is cached by: raw, explicit or automatic
// encoding, with only the options that choice reads.
ImageRequestKey settings_key(const image::AutoCodecConfig& auto_codec, const ImageOptions& options,
                             std::uint8_t codec, std::uint8_t q, const ImageRequest& request) {
    // The product saturates, so a huge size counts as very large instead of wrapping round to a
    // small or negative number.
    const std::int64_t pixels = num::sat_mul(signed_size(request.width), signed_size(request.height));
    enum class Choice { Raw, Explicit, Automatic } choice;
    // ARGB images are keyed as raw or explicit whatever the configured mode, so this test comes
    // before the mode and the pixel threshold.
    if (options.pixel_format == kArgb8888) {
        choice = codec == kNoCodec ? Choice::Raw : Choice::Explicit;
    } else if (auto_codec.mode != image::ImageCodecMode::Default) {
        // A configured mode other than the default makes an unset codec automatic without looking
        // at the pixel count.
        choice = codec == kNoCodec ? Choice::Automatic : Choice::Explicit;
    } else if (auto_codec.image_compress_min_pixels == 0) {
        // A threshold of 0 turns the automatic choice off; the comparison below would instead
        // accept every size.
        choice = codec == kNoCodec ? Choice::Raw : Choice::Explicit;
    } else if (codec == kNoCodec) {
        // The threshold itself counts as automatic: with 10000, an 80 by 80 image (6400) is raw
        // and a 100 by 100 image (10000) is automatic.
        choice = pixels >= static_cast<std::int64_t>(auto_codec.image_compress_min_pixels) ? Choice::Automatic
                                                                                            : Choice::Raw;
    } else {
        choice = Choice::Explicit;
    }
    ImageRequestKey key;
    key.pixel_format = options.pixel_format;
    key.opacity = options.opacity;
    switch (choice) {
        case Choice::Raw:
            // Raw is recorded as an explicit store, so it needs no kind of its own.
            key.kind = ImageSettingsKind::Explicit;
            key.s1 = kNoCachePolicy;
            key.s2 = kCodecStore;
            key.s3 = options.quality;
            key.s5 = q;
            break;
        case Choice::Explicit:
            key.kind = ImageSettingsKind::Explicit;
            key.s1 = options.cache_policy;
            key.s2 = codec;
            key.s3 = options.quality;
            // Speed and size are the explicit choices that read the JPEG quality `q`. This flag
            // tells the comparison to look at s5, so other codecs do not miss the cache over a
            // quality they ignore.
            key.s4 = (codec == kCodecSpeed || codec == kCodecSize) ? 1 : 0;
            key.s5 = q;
            key.store_scale = options.store_scale;
            break;
        case Choice::Automatic:
            key.kind = ImageSettingsKind::Automatic;
            // Here s1 is the quality and s2 the policy, while an explicit key has the policy in s1
            // and the codec in s2. The fields mean nothing until the kind is known.
            key.s1 = q;
            key.s2 = options.cache_policy;
            break;
    }
    return key;
}

}  // namespace

// Compares the request and the kind first, then the settings that this kind reads. A new setting
// that changes the encoded bytes has to be compared here, or two different requests would share
// one image.
bool operator==(const ImageRequestKey& a, const ImageRequestKey& b) noexcept {
    const ImageRequest& x = a.request;
    const ImageRequest& y = b.request;
    if (a.opacity != b.opacity || x.width != y.width || x.height != y.height || x.pressed_dim != y.pressed_dim ||
        !paths::equal(x.path, y.path) || x.svg_element != y.svg_element || !same_path(x.morph_to, y.morph_to) ||
        x.canvas != y.canvas || a.pixel_format != b.pixel_format || a.kind != b.kind) {
        return false;
    }
    switch (a.kind) {
        case ImageSettingsKind::Automatic: return a.s1 == b.s1 && a.s2 == b.s2;
        case ImageSettingsKind::Explicit:
            // Comparing the bits makes a NaN scale equal to itself, which a map key needs; 0.0 and
            // -0.0 count as different. s3, the quality, is compared for JPEG alone.
            return std::bit_cast<std::uint64_t>(a.store_scale) == std::bit_cast<std::uint64_t>(b.store_scale) &&
                   a.s2 == b.s2 && (a.s2 != kCodecJpeg || a.s3 == b.s3) && a.s1 == b.s1 && a.s4 == b.s4 &&
                   (a.s4 == 0 || a.s5 == b.s5);
        case ImageSettingsKind::Animation:
            // Frame quality counts just for JPEG frames, so lossless animations that differ in it
            // share one entry.
            return a.max_fps == b.max_fps && a.s1 == b.s1 && a.s2 == b.s2 && a.jpeg_frames == b.jpeg_frames &&
                   (!a.jpeg_frames || a.frame_quality == b.frame_quality);
    }
    return false;
}

// Hashes only fields that equality compares for each kind. The s fields are left out because some
// of them are ignored in some cases, and mixing them in would give equal keys different hashes.
// Keys that differ just in those fields collide and are told apart by the comparison.
std::size_t ImageRequestKeyHash::operator()(const ImageRequestKey& key) const noexcept {
    const ImageRequest& r = key.request;
    std::size_t seed = 0;
    mix(seed, key.opacity);
    mix(seed, r.width);
    mix(seed, r.height);
    mix(seed, r.pressed_dim);
    mix_path(seed, r.path);
    mix(seed, r.svg_element ? std::hash<std::string>{}(*r.svg_element) : 0);
    if (r.morph_to) mix_path(seed, *r.morph_to);
    // An absent canvas or morph path mixes nothing in; a collision this causes is settled by the
    // comparison.
    if (r.canvas) {
        mix(seed, r.canvas->first);
        mix(seed, r.canvas->second);
    }
    mix(seed, key.pixel_format);
    mix(seed, static_cast<std::size_t>(key.kind));
    return seed;
}

// A file that cannot be read counts as not animated, so this test reports no error of its own.
bool is_animated_image_file(const std::filesystem::path& path) {
    const auto bytes = image::read_image_file(path);
    return bytes && image::is_animated_image(*bytes);
}

// Returns the image's resource index with a copy of the encoding. The request is taken by value
// because it is moved into the cache key. The checks run in a fixed order, which decides the error
// reported when several apply.
std::expected<std::pair<std::uint16_t, image::EncodedImage>, image::ImageError> request_image(
    ResourceContext& res, const format::FormatSpec& spec, ImageRequest request, const ImageOptions& options) {
    const image::AutoCodecConfig& auto_codec = res.auto_codec();
    const bool svg_ext = has_svg_extension(request.path);
    const std::uint8_t q = options.jpeg_quality.value_or(auto_codec.jpeg_quality);

    // 1.-2.
    auto checked_codec = effective_codec(request, options, svg_ext);
    if (!checked_codec) return std::unexpected(std::move(checked_codec.error()));
    const std::uint8_t codec = *checked_codec;
    // 3. The settings key.
    ImageRequestKey key = settings_key(auto_codec, options, codec, q, request);
    // Moved after settings_key has read the width and height; from here on the request is reached
    // through the key.
    key.request = std::move(request);
    // 4. A request made before is answered without encoding.
    if (auto found = res.image_requests_.find(key); found != res.image_requests_.end()) return found->second;
    // Refers into `key`, so it is valid until the key is moved into the cache at the end.
    const ImageRequest& req = key.request;

    // 5. Whether the source is animated, read from disk once per path.
    const bool animated = res.animated_source(req.path);
    // 6.-8. Options an animation or the overlay format cannot take.
    if (animated && options.cache_policy != kNoCachePolicy) return std::unexpected(ImageError::animation_cache_policy());
    if (animated && options.store_scale < 1.0) return std::unexpected(ImageError::animation_store_scale());
    if (options.pixel_format == kArgb8888 && options.store_scale < 1.0) {
        return std::unexpected(ImageError::overlay_store_scale());
    }
    // This opacity check cannot sit with the others in effective_codec, which runs before the
    // source is known to be animated.
    if (options.opacity != 255 && animated) {
        return std::unexpected(ImageError::opacity_bake_unsupported(
            req.path, options.opacity, "static opacity baking does not support animated images"));
    }

    // 9. Animation settings; an animated source is keyed by them.
    const std::string_view anim_codec = options.animation_codec ? std::string_view(*options.animation_codec) : "";
    // The still-image codec sets the starting choice and a recognised animation codec name
    // overrides it. "hardware_jpeg" gives JPEG frames just when the configuration has the hardware
    // for it; an unknown name leaves the choice as it was.
    bool jpeg_frames = codec == kCodecJpeg;
    if (anim_codec == "jpeg") jpeg_frames = true;
    else if (anim_codec == "hardware_jpeg") jpeg_frames = auto_codec.hardware_jpeg;
    else if (anim_codec == "lossless") jpeg_frames = false;
    // An animation codec that names JPEG uses the JPEG quality, even if "hardware_jpeg" ended up
    // without JPEG frames; other cases use the general quality.
    const std::uint8_t frame_quality = (anim_codec == "jpeg" || anim_codec == "hardware_jpeg") ? q : options.quality;
    image::ImageCodecMode mode = image::ImageCodecMode::Default;
    // A named animation codec or an explicit JPEG has already fixed the frame codec, so the
    // configured mode is not consulted. Explicit codecs such as QOI also end in the default mode.
    if (options.animation_codec || codec == kCodecJpeg) mode = image::ImageCodecMode::Default;
    else if (codec == kNoCodec) mode = auto_codec.mode;
    else if (codec == kCodecSpeed) mode = image::ImageCodecMode::Speed;
    else if (codec == kCodecSize) mode = image::ImageCodecMode::Size;
    // Replaces the still-image settings in the key, whose kind had to be guessed before the source
    // was read. Animated results are stored under this key, so the first lookup does not find them
    // and this second one is needed.
    if (animated) {
        key.kind = ImageSettingsKind::Animation;
        key.s1 = q;
        key.s2 = static_cast<std::uint8_t>(mode);
        key.s3 = key.s4 = key.s5 = 0;
        key.max_fps = options.max_fps;
        key.jpeg_frames = jpeg_frames;
        key.frame_quality = frame_quality;
        // A scale below 1 was refused above and a larger one is not passed to the animation
        // encoder, so the key holds a constant.
        key.store_scale = 1.0;
        if (auto found = res.image_requests_.find(key); found != res.image_requests_.end()) return found->second;
    }

    // 10.-11.
    const bool svg = vector::is_svg(req.path);
    // Refused before any encoding, because the dimming step below would re-encode the source as a
    // still image.
    if (animated && req.pressed_dim != 0) return std::unexpected(ImageError::animation_dim());

    // 12. Encode.
    const std::int64_t width = signed_size(req.width);
    const std::int64_t height = signed_size(req.height);
    const image::PixelFormat format = pixel_format_of(options.pixel_format);
    // The configuration belongs to the resource context, so the quality override goes into a copy
    // and does not leak into other requests.
    image::AutoCodecConfig with_q = auto_codec;
    with_q.jpeg_quality = q;
    const std::optional<std::string_view> element =
        req.svg_element ? std::optional<std::string_view>(*req.svg_element) : std::nullopt;
    // Shared by the first encoding, with a dim of 0, and by the pressed-state encoding, so both
    // use the same scale, format, alignment and opacity.
    const auto encode_full = [&](std::uint8_t choice_codec, std::uint8_t quality, std::uint8_t dim) {
        return image::encode_image_full(req.path, width, height, options.store_scale, format,
                                        explicit_codec(choice_codec, quality), cache_policy_of(options.cache_policy),
                                        res.stride_alignment(), auto_codec.hardware_jpeg, options.opacity, dim,
                                        res.paths());
    };
    // Only a starting value, since the type needs one: each branch below assigns a result or
    // returns.
    std::expected<image::EncodedImage, ImageError> encoded = std::unexpected(ImageError::empty_resource_list());
    if (svg) {
        if (options.pixel_format == kArgb8888) {
            return std::unexpected(ImageError::vector("SVG rendering requires an RGB565 or RGB888 scene"));
        }
        // Baked opacity is caught here too when a source is SVG without the extension, since
        // effective_codec has already turned its codec into store.
        if (options.store_scale != 1.0 || codec != kNoCodec || options.cache_policy != kNoCachePolicy) {
            return std::unexpected(
                ImageError::vector("SVG paths do not accept raster codec, cache_policy or store_scale overrides"));
        }
        // A canvas takes precedence and receives the morph target as well, so a morph with a
        // canvas does not reach encode_morph.
        if (req.canvas) {
            encoded = vector::encode_canvas(req.path, req.morph_to, element, req.canvas->first, req.canvas->second);
        } else if (!req.morph_to) {
            encoded = vector::encode_element(req.path, element);
        } else {
            encoded = vector::encode_morph(req.path, *req.morph_to, element);
        }
    } else if (animated) {
        // The mode goes in as its own argument, next to a configuration whose own mode may differ.
        encoded = image::encode_animation(req.path, width, height, format, options.max_fps, jpeg_frames,
                                          frame_quality, mode, with_q);
    } else if (codec == kCodecSpeed || codec == kCodecSize) {
        image::AutoCodecConfig settings = with_q;
        settings.mode = codec == kCodecSpeed ? image::ImageCodecMode::Speed : image::ImageCodecMode::Size;
        // encode_image_smallest is the one of the two calls that takes a scale, so it is used for
        // size mode below full scale.
        if (codec == kCodecSpeed || options.store_scale >= 1.0) {
            encoded = image::encode_image_auto(req.path, width, height, format, settings, res.stride_alignment(),
                                               res.paths());
        } else {
            encoded = image::encode_image_smallest(req.path, width, height, format, settings, res.stride_alignment(),
                                                   options.opacity, options.store_scale, res.paths());
        }
    } else if (codec == kNoCodec) {
        // The configured mode and threshold decide the codec here. Opacity is 255 on this path,
        // because baking would have changed the codec to store.
        encoded = image::encode_image_auto(req.path, width, height, format, with_q, res.stride_alignment(),
                                           res.paths());
    } else {
        encoded = encode_full(codec, options.quality, 0);
    }
    if (!encoded) return std::unexpected(std::move(encoded.error()));

    // 13. Pressed-state darkening and the cache policy.
    const auto policy = cache_policy_of(options.cache_policy);
    // Vector colours are dimmed in the finished payload, so the SVG is not encoded a second time.
    if (req.pressed_dim != 0 && svg) {
        if (auto dimmed = vector::dim_payload_colors(*encoded, req.pressed_dim); !dimmed) {
            return std::unexpected(std::move(dimmed.error()));
        }
    } else if (req.pressed_dim != 0) {
        // Dimmed with the codec the undimmed encoding chose, so both states look alike on the device.
        const std::uint8_t again = codec_choice_of(spec, encoded->codec);
        // The quality repeats that of the first encoding: the general one for an explicit JPEG,
        // otherwise `q`, which the automatic encoders were given. If they chose rle16, this call
        // encodes as rle16 and the quality is unused.
        auto dimmed = encode_full(again, codec == kCodecJpeg ? options.quality : q, req.pressed_dim);
        if (!dimmed) return std::unexpected(std::move(dimmed.error()));
        encoded = std::move(dimmed);
    }
    // Applied after dimming, which replaces the whole encoding. Animations and SVGs were refused
    // above if they asked for a policy.
    if (policy && !animated && !svg) {
        if (auto applied = image::apply_cache_policy(*encoded, *policy); !applied) {
            return std::unexpected(std::move(applied.error()));
        }
    }

    // 14. Register.
    const std::uint32_t id = res.register_image(*encoded);
    const std::uint16_t index = res.image_resource_ref(id);
    std::pair<std::uint16_t, image::EncodedImage> result{index, *encoded};
    // Reached on success alone. The result was built beforehand, and `req` must not be used after
    // this move.
    res.image_requests_.insert_or_assign(std::move(key), result);
    return result;
}

// Code 0 and unknown codes both give RGB565, so a wrong code is not reported here.
image::PixelFormat pixel_format_of(std::uint8_t code) {
    switch (code) {
        case 1: return image::PixelFormat::Rgb888;
        case kArgb8888: return image::PixelFormat::Argb8888;
        default: return image::PixelFormat::Rgb565;
    }
}

}  // namespace qenc::context
