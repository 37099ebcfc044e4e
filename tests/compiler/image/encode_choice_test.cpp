// The automatic codec choice rule by rule: thresholds, tie rules and the
// per-mode tests, each as a table over the pure decision functions.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "image/encode_auto.hpp"
#include "json/json.hpp"

namespace qenc::image {
namespace {

// Largest 64-bit value, fed in as a raw, decoded or lossless size so that products such as raw *
// 100 or 5 * L go past 64 bits and the limit handling is exercised.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Only the mode is set; the other fields keep their defaults, which the second key in KeyText
// spells out: thresholds and budget 0, image cache on, lossy allowed, JPEG support off. A test
// therefore sets just the fields its rule depends on, and changing a default can alter results in
// several tests here.
AutoCodecConfig config(ImageCodecMode mode) {
    AutoCodecConfig c;
    c.mode = mode;
    return c;
}

// A candidate passes when the image has at least the minimum pixel count, its decoded size fits
// the budget, and it saves enough against raw. The required saving is the percentage of raw
// rounded up, and at least one byte even at 0 percent. The budget counts only while the image
// cache is on, and 0 means unlimited.
TEST(AutoAccepts, Table) {
    struct Row {
        const char* what;
        std::uint32_t min_pixels, budget;
        bool cache_enabled;
        std::uint8_t pct;
        std::uint64_t candidate, decoded, raw, pixels;
        bool expected;
    };
    // Rounding traced: 25 percent of 1001 is 250.25, so 251 bytes must be saved. Candidate 750
    // saves 251 and passes, 751 saves 250 and fails. With raw 1000 the share is exactly 250, so
    // 750 still passes. The rows come in pairs on either side of a limit, so an off-by-one in a
    // comparison flips one of them.
    const Row rows[] = {
        {"pct 0: one byte shorter", 0, 0, true, 0, 999, 0, 1000, 1, true},
        {"pct 0: equal length", 0, 0, true, 0, 1000, 0, 1000, 1, false},
        {"pct 0: longer", 0, 0, true, 0, 1001, 0, 1000, 1, false},
        {"pct 25 of 1001 needs 251", 0, 0, true, 25, 750, 0, 1001, 1, true},
        {"pct 25 of 1001: 250 is short", 0, 0, true, 25, 751, 0, 1001, 1, false},
        {"pct 25 of 1000 needs exactly 250", 0, 0, true, 25, 750, 0, 1000, 1, true},
        {"pct 1 of 1 rounds up to 1", 0, 0, true, 1, 0, 0, 1, 1, true},
        {"pct 100 needs everything", 0, 0, true, 100, 0, 0, 1000, 1, true},
        {"pct 100 with one byte left", 0, 0, true, 100, 1, 0, 1000, 1, false},
        {"pct 100 of the largest raw does not overflow", 0, 0, true, 100, 0, 0, kMax, 1, true},
        {"below the pixel threshold", 100, 0, true, 0, 1, 0, 1000, 99, false},
        {"at the pixel threshold", 100, 0, true, 0, 1, 0, 1000, 100, true},
        {"decoded beyond the budget", 0, 500, true, 0, 1, 501, 1000, 1, false},
        {"decoded at the budget", 0, 500, true, 0, 1, 500, 1000, 1, true},
        {"budget ignored without the image cache", 0, 500, false, 0, 1, 501, 1000, 1, true},
        {"budget 0 means no limit", 0, 0, true, 0, 1, kMax, 1000, 1, true},
    };
    for (const Row& r : rows) {
        AutoCodecConfig c = config(ImageCodecMode::Auto);
        c.image_auto_min_pixels = r.min_pixels;
        c.image_cache_budget_bytes = r.budget;
        c.image_cache_enabled = r.cache_enabled;
        c.image_auto_min_savings_percent = r.pct;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // label tells which row failed.
        EXPECT_EQ(auto_accepts(r.candidate, r.decoded, r.raw, r.pixels, c), r.expected) << r.what;
    }
}

// Default mode considers compression only with a non-zero threshold that the pixel count reaches,
// so 0 switches it off even for a million pixels. The other three modes ignore this threshold:
// Size with threshold 1000 still accepts a single pixel. Argb8888 is refused in every mode,
// whatever the threshold.
TEST(CodecChoice, StoreOnlyWithoutCompression) {
    struct Row {
        ImageCodecMode mode;
        PixelFormat format;
        std::uint32_t threshold;
        std::uint64_t pixels;
        bool expected;
    };
    const Row rows[] = {
        {ImageCodecMode::Default, PixelFormat::Rgb565, 0, 1'000'000, false},
        {ImageCodecMode::Default, PixelFormat::Rgb565, 100, 99, false},
        {ImageCodecMode::Default, PixelFormat::Rgb565, 100, 100, true},
        {ImageCodecMode::Default, PixelFormat::Rgb888, 100, 101, true},
        {ImageCodecMode::Auto, PixelFormat::Rgb565, 0, 1, true},
        {ImageCodecMode::Speed, PixelFormat::Rgb888, 0, 1, true},
        {ImageCodecMode::Size, PixelFormat::Rgb565, 1000, 1, true},
        {ImageCodecMode::Default, PixelFormat::Argb8888, 100, 100, false},
        {ImageCodecMode::Auto, PixelFormat::Argb8888, 0, 100, false},
        {ImageCodecMode::Speed, PixelFormat::Argb8888, 0, 100, false},
        {ImageCodecMode::Size, PixelFormat::Argb8888, 0, 100, false},
    };
    for (const Row& r : rows) {
        AutoCodecConfig c = config(r.mode);
        c.image_compress_min_pixels = r.threshold;
        // These rows carry no label, so the failure message is put together from mode, format and
        // pixel count.
        EXPECT_EQ(auto_considers_compression(c, r.format, r.pixels), r.expected)
            << image_codec_mode_variant_name(r.mode) << " " << pixel_format_variant_name(r.format) << " " << r.pixels;
    }
}

// The first argument is the run-length size and must be strictly smaller to win; at 500 against
// 500 the answer is false. Turning the comparison into <= would change the codec picked for equal
// sizes.
TEST(CodecChoice, TiesGoToQoi) {
    EXPECT_FALSE(prefer_run_length(500, 500));
    EXPECT_TRUE(prefer_run_length(499, 500));
    EXPECT_FALSE(prefer_run_length(501, 500));
}

// Alpha costs one extra byte per pixel on top of the colour bytes, for rgb565 as well as rgb888.
TEST(CodecChoice, DecodedBytesPerPixel) {
    const std::tuple<PixelFormat, bool, std::uint64_t> rows[] = {
        {PixelFormat::Rgb565, false, 2}, {PixelFormat::Rgb565, true, 3},
        {PixelFormat::Rgb888, false, 3}, {PixelFormat::Rgb888, true, 4}};
    for (const auto& [format, alpha, bytes] : rows) {
        // 10 x 7 gives 70 pixels, so rgb565 with alpha decodes to 70 * 3 = 210 bytes. The sides
        // differ, so using one of them twice would show. The raw size is 0 because the decoded
        // size must not depend on it.
        const ChoiceImage img{format, alpha, 10, 7, 0};
        EXPECT_EQ(img.decoded_pixel_bytes(), bytes);
        EXPECT_EQ(img.decoded(), 70 * bytes);
    }
}

// The budget is inclusive: 100 bytes fit a budget of 100, 101 do not. Either a disabled cache or a
// budget of 0 lifts the limit. jpeg_accepted is stricter, since it applies the budget even with
// the cache disabled.
TEST(CodecChoice, ImageCacheFits) {
    AutoCodecConfig c;
    c.image_cache_budget_bytes = 100;
    EXPECT_TRUE(image_cache_fits(c, 100));
    EXPECT_FALSE(image_cache_fits(c, 101));
    c.image_cache_enabled = false;
    EXPECT_TRUE(image_cache_fits(c, 101));
    // The cache is switched on again so that the next result can only come from the zero budget,
    // not from the disabled cache.
    c.image_cache_enabled = true;
    c.image_cache_budget_bytes = 0;
    EXPECT_TRUE(image_cache_fits(c, kMax));
}

// Each mode has its own test for the lossless result. Default takes it unconditionally, Auto
// applies the savings rule of auto_accepts, Speed needs the pixel threshold, the budget and 5 L <=
// 3 raw, and Size looks only at the budget. Size does not compare with raw at this stage;
// lossless_chosen does that later.
TEST(CodecChoice, LosslessUsableByMode) {
    // 20 x 50 rgb565 opaque: decoded 2000, raw 2560 (aligned rows).
    const ChoiceImage img{PixelFormat::Rgb565, false, 20, 50, 2560};
    struct Row {
        const char* what;
        ImageCodecMode mode;
        std::uint32_t min_pixels, budget;
        std::uint64_t lossless;
        bool expected;
    };
    // For Speed, 3 * 2560 = 7680 and 5 * 1536 = 7680, so 1536 is the largest size that passes;
    // 1537 gives 7685. The image has 1000 pixels, which is why thresholds 1000 and 1001 are the
    // two sides of that limit, as budgets 2000 and 1999 are for the decoded size. The Default row
    // sets an unreachable threshold and a one-byte budget to show that neither applies there.
    const Row rows[] = {
        {"default: always, even larger than raw", ImageCodecMode::Default, 5000, 1, 100000, true},
        {"auto: one byte shorter", ImageCodecMode::Auto, 0, 0, 2559, true},
        {"auto: equal to raw", ImageCodecMode::Auto, 0, 0, 2560, false},
        {"auto: below its pixel threshold", ImageCodecMode::Auto, 1001, 0, 10, false},
        {"auto: decoded over budget", ImageCodecMode::Auto, 0, 1999, 10, false},
        {"speed: 5 L <= 3 raw", ImageCodecMode::Speed, 0, 0, 1536, true},
        {"speed: 5 L > 3 raw", ImageCodecMode::Speed, 0, 0, 1537, false},
        {"speed: below its pixel threshold", ImageCodecMode::Speed, 1001, 0, 10, false},
        {"speed: at its pixel threshold", ImageCodecMode::Speed, 1000, 0, 10, true},
        {"speed: decoded over budget", ImageCodecMode::Speed, 0, 1999, 10, false},
        {"speed: decoded at budget", ImageCodecMode::Speed, 0, 2000, 10, true},
        {"speed: product saturates", ImageCodecMode::Speed, 0, 0, kMax / 4, false},
        {"size: larger than raw still usable", ImageCodecMode::Size, 0, 0, 100000, true},
        {"size: decoded over budget", ImageCodecMode::Size, 0, 1999, 1, false},
    };
    for (const Row& r : rows) {
        AutoCodecConfig c = config(r.mode);
        // A threshold of 0 would mean no compression in Default mode, so 1 keeps the Default row
        // in a setup where compression is considered at all.
        c.image_compress_min_pixels = 1;
        c.image_auto_min_pixels = r.min_pixels;
        c.image_cache_budget_bytes = r.budget;
        EXPECT_EQ(lossless_usable(c, img, r.lossless), r.expected) << r.what;
    }
    // Saturation: with raw at the top too, 5 L and 3 raw both saturate and compare equal.
    const ChoiceImage huge{PixelFormat::Rgb565, false, 1, 1, kMax};
    EXPECT_TRUE(lossless_usable(config(ImageCodecMode::Speed), huge, kMax));
}

// One case for jpeg_route: w, h, raw and lossless describe the image, the three flags say which
// JPEG support exists, and an empty expected value means that no JPEG is to be tried.
struct RouteRow {
    const char* what;
    ImageCodecMode mode;
    PixelFormat format;
    bool alpha;
    std::uint64_t w, h, raw, lossless;
    bool hardware_jpeg, jpeg, jpeg_a8;
    std::optional<JpegRoute> expected;
    // The two defaulted members stay last so that most rows can leave them out. A row that turns
    // off only the cache still has to write the lossy flag before it.
    bool allow_lossy = true;
    bool cache_enabled = true;
};

// Auto and Speed give only the hardware route, and only if lossy is allowed, the image cache is
// on, both sides are 64 to 65520, there are at least 16384 pixels and lossless is above half of
// raw. Alpha needs jpeg_a8, and rgb888 with alpha also needs both sides to be multiples of 16.
// Size drops the pixel count, half-of-raw and multiple-of-16 conditions but needs the codec flag:
// jpeg when opaque, jpeg_a8 with alpha.
TEST(CodecChoice, JpegRoute) {
    using enum ImageCodecMode;
    const auto H = JpegRoute::Hardware;
    const auto S = JpegRoute::Software;
    const auto none = std::nullopt;
    const auto rgb565 = PixelFormat::Rgb565;
    const auto rgb888 = PixelFormat::Rgb888;
    // Rows that test one limit keep the others satisfied: 63 x 512 has 32256 pixels, so only the
    // width can reject it, while 64 x 255 has 16320 and fails on the count alone. For raw 32769
    // the half rounds down to 16384, so lossless 16385 is above it. In Size mode, hardware_jpeg
    // fixes the route: a 63 x 64 image is refused on hardware and does not fall back to software,
    // although 8 x 8 passes when there is no hardware.
    const RouteRow rows[] = {
        {"auto: all conditions hold", Auto, rgb565, false, 64, 256, 32768, 16385, true, false, false, H},
        {"default never", Default, rgb565, false, 64, 256, 32768, 16385, true, true, true, none},
        {"auto: no hardware JPEG", Auto, rgb565, false, 64, 256, 32768, 16385, false, true, true, none},
        {"auto: width below 64", Auto, rgb565, false, 63, 512, 32768, 32000, true, false, false, none},
        {"auto: height below 64", Auto, rgb565, false, 512, 63, 32768, 32000, true, false, false, none},
        {"auto: fewer than 16384 pixels", Auto, rgb565, false, 64, 255, 32640, 16321, true, false, false, none},
        {"auto: 128 x 128", Auto, rgb565, false, 128, 128, 32768, 16385, true, false, false, H},
        {"auto: lossless at half of raw", Auto, rgb565, false, 64, 256, 32768, 16384, true, false, false, none},
        {"auto: half of an odd raw rounds down", Auto, rgb565, false, 64, 256, 32769, 16385, true, false, false, H},
        {"auto: alpha without jpeg_a8", Auto, rgb565, true, 64, 256, 32768, 32768, true, true, false, none},
        {"auto: alpha with jpeg_a8", Auto, rgb565, true, 64, 256, 32768, 32768, true, false, true, H},
        {"auto: rgb888 alpha, width not a multiple of 16", Auto, rgb888, true, 72, 256, 73728, 73728, true, false,
         true, none},
        {"auto: rgb888 alpha, height not a multiple of 16", Auto, rgb888, true, 80, 250, 80000, 80000, true, false,
         true, none},
        {"auto: rgb888 alpha, multiples of 16", Auto, rgb888, true, 80, 256, 81920, 81920, true, false, true, H},
        {"auto: rgb888 opaque, any width", Auto, rgb888, false, 72, 256, 55296, 55296, true, false, false, H},
        {"auto: not lossy", Auto, rgb565, false, 64, 256, 32768, 16385, true, true, true, none, false},
        {"auto: image cache off", Auto, rgb565, false, 64, 256, 32768, 16385, true, true, true, none, true, false},
        {"auto: width 65520", Auto, rgb565, false, 65520, 64, kMax, kMax, true, false, false, H},
        {"auto: width 65521", Auto, rgb565, false, 65521, 64, kMax, kMax, true, false, false, none},
        {"auto: height 65521", Auto, rgb565, false, 64, 65521, kMax, kMax, true, false, false, none},
        {"speed: as auto", Speed, rgb565, false, 64, 256, 32768, 16385, true, false, false, H},
        {"speed: lossless at half of raw", Speed, rgb565, false, 64, 256, 32768, 16384, true, false, false, none},
        {"size: no jpeg codec", Size, rgb565, false, 8, 8, 128, 0, true, false, true, none},
        {"size: software route", Size, rgb565, false, 8, 8, 128, 0, false, true, false, S},
        {"size: hardware route", Size, rgb565, false, 64, 64, 8192, 0, true, true, false, H},
        {"size: hardware route needs 64 wide", Size, rgb565, false, 63, 64, 8192, 0, true, true, false, none},
        {"size: hardware route needs 64 high", Size, rgb565, false, 64, 63, 8192, 0, true, true, false, none},
        {"size: alpha without jpeg_a8", Size, rgb565, true, 8, 8, 192, 0, false, true, false, none},
        {"size: alpha with jpeg_a8", Size, rgb888, true, 9, 9, 324, 0, false, true, true, S},
        {"size: rgb888 alpha on hardware, any width", Size, rgb888, true, 65, 65, 16900, 0, true, true, true, H},
        {"size: not lossy", Size, rgb565, false, 8, 8, 128, 0, false, true, false, none, false},
        {"size: image cache off", Size, rgb565, false, 8, 8, 128, 0, false, true, false, none, true, false},
        {"size: width 65521", Size, rgb565, false, 65521, 8, kMax, 0, false, true, false, none},
    };
    for (const RouteRow& r : rows) {
        AutoCodecConfig c = config(r.mode);
        c.hardware_jpeg = r.hardware_jpeg;
        c.jpeg = r.jpeg;
        c.jpeg_a8 = r.jpeg_a8;
        c.image_auto_allow_lossy = r.allow_lossy;
        c.image_cache_enabled = r.cache_enabled;
        const ChoiceImage img{r.format, r.alpha, r.w, r.h, r.raw};
        // Comparing optionals checks both whether a route was found and which one it is.
        EXPECT_EQ(jpeg_route(c, img, r.lossless), r.expected) << r.what;
    }
}

// The hardware route rounds both sides up to multiples of 16, except for rgb888 with alpha, which
// stays unpadded at 4 bytes per pixel and needs a scratch buffer when a side is not a multiple of
// 16. That is the same shape jpeg_route turns down in Auto mode. The software route neither pads
// nor uses scratch.
TEST(CodecChoice, JpegLayout) {
    struct Row {
        const char* what;
        JpegRoute route;
        PixelFormat format;
        bool alpha;
        std::uint64_t w, h;
        JpegLayout expected;
    };
    const auto H = JpegRoute::Hardware;
    const auto S = JpegRoute::Software;
    // Traced for 100 x 70: the padded size is 112 x 80, so rgb565 has stride 112 * 2 = 224 and 224
    // * 80 = 17920 colour bytes. The alpha plane starts at that offset (aux) and is not padded,
    // 100 * 70 = 7000 bytes, for 24920 in total. For rgb888 with alpha the scratch is 112 * 80 * 3
    // = 26880 bytes, and aux stays 0 because there is no separate plane.
    const Row rows[] = {
        {"padded rgb565", H, PixelFormat::Rgb565, false, 100, 70, {true, 224, 0, 224 * 80, 0}},
        {"padded rgb565 with alpha", H, PixelFormat::Rgb565, true, 100, 70, {true, 224, 224 * 80, 224 * 80 + 7000, 0}},
        {"padded rgb888", H, PixelFormat::Rgb888, false, 100, 70, {true, 336, 0, 336 * 80, 0}},
        {"padded, already whole blocks", H, PixelFormat::Rgb565, false, 64, 32, {true, 128, 0, 128 * 32, 0}},
        {"hardware rgb888 with alpha: unpadded, scratch", H, PixelFormat::Rgb888, true, 100, 70,
         {false, 400, 0, 28000, 112 * 80 * 3}},
        {"hardware rgb888 with alpha, whole blocks: no scratch", H, PixelFormat::Rgb888, true, 96, 64,
         {false, 384, 0, 96 * 64 * 4, 0}},
        {"software rgb565", S, PixelFormat::Rgb565, false, 100, 70, {false, 200, 0, 14000, 0}},
        {"software rgb565 with alpha", S, PixelFormat::Rgb565, true, 100, 70, {false, 200, 14000, 21000, 0}},
        {"software rgb888", S, PixelFormat::Rgb888, false, 100, 70, {false, 300, 0, 21000, 0}},
        {"software rgb888 with alpha", S, PixelFormat::Rgb888, true, 100, 70, {false, 400, 0, 28000, 0}},
    };
    for (const Row& r : rows) {
        // The raw size is 0 here: the layout follows from route, format, alpha and dimensions
        // alone.
        const JpegLayout l = jpeg_layout(r.route, ChoiceImage{r.format, r.alpha, r.w, r.h, 0});
        // The fields are compared one at a time so that a failure names the field as well as the
        // row.
        EXPECT_EQ(l.pad16, r.expected.pad16) << r.what;
        EXPECT_EQ(l.stride, r.expected.stride) << r.what;
        EXPECT_EQ(l.aux, r.expected.aux) << r.what;
        EXPECT_EQ(l.decoded, r.expected.decoded) << r.what;
        EXPECT_EQ(l.scratch, r.expected.scratch) << r.what;
    }
}

// Size wants the JPEG strictly shorter than raw, and than lossless if that is usable. Speed allows
// 80 percent of raw, or 50 percent for rgb888 with alpha. Auto needs a saving against raw and at
// most 80 percent of lossless, rounded up. In these three modes decoded plus scratch must fit the
// budget; Default never accepts.
TEST(CodecChoice, JpegAccepted) {
    struct Row {
        const char* what;
        ImageCodecMode mode;
        PixelFormat format;
        bool alpha;
        std::uint64_t raw;
        std::uint64_t decoded_j, scratch;
        std::uint32_t budget;
        bool cache_enabled;
        std::uint64_t jpeg, lossless;
        // Tells whether the lossless size counts as a competitor. In Size mode a JPEG of 999 bytes
        // passes against a lossless size of 10 when this is false, but loses to an equal 999 when
        // it is true.
        bool use_lossless;
        bool expected;
    };
    using enum ImageCodecMode;
    const auto rgb565 = PixelFormat::Rgb565;
    const auto rgb888 = PixelFormat::Rgb888;
    // For Auto, 80 percent of 1001 is 800.8, rounded up to 801, so 801 passes and 802 fails. Raw
    // is 100000 in those rows to keep the raw comparison out of the way; the row with raw 800 then
    // shows that an equal size is no saving. For the budget, 900 decoded plus 101 scratch is 1001
    // and exceeds 1000, while 900 plus 100 just fits.
    const Row rows[] = {
        {"default never", Default, rgb565, false, 1000, 0, 0, 0, true, 1, 1000, true, false},
        {"size: shorter than raw and lossless", Size, rgb565, false, 1000, 0, 0, 0, true, 998, 999, true, true},
        {"size: equal to raw", Size, rgb565, false, 1000, 0, 0, 0, true, 1000, 2000, false, false},
        {"size: equal to lossless", Size, rgb565, false, 1000, 0, 0, 0, true, 999, 999, true, false},
        {"size: lossless unusable is not compared", Size, rgb565, false, 1000, 0, 0, 0, true, 999, 10, false, true},
        {"size: decoded plus scratch over budget", Size, rgb888, true, 1000, 900, 101, 1000, true, 1, 10, false, false},
        {"size: decoded plus scratch at budget", Size, rgb888, true, 1000, 900, 100, 1000, true, 1, 10, false, true},
        {"size: budget counts without the image cache", Size, rgb565, false, 1000, 900, 0, 800, false, 1, 10, false,
         false},
        {"speed: 80 percent of raw", Speed, rgb565, false, 1000, 0, 0, 0, true, 800, 0, false, true},
        {"speed: above 80 percent", Speed, rgb565, false, 1000, 0, 0, 0, true, 801, 0, false, false},
        {"speed: rgb888 opaque, 80 percent", Speed, rgb888, false, 1000, 0, 0, 0, true, 800, 0, false, true},
        {"speed: rgb565 alpha, 80 percent", Speed, rgb565, true, 1000, 0, 0, 0, true, 800, 0, false, true},
        {"speed: rgb888 alpha, 50 percent", Speed, rgb888, true, 1000, 0, 0, 0, true, 500, 0, false, true},
        {"speed: rgb888 alpha, above 50 percent", Speed, rgb888, true, 1000, 0, 0, 0, true, 501, 0, false, false},
        {"speed: over budget", Speed, rgb565, false, 1000, 600, 0, 599, true, 1, 0, false, false},
        {"auto: within 80 percent of lossless (ceil)", Auto, rgb565, false, 100000, 0, 0, 0, true, 801, 1001, true,
         true},
        {"auto: above 80 percent of lossless", Auto, rgb565, false, 100000, 0, 0, 0, true, 802, 1001, true, false},
        {"auto: exactly 80 percent", Auto, rgb565, false, 100000, 0, 0, 0, true, 800, 1000, false, true},
        {"auto: must save against raw", Auto, rgb565, false, 800, 0, 0, 0, true, 800, 1000, false, false},
        {"auto: decoded over budget", Auto, rgb565, false, 100000, 600, 0, 599, true, 1, 1000, false, false},
    };
    for (const Row& r : rows) {
        AutoCodecConfig c = config(r.mode);
        c.image_cache_budget_bytes = r.budget;
        c.image_cache_enabled = r.cache_enabled;
        const ChoiceImage img{r.format, r.alpha, 10, 10, r.raw};
        // The layout is filled by hand instead of through jpeg_layout, so a row can put decoded
        // and scratch exactly on a budget limit regardless of the 10 x 10 image.
        JpegLayout layout;
        layout.decoded = r.decoded_j;
        layout.scratch = r.scratch;
        EXPECT_EQ(jpeg_accepted(c, img, layout, r.jpeg, r.lossless, r.use_lossless), r.expected) << r.what;
    }
}

// The image itself decodes to 10 * 10 * 2 = 200 bytes, well inside the budget of 1000. A rejection
// can therefore only come from the decoded size in the layout, since 10 bytes also beats both raw
// 5000 and 80 percent of lossless 1000.
TEST(CodecChoice, AutoJpegSavingsUseTheDecodedJpegSize) {
    AutoCodecConfig c = config(ImageCodecMode::Auto);
    c.image_cache_budget_bytes = 1000;
    const ChoiceImage img{PixelFormat::Rgb565, false, 10, 10, 5000};
    JpegLayout layout;
    layout.decoded = 1001;  // over the budget for auto_accepts, though fits_j would also fail
    EXPECT_FALSE(jpeg_accepted(c, img, layout, 10, 1000, true));
    c.image_cache_enabled = false;  // auto_accepts ignores the budget then, fits_j does not
    EXPECT_FALSE(jpeg_accepted(c, img, layout, 10, 1000, true));
    layout.decoded = 1000;
    // The cache is still off here, so one byte less in the layout is all that turns the rejection
    // into an acceptance.
    EXPECT_TRUE(jpeg_accepted(c, img, layout, 10, 1000, true));
}

// The last argument is the usable verdict, and without it Auto and Size reject even a one-byte
// result. Size adds the comparison with raw that lossless_usable leaves out: 255 against 256
// passes, 256 does not. Default keeps a usable result even when it is larger than raw, as with 300
// against 256.
TEST(CodecChoice, LosslessChosen) {
    const ChoiceImage img{PixelFormat::Rgb565, false, 10, 10, 256};
    EXPECT_TRUE(lossless_chosen(config(ImageCodecMode::Default), img, 300, true));
    EXPECT_TRUE(lossless_chosen(config(ImageCodecMode::Auto), img, 255, true));
    EXPECT_FALSE(lossless_chosen(config(ImageCodecMode::Auto), img, 1, false));
    EXPECT_TRUE(lossless_chosen(config(ImageCodecMode::Size), img, 255, true));
    EXPECT_FALSE(lossless_chosen(config(ImageCodecMode::Size), img, 256, true));
    EXPECT_FALSE(lossless_chosen(config(ImageCodecMode::Size), img, 1, false));
}

// The key joins the fields in a fixed order, with the savings percentage before the cache budget,
// and ends with the second argument. The numbers all differ, so two swapped fields would change
// the text.
TEST(AutoCodecConfigTest, KeyText) {
    AutoCodecConfig c;
    c.mode = ImageCodecMode::Speed;
    c.image_compress_min_pixels = 1;
    c.image_auto_min_pixels = 2;
    c.image_auto_min_savings_percent = 3;
    c.image_cache_budget_bytes = 4;
    c.image_cache_enabled = false;
    c.image_auto_allow_lossy = true;
    c.hardware_jpeg = true;
    c.jpeg = false;
    c.jpeg_a8 = true;
    c.jpeg_quality = 77;
    c.animation_speed_hardware_jpeg = true;  // not part of the key
    EXPECT_EQ(auto_config_key(c, 64), "auto:Speed:1:2:3:4:false:true:true:false:true:77:64");
    // This line pins the defaults that go into the key, including quality 85, so changing one of
    // them breaks it.
    EXPECT_EQ(auto_config_key(AutoCodecConfig{}, 4), "auto:Default:0:0:0:0:true:true:false:false:false:85:4");
}

// Each number is different, so a value copied into the wrong field is noticed. The flags are set
// on the profile explicitly rather than left to what default_host supplies.
TEST(AutoCodecConfigTest, FromProfile) {
    profile::Profile p = profile::Profile::default_host(PixelFormat::Rgb565);
    p.image_compress_min_pixels = 11;
    p.image_auto_min_pixels = 12;
    p.image_cache_budget_bytes = 13;
    p.image_auto_min_savings_percent = 14;
    p.jpeg_quality = 90;
    p.image_codec = ImageCodecMode::Size;
    p.image_cache_enabled = false;
    p.image_auto_allow_lossy = false;
    p.hardware_jpeg = true;
    p.animation_speed_hardware_jpeg = true;
    AutoCodecConfig c = AutoCodecConfig::from_profile(p);
    EXPECT_EQ(c.image_compress_min_pixels, 11u);
    EXPECT_EQ(c.image_auto_min_pixels, 12u);
    EXPECT_EQ(c.image_cache_budget_bytes, 13u);
    EXPECT_EQ(c.image_auto_min_savings_percent, 14);
    EXPECT_EQ(c.jpeg_quality, 90);
    EXPECT_EQ(c.mode, ImageCodecMode::Size);
    EXPECT_FALSE(c.image_cache_enabled);
    EXPECT_FALSE(c.image_auto_allow_lossy);
    EXPECT_TRUE(c.hardware_jpeg);
    EXPECT_TRUE(c.animation_speed_hardware_jpeg);
    // Without a capability document the JPEG codecs follow hardware_jpeg.
    EXPECT_TRUE(c.jpeg);
    EXPECT_TRUE(c.jpeg_a8);

    // A codecs array, once present, decides alone and hardware_jpeg is no longer consulted.
    struct Row {
        const char* capability;
        bool hardware_jpeg;
        bool jpeg, jpeg_a8;
    };
    // A missing codecs entry, or one that is not an array, falls back to hardware_jpeg, whereas an
    // empty array means neither codec. Names match without regard to case but are not trimmed, so
    // "jpeg " does not count, and the number in the list is skipped. The two codecs are
    // independent: listing one does not switch on the other.
    const Row rows[] = {
        {R"({"board": "x"})", true, true, true},
        {R"({"codecs": "jpeg"})", true, true, true},
        {R"({"codecs": []})", true, false, false},
        {R"({"codecs": ["JPEG"]})", true, true, false},
        {R"({"codecs": [1, "Jpeg_A8"]})", false, false, true},
        {R"({"codecs": ["qoi", "jpeg", "jpeg_a8"]})", false, true, true},
        {R"({"codecs": ["jpeg "]})", false, false, false},
    };
    for (const Row& r : rows) {
        // The same profile is reused for all rows, so both inputs are overwritten each time and
        // the configuration is built afresh from them.
        p.hardware_jpeg = r.hardware_jpeg;
        p.capability = profile::OptionalJson(*json::parse(r.capability));
        c = AutoCodecConfig::from_profile(p);
        EXPECT_EQ(c.jpeg, r.jpeg) << r.capability;
        EXPECT_EQ(c.jpeg_a8, r.jpeg_a8) << r.capability;
    }
}

}  // namespace
}  // namespace qenc::image
