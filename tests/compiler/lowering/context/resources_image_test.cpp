/*
 * Drives request_image with small files written to a temporary directory and checks both the
 * answer and what is left in the ResourceContext. The refusal table covers requests turned down
 * before the file is read; the tests after it generate PNGs, so they also go through encoding and
 * registration. A successful request yields a pair whose second member is the encoded image. The
 * last test needs neither files nor a context: it compares hand-built cache keys, since key
 * equality decides whether a repeated request can skip the encoder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "compiler/image/image_fixtures.hpp"
#include "format/spec.hpp"
#include "resources_fixture.hpp"
#include "lowering/context/image_request.hpp"
#include "support/temp_dir.hpp"

namespace qenc::context::test {
namespace {

const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

// Binary mode keeps Windows from expanding the 0x0A bytes of a PNG. The stream closes on return,
// so the file is complete before a caller reads it.
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A w x h opaque PNG with a gradient, so encodings differ by size.
std::filesystem::path png_file(const qenc::test::TempDir& dir, const char* name, std::uint32_t w, std::uint32_t h) {
    image::testing::PngSpec png;
    png.width = w;
    png.height = h;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Four bytes go in per pixel, row by row, so a 16 x 8 picture has 16 * 8 * 4 = 512
            // bytes. The casts wrap modulo 256: x * 9 reaches 252 at x = 28 and becomes 5 at x =
            // 29.
            png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 5), 80, 255});
        }
    }
    const auto path = dir / name;
    write_bytes(path, image::testing::write_png(png));
    return path;
}

ImageRequest request_for(const std::filesystem::path& path, std::uint64_t w, std::uint64_t h) {
    ImageRequest r;
    r.path = path;
    r.width = w;
    r.height = h;
    return r;
}

// `message` is a format pattern: a {} in it receives the displayed path, and a pattern without one
// ignores the argument.
struct RefusalRow {
    const char* name;
    const char* file;  // created empty: the checks come before any reading
    std::optional<std::string> element;
    ImageOptions options;
    const char* message;
};

void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

class ImageRefusals : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ImageRefusals, FirstBrokenRuleNamesTheError) {
    const RefusalRow& row = GetParam();
    qenc::test::TempDir dir;
    write_bytes(dir / row.file, {});
    auto res = resource_state();
    auto req = request_for(dir / row.file, 8, 8);
    req.svg_element = row.element;
    const auto got = request_image(res, spec(), req, row.options);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, fmt::format(fmt::runtime(row.message), image::display_path(dir / row.file)));
    // A refusal must come before registration, so neither list may have grown.
    EXPECT_TRUE(res.images().empty());
    EXPECT_TRUE(res.res_refs().empty());
}

ImageOptions with_opacity(std::uint8_t opacity, std::uint8_t codec = kNoCodec, double scale = 1.0) {
    ImageOptions o;
    o.opacity = opacity;
    o.codec = codec;
    o.store_scale = scale;
    return o;
}

// OpacityWithScale names codec store so that the codec rule passes and the scale rule is the one
// that answers.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImageRefusals,
    ::testing::Values(
        RefusalRow{"ElementOnRaster", "a.png", "e", {}, "vector image: svg_element requires an SVG image and a non-empty element id"},
        RefusalRow{"ElementOnFourLetterExtension", "a.svgz", "e", {}, "vector image: svg_element requires an SVG image and a non-empty element id"},
        RefusalRow{"EmptyElement", "a.SVG", "", {}, "vector image: svg_element requires an SVG image and a non-empty element id"},
        // The element check comes before the opacity checks.
        RefusalRow{"ElementBeforeOpacity", "a.png", "e", with_opacity(128), "vector image: svg_element requires an SVG image and a non-empty element id"},
        RefusalRow{"OpacityOnSvg", "a.svg", std::nullopt, with_opacity(128),
                   "cannot bake opacity 128 into image {}: static raster opacity baking does not support vector images"},
        RefusalRow{"OpacityWithJpeg", "a.png", std::nullopt, with_opacity(128, kCodecJpeg),
                   "cannot bake opacity 128 into image {}: static opacity baking requires codec auto/none or codec store"},
        RefusalRow{"OpacityWithScale", "a.png", std::nullopt, with_opacity(128, kCodecStore, 0.5),
                   "cannot bake opacity 128 into image {}: static opacity baking requires store_scale 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageRequests, RepeatedRequestIsAnsweredWithoutEncodingAgain) {
    qenc::test::TempDir dir;
    const auto path = png_file(dir, "a.png", 16, 8);
    auto res = resource_state();
    const auto first = request_image(res, spec(), request_for(path, 16, 8), {});
    ASSERT_TRUE(first.has_value()) << first.error().message;
    // With the file gone, only the request cache can answer.
    std::filesystem::remove(path);
    // The extra "./" must not make a new key; otherwise the request would go to the deleted file
    // and fail.
    const auto again = request_image(res, spec(), request_for(dir / "./a.png", 16, 8), {});
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->first, first->first);
    EXPECT_EQ(again->second, first->second);
    EXPECT_EQ(res.images().size(), 1u);
    // Another size is another key and needs the file.
    EXPECT_FALSE(request_image(res, spec(), request_for(path, 8, 8), {}).has_value());
}

// The paths differ, so the request cache cannot answer the second call, and sharing has to come
// from the equal encoded results. The single reference also shows that request_image adds it
// itself, as the test never asks for one.
TEST(ImageRequests, SamePictureUnderTwoPathsSharesOneResource) {
    qenc::test::TempDir dir;
    const auto a = png_file(dir, "a.png", 16, 8);
    const auto b = png_file(dir, "b.png", 16, 8);
    auto res = resource_state();
    const auto first = request_image(res, spec(), request_for(a, 16, 8), {});
    const auto second = request_image(res, spec(), request_for(b, 16, 8), {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->first, second->first);
    EXPECT_EQ(res.images().size(), 1u);
    EXPECT_EQ(res.res_refs().size(), 1u);
}

// Opacity 128 comes with no codec named, which the opacity rules allow; the result must then use
// codec store, whose number is looked up by name in the spec.
TEST(ImageRequests, BakedOpacityIsStored) {
    qenc::test::TempDir dir;
    const auto path = png_file(dir, "a.png", 16, 8);
    auto res = resource_state();
    const auto got = request_image(res, spec(), request_for(path, 16, 8), with_opacity(128));
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->second.codec, *spec().common_enum_value("codec", "store"));
}

// Both requests name QOI and differ in pressed_dim alone. Dimming changes the data, so the second
// result needs a resource of its own, yet its codec must match the first.
TEST(ImageRequests, PressedDimKeepsTheFirstEncodingsCodec) {
    qenc::test::TempDir dir;
    const auto path = png_file(dir, "a.png", 16, 8);
    auto res = resource_state();
    ImageOptions qoi;
    qoi.codec = kCodecQoi;
    const auto plain = request_image(res, spec(), request_for(path, 16, 8), qoi);
    auto dim_request = request_for(path, 16, 8);
    dim_request.pressed_dim = 40;
    const auto dimmed = request_image(res, spec(), dim_request, qoi);
    ASSERT_TRUE(plain && dimmed);
    EXPECT_EQ(dimmed->second.codec, plain->second.codec);
    EXPECT_NE(dimmed->second.data, plain->second.data);
    EXPECT_NE(dimmed->first, plain->first);
}

// ---- settings keys

ImageRequestKey explicit_key(std::uint8_t codec, std::uint8_t quality) {
    ImageRequestKey k;
    k.request.path = "a.png";
    k.kind = ImageSettingsKind::Explicit;
    k.s1 = kNoCachePolicy;
    k.s2 = codec;
    k.s3 = quality;
    k.s5 = 85;
    return k;
}

TEST(ImageRequestKeys, EqualityFollowsTheKind) {
    struct Row {
        const char* name;
        ImageRequestKey a, b;
        bool equal;
    };
    auto other_path = explicit_key(kCodecQoi, 80);
    other_path.request.path = "./x/../a.png";
    auto same_path = explicit_key(kCodecQoi, 80);
    // std::filesystem::path itself tells these two apart, since a trailing slash adds an empty
    // last component; the key must not.
    same_path.request.path = "a.png/";
    auto negative_zero = explicit_key(kCodecQoi, 80);
    // -0.0 == 0.0 is true for doubles, so the row fails if the key compares scales by value
    // instead of by bits.
    negative_zero.store_scale = -0.0;
    auto positive_zero = explicit_key(kCodecQoi, 80);
    positive_zero.store_scale = 0.0;
    auto auto_a = explicit_key(0, 10);
    auto_a.kind = ImageSettingsKind::Automatic;
    auto auto_b = auto_a;
    auto_b.s3 = 99;  // not part of an automatic key
    auto anim_a = explicit_key(0, 0);
    anim_a.kind = ImageSettingsKind::Animation;
    auto anim_b = anim_a;
    anim_b.frame_quality = 70;  // only counts with jpeg_frames
    auto anim_c = anim_b;
    anim_c.jpeg_frames = true;
    // Copied from anim_a, so it keeps the default frame quality and differs from anim_c in that
    // field alone.
    auto anim_d = anim_a;
    anim_d.jpeg_frames = true;
    const Row rows[] = {
        {"JpegQualityCounts", explicit_key(kCodecJpeg, 80), explicit_key(kCodecJpeg, 90), false},
        {"QoiQualityDoesNot", explicit_key(kCodecQoi, 80), explicit_key(kCodecQoi, 90), true},
        {"PathsComponentWise", explicit_key(kCodecQoi, 80), same_path, true},
        {"DotDotIsAComponent", explicit_key(kCodecQoi, 80), other_path, false},
        {"ScaleBitForBit", negative_zero, positive_zero, false},
        {"AutomaticIgnoresExplicitFields", auto_a, auto_b, true},
        {"FrameQualityOnlyWithJpegFrames", anim_a, anim_b, true},
        {"FrameQualityWithJpegFrames", anim_c, anim_d, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.name;
        // Equal keys must hash alike, or a hash lookup would miss them. Unequal keys may collide,
        // so nothing is asked of their hashes.
        if (row.equal) {
            EXPECT_EQ(ImageRequestKeyHash{}(row.a), ImageRequestKeyHash{}(row.b)) << row.name;
        }
    }
}

}  // namespace
}  // namespace qenc::context::test
