// Fuzzes the raster decoder and the animation frame decoders with bytes
// recognised by content. Each must refuse the input with an error or deliver
// well-formed images (width * height * 4 bytes of pixels, frames of the
// canvas size); none may crash, hang or blow up memory.
//
// PNG chunks carry CRCs that random mutation almost never gets right, so
// after each mutation of a PNG the CRCs are recomputed: the chunk and frame
// logic behind them is reached, not just the CRC check.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <span>

#include "core/crc32.hpp"
#include "image/anim_decode.hpp"
#include "image/decode.hpp"

namespace {

// Larger inputs only slow the runs down.
constexpr std::size_t kMaxInput = 256 * 1024;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "image fuzz mismatch: %s\n", what);
    std::abort();
}

void check_image(const qenc::image::RgbaImage& image) {
    if (image.width == 0 || image.height == 0) fail("empty image delivered");
    if (std::uint64_t{image.width} * image.height > qenc::image::kMaxDecodePixels) fail("image above the pixel cap");
    if (image.pixels.size() != std::uint64_t{image.width} * image.height * 4) fail("pixel buffer size");
}

void decode_still(std::span<const std::uint8_t> bytes) {
    const auto decoded = qenc::image::decode_rgba(bytes);
    if (!decoded) {
        if (decoded.error().message.empty()) fail("empty decode error");
        return;
    }
    check_image(*decoded);
    if (!qenc::image::detect_format(bytes)) fail("decoded an unknown format");
}

void decode_frames(std::span<const std::uint8_t> bytes) {
    // Asked before decoding, so both paths are covered whatever they say.
    static_cast<void>(qenc::image::is_animated_image(bytes));
    const auto format = qenc::image::accepting_animation_decoder(bytes);
    if (!format) return;

    std::uint32_t frames = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const qenc::image::AnimationFrameSink sink =
        [&](const qenc::image::RgbaImage& frame, qenc::image::FrameDelay delay,
            std::span<const qenc::image::PixelRect> changed) -> std::expected<void, qenc::image::DecodeError> {
        check_image(frame);
        for (const qenc::image::PixelRect& area : changed) {
            if (std::uint64_t{area.x} + area.width > frame.width || std::uint64_t{area.y} + area.height > frame.height) {
                fail("changed area outside the canvas");
            }
        }
        if (frames == 0 && (changed.size() != 1 || changed[0] != qenc::image::PixelRect{0, 0, frame.width, frame.height})) {
            fail("first frame not changed as a whole");
        }
        if (std::uint64_t{frame.width} * frame.height > qenc::image::kMaxAnimationCanvasPixels) {
            fail("frame above the canvas cap");
        }
        if (frames == 0) {
            width = frame.width;
            height = frame.height;
        } else if (frame.width != width || frame.height != height) {
            fail("frame size changed");
        }
        if (delay.denominator == 0) fail("zero delay denominator");
        ++frames;
        return {};
    };
    const auto info = qenc::image::decode_animation_frames(*format, bytes, sink);
    if (!info) {
        if (info.error().message.empty()) fail("empty animation error");
        return;
    }
    if (info->frame_count != frames) fail("frame count differs from the frames delivered");
    if (frames > 0 && (info->width != width || info->height != height)) fail("canvas differs from the frames");
}

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// Rewrites the CRC of every whole chunk after a PNG signature.
void fix_png_crcs(std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) return;
    std::size_t pos = sizeof kSignature;
    while (size - pos >= 12) {
        const std::uint32_t length = read_be32(data + pos);
        if (length > size - pos - 12) break;
        const std::uint32_t crc = qenc::crc32::of(std::span<const std::uint8_t>(data + pos + 4, length + std::size_t{4}));
        std::uint8_t* out = data + pos + 8 + length;
        for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        pos += std::size_t{length} + 12;
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int /*seed*/) {
    const std::size_t mutated = LLVMFuzzerMutate(data, size, max_size);
    fix_png_crcs(data, mutated);
    return mutated;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    decode_still(bytes);
    decode_frames(bytes);
    return 0;
}
