#pragma once
// A record-by-record GIF reader over giflib's decoding API. It yields the
// images of a GIF one at a time, each with its rectangle, colour indices,
// the colour map that applies to it and its graphic control settings; the
// caller composes them. decode_gif uses only the first image; an animation
// decoder iterates next_image to the end and applies each image's disposal.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/anim_decode.hpp"
#include "image/decode.hpp"

struct GifFileType;

namespace qenc::image {

// How the area of an image is treated before the next image is drawn.
enum class GifDisposal : std::uint8_t {
    Unspecified = 0,  // leave it (as None)
    None = 1,         // leave it
    Background = 2,   // clear the rectangle to transparent
    Previous = 3,     // restore what was there before the image was drawn
};

struct GifImage {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> indices;           // width * height, row-major, de-interlaced
    std::vector<std::array<std::uint8_t, 3>> palette;  // local colour map, else the global one
    std::optional<std::uint8_t> transparent_index;
    GifDisposal disposal = GifDisposal::Unspecified;
    std::uint16_t delay_cs = 0;  // delay in hundredths of a second
};

class GifReader {
public:
    static std::expected<GifReader, DecodeError> open(std::span<const std::uint8_t> bytes);

    GifReader(GifReader&&) noexcept;
    GifReader& operator=(GifReader&&) noexcept;
    ~GifReader();

    // The logical screen: the size of every composed frame.
    std::uint32_t screen_width() const noexcept;
    std::uint32_t screen_height() const noexcept;

    // The next image of the stream, or nullopt after the trailer. Extensions
    // before it are read on the way (graphic control, loop count). Without
    // `pixels` only its rectangle and graphic control are read: the
    // compressed data is stepped over undecoded and the image comes without
    // indices and palette. `storage` becomes the image's index buffer: a
    // reader of many images hands back the last one's, so its memory is
    // reused instead of allocated and faulted in again for every image.
    std::expected<std::optional<GifImage>, DecodeError> next_image(bool pixels = true,
                                                                   std::vector<std::uint8_t> storage = {});

    // The repetition count of a looping extension seen so far: nullopt when
    // there is none, 0 for endless repetition.
    std::optional<std::uint16_t> loop_count() const noexcept { return loop_count_; }

private:
    struct Input {
        std::span<const std::uint8_t> bytes;
        std::size_t pos = 0;
    };

    GifReader() = default;

    std::unique_ptr<Input> input_;  // giflib keeps a pointer to it
    GifFileType* gif_ = nullptr;
    std::optional<std::uint16_t> loop_count_;
    bool finished_ = false;
};

// Draws `image` over `canvas` (the logical screen): pixels of the transparent
// index and those outside the canvas are skipped, indices beyond the colour
// map leave the canvas unchanged, every drawn pixel is opaque. The pixels
// whose value changes are added to `changed`.
void compose_gif_image(RgbaImage& canvas, const GifImage& image, detail::ChangeBox& changed);

}  // namespace qenc::image
