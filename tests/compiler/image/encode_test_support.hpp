#pragma once
// Source files and pixel patterns for the encoder tests: a per-test folder,
// RGBA8 patterns with known pixels, and PNG or BMP files of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "format/spec.hpp"
#include "image/decode.hpp"
#include "image/encode_cache.hpp"
#include "image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace qenc::image::testing {

namespace fs = std::filesystem;

// The shared per-test folder, under the name these tests have always used.
using TempDir = qenc::test::TempDir;

// One colour everywhere.
inline RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                       std::uint8_t a = 255) {
    RgbaImage img{w, h, {}};
    img.pixels.reserve(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
    return img;
}

// Independent random channels: compresses badly with every lossless codec.
inline RgbaImage noise(std::uint32_t w, std::uint32_t h, bool with_alpha = false, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    RgbaImage img{w, h, ByteBuffer::zeroed(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        img.pixels[i] = (i % 4 == 3 && !with_alpha) ? 255 : static_cast<std::uint8_t>(rng());
    }
    return img;
}

// Four colours repeating along the diagonals: no two neighbours are equal
// (no runs), but every pixel after the first four is a QOI index hit, so
// QOI beats the run-length codecs.
inline RgbaImage cycle(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    static constexpr std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    RgbaImage img{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto* c = colours[(x + y) % 4];
            img.pixels.insert(img.pixels.end(), {c[0], c[1], c[2], alpha});
        }
    }
    return img;
}

// A smooth two-axis gradient with mild noise: a photograph-like image that
// JPEG codes far better than any lossless codec.
inline RgbaImage photo(std::uint32_t w, std::uint32_t h, bool with_alpha = false) {
    std::mt19937 rng(7);
    RgbaImage img{w, h, ByteBuffer::zeroed(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.pixels.data() + (std::size_t{y} * w + x) * 4;
            const int n = static_cast<int>(rng() % 24) - 12;
            p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / w) + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / h) - n, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(128 + n * 2, 0, 255));
            p[3] = with_alpha ? static_cast<std::uint8_t>(x * 255 / w) : 255;
        }
    }
    return img;
}

// An RGBA PNG (colour type 6), so every alpha byte is stored as given.
inline Bytes png_of(const RgbaImage& img) {
    PngSpec spec;
    spec.width = img.width;
    spec.height = img.height;
    spec.color_type = PNG_COLOR_TYPE_RGBA;
    spec.rows.assign(img.pixels.begin(), img.pixels.end());
    return write_png(spec);
}

// A 32-bit BMP with an alpha mask (BITFIELDS in a 56-byte header), bottom-up rows.
inline Bytes bmp_of(const RgbaImage& img) {
    BmpSpec s;
    s.width = static_cast<std::int32_t>(img.width);
    s.height = static_cast<std::int32_t>(img.height);
    s.bpp = 32;
    s.compression = 3;
    s.header_size = 56;
    for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put_u32(s.header_tail, mask);
    for (std::uint32_t y = img.height; y-- > 0;) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
            s.pixels.insert(s.pixels.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return write_bmp(s);
}

// Starts every encoder test from an empty encode cache.
class EncodeTest : public ::testing::Test {
protected:
    void SetUp() override { ENCODE_CACHE.clear(); }
    void TearDown() override { ENCODE_CACHE.clear(); }
};

// An encode test with the format table, a folder for sources and
// the wire codes of the common enums by name.
class EncodeSpecTest : public EncodeTest {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    TempDir dir;

    std::uint8_t codec(const char* name) { return code_of("codec", name); }
    std::uint8_t pixel_format(const char* name) { return code_of("pixel_format", name); }
    std::uint8_t alpha_mode(const char* name) { return code_of("alpha_mode", name); }

private:
    std::uint8_t code_of(const char* enum_name, const char* value) {
        const auto code = spec.common_enum_value(enum_name, value);
        EXPECT_TRUE(code.has_value()) << enum_name << "." << value;
        return static_cast<std::uint8_t>(code.value_or(0));
    }
};

}  // namespace qenc::image::testing
