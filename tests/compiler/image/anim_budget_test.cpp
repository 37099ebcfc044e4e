// The profile's frame budget refuses an animation while its frames are
// decoded: a small file that declares large or many frames is refused before
// they cost memory or time, in each of the three animation decoders.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anim_fixtures.hpp"
#include "encode_test_support.hpp"
#include "image/anim_encode.hpp"
#include "image/external_asset.hpp"
#include "profile/profile.hpp"
#include "support/peak_memory.hpp"

namespace qenc::image {
namespace {

using namespace testing;

// The image data of a 1 x 1 image of colour index 0 (LZW minimum code size
// 2: clear, 0, end of information), then the block terminator.
const Bytes kGifPixel = {2, 2, 0x44, 0x01, 0};

// A GIF on a `side` x `side` screen holding `images` images of 1 x 1; the
// last one breaks off inside its image data, so a decoder that gets there
// fails with a decode error.
Bytes gif_of_points(std::uint16_t side, std::size_t images) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    put_u16(out, side);
    put_u16(out, side);
    out.insert(out.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255});  // a global colour map of two entries
    for (std::size_t i = 0; i < images; ++i) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});  // graphic control: 100 ms
        out.push_back(0x2C);
        put_u16(out, 0);
        put_u16(out, 0);
        put_u16(out, 1);
        put_u16(out, 1);
        out.push_back(0);
        if (i + 1 < images) {
            out.insert(out.end(), kGifPixel.begin(), kGifPixel.end());
        } else {
            out.push_back(2);  // the code size, and nothing after it
        }
    }
    return out;
}

// An APNG on a `side` x `side` canvas whose `frames` frames are 1 x 1; the
// default image is not part of the animation and the last frame's data is
// no zlib stream.
Bytes apng_of_points(std::uint32_t side, std::uint32_t frames) {
    Bytes out = apng_start(side, side, frames);
    const Bytes pixel = png_image_data(rgba_fill(1, 1, {10, 20, 30, 255}), 1, 1);
    png_chunk(out, "IDAT", pixel);
    std::uint32_t sequence = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        Bytes fctl;
        put_be32(fctl, sequence++);
        for (const std::uint32_t v : {1u, 1u, 0u, 0u}) put_be32(fctl, v);
        fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});
        png_chunk(out, "fcTL", fctl);
        Bytes fdat;
        put_be32(fdat, sequence++);
        if (i + 1 < frames) {
            fdat.insert(fdat.end(), pixel.begin(), pixel.end());
        } else {
            fdat.insert(fdat.end(), {0x78, 0x9C, 0xFF, 0xFF, 0xFF});
        }
        png_chunk(out, "fdAT", fdat);
    }
    png_chunk(out, "IEND", {});
    return out;
}

// An animated WebP on a `side` x `side` canvas whose `frames` frames are
// 4 x 4; the last frame's bitstream stops after its header.
Bytes webp_of_points(std::uint32_t side, std::uint32_t frames) {
    const Bytes vp8l = webp_lossless_chunk(rgba_fill(4, 4, {10, 20, 30, 255}), 4, 4);
    Bytes cut_short{'V', 'P', '8', 'L'};
    put_u32(cut_short, 5);
    cut_short.insert(cut_short.end(), vp8l.begin() + 8, vp8l.begin() + 13);  // signature and header
    cut_short.push_back(0);
    std::vector<Bytes> chunks(frames - 1, vp8l);
    chunks.push_back(cut_short);
    return write_webp_frames(chunks, side, side, 4, 4, 100);
}

struct BudgetCase {
    const char* name;
    // Made when the case runs: the files are megabytes, and parameters are
    // built whenever the test executable starts, even to run other tests.
    Bytes (*bytes)();
    std::uint32_t side;    // canvas and target size
    std::uint32_t budget;  // the profile's animation_frame_budget_bytes
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class EarlyFrameBudget : public ::testing::TestWithParam<BudgetCase> {};

// Each file holds a frame no decoder can read at its end: an error other
// than the budget's would show that frames were decoded. Decoding even the
// first 8192 x 8192 frame takes a 256 MiB canvas.
TEST_P(EarlyFrameBudget, RefusesBeforeFramesAreDecoded) {
    const BudgetCase& c = GetParam();
    qenc::test::TempDir dir;
    const auto source = dir.write("anim.bin", c.bytes());
    profile::Profile profile = profile::Profile::default_host(profile::PixelFormat::Rgb565);
    profile.animation_frame_budget_bytes = c.budget;

    std::optional<std::expected<std::vector<EncodedImage>, ImageError>> got;
    qenc::test::expect_peak_below(32 * 1024, [&] {
        got = encode_external_asset(source, c.side, c.side, profile, "auto", 85, 0, std::nullopt);
    });
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().kind, ImageErrorKind::AnimationBudget) << got->error().message;
    EXPECT_EQ(got->error().message,
              fmt::format("animation {} needs {} frame bytes, exceeding profile budget {}", source.string(),
                          std::uint64_t{c.side} * c.side * 2, c.budget));
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, EarlyFrameBudget,
    ::testing::Values(BudgetCase{"gif_8192", [] { return gif_of_points(8192, 3); }, 8192, 2097152},
                      BudgetCase{"gif_100000_frames", [] { return gif_of_points(64, 100000); }, 64, 4096},
                      BudgetCase{"apng_8192", [] { return apng_of_points(8192, 3); }, 8192, 2097152},
                      BudgetCase{"webp_8192", [] { return webp_of_points(8192, 3); }, 8192, 2097152}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

// The files above are animations the decoders read up to their last frame.
TEST(EarlyFrameBudget, TheFilesDecodeUpToTheirLastFrame) {
    for (const auto& [name, bytes] : {std::pair{"gif", gif_of_points(4, 3)}, std::pair{"apng", apng_of_points(4, 3)},
                                      std::pair{"webp", webp_of_points(4, 3)}}) {
        ASSERT_TRUE(is_animated_image(bytes)) << name;
        const auto format = accepting_animation_decoder(bytes);
        ASSERT_TRUE(format.has_value()) << name;
        int frames = 0;
        const auto info = decode_animation_frames(*format, bytes, [&](const RgbaImage&, FrameDelay, std::span<const PixelRect>) {
            ++frames;
            return std::expected<void, DecodeError>{};
        });
        EXPECT_FALSE(info.has_value()) << name;
        EXPECT_EQ(frames, 2) << name;
    }
}

struct AlphaBudgetCase {
    const char* name;
    profile::PixelFormat pixel_format;
    std::uint32_t budget;
    std::optional<std::uint32_t> required;  // nothing: the frames fit
};

void PrintTo(const AlphaBudgetCase& c, std::ostream* os) { *os << c.name; }

class AlphaFrameBudget : public ::testing::TestWithParam<AlphaBudgetCase> {};

// Two opaque frames, one with a transparent pixel, then one that does not
// decode: alpha raises the bytes per pixel as soon as the frame with it is
// seen, and the decoder stops there.
TEST_P(AlphaFrameBudget, FramesWithAlphaRaiseTheNeedWhenTheyArrive) {
    const AlphaBudgetCase& c = GetParam();
    // The second image clears itself away, so the transparent pixel of the
    // third shows through to the empty canvas.
    Bytes holed(256, 0);
    holed[17] = 1;
    Bytes gif = write_gif_anim(16, 16, {{1, 2, 3}, {4, 5, 6}},
                               {gif_fill(16, 16, 0), GifAnimFrame{0, 0, 16, 16, Bytes(256, 1), 2, -1, 10},
                                GifAnimFrame{0, 0, 16, 16, holed, 1, 1, 10}});
    gif.pop_back();  // the trailer
    const Bytes tail = gif_of_points(16, 1);
    gif.insert(gif.end(), tail.begin() + 19, tail.end());  // an image cut off inside its data

    auto got = collect_animation_frames(gif, 16, 16, "a.gif", 0, AnimationFrameBudget{c.pixel_format, c.budget});
    if (!c.required) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, ImageErrorKind::Decode) << got.error().message;
        return;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ImageErrorKind::AnimationBudget) << got.error().message;
    EXPECT_EQ(got.error().required, *c.required);
    EXPECT_EQ(got.error().budget, c.budget);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AlphaFrameBudget,
    ::testing::Values(
        // 16 x 16 opaque rgb565 needs 512 bytes, with alpha 768.
        AlphaBudgetCase{"rgb565_opaque_over", profile::PixelFormat::Rgb565, 511, 512},
        AlphaBudgetCase{"rgb565_alpha_over", profile::PixelFormat::Rgb565, 512, 768},
        AlphaBudgetCase{"rgb565_fits", profile::PixelFormat::Rgb565, 768, std::nullopt},
        // rgb888: 768 opaque, 1024 with alpha.
        AlphaBudgetCase{"rgb888_alpha_over", profile::PixelFormat::Rgb888, 1023, 1024},
        AlphaBudgetCase{"rgb888_fits", profile::PixelFormat::Rgb888, 1024, std::nullopt}),
    [](const ::testing::TestParamInfo<AlphaBudgetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qenc::image
