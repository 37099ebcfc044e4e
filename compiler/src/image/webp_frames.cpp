#include "image/webp_frames.hpp"

#include <algorithm>
#include <cstring>

#include <webp/decode.h>

namespace qenc::image::detail {

namespace {

constexpr std::uint64_t kChunkHeader = 8;
constexpr std::uint64_t kAnmfHeader = 16;
constexpr std::uint64_t kRiffHeader = 12;

std::uint32_t le24(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

std::uint32_t le32(const std::uint8_t* p) noexcept { return le24(p) | std::uint32_t{p[3]} << 24; }

thread_local std::uint64_t t_chunks_read = 0;

bool tag_is(const std::uint8_t* p, const char (&tag)[5]) noexcept { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

WebpFrameWalk::WebpFrameWalk(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {
    if (bytes.size() < kRiffHeader + kChunkHeader) return;
    // Bytes after the RIFF chunk are not the file's, as for the demuxer.
    end_ = std::min<std::uint64_t>(bytes.size(), kChunkHeader + std::uint64_t{le32(bytes.data() + 4)});
    // The VP8X chunk comes first in a file with the animation flag.
    const std::uint32_t vp8x = le32(bytes.data() + kRiffHeader + 4);
    pos_ = kRiffHeader + kChunkHeader + vp8x + (vp8x & 1u);
}

bool WebpFrameWalk::next(WebpFrame& frame) noexcept {
    const std::uint8_t* data = bytes_.data();
    while (pos_ + kChunkHeader <= end_) {
        const std::uint64_t size = le32(data + pos_ + 4);
        const std::uint64_t padded = size + (size & 1u);
        ++t_chunks_read;
        if (!tag_is(data + pos_, "ANMF")) {
            pos_ += kChunkHeader + padded;
            continue;
        }
        if (pos_ + kChunkHeader + kAnmfHeader > end_) return false;
        const std::uint8_t* header = data + pos_ + kChunkHeader;
        frame = WebpFrame{};
        frame.x_offset = static_cast<int>(2 * le24(header));
        frame.y_offset = static_cast<int>(2 * le24(header + 3));
        frame.duration = static_cast<int>(le24(header + 12));
        frame.dispose_background = (header[15] & 1u) != 0;
        frame.blend = (header[15] & 2u) == 0;

        // The image chunks that follow the frame header: one ALPH, then one
        // VP8 or VP8L. Whatever comes after them is read as the chunks
        // between frames are, as the demuxer reads it.
        std::uint64_t at = pos_ + kChunkHeader + kAnmfHeader;
        std::uint64_t alpha_at = 0, image_at = 0, image_end = 0;
        bool alpha = false, image = false;
        while (at + kChunkHeader <= end_) {
            const std::uint64_t chunk_size = le32(data + at + 4);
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
