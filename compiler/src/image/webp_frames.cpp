#include "image/webp_frames.hpp"

#include <algorithm>
#include <cstring>

#include <webp/decode.h>

#include "core/bytes.hpp"

namespace qenc::image::detail {

namespace {

constexpr std::uint64_t kChunkHeader = 8;
constexpr std::uint64_t kAnmfHeader = 16;
constexpr std::uint64_t kRiffHeader = 12;

// A field the caller has checked lies within `bytes`.
std::uint32_t field(std::span<const std::uint8_t> bytes, std::uint64_t at, std::size_t width) noexcept {
    return static_cast<std::uint32_t>(bytes::read_le_n(bytes, at, width).value_or(0));
}

thread_local std::uint64_t t_chunks_read = 0;

bool tag_is(const std::uint8_t* p, const char (&tag)[5]) noexcept { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

WebpFrameWalk::WebpFrameWalk(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {
    if (bytes.size() < kRiffHeader + kChunkHeader) return;
    // Bytes after the RIFF chunk are not the file's, as for the demuxer.
    end_ = std::min<std::uint64_t>(bytes.size(), kChunkHeader + std::uint64_t{field(bytes, 4, 4)});
    // The VP8X chunk comes first in a file with the animation flag.
    const std::uint32_t vp8x = field(bytes, kRiffHeader + 4, 4);
    pos_ = kRiffHeader + kChunkHeader + vp8x + (vp8x & 1u);
}

bool WebpFrameWalk::next(WebpFrame& frame) noexcept {
    const std::uint8_t* data = bytes_.data();
    while (pos_ + kChunkHeader <= end_) {
        const std::uint64_t size = field(bytes_, pos_ + 4, 4);
        const std::uint64_t padded = size + (size & 1u);
        ++t_chunks_read;
        if (!tag_is(data + pos_, "ANMF")) {
            pos_ += kChunkHeader + padded;
            continue;
        }
        if (pos_ + kChunkHeader + kAnmfHeader > end_) return false;
        const std::uint64_t header = pos_ + kChunkHeader;
        frame = WebpFrame{};
        frame.x_offset = static_cast<int>(2 * field(bytes_, header, 3));
        frame.y_offset = static_cast<int>(2 * field(bytes_, header + 3, 3));
        frame.duration = static_cast<int>(field(bytes_, header + 12, 3));
        const std::uint8_t flags = data[header + 15];
        frame.dispose_background = (flags & 1u) != 0;
        frame.blend = (flags & 2u) == 0;

        // The image chunks that follow the frame header: one ALPH, then one
        // VP8 or VP8L. Whatever comes after them is read as the chunks
        // between frames are, as the demuxer reads it.
        std::uint64_t at = pos_ + kChunkHeader + kAnmfHeader;
        std::uint64_t alpha_at = 0, image_at = 0, image_end = 0;
        bool alpha = false, image = false;
        while (at + kChunkHeader <= end_) {
            const std::uint64_t chunk_size = field(bytes_, at + 4, 4);
            const std::uint64_t chunk_end = std::min(end_, at + kChunkHeader + chunk_size + (chunk_size & 1u));
            ++t_chunks_read;
            if (tag_is(data + at, "ALPH") && !alpha) {
                alpha = true;
                alpha_at = at;
            } else if ((tag_is(data + at, "VP8 ") || tag_is(data + at, "VP8L")) && !image) {
                image = true;
                image_at = at;
                image_end = chunk_end;
            } else {
                break;
            }
            at = chunk_end;
        }
        pos_ = at;
        // A frame header without image chunks holds no frame.
        if (!alpha && !image) continue;
        if (!image) return false;
        WebPBitstreamFeatures features{};
        if (WebPGetFeatures(data + image_at, static_cast<std::size_t>(image_end - image_at), &features) !=
            VP8_STATUS_OK) {
            return false;
        }
        frame.width = features.width;
        frame.height = features.height;
        frame.has_alpha = alpha || features.has_alpha != 0;
        const std::uint64_t start = alpha ? alpha_at : image_at;
        frame.fragment = bytes_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(image_end - start));
        return true;
    }
    return false;
}

std::uint64_t webp_chunks_read() noexcept { return t_chunks_read; }

}  // namespace qenc::image::detail
