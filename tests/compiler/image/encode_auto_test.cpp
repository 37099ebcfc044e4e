// The automatic encoder end to end: source files made in the test, the
// choice as the profile settings drive it, the payload framing and decoded
// layout of each result, errors, and the encode cache.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/qoi.hpp"
#include "codec/rle.hpp"
#include "core/crc32.hpp"
#include "encode_test_support.hpp"
#include "format/spec.hpp"
#include "image/convert.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_cache.hpp"
#include "support/le.hpp"

namespace qenc::image {
namespace {

using namespace qenc::image::testing;

using qenc::test::u32_at;

// The width and height of a baseline JPEG's frame header.
std::pair<int, int> jpeg_size(std::span<const std::uint8_t> j) {
    // Starts after the two-byte start marker and hops from segment to segment. The bound i + 9 <
    // size keeps the furthest read, j[i + 8], inside the data. A byte other than 0xFF where a
    // marker should be, or no 0xC0 frame header at all, gives {0, 0}.
    for (std::size_t i = 2; i + 9 < j.size();) {
        if (j[i] != 0xFF) return {0, 0};
        const std::uint8_t marker = j[i + 1];
        // The big-endian length counts its own two bytes but not the marker, hence the step of 2 +
        // len below.
        const std::size_t len = (j[i + 2] << 8) | j[i + 3];
        // After the length come one precision byte, then the height at i + 5 and the width at i +
        // 7. The pair is returned width first, the reverse of the order in the file.
        if (marker == 0xC0) return {(j[i + 7] << 8) | j[i + 8], (j[i + 5] << 8) | j[i + 6]};
        i += 2 + len;
    }
    return {0, 0};
}

// Adds a checked encode call to the shared fixture. Tests that count entries in ENCODE_CACHE use
// absolute numbers, so they need the cache to be empty when they start.
class EncodeAutoTest : public EncodeSpecTest {
protected:
    // A failure is recorded with its message and yields a default EncodedImage, so the checks that
    // follow still run but compare against empty fields. Tests that index into the data therefore
    // assert the codec first where a wrong choice would matter. Calls that expect an error use
    // encode_image_auto directly.
    EncodedImage encode(const fs::path& path, std::int64_t w, std::int64_t h, PixelFormat format,
                        const AutoCodecConfig& config, std::uint32_t alignment = 64) {
        auto r = encode_image_auto(path, w, h, format, config, alignment);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r ? *r : EncodedImage{};
    }
};

// Everything except the mode keeps its default, so a test states only the settings it depends on.
AutoCodecConfig mode(ImageCodecMode m) {
    AutoCodecConfig c;
    c.mode = m;
    return c;
}

TEST_F(EncodeAutoTest, DefaultProfileStoresWithAlignedRows) {
    const RgbaImage img = noise(10, 3);
    const fs::path path = dir.write("a.png", png_of(img));
    const EncodedImage e = encode(path, 10, 3, PixelFormat::Rgb565, AutoCodecConfig{}, 64);
    // A row needs 10 * 2 = 20 bytes and is padded to the alignment of 64, which makes 64 * 3 = 192
    // bytes in total. Stored data keeps this padding, unlike the compressed payloads tested below.
    const auto expected = *convert_rgb565(img.pixels, 10, 3, false, 64);
    EXPECT_EQ(e.source, path);
    EXPECT_EQ(e.codec, codec("store"));
    EXPECT_EQ(e.cache_policy, 0);  // mmap_direct
    EXPECT_EQ(e.pixel_format, pixel_format("rgb565"));
    EXPECT_EQ(e.alpha_mode, alpha_mode("opaque"));
    EXPECT_EQ(e.width, 10);
    EXPECT_EQ(e.height, 3);
    EXPECT_EQ(e.stride, 64u);
    EXPECT_EQ(e.aux, 0u);
    EXPECT_EQ(e.data, expected.data);
    EXPECT_EQ(e.raw_size, 192u);
    EXPECT_EQ(e.content_hash, crc32::of(e.data));
    EXPECT_EQ(e.frame_count, 0u);
    EXPECT_EQ(e.patch_pixels, 0u);
    EXPECT_EQ(e.full_frame_pixels, 0u);
}

TEST_F(EncodeAutoTest, ScalesToTheRequestedSize) {
    // The target has another aspect ratio than the source, 7 x 5 against 20 x 10, and the result
    // must still have exactly the requested size.
    const fs::path path = dir.write("a.bmp", bmp_of(solid(20, 10, 10, 20, 30)));
    const EncodedImage e = encode(path, 7, 5, PixelFormat::Rgb888, AutoCodecConfig{}, 4);
    EXPECT_EQ(e.width, 7);
    EXPECT_EQ(e.height, 5);
    EXPECT_EQ(e.stride, 24u);  // 7 * 3 rounded up to 4
    EXPECT_EQ(e.data.size(), 24u * 5);
    EXPECT_EQ(e.data[0], 30);  // B, G, R of the uniform source survive the resampling
    EXPECT_EQ(e.data[1], 20);
    EXPECT_EQ(e.data[2], 10);
}

TEST_F(EncodeAutoTest, DefaultModeCompressesFromItsPixelThreshold) {
    AutoCodecConfig c;
    // The threshold is inclusive: 10 x 10 = 100 pixels are compressed, while the 9 x 11 = 99
    // pixels of the second image are stored.
    c.image_compress_min_pixels = 100;
    // Noise: the lossless candidate is larger than raw, and is used all the same.
    const fs::path ten = dir.write("ten.png", png_of(noise(10, 10)));
    const EncodedImage coded = encode(ten, 10, 10, PixelFormat::Rgb565, c, 4);
    EXPECT_EQ(coded.codec, codec("rle16"));
    // Raw size is 10 * 10 * 2 = 200 bytes, so a longer payload shows that this mode does not ask
    // for savings.
    EXPECT_GT(coded.data.size(), 200u);
    EXPECT_EQ(coded.cache_policy, 1);  // decode_lru
    EXPECT_EQ(coded.stride, 20u);
    EXPECT_EQ(coded.raw_size, 200u);
    const fs::path small = dir.write("small.png", png_of(noise(9, 11)));
    EXPECT_EQ(encode(small, 9, 11, PixelFormat::Rgb565, c, 4).codec, codec("store"));
}

TEST_F(EncodeAutoTest, Argb8888AlwaysStores) {
    const fs::path path = dir.write("a.png", png_of(solid(16, 16, 1, 2, 3)));
    for (ImageCodecMode m : {ImageCodecMode::Default, ImageCodecMode::Auto, ImageCodecMode::Speed, ImageCodecMode::Size}) {
        AutoCodecConfig c = mode(m);
        // With a threshold of 1 the pixel count cannot be the reason for storing in Default mode;
        // only the pixel format is left.
        c.image_compress_min_pixels = 1;
        const EncodedImage e = encode(path, 16, 16, PixelFormat::Argb8888, c);
        EXPECT_EQ(e.codec, codec("store")) << image_codec_mode_variant_name(m);
        EXPECT_EQ(e.pixel_format, pixel_format("argb8888"));
        EXPECT_EQ(e.alpha_mode, alpha_mode("opaque"));
        // 16 pixels of 4 bytes fill exactly 64 bytes, so the default alignment adds no padding.
        EXPECT_EQ(e.stride, 64u);
    }
}

TEST_F(EncodeAutoTest, LosslessResultsAndTheirLayouts) {
    // A solid image: the run-length variants beat QOI.
    struct Row {
        const char* what;
        PixelFormat format;
        std::uint8_t alpha;
        const char* codec;
        std::uint32_t stride, aux, raw_size;
    };
    // Strides are packed although the alignment is 64: 20 pixels take 40 bytes in rgb565 and 60 in
    // rgb888. Alpha in rgb565 is a separate plane of 20 * 10 = 200 bytes, so aux holds the 400
    // colour bytes before it and raw_size is 600. In rgb888 alpha is a fourth byte of the pixel,
    // giving stride 80, raw_size 800 and aux 0.
    const Row rows[] = {
        {"rgb565", PixelFormat::Rgb565, 255, "rle16", 40, 0, 400},
        {"rgb565 with alpha", PixelFormat::Rgb565, 128, "rle16_a8", 40, 400, 600},
        {"rgb888", PixelFormat::Rgb888, 255, "rle32", 60, 0, 600},
        {"rgb888 with alpha", PixelFormat::Rgb888, 10, "rle32", 80, 0, 800},
    };
    for (const Row& r : rows) {
        const RgbaImage img = solid(20, 10, 200, 100, 50, r.alpha);
        const fs::path path = dir.write(std::string(r.what) + ".png", png_of(img));
        const EncodedImage e = encode(path, 20, 10, r.format, mode(ImageCodecMode::Size));
        EXPECT_EQ(e.codec, codec(r.codec)) << r.what;
        EXPECT_EQ(e.cache_policy, 1) << r.what;
        EXPECT_EQ(e.stride, r.stride) << r.what;
        EXPECT_EQ(e.aux, r.aux) << r.what;
        EXPECT_EQ(e.raw_size, r.raw_size) << r.what;
        EXPECT_EQ(e.content_hash, crc32::of(e.data)) << r.what;

        // Payload framing: rows packed without padding.
        const bool alpha = r.alpha != 255;
        if (r.format == PixelFormat::Rgb565) {
            // The conversion pads rows to 64 bytes; pack_rgb_units then keeps 40 of each, since
            // the encoder's runs must not include padding.
            const auto conv = *convert_rgb565(img.pixels, 20, 10, alpha, 64);
            const auto rows565 = pack_rgb_units(conv.data, conv.stride, 40, 10);
            const auto rle = codec::rle16_encode(rows565);
            if (!alpha) {
                EXPECT_EQ(e.data, rle);
            } else {
                // Guards the read of the length and the begin() + 4 below.
                ASSERT_GE(e.data.size(), 4u);
                // The rle16_a8 payload is a u32 length of the colour stream, the colour stream
                // itself, then the run-length coded alpha plane. The length tells a reader where
                // the alpha starts.
                EXPECT_EQ(u32_at(e.data, 0), rle.size());
                // The four length bytes are copied from the result because their value was checked
                // just above; the rest is built independently.
                std::vector<std::uint8_t> expected{e.data.begin(), e.data.begin() + 4};
                expected.insert(expected.end(), rle.begin(), rle.end());
                const auto plane = codec::rle8_encode(std::vector<std::uint8_t>(200, r.alpha));
                expected.insert(expected.end(), plane.begin(), plane.end());
                EXPECT_EQ(e.data, expected);
            }
        } else {
            const auto conv = *convert_rgb888(img.pixels, 20, 10, alpha, 64);
            // The unit size goes to both the packing and the encoder, so a run counts whole pixels
            // of 3 or 4 bytes.
            const unsigned bpp = alpha ? 4 : 3;
            EXPECT_EQ(e.data, codec::rle32_encode(pack_rgb_units(conv.data, conv.stride, 20 * bpp, 10), bpp));
        }
    }
}

TEST_F(EncodeAutoTest, OpaqueAlphaCountsAsOpaque) {
    // An RGBA source whose alpha bytes are all 255, patterned so that QOI wins.
    const RgbaImage img = cycle(32, 32);
    const fs::path path = dir.write("opaque.png", png_of(img));
    AutoCodecConfig c;
    // Lets Default mode compress an image of any size, so the test need not depend on the default
    // threshold.
    c.image_compress_min_pixels = 1;
    const EncodedImage e = encode(path, 32, 32, PixelFormat::Rgb565, c);
    EXPECT_EQ(e.pixel_format, pixel_format("rgb565"));
    EXPECT_EQ(e.alpha_mode, alpha_mode("opaque"));
    EXPECT_EQ(e.aux, 0u);
    ASSERT_EQ(e.codec, codec("qoi"));
    // The source pixels have four channels, but the expected stream is made with three: alpha that
    // is 255 everywhere is not carried into the payload.
    EXPECT_EQ(e.data, codec::qoi_encode(img.pixels, 32, 32, 3));
    // Byte 12 follows the 4-byte magic and the 4-byte width and height.
    EXPECT_EQ(e.data[12], 3);  // channels in the QOI header

    const RgbaImage translucent = cycle(32, 32, 128);
    const fs::path tpath = dir.write("translucent.png", png_of(translucent));
    const EncodedImage t = encode(tpath, 32, 32, PixelFormat::Rgb565, c);
    // The same pattern with alpha 128 changes the pixel format as well as the alpha mode, though
    // the caller asked for Rgb565 both times.
    EXPECT_EQ(t.pixel_format, pixel_format("rgb565_a8"));
    EXPECT_EQ(t.alpha_mode, alpha_mode("a8_plane"));
    ASSERT_EQ(t.codec, codec("qoi"));
    EXPECT_EQ(t.data[12], 4);
    // QOI carries alpha inside its own stream, so aux and raw_size describe the decoded layout:
    // 2048 colour bytes, then 1024 alpha bytes, 3072 in total.
    EXPECT_EQ(t.aux, 32u * 32 * 2);
    EXPECT_EQ(t.raw_size, 32u * 32 * 3);
}

TEST_F(EncodeAutoTest, ModesOnIncompressibleImages) {
    const fs::path path = dir.write("noise.png", png_of(noise(32, 32)));
    // Size: lossless only when strictly shorter than raw; Speed and Auto need savings.
    for (ImageCodecMode m : {ImageCodecMode::Size, ImageCodecMode::Speed, ImageCodecMode::Auto}) {
        EXPECT_EQ(encode(path, 32, 32, PixelFormat::Rgb565, mode(m)).codec, codec("store"))
            << image_codec_mode_variant_name(m);
    }
    // The counterpart to the noise: a flat image shrinks enough for all three modes to compress
    // it, so storing above was due to the content.
    const fs::path flat = dir.write("flat.png", png_of(solid(32, 32, 9, 9, 9)));
    for (ImageCodecMode m : {ImageCodecMode::Size, ImageCodecMode::Speed, ImageCodecMode::Auto}) {
        EXPECT_EQ(encode(flat, 32, 32, PixelFormat::Rgb565, mode(m)).codec, codec("rle16"))
            << image_codec_mode_variant_name(m);
    }
    // Auto with a savings percentage no candidate can reach.
    AutoCodecConfig c = mode(ImageCodecMode::Auto);
    // Saving 100 percent would take an empty payload.
    c.image_auto_min_savings_percent = 100;
    EXPECT_EQ(encode(flat, 32, 32, PixelFormat::Rgb565, c).codec, codec("store"));
    // Size with a cache budget below the decoded size stores.
    c = mode(ImageCodecMode::Size);
    // The decoded image takes 32 * 32 * 2 = 2048 bytes, one more than this budget.
    c.image_cache_budget_bytes = 2047;
    EXPECT_EQ(encode(flat, 32, 32, PixelFormat::Rgb565, c).codec, codec("store"));
}

TEST_F(EncodeAutoTest, JpegSoftwareRouteInSizeMode) {
    AutoCodecConfig c = mode(ImageCodecMode::Size);
    c.jpeg = true;
    c.jpeg_a8 = true;
    c.jpeg_quality = 50;
    const fs::path path = dir.write("photo.png", png_of(photo(40, 30)));
    const EncodedImage e = encode(path, 40, 30, PixelFormat::Rgb565, c);
    ASSERT_EQ(e.codec, codec("jpeg"));
    EXPECT_EQ(e.cache_policy, 1);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(e.data[0], 0xFF);
    EXPECT_EQ(e.data[1], 0xD8);
    EXPECT_EQ(jpeg_size(e.data), std::make_pair(40, 30));  // unpadded
    // 40 pixels of 2 bytes make 80, and 30 such rows make the raw_size of 2400.
    EXPECT_EQ(e.stride, 80u);
    EXPECT_EQ(e.aux, 0u);
    EXPECT_EQ(e.raw_size, 2400u);

    const RgbaImage translucent = photo(40, 30, true);
    const fs::path tpath = dir.write("photo-alpha.png", png_of(translucent));
    const EncodedImage t = encode(tpath, 40, 30, PixelFormat::Rgb565, c);
    ASSERT_EQ(t.codec, codec("jpeg_a8"));
    // The jpeg_a8 payload is framed like rle16_a8: a u32 length, the JPEG of that length, then the
    // run-length coded alpha plane. The JPEG therefore starts at byte 4 and the alpha at 4 + n.
    const std::uint32_t n = u32_at(t.data, 0);
    EXPECT_EQ(t.data[4], 0xFF);
    EXPECT_EQ(t.data[5], 0xD8);
    std::vector<std::uint8_t> alpha;
    // Alpha is the fourth byte of an RGBA pixel, hence the start at 3 and the step of 4.
    for (std::size_t i = 3; i < translucent.pixels.size(); i += 4) alpha.push_back(translucent.pixels[i]);
    const auto plane = codec::rle8_encode(alpha);
    EXPECT_EQ(std::vector<std::uint8_t>(t.data.begin() + 4 + n, t.data.end()), plane);
    EXPECT_EQ(t.stride, 80u);
    // The alpha plane begins after 2400 colour bytes and adds 40 * 30 = 1200, which gives 3600.
    EXPECT_EQ(t.aux, 2400u);
    EXPECT_EQ(t.raw_size, 3600u);

    // Without image_auto_allow_lossy the JPEG is never chosen.
    c.image_auto_allow_lossy = false;
    EXPECT_NE(encode(path, 40, 30, PixelFormat::Rgb565, c).codec, codec("jpeg"));
}

TEST_F(EncodeAutoTest, JpegHardwareRouteIsPadded) {
    AutoCodecConfig c = mode(ImageCodecMode::Auto);
    c.hardware_jpeg = true;
    c.jpeg_quality = 40;
    const fs::path path = dir.write("photo.png", png_of(photo(100, 170)));
    const EncodedImage e = encode(path, 100, 170, PixelFormat::Rgb565, c);
    ASSERT_EQ(e.codec, codec("jpeg"));
    // Both sides are rounded up to a multiple of 16: 100 becomes 112 and 170 becomes 176. The
    // entry still reports the visible 100 x 170, while stride (112 * 2 = 224) and raw_size (224 *
    // 176 = 39424) follow the padded size.
    EXPECT_EQ(jpeg_size(e.data), std::make_pair(112, 176));
    EXPECT_EQ(e.width, 100);
    EXPECT_EQ(e.height, 170);
    EXPECT_EQ(e.stride, 224u);
    EXPECT_EQ(e.aux, 0u);
    EXPECT_EQ(e.raw_size, 224u * 176);

    // Modes that cannot use JPEG here: Default, and Auto without hardware JPEG or with too few pixels.
    EXPECT_EQ(encode(path, 100, 170, PixelFormat::Rgb565, AutoCodecConfig{}).codec, codec("store"));
    // Swaps hardware for software JPEG: the route that Size mode accepts must not be taken in Auto
    // mode.
    c.hardware_jpeg = false;
    c.jpeg = true;
    EXPECT_NE(encode(path, 100, 170, PixelFormat::Rgb565, c).codec, codec("jpeg"));
    c.hardware_jpeg = true;
    // Hardware JPEG is on again, so the smaller target, 10000 pixels against 17000, is what rules
    // the JPEG out.
    EXPECT_NE(encode(path, 100, 100, PixelFormat::Rgb565, c).codec, codec("jpeg"));
    // Back at the size that gave a JPEG above, turning the image cache off is enough to prevent
    // it.
    c.image_cache_enabled = false;
    EXPECT_NE(encode(path, 100, 170, PixelFormat::Rgb565, c).codec, codec("jpeg"));
}

TEST_F(EncodeAutoTest, Errors) {
    const fs::path path = dir.write("a.png", png_of(solid(4, 4, 1, 2, 3)));
    const std::string shown = path.string();
    struct Row {
        std::int64_t w, h;
        ImageErrorKind kind;
        std::string message;
    };
    // Zero and negative sizes share one error. 65535 is the largest side that passes the range
    // check, and 65536 is the first to fail it.
    const Row rows[] = {
        {0, 4, ImageErrorKind::ZeroSize, shown + ": zero target size"},
        {4, -1, ImageErrorKind::ZeroSize, shown + ": zero target size"},
        {65536, 4, ImageErrorKind::SizeRange, shown + ": target size exceeds u16"},
        {4, 65536, ImageErrorKind::SizeRange, shown + ": target size exceeds u16"},
    };
    for (const Row& r : rows) {
        auto e = encode_image_auto(path, r.w, r.h, PixelFormat::Rgb565, AutoCodecConfig{}, 64);
        ASSERT_FALSE(e.has_value());
        EXPECT_EQ(e.error().kind, r.kind);
        EXPECT_EQ(e.error().message, r.message);
    }
    // A target whose decoded size cannot fit its u32 field is refused before
    // pixels of that size are allocated.
    auto huge = encode_image_auto(path, 65535, 65535, PixelFormat::Rgb565, AutoCodecConfig{}, 64);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind, ImageErrorKind::Binary);
    EXPECT_EQ(huge.error().message, "raw_size must fit in 32 bits");

    const fs::path missing = dir.path() / "missing.png";
    auto io = encode_image_auto(missing, 4, 4, PixelFormat::Rgb565, AutoCodecConfig{}, 64);
    ASSERT_FALSE(io.has_value());
    EXPECT_EQ(io.error().kind, ImageErrorKind::Io);
    EXPECT_EQ(io.error().message, "cannot read image " + missing.string() + ": No such file or directory");
    // Only the kind is compared for a directory, while the missing file above also fixes the full
    // system error text.
    auto folder = encode_image_auto(dir.path(), 4, 4, PixelFormat::Rgb565, AutoCodecConfig{}, 64);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, ImageErrorKind::Io);

    const fs::path garbage = dir.write("garbage.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    auto bad = encode_image_auto(garbage, 4, 4, PixelFormat::Rgb565, AutoCodecConfig{}, 64);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, ImageErrorKind::Decode);
    // rfind with position 0 matches only at the start, so this is a prefix test; the decoder's own
    // reason follows and is left open.
    EXPECT_EQ(bad.error().message.rfind("cannot decode image " + garbage.string() + ": ", 0), 0u);
    EXPECT_EQ(ENCODE_CACHE.size(), 0u);  // errors are never cached
}

TEST_F(EncodeAutoTest, CacheHitsUntilTheFileChanges) {
    // BMP: two colours give files of one size.
    const fs::path path = dir.write("a.bmp", bmp_of(solid(8, 8, 255, 0, 0)));
    const EncodedImage first = encode(path, 8, 8, PixelFormat::Rgb565, AutoCodecConfig{});
    EXPECT_EQ(ENCODE_CACHE.size(), 1u);

    // Same size, same modification time: the cached result comes back.
    struct stat st{};
    // The times must be read before the file is overwritten, because writing changes the
    // modification time that is put back below.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    dir.write("a.bmp", bmp_of(solid(8, 8, 0, 0, 255)));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The file is blue by now, so getting the red result shows that the content is not looked at
    // when size and modification time match.
    EXPECT_EQ(encode(path, 8, 8, PixelFormat::Rgb565, AutoCodecConfig{}), first);

    // Another modification time: encoded again.
    timespec later[2] = {st.st_atim, st.st_mtim};
    later[1].tv_sec += 10;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    const EncodedImage blue = encode(path, 8, 8, PixelFormat::Rgb565, AutoCodecConfig{});
    EXPECT_NE(blue.data, first.data);
    // Pure blue in rgb565 is 0x001F, stored low byte first.
    EXPECT_EQ(blue.data[0], 0x1F);
    // The entry for the old modification time stays in the cache beside the new one.
    EXPECT_EQ(ENCODE_CACHE.size(), 2u);

    // Every part of the key separates entries: size, format, configuration, alignment.
    encode(path, 8, 4, PixelFormat::Rgb565, AutoCodecConfig{});
    // The four calls each change one part against the 8 x 8 Rgb565 entry, so the count goes from 2
    // to 6.
    encode(path, 8, 8, PixelFormat::Rgb888, AutoCodecConfig{});
    encode(path, 8, 8, PixelFormat::Rgb565, mode(ImageCodecMode::Size));
    encode(path, 8, 8, PixelFormat::Rgb565, AutoCodecConfig{}, 4);
    EXPECT_EQ(ENCODE_CACHE.size(), 6u);
    // A path that names the same file another way shares the entry.
    encode(dir.path() / "." / "a.bmp", 8, 8, PixelFormat::Rgb565, AutoCodecConfig{});
    EXPECT_EQ(ENCODE_CACHE.size(), 6u);
}

TEST_F(EncodeAutoTest, HitsAreCopies) {
    const fs::path path = dir.write("a.png", png_of(solid(8, 8, 1, 2, 3)));
    AutoCodecConfig c = mode(ImageCodecMode::Size);
    EncodedImage e = encode(path, 8, 8, PixelFormat::Rgb565, c);
    ASSERT_EQ(e.codec, codec("rle16"));
    // This changes the caller's copy in place, from decode_lru (1) to preload (2). The second
    // encode is a cache hit and must still say 1; if callers shared the cached object, one asset's
    // policy would leak into another's.
    ASSERT_TRUE(apply_cache_policy(e, CachePolicy::Preload).has_value());
    EXPECT_EQ(e.cache_policy, 2);
    EXPECT_EQ(encode(path, 8, 8, PixelFormat::Rgb565, c).cache_policy, 1);
}

TEST_F(EncodeAutoTest, CacheEmptiesBeforeThe129thEntry) {
    const fs::path path = dir.write("a.png", png_of(solid(4, 4, 1, 2, 3)));
    // The width is part of the key, so 128 widths make 128 entries from one source file.
    for (std::int64_t w = 1; w <= 128; ++w) encode(path, w, 1, PixelFormat::Rgb565, AutoCodecConfig{});
    EXPECT_EQ(ENCODE_CACHE.size(), 128u);
    // A hit inserts nothing.
    encode(path, 5, 1, PixelFormat::Rgb565, AutoCodecConfig{});
    EXPECT_EQ(ENCODE_CACHE.size(), 128u);
    // A new key on a full cache clears all 128 entries before it is inserted, which leaves 1.
    // Nothing is evicted singly.
    encode(path, 129, 1, PixelFormat::Rgb565, AutoCodecConfig{});
    EXPECT_EQ(ENCODE_CACHE.size(), 1u);
    // Errors leave it as it was.
    EXPECT_FALSE(encode_image_auto(path, 0, 1, PixelFormat::Rgb565, AutoCodecConfig{}, 64).has_value());
    EXPECT_EQ(ENCODE_CACHE.size(), 1u);
}

TEST_F(EncodeAutoTest, ApplyCachePolicy) {
    EncodedImage img;
    // Only the codec is set, since the compatibility check does not need pixel data.
    img.codec = codec("qoi");
    auto e = apply_cache_policy(img, CachePolicy::MmapDirect);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind, ImageErrorKind::InvalidCachePolicy);
    EXPECT_EQ(e.error().policy, "mmap_direct");
    EXPECT_EQ(e.error().codec, "qoi");
    EXPECT_EQ(e.error().message, "cache_policy mmap_direct is incompatible with codec qoi");

    struct Row {
        std::uint8_t codec;
        const char* name;
    };
    // The error text has names for the still-image codecs only; vector, anim_qoi and the number
    // 200 all come out as unknown.
    const Row names[] = {{codec("rle16_a8"), "rle16_a8"}, {codec("jpeg_a8"), "jpeg_a8"},
                         {codec("vector"), "unknown"},    {codec("anim_qoi"), "unknown"},
                         {200, "unknown"}};
    for (const Row& r : names) {
        img.codec = r.codec;
        EXPECT_EQ(apply_cache_policy(img, CachePolicy::MmapDirect).error().codec, r.name);
    }

    // The loop above left codec at 200, so it has to be set again before the accepted cases.
    img.codec = codec("qoi");
    ASSERT_TRUE(apply_cache_policy(img, CachePolicy::DecodeLru).has_value());
    EXPECT_EQ(img.cache_policy, 1);
    ASSERT_TRUE(apply_cache_policy(img, CachePolicy::Preload).has_value());
    EXPECT_EQ(img.cache_policy, 2);
    // Stored data is the case where mmap_direct is accepted; the same policy was refused for qoi
    // above. The policy field also goes back from 2 to 0, so an earlier choice can be replaced.
    img.codec = codec("store");
    ASSERT_TRUE(apply_cache_policy(img, CachePolicy::MmapDirect).has_value());
    EXPECT_EQ(img.cache_policy, 0);
}

}  // namespace
}  // namespace qenc::image
