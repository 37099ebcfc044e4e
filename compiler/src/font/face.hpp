#pragma once
// The font library layer (FreeType): one face opened from font bytes, with
// the metrics, character map, advances and 8-bit rasterisation that pack
// construction needs. FreeType is called through the loaded text libraries
// (font/libraries.hpp). Every FreeType object is owned by RAII wrappers here.
// All faces share one library instance (creating one loads every FreeType
// module, which costs more than opening a small face); faces are created
// and released under its lock, as FreeType requires of a shared library,
// and each face is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "font/types.hpp"

namespace qenc::font {

// Vertical metrics in font units; descent is a positive distance below the baseline.
struct FontUnitsMetrics {
    double ascent = 0;
    double descent = 0;
};

// The outcome of rendering one glyph.
struct RenderedGlyph {
    enum class Status {
        Image,     // a bitmap with width > 0 and height > 0
        NoImage,   // no outline, or an empty one
        TooLarge,  // a bitmap 256 pixels wide or high (not rendered)
        Failed,    // the font's data for this glyph is broken
    };
    Status status = Status::NoImage;
    std::vector<std::uint8_t> coverage;  // width x height, row-major, top row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t left = 0;  // pen to the bitmap's left edge
    std::int32_t top = 0;   // baseline up to the bitmap's top edge
};

class FontFace {
public:
    // Opens face 0 of the bytes (the first face of a collection, the default
    // instance of a variable font). Only scalable OpenType/TrueType faces are
    // accepted: packs are drawn from outlines and shaped with OpenType
    // tables. Nothing when the bytes are not such a font (or without
    // libraries). FreeType running out of memory here or in render throws
    // std::bad_alloc, as any other allocation that fails.
    static std::optional<FontFace> open(const std::shared_ptr<const TextLibraries>& libraries, SharedBytes data);

    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    // As the font reports it; 0 when it reports none.
    std::uint16_t units_per_em() const noexcept;

    // Pixels per font unit at `size_px` (1 when the font reports 0 units per em).
    double scale(std::uint16_t size_px) const noexcept;

    // Ascent and descent from the horizontal header, or from the typographic
    // metrics of the OS/2 table when the font sets USE_TYPO_METRICS (bit 7 of
    // fsSelection), which marks them as the ones the designer meant.
    FontUnitsMetrics vertical_metrics() const noexcept;

    // The glyph id of a code point, 0 for none. For a font whose character
    // map has a symbol encoding, a code point up to U+00FF that maps to 0 is
    // tried again as U+F000 + code point.
    std::uint32_t glyph_for(std::uint32_t codepoint) const noexcept;

    bool is_symbol_encoded() const noexcept;

    // Number of glyphs in the font; valid glyph ids are below it.
    std::uint32_t glyph_count() const noexcept;

    // Horizontal advance in font units; nothing when the font's metrics for
    // the glyph cannot be read.
    std::optional<std::int64_t> advance_units(std::uint32_t glyph_id) const noexcept;

    // Sets the rasterising size. False when the font refuses it.
    bool set_pixel_size(std::uint16_t size_px) noexcept;

    // Rasterises one glyph at the size set last: hinted outline, 8-bit
    // coverage, no colour layers, no embedded bitmaps. A size of 0 draws
    // nothing.
    RenderedGlyph render(std::uint32_t glyph_id);

private:
    struct Handles;
    explicit FontFace(std::unique_ptr<Handles> handles) noexcept;
    std::unique_ptr<Handles> h_;
};

}  // namespace qenc::font
