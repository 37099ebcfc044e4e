// GIF through giflib's record-level decoding API (no slurping, so every
// image's size is checked before its index buffer exists).

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <gif_lib.h>

#include <fmt/format.h>

#include "image/decoders.hpp"
#include "image/gif_reader.hpp"

namespace qenc::image {

namespace {

// Reads a GIF one record at a time and draws its images onto an RGBA canvas. GifReader::open()
// takes in the screen header, next_image() gathers the extensions in front of an image and then
// its colour indices, and compose_gif_image() turns those indices into pixels and records what
// changed. decode_gif() chains these for the first image alone, while gif_dimensions() reads the
// size straight from the header bytes. The reader only moves forward, so its loop count and
// end-of-file state build up across calls to next_image().
DecodeError gif_failure(std::string text) { return detail::decode_failure(ImageFormat::Gif, std::move(text)); }

DecodeError gif_library_failure(int code) {
    const char* text = GifErrorString(code);
    return gif_failure(text != nullptr ? text : fmt::format("error {}", code));
}

}  // namespace

std::expected<GifReader, DecodeError> GifReader::open(std::span<const std::uint8_t> bytes) {
    GifReader reader;
    // On the heap because giflib keeps this address as UserData: moving the reader moves the
    // pointer but leaves the Input where it is.
    reader.input_ = std::make_unique<Input>(Input{bytes, 0});
    const auto read = [](GifFileType* gif, GifByteType* out, int length) -> int {
        auto* in = static_cast<Input*>(gif->UserData);
        if (length <= 0) return 0;
        // A request past the end gets what is left, and giflib sees the short count. With 10 bytes
        // left and 255 asked for, 10 are copied and the next call returns 0.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), in->bytes.size() - in->pos);
        if (n > 0) std::memcpy(out, in->bytes.data() + in->pos, n);
        in->pos += n;
        return static_cast<int>(n);
    };
    int error = 0;
    reader.gif_ = DGifOpen(reader.input_.get(), read, &error);
    // There is no handle to ask for its Error when opening fails, so the code comes from the local
    // variable.
    if (reader.gif_ == nullptr) return std::unexpected(gif_library_failure(error));
    // The sizes are signed in giflib; clamping at 0 keeps a negative one from turning into a huge
    // unsigned value. On refusal the reader's destructor closes the handle.
    if (auto ok = check_dimensions(ImageFormat::Gif, static_cast<std::uint64_t>(std::max(reader.gif_->SWidth, 0)),
                                   static_cast<std::uint64_t>(std::max(reader.gif_->SHeight, 0)));
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return reader;
}

GifReader::GifReader(GifReader&& other) noexcept
    : input_(std::move(other.input_)),
      gif_(std::exchange(other.gif_, nullptr)),
      loop_count_(other.loop_count_),
      finished_(other.finished_) {}

GifReader& GifReader::operator=(GifReader&& other) noexcept {
    if (this != &other) {
        // The old handle goes first, while the Input its UserData points to still exists.
        if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
        input_ = std::move(other.input_);
        gif_ = std::exchange(other.gif_, nullptr);
        loop_count_ = other.loop_count_;
        finished_ = other.finished_;
    }
    return *this;
}

GifReader::~GifReader() {
    // The body runs before input_ is destroyed, so the handle never outlives its Input. The handle
    // is null after a move or a failed open.
    if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
}

std::uint32_t GifReader::screen_width() const noexcept { return static_cast<std::uint32_t>(gif_->SWidth); }
std::uint32_t GifReader::screen_height() const noexcept { return static_cast<std::uint32_t>(gif_->SHeight); }

// Yields an image, an empty optional at the trailer, or an error. With pixels false the rectangle,
// timing, disposal and transparency are still filled in, but indices and palette stay empty.
std::expected<std::optional<GifImage>, DecodeError> GifReader::next_image(bool pixels,
                                                                         std::vector<std::uint8_t> storage) {
    // Once the trailer has been seen, further calls keep answering "no more images" without
    // touching the stream.
    if (finished_) return std::optional<GifImage>{};
    GifImage image;
    // Clearing keeps the capacity, so a caller can hand back an earlier image's buffer and save an
    // allocation.
    storage.clear();
    image.indices = std::move(storage);
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return std::unexpected(gif_library_failure(gif_->Error));

        if (type == TERMINATE_RECORD_TYPE) {
            finished_ = true;
            return std::optional<GifImage>{};
        }

        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
                return std::unexpected(gif_library_failure(gif_->Error));
            }
            // The control fields and the application identifier sit in the first sub-block;
            // looping_app carries the identifier's verdict over to the data sub-blocks behind it.
            bool first = true;
            bool looping_app = false;
            while (block != nullptr) {
                const std::size_t length = block[0];
                if (code == GRAPHICS_EXT_FUNC_CODE && first) {
                    GraphicsControlBlock gcb{};
                    // block[0] is the length byte, so the payload starts at block + 1.
                    if (length == 4 && DGifExtensionToGCB(length, block + 1, &gcb) == GIF_OK) {
                        // The modes 0 to 3 map straight to the enum; a reserved one such as 5
                        // becomes Unspecified.
                        image.disposal = gcb.DisposalMode >= 0 && gcb.DisposalMode <= 3
                                             ? static_cast<GifDisposal>(gcb.DisposalMode)
                                             : GifDisposal::Unspecified;
                        image.delay_cs = static_cast<std::uint16_t>(std::clamp(gcb.DelayTime, 0, 0xFFFF));
                        if (gcb.TransparentColor >= 0 && gcb.TransparentColor <= 255) {
                            image.transparent_index = static_cast<std::uint8_t>(gcb.TransparentColor);
                        } else {
                            // giflib reports -1 for no transparent colour. The reset lets a later
                            // control block cancel the index set by an earlier one in front of the
                            // same image.
                            image.transparent_index.reset();
                        }
                    }
                } else if (code == APPLICATION_EXT_FUNC_CODE && first) {
                    // The length is tested first, so memcmp stays within the sub-block.
                    looping_app = length == 11 && (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
                                                   std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
                } else if (looping_app && length >= 3 && block[1] == 1) {
                    // Low byte first: 44 and 1 give 44 + 256 = 300. The length of at least 3
                    // guarantees that block[3] belongs to the sub-block.
                    loop_count_ = static_cast<std::uint16_t>(block[2] | block[3] << 8);
                }
                first = false;
                // Sets block to null at the terminator, which ends the loop. The sub-block's
                // values have to be taken before this call replaces it.
                if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
                    return std::unexpected(gif_library_failure(gif_->Error));
                }
            }
            continue;
        }

        if (type != IMAGE_DESC_RECORD_TYPE) return std::unexpected(gif_failure("unexpected record"));

        if (DGifGetImageDesc(gif_) == GIF_ERROR) return std::unexpected(gif_library_failure(gif_->Error));
        const GifImageDesc& desc = gif_->Image;
        if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0) {
            return std::unexpected(gif_failure("image with an empty or negative rectangle"));
        }
        // The rectangle is not compared with the screen here; compose_gif_image() clips whatever
        // sticks out.
        if (auto ok = check_dimensions(ImageFormat::Gif, static_cast<std::uint64_t>(desc.Width),
                                       static_cast<std::uint64_t>(desc.Height));
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        image.left = static_cast<std::uint32_t>(desc.Left);
        image.top = static_cast<std::uint32_t>(desc.Top);
        image.width = static_cast<std::uint32_t>(desc.Width);
        image.height = static_cast<std::uint32_t>(desc.Height);

        // The compressed blocks still have to be read to the end, without decoding them, or the
        // next record would be looked for in the middle of the image data.
        if (!pixels) {
            int code_size = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif_, &code_size, &block) == GIF_ERROR) {
                return std::unexpected(gif_library_failure(gif_->Error));
            }
            while (block != nullptr) {
                if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return std::unexpected(gif_library_failure(gif_->Error));
            }
            return std::optional<GifImage>(std::move(image));
        }

        // An image's own colour map takes precedence over the one shared by the whole file.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
        if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) {
            return std::unexpected(gif_failure("image without a colour map"));
        }
        try {
            // Indices are single bytes, so entries past 256 could never be used. The colours are
            // copied because the map belongs to the giflib handle.
            image.palette.resize(static_cast<std::size_t>(std::min(map->ColorCount, 256)));
            for (std::size_t i = 0; i < image.palette.size(); ++i) {
                image.palette[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
            }
        } catch (const std::bad_alloc&) {
            return std::unexpected(gif_failure("out of memory"));
        }

        // Interlaced images store rows in four passes: every 8th row from
        // 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        static constexpr std::uint32_t kStart[4] = {0, 4, 2, 1};
        static constexpr std::uint32_t kStep[4] = {8, 8, 4, 2};
        // The index buffer grows with the rows read, so a few bytes that
        // declare a large image cost no more than the data they hold.
        const auto read_row = [&](std::uint32_t y) -> bool {
            // Computed in 64 bits. In an interlaced image of width 100, row 8 follows row 0 and
            // grows the buffer to 900 bytes; rows 1 to 7 hold zeros until later passes fill them
            // without resizing.
            const std::uint64_t end = (std::uint64_t{y} + 1) * image.width;
            if (end > image.indices.size()) image.indices.resize(static_cast<std::size_t>(end), 0);
            return DGifGetLine(gif_, image.indices.data() + std::uint64_t{y} * image.width,
                               static_cast<int>(image.width)) != GIF_ERROR;
        };
        try {
            if (desc.Interlace) {
                // With 10 rows the passes read 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and
                // 9. A pass whose start is beyond the height reads nothing.
                for (int pass = 0; pass < 4; ++pass) {
                    for (std::uint32_t y = kStart[pass]; y < image.height; y += kStep[pass]) {
                        if (!read_row(y)) return std::unexpected(gif_library_failure(gif_->Error));
                    }
                }
            } else {
                for (std::uint32_t y = 0; y < image.height; ++y) {
                    if (!read_row(y)) return std::unexpected(gif_library_failure(gif_->Error));
                }
            }
        } catch (const std::bad_alloc&) {
            return std::unexpected(gif_failure("out of memory"));
        }
        return std::optional<GifImage>(std::move(image));
    }
}

void compose_gif_image(RgbaImage& canvas, const GifImage& image, detail::ChangeBox& changed) {
    // Besides skipping an image wholly off the canvas, this keeps the subtractions below from
    // wrapping. An image read without pixels must not be passed in, as its indices are empty.
    if (image.left >= canvas.width || image.top >= canvas.height) return;
    // Clips to the right edge: on a canvas 100 wide, an image 20 wide at left 90 draws 10 columns.
    const std::uint32_t w = std::min(image.width, canvas.width - image.left);
    const std::uint32_t h = std::min(image.height, canvas.height - image.top);
    // Each index as the four bytes it draws, opaque; indices that draw
    // nothing (the transparent one, those beyond the colour map) marked.
    std::array<std::uint32_t, 256> colours{};
    std::array<bool, 256> draws{};
    for (std::size_t i = 0; i < image.palette.size() && i < colours.size(); ++i) {
        const std::array<std::uint8_t, 4> rgba{image.palette[i][0], image.palette[i][1], image.palette[i][2], 255};
        // Copying bytes keeps the R, G, B, A order in memory on any byte order, so whole pixels
        // can be compared and stored as one integer.
        std::memcpy(&colours[i], rgba.data(), 4);
        draws[i] = true;
    }
    // Comes after the palette loop, which would otherwise mark the transparent index as drawn
    // again.
    if (image.transparent_index) draws[*image.transparent_index] = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Source rows are spaced by the full image width, not the clipped w.
        const std::uint8_t* src = image.indices.data() + std::uint64_t{y} * image.width;
        std::uint8_t* dst = canvas.pixels.data() + ((std::uint64_t{image.top} + y) * canvas.width + image.left) * 4u;
        // The first and one past the last pixel of the row whose value changes.
        std::uint32_t first = w, end = 0;
        for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
            const std::uint8_t index = src[x];
            // The canvas keeps its pixel here; dst still advances, since the loop header moves it.
            if (!draws[index]) continue;
            std::uint32_t now;
            std::memcpy(&now, dst, 4);
            if (now == colours[index]) continue;
            std::memcpy(dst, &colours[index], 4);
            first = std::min(first, x);
            end = x + 1;
        }
        // Columns are half-open: with left 10 and changes at x = 3 and x = 7, the range is 13 to
        // 18. A row without changes keeps first = w and end = 0 and adds nothing.
        if (first < end) changed.add(image.top + y, image.left + first, image.left + end);
    }
}

namespace detail {

// The signature and the logical screen descriptor: width and height
// (little-endian 16-bit), flags, background index, aspect ratio.
std::expected<ImageDimensions, DecodeError> gif_dimensions(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kScreenEnd = 6 + 7;
    if (bytes.size() < kScreenEnd) return std::unexpected(gif_failure("truncated header"));
    // Bytes 64 and 1 give a width of 64 + 256 = 320.
    return ImageDimensions{static_cast<std::uint32_t>(bytes[6] | bytes[7] << 8),
                           static_cast<std::uint32_t>(bytes[8] | bytes[9] << 8)};
}

std::expected<RgbaImage, DecodeError> decode_gif(std::span<const std::uint8_t> bytes) {
    auto reader = GifReader::open(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    // The canvas is allocated once the first image has been read, so a file
    // that only declares a large screen costs nothing.
    auto first = reader->next_image();
    if (!first) return std::unexpected(std::move(first.error()));
    // The outer test caught a read error; this one catches a file whose trailer comes before its
    // first image.
    if (!*first) return std::unexpected(gif_failure("no image in the file"));
    auto canvas = allocate_rgba(ImageFormat::Gif, reader->screen_width(), reader->screen_height());
    if (!canvas) return std::unexpected(std::move(canvas.error()));
    detail::ChangeBox drawn;
    compose_gif_image(*canvas, **first, drawn);
    // The canvas is transparent black but for what the image drew.
    canvas->drawn = DrawnLines::of(drawn.rect());
    // Moves the pixels out of the expected rather than copying them.
    return std::move(*canvas);
}

}  // namespace detail

}  // namespace qenc::image
