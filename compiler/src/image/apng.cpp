// APNG frames. The PNG library reads still images only, so the animation
// chunks are read here: acTL (frame and play counts), fcTL (each frame's
// rectangle, delay, disposal and blending) and fdAT (each frame's compressed
// data). Every chunk's length is checked against the data and its CRC
// verified; fcTL and fdAT sequence numbers must run 0, 1, 2, ... Each frame
// is decoded by building a standalone PNG of the frame's size in memory (the
// image header with the frame's width and height, the palette and
// transparency chunks, the frame's data as IDAT) and reading it through the
// PNG decoder; the frames are then composed on the canvas.

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/bytes.hpp"
#include "core/crc32.hpp"
#include "image/anim_decode.hpp"
#include "image/decoders.hpp"

namespace qenc::image {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The PNG limit of 2^31 - 1. It bounds a chunk's declared length, the width and height in IHDR,
// and the size of one IDAT slice that standalone_png writes.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

// Packs the four letters with the first in the top byte, so the value equals what load_be reads
// from a chunk's type field: "IHDR" becomes 0x49484452. Going through uint8_t keeps a signed char
// from spreading its sign bit over the other letters.
constexpr std::uint32_t chunk_tag(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3]));
}

constexpr std::uint32_t kIHDR = chunk_tag("IHDR");
constexpr std::uint32_t kPLTE = chunk_tag("PLTE");
constexpr std::uint32_t kTRNS = chunk_tag("tRNS");
constexpr std::uint32_t kIDAT = chunk_tag("IDAT");
constexpr std::uint32_t kIEND = chunk_tag("IEND");
constexpr std::uint32_t kACTL = chunk_tag("acTL");
constexpr std::uint32_t kFCTL = chunk_tag("fcTL");
constexpr std::uint32_t kFDAT = chunk_tag("fdAT");

DecodeError png_failure(std::string text) { return detail::decode_failure(ImageFormat::Png, std::move(text)); }

// The chunk type as text for messages; bytes that are not printable ASCII show as '?'.
std::string tag_text(std::uint32_t tag) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((tag >> shift) & 0xFF);
        // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
        // (they are above 0x7E), so they also become '?'.
        s.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return s;
}

// The data is a view into the file's bytes, not a copy, so a chunk is valid only as long as the
// buffer given to the reader.
struct Chunk {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> data;
};

// Walks the chunks after the signature; every chunk is bounds- and CRC-checked
// before it is handed out.
class ChunkReader {
public:
    // Starts behind the signature without looking at it; is_apng and decode_apng_frames test
    // has_signature before they build a reader.
    explicit ChunkReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), pos_(kSignature.size()) {}

    // The next chunk, or nothing at the end of the data.
    std::expected<std::optional<Chunk>, DecodeError> next() {
        // Ending exactly on a chunk boundary is not an error here. The caller judges it: run()
        // misses its IEND chunk, is_apng answers false and count_declared_frames stops counting.
        if (pos_ >= bytes_.size()) return std::optional<Chunk>{};
        // Length, type and CRC take 4 bytes each, so 12 is the size of an empty chunk. With this
        // known, the two loads below stay in range and the subtraction in the length check cannot
        // wrap.
        if (bytes_.size() - pos_ < 12) return std::unexpected(png_failure("truncated chunk header"));
        const std::uint32_t length = bytes::load_be<std::uint32_t>(bytes_, pos_);
        const std::uint32_t type = bytes::load_be<std::uint32_t>(bytes_, pos_ + 4);
        if (length > kMaxChunkLength) {
            return std::unexpected(png_failure(fmt::format("chunk {} length {} exceeds 2^31 - 1", tag_text(type), length)));
        }
        // Compares what is left instead of adding the length to the position, so a huge length
        // cannot overflow the sum. With 40 bytes left, a length of 28 passes and 29 is truncated.
        if (bytes_.size() - pos_ - 12 < length) {
            return std::unexpected(png_failure(fmt::format("truncated chunk {}", tag_text(type))));
        }
        const std::uint32_t stored = bytes::load_be<std::uint32_t>(bytes_, pos_ + 8 + length);
        // The CRC covers the type and the data but not the length field, hence the start at pos_ +
        // 4 and the 4 extra bytes.
        if (crc32::of(bytes_.subspan(pos_ + 4, std::size_t{length} + 4)) != stored) {
            return std::unexpected(png_failure(fmt::format("CRC mismatch in chunk {}", tag_text(type))));
        }
        Chunk chunk{type, bytes_.subspan(pos_ + 8, length)};
        // Steps over the data and its 12 bytes of framing: a 13-byte IHDR at position 8 puts the
        // next chunk at 33.
        pos_ += std::size_t{length} + 12;
        return std::optional<Chunk>(chunk);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

bool has_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

// The compression and filter method bytes of IHDR are not kept; standalone_png writes 0 for both.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
    std::uint8_t interlace = 0;
};

// The values are those stored in fcTL. read_frame_control accepts anything up to the largest one,
// so both enums must stay without gaps.
enum DisposeOp : std::uint8_t { kDisposeNone = 0, kDisposeBackground = 1, kDisposePrevious = 2 };
enum BlendOp : std::uint8_t { kBlendSource = 0, kBlendOver = 1 };

// Once read_frame_control has returned it, the rectangle is not empty and lies inside the canvas,
// and dispose and blend hold known values. The composition relies on this and does not check
// again.
struct FrameControl {
    std::uint32_t width = 0, height = 0, x = 0, y = 0;
    std::uint16_t delay_num = 0, delay_den = 0;
    std::uint8_t dispose = 0, blend = 0;
};

// A frame whose control chunk has been read and whose data is being gathered.
struct PendingFrame {
    FrameControl control;
    bool from_idat = false;  // the default image is this frame
    // The compressed stream, joined from the frame's IDAT chunks or from its fdAT chunks without
    // their sequence numbers.
    std::vector<std::uint8_t> data;
};

// Bytes 0 to 3 hold the sequence number, which is left to check_sequence, so count_declared_frames
// can use this function without tracking the sequence.
std::expected<FrameControl, DecodeError> read_frame_control(std::span<const std::uint8_t> d, const Header& header) {
    if (d.size() != 26) return std::unexpected(png_failure(fmt::format("fcTL chunk of {} bytes, expected 26", d.size())));
    FrameControl fc;
    fc.width = bytes::load_be<std::uint32_t>(d, 4);
    fc.height = bytes::load_be<std::uint32_t>(d, 8);
    fc.x = bytes::load_be<std::uint32_t>(d, 12);
    fc.y = bytes::load_be<std::uint32_t>(d, 16);
    fc.delay_num = bytes::load_be<std::uint16_t>(d, 20);
    fc.delay_den = bytes::load_be<std::uint16_t>(d, 22);
    fc.dispose = d[24];
    fc.blend = d[25];
    if (fc.width == 0 || fc.height == 0) return std::unexpected(png_failure("frame with an empty rectangle"));
    // The sums are made in 64 bits: in 32 bits an x of 0xFFFFFFFF with a width of 2 would wrap to
    // 1 and pass.
    if (std::uint64_t{fc.x} + fc.width > header.width || std::uint64_t{fc.y} + fc.height > header.height) {
        return std::unexpected(png_failure(fmt::format("frame rectangle {} x {} at ({}, {}) exceeds the canvas {} x {}",
                                                       fc.width, fc.height, fc.x, fc.y, header.width, header.height)));
    }
    if (fc.dispose > kDisposePrevious) return std::unexpected(png_failure(fmt::format("unknown dispose_op {}", fc.dispose)));
    if (fc.blend > kBlendOver) return std::unexpected(png_failure(fmt::format("unknown blend_op {}", fc.blend)));
    return fc;
}

// Writes length, type, data and CRC in the layout ChunkReader reads. The data must not be a view
// into `out`, which may reallocate while it grows.
void append_chunk(std::vector<std::uint8_t>& out, std::uint32_t type, std::span<const std::uint8_t> data) {
    bytes::append_be<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()));
    // Marks the place behind the length field, because the CRC runs from the type to the end of
    // the data.
    const std::size_t start = out.size();
    bytes::append_be<std::uint32_t>(out, type);
    out.insert(out.end(), data.begin(), data.end());
    bytes::append_be<std::uint32_t>(out, crc32::of(std::span<const std::uint8_t>(out).subspan(start)));
}

// A complete PNG of one frame: the canvas header with the frame's size, the
// palette and transparency of the source, the frame's data.
std::vector<std::uint8_t> standalone_png(const Header& header, const FrameControl& fc,
                                         std::span<const std::uint8_t> palette, std::span<const std::uint8_t> trns,
                                         bool has_palette, bool has_trns, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
    out.reserve(out.size() + 64 + palette.size() + trns.size() + data.size() + data.size() / kMaxChunkLength * 12);
    std::vector<std::uint8_t> ihdr;
    bytes::append_be<std::uint32_t>(ihdr, fc.width);
    bytes::append_be<std::uint32_t>(ihdr, fc.height);
    // Bit depth, colour type and interlacing come from the source's IHDR, as APNG frames are coded
    // the same way as the default image; only the size is the frame's own.
    ihdr.insert(ihdr.end(), {header.bit_depth, header.color_type, 0, 0, header.interlace});
    append_chunk(out, kIHDR, ihdr);
    // PNG requires the palette before the transparency chunk and both before the image data, so
    // the order of these calls matters.
    if (has_palette) append_chunk(out, kPLTE, palette);
    if (has_trns) append_chunk(out, kTRNS, trns);
    std::size_t at = 0;
    // Splits the data into slices that a chunk length can express. As a do-while it writes one
    // IDAT chunk even for empty data, though finish_frame refuses such frames beforehand.
    do {
        const std::size_t n = std::min<std::size_t>(data.size() - at, kMaxChunkLength);
        append_chunk(out, kIDAT, data.subspan(at, n));
        at += n;
    } while (at < data.size());
    append_chunk(out, kIEND, {});
    return out;
}

// Composes `frame` over the rectangle at (x, y) in straight alpha.
void blend_over(RgbaImage& canvas, const RgbaImage& frame, std::uint32_t x, std::uint32_t y,
                detail::ChangeBox& changed) {
    for (std::uint32_t row = 0; row < frame.height; ++row) {
        const std::uint8_t* s = frame.pixels.data() + std::uint64_t{row} * frame.width * 4;
        std::uint8_t* d = canvas.pixels.data() + ((std::uint64_t{y} + row) * canvas.width + x) * 4;
        // The first and one past the last pixel of the row whose value changes.
        std::uint32_t first = frame.width, end = 0;
        for (std::uint32_t col = 0; col < frame.width; ++col, s += 4, d += 4) {
            const std::uint32_t sa = s[3];
            // A fully transparent source pixel leaves the canvas as it is. Skipping it also keeps
            // `total` below from being 0, as sa is then at least 1 and its weight at least 255.
            if (sa == 0) continue;
            std::uint8_t blended[4];
            if (sa == 255) {
                std::memcpy(blended, s, 4);
            } else {
                // Weights in units of 1/255^2: the source's alpha, and what
                // shows of the destination through it.
                const std::uint32_t sw = sa * 255u;
                const std::uint32_t dw = std::uint32_t{d[3]} * (255u - sa);
                const std::uint32_t total = sw + dw;
                for (int c = 0; c < 3; ++c) {
                    // Half of `total` is added to round to nearest. A source value of 200 with
                    // alpha 128 over an opaque 100 has sw = 32640, dw = 255 * 127 = 32385 and
                    // total = 65025, which gives 150. The sum stays below 2^24, well within 32
                    // bits.
                    blended[c] = static_cast<std::uint8_t>((s[c] * sw + d[c] * dw + total / 2) / total);
                }
                // Brings the weight back to 0..255, rounded: 65025 gives 255, and alpha 128 over a
                // transparent pixel has total = 32640 and gives 128.
                blended[3] = static_cast<std::uint8_t>((total + 127u) / 255u);
            }
            // A pixel that blends to its old value does not widen the reported change, so
            // redrawing the same content reports nothing.
            if (std::memcmp(d, blended, 4) == 0) continue;
            std::memcpy(d, blended, 4);
            // Columns rise, so `first` settles at the first change while `end` follows the last.
            // Changes in columns 3 and 7 of a frame at x = 10 are reported as 13 up to, but not
            // including, 18.
            first = std::min(first, col);
            end = col + 1;
        }
        // In a row without a change, `first` is still the frame's width and `end` is 0, so nothing
        // is added.
        if (first < end) changed.add(y + row, x + first, x + end);
    }
}

// Everything known once the chunks up to the first image data are read.
struct Prelude {
    Header header;
    // Views into the file's bytes, reused for the standalone PNG of every frame.
    std::span<const std::uint8_t> palette, trns;
    // Kept apart from the spans so that an empty chunk differs from an absent one: it is still
    // written, and the PNG decoder judges it.
    bool has_palette = false, has_trns = false;
};

// Checks only the chunk's size and the limit on the sides. Bit depth, colour type and interlacing
// are passed on as read and reach the PNG decoder through each frame's IHDR.
std::expected<Header, DecodeError> read_header(std::span<const std::uint8_t> d) {
    if (d.size() != 13) return std::unexpected(png_failure(fmt::format("IHDR chunk of {} bytes, expected 13", d.size())));
    Header h;
    h.width = bytes::load_be<std::uint32_t>(d, 0);
    h.height = bytes::load_be<std::uint32_t>(d, 4);
    h.bit_depth = d[8];
    h.color_type = d[9];
    h.interlace = d[12];
    if (h.width > kMaxChunkLength || h.height > kMaxChunkLength) {
        return std::unexpected(png_failure(fmt::format("image size {} x {} exceeds 2^31 - 1", h.width, h.height)));
    }
    return h;
}

}  // namespace

// Reads chunks only until the answer is known: an acTL chunk before the first IDAT makes the file
// animated, one after it does not. Damage before acTL gives false, while damage behind it goes
// unnoticed here and surfaces when the frames are decoded.
bool is_apng(std::span<const std::uint8_t> bytes) {
    if (!has_signature(bytes)) return false;
    ChunkReader reader(bytes);
    bool first = true;
    for (;;) {
        auto chunk = reader.next();
        if (!chunk || !*chunk) return false;
        const std::uint32_t type = (*chunk)->type;
        if (first && type != kIHDR) return false;
        first = false;
        if (type == kACTL) return true;
        if (type == kIDAT || type == kIEND) return false;
    }
}

namespace {

// The decoder's state across the chunks of one file; each chunk kind has a
// step of its own.
class ApngDecoder {
public:
    ApngDecoder(std::span<const std::uint8_t> bytes, const AnimationFrameSink& sink) : reader_(bytes), sink_(sink) {}

    std::expected<AnimationInfo, DecodeError> run();

private:
    using Step = std::expected<void, DecodeError>;

    Step on_header(const Chunk& chunk);
    Step on_chunk(const Chunk& chunk);
    Step on_animation_control(const Chunk& chunk);
    Step on_frame_control(const Chunk& chunk);
    Step on_image_data(const Chunk& chunk);
    Step on_frame_data(const Chunk& chunk);
    Step check_sequence(std::span<const std::uint8_t> d, const char* name);
    // Decodes, composes and delivers the pending frame.
    Step finish_frame();

    ChunkReader reader_;
    // Held by reference, so the sink must outlive the decoder.
    const AnimationFrameSink& sink_;
    Prelude prelude_;
    bool have_header_ = false;
    // Empty until acTL is read. on_frame_control creates no pending frame without it, which is why
    // finish_frame may dereference it unchecked.
    std::optional<std::uint32_t> declared_frames_;
    std::uint32_t plays_ = 0;
    // One counter for fcTL and fdAT chunks together, as APNG numbers both in a single sequence.
    std::uint32_t next_sequence_ = 0;
    bool idat_seen_ = false;
    bool fdat_seen_ = false;
    bool ended_ = false;
    // At most one frame is being gathered. Its data may span many chunks, so it is complete only
    // when the next fcTL chunk or the end of the file arrives.
    std::optional<PendingFrame> pending_;
    std::optional<RgbaImage> canvas_;
    detail::SourceFrames counted_;
    // The disposal of the frame delivered last and the composition of the
    // next one.
    detail::FrameChanges changes_;
};

// Both callers make sure that pending_ holds a frame. The order is: check the counts, decode, save
// what disposal must restore, draw, deliver, dispose. The canvas is thus left as the next frame
// expects to find it.
ApngDecoder::Step ApngDecoder::finish_frame() {
    PendingFrame frame = std::move(*pending_);
    // Moving out of an optional leaves it engaged, so it must be reset for pending_ to read as
    // empty.
    pending_.reset();
    // Read before count_source_frame counts this frame, so it is 0 for the first one.
    const std::uint32_t index = counted_.delivered;
    // Messages number frames from 1.
    const std::uint32_t number = index + 1;
    if (frame.data.empty()) return std::unexpected(png_failure(fmt::format("frame {} has no image data", number)));
    const FrameControl& fc = frame.control;
    if (auto ok = detail::count_source_frame(ImageFormat::Png, counted_, std::uint64_t{fc.width} * fc.height,
                                             fc.dispose != kDisposeNone);
        !ok) {
        return ok;
    }
    // Checked before decoding, so a surplus frame costs no decoding: if acTL declares 3, the
    // fourth frame stops here.
    if (counted_.delivered > *declared_frames_) {
        return std::unexpected(
            png_failure(fmt::format("more frames than the {} that acTL declares", *declared_frames_)));
    }
    // Starts out as an error only because it must be declared outside the try block that fills it.
    std::expected<RgbaImage, DecodeError> pixels = std::unexpected(DecodeError{});
    try {
        const std::vector<std::uint8_t> png =
            standalone_png(prelude_.header, fc, prelude_.palette, prelude_.trns, prelude_.has_palette,
                           prelude_.has_trns, frame.data);
        // The standalone PNG now holds its own copy of the data. Swapping with an empty vector
        // gives the memory back before decoding, where clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(frame.data);
        pixels = detail::decode_png(png);
    } catch (const std::bad_alloc&) {
        return std::unexpected(png_failure("out of memory"));
    }
    if (!pixels) {
        // The inner message loses its "PNG: " because the new text goes through png_failure again.
        std::string_view inner = pixels.error().message;
        if (inner.starts_with("PNG: ")) inner.remove_prefix(5);
        return std::unexpected(png_failure(fmt::format("frame {}: {}", number, inner)));
    }
    // The drawing below goes by the decoded image's size, while only the fcTL rectangle was
    // checked against the canvas; the two must agree or pixels could land outside it.
    if (pixels->width != fc.width || pixels->height != fc.height) {
        return std::unexpected(png_failure(fmt::format("frame {} decoded at the wrong size", number)));
    }
    // Made once the first frame has decoded, so a file that fails before that costs no canvas.
    // Later frames draw on the same one.
    if (!canvas_) {
        auto allocated = detail::allocate_rgba(ImageFormat::Png, prelude_.header.width, prelude_.header.height);
        if (!allocated) return std::unexpected(std::move(allocated.error()));
        canvas_ = std::move(*allocated);
    }
    // Restoring the previous state before anything was shown means clearing.
    const std::uint8_t dispose =
        index == 0 && fc.dispose == kDisposePrevious ? std::uint8_t{kDisposeBackground} : fc.dispose;
    std::optional<RgbaImage> under;
    try {
        // Must happen before the frame is drawn. Only the frame's rectangle is saved: 20 x 10
        // pixels take 800 bytes, whatever the size of the canvas.
        if (dispose == kDisposePrevious) under = detail::copy_area(*canvas_, fc.x, fc.y, fc.width, fc.height);
    } catch (const std::bad_alloc&) {
        return std::unexpected(png_failure("out of memory"));
    }
    // Source mode replaces the canvas pixels, alpha included, so transparent pixels punch through;
    // over mode composes them. Both record what they alter in changes_.drawn.
    if (fc.blend == kBlendSource) {
        detail::paste_area(*canvas_, *pixels, fc.x, fc.y, changes_.drawn);
    } else {
        blend_over(*canvas_, *pixels, fc.x, fc.y, changes_.drawn);
    }
    // delay_num / delay_den seconds; a zero denominator means hundredths.
    const FrameDelay delay{std::uint32_t{fc.delay_num} * 1000u, fc.delay_den == 0 ? 100u : fc.delay_den};
    std::array<PixelRect, 2> areas;
    // The sink sees the canvas with the frame drawn and not yet disposed. At this point changes_
    // holds the previous frame's disposal and this frame's drawing, which together are what
    // differs from the canvas delivered last.
    if (auto ok = sink_(*canvas_, delay, detail::changed_areas(*canvas_, index == 0, changes_, areas)); !ok) return ok;
    // Cleared after delivery but before the disposal below, whose changes belong to the next
    // frame's difference and would be lost if the reset came later.
    changes_ = {};
    if (dispose == kDisposeBackground) {
        detail::clear_area(*canvas_, fc.x, fc.y, fc.width, fc.height, changes_.disposal);
    } else if (dispose == kDisposePrevious) {
        // `under` is filled here because it was saved under the same condition on `dispose`.
        detail::paste_area(*canvas_, *under, fc.x, fc.y, changes_.disposal);
    }
    return {};
}

// A valid run is, for example, fcTL 0, IDAT, fcTL 1, fdAT 2, fdAT 3, fcTL 4; IDAT chunks carry no
// number. A success also proves that the chunk has at least 4 bytes, which on_frame_data relies
// on.
ApngDecoder::Step ApngDecoder::check_sequence(std::span<const std::uint8_t> d, const char* name) {
    if (d.size() < 4) return std::unexpected(png_failure(fmt::format("{} chunk without a sequence number", name)));
    const std::uint32_t sequence = bytes::load_be<std::uint32_t>(d, 0);
    if (sequence != next_sequence_) {
        return std::unexpected(
            png_failure(fmt::format("{} sequence number {}, expected {}", name, sequence, next_sequence_)));
    }
    ++next_sequence_;
    return {};
}

ApngDecoder::Step ApngDecoder::on_header(const Chunk& chunk) {
    if (chunk.type != kIHDR) return std::unexpected(png_failure("the first chunk is not IHDR"));
    auto header = read_header(chunk.data);
    if (!header) return std::unexpected(std::move(header.error()));
    // The size is checked before the canvas or any frame is allocated from it.
    if (auto ok = detail::check_animation_canvas(ImageFormat::Png, header->width, header->height); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    prelude_.header = *header;
    have_header_ = true;
    return {};
}

ApngDecoder::Step ApngDecoder::on_animation_control(const Chunk& chunk) {
    if (idat_seen_) return std::unexpected(png_failure("acTL chunk after the image data"));
    if (declared_frames_) return std::unexpected(png_failure("more than one acTL chunk"));
    if (chunk.data.size() != 8) {
        return std::unexpected(png_failure(fmt::format("acTL chunk of {} bytes, expected 8", chunk.data.size())));
    }
    const std::uint32_t frames = bytes::load_be<std::uint32_t>(chunk.data, 0);
    if (frames == 0) return std::unexpected(png_failure("acTL declares no frames"));
    // Only a bound to check against: frames are never reserved by the
    // declared count.
    if (frames > kMaxAnimationSourceFrames) {
        return std::unexpected(png_failure(fmt::format("animation has more than {} frames", kMaxAnimationSourceFrames)));
    }
    declared_frames_ = frames;
    // Kept as read, where 0 means endless playing in APNG; run() narrows it to 16 bits.
    plays_ = bytes::load_be<std::uint32_t>(chunk.data, 4);
    return {};
}

// An fcTL chunk ends the frame before it and opens its own. The new control is read and checked
// first, so a bad one is reported without the previous frame being decoded.
ApngDecoder::Step ApngDecoder::on_frame_control(const Chunk& chunk) {
    if (!declared_frames_) return std::unexpected(png_failure("fcTL chunk without an acTL chunk"));
    if (auto ok = check_sequence(chunk.data, "fcTL"); !ok) return ok;
    auto control = read_frame_control(chunk.data, prelude_.header);
    if (!control) return std::unexpected(std::move(control.error()));
    if (pending_) {
        if (auto ok = finish_frame(); !ok) return ok;
    }
    PendingFrame frame;
    frame.control = *control;
    // An fcTL chunk ahead of the image data makes the default image part of the animation. A
    // second one ahead of IDAT fails, because finishing the first finds no data.
    if (!idat_seen_) {
        // The default image is the first frame: it covers the canvas.
        if (control->x != 0 || control->y != 0 || control->width != prelude_.header.width ||
            control->height != prelude_.header.height) {
            return std::unexpected(png_failure("the first frame must cover the whole image"));
        }
        frame.from_idat = true;
    }
    pending_ = std::move(frame);
    return {};
}

ApngDecoder::Step ApngDecoder::on_image_data(const Chunk& chunk) {
    if (!declared_frames_) return std::unexpected(png_failure("no acTL chunk before the image data"));
    // The default image comes before every frame that fdAT chunks carry.
    if (fdat_seen_) return std::unexpected(png_failure("IDAT chunk after fdAT chunks"));
    idat_seen_ = true;
    // Without an fcTL chunk before it, the default image is only a fallback for viewers that do
    // not animate. Its data is then dropped, but idat_seen_ is still set so that fdAT chunks are
    // accepted.
    if (pending_ && pending_->from_idat) {
        try {
            pending_->data.insert(pending_->data.end(), chunk.data.begin(), chunk.data.end());
        } catch (const std::bad_alloc&) {
            return std::unexpected(png_failure("out of memory"));
        }
    }
    return {};
}

ApngDecoder::Step ApngDecoder::on_frame_data(const Chunk& chunk) {
    if (auto ok = check_sequence(chunk.data, "fdAT"); !ok) return ok;
    if (!idat_seen_) return std::unexpected(png_failure("fdAT chunk before the image data"));
    // A frame fed by IDAT takes no fdAT data; each later frame needs an fcTL chunk of its own
    // first.
    if (!pending_ || pending_->from_idat) return std::unexpected(png_failure("fdAT chunk without its fcTL chunk"));
    fdat_seen_ = true;
    try {
        // Skips the sequence number, so that only compressed data is joined.
        pending_->data.insert(pending_->data.end(), chunk.data.begin() + 4, chunk.data.end());
    } catch (const std::bad_alloc&) {
        return std::unexpected(png_failure("out of memory"));
    }
    return {};
}

ApngDecoder::Step ApngDecoder::on_chunk(const Chunk& chunk) {
    switch (chunk.type) {
        case kPLTE:
            // Palette and transparency count only ahead of the image data, as PNG orders them, so
            // every frame is decoded with the same ones.
            if (!idat_seen_) {
                prelude_.palette = chunk.data;
                prelude_.has_palette = true;
            }
            return {};
        case kTRNS:
            if (!idat_seen_) {
                prelude_.trns = chunk.data;
                prelude_.has_trns = true;
            }
            return {};
        case kACTL: return on_animation_control(chunk);
        case kFCTL: return on_frame_control(chunk);
        case kIDAT: return on_image_data(chunk);
        case kFDAT: return on_frame_data(chunk);
        // Ends the loop in run(); bytes behind IEND are not read.
        case kIEND: ended_ = true; return {};
        default: return {};  // other chunks do not affect the frames
    }
}

// Feeds the chunks to their steps in file order and stops at the first error. Frames already given
// to the sink stay delivered, so a file that breaks late fails after some output.
std::expected<AnimationInfo, DecodeError> ApngDecoder::run() {
    while (!ended_) {
        auto next = reader_.next();
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) return std::unexpected(png_failure("truncated data: no IEND chunk"));
        const Chunk chunk = **next;
        if (auto ok = have_header_ ? on_chunk(chunk) : on_header(chunk); !ok) return std::unexpected(std::move(ok.error()));
    }
    if (!declared_frames_) return std::unexpected(png_failure("not an animated PNG"));
    if (!idat_seen_) return std::unexpected(png_failure("no image data"));
    // No further fcTL chunk follows the last frame, so it is finished here.
    if (pending_) {
        if (auto ok = finish_frame(); !ok) return std::unexpected(std::move(ok.error()));
    }
    // Catches only too few frames, as finish_frame has already refused too many.
    if (counted_.delivered != *declared_frames_) {
        return std::unexpected(
            png_failure(fmt::format("acTL declares {} frames but the file holds {}", *declared_frames_, counted_.delivered)));
    }
    // Clamps instead of cutting off high bits: 70000 plays become 65535, where a plain cast would
    // give 4464. A count of 0 stays 0.
    const auto loop_count = static_cast<std::uint16_t>(std::min<std::uint32_t>(plays_, 0xFFFF));
    return AnimationInfo{prelude_.header.width, prelude_.header.height, counted_.delivered, loop_count};
}

// The frames the fcTL chunks declare, counted from their rectangles and
// disposal against the caps before any frame is decoded. A file whose
// chunks do not read as a valid animation is left to the decoding, which
// reports it where it breaks.
std::expected<void, DecodeError> count_declared_frames(std::span<const std::uint8_t> bytes) {
    ChunkReader reader(bytes);
    std::optional<Header> header;
    detail::SourceFrames counted;
    for (;;) {
        auto chunk = reader.next();
        if (!chunk || !*chunk) return {};
        const Chunk& c = **chunk;
        if (!header) {
            if (c.type != kIHDR) return {};
            auto read = read_header(c.data);
            // The error itself is dropped: the decoder makes the same checks again and reports it.
            if (!read || !detail::check_animation_canvas(ImageFormat::Png, read->width, read->height)) return {};
            header = *read;
            continue;
        }
        if (c.type == kIEND) return {};
        if (c.type != kFCTL) continue;
        auto control = read_frame_control(c.data, *header);
        if (!control) return {};
        // Exceeding the caps is the only error this pass returns. It passes the same area and
        // disposal flag as finish_frame, so both count alike.
        if (auto ok = detail::count_source_frame(ImageFormat::Png, counted, std::uint64_t{control->width} * control->height,
                                                 control->dispose != kDisposeNone);
            !ok) {
            return ok;
        }
    }
}

}  // namespace

std::expected<AnimationInfo, DecodeError> decode_apng_frames(std::span<const std::uint8_t> bytes,
                                                             const AnimationFrameSink& sink) {
    if (!has_signature(bytes)) return std::unexpected(png_failure("missing PNG signature"));
    // A pass of its own over the chunks, without decompressing anything, so a file beyond the caps
    // is refused before the sink receives a frame.
    if (auto ok = count_declared_frames(bytes); !ok) return std::unexpected(std::move(ok.error()));
    return ApngDecoder(bytes, sink).run();
}

}  // namespace qenc::image
