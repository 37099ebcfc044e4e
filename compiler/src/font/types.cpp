/*
 * Holds the ordering of font keys, the empty state of a pack and the construction of font errors.
 * Keys compare by path and then size, and equality is derived from that ordering. A default pack
 * points its shared parts at common empty objects, one per type. Each error factory formats its
 * message from a table row chosen by kind, then attaches the payload fields belonging to that
 * kind; because arguments are moved into the payload, the message has to be formatted first.
 */
#include "font/types.hpp"

#include <array>
#include <utility>

#include "core/error_table.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"

namespace qenc::font {

// Size decides only between equal paths: a.ttf at 12 px sorts before a.ttf at 16 px, and both
// before b.ttf at 8 px.
std::strong_ordering operator<=>(const FontKey& a, const FontKey& b) noexcept {
    if (const auto c = paths::compare(a.path, b.path); c != 0) return c;
    return a.size_px <=> b.size_px;
}

// Going through <=> keeps == in step with map lookup, so two spellings of a path that order as
// equal also compare equal.
bool operator==(const FontKey& a, const FontKey& b) noexcept { return (a <=> b) == 0; }

namespace {

// Shared empty parts, so a default pack never holds a null buffer.
template <class T>
const std::shared_ptr<const T>& empty_shared() {
    // Created once per type on first use, with initialisation that is thread-safe by the language.
    // Parts of the same type, such as the atlas and the font data, share one empty object.
    static const std::shared_ptr<const T> empty = std::make_shared<const T>();
    return empty;
}

using K = FontErrorKind;

// One row per kind, in the enum's order. The placeholders take the arguments of Errors::make in
// sequence, so a changed text must still agree with its factory below. No factory here makes
// Format or Binary, the kinds that wrap lower-layer errors.
constexpr std::array<NamedErrorRow<K>, 12> kRows{{
    {K::NoFont, "NoFont", "object uses text but no font is configured"},
    {K::Io, "Io", "cannot read font {}: {}"},
    {K::Parse, "Parse", "cannot parse font {}"},
    {K::LinkPolicy, "LinkPolicy", "unsupported font link policy '{}' (expected embedded/external/auto)"},
    {K::TooManyPacks, "TooManyPacks", "scene requires {} font packs; runtime limit is {}"},
    {K::NoGlyphs, "NoGlyphs", "{} @{}px: no glyphs rasterized"},
    {K::GlyphTooLarge, "GlyphTooLarge", "{} @{}px: U+{:04X} exceeds 255px glyph limit"},
    {K::GlyphLimit, "GlyphLimit", "{} @{}px: {} glyphs exceed the QFB limit of 65535"},
    {K::AtlasTooTall, "AtlasTooTall", "{} @{}px: atlas exceeds 64K rows"},
    {K::Format, "Format", ""},
    {K::Binary, "Binary", ""},
    {K::Library, "Library", "cannot load the font library {}: {}"},
}};

using Errors = ErrorTable<FontError, kRows>;
using E = FontError;

std::string shown(const std::filesystem::path& path) { return files::display_path(path); }

}  // namespace

// The pointed-to objects are const and shared by default packs, so a part is filled by pointing it
// at a new object, not by editing the old one.
FontPack::FontPack()
    : atlas(empty_shared<std::vector<std::uint8_t>>()),
      glyphs(empty_shared<std::vector<Glyph>>()),
      cmap(empty_shared<std::map<std::uint32_t, std::uint16_t>>()),
      font_data(empty_shared<std::vector<std::uint8_t>>()),
      glyph_index(empty_shared<std::map<std::uint16_t, std::uint16_t>>()),
      missing(empty_shared<std::vector<std::uint32_t>>()) {}

FontError FontError::no_font() { return Errors::make<K::NoFont>(); }

// The order of the chain matters: the message and cause are read from source before the last step
// moves it away, and path is shown before it is moved.
FontError FontError::io_error(std::filesystem::path path, files::IoError source) {
    return Errors::make<K::Io>(shown(path), source.message)
        .with(&E::cause, cause_text(source.message))
        .with(&E::path, std::move(path))
        .with(&E::io, std::move(source));
}

FontError FontError::parse(std::filesystem::path path) {
    return Errors::make<K::Parse>(shown(path)).with(&E::path, std::move(path));
}

FontError FontError::link_policy(std::string policy) {
    return Errors::make<K::LinkPolicy>(policy).with(&E::policy, std::move(policy));
}

FontError FontError::too_many_packs(std::size_t required, std::size_t limit) {
    return Errors::make<K::TooManyPacks>(required, limit).with(&E::required, required).with(&E::limit, limit);
}

FontError FontError::no_glyphs(std::filesystem::path path, std::uint16_t size_px) {
    return Errors::make<K::NoGlyphs>(shown(path), size_px).with(&E::path, std::move(path)).with(&E::size_px, size_px);
}

// The code point prints as at least four hex digits: 0x41 appears as U+0041 and 0x1F600 as
// U+1F600.
FontError FontError::glyph_too_large(std::filesystem::path path, std::uint16_t size_px, std::uint32_t codepoint) {
    return Errors::make<K::GlyphTooLarge>(shown(path), size_px, codepoint)
        .with(&E::path, std::move(path))
        .with(&E::size_px, size_px)
        .with(&E::codepoint, codepoint);
}

// The count is a size_t because the values reported here lie above the 16-bit limit.
FontError FontError::glyph_limit(std::filesystem::path path, std::uint16_t size_px, std::size_t count) {
    return Errors::make<K::GlyphLimit>(shown(path), size_px, count)
        .with(&E::path, std::move(path))
        .with(&E::size_px, size_px)
        .with(&E::count, count);
}

FontError FontError::atlas_too_tall(std::filesystem::path path, std::uint16_t size_px) {
    return Errors::make<K::AtlasTooTall>(shown(path), size_px)
        .with(&E::path, std::move(path))
        .with(&E::size_px, size_px);
}

// The reason serves both the message and the cause; only the library name gets a payload field of
// its own.
FontError FontError::library(std::string soname, std::string reason) {
    return Errors::make<K::Library>(soname, reason)
        .with(&E::cause, cause_text(reason))
        .with(&E::soname, std::move(soname));
}

std::string_view font_error_kind_name(FontErrorKind kind) noexcept { return Errors::name(kind); }

}  // namespace qenc::font
