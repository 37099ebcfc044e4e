/*
 * Two helpers give benchmarks real image files to read: one encodes a packed RGBA buffer through
 * libpng, the other fills such a buffer with a pattern for each picture and hands it to the first.
 * Both return false when a file could not be written.
 */
#pragma once
// Writes RGBA8 pixels as a PNG file for benchmarks that read image files.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qenc::bench {

inline bool write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint8_t>& pixels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so a failure in the calls below ends
    // in this cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows follow each other without padding, so `pixels` must hold at least width * height * 4
    // bytes.
    for (std::uint32_t y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(pixels.data() + std::size_t{y} * width * 4));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the file only at the close, so its result counts as well.
    return std::fclose(f) == 0;
}

// Writes "pic0.png" .. "pic{count-1}.png" into `dir`: opaque square
// gradients of `side` pixels, each picture a different one.
inline bool write_pattern_pngs(const std::filesystem::path& dir, int count, std::uint32_t side) {
    std::vector<std::uint8_t> pixels(std::size_t{side} * side * 4);
    bool ok = true;
    for (int k = 0; k < count; ++k) {
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            const std::size_t p = i / 4;
            // The cast wraps at 256: in picture 1, pixel 200 gives 400, stored as 144.
            pixels[i] = static_cast<std::uint8_t>(p * static_cast<std::size_t>(k + 1));
            pixels[i + 1] = static_cast<std::uint8_t>(p / side * (256 / side));
            pixels[i + 2] = static_cast<std::uint8_t>(40 * k);
            pixels[i + 3] = 255;
        }
        // After one failed write the short circuit skips the remaining files.
        ok = ok && write_png(dir / ("pic" + std::to_string(k) + ".png"), side, side, pixels);
    }
    return ok;
}

}  // namespace qenc::bench
