/*
 * Serialises one font pack into the bytes of a container member. build_qfb fills four separate
 * buffers in turn, for metrics, glyph table, character map and atlas page record, taking field
 * positions from the shared layout description, and hands them to the container builder. Glyph
 * indexes tie the parts together: a row's position in the glyph table is the id that the character
 * map stores. A value refused by a record writer surfaces at finish(), so each writer is checked
 * before the next buffer is begun. The pack is only read, and its atlas pixels are borrowed.
 */
#include "font/qfb.hpp"

#include <algorithm>
#include <cassert>
#include <span>
#include <utility>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"

namespace qenc::font {

namespace {

// A value the record writer refused is a container-level error of the member.
FontError from_field_range(const binary::FieldRangeError& error) {
    return FontError::from_binary(binary::BinaryError::from_field_range(error));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FontError> build_qfb(const FontPack& pack, std::uint32_t target_profile_id,
                                                              std::uint32_t data_alignment, std::uint32_t content_id) {
    const std::vector<Glyph>& glyphs = *pack.glyphs;
    // This bound makes the narrowing below lossless and lets each glyph index fit a 16-bit id:
    // 65535 glyphs pass, 65536 are refused.
    if (glyphs.size() > 65535) return std::unexpected(FontError::glyph_limit(pack.path, pack.size_px, glyphs.size()));
    const auto glyph_count = static_cast<std::uint16_t>(glyphs.size());
    // Checked before it is used to pad: an alignment of 0 cannot round anything.
    if (data_alignment == 0 || (data_alignment & (data_alignment - 1)) != 0) {
        // A power of two has a single set bit, so 16 & 15 is 0 and passes, while 12 & 11 is 8 and
        // ends here.
        return std::unexpected(FontError::from_binary(binary::BinaryError::invalid_alignment()));
    }
    const format::QfbLayout& qfb = format::layouts().qfb;

    // font_meta; flags and reserved stay zero.
    const auto& meta_st = qfb.font_meta;
    std::vector<std::uint8_t> meta(meta_st.size_bytes, 0);
    // The baseline is unsigned, so a negative ascent is stored as 0; cast directly, -2 would
    // become 65534.
    const std::uint16_t baseline = pack.ascent > 0 ? static_cast<std::uint16_t>(pack.ascent) : 0;
    binary::RecordWriter meta_writer(meta);
    meta_writer.put(meta_st.font_size_px, pack.size_px)
        .put(meta_st.ascent, pack.ascent)
        .put(meta_st.descent, pack.descent)
        .put(meta_st.line_height, pack.line_height)
        .put(meta_st.baseline, baseline)
        .put(meta_st.atlas_format, qfb.atlas_format.a8)
        .put(meta_st.page_count, 1u)
        .put(meta_st.glyph_count, glyph_count)
        .put(meta_st.default_glyph, pack.default_glyph);
    if (auto written = meta_writer.finish(); !written) return std::unexpected(from_field_range(written.error()));

    // glyph_table; atlas_page (always 0) and the reserved bytes stay zero.
    const auto& entry_st = qfb.glyph_entry;
    std::vector<std::uint8_t> table(std::size_t{entry_st.size_bytes} * glyphs.size(), 0);
    binary::RecordWriter table_writer(table);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        table_writer.at(i * entry_st.size_bytes)
            .put(entry_st.atlas_x, g.atlas_x)
            .put(entry_st.atlas_y, g.atlas_y)
            .put(entry_st.width, g.width)
            .put(entry_st.height, g.height)
            .put(entry_st.bearing_x, g.bearing_x)
            .put(entry_st.bearing_y, g.bearing_y)
            .put(entry_st.advance, g.advance);
    }
    if (auto written = table_writer.finish(); !written) return std::unexpected(from_field_range(written.error()));

    // cmap: the dense ASCII table, then the other real code points.
    const std::uint32_t ascii_first = qfb.cmap.ascii_first;
    const std::uint32_t ascii_count = qfb.cmap.ascii_count;
    const auto& cmap_st = qfb.cmap_entry;
    // Summed in 64 bits so that a range reaching the top of the 32-bit space cannot wrap round to
    // a small end.
    const std::uint64_t ascii_end = std::uint64_t{ascii_first} + ascii_count;  // one past the last
    // True for code points that need an entry of their own: outside the dense table, and not a
    // shaping-only glyph, which no character maps to. The count and the write loop below share
    // this test, so the buffer size matches the entries written.
    const auto listed = [&](std::uint32_t c) {
        return !(c >= ascii_first && c < ascii_end) && c < kPseudoCodepointBase;
    };
    const std::size_t entry_count =
        static_cast<std::size_t>(std::ranges::count_if(glyphs, [&](const Glyph& g) { return listed(g.codepoint); }));
    const std::size_t dense_bytes = std::size_t{ascii_count} * sizeof(std::uint16_t);
    // Every byte is written below: the dense ids, then whole entries.
    std::vector<std::uint8_t> cmap(dense_bytes + std::size_t{cmap_st.size_bytes} * entry_count);
    for (std::uint64_t c = ascii_first; c < ascii_end; ++c) {
        const auto found = pack.cmap->find(static_cast<std::uint32_t>(c));
        // A character the pack lacks gets the default glyph, so no dense slot is left unset. If
        // the first code point were 32, 'A' (65) would land at byte (65 - 32) x 2 = 66.
        bytes::store_le<std::uint16_t>(cmap, static_cast<std::size_t>(c - ascii_first) * sizeof(std::uint16_t),
                                       found != pack.cmap->end() ? found->second : pack.default_glyph);
    }
    binary::RecordWriter cmap_writer(cmap, dense_bytes);
    // i visits every glyph while base moves only past written entries, so skipped glyphs leave no
    // gap. The glyph list ascends by code point, and the entries inherit that order.
    for (std::size_t i = 0, base = dense_bytes; i < glyphs.size(); ++i) {
        if (!listed(glyphs[i].codepoint)) continue;
        cmap_writer.at(base).put(cmap_st.codepoint, glyphs[i].codepoint).put(cmap_st.glyph_id, i);
        base += cmap_st.size_bytes;
    }
    if (auto written = cmap_writer.finish(); !written) return std::unexpected(from_field_range(written.error()));

    // atlas_pages: the page record padded to the data alignment, the pixels,
    // then one blank row that the page height does not count. The pixels are
    // handed to the container as they are, not copied into the section first.
    const auto& page_st = qfb.atlas_page;
    // A 12-byte record, for example, pads to 16 at an alignment of 16 and stays 12 at an alignment
    // of 4.
    const std::uint64_t padded = num::align_up(page_st.size_bytes, data_alignment);
    const auto off = num::checked_narrow<std::uint32_t>(padded, "atlas page offset");
    if (!off) {
        return std::unexpected(FontError::from_binary(binary::BinaryError::integer_range("atlas page offset", 32)));
    }
    const std::size_t atlas_bytes = std::size_t{pack.atlas_width} * pack.atlas_height;
    assert(pack.atlas->size() == atlas_bytes && "a pack's atlas holds atlas_width x atlas_height bytes");
    const std::span<const std::uint8_t> pixels =
        std::span<const std::uint8_t>(*pack.atlas).first(std::min(atlas_bytes, pack.atlas->size()));
    // The buffer is exactly *off bytes long, so pixels placed straight after it start at the
    // offset the record states.
    std::vector<std::uint8_t> page(*off, 0);
    binary::RecordWriter page_writer(page);
    page_writer.put(page_st.off, *off).put(page_st.width, pack.atlas_width).put(page_st.height, pack.atlas_height);
    if (auto written = page_writer.finish(); !written) return std::unexpected(from_field_range(written.error()));

    const auto& sec = qfb.sections;
    std::vector<binary::ContainerSection> sections(4);
    sections[0] = {std::move(meta), 4, 0, sec.font_meta.type_id, sec.font_meta.required};
    sections[1] = {std::move(table), 4, glyph_count, sec.glyph_table.type_id, sec.glyph_table.required};
    sections[2] = {std::move(cmap), 4, 0, sec.cmap.type_id, sec.cmap.required};
    // Aligning the section as well as the offset inside it puts the pixels at a multiple of
    // data_alignment within the member. The last value is the number of blank bytes after the
    // pixels: a 64 x 10 atlas gives 640 - 640 + 64 = 64, one row.
    sections[3] = {std::move(page), std::max<std::size_t>(data_alignment, 4), 1, sec.atlas_pages.type_id,
                   sec.atlas_pages.required, pixels, atlas_bytes - pixels.size() + pack.atlas_width};

    auto member = binary::build_container(qfb.magic, format::version_major(qfb.version),
                                          format::version_minor(qfb.version), target_profile_id, content_id,
                                          sections, false);
    if (!member) return std::unexpected(FontError::from_binary(std::move(member.error())));
    return std::move(*member);
}

}  // namespace qenc::font
