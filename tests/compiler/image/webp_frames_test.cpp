/*
 * Checks the frame walk over animated WebP files against libwebp's own demuxer, which serves as
 * the reference. Each case is one file held in memory; both sides read it into lists of the same
 * frame type, and the test compares them field by field, down to the address of the image bytes.
 * Those spans point into the file's buffer, so it has to outlive the lists. A second test decodes
 * a short and a long animation and compares how far a shared chunk counter moves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <webp/demux.h>

#include "anim_fixtures.hpp"
#include "image/anim_decode.hpp"
#include "image/webp_frames.hpp"

namespace qenc::image {
namespace {

using namespace testing;

// What the demuxer says of every frame, fetched by number.
std::vector<detail::WebpFrame> demuxer_frames(const Bytes& webp) {
    std::vector<detail::WebpFrame> out;
    const WebPData data{webp.data(), webp.size()};
    WebPDemuxer* d = WebPDemux(&data);
    // A file the demuxer refuses gives an empty list, which the caller must check for: two empty
    // lists would compare equal.
    if (d == nullptr) return out;
    const auto count = static_cast<int>(WebPDemuxGetI(d, WEBP_FF_FRAME_COUNT));
    // libwebp numbers frames from 1; number 0 would fetch the last frame.
    for (int n = 1; n <= count; ++n) {
        WebPIterator it{};
        if (!WebPDemuxGetFrame(d, n, &it)) break;
        // The fragment points into the bytes of webp, not into the demuxer, so the span stays
        // valid after the demuxer is deleted.
        out.push_back(detail::WebpFrame{it.x_offset, it.y_offset, it.width, it.height, it.duration,
                                        it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND,
                                        it.blend_method == WEBP_MUX_BLEND, it.has_alpha != 0,
                                        std::span<const std::uint8_t>(it.fragment.bytes, it.fragment.size)});
        // libwebp wants each iterator released before its demuxer is deleted.
        WebPDemuxReleaseIterator(&it);
    }
    WebPDemuxDelete(d);
    return out;
}

std::vector<detail::WebpFrame> walked_frames(const Bytes& webp) {
    std::vector<detail::WebpFrame> out;
    detail::WebpFrameWalk walk(webp);
    detail::WebpFrame frame;
    while (walk.next(frame)) out.push_back(frame);
    return out;
}

Bytes chunk(const char* tag, const Bytes& payload) {
    Bytes out;
    put_chunk(out, tag, payload);
    return out;
}

// Takes a by value, so the caller's bytes stay as they were. Joining does not touch a RIFF size:
// what is appended to a whole file lies outside its RIFF chunk until set_riff_size is called.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sets the RIFF size of a whole file.
void set_riff_size(Bytes& webp, std::uint32_t size) {
    // RIFF stores the size little-endian in bytes 4 to 7, after the tag: 0x0102 is written as 02
    // 01 00 00.
    for (int i = 0; i < 4; ++i) webp[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

struct WalkCase {
    std::string name;
    Bytes webp;
};

std::vector<WalkCase> walk_cases() {
    const Bytes lossless = webp_image_chunks(write_webp_lossless(rgba_fill(3, 2, {9, 8, 7, 255}), 3, 2));
    const Bytes odd = webp_image_chunks(write_webp_lossless(rgba_fill(5, 1, {1, 200, 3, 255}), 5, 1));
    Bytes translucent_rgba = rgba_fill(4, 4, {200, 10, 10, 128});
    // Byte 3 is the alpha of the first pixel, so the image holds two alpha values, 0 and 128.
    translucent_rgba[3] = 0;
    // Lossy with alpha: an ALPH chunk before the VP8 chunk.
    const Bytes lossy_alpha = webp_image_chunks(write_webp_lossy(translucent_rgba, 4, 4, 60));
    const Bytes lossless_alpha = webp_image_chunks(write_webp_lossless(translucent_rgba, 4, 4));
    // Three payload bytes are an odd length, which RIFF pads to an even one without counting the
    // pad byte in the chunk's size.
    const Bytes unknown = chunk("ZZZZ", {1, 2, 3});

    std::vector<WalkCase> cases;
    // ANMF stores offsets halved, so the offsets used here are even. The duration 16777215 is 2^24
    // - 1, the largest its 24-bit field holds.
    cases.push_back({"lossless_with_offsets_blend_and_disposal",
                     write_webp_anim(10, 8,
                                     {WebpAnimFrame{0, 0, 3, 2, lossless, 40, false, false},
                                      WebpAnimFrame{4, 2, 3, 2, lossless, 70, true, true},
                                      WebpAnimFrame{4, 6, 5, 1, odd, 0, true, false},
                                      WebpAnimFrame{2, 4, 4, 4, lossless_alpha, 16777215, false, true}},
                                     3)});
    cases.push_back({"alpha_chunk_before_lossy_image",
                     write_webp_anim(8, 8,
                                     {WebpAnimFrame{0, 0, 4, 4, lossy_alpha, 30, true, false},
                                      WebpAnimFrame{4, 4, 4, 4, lossy_alpha, 30, false, true}})});
    // A chunk after a frame's image, inside its ANMF, and chunks between frames.
    cases.push_back({"chunks_after_an_image_and_between_frames",
                     write_webp_anim(8, 8,
                                     {WebpAnimFrame{0, 0, 3, 2, cat(lossless, unknown), 10},
                                      WebpAnimFrame{2, 2, 4, 4, cat(cat(lossy_alpha, unknown), unknown), 20}})});
    {
        // A frame header without image chunks holds no frame.
        Bytes webp = write_webp_anim(8, 8,
                                     {WebpAnimFrame{0, 0, 3, 2, lossless, 10}, WebpAnimFrame{0, 0, 1, 1, {}, 10},
                                      WebpAnimFrame{2, 2, 5, 1, odd, 20}});
        cases.push_back({"frame_header_without_image", std::move(webp)});
    }
    {
        Bytes webp = write_webp_anim(8, 8, {WebpAnimFrame{0, 0, 3, 2, lossless, 10}, WebpAnimFrame{2, 2, 5, 1, odd, 20}});
        webp = cat(webp, chunk("ANMF", Bytes(40, 0)));  // outside the RIFF chunk: not the file's
        cases.push_back({"bytes_after_the_riff_chunk", std::move(webp)});
    }
    {
        Bytes webp = cat(write_webp_anim(8, 8, {WebpAnimFrame{0, 0, 3, 2, lossless, 10}}), chunk("EXIF", {1, 2}));
        // The RIFF size leaves out the tag and the size field itself, 8 bytes together. Setting it
        // brings the appended chunk inside the file, unlike in the case before.
        set_riff_size(webp, static_cast<std::uint32_t>(webp.size() - 8));
        cases.push_back({"metadata_after_the_frames", std::move(webp)});
    }
    return cases;
}

// The walk finds the frames the demuxer lists, with the same bytes.
TEST(WebpFrameWalk, FindsTheDemuxersFrames) {
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.name);
        const auto want = demuxer_frames(c.webp);
        ASSERT_FALSE(want.empty()) << "the demuxer refuses the case";
        const auto got = walked_frames(c.webp);
        // Has to stop the test on a mismatch, since the loop indexes got by the positions of want.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].x_offset, want[i].x_offset);
            EXPECT_EQ(got[i].y_offset, want[i].y_offset);
            EXPECT_EQ(got[i].width, want[i].width);
            EXPECT_EQ(got[i].height, want[i].height);
            EXPECT_EQ(got[i].duration, want[i].duration);
            EXPECT_EQ(got[i].dispose_background, want[i].dispose_background);
            EXPECT_EQ(got[i].blend, want[i].blend);
            EXPECT_EQ(got[i].has_alpha, want[i].has_alpha);
            // Equal addresses show that both found the same place in the file, not merely equal
            // bytes elsewhere: several frames here share the same image.
            EXPECT_EQ(got[i].fragment.data(), want[i].fragment.data());
            EXPECT_EQ(got[i].fragment.size(), want[i].fragment.size());
        }
    }
}

// The demuxer fetches a frame by walking its list from the start; decoding
// reads each chunk a bounded number of times, so four times the frames take
// four times the steps.
TEST(WebpFrameWalk, DecodingIsLinearInTheFrames) {
    const Bytes pixel = webp_image_chunks(write_webp_lossless(rgba_fill(1, 1, {1, 2, 3, 255}), 1, 1));
    const auto steps = [&](std::size_t frames) {
        const Bytes webp = write_webp_frames(std::vector<Bytes>(frames, pixel), 1, 1, 1, 1, 10);
        // The counter keeps running across decodes, so only its growth over this call counts.
        const std::uint64_t before = detail::webp_chunks_read();
        std::size_t delivered = 0;
        auto info = decode_webp_frames(webp, [&](const RgbaImage&, FrameDelay, std::span<const PixelRect>) {
            ++delivered;
            return std::expected<void, DecodeError>{};
        });
        EXPECT_TRUE(info.has_value());
        EXPECT_EQ(delivered, frames);
        return detail::webp_chunks_read() - before;
    };
    const std::uint64_t small = steps(500);
    const std::uint64_t large = steps(2000);
    // Shows that the counter moves at all; with zero steps on both sides the next check would pass
    // for nothing.
    EXPECT_GE(small, 500u);
    // A fixed cost per file still fits: 500a + c steps against 2000a + c. Steps growing with the
    // square of the frames would come to about 16 times as many.
    EXPECT_LE(large, 4 * small);
}

}  // namespace
}  // namespace qenc::image
