/*
 * Turns a picture file into straight-alpha RGBA8 pixels of an exact size, and separately moves
 * such pixels onto the levels RGB565 can hold. The path picks the loader: an SVG drawing is
 * rendered straight at the target size, while a raster file is decoded, resized and laid centred
 * on a transparent canvas. Both loaders return failures as plain messages and share no state. The
 * dither works in place, so it belongs after the last step that changes colours.
 */
#include "widgets/effect_assets/effect_assets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "image/composite.hpp"
#include "image/resize.hpp"
#include "vector/prescan.hpp"
#include "vector/render.hpp"

namespace qenc::effect_assets {

namespace {

constexpr std::string_view kInvalidSize = "invalid raster size";

enum class Fit { Contain, Cover, Stretch };

Fit fit_of(std::string_view fit) noexcept {
    if (fit == "cover") return Fit::Cover;
    if (fit == "stretch") return Fit::Stretch;
    return Fit::Contain;
}

// The renderer draws premultiplied colour; the pictures are stored straight.
void unpremultiply(std::vector<std::uint8_t>& pixels) noexcept {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const std::uint32_t a = pixels[i + 3];
        // A fully transparent pixel has no colour to recover, and its alpha would be a zero
        // divisor.
        if (a == 0) continue;
        for (std::size_t c = i; c < i + 3; ++c) {
            // Adding half the alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. The cap catches a channel above its alpha, which would pass 255 and wrap in the
            // cast.
            pixels[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>((pixels[c] * 255u + a / 2) / a, 255u));
        }
    }
}

std::expected<image::RgbaImage, std::string> load_svg(const std::filesystem::path& path, std::uint32_t width,
                                                      std::uint32_t height, Fit fit) {
    auto tree = vector::parse_svg_tree(path);
    if (!tree) return std::unexpected(std::move(tree.error().message));
    auto canvas = vector::RenderCanvas::create(width, height);
    if (!canvas) return std::unexpected(std::string(kInvalidSize));

    const float sx = static_cast<float>(width) / tree->width();
    const float sy = static_cast<float>(height) / tree->height();
    float fx = sx;
    float fy = sy;
    if (fit != Fit::Stretch) {
        // fmin and fmax pass over a NaN operand; only two NaNs fall back.
        float uniform = fit == Fit::Cover ? std::fmax(sx, sy) : std::fmin(sx, sy);
        if (std::isnan(uniform)) uniform = sx;
        fx = uniform;
        fy = uniform;
    }
    // Centres the scaled drawing. A 200 x 100 drawing in a 100 x 100 box has sx 0.5 and sy 1:
    // contain scales by 0.5 and shifts down 25, cover scales by 1 and shifts left 50, which cuts
    // 50 columns from each side.
    const float tx = (static_cast<float>(width) - tree->width() * fx) * 0.5f;
    const float ty = (static_cast<float>(height) - tree->height() * fy) * 0.5f;
    if (auto drawn = vector::render_tree(*tree, vector::svg::Transform{fx, 0.0f, 0.0f, fy, tx, ty}, *canvas); !drawn) {
        return std::unexpected(std::move(drawn.error().message));
    }
    unpremultiply(canvas->pixels);

    const std::uint64_t bytes = std::uint64_t{width} * height * 4u;
    if (canvas->pixels.size() < bytes) return std::unexpected(std::string("invalid raster length"));
    image::RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels = ByteBuffer(std::span<const std::uint8_t>(canvas->pixels.data(), static_cast<std::size_t>(bytes)));
    return out;
}

std::expected<image::RgbaImage, std::string> load_raster(const std::filesystem::path& path, std::uint32_t width,
                                                         std::uint32_t height, Fit fit) {
    auto bytes = image::read_image_file(path, kRasterSourceLimit);
    if (!bytes) {
        if (bytes.error().code == std::errc::file_too_large) {
            return std::unexpected(std::string("effect image source exceeds 2 MiB"));
        }
        return std::unexpected(std::move(bytes.error().message));
    }
    // The decoder checks the declared size before it allocates any pixels,
    // so a small file that declares a huge image is refused here.
    auto decoded = image::decode_rgba(*bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error().message));
    // The encoded source is no longer needed, so its memory is given up before the resize makes
    // further pictures; clear alone would keep the capacity.
    bytes->clear();
    bytes->shrink_to_fit();

    // Zero sides and oversized targets are refused before anything of that size is allocated. The
    // product is taken in 64 bits, where two 32-bit sides cannot overflow.
    if (width == 0 || height == 0 || std::uint64_t{width} * height > image::kMaxDecodePixels) {
        return std::unexpected(std::string(kInvalidSize));
    }
    image::RgbaImage fitted;
    switch (fit) {
        case Fit::Stretch: fitted = image::resize_lanczos3(std::move(*decoded), width, height); break;
        case Fit::Cover: fitted = image::resize_cover(std::move(*decoded), width, height); break;
        case Fit::Contain: fitted = image::resize_contain(std::move(*decoded), width, height); break;
    }

    image::RgbaImage canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels = ByteBuffer::zeroed(static_cast<std::size_t>(std::uint64_t{width} * height * 4u));
    // An odd margin puts its spare pixel on the far side: a picture 75 wide on a canvas 100 wide
    // starts at 12 and leaves 13 on the right.
    image::composite_over(canvas, fitted, (std::int64_t{width} - fitted.width) / 2,
                          (std::int64_t{height} - fitted.height) / 2);
    return canvas;
}

// 4 x 4 ordered-dither thresholds, indexed [y mod 4][x mod 4].
constexpr std::array<std::array<std::uint32_t, 4>, 4> kThresholds{{
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
}};

// One channel moved to one of the two levels of a channel of max_level + 1
// levels around it, the upper one when the threshold lies below the
// remainder, and expanded back to 0..255.
std::uint8_t quantise(std::uint32_t c, std::uint32_t t, std::uint32_t max_level) noexcept {
    // With c = 100 and max_level = 31, a is 3100, q is 12 and the remainder 40: threshold 8 moves
    // up to level 13 and gives 107, threshold 136 stays at 12 and gives 99. At c = 255 the
    // remainder is 0, so q cannot pass max_level.
    const std::uint32_t a = c * max_level;
    std::uint32_t q = a / 255;
    if (t < a - 255 * q) ++q;
    return static_cast<std::uint8_t>((q * 255 + max_level / 2) / max_level);
}

std::uint32_t difference(const std::uint8_t* a, const std::uint8_t* b) noexcept {
    return static_cast<std::uint32_t>(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
}

}  // namespace

std::expected<image::RgbaImage, std::string> load_effect_asset_image(const std::filesystem::path& path,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::string_view fit) {
    if (vector::is_svg(path)) return load_svg(path, width, height, fit_of(fit));
    return load_raster(path, width, height, fit_of(fit));
}

void dither_rgb565(image::RgbaImage& image) {
    const std::uint64_t row_bytes = std::uint64_t{image.width} * 4u;
    // The loops address the buffer by width and height alone, so an image whose buffer does not
    // match its size is left as it is.
    if (image.empty() || image.pixels.size() != row_bytes * image.height) return;
    // Neighbours are read as they were before any change: the rows above and
    // at the pixel are kept as they were, the row below is not changed yet.
    std::vector<std::uint8_t> above(static_cast<std::size_t>(row_bytes));
    std::vector<std::uint8_t> current(static_cast<std::size_t>(row_bytes));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.pixels.data() + y * row_bytes;
        // The copy of the previous row becomes the one above, and the other buffer is refilled
        // with the row about to change. In the first row the swapped-in zeros are not read,
        // because up then points at current.
        above.swap(current);
        std::copy_n(row, row_bytes, current.data());
        const std::uint8_t* up = y == 0 ? current.data() : above.data();
        const std::uint8_t* down = y + 1 == image.height ? current.data() : row + row_bytes;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint64_t at = std::uint64_t{x} * 4u;
            const std::uint8_t* pixel = current.data() + at;
            if (pixel[3] != 255) continue;
            const std::uint64_t left = x == 0 ? at : at - 4;
            const std::uint64_t right = x + 1 == image.width ? at : at + 4;
            const std::uint32_t m =
                std::max({difference(pixel, current.data() + left), difference(pixel, current.data() + right),
                          difference(pixel, up + at), difference(pixel, down + at)});
            if (m < 1 || m > 24) continue;
            // Spreads the sixteen thresholds over 8..248 in steps of 16, to match a remainder of
            // 0..254. None is 0, so a channel without remainder, such as 0 or 255, keeps its
            // value.
            const std::uint32_t t = kThresholds[y % 4][x % 4] * 16 + 8;
            row[at] = quantise(pixel[0], t, 31);
            row[at + 1] = quantise(pixel[1], t, 63);
            row[at + 2] = quantise(pixel[2], t, 31);
        }
    }
}

}  // namespace qenc::effect_assets
