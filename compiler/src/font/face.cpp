#include "font/face.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "core/allocator.hpp"
#include "font/library_functions.hpp"

namespace qenc::font {

namespace {

// The library instance every face is created in, with the functions it was
// created through. Faces hold it, so it outlives the last of them whatever
// the order of destruction at exit.
struct FreeTypeInstance {
    std::shared_ptr<const TextLibraries> functions;
    FT_Library library = nullptr;
    std::mutex mutex;  // around creating and releasing faces

    explicit FreeTypeInstance(std::shared_ptr<const TextLibraries> loaded) : functions(std::move(loaded)) {}
    FreeTypeInstance(const FreeTypeInstance&) = delete;
    FreeTypeInstance& operator=(const FreeTypeInstance&) = delete;
    ~FreeTypeInstance() {
        if (library != nullptr) functions->ft.FT_Done_FreeType(library);
    }

    const FreeTypeFunctions& ft() const noexcept { return functions->ft; }
};

// A FreeType result; FreeType running out of memory is the process running
// out of memory, whatever the font.
FT_Error unless_out_of_memory(FT_Error error) {
    if (error == FT_Err_Out_Of_Memory) allocator::out_of_memory();
    return error;
}

// Created on first use, through the libraries of that first call; nothing
// when FreeType cannot start. A start that ran out of memory is not kept:
// the next call tries again.
std::shared_ptr<FreeTypeInstance> freetype_instance(const std::shared_ptr<const TextLibraries>& libraries) {
    static const std::shared_ptr<FreeTypeInstance> instance = [&] {
        auto lib = std::make_shared<FreeTypeInstance>(libraries);
        if (unless_out_of_memory(lib->ft().FT_Init_FreeType(&lib->library)) != 0) lib.reset();
        return lib;
    }();
    return instance;
}

struct FaceFree {
    FreeTypeInstance* library = nullptr;
    void operator()(FT_Face p) const noexcept {
        const std::lock_guard lock(library->mutex);
        library->ft().FT_Done_Face(p);
    }
};

using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceFree>;

// Bit 7 of OS/2 fsSelection: the typographic ascender and descender are the
// metrics to lay out with.
constexpr FT_UShort kUseTypoMetrics = 1u << 7;

// Larger bitmaps are refused before they are drawn.
constexpr unsigned int kMaxGlyphPixels = 255;

}  // namespace

// Declared in this order so that the face is released before its library
// and the bytes it reads outlive both.
struct FontFace::Handles {
    SharedBytes data;
    std::shared_ptr<FreeTypeInstance> library;
    FacePtr face;
    bool symbol = false;  // the character map has a symbol encoding
    bool mapped = false;  // the character map takes Unicode values (or symbol codes)
    std::uint16_t size_px = 0;

    const FreeTypeFunctions& ft() const noexcept { return library->ft(); }
};

FontFace::FontFace(std::unique_ptr<Handles> handles) noexcept : h_(std::move(handles)) {}
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

std::optional<FontFace> FontFace::open(const std::shared_ptr<const TextLibraries>& libraries, SharedBytes data) {
    if (!libraries || !data || data->empty()) return std::nullopt;
    auto h = std::make_unique<Handles>();
    h->data = std::move(data);

    h->library = freetype_instance(libraries);
    if (!h->library) return std::nullopt;

    const auto length = static_cast<FT_Long>(h->data->size());
    if (length < 0 || static_cast<std::size_t>(length) != h->data->size()) return std::nullopt;
    FT_Face face = nullptr;
    {
        const std::lock_guard lock(h->library->mutex);
        if (unless_out_of_memory(h->ft().FT_New_Memory_Face(h->library->library, h->data->data(), length, 0, &face)) !=
            0) {
            return std::nullopt;
        }
    }
    h->face = FacePtr(face, FaceFree{h->library.get()});

    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return std::nullopt;

    // FreeType selects a Unicode map when the font has one; a font with only
    // a symbol map is read through that map. A font with neither maps no
    // code point: reading Unicode values through another encoding would pick
    // wrong glyphs.
    if (face->charmap == nullptr || face->charmap->encoding != FT_ENCODING_UNICODE) {
        if (h->ft().FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
            (void)h->ft().FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
        }
    }
    const FT_Encoding encoding = face->charmap != nullptr ? face->charmap->encoding : FT_ENCODING_NONE;
    h->symbol = encoding == FT_ENCODING_MS_SYMBOL;
    h->mapped = encoding == FT_ENCODING_UNICODE || h->symbol;
    return FontFace(std::move(h));
}

std::uint16_t FontFace::units_per_em() const noexcept { return h_->face->units_per_EM; }

double FontFace::scale(std::uint16_t size_px) const noexcept {
    const std::uint16_t em = units_per_em();
    return em == 0 ? 1.0 : static_cast<double>(size_px) / static_cast<double>(em);
}

FontUnitsMetrics FontFace::vertical_metrics() const noexcept {
    FT_Face face = h_->face.get();
    const auto* os2 = static_cast<const TT_OS2*>(h_->ft().FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFFu && (os2->fsSelection & kUseTypoMetrics) != 0) {
        return {static_cast<double>(os2->sTypoAscender), -static_cast<double>(os2->sTypoDescender)};
    }
    const auto* hhea = static_cast<const TT_HoriHeader*>(h_->ft().FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (hhea != nullptr) return {static_cast<double>(hhea->Ascender), -static_cast<double>(hhea->Descender)};
    return {static_cast<double>(face->ascender), -static_cast<double>(face->descender)};
}

std::uint32_t FontFace::glyph_for(std::uint32_t codepoint) const noexcept {
    FT_Face face = h_->face.get();
    if (!h_->mapped) return 0;
    FT_UInt g = h_->ft().FT_Get_Char_Index(face, codepoint);
    if (g == 0 && h_->symbol && codepoint <= 0xFF) g = h_->ft().FT_Get_Char_Index(face, 0xF000u + codepoint);
    return g;
}

bool FontFace::is_symbol_encoded() const noexcept { return h_->symbol; }

std::uint32_t FontFace::glyph_count() const noexcept {
    const FT_Long n = h_->face->num_glyphs;
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

std::optional<std::int64_t> FontFace::advance_units(std::uint32_t glyph_id) const noexcept {
    FT_Fixed advance = 0;
    if (h_->ft().FT_Get_Advance(h_->face.get(), glyph_id, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
    return static_cast<std::int64_t>(advance);
}

bool FontFace::set_pixel_size(std::uint16_t size_px) noexcept {
    h_->size_px = size_px;
    if (size_px == 0) return true;
    return h_->ft().FT_Set_Pixel_Sizes(h_->face.get(), 0, size_px) == 0;
}

RenderedGlyph FontFace::render(std::uint32_t glyph_id) {
    RenderedGlyph out;
    if (h_->size_px == 0) return out;  // a zero-pixel font has no ink
    FT_Face face = h_->face.get();
    // Hinted outlines only: no embedded bitmaps, no colour layers.
    if (unless_out_of_memory(h_->ft().FT_Load_Glyph(face, glyph_id, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL)) != 0) {
        out.status = RenderedGlyph::Status::Failed;
        return out;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return out;

    // Loading an outline presets the bitmap's size, so an oversized glyph is
    // refused before any pixel memory is allocated for it.
    const auto too_large = [](const FT_Bitmap& b) { return b.width > kMaxGlyphPixels || b.rows > kMaxGlyphPixels; };
    if (slot->bitmap.width == 0 || slot->bitmap.rows == 0) return out;
    if (too_large(slot->bitmap)) {
        out.status = RenderedGlyph::Status::TooLarge;
        return out;
    }
    if (unless_out_of_memory(h_->ft().FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) != 0) {
        out.status = RenderedGlyph::Status::Failed;
        return out;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.buffer == nullptr) return out;
    if (too_large(bitmap)) {
        out.status = RenderedGlyph::Status::TooLarge;
        return out;
    }
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256) {
        out.status = RenderedGlyph::Status::Failed;
        return out;
    }
    out.width = bitmap.width;
    out.height = bitmap.rows;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.coverage.resize(static_cast<std::size_t>(out.width) * out.height);
    // The pitch is the step to the next row down; a negative pitch means the
    // buffer starts at the bottom row.
    const long pitch = bitmap.pitch;
    const unsigned char* top_row =
        pitch >= 0 ? bitmap.buffer : bitmap.buffer + static_cast<std::ptrdiff_t>(-pitch) * (out.height - 1);
    for (std::uint32_t r = 0; r < out.height; ++r) {
        const unsigned char* row = top_row + static_cast<std::ptrdiff_t>(pitch) * r;
        std::copy(row, row + out.width, out.coverage.begin() + static_cast<std::ptrdiff_t>(r) * out.width);
    }
    out.status = RenderedGlyph::Status::Image;
    return out;
}

}  // namespace qenc::font
