// BMP through a small reader of our own. Every field is read through a
// bounds-checked little-endian reader, every size is computed in 64 bits,
// and the declared size is checked before the pixel buffer exists.
//
// Supported: core (12-byte) and info headers of 40, 52, 56, 108 and 124
// bytes; uncompressed 1-, 4- and 8-bit palettes and 24- and 32-bit pixels;
// bit-field 16- and 32-bit pixels; bottom-up and top-down row order.
// RLE and embedded JPEG/PNG compression are refused.

#include <bit>
#include <optional>

#include <fmt/format.h>

#include "image/decoders.hpp"

namespace qenc::image::detail {

namespace {

// Values of the header's compression field. Only 0, 3 and 6 are decoded; the other four are named
// so that decode_bmp can refuse them with a specific message.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;

DecodeError bmp_failure(std::string text) { return decode_failure(ImageFormat::Bmp, std::move(text)); }

// Holds a view, not a copy: the input bytes must outlive the reader and the pointers that at()
// returns.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Written as a subtraction so that a huge offset plus length cannot wrap around. The first
    // test keeps the subtraction from going below zero: for 100 bytes, offset 96 and length 8
    // compare 8 with 4 and fail.
    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        // Each byte is widened to u32 before shifting; it would otherwise promote to a signed int,
        // and a top byte of 0x80 or more would reach the sign bit.
        return static_cast<std::uint32_t>(bytes_[offset]) | static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
               static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
    }
    // Unchecked: the caller must first have established with has() that the range it reads is
    // present.
    const std::uint8_t* at(std::uint64_t offset) const { return bytes_.data() + offset; }
    std::uint64_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

// One channel of a bit-field pixel: a contiguous mask, scaled to 8 bits with
// rounding. A zero mask gives no channel.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    // Largest value the channel can hold, 31 for five bits. It divides in extract, which therefore
    // returns early for a zero mask, where it is 0.
    std::uint64_t max = 0;

    // Mask 0x07E0 gives shift 5 and max 63. The zero mask returns early because countr_zero would
    // give 32, and shifting a 32-bit value by 32 is undefined.
    static std::optional<Channel> from_mask(std::uint32_t mask) {
        Channel c;
        c.mask = mask;
        if (mask == 0) return c;
        c.shift = static_cast<unsigned>(std::countr_zero(mask));
        // For 0x3F the test below computes 0x3F & 0x40 = 0 and accepts; for 0x2D it computes 0x2D
        // & 0x2E = 0x2C and refuses. A full 32-bit mask wraps to 0 when 1 is added and is
        // accepted.
        const std::uint32_t bits = mask >> c.shift;
        // Contiguous: the shifted mask is of the form 2^n - 1.
        if ((bits & (bits + 1)) != 0) return std::nullopt;
        c.max = bits;
        return c;
    }
    // `absent` is the result for a channel without a mask: callers pass 0 for colours and 255 for
    // alpha, so a missing alpha mask means opaque.
    std::uint8_t extract(std::uint32_t pixel, std::uint8_t absent) const {
        if (mask == 0) return absent;
        const std::uint64_t v = (pixel & mask) >> shift;
        // Adding half of max rounds to nearest. For a 5-bit value of 16: (4080 + 15) / 31 = 132;
        // the maximum 31 gives 7920 / 31 = 255.
        return static_cast<std::uint8_t>((v * 255u + max / 2u) / max);
    }
};

struct Header {
    std::uint64_t data_offset = 0;
    std::uint32_t header_size = 0;
    // Width and height are wider than their 32-bit fields so that the lowest height, -2^31, can be
    // negated without overflow.
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top-down
    std::uint16_t bpp = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colors_used = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // R, G, B, A
    bool has_masks = false;
};

// Offsets count from the start of the file, whose first 14 bytes are the file header; the info
// header follows and begins with its own size. The "BM" signature is not tested again here.
std::expected<Header, DecodeError> read_header(const Reader& r) {
    Header h;
    const auto offset = r.u32(10);
    const auto header_size = r.u32(14);
    if (!offset || !header_size) return std::unexpected(bmp_failure("truncated file header"));
    h.data_offset = *offset;
    h.header_size = *header_size;
    // This check is what allows the unchecked dereferences below. A 12-byte header ends at 26,
    // just past the depth field at 24; a 40-byte one ends at 54, beyond the last fixed field read,
    // at 46.
    if (!r.has(14, h.header_size)) return std::unexpected(bmp_failure("truncated info header"));

    // Core headers have unsigned 16-bit sides, so their rows are always bottom-up. They carry no
    // compression or colour count, and those fields keep their defaults.
    if (h.header_size == 12) {
        h.width = *r.u16(18);
        h.height = *r.u16(20);
        if (*r.u16(22) != 1) return std::unexpected(bmp_failure("plane count is not 1"));
        h.bpp = *r.u16(24);
        return h;
    }
    if (h.header_size != 40 && h.header_size != 52 && h.header_size != 56 && h.header_size != 108 &&
        h.header_size != 124) {
        return std::unexpected(bmp_failure(fmt::format("unsupported info header size {}", h.header_size)));
    }
    h.width = static_cast<std::int32_t>(*r.u32(18));
    // The cast restores the sign: a stored 0xFFFFFFF0 becomes -16, that is 16 rows stored
    // top-down.
    h.height = static_cast<std::int32_t>(*r.u32(22));
    if (*r.u16(26) != 1) return std::unexpected(bmp_failure("plane count is not 1"));
    h.bpp = *r.u16(28);
    h.compression = *r.u32(30);
    h.colors_used = *r.u32(46);

    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
        h.has_masks = true;
        // Version 2 and later headers hold the masks; a plain info header is
        // followed by them (three, or four with alpha bit fields).
        const std::uint64_t at = 54;
        // Offset 54 is 14 + 40, so masks inside a larger header and masks after a plain one lie at
        // the same place. A 52-byte header with ordinary bit fields has only three; its alpha mask
        // stays 0 and the pixels come out opaque.
        const unsigned count = h.header_size >= 56 || h.compression == kBiAlphaBitfields ? 4 : 3;
        for (unsigned i = 0; i < count; ++i) {
            // Checked again because the masks after a 40-byte header lie outside the range
            // verified above.
            const auto m = r.u32(at + 4u * i);
            if (!m) return std::unexpected(bmp_failure("truncated colour masks"));
            h.masks[i] = *m;
        }
    }
    // Without bit fields the masks of version 3+ headers (alpha included) do not apply.
    return h;
}

// The width must be positive; a negative height stands for top-down rows.
std::expected<ImageDimensions, DecodeError> pixel_size(const Header& h) {
    // A zero height passes here; decode_bmp leaves it to check_dimensions.
    if (h.width <= 0) return std::unexpected(bmp_failure(fmt::format("invalid width {}", h.width)));
    // Both come from 32-bit fields, so their magnitudes fit a u32.
    return ImageDimensions{static_cast<std::uint32_t>(h.width),
                           static_cast<std::uint32_t>(h.height < 0 ? -h.height : h.height)};
}

}  // namespace

// Compression, depth and pixel data are not looked at, so a size is reported even for an RLE
// bitmap that decode_bmp refuses.
std::expected<ImageDimensions, DecodeError> bmp_dimensions(std::span<const std::uint8_t> bytes) {
    auto parsed = read_header(Reader(bytes));
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return pixel_size(*parsed);
}

// Everything that can be judged from the headers is settled before allocation, and the extent of
// the pixel data is proved once, so the loop at the end reads rows without bounds checks. Only
// palette indices are still tested for each pixel.
std::expected<RgbaImage, DecodeError> decode_bmp(std::span<const std::uint8_t> bytes) {
    const Reader r(bytes);
    auto parsed = read_header(r);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const Header& h = *parsed;

    switch (h.compression) {
        case kBiRgb:
        case kBiBitfields:
        case kBiAlphaBitfields: break;
        case kBiRle8:
        case kBiRle4: return std::unexpected(bmp_failure("RLE-compressed bitmaps are not supported"));
        case kBiJpeg:
        case kBiPng: return std::unexpected(bmp_failure("embedded JPEG or PNG bitmaps are not supported"));
        default: return std::unexpected(bmp_failure(fmt::format("unknown compression {}", h.compression)));
    }
    const bool bitfields = h.compression != kBiRgb;
    // Bit fields make sense only for 16- and 32-bit pixels; palette and 24-bit layouts are
    // accepted only without compression.
    if (bitfields ? (h.bpp != 16 && h.bpp != 32)
                  : (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)) {
        return std::unexpected(bmp_failure(fmt::format("unsupported bit depth {}", h.bpp)));
    }
    // Core headers are held to a narrower set, without 16 and 32 bits.
    if (h.header_size == 12 && h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 24) {
        return std::unexpected(bmp_failure(fmt::format("unsupported bit depth {}", h.bpp)));
    }
    const auto size = pixel_size(h);
    if (!size) return std::unexpected(size.error());
    const bool top_down = h.height < 0;
    const std::uint64_t width = size->width;
    const std::uint64_t height = size->height;
    if (auto ok = check_dimensions(ImageFormat::Bmp, width, height); !ok) return std::unexpected(std::move(ok.error()));

    // Palette: after the header, 4 bytes per entry (3 for core headers).
    std::vector<std::uint8_t> palette;  // R, G, B per entry
    if (h.bpp <= 8) {
        const std::uint64_t max_entries = std::uint64_t{1} << h.bpp;
        // A count of 0 means a full palette, and a larger count is cut to what the depth can
        // index: 300 colours at 4 bits become 16.
        std::uint64_t entries = h.colors_used == 0 ? max_entries : h.colors_used;
        if (entries > max_entries) entries = max_entries;
        const std::uint64_t entry_size = h.header_size == 12 ? 3 : 4;
        const std::uint64_t start = 14u + std::uint64_t{h.header_size};
        // Comes before the resize and the copy loop, which reads through the unchecked at().
        if (!r.has(start, entries * entry_size)) return std::unexpected(bmp_failure("truncated palette"));
        palette.resize(static_cast<std::size_t>(entries * 3));
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = r.at(start + i * entry_size);
            // Entries are stored B, G, R and swapped to R, G, B here; the fourth byte of the
            // 4-byte form is ignored.
            palette[i * 3] = e[2];
            palette[i * 3 + 1] = e[1];
            palette[i * 3 + 2] = e[0];
        }
    }

    // Channels left at their default have a zero mask and yield the `absent` value.
    Channel channels[4];
    if (bitfields) {
        for (int i = 0; i < 4; ++i) {
            auto c = Channel::from_mask(h.masks[i]);
            if (!c) return std::unexpected(bmp_failure(fmt::format("non-contiguous colour mask {:#010x}", h.masks[i])));
            channels[i] = *c;
        }
        // A 16-bit pixel has zeros above bit 15, so mask bits up there could never match anything.
        if (h.bpp == 16 && ((h.masks[0] | h.masks[1] | h.masks[2] | h.masks[3]) >> 16) != 0) {
            return std::unexpected(bmp_failure("colour mask wider than the pixel"));
        }
    } else if (h.bpp == 16) {
        // Uncompressed 16-bit pixels are 5-5-5 with the top bit unused.
        channels[0] = *Channel::from_mask(0x7C00);
        // Dereferencing is fine for these constants because each is contiguous. channels[3] stays
        // empty, which makes the pixels opaque.
        channels[1] = *Channel::from_mask(0x03E0);
        channels[2] = *Channel::from_mask(0x001F);
    }

    // Rows are padded to 4 bytes; the last row's padding may be missing.
    const std::uint64_t row_bits = width * h.bpp;
    // Five 24-bit pixels take 120 bits: row_used is 15 bytes and stride 16. check_dimensions has
    // bounded the width by 2^28, so the 64-bit sums cannot overflow.
    const std::uint64_t row_used = (row_bits + 7u) / 8u;
    const std::uint64_t stride = (row_bits + 31u) / 32u * 4u;
    // A larger offset is accepted, since a palette or masks may lie between the headers and the
    // pixels.
    if (h.data_offset < 14u + std::uint64_t{h.header_size}) {
        return std::unexpected(bmp_failure("pixel data overlaps the headers"));
    }
    // For 5 x 3 pixels at 24 bits this asks for 16 * 2 + 15 = 47 bytes. height - 1 cannot wrap
    // because a zero height has been refused already.
    if (!r.has(h.data_offset, stride * (height - 1u) + row_used)) {
        return std::unexpected(bmp_failure("truncated pixel data"));
    }

    // An unfilled buffer is enough: the loop writes all four bytes of every pixel, or returns an
    // error and drops the image.
    auto allocated = allocate_rgba_for_overwrite(ImageFormat::Bmp, width, height);
    if (!allocated) return std::unexpected(std::move(allocated.error()));
    RgbaImage image = std::move(*allocated);

    const std::uint64_t palette_entries = palette.size() / 3u;
    for (std::uint64_t y = 0; y < height; ++y) {
        // Output is written from the top. In a bottom-up file of height 3, output row 0 comes from
        // stored row 2.
        const std::uint64_t stored_row = top_down ? y : height - 1u - y;
        const std::uint8_t* src = r.at(h.data_offset + stored_row * stride);
        std::uint8_t* dst = image.pixels.data() + y * width * 4u;
        for (std::uint64_t x = 0; x < width; ++x, dst += 4) {
            switch (h.bpp) {
                case 1:
                case 4:
                case 8: {
                    const std::uint64_t bit = x * h.bpp;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0; at 1 bit, x = 10 reads byte 1 shifted by 5; at 8 bits the
                    // shift is always 0.
                    const unsigned shift = static_cast<unsigned>(8u - h.bpp - bit % 8u);
                    const std::uint64_t index = (src[bit / 8u] >> shift) & ((1u << h.bpp) - 1u);
                    // The palette may be shorter than the depth allows: with 16 entries at 8 bits,
                    // index 16 would read past its end.
                    if (index >= palette_entries) {
                        return std::unexpected(bmp_failure(fmt::format("palette index {} out of range", index)));
                    }
                    dst[0] = palette[index * 3];
                    dst[1] = palette[index * 3 + 1];
                    dst[2] = palette[index * 3 + 2];
                    dst[3] = 255;
                    break;
                }
                case 16: {
                    const std::uint32_t px = static_cast<std::uint32_t>(src[x * 2] | src[x * 2 + 1] << 8);
                    dst[0] = channels[0].extract(px, 0);
                    dst[1] = channels[1].extract(px, 0);
                    dst[2] = channels[2].extract(px, 0);
                    dst[3] = channels[3].extract(px, 255);
                    break;
                }
                case 24:
                    // Stored as B, G, R, so the first and third bytes change places.
                    dst[0] = src[x * 3 + 2];
                    dst[1] = src[x * 3 + 1];
                    dst[2] = src[x * 3];
                    dst[3] = 255;
                    break;
                case 32: {
                    const std::uint8_t* p = src + x * 4;
                    if (!bitfields) {
                        // The fourth byte of uncompressed 32-bit pixels is reserved.
                        dst[0] = p[2];
                        dst[1] = p[1];
                        dst[2] = p[0];
                        dst[3] = 255;
                    } else {
                        // Masks apply to the little-endian value of the pixel, so the four bytes
                        // are joined before any channel is extracted.
                        const std::uint32_t px = static_cast<std::uint32_t>(p[0]) |
                                                 static_cast<std::uint32_t>(p[1]) << 8 |
                                                 static_cast<std::uint32_t>(p[2]) << 16 |
                                                 static_cast<std::uint32_t>(p[3]) << 24;
                        dst[0] = channels[0].extract(px, 0);
                        dst[1] = channels[1].extract(px, 0);
                        dst[2] = channels[2].extract(px, 0);
                        dst[3] = channels[3].extract(px, 255);
                    }
                    break;
                }
                // Not reached: other depths were refused before the loop.
                default: break;
            }
        }
    }
    return image;
}

}  // namespace qenc::image::detail
