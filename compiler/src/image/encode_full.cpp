/*
 * Encodes an image file with an explicitly chosen codec, picks the smaller of its QOI and JPEG
 * encodings, or stores RGBA pixels that are already in memory. The explicit path looks in the
 * cache, then checks the size, decodes, resizes, bakes opacity and dim, converts to the native
 * format, builds the payload and describes the decoded layout, and finally inserts the result. The
 * smallest-size path calls the explicit one up to twice, so both candidates are cached separately.
 * The in-memory path uses no cache and reads no file. Failures are returned as ImageError and are
 * not cached.
 */
#include "image/encode_full.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>

#include "codec/qoi.hpp"
#include "core/crc32.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "image/encode_cache.hpp"
#include "image/encode_common.hpp"
#include "image/jpeg_payload.hpp"
#include "image/narrow.hpp"

namespace qenc::image {

namespace {

// These names become part of the cache key as well as error texts, so two kinds must not share
// one.
std::string_view codec_kind_name(ImageCodecKind kind) {
    switch (kind) {
        case ImageCodecKind::Store: return "Store";
        case ImageCodecKind::Qoi: return "Qoi";
        case ImageCodecKind::Rle16: return "Rle16";
        case ImageCodecKind::Rle16A8: return "Rle16A8";
        case ImageCodecKind::Rle32: return "Rle32";
        case ImageCodecKind::Jpeg: return "Jpeg";
        case ImageCodecKind::Speed: return "Speed";
        case ImageCodecKind::Size: return "Size";
    }
    return "Store";
}

// An unset policy and an explicit one get different texts, and so different cache keys, even when
// they lead to the same policy.
std::string policy_text(std::optional<CachePolicy> policy) {
    if (!policy) return "None";
    return fmt::format("Some({})", cache_policy_variant_name(*policy));
}

// Rounds up to a multiple of 16: 17 becomes 32, and 32 stays 32.
std::uint64_t a16(std::uint64_t v) { return num::align_up(v, 16); }

// Multiplies every alpha by the baked opacity, then darkens the colours by
// `dim` (the pressed-state look); 255 and 0 leave the pixels alone.
void bake_opacity_and_dim(RgbaImage& rgba, std::uint8_t baked_opacity, std::uint8_t dim) {
    if (baked_opacity != 255) {
        // Pixels are RGBA, so the alpha bytes sit at 3, 7, 11 and so on.
        for (std::size_t i = 3; i < rgba.pixels.size(); i += 4) rgba.pixels[i] = num::mul8(rgba.pixels[i], baked_opacity);
    }
    if (dim != 0) {
        // The share of each colour that remains, out of 255: a dim of 55 keeps 200. Alpha is not
        // dimmed.
        const std::uint32_t keep = 255u - dim;
        for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
            rgba.pixels[i] = num::mul8(rgba.pixels[i], keep);
            rgba.pixels[i + 1] = num::mul8(rgba.pixels[i + 1], keep);
            rgba.pixels[i + 2] = num::mul8(rgba.pixels[i + 2], keep);
        }
    }
}

// What decides which codecs can carry an image.
struct PayloadFacts {
    PixelFormat pixel_format;
    // Measured after the opacity was baked in, not on the source file.
    bool alpha = false;
    // False when store_scale made the stored size smaller than requested; the run-length codecs
    // then refuse the image.
    bool full_scale = true;
    bool pad16 = false;  // a hardware JPEG padded to 16-pixel blocks
    std::uint16_t w = 0, h = 0;
};

// The encoded payload and the codec code it carries; a stored image's
// payload is the converted pixels, filled in by the caller.
std::expected<std::pair<ByteBuffer, std::uint32_t>, ImageError> encode_payload(const ImageCodec& codec,
                                                                               const RgbaImage& rgba,
                                                                               const ConvertedPixels& converted,
                                                                               const PayloadFacts& facts,
                                                                               const std::string& text) {
    const PixelFormat pixel_format = facts.pixel_format;
    const bool alpha = facts.alpha;
    const bool full_scale = facts.full_scale;
    const bool rgb565 = pixel_format == PixelFormat::Rgb565;
    const std::uint16_t w = facts.w;
    const std::uint16_t h = facts.h;
    // Built only on the refusing branches, so a successful encode formats no message.
    const auto unsupported = [&] {
        return ImageError::unsupported_codec(
            fmt::format("{} image with alpha={}", pixel_format_variant_name(pixel_format), alpha), text, 0);
    };
    const auto& codecs = format::layouts().common.codec;
    ByteBuffer data;
    std::uint32_t produced = codecs.store;
    switch (codec.kind) {
        case ImageCodecKind::Store:
            // `data` stays empty here; the caller moves the converted pixels in after it has
            // worked out the layout.
            produced = codecs.store;
            break;
        case ImageCodecKind::Qoi:
            // Reads the RGBA pixels rather than the converted ones, so row alignment has no effect
            // on the payload.
            data = codec::qoi_encode(rgba.pixels, w, h, alpha ? 4 : 3);
            produced = codecs.qoi;
            break;
        case ImageCodecKind::Rle16:
            // Run-length payloads carry native pixels, so the codec must match the format exactly:
            // rgb565 without alpha here, rgb565 with an alpha plane for Rle16A8, and rgb888 with
            // or without alpha for Rle32.
            if (!rgb565 || alpha || !full_scale) return std::unexpected(unsupported());
            data = detail::rle16_payload(converted, w, h);
            produced = codecs.rle16;
            break;
        case ImageCodecKind::Rle16A8: {
            if (!rgb565 || !alpha || !full_scale) return std::unexpected(unsupported());
            auto payload = detail::rle16_a8_payload(converted, w, h);
            if (!payload) return std::unexpected(std::move(payload.error()));
            data = std::move(*payload);
            produced = codecs.rle16_a8;
            break;
        }
        case ImageCodecKind::Rle32:
            if (pixel_format != PixelFormat::Rgb888 || !full_scale) return std::unexpected(unsupported());
            data = detail::rle32_payload(converted, w, h, alpha);
            produced = codecs.rle32;
            break;
        case ImageCodecKind::Jpeg: {
            // The padding flag must be the one given to device_layout, or the described buffer
            // would not match the decoded JPEG.
            auto payload = encode_jpeg_payload(rgba.pixels, w, h, alpha, codec.quality, facts.pad16);
            if (!payload) return std::unexpected(std::move(payload.error()));
            data = std::move(*payload);
            produced = alpha ? codecs.jpeg_a8 : codecs.jpeg;
            break;
        }
        // These two name a way of choosing a codec and have no payload of their own, so they must
        // be resolved before this encoder is called.
        case ImageCodecKind::Speed:
        case ImageCodecKind::Size:
            return std::unexpected(ImageError::unsupported_codec(
                "explicit image encoder", fmt::format("{} is a selection policy", text), 0));
    }
    return std::pair{std::move(data), produced};
}

// How a resource lies on the device once decoded.
struct DeviceLayout {
    std::uint64_t stride = 0, aux = 0, raw_size = 0;
};

// Gives the row stride, the offset of the separate alpha plane (0 when there is none) and the
// total decoded bytes. A stored image keeps the converter's figures, including its alignment
// padding; the others are computed from the size alone.
DeviceLayout device_layout(bool stored, bool pad16, std::uint16_t w, std::uint16_t h, bool rgb565, bool alpha,
                           const ConvertedPixels& converted) {
    const std::uint64_t pixels = std::uint64_t{w} * h;
    DeviceLayout out;
    if (stored) {
        out.stride = converted.stride;
        out.aux = converted.aux;
        out.raw_size = converted.data.size();
    } else if (pad16) {
        // Both sides are rounded up for the colours, while the alpha plane keeps the real size.
        // For 100 x 50 rgb565 with alpha, the stride is 112 * 2 = 224, the colours take 64 * 224 =
        // 14336 bytes, and 5000 alpha bytes follow, 19336 in all. Three bytes suffice for rgb888
        // because the caller never pads that format when it has alpha.
        out.stride = a16(w) * (rgb565 ? 2 : 3);
        const std::uint64_t main = a16(h) * out.stride;
        out.aux = alpha ? main : 0;
        out.raw_size = alpha ? main + pixels : main;
    } else {
        // Only rgb565 keeps alpha in a plane of its own; rgb888 with alpha becomes four bytes per
        // pixel. For 100 x 50 with alpha, rgb565 has stride 200, aux 10000 and 15000 bytes, while
        // rgb888 has stride 400, aux 0 and 20000 bytes.
        out.stride = std::uint64_t{w} * (rgb565 ? 2 : alpha ? 4 : 3);
        out.aux = rgb565 && alpha ? pixels * 2 : 0;
        out.raw_size = rgb565 && alpha ? pixels * 3 : out.stride * h;
    }
    return out;
}


}  // namespace

std::string image_codec_text(const ImageCodec& codec) {
    // Quality appears only for JPEG, so a differing quality value does not split the cache entries
    // of other codecs.
    if (codec.kind == ImageCodecKind::Jpeg) return fmt::format("Jpeg {{ quality: {} }}", codec.quality);
    return std::string(codec_kind_name(codec.kind));
}

std::string full_config_key(const ImageCodec& codec, std::optional<CachePolicy> cache_policy, double store_scale,
                            std::uint32_t alignment, bool hardware_jpeg, std::uint8_t baked_opacity,
                            std::uint8_t dim) {
    // The scale is written as its exact bit pattern, so two scales that would print alike after
    // rounding still get separate keys. Every argument that can change the result must appear in
    // this text; path, size and pixel format are separate fields of the key.
    std::string key = fmt::format("full:{}:{}:{}:{}:{}:baked_opacity={}", image_codec_text(codec),
                                  policy_text(cache_policy), std::bit_cast<std::uint64_t>(store_scale), alignment,
                                  hardware_jpeg, baked_opacity);
    // Added only when it has an effect: a dim of 40 ends the key with ":dim=40", and 0 leaves the
    // text without it.
    if (dim != 0) key += fmt::format(":dim={}", dim);
    return key;
}

std::expected<EncodedImage, ImageError> encode_image_full(const std::filesystem::path& path, std::int64_t width,
                                                          std::int64_t height, double store_scale,
                                                          PixelFormat pixel_format, ImageCodec codec,
                                                          std::optional<CachePolicy> cache_policy,
                                                          std::uint32_t alignment, bool hardware_jpeg,
                                                          std::uint8_t baked_opacity, std::uint8_t dim,
                                                          const files::PathResolver& paths) {
    // Taken before the file is read. If the file changes in between, the result is filed under the
    // old time and size, and a later request with the new metadata misses and encodes again.
    const std::optional<ImageCacheKey> key =
        image_cache_key(path,
                        full_config_key(codec, cache_policy, store_scale, alignment, hardware_jpeg, baked_opacity, dim),
                        width, height, pixel_format, paths);
    // Without a key the request still goes on, only uncached, and reading the source reports any
    // error.
    if (key) {
        // A hit may skip all checks below, because an entry exists only if the same request
        // already passed them.
        if (auto hit = ENCODE_CACHE.lookup(*key)) return std::move(*hit);
    }
    // Must come before the casts to 16 bits below, where a width of 70000 would wrap to 4464.
    if (auto ok = detail::check_target_size(path, width, height); !ok) return std::unexpected(std::move(ok.error()));
    auto source = detail::read_source(path);
    if (!source) return std::unexpected(std::move(source.error()));

    // Stored size: the requested size, or scaled down (rounding half away from zero, at least 1).
    const bool scaled = store_scale < 1.0;
    std::uint16_t w = static_cast<std::uint16_t>(width);
    std::uint16_t h = static_cast<std::uint16_t>(height);
    if (scaled) {
        const auto scale_side = [&](std::int64_t side) {
            const auto s = num::round_half_away<std::int64_t>(static_cast<double>(side) * store_scale);
            // With a scale of 0.5, a side of 101 gives 50.5 and becomes 51. With 0.3, a side of 1
            // rounds to 0 and is raised to 1. The upper limit keeps the result within 16 bits.
            return static_cast<std::uint16_t>(std::clamp<std::int64_t>(s, 1, side));
        };
        w = scale_side(width);
        h = scale_side(height);
    }
    // Uses the stored size, so a request too large at full scale can pass once scaled down.
    if (auto ok = detail::check_native_size(w, h, pixel_format); !ok) return std::unexpected(std::move(ok.error()));
    RgbaImage rgba = detail::scale_to(std::move(*source), w, h);

    // Has to precede the alpha test and the conversion: an opaque source baked at opacity 128
    // counts as having alpha, which changes the codecs it may use and its native layout.
    bake_opacity_and_dim(rgba, baked_opacity, dim);
    const bool alpha = has_alpha(rgba);

    // A stored payload is the device pixels themselves, so a reduced size is accepted only with a
    // codec that is decoded first.
    if (scaled && codec.kind == ImageCodecKind::Store) {
        return std::unexpected(ImageError::from_format(
            format::FormatError::unknown_enum_value("codec", "store_scale requires a container codec (qoi, jpeg)")));
    }
    // Needed for every codec, since the pixel format and alpha mode codes of the result come from
    // the conversion even when the payload is built from the RGBA pixels.
    auto converted = detail::convert_native(rgba.pixels, w, h, pixel_format, alpha, alignment);
    if (!converted) return std::unexpected(std::move(converted.error()));
    const std::string text = image_codec_text(codec);
    // From here on, Argb8888 occurs only together with Store, so the layout code needs no case for
    // it.
    if (pixel_format == PixelFormat::Argb8888 && codec.kind != ImageCodecKind::Store) {
        return std::unexpected(ImageError::unsupported_codec("ARGB8888 overlay", text, 0));
    }

    const bool rgb565 = pixel_format == PixelFormat::Rgb565;
    const bool full_scale = !scaled;
    // The padded-JPEG condition decides both the payload and its decoded layout.
    const bool pad16 = codec.kind == ImageCodecKind::Jpeg && hardware_jpeg && w <= 65520 && h <= 65520 &&
                       store_scale >= 1.0 && !(pixel_format == PixelFormat::Rgb888 && alpha);

    const auto& codecs = format::layouts().common.codec;
    auto payload = encode_payload(codec, rgba, *converted, PayloadFacts{pixel_format, alpha, full_scale, pad16, w, h}, text);
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto [data, produced] = std::move(*payload);
    // The payload is complete and nothing below reads the RGBA pixels, so their memory is returned
    // before the result is assembled.
    detail::release(rgba.pixels);

    // Stored pixels can be used where they are mapped, while any other payload must be decoded
    // into memory first. Asking for MmapDirect with a compressed payload is therefore an error,
    // but a stored image accepts any policy.
    CachePolicy policy = produced == codecs.store ? CachePolicy::MmapDirect : CachePolicy::DecodeLru;
    if (cache_policy) {
        if (*cache_policy == CachePolicy::MmapDirect && produced != codecs.store) {
            return std::unexpected(
                ImageError::invalid_cache_policy("mmap_direct", std::string(detail::still_codec_name(produced))));
        }
        policy = *cache_policy;
    }

    // How the resource lies on the device once decoded.
    const DeviceLayout layout = device_layout(produced == codecs.store, pad16, w, h, rgb565, alpha, *converted);
    // Moved only now because the layout above still needed the size of the converted data.
    if (produced == codecs.store) data = std::move(converted->data);
    const std::uint64_t stride = layout.stride, aux = layout.aux;
    const std::uint64_t raw_size = produced == codecs.store ? data.size() : layout.raw_size;
    const std::uint8_t pixel_format_code = converted->pixel_format;
    const std::uint8_t alpha_mode_code = converted->alpha_mode;
    detail::release(converted->data);

    // The earlier size check counted the smallest layout, so padding or an alpha plane could still
    // take a value past 32 bits.
    auto stride32 = narrow_field<std::uint32_t>(stride, "stride");
    if (!stride32) return std::unexpected(std::move(stride32.error()));
    auto aux32 = narrow_field<std::uint32_t>(aux, "aux");
    if (!aux32) return std::unexpected(std::move(aux32.error()));
    auto raw32 = narrow_field<std::uint32_t>(raw_size, "raw_size");
    if (!raw32) return std::unexpected(std::move(raw32.error()));

    EncodedImage out;
    out.source = path;
    // Covers the encoded payload, not the source file, and is computed before the buffer is moved
    // away.
    out.content_hash = crc32::of(data);
    out.data = std::move(data);
    out.stride = *stride32;
    out.aux = *aux32;
    // The size after decoding; the encoded size is that of `data`.
    out.raw_size = *raw32;
    out.width = w;
    out.height = h;
    out.pixel_format = pixel_format_code;
    out.alpha_mode = alpha_mode_code;
    out.codec = byte_code(produced);
    out.cache_policy = detail::cache_policy_code(policy);
    if (key) ENCODE_CACHE.insert(*key, out);
    return out;
}

std::expected<EncodedImage, ImageError> encode_image_smallest(const std::filesystem::path& path, std::int64_t width,
                                                              std::int64_t height, PixelFormat pixel_format,
                                                              AutoCodecConfig config, std::uint32_t alignment,
                                                              std::uint8_t baked_opacity, double store_scale,
                                                              const files::PathResolver& paths) {
    // QOI is the lossless baseline, taking images with or without alpha and scaled ones too. If it
    // fails, for example for Argb8888, JPEG is not tried.
    auto qoi = encode_image_full(path, width, height, store_scale, pixel_format, ImageCodec{ImageCodecKind::Qoi},
                                 std::nullopt, alignment, config.hardware_jpeg, baked_opacity, 0, paths);
    if (!qoi) return qoi;
    // Read from the finished QOI result, so it includes the baked opacity without decoding the
    // source again.
    const bool opaque = qoi->alpha_mode == format::layouts().common.alpha_mode.opaque;
    // JPEG is tried only if every condition holds. The hardware limit of 64 applies to the stored
    // sides, after scaling. A budget of 0 means no limit; otherwise the decoded image must fit it.
    // An opaque 200 x 200 rgb565 image needs 80000 bytes, so a budget of 65536 keeps QOI.
    const bool try_jpeg = config.image_auto_allow_lossy && config.jpeg && (opaque || config.jpeg_a8) &&
                          config.image_cache_enabled &&
                          !(config.hardware_jpeg && (qoi->width < 64 || qoi->height < 64)) &&
                          (config.image_cache_budget_bytes == 0 || qoi->raw_size <= config.image_cache_budget_bytes);
    if (!try_jpeg) return qoi;
    auto jpeg = encode_image_full(path, width, height, store_scale, pixel_format,
                                  ImageCodec::jpeg(config.jpeg_quality), std::nullopt, alignment, config.hardware_jpeg,
                                  baked_opacity, 0, paths);
    // A JPEG failure fails the whole request; it does not fall back to the QOI result.
    if (!jpeg) return jpeg;
    // Compares encoded bytes, and a tie keeps the lossless QOI.
    return jpeg->data.size() < qoi->data.size() ? std::move(jpeg) : std::move(qoi);
}

// The path only labels the result and its errors. `has_alpha` is taken from the caller and not
// measured from the pixels.
std::expected<EncodedImage, ImageError> encode_store_rgba(const std::filesystem::path& path, const RgbaImage& image,
                                                          PixelFormat pixel_format, std::uint32_t alignment,
                                                          bool has_alpha) {
    auto w = narrow_field<std::uint16_t>(image.width, "width");
    if (!w) return std::unexpected(std::move(w.error()));
    auto h = narrow_field<std::uint16_t>(image.height, "height");
    if (!h) return std::unexpected(std::move(h.error()));
    // The division drops a remainder, so it is tested separately: for 2 x 2 pixels, 18 bytes give
    // 18 / 4 = 4 and pass the first test, but fail the second.
    if (image.pixels.size() / 4 != std::uint64_t{*w} * *h || image.pixels.size() % 4 != 0) {
        return std::unexpected(ImageError::decode_error(
            path, DecodeError{fmt::format("{} pixel bytes for {} x {} RGBA", image.pixels.size(), *w, *h)}));
    }
    auto converted = pixel_format == PixelFormat::Rgb565
                         ? convert_rgb565(image.pixels, *w, *h, has_alpha, alignment)
                         : convert_rgb888(image.pixels, *w, *h, has_alpha, alignment);
    if (!converted) return std::unexpected(std::move(converted.error()));
    // Checked before the data is moved out below, which would leave no size to measure.
    auto raw = narrow_field<std::uint32_t>(converted->data.size(), "raw_size");
    if (!raw) return std::unexpected(std::move(raw.error()));

    EncodedImage out;
    out.source = path;
    out.content_hash = crc32::of(converted->data);
    out.data = std::move(converted->data);
    out.stride = converted->stride;
    out.aux = converted->aux;
    // Nothing is compressed, so the decoded size equals the payload size.
    out.raw_size = *raw;
    out.width = *w;
    out.height = *h;
    out.pixel_format = converted->pixel_format;
    out.alpha_mode = converted->alpha_mode;
    out.codec = byte_code(format::layouts().common.codec.store);
    out.cache_policy = detail::cache_policy_code(CachePolicy::MmapDirect);
    return out;
}

}  // namespace qenc::image
