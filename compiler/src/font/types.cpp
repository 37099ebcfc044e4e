#include "font/types.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/files.hpp"

namespace qenc::font {

std::strong_ordering operator<=>(const FontKey& a, const FontKey& b) noexcept {
    if (const auto c = paths::compare(a.path, b.path); c != 0) return c;
    return a.size_px <=> b.size_px;
}

bool operator==(const FontKey& a, const FontKey& b) noexcept { return (a <=> b) == 0; }

namespace {

// Shared empty parts, so a default pack never holds a null buffer.
template <class T>
const std::shared_ptr<const T>& empty_shared() {
    static const std::shared_ptr<const T> empty = std::make_shared<const T>();
    return empty;
}

FontError make(FontErrorKind kind, std::string message) { return FontError(kind, std::move(message)); }

std::string shown(const std::filesystem::path& path) { return files::display_path(path); }

}  // namespace

FontPack::FontPack()
    : atlas(empty_shared<std::vector<std::uint8_t>>()),
      glyphs(empty_shared<std::vector<Glyph>>()),
      cmap(empty_shared<std::map<std::uint32_t, std::uint16_t>>()),
      font_data(empty_shared<std::vector<std::uint8_t>>()),
      glyph_index(empty_shared<std::map<std::uint16_t, std::uint16_t>>()),
      missing(empty_shared<std::vector<std::uint32_t>>()) {}

FontError FontError::no_font() { return make(FontErrorKind::NoFont, "object uses text but no font is configured"); }

FontError FontError::io_error(std::filesystem::path path, files::IoError source) {
    FontError e = make(FontErrorKind::Io, fmt::format("cannot read font {}: {}", shown(path), source.message));
    e.cause = cause_text(source.message);
    e.path = std::move(path);
    e.io = std::move(source);
    return e;
}

FontError FontError::parse(std::filesystem::path path) {
    FontError e = make(FontErrorKind::Parse, fmt::format("cannot parse font {}", shown(path)));
    e.path = std::move(path);
    return e;
}

FontError FontError::link_policy(std::string policy) {
    FontError e = make(FontErrorKind::LinkPolicy,
                       fmt::format("unsupported font link policy '{}' (expected embedded/external/auto)", policy));
    e.policy = std::move(policy);
    return e;
}

FontError FontError::too_many_packs(std::size_t required, std::size_t limit) {
    FontError e = make(FontErrorKind::TooManyPacks,
                       fmt::format("scene requires {} font packs; runtime limit is {}", required, limit));
    e.required = required;
    e.limit = limit;
    return e;
}

FontError FontError::no_glyphs(std::filesystem::path path, std::uint16_t size_px) {
    FontError e = make(FontErrorKind::NoGlyphs, fmt::format("{} @{}px: no glyphs rasterized", shown(path), size_px));
    e.path = std::move(path);
    e.size_px = size_px;
    return e;
}

FontError FontError::glyph_too_large(std::filesystem::path path, std::uint16_t size_px, std::uint32_t codepoint) {
    FontError e = make(FontErrorKind::GlyphTooLarge, fmt::format("{} @{}px: U+{:04X} exceeds 255px glyph limit",
                                                                 shown(path), size_px, codepoint));
    e.path = std::move(path);
    e.size_px = size_px;
    e.codepoint = codepoint;
    return e;
}

FontError FontError::glyph_limit(std::filesystem::path path, std::uint16_t size_px, std::size_t count) {
    FontError e = make(FontErrorKind::GlyphLimit, fmt::format("{} @{}px: {} glyphs exceed the QFB limit of 65535",
                                                              shown(path), size_px, count));
    e.path = std::move(path);
    e.size_px = size_px;
    e.count = count;
    return e;
}

FontError FontError::atlas_too_tall(std::filesystem::path path, std::uint16_t size_px) {
    FontError e =
        make(FontErrorKind::AtlasTooTall, fmt::format("{} @{}px: atlas exceeds 64K rows", shown(path), size_px));
    e.path = std::move(path);
    e.size_px = size_px;
    return e;
}

FontError FontError::library(std::string soname, std::string reason) {
    FontError e = make(FontErrorKind::Library, fmt::format("cannot load the font library {}: {}", soname, reason));
    e.cause = cause_text(reason);
    e.soname = std::move(soname);
    return e;
}

std::string_view font_error_kind_name(FontErrorKind kind) noexcept {
    switch (kind) {
        case FontErrorKind::NoFont: return "NoFont";
        case FontErrorKind::Io: return "Io";
        case FontErrorKind::Parse: return "Parse";
        case FontErrorKind::LinkPolicy: return "LinkPolicy";
        case FontErrorKind::TooManyPacks: return "TooManyPacks";
        case FontErrorKind::NoGlyphs: return "NoGlyphs";
        case FontErrorKind::GlyphTooLarge: return "GlyphTooLarge";
        case FontErrorKind::GlyphLimit: return "GlyphLimit";
        case FontErrorKind::AtlasTooTall: return "AtlasTooTall";
        case FontErrorKind::Format: return "Format";
        case FontErrorKind::Binary: return "Binary";
        case FontErrorKind::Library: return "Library";
    }
    return "Unknown";
}

}  // namespace qenc::font
