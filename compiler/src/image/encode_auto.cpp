/*
 * Turns a raster file into an encoded image, keeping the raw pixels, a lossless coding or a JPEG
 * as the configuration and the measured sizes decide. encode_image_auto consults the encode cache,
 * then reads, scales and converts the source, hands both pixel forms to choose, and narrows the
 * resulting sizes before storing the result in the cache. choose builds the candidates and leaves
 * each decision to small functions that see only settings and byte counts. The lossless size has
 * to be known before the JPEG route is settled, and buffers are moved or freed on the way, so the
 * steps in choose cannot be reordered freely.
 */
#include "image/encode_auto.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/qoi.hpp"
#include "core/crc32.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "image/encode_cache.hpp"
#include "image/encode_common.hpp"
#include "image/jpeg_payload.hpp"
#include "image/narrow.hpp"

namespace qenc::image {

std::string_view image_codec_mode_variant_name(ImageCodecMode mode) noexcept {
    switch (mode) {
        case ImageCodecMode::Default: return "Default";
        case ImageCodecMode::Auto: return "Auto";
        case ImageCodecMode::Speed: return "Speed";
        case ImageCodecMode::Size: return "Size";
    }
    // Reached only by a value outside the enumerators. The text also becomes part of the cache
    // key, so renaming a mode changes the keys.
    return "Default";
}

std::string_view pixel_format_variant_name(PixelFormat format) noexcept {
    switch (format) {
        case PixelFormat::Rgb565: return "Rgb565";
        case PixelFormat::Rgb888: return "Rgb888";
        case PixelFormat::Argb8888: return "Argb8888";
    }
    return "Rgb565";
}

namespace {

// Folds only A to Z, so the locale plays no part and other bytes must match exactly. Strings of
// different lengths compare unequal.
bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Whether the capability document's "codecs" array names `codec`; nothing
// when the document has no such array.
std::optional<bool> capability_lists(const profile::Profile& profile, std::string_view codec) {
    // Nothing here lets from_profile fall back to hardware_jpeg, while false overrides it: an
    // array that is present but does not name the codec rules the codec out.
    if (!profile.capability || !profile.capability->is_object()) return std::nullopt;
    const auto codecs = profile.capability->find("codecs");
    if (codecs == profile.capability->end() || !codecs->is_array()) return std::nullopt;
    for (const json::Value& element : *codecs) {
        // Elements that are not strings are skipped; the type test has to come first because
        // get_ref throws on a mismatch.
        if (element.is_string() && ascii_iequal(element.get_ref<const std::string&>(), codec)) return true;
    }
    return false;
}

// The limit is applied in 32 bits before the cast; casting first would turn 256 into 0.
std::uint8_t at_most_100(std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 100)); }

std::uint64_t a16(std::uint64_t v) { return num::align_up(v, 16); }

}  // namespace

AutoCodecConfig AutoCodecConfig::from_profile(const profile::Profile& profile) {
    AutoCodecConfig c;
    c.image_compress_min_pixels = profile.image_compress_min_pixels;
    c.image_auto_min_pixels = profile.image_auto_min_pixels;
    c.image_cache_budget_bytes = profile.image_cache_budget_bytes;
    c.image_auto_min_savings_percent = at_most_100(profile.image_auto_min_savings_percent);
    c.jpeg_quality = at_most_100(profile.jpeg_quality);
    c.mode = profile.image_codec;
    c.image_cache_enabled = profile.image_cache_enabled;
    c.image_auto_allow_lossy = profile.image_auto_allow_lossy;
    c.hardware_jpeg = profile.hardware_jpeg;
    c.jpeg = capability_lists(profile, "jpeg").value_or(profile.hardware_jpeg);
    c.jpeg_a8 = capability_lists(profile, "jpeg_a8").value_or(profile.hardware_jpeg);
    c.animation_speed_hardware_jpeg = profile.animation_speed_hardware_jpeg;
    return c;
}

// A setting that the choice starts to read must be added here, or a cached result made under
// another value would be returned. animation_speed_hardware_jpeg is absent because no step of this
// choice reads it.
std::string auto_config_key(const AutoCodecConfig& c, std::uint32_t alignment) {
    return fmt::format("auto:{}:{}:{}:{}:{}:{}:{}:{}:{}:{}:{}:{}", image_codec_mode_variant_name(c.mode),
                       c.image_compress_min_pixels, c.image_auto_min_pixels, c.image_auto_min_savings_percent,
                       c.image_cache_budget_bytes, c.image_cache_enabled, c.image_auto_allow_lossy, c.hardware_jpeg,
                       c.jpeg, c.jpeg_a8, c.jpeg_quality, alignment);
}

bool auto_accepts(std::uint64_t candidate, std::uint64_t decoded, std::uint64_t raw, std::uint64_t pixels,
                  const AutoCodecConfig& config) {
    if (pixels < config.image_auto_min_pixels) return false;
    const std::uint64_t budget = config.image_cache_budget_bytes;
    if (config.image_cache_enabled && budget != 0 && budget < decoded) return false;
    // A candidate larger than raw counts as saving nothing; the plain unsigned subtraction would
    // wrap to a huge saving.
    const std::uint64_t savings = candidate > raw ? 0 : raw - candidate;
    const std::uint64_t pct = config.image_auto_min_savings_percent;
    // With percentage 0 the formula below would need 0 bytes and accept a candidate that saves
    // nothing.
    if (pct == 0) return savings >= 1;
    // ceil(raw * pct / 100) with a 128-bit product.
    const UInt128 product = static_cast<UInt128>(raw) * pct;
    // Adding 99 rounds up: raw 1001 at 10 percent gives (10010 + 99) / 100 = 101, so a candidate
    // of 900 bytes passes and one of 901 does not.
    const UInt128 needed = (product + 99) / 100;
    return savings >= needed;
}

std::uint64_t ChoiceImage::decoded_pixel_bytes() const noexcept {
    if (pixel_format == PixelFormat::Rgb565) return has_alpha ? 3 : 2;
    return has_alpha ? 4 : 3;
}

bool image_cache_fits(const AutoCodecConfig& config, std::uint64_t bytes) noexcept {
    return !config.image_cache_enabled || config.image_cache_budget_bytes == 0 ||
           bytes <= config.image_cache_budget_bytes;
}

bool auto_considers_compression(const AutoCodecConfig& config, PixelFormat format, std::uint64_t pixels) noexcept {
    if (format == PixelFormat::Argb8888) return false;
    if (config.mode == ImageCodecMode::Default) {
        // A threshold of 0 switches compression off; without the first test every image would
        // satisfy the second.
        return config.image_compress_min_pixels != 0 && pixels >= config.image_compress_min_pixels;
    }
    return true;
}

bool prefer_run_length(std::uint64_t run_length_size, std::uint64_t qoi_size) noexcept {
    return run_length_size < qoi_size;
}

bool lossless_usable(const AutoCodecConfig& config, const ChoiceImage& image, std::uint64_t lossless_size) noexcept {
    switch (config.mode) {
        // The pixel threshold was already tested by auto_considers_compression, so mode Default
        // makes no further demand.
        case ImageCodecMode::Default: return true;
        case ImageCodecMode::Auto:
            return auto_accepts(lossless_size, image.decoded(), image.raw, image.pixels(), config);
        case ImageCodecMode::Speed:
            // The products compare against 60 percent of raw without division: for raw 1000 a
            // candidate of 600 bytes passes and 601 does not. The saturating multiply keeps a huge
            // size from wrapping to a small one.
            return image.pixels() >= config.image_auto_min_pixels &&
                   num::sat_mul<std::uint64_t>(lossless_size, 5) <= num::sat_mul<std::uint64_t>(image.raw, 3) &&
                   image_cache_fits(config, image.decoded());
        case ImageCodecMode::Size: return image_cache_fits(config, image.decoded());
    }
    return false;
}

std::optional<JpegRoute> jpeg_route(const AutoCodecConfig& config, const ChoiceImage& image,
                                    std::uint64_t lossless_size) noexcept {
    const bool rgb888_alpha = image.pixel_format == PixelFormat::Rgb888 && image.has_alpha;
    // 65520 is the largest multiple of 16 that fits 16 bits, so a side rounded up to 16 still
    // fits; 65521 would become 65536.
    const bool common = config.image_auto_allow_lossy && image.width <= 65520 && image.height <= 65520 &&
                        config.image_cache_enabled;
    switch (config.mode) {
        case ImageCodecMode::Default: return std::nullopt;
        case ImageCodecMode::Auto:
        case ImageCodecMode::Speed: {
            if (!config.hardware_jpeg) return std::nullopt;
            if (image.width < 64 || image.height < 64 || image.pixels() < 16384) return std::nullopt;
            if (image.has_alpha && !config.jpeg_a8) return std::nullopt;
            // Because of this test the scratch buffer in jpeg_layout stays 0 for Auto and Speed;
            // only mode Size lets an unaligned rgb888 image with alpha through to the hardware
            // route.
            if (rgb888_alpha && (image.width % 16 != 0 || image.height % 16 != 0)) return std::nullopt;
            // No JPEG is tried once lossless coding has at least halved the data. This is the only
            // test that depends on lossless_size, and a larger size can only help the image pass
            // it, which is why choose can probe with the maximum value.
            if (lossless_size <= image.raw / 2) return std::nullopt;
            if (!common) return std::nullopt;
            return JpegRoute::Hardware;
        }
        case ImageCodecMode::Size: {
            if (!config.jpeg) return std::nullopt;
            if (image.has_alpha && !config.jpeg_a8) return std::nullopt;
            // An image with a side under 64 gets no JPEG here; it is not passed on to the software
            // route.
            if (config.hardware_jpeg && (image.width < 64 || image.height < 64)) return std::nullopt;
            if (!common) return std::nullopt;
            return config.hardware_jpeg ? JpegRoute::Hardware : JpegRoute::Software;
        }
    }
    return std::nullopt;
}

JpegLayout jpeg_layout(JpegRoute route, const ChoiceImage& image) noexcept {
    const bool rgb565 = image.pixel_format == PixelFormat::Rgb565;
    const bool rgb888_alpha = !rgb565 && image.has_alpha;
    const std::uint64_t w = image.width, h = image.height, p = image.pixels();
    JpegLayout l;
    l.pad16 = route == JpegRoute::Hardware && !rgb888_alpha;
    // The colour plane is padded in both directions but the alpha plane is not. For rgb565 with
    // alpha at 100 x 50 the stride is 112 * 2 = 224, main and aux are 64 * 224 = 14336, and
    // decoded is 14336 + 5000 = 19336.
    if (l.pad16) {
        l.stride = a16(w) * (rgb565 ? 2 : 3);
        const std::uint64_t main = a16(h) * l.stride;
        l.aux = image.has_alpha ? main : 0;
        l.decoded = image.has_alpha ? main + p : main;
    } else if (rgb888_alpha) {
        // Alpha is interleaved with the colour at 4 bytes per pixel, so there is no separate plane
        // and aux stays 0.
        l.stride = w * 4;
        l.decoded = p * 4;
    } else if (image.has_alpha) {
        // Only rgb565 with alpha gets here: a packed colour plane of 2 bytes per pixel, then 1
        // byte of alpha each. At 100 x 50 aux is 10000 and decoded 15000.
        l.stride = w * 2;
        l.aux = p * 2;
        l.decoded = p * 3;
    } else {
        l.stride = w * (rgb565 ? 2 : 3);
        l.decoded = l.stride * h;
    }
    // The stride above is unpadded for this format, so the padded size is counted separately: 100
    // x 50 needs 112 * 64 * 3 = 21504 bytes.
    if (route == JpegRoute::Hardware && rgb888_alpha && (w % 16 != 0 || h % 16 != 0)) l.scratch = a16(w) * a16(h) * 3;
    return l;
}

bool jpeg_accepted(const AutoCodecConfig& config, const ChoiceImage& image, const JpegLayout& layout,
                   std::uint64_t jpeg_size, std::uint64_t lossless_size, bool use_lossless) noexcept {
    const std::uint64_t budget = config.image_cache_budget_bytes;
    // image_cache_enabled needs no test because jpeg_route gives no route when it is off. The
    // saturating sum makes an overflow read as too large.
    const bool fits = budget == 0 || num::sat_add(layout.decoded, layout.scratch) <= budget;
    switch (config.mode) {
        case ImageCodecMode::Default: return false;
        case ImageCodecMode::Size:
            // Equal sizes keep the earlier form. A lossless candidate that may not be used does
            // not compete, which leaves raw as the only size to beat.
            return jpeg_size < image.raw && (!use_lossless || jpeg_size < lossless_size) && fits;
        case ImageCodecMode::Speed: {
            const std::uint64_t percent =
                image.pixel_format == PixelFormat::Rgb888 && image.has_alpha ? 50 : 80;
            // For raw 10000 the JPEG may take up to 8000 bytes, or 5000 for rgb888 with alpha.
            return fits && num::sat_mul<std::uint64_t>(jpeg_size, 100) <= num::sat_mul(image.raw, percent);
        }
        case ImageCodecMode::Auto: {
            // Rounded up, so a lossless size of 1001 gives a ceiling of 801. It applies even when
            // the lossless candidate itself was not usable.
            const UInt128 ceiling = (static_cast<UInt128>(lossless_size) * 80 + 99) / 100;
            return auto_accepts(jpeg_size, layout.decoded, image.raw, image.pixels(), config) &&
                   jpeg_size <= ceiling && fits;
        }
    }
    return false;
}

bool lossless_chosen(const AutoCodecConfig& config, const ChoiceImage& image, std::uint64_t lossless_size,
                     bool use_lossless) noexcept {
    if (!use_lossless) return false;
    // Auto and Speed already compared the size with raw in lossless_usable, but mode Size checked
    // only the cache budget there.
    return config.mode != ImageCodecMode::Size || lossless_size < image.raw;
}

namespace {

// The chosen payload and how it lies on the device once decoded.
struct Encoded {
    ByteBuffer data;
    std::uint32_t codec = 0;
    CachePolicy policy = CachePolicy::MmapDirect;
    std::uint64_t stride = 0;
    std::uint64_t aux = 0;
    // Length of the pixels once decoded, not of data; the two agree only for stored images.
    std::uint64_t raw_size = 0;
};

std::expected<Encoded, ImageError> choose(RgbaImage rgba, ConvertedPixels converted,
                                          PixelFormat format, bool has_alpha, const AutoCodecConfig& config) {
    const auto w = static_cast<std::uint16_t>(rgba.width);
    const auto h = static_cast<std::uint16_t>(rgba.height);
    // The raw length is taken now, while converted still owns its data.
    ChoiceImage image{format, has_alpha, w, h, converted.data.size()};
    const auto& codecs = format::layouts().common.codec;
    // Moves the converted pixels out, so it may run only once and the sizes are read before the
    // move. It is also the last fallback, so converted must stay intact until choose returns.
    const auto store = [&]() {
        Encoded e;
        e.stride = converted.stride;
        e.aux = converted.aux;
        e.raw_size = converted.data.size();
        e.data = std::move(converted.data);
        e.codec = codecs.store;
        e.policy = CachePolicy::MmapDirect;
        return e;
    };
    if (!auto_considers_compression(config, format, image.pixels())) return store();

    // Candidates are built one at a time and every buffer is released as soon
    // as nothing needs it, so that the peak stays a small multiple of the
    // image. When no JPEG can be eligible whatever the lossless size, QOI
    // comes first and the RGBA pixels go once it has read them, so the
    // run-length candidate (whose intermediates are the largest) is built
    // in the memory they give back; otherwise the pixels stay and the
    // run-length candidate comes first.
    const bool jpeg_possible = jpeg_route(config, image, std::numeric_limits<std::uint64_t>::max()).has_value();
    ByteBuffer qoi;
    const auto encode_qoi = [&] { qoi = codec::qoi_encode(rgba.pixels, w, h, has_alpha ? 4 : 3); };
    // After the release the RGBA pixels must not be read again. The JPEG step below cannot reach
    // them: a route refused for the maximum lossless size is refused for every real size too.
    if (!jpeg_possible) {
        encode_qoi();
        detail::release(rgba.pixels);
    }
    ByteBuffer lossless;
    std::uint32_t lossless_codec = 0;
    if (format == PixelFormat::Rgb888) {
        lossless = detail::rle32_payload(converted, w, h, has_alpha);
        lossless_codec = codecs.rle32;
    } else if (!has_alpha) {
        lossless = detail::rle16_payload(converted, w, h);
        lossless_codec = codecs.rle16;
    } else {
        auto payload = detail::rle16_a8_payload(converted, w, h);
        if (!payload) return std::unexpected(std::move(payload.error()));
        lossless = std::move(*payload);
        lossless_codec = codecs.rle16_a8;
    }
    if (jpeg_possible) encode_qoi();
    // Ties go to QOI.
    if (!prefer_run_length(lossless.size(), qoi.size())) {
        lossless = std::move(qoi);
        lossless_codec = codecs.qoi;
    }
    // Frees the QOI data when the run-length form won; otherwise its contents have already moved
    // into lossless.
    detail::release(qoi);
    const std::uint64_t lossless_size = lossless.size();
    const bool use_lossless = lossless_usable(config, image, lossless_size);

    if (const auto route = jpeg_route(config, image, lossless_size)) {
        const JpegLayout layout = jpeg_layout(*route, image);
        auto jpeg = encode_jpeg_payload(rgba.pixels, w, h, has_alpha, config.jpeg_quality, layout.pad16);
        // A failing JPEG encoder fails the whole encoding, whereas a JPEG that is merely rejected
        // falls through to the lossless test.
        if (!jpeg) return std::unexpected(std::move(jpeg.error()));
        if (jpeg_accepted(config, image, layout, jpeg->size(), lossless_size, use_lossless)) {
            Encoded e;
            e.data = std::move(*jpeg);
            e.codec = has_alpha ? codecs.jpeg_a8 : codecs.jpeg;
            e.policy = CachePolicy::DecodeLru;
            e.stride = layout.stride;
            e.aux = layout.aux;
            e.raw_size = layout.decoded;
            return e;
        }
    }
    if (lossless_chosen(config, image, lossless_size, use_lossless)) {
        Encoded e;
        e.data = std::move(lossless);
        e.codec = lossless_codec;
        e.policy = CachePolicy::DecodeLru;
        // Decoded rows are packed, so the stride follows from the width alone and not from the
        // alignment used for stored pixels. For rgb565 with alpha it covers the colour plane only,
        // and aux is that plane's length.
        e.stride = image.width * (format == PixelFormat::Rgb565 ? 2 : has_alpha ? 4 : 3);
        e.aux = format == PixelFormat::Rgb565 && has_alpha ? image.pixels() * 2 : 0;
        e.raw_size = image.decoded();
        return e;
    }
    return store();
}

}  // namespace

std::expected<EncodedImage, ImageError> encode_image_auto(const std::filesystem::path& path, std::int64_t width,
                                                          std::int64_t height, PixelFormat pixel_format,
                                                          AutoCodecConfig config, std::uint32_t alignment,
                                                          const files::PathResolver& paths) {
    const std::optional<ImageCacheKey> key =
        image_cache_key(path, auto_config_key(config, alignment), width, height, pixel_format, paths);
    // Without a key the image is encoded as usual, and the result is not inserted at the end
    // either.
    if (key) {
        if (auto hit = ENCODE_CACHE.lookup(*key)) return std::move(*hit);
    }
    // Must precede the casts, which would silently cut a width of 65537 down to 1.
    if (auto ok = detail::check_target_size(path, width, height); !ok) return std::unexpected(std::move(ok.error()));
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);

    auto source = detail::read_source(path);
    if (!source) return std::unexpected(std::move(source.error()));
    if (auto ok = detail::check_native_size(w, h, pixel_format); !ok) return std::unexpected(std::move(ok.error()));
    RgbaImage rgba = detail::scale_to(std::move(*source), w, h);
    // Determined once, on the scaled pixels, because the conversion, the candidates and the codec
    // must all agree on it.
    const bool alpha = has_alpha(rgba);

    auto converted = detail::convert_native(rgba.pixels, w, h, pixel_format, alpha, alignment);
    if (!converted) return std::unexpected(std::move(converted.error()));
    // Copied out here because converted is moved into choose next.
    const std::uint8_t pixel_format_code = converted->pixel_format;
    const std::uint8_t alpha_mode_code = converted->alpha_mode;

    auto chosen = choose(std::move(rgba), std::move(*converted), pixel_format, alpha, config);
    if (!chosen) return std::unexpected(std::move(chosen.error()));

    // choose computes in 64 bits; a value that does not fit the 32-bit field is reported as an
    // error instead of being truncated.
    auto stride = narrow_field<std::uint32_t>(chosen->stride, "stride");
    if (!stride) return std::unexpected(std::move(stride.error()));
    auto aux = narrow_field<std::uint32_t>(chosen->aux, "aux");
    if (!aux) return std::unexpected(std::move(aux.error()));
    auto raw_size = narrow_field<std::uint32_t>(chosen->raw_size, "raw_size");
    if (!raw_size) return std::unexpected(std::move(raw_size.error()));

    EncodedImage out;
    out.source = path;
    // The hash covers the encoded bytes and has to be taken before the next line moves them away.
    out.content_hash = crc32::of(chosen->data);
    out.data = std::move(chosen->data);
    out.stride = *stride;
    out.aux = *aux;
    out.raw_size = *raw_size;
    out.width = w;
    out.height = h;
    out.pixel_format = pixel_format_code;
    out.alpha_mode = alpha_mode_code;
    out.codec = byte_code(chosen->codec);
    out.cache_policy = detail::cache_policy_code(chosen->policy);
    // Reached only on success, so a failure is never cached and the next call tries again.
    if (key) ENCODE_CACHE.insert(*key, out);
    return out;
}

std::expected<void, ImageError> apply_cache_policy(EncodedImage& image, CachePolicy policy) {
    const auto& codecs = format::layouts().common.codec;
    // Direct mapping uses the bytes as they are, so they must already be pixels. Other policies
    // are accepted for any codec, and on an error the image is left unchanged.
    if (policy == CachePolicy::MmapDirect && image.codec != codecs.store) {
        return std::unexpected(ImageError::invalid_cache_policy(std::string(cache_policy_wire_name(policy)),
                                                                std::string(detail::still_codec_name(image.codec))));
    }
    image.cache_policy = detail::cache_policy_code(policy);
    return {};
}

}  // namespace qenc::image
