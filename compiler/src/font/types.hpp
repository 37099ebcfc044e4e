#pragma once
// The types the font compiler exchanges with the rest of the system: the
// identity of a pack (FontKey), one font built at one pixel size for the
// device (FontPack) with its rasterised glyphs (Glyph), the reusable shaping
// state a pack carries (ShapingContext), and the one error of every font
// operation (FontError).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "binary/container.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "format/spec.hpp"

namespace qenc::font {

// A font file at one pixel size. Paths compare component by component
// (qenc::paths::compare), so "fonts//a.ttf" and "fonts/a.ttf/" name the same
// key; every map keyed by FontKey iterates in this order.
struct FontKey {
    std::filesystem::path path;
    std::uint16_t size_px = 0;

    friend std::strong_ordering operator<=>(const FontKey& a, const FontKey& b) noexcept;
    friend bool operator==(const FontKey& a, const FontKey& b) noexcept;
};

// One rasterised glyph of a pack.
struct Glyph {
    std::vector<std::uint8_t> coverage;  // width x height bytes, row-major, top row first; empty without ink
    std::uint32_t codepoint = 0;         // kPseudoCodepointBase + font glyph id for shaping-only glyphs
    std::uint16_t atlas_x = 0;           // top-left corner in the atlas; (0, 0) without ink
    std::uint16_t atlas_y = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::int8_t bearing_x = 0;  // pen position to the bitmap's left edge
    std::int8_t bearing_y = 0;  // baseline up to the bitmap's top edge
    std::uint8_t advance = 0;   // horizontal advance in whole pixels

    bool operator==(const Glyph&) const = default;
};

// Code points of glyphs that only shaping reaches start here (one past the
// Unicode range), so they sort after every real character.
inline constexpr std::uint32_t kPseudoCodepointBase = 0x110000;

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One glyph as the shaper positions it, in pixels at the context's size
// (unrounded: callers round as their layout rules say).
struct ShapedGlyph {
    std::uint32_t glyph_id = 0;  // font glyph id (0 = the font's missing glyph)
    std::uint32_t cluster = 0;   // byte offset (UTF-8 input) or index (code point input) of its cluster
    double x_advance = 0;
    double y_advance = 0;
    double x_offset = 0;
    double y_offset = 0;
};

struct TextLibraries;  // font/libraries.hpp

// The shaper's reusable state for one font at one size: the parsed face, a
// sized font object and a glyph buffer, created on first use and kept for
// later calls. Shaping always uses face 0 at the default instance, with the
// ligature features liga, clig, dlig and hlig off and every other default
// feature (kerning included) on; script, language and direction are guessed
// from the text.
//
// The context shapes through the text libraries it is given, so it can only
// be made once they have loaded. A context is used by one caller at a time. Copying gives a new, empty
// context for the same font and size (nothing of the shaping state is
// shared), which is what a pack clone needs.
class ShapingContext {
public:
    // Shapes nothing: every call gives no glyphs.
    ShapingContext() noexcept;
    // `units_per_em` as the pack's font reports it; 0 means positions are
    // taken as pixels already (scale 1).
    ShapingContext(std::shared_ptr<const TextLibraries> libraries, SharedBytes font_data, std::uint16_t size_px,
                   std::uint16_t units_per_em) noexcept;
    ~ShapingContext();

    ShapingContext(const ShapingContext& other) noexcept;
    ShapingContext& operator=(const ShapingContext& other) noexcept;
    ShapingContext(ShapingContext&& other) noexcept;
    ShapingContext& operator=(ShapingContext&& other) noexcept;

    // Shapes one run of UTF-8 text (invalid sequences shape as U+FFFD).
    std::vector<ShapedGlyph> shape_utf8(std::string_view text);
    // Shapes one run given as code points.
    std::vector<ShapedGlyph> shape_codepoints(std::span<const char32_t> text);

    // Whether the shaping state has been created (for tests of clone isolation).
    bool has_state() const noexcept { return state_ != nullptr; }

private:
    struct State;
    State* ensure_state();
    std::vector<ShapedGlyph> run(State& state);

    std::shared_ptr<const TextLibraries> libraries_;
    SharedBytes font_data_;
    std::uint16_t size_px_ = 0;
    std::uint16_t units_per_em_ = 0;
    std::unique_ptr<State> state_;
};

struct ShapedText;  // font/shaping.hpp

// One font at one pixel size, built for the device. The large parts are
// immutable after the build and shared between a pack, its copies and the
// font cache; copying a pack copies the path and the scalars, shares those
// buffers and gives the copy its own, fresh shaping context.
//
// The shared members are never null: a default-constructed pack holds
// empty ones.
struct FontPack {
    std::filesystem::path path;
    std::uint16_t size_px = 0;
    SharedBytes atlas;  // atlas_width x atlas_height A8 bytes
    // Ascending code point order; a glyph's position is its glyph index.
    std::shared_ptr<const std::vector<Glyph>> glyphs;
    std::shared_ptr<const std::map<std::uint32_t, std::uint16_t>> cmap;  // code point -> glyph index
    SharedBytes font_data;                                               // the whole font file
    // Font glyph id -> glyph index, for every rasterised glyph (not the fallback box).
    std::shared_ptr<const std::map<std::uint16_t, std::uint16_t>> glyph_index;
    std::shared_ptr<const std::vector<std::uint32_t>> missing;  // requested code points the font cannot map
    // Scratch state of the shaper, not part of the pack's value: shaping a
    // pack that the caller only reads still needs it.
    mutable ShapingContext shaper;
    std::uint32_t content_hash = 0;
    std::int16_t ascent = 0;
    std::int16_t descent = 0;  // minus the pixels below the baseline
    std::uint16_t line_height = 1;
    std::uint16_t atlas_width = 0;
    std::uint16_t atlas_height = 0;
    std::uint16_t default_glyph = 0;

    FontPack();

    // Lays out one line of text with this pack (font/shaping.hpp); holds the
    // pack's shaping context for the whole call.
    ShapedText shape_text(std::string_view text) const;
};

// Declaration order is part of the interface.
enum class FontErrorKind {
    NoFont,
    Io,
    Parse,
    LinkPolicy,
    TooManyPacks,
    NoGlyphs,
    GlyphTooLarge,
    GlyphLimit,
    AtlasTooTall,
    Format,
    Binary,
    Library,
};

// The one error of all font operations; `message` is the text users see.
// Only the payload fields of the error's kind are meaningful. `cause` holds
// the I/O error text for Io and the wrapped error's own cause for Format and
// Binary and the loader's reason for Library; the other kinds have none.
struct FontError : ModuleError<FontErrorKind>, FromLowerLayers<FontError> {
    using ModuleError::ModuleError;

    std::filesystem::path path;                 // Io, Parse, NoGlyphs, GlyphTooLarge, GlyphLimit, AtlasTooTall
    std::optional<files::IoError> io;           // Io
    std::string policy;                         // LinkPolicy
    std::size_t required = 0;                   // TooManyPacks
    std::size_t limit = 0;                      // TooManyPacks
    std::uint16_t size_px = 0;                  // NoGlyphs, GlyphTooLarge, GlyphLimit, AtlasTooTall
    std::uint32_t codepoint = 0;                // GlyphTooLarge
    std::size_t count = 0;                      // GlyphLimit
    std::optional<format::FormatError> format;  // Format
    std::optional<binary::BinaryError> binary;  // Binary
    std::string soname;                         // Library: the library's file name

    static FontError no_font();
    static FontError io_error(std::filesystem::path path, files::IoError source);
    static FontError parse(std::filesystem::path path);
    static FontError link_policy(std::string policy);
    static FontError too_many_packs(std::size_t required, std::size_t limit);
    static FontError no_glyphs(std::filesystem::path path, std::uint16_t size_px);
    static FontError glyph_too_large(std::filesystem::path path, std::uint16_t size_px, std::uint32_t codepoint);
    static FontError glyph_limit(std::filesystem::path path, std::uint16_t size_px, std::size_t count);
    static FontError atlas_too_tall(std::filesystem::path path, std::uint16_t size_px);
    // A text library that cannot be loaded, with the loader's reason.
    static FontError library(std::string soname, std::string reason);
};

// The variant name, e.g. "GlyphTooLarge" (for tests and debug output).
std::string_view font_error_kind_name(FontErrorKind kind) noexcept;

}  // namespace qenc::font
