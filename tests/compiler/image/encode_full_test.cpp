// Explicit-codec encoding: store scale, baked opacity and dim, the codecs
// each pixel format allows, cache policies, decoded layouts, the smallest of
// QOI and JPEG, and raw storage of rendered pixels.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codec/qoi.hpp"
#include "core/crc32.hpp"
#include "encode_test_support.hpp"
#include "format/spec.hpp"
#include "image/convert.hpp"
#include "image/encode_full.hpp"

namespace qenc::image {
namespace {

using namespace qenc::image::testing;

// These kinds take no parameter, so one shared constant serves every test; JPEG carries a quality
// and is built with ImageCodec::jpeg where it is needed.
const ImageCodec kStore{ImageCodecKind::Store};
const ImageCodec kQoi{ImageCodecKind::Qoi};
const ImageCodec kRle16{ImageCodecKind::Rle16};
const ImageCodec kRle16A8{ImageCodecKind::Rle16A8};
const ImageCodec kRle32{ImageCodecKind::Rle32};
const ImageCodec kSpeed{ImageCodecKind::Speed};
const ImageCodec kSize{ImageCodecKind::Size};

// Each test describes a call as a Request, changes only the fields it is about, and sends it
// through ok or fail depending on the outcome it expects. The base fixtures empty the encode cache
// around every test and supply the source folder and the enum codes.
class EncodeFullTest : public EncodeSpecTest {
protected:
    // Tests fill this with designated initializers, which C++ accepts only in declaration order.
    // Moving a field breaks the calls that name it together with its neighbours.
    struct Request {
        std::int64_t w = 0, h = 0;
        double scale = 1.0;
        PixelFormat format = PixelFormat::Rgb565;
        ImageCodec codec = ImageCodec{ImageCodecKind::Store};
        std::optional<CachePolicy> policy;
        // Row alignment in bytes. With 4, a stored rgb565 row of 17 pixels grows from 34 to 36
        // bytes.
        std::uint32_t alignment = 4;
        bool hardware_jpeg = false;
        // 255 leaves alpha as it is, and dim 0 leaves the colours as they are, so a default
        // request bakes nothing in.
        std::uint8_t opacity = 255;
        std::uint8_t dim = 0;
    };
    std::expected<EncodedImage, ImageError> run(const fs::path& path, const Request& r) {
        return encode_image_full(path, r.w, r.h, r.scale, r.format, r.codec, r.policy, r.alignment,
                                 r.hardware_jpeg, r.opacity, r.dim);
    }
    // ASSERT macros need a void function, so this helper records a failure and returns an empty
    // image. After an unexpected error the caller's checks therefore still run, against default
    // values.
    EncodedImage ok(const fs::path& path, const Request& r) {
        auto e = run(path, r);
        // The error may be read only when there is no value, hence the conditional around the
        // message.
        EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().message);
        return e ? *e : EncodedImage{};
    }
    // Mirror of ok: an unexpected success is recorded and a default error comes back, so the
    // caller's checks on kind and message still run.
    ImageError fail(const fs::path& path, const Request& r) {
        auto e = run(path, r);
        EXPECT_FALSE(e.has_value());
        return e ? ImageError{} : e.error();
    }
};

// The key must spell out each setting that can change the result, or two different encodings would
// share a cache entry. The scale appears as the decimal value of its IEEE 754 bit pattern, so no
// rounding can merge two scales: 1.0 is 0x3FF0000000000000, which prints as 4607182418800017408.
TEST(FullConfigKey, Text) {
    EXPECT_EQ(full_config_key(ImageCodec::jpeg(85), CachePolicy::DecodeLru, 1.0, 64, true, 255, 0),
              "full:Jpeg { quality: 85 }:Some(DecodeLru):4607182418800017408:64:true:baked_opacity=255");
    // No policy prints as None. A dim of 7 adds a suffix that the keys with dim 0 lack, whereas
    // the opacity is written even when it is 255.
    EXPECT_EQ(full_config_key(ImageCodec{ImageCodecKind::Rle16A8}, std::nullopt, 0.5, 4, false, 128, 7),
              "full:Rle16A8:None:4602678819172646912:4:false:baked_opacity=128:dim=7");
    EXPECT_EQ(full_config_key(kStore, CachePolicy::MmapDirect, 1.0, 1, false, 0, 0),
              "full:Store:Some(MmapDirect):4607182418800017408:1:false:baked_opacity=0");
    EXPECT_EQ(full_config_key(kStore, CachePolicy::Preload, 2.0, 1, false, 0, 0),
              "full:Store:Some(Preload):4611686018427387904:1:false:baked_opacity=0");
    // The codec text is also what refusal messages quote, so a change here shows up in error texts
    // as well as in cache keys.
    const std::pair<ImageCodec, const char*> texts[] = {
        {kStore, "Store"}, {kQoi, "Qoi"},           {kRle16, "Rle16"}, {kRle16A8, "Rle16A8"},
        {kRle32, "Rle32"}, {ImageCodec::jpeg(1), "Jpeg { quality: 1 }"}, {kSpeed, "Speed"}, {kSize, "Size"}};
    for (const auto& [c, text] : texts) EXPECT_EQ(image_codec_text(c), text);
}

// Each side is scaled, rounded to nearest with halves going up, and kept between 1 and the target
// size. For 100 x 50, scale 0.333 gives 33.3 and 16.65, stored as 33 x 17, and 0.25 gives 25 and
// 12.5, stored as 25 x 13.
TEST_F(EncodeFullTest, StoreScale) {
    const fs::path path = dir.write("a.png", png_of(photo(100, 50)));
    struct Row {
        double scale;
        std::uint16_t w, h;
    };
    // The extremes show the limits: 0.001 and -1.0 both end at 1 x 1 instead of an empty image,
    // and 2.0 does not enlarge beyond the target.
    const Row rows[] = {{0.5, 50, 25}, {0.001, 1, 1}, {0.333, 33, 17}, {0.25, 25, 13}, {-1.0, 1, 1},
                        {1.0, 100, 50}, {2.0, 100, 50}};
    for (const Row& r : rows) {
        const EncodedImage e = ok(path, {.w = 100, .h = 50, .scale = r.scale, .codec = kQoi});
        EXPECT_EQ(e.width, r.w) << r.scale;
        EXPECT_EQ(e.height, r.h) << r.scale;
        // QOI rows decode without padding even though the request asks for alignment 4: a width of
        // 25 gives a stride of 50, not 52.
        EXPECT_EQ(e.stride, r.w * 2u) << r.scale;
        EXPECT_EQ(e.raw_size, r.w * r.h * 2u) << r.scale;
    }
}

// Codecs that cannot be scaled are refused in two ways: Store gives a Format error about the
// store_scale setting, and the run-length codecs give UnsupportedCodec.
TEST_F(EncodeFullTest, StoreScaleNeedsAContainerCodec) {
    const fs::path path = dir.write("a.png", png_of(photo(100, 50)));
    const ImageError store = fail(path, {.w = 100, .h = 50, .scale = 0.5, .codec = kStore});
    EXPECT_EQ(store.kind, ImageErrorKind::Format);
    EXPECT_EQ(store.message, "unknown enum value: codec.store_scale requires a container codec (qoi, jpeg)");
    // The wrapped format error travels along with the image error, so callers can test its kind
    // without parsing the message.
    ASSERT_TRUE(store.format.has_value());
    EXPECT_EQ(store.format->kind, format::FormatErrorKind::UnknownEnumValue);

    // Rle16 accepts an opaque Rgb565 image at full size, so the scale is the only reason for this
    // refusal. The same holds for Rle32 on Rgb888 below.
    const ImageError rle = fail(path, {.w = 100, .h = 50, .scale = 0.5, .codec = kRle16});
    EXPECT_EQ(rle.kind, ImageErrorKind::UnsupportedCodec);
    // No real board is known to this encoder, so the board field describes the image instead, and
    // the message puts that text after the word target.
    EXPECT_EQ(rle.board, "Rgb565 image with alpha=false");
    EXPECT_EQ(rle.codec, "Rle16");
    EXPECT_EQ(rle.message, "target Rgb565 image with alpha=false does not support codec Rle16 (resource 0)");
    EXPECT_EQ(fail(path, {.w = 100, .h = 50, .scale = 0.5, .format = PixelFormat::Rgb888, .codec = kRle32}).kind,
              ImageErrorKind::UnsupportedCodec);
    // JPEG is a container codec.
    EXPECT_EQ(ok(path, {.w = 100, .h = 50, .scale = 0.5, .codec = ImageCodec::jpeg(80)}).width, 50);
}

// Opacity multiplies alpha and dim darkens the colours, both with integer rounding. The two pixels
// share a colour but differ in alpha, 255 and 100, so the result shows how each alpha is treated.
TEST_F(EncodeFullTest, BakedOpacityAndDim) {
    RgbaImage img = solid(2, 1, 200, 100, 50, 255);
    img.pixels[7] = 100;  // second pixel's alpha
    const fs::path path = dir.write("a.png", png_of(img));

    // Opacity 128: 255 -> 128, 100 -> (100 * 128 + 127) / 255 = 50; rgb565 gains an A8 plane.
    const EncodedImage half = ok(path, {.w = 2, .h = 1, .opacity = 128});
    EXPECT_EQ(half.pixel_format, pixel_format("rgb565_a8"));
    // One row of two rgb565 pixels takes 4 bytes, already a multiple of the alignment, and the
    // alpha plane adds one byte per pixel.
    ASSERT_EQ(half.data.size(), 4u + 2u);
    // For rgb565_a8, aux is the byte offset of the alpha plane, which starts right after the
    // colour rows.
    EXPECT_EQ(half.aux, 4u);
    EXPECT_EQ(half.data[4], 128);
    EXPECT_EQ(half.data[5], 50);

    // An opaque source with opacity 128 counts as having alpha: QOI with 4 channels.
    const fs::path opaque = dir.write("opaque.png", png_of(solid(4, 4, 9, 9, 9)));
    // Byte 12 of a QOI header is the channel count, after a 4-byte magic and two 4-byte
    // dimensions.
    EXPECT_EQ(ok(opaque, {.w = 4, .h = 4, .codec = kQoi}).data[12], 3);
    EXPECT_EQ(ok(opaque, {.w = 4, .h = 4, .codec = kQoi, .opacity = 128}).data[12], 4);
    // An explicit opacity of 255 must not turn an opaque image into one with alpha, which would
    // cost a fourth channel.
    EXPECT_EQ(ok(opaque, {.w = 4, .h = 4, .codec = kQoi, .opacity = 255}).data[12], 3);

    // Dim 100: C -> (C * 155 + 127) / 255; alpha untouched. rgb888 stores B, G, R.
    const EncodedImage dimmed = ok(path, {.w = 2, .h = 1, .format = PixelFormat::Rgb888, .dim = 100});
    // The source alpha alone leads from Rgb888 to argb8888, since the opacity is still 255 here.
    EXPECT_EQ(dimmed.pixel_format, pixel_format("argb8888"));
    ASSERT_GE(dimmed.data.size(), 8u);
    // The divisions truncate after adding 127: blue 50 becomes 7877 / 255 = 30, green 100 becomes
    // 61 and red 200 becomes 122.
    EXPECT_EQ(dimmed.data[0], (50 * 155 + 127) / 255);
    EXPECT_EQ(dimmed.data[1], (100 * 155 + 127) / 255);
    EXPECT_EQ(dimmed.data[2], (200 * 155 + 127) / 255);
    EXPECT_EQ(dimmed.data[3], 255);
    EXPECT_EQ(dimmed.data[7], 100);

    // Dim 255 turns every colour black; both together.
    const EncodedImage black = ok(path, {.w = 2, .h = 1, .format = PixelFormat::Rgb888, .opacity = 128, .dim = 255});
    // With dim 255 each colour becomes (C * 0 + 127) / 255 = 0, while the alphas still come out as
    // 128 and 50, so dimming and opacity do not disturb each other.
    EXPECT_EQ(std::vector<std::uint8_t>(black.data.begin(), black.data.begin() + 8),
              (std::vector<std::uint8_t>{0, 0, 0, 128, 0, 0, 0, 50}));
}

// Run-length codecs are tied to a pixel layout: rle16 needs opaque Rgb565, rle16_a8 needs Rgb565
// with alpha, and rle32 takes Rgb888 with or without alpha. QOI and JPEG accept both formats, but
// an Argb8888 request refuses them and takes store.
TEST_F(EncodeFullTest, CodecsByPixelFormatAndAlpha) {
    const fs::path opaque = dir.write("opaque.png", png_of(solid(8, 4, 10, 20, 30)));
    const fs::path alpha = dir.write("alpha.png", png_of(solid(8, 4, 10, 20, 30, 77)));
    struct Row {
        const char* what;
        // Points at one of the two local paths above, which outlive the table.
        const fs::path* path;
        PixelFormat format;
        ImageCodec codec;
        // The name of the codec in the result, which can differ from the one requested: JPEG on an
        // image with alpha comes out as jpeg_a8.
        const char* produced;  // nullptr: refused
        std::string board;
    };
    const Row rows[] = {
        {"rle16 opaque", &opaque, PixelFormat::Rgb565, kRle16, "rle16", ""},
        {"rle16 with alpha", &alpha, PixelFormat::Rgb565, kRle16, nullptr, "Rgb565 image with alpha=true"},
        {"rle16 on rgb888", &opaque, PixelFormat::Rgb888, kRle16, nullptr, "Rgb888 image with alpha=false"},
        {"rle16_a8 with alpha", &alpha, PixelFormat::Rgb565, kRle16A8, "rle16_a8", ""},
        {"rle16_a8 opaque", &opaque, PixelFormat::Rgb565, kRle16A8, nullptr, "Rgb565 image with alpha=false"},
        {"rle32 opaque", &opaque, PixelFormat::Rgb888, kRle32, "rle32", ""},
        {"rle32 with alpha", &alpha, PixelFormat::Rgb888, kRle32, "rle32", ""},
        {"rle32 on rgb565", &opaque, PixelFormat::Rgb565, kRle32, nullptr, "Rgb565 image with alpha=false"},
        {"qoi rgb565", &alpha, PixelFormat::Rgb565, kQoi, "qoi", ""},
        {"qoi rgb888", &opaque, PixelFormat::Rgb888, kQoi, "qoi", ""},
        {"jpeg opaque", &opaque, PixelFormat::Rgb888, ImageCodec::jpeg(90), "jpeg", ""},
        {"jpeg with alpha", &alpha, PixelFormat::Rgb565, ImageCodec::jpeg(90), "jpeg_a8", ""},
        {"store argb8888", &alpha, PixelFormat::Argb8888, kStore, "store", ""},
        {"qoi argb8888", &opaque, PixelFormat::Argb8888, kQoi, nullptr, "ARGB8888 overlay"},
        {"jpeg argb8888", &opaque, PixelFormat::Argb8888, ImageCodec::jpeg(90), nullptr, "ARGB8888 overlay"},
    };
    for (const Row& r : rows) {
        auto e = run(*r.path, {.w = 8, .h = 4, .format = r.format, .codec = r.codec});
        if (r.produced != nullptr) {
            // The value is read right after this, so a failed encode has to end the test here.
            ASSERT_TRUE(e.has_value()) << r.what << ": " << e.error().message;
            EXPECT_EQ(e->codec, codec(r.produced)) << r.what;
            // The hash covers exactly the payload bytes, so it has to be taken after encoding.
            EXPECT_EQ(e->content_hash, crc32::of(e->data)) << r.what;
        } else {
            ASSERT_FALSE(e.has_value()) << r.what;
            EXPECT_EQ(e.error().kind, ImageErrorKind::UnsupportedCodec) << r.what;
            EXPECT_EQ(e.error().board, r.board) << r.what;
            // The error quotes the codec with its parameters, for example Jpeg { quality: 90 }, in
            // the same text the cache key uses.
            EXPECT_EQ(e.error().codec, image_codec_text(r.codec)) << r.what;
            // The encoder receives no resource id, so the error carries 0.
            EXPECT_EQ(e.error().resource_id, 0u) << r.what;
        }
    }
}

// Speed and Size tell how to choose a codec and are not codecs themselves. The refusal comes late,
// so a bad file or size is reported first, even when the codec would be refused as well.
TEST_F(EncodeFullTest, SelectionPoliciesAreRefusedAfterDecoding) {
    const fs::path path = dir.write("a.png", png_of(solid(4, 4, 1, 2, 3)));
    for (const ImageCodec c : {kSpeed, kSize}) {
        const ImageError e = fail(path, {.w = 4, .h = 4, .codec = c});
        EXPECT_EQ(e.kind, ImageErrorKind::UnsupportedCodec);
        EXPECT_EQ(e.board, "explicit image encoder");
        // The explanation is part of the codec text, which is why the message reads as one run-on
        // sentence.
        EXPECT_EQ(e.message, "target explicit image encoder does not support codec " + image_codec_text(c) +
                                 " is a selection policy (resource 0)");
    }
    // The source is missing and the codec is not usable either; the Io kind shows that reading the
    // file comes before the codec check.
    EXPECT_EQ(fail(dir.path() / "missing.png", {.w = 4, .h = 4, .codec = kSpeed}).kind, ImageErrorKind::Io);
    const fs::path garbage = dir.write("garbage.png", {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(fail(garbage, {.w = 4, .h = 4, .codec = kSize}).kind, ImageErrorKind::Decode);
    // The file itself is good here, so the size errors win over the codec refusal alone. 70000
    // does not fit the 16-bit size fields, whose limit is 65535.
    EXPECT_EQ(fail(path, {.w = 0, .h = 4, .codec = kSpeed}).kind, ImageErrorKind::ZeroSize);
    EXPECT_EQ(fail(path, {.w = 4, .h = 70000, .codec = kSpeed}).kind, ImageErrorKind::SizeRange);
}

// Without an explicit policy, Store gets code 0, the same as MmapDirect, and the compressed codecs
// tried here get code 1, the same as DecodeLru. An explicit policy replaces that default unless
// the codec cannot honour it.
TEST_F(EncodeFullTest, CachePolicies) {
    const fs::path path = dir.write("a.png", png_of(solid(4, 4, 1, 2, 3)));
    struct Row {
        ImageCodec codec;
        std::optional<CachePolicy> policy;
        int expected;  // code, or -1 for the refusal
    };
    // Store accepts each of the three policies. QOI refuses MmapDirect, because its payload has to
    // be decoded before the pixels can be used.
    const Row rows[] = {
        {kStore, std::nullopt, 0},
        {kQoi, std::nullopt, 1},
        {kRle16, std::nullopt, 1},
        {kStore, CachePolicy::Preload, 2},
        {kStore, CachePolicy::DecodeLru, 1},
        {kStore, CachePolicy::MmapDirect, 0},
        {kQoi, CachePolicy::Preload, 2},
        {kQoi, CachePolicy::MmapDirect, -1},
    };
    for (const Row& r : rows) {
        auto e = run(path, {.w = 4, .h = 4, .codec = r.codec, .policy = r.policy});
        if (r.expected >= 0) {
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->cache_policy, r.expected) << image_codec_text(r.codec);
        } else {
            ASSERT_FALSE(e.has_value());
            EXPECT_EQ(e.error().kind, ImageErrorKind::InvalidCachePolicy);
            // The full text can be fixed here because a single row of the table expects a refusal;
            // another refused row would need its own message.
            EXPECT_EQ(e.error().message, "cache_policy mmap_direct is incompatible with codec qoi");
        }
    }
}

// The sizes describe the pixels after decoding, not the payload. The odd 17 x 5 size makes padding
// visible: store aligns rows to 4 bytes, so 34 becomes 36, while QOI and plain JPEG keep 34.
// Hardware JPEG rounds the buffer up to 32 x 16, giving 64 * 16 = 1024 bytes in rgb565.
TEST_F(EncodeFullTest, DecodedLayouts) {
    const fs::path opaque = dir.write("opaque.png", png_of(photo(17, 5)));
    const fs::path alpha = dir.write("alpha.png", png_of(photo(17, 5, true)));
    struct Row {
        const char* what;
        const fs::path* path;
        PixelFormat format;
        ImageCodec codec;
        bool hardware_jpeg;
        // aux is the offset of the alpha plane, or 0 without one. The plane is never padded: it
        // adds 17 * 5 = 85 bytes, even after a padded 1024-byte colour block.
        std::uint32_t stride, aux, raw_size;
    };
    const auto jpeg = ImageCodec::jpeg(75);
    const Row rows[] = {
        {"store rgb565, aligned to 4", &opaque, PixelFormat::Rgb565, kStore, false, 36, 0, 180},
        {"store rgb565 + A8", &alpha, PixelFormat::Rgb565, kStore, false, 36, 180, 265},
        {"store argb8888", &alpha, PixelFormat::Argb8888, kStore, false, 68, 0, 340},
        {"qoi rgb565", &opaque, PixelFormat::Rgb565, kQoi, false, 34, 0, 170},
        {"qoi rgb565 + A8", &alpha, PixelFormat::Rgb565, kQoi, false, 34, 170, 255},
        {"qoi rgb888", &opaque, PixelFormat::Rgb888, kQoi, false, 51, 0, 255},
        {"qoi rgb888 with alpha", &alpha, PixelFormat::Rgb888, kQoi, false, 68, 0, 340},
        {"jpeg unpadded", &opaque, PixelFormat::Rgb565, jpeg, false, 34, 0, 170},
        {"jpeg padded rgb565", &opaque, PixelFormat::Rgb565, jpeg, true, 64, 0, 1024},
        {"jpeg_a8 padded rgb565", &alpha, PixelFormat::Rgb565, jpeg, true, 64, 1024, 1024 + 85},
        {"jpeg padded rgb888", &opaque, PixelFormat::Rgb888, jpeg, true, 96, 0, 1536},
        {"jpeg rgb888 with alpha is never padded", &alpha, PixelFormat::Rgb888, jpeg, true, 68, 0, 340},
    };
    for (const Row& r : rows) {
        const EncodedImage e = ok(*r.path, {.w = 17, .h = 5, .format = r.format, .codec = r.codec,
                                            .hardware_jpeg = r.hardware_jpeg});
        EXPECT_EQ(e.stride, r.stride) << r.what;
        EXPECT_EQ(e.aux, r.aux) << r.what;
        EXPECT_EQ(e.raw_size, r.raw_size) << r.what;
        // Padding changes only the stride and the buffer size; the image still reports its visible
        // 17 x 5.
        EXPECT_EQ(e.width, 17) << r.what;
        EXPECT_EQ(e.height, 5) << r.what;
    }
    // A scaled JPEG is never padded.
    const EncodedImage scaled = ok(opaque, {.w = 17, .h = 5, .scale = 0.5, .codec = jpeg, .hardware_jpeg = true});
    // Half of 17 x 5 rounds up to 9 x 3, so a row takes 18 bytes and the image 54. Padding would
    // have given a larger stride.
    EXPECT_EQ(scaled.stride, 18u);
    EXPECT_EQ(scaled.raw_size, 54u);
}

// The target equals the source size and the scale is 1, so the pixels must reach the codec
// unchanged.
TEST_F(EncodeFullTest, QoiPayloadIsTheScaledImage) {
    const RgbaImage img = cycle(8, 8);
    const fs::path path = dir.write("a.bmp", bmp_of(img));
    const EncodedImage e = ok(path, {.w = 8, .h = 8, .format = PixelFormat::Rgb888, .codec = kQoi});
    // The payload codes the pixels in their RGBA source order, not in the B, G, R order that
    // stored rgb888 uses. The channel count is 3 because every pixel is opaque.
    EXPECT_EQ(e.data, codec::qoi_encode(img.pixels, 8, 8, 3));
    EXPECT_EQ(e.source, path);
}

// The fixture empties the cache first, so the sizes below count exactly the entries this test
// adds.
TEST_F(EncodeFullTest, SharesTheEncodeCache) {
    const fs::path path = dir.write("a.png", png_of(solid(4, 4, 1, 2, 3)));
    ok(path, {.w = 4, .h = 4, .codec = kQoi});
    ok(path, {.w = 4, .h = 4, .codec = kQoi});
    // The second call repeats the first in every setting and must find its entry instead of adding
    // another.
    EXPECT_EQ(ENCODE_CACHE.size(), 1u);
    // Each of the next five calls differs from the first in one setting, so each adds one entry
    // and the count goes from 1 to 6. The hardware flag counts even though the codec is QOI.
    ok(path, {.w = 4, .h = 4, .codec = kQoi, .dim = 1});
    ok(path, {.w = 4, .h = 4, .codec = kQoi, .opacity = 254});
    ok(path, {.w = 4, .h = 4, .scale = 0.5, .codec = kQoi});
    ok(path, {.w = 4, .h = 4, .codec = kQoi, .hardware_jpeg = true});
    ok(path, {.w = 4, .h = 4, .codec = kQoi, .policy = CachePolicy::Preload});
    EXPECT_EQ(ENCODE_CACHE.size(), 6u);
    fail(path, {.w = 4, .h = 4, .codec = kSpeed});
    // A refused request leaves nothing behind in the cache.
    EXPECT_EQ(ENCODE_CACHE.size(), 6u);
    // The automatic encoder keys the same file apart.
    ASSERT_TRUE(encode_image_auto(path, 4, 4, PixelFormat::Rgb565, AutoCodecConfig{}, 4).has_value());
    EXPECT_EQ(ENCODE_CACHE.size(), 7u);
}

// JPEG replaces QOI only when the settings allow it and its payload is shorter. The photo pattern
// favours JPEG, so a QOI result on it points to a rule that kept JPEG out.
TEST_F(EncodeFullTest, Smallest) {
    const fs::path path = dir.write("photo.png", png_of(photo(96, 96)));
    AutoCodecConfig c;
    c.jpeg = true;
    c.jpeg_quality = 50;
    auto run_smallest = [&](const AutoCodecConfig& config, std::uint8_t opacity = 255) {
        auto e = encode_image_smallest(path, 96, 96, PixelFormat::Rgb565, config, 4, opacity, 1.0);
        EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().message);
        // The lambda returns a value, so it cannot use ASSERT; after a failed encode it hands back
        // 255 in place of a codec code.
        return e ? e->codec : std::uint8_t{255};
    };
    EXPECT_EQ(run_smallest(c), codec("jpeg"));
    // Baked opacity gives alpha: jpeg_a8 is needed.
    EXPECT_EQ(run_smallest(c, 128), codec("qoi"));
    c.jpeg_a8 = true;
    // The image and opacity are the same as in the previous check, so allowing jpeg_a8 is what
    // changes the winner.
    EXPECT_EQ(run_smallest(c, 128), codec("jpeg_a8"));

    struct Row {
        const char* what;
        // A plain function pointer is enough, because lambdas without captures convert to it.
        void (*change)(AutoCodecConfig&);
    };
    // Each row changes one setting of a configuration that otherwise picks JPEG, so the fallback
    // to QOI can be blamed on that setting. The decoded rgb565 image takes 96 * 96 * 2 = 18432
    // bytes, and the last row allows one byte less.
    const Row never[] = {
        {"not lossy", [](AutoCodecConfig& x) { x.image_auto_allow_lossy = false; }},
        {"no jpeg codec", [](AutoCodecConfig& x) { x.jpeg = false; }},
        {"image cache off", [](AutoCodecConfig& x) { x.image_cache_enabled = false; }},
        {"decoded size over budget", [](AutoCodecConfig& x) { x.image_cache_budget_bytes = 96 * 96 * 2 - 1; }},
    };
    for (const Row& r : never) {
        // Work on a fresh copy, so that one row's change does not reach the next.
        AutoCodecConfig x = c;
        r.change(x);
        EXPECT_EQ(run_smallest(x), codec("qoi")) << r.what;
    }
    AutoCodecConfig at_budget = c;
    // The budget is inclusive: exactly 18432 bytes still admits JPEG.
    at_budget.image_cache_budget_bytes = 96 * 96 * 2;
    EXPECT_EQ(run_smallest(at_budget), codec("jpeg"));

    // On the hardware route JPEG needs 64 pixels on a side.
    AutoCodecConfig hw = c;
    hw.hardware_jpeg = true;
    EXPECT_EQ(run_smallest(hw), codec("jpeg"));
    // One side below the limit is enough to rule JPEG out, here a height of 63 beside a width of
    // 96.
    auto small = encode_image_smallest(path, 96, 63, PixelFormat::Rgb565, hw, 4, 255, 1.0);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->codec, codec("qoi"));
    // The target is 96 x 96, but scale 0.5 stores 48 x 48, which is below the limit.
    auto scaled = encode_image_smallest(path, 96, 96, PixelFormat::Rgb565, hw, 4, 255, 0.5);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->codec, codec("qoi"));
    EXPECT_EQ(scaled->width, 48);

    // A tiny flat image: the JPEG is tried and is longer.
    const fs::path flat = dir.write("flat.png", png_of(solid(4, 4, 1, 2, 3)));
    auto tiny = encode_image_smallest(flat, 4, 4, PixelFormat::Rgb565, c, 4, 255, 1.0);
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->codec, codec("qoi"));
    // Errors of the QOI attempt come back unchanged.
    auto missing = encode_image_smallest(dir.path() / "none.png", 4, 4, PixelFormat::Rgb565, c, 4, 255, 1.0);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ImageErrorKind::Io);
}

// This entry point takes pixels already in memory and is told by the caller whether they have
// alpha. The image here is opaque throughout, yet passing true still produces an alpha plane or
// argb8888.
TEST_F(EncodeFullTest, StoreRgba) {
    RgbaImage img = solid(3, 2, 255, 0, 0);
    struct Row {
        PixelFormat format;
        bool alpha;
        const char* pixel_format;
        std::uint32_t stride, aux, size;
    };
    // Rows of 3 pixels show the alignment to 4: rgb565 goes from 6 to 8 bytes and rgb888 from 9 to
    // 12, while argb8888 already takes 12. The A8 plane adds 3 * 2 = 6 bytes, so 16 becomes 22.
    // Argb8888 without alpha falls back to rgb888.
    const Row rows[] = {
        {PixelFormat::Rgb565, false, "rgb565", 8, 0, 16},
        {PixelFormat::Rgb565, true, "rgb565_a8", 8, 16, 22},
        {PixelFormat::Rgb888, false, "rgb888", 12, 0, 24},
        {PixelFormat::Rgb888, true, "argb8888", 12, 0, 24},
        {PixelFormat::Argb8888, false, "rgb888", 12, 0, 24},
    };
    for (const Row& r : rows) {
        auto e = encode_store_rgba("glass#3", img, r.format, 4, r.alpha);
        ASSERT_TRUE(e.has_value());
        // The source is only a label for the result; no file of that name exists.
        EXPECT_EQ(e->source, fs::path("glass#3"));
        EXPECT_EQ(e->codec, codec("store"));
        EXPECT_EQ(e->cache_policy, 0);
        EXPECT_EQ(e->pixel_format, pixel_format(r.pixel_format));
        EXPECT_EQ(e->stride, r.stride);
        EXPECT_EQ(e->aux, r.aux);
        EXPECT_EQ(e->data.size(), r.size);
        // Stored pixels are not compressed, so the payload and the decoded image have the same
        // size.
        EXPECT_EQ(e->raw_size, r.size);
        EXPECT_EQ(e->content_hash, crc32::of(e->data));
        EXPECT_EQ(e->width, 3);
        EXPECT_EQ(e->height, 2);
    }
    // Rendered pixels bypass the encode cache, so repeated calls add no entries.
    EXPECT_EQ(ENCODE_CACHE.size(), 0u);

    RgbaImage short_buffer = img;
    // Leaves 23 bytes where 3 x 2 RGBA needs 24; the call must return an error instead of reading
    // past the end.
    short_buffer.pixels.pop_back();
    EXPECT_FALSE(encode_store_rgba("x", short_buffer, PixelFormat::Rgb565, 4, false).has_value());
    // The buffer has the right length for 70000 x 1, so the width is the only fault.
    RgbaImage wide{70000, 1, ByteBuffer(std::vector<std::uint8_t>(70000 * 4, 255))};
    auto too_wide = encode_store_rgba("x", wide, PixelFormat::Rgb565, 4, false);
    ASSERT_FALSE(too_wide.has_value());
    // An oversized width is reported here as a Binary error, unlike the SizeRange that
    // encode_image_full gives for an oversized target.
    EXPECT_EQ(too_wide.error().kind, ImageErrorKind::Binary);
}

}  // namespace
}  // namespace qenc::image
