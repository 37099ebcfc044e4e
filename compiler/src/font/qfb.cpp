#include "font/qfb.hpp"

#include <algorithm>
#include <cassert>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "binary/container.hpp"
#include "core/num.hpp"

namespace qenc::font {

namespace {

// A field lookup that fails inside the record writer is a specification
// fault (Format); anything else the writer refuses is a Binary error.
FontError from_write(binary::BinaryError error) {
    if (error.kind == binary::BinaryErrorKind::Format && error.format) return FontError::from_format(*error.format);
    return FontError::from_binary(std::move(error));
}

std::expected<const format::Structure*, FontError> structure(const format::FormatFamily& family,
                                                             std::string_view name) {
    auto found = family.structure(name);
    if (!found) return std::unexpected(FontError::from_format(std::move(found.error())));
    return *found;
}

std::expected<std::uint32_t, FontError> enum_value(const format::FormatFamily& family, std::string_view name,
                                                   std::string_view value) {
    auto found = family.enum_value(name, value);
    if (!found) return std::unexpected(FontError::from_format(std::move(found.error())));
    return *found;
}

std::expected<format::Section, FontError> section(const format::FormatFamily& family, std::string_view name) {
    const auto found = family.sections.find(name);
    // The specification has no error of its own for a missing section; the
    // structure variant names it just as well.
    if (found == family.sections.end()) {
        return std::unexpected(FontError::from_format(format::FormatError::unknown_structure(name)));
    }
    return found->second;
}

// Writes one field of the record at `base`.
std::expected<void, FontError> put(std::span<std::uint8_t> buffer, const format::Structure& st, std::size_t base,
                                   std::string_view field, std::uint64_t value) {
    auto written = binary::write_field(buffer, st, base, field, value);
    if (!written) return std::unexpected(from_write(std::move(written.error())));
    return {};
}

// Two's complement of a signed field, as its unsigned bit pattern of the same width.
std::uint64_t bits16(std::int16_t v) noexcept { return static_cast<std::uint16_t>(v); }
std::uint64_t bits8(std::int8_t v) noexcept { return static_cast<std::uint8_t>(v); }

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Everything the writer takes from the format specification.
struct QfbLayout {
    const format::Structure* meta = nullptr;
    const format::Structure* entry = nullptr;
    const format::Structure* cmap_entry = nullptr;
    const format::Structure* page = nullptr;
    std::uint32_t a8 = 0;
    std::uint32_t ascii_first = 0;
    std::uint32_t ascii_count = 0;
    format::Section meta_section, table_section, cmap_section, pages_section;
};

std::expected<QfbLayout, FontError> lookup_layout(const format::FormatFamily& family) {
    QfbLayout l;
    const std::pair<const format::Structure**, std::string_view> structures[] = {
        {&l.meta, "font_meta"}, {&l.entry, "glyph_entry"}, {&l.cmap_entry, "cmap_entry"}, {&l.page, "atlas_page"}};
    for (const auto& [slot, name] : structures) {
        auto found = structure(family, name);
        if (!found) return std::unexpected(std::move(found.error()));
        *slot = *found;
    }
    const std::tuple<std::uint32_t*, std::string_view, std::string_view> values[] = {
        {&l.a8, "atlas_format", "a8"},
        {&l.ascii_first, "cmap", "ascii_first"},
        {&l.ascii_count, "cmap", "ascii_count"}};
    for (const auto& [slot, name, value] : values) {
        auto found = enum_value(family, name, value);
        if (!found) return std::unexpected(std::move(found.error()));
        *slot = *found;
    }
    const std::pair<format::Section*, std::string_view> sections[] = {{&l.meta_section, "font_meta"},
                                                                      {&l.table_section, "glyph_table"},
                                                                      {&l.cmap_section, "cmap"},
                                                                      {&l.pages_section, "atlas_pages"}};
    for (const auto& [slot, name] : sections) {
        auto found = section(family, name);
        if (!found) return std::unexpected(std::move(found.error()));
        *slot = *found;
    }
    return l;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FontError> build_qfb(const format::FormatSpec& spec, const FontPack& pack,
                                                              std::uint32_t target_profile_id,
                                                              std::uint32_t data_alignment, std::uint32_t content_id) {
    const std::vector<Glyph>& glyphs = *pack.glyphs;
    if (glyphs.size() > 65535) return std::unexpected(FontError::glyph_limit(pack.path, pack.size_px, glyphs.size()));
    const auto glyph_count = static_cast<std::uint16_t>(glyphs.size());
    // Checked before it is used to pad: an alignment of 0 cannot round anything.
    if (data_alignment == 0 || (data_alignment & (data_alignment - 1)) != 0) {
        return std::unexpected(FontError::from_binary(binary::BinaryError::invalid_alignment()));
    }

    const format::FormatFamily& family = spec.family(format::kFamilyQfb);
    auto layout = lookup_layout(family);
    if (!layout) return std::unexpected(std::move(layout.error()));
    const format::Structure* meta_st = layout->meta;
    const std::uint32_t a8 = layout->a8;

    // font_meta
    std::vector<std::uint8_t> meta(meta_st->size, 0);
    const std::uint16_t baseline = pack.ascent > 0 ? static_cast<std::uint16_t>(pack.ascent) : 0;
    for (const auto& [field, value] : {
             std::pair<std::string_view, std::uint64_t>{"font_size_px", pack.size_px},
             {"ascent", bits16(pack.ascent)},
             {"descent", bits16(pack.descent)},
             {"line_height", pack.line_height},
             {"baseline", baseline},
             {"atlas_format", a8},
             {"flags", 0},
             {"page_count", 1},
             {"glyph_count", glyph_count},
             {"default_glyph", pack.default_glyph},
             {"reserved", 0},
         }) {
        if (auto r = put(meta, *meta_st, 0, field, value); !r) return std::unexpected(std::move(r.error()));
    }

    // glyph_table
    const format::Structure* entry_st = layout->entry;
    const std::size_t entry_size = entry_st->size;
    std::vector<std::uint8_t> table(entry_size * glyphs.size(), 0);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const std::size_t base = i * entry_size;
        for (const auto& [field, value] : {
                 std::pair<std::string_view, std::uint64_t>{"atlas_page", 0},
                 {"atlas_x", g.atlas_x},
                 {"atlas_y", g.atlas_y},
                 {"width", g.width},
                 {"height", g.height},
                 {"bearing_x", bits8(g.bearing_x)},
                 {"bearing_y", bits8(g.bearing_y)},
                 {"advance", g.advance},
                 {"reserved", 0},
             }) {
            if (auto r = put(table, *entry_st, base, field, value); !r) return std::unexpected(std::move(r.error()));
        }
    }

    // cmap: the dense ASCII table, then the other real code points.
    const std::uint32_t ascii_first = layout->ascii_first;
    const std::uint32_t ascii_count = layout->ascii_count;
    const format::Structure* cmap_st = layout->cmap_entry;
    const std::uint64_t ascii_end = std::uint64_t{ascii_first} + ascii_count;  // one past the last
    std::vector<std::uint8_t> cmap;
    cmap.reserve(std::size_t{cmap_st->size} * glyphs.size() + std::size_t{ascii_count} * 2);
    for (std::uint64_t c = ascii_first; c < ascii_end; ++c) {
        const auto found = pack.cmap->find(static_cast<std::uint32_t>(c));
        append_u16(cmap, found != pack.cmap->end() ? found->second : pack.default_glyph);
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::uint32_t c = glyphs[i].codepoint;
        if ((c >= ascii_first && c < ascii_end) || c >= kPseudoCodepointBase) continue;
        const std::size_t base = cmap.size();
        cmap.resize(base + cmap_st->size, 0);
        if (auto r = put(cmap, *cmap_st, base, "codepoint", c); !r) return std::unexpected(std::move(r.error()));
        if (auto r = put(cmap, *cmap_st, base, "glyph_id", i); !r) return std::unexpected(std::move(r.error()));
    }

    // atlas_pages: the page record padded to the data alignment, the pixels,
    // then one blank row that the page height does not count.
    const format::Structure* page_st = layout->page;
    const std::uint64_t padded = num::align_up(page_st->size, data_alignment);
    const auto off = num::checked_narrow<std::uint32_t>(padded, "atlas page offset");
    if (!off) {
        return std::unexpected(FontError::from_binary(binary::BinaryError::integer_range("atlas page offset", 32)));
    }
    const std::size_t atlas_bytes = std::size_t{pack.atlas_width} * pack.atlas_height;
    assert(pack.atlas->size() == atlas_bytes && "a pack's atlas holds atlas_width x atlas_height bytes");
    std::vector<std::uint8_t> pages(*off, 0);
    for (const auto& [field, value] : {
             std::pair<std::string_view, std::uint64_t>{"off", *off},
             {"width", pack.atlas_width},
             {"height", pack.atlas_height},
             {"flags", 0},
         }) {
        if (auto r = put(pages, *page_st, 0, field, value); !r) return std::unexpected(std::move(r.error()));
    }
    pages.reserve(pages.size() + atlas_bytes + pack.atlas_width);
    pages.insert(pages.end(), pack.atlas->begin(),
                 pack.atlas->begin() + static_cast<std::ptrdiff_t>(std::min(atlas_bytes, pack.atlas->size())));
    pages.resize(std::size_t{*off} + atlas_bytes + pack.atlas_width, 0);

    const format::Section& meta_sec = layout->meta_section;
    const format::Section& table_sec = layout->table_section;
    const format::Section& cmap_sec = layout->cmap_section;
    const format::Section& pages_sec = layout->pages_section;
    std::vector<binary::ContainerSection> sections(4);
    sections[0] = {std::move(meta), 4, 0, meta_sec.type_id, meta_sec.required};
    sections[1] = {std::move(table), 4, glyph_count, table_sec.type_id, table_sec.required};
    sections[2] = {std::move(cmap), 4, 0, cmap_sec.type_id, cmap_sec.required};
    sections[3] = {std::move(pages), std::max<std::size_t>(data_alignment, 4), 1, pages_sec.type_id,
                   pages_sec.required};

    auto member = binary::build_container(spec, family.magic_u32(), format::version_major(family.version),
                                          format::version_minor(family.version), target_profile_id, content_id,
                                          sections, false);
    if (!member) return std::unexpected(FontError::from_binary(std::move(member.error())));
    return std::move(*member);
}

}  // namespace qenc::font
