/*
 * Turns the raw bytes of one built member into a view that tests can query by section and field
 * name. read_member takes ownership of the bytes, reads the section count from the file header,
 * then walks the directory that follows it and records one SectionView per entry. The views borrow
 * from the byte vector held in the same MemberView, so they live only as long as it does. Field
 * reads take their offset, width and sign from the structure tables.
 */
#pragma once
// Reads back what the descriptor writer produced, through the same format
// table lookups, so tests check fields by name rather than by offset.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "format/spec.hpp"
#include "support/le.hpp"

namespace qenc::qmd::testing {

// A field of a record, little-endian, sign-extended for the i types.
inline std::int64_t field_of(std::span<const std::uint8_t> record, const format::Structure& st,
                             std::string_view name) {
    auto field = st.field(name);
    EXPECT_TRUE(field.has_value()) << name;
    if (!field) return 0;
    // Width and sign come from the table, so a layout change needs no edit here.
    const std::uint32_t width = (*field)->byte_size();
    // EXPECT rather than ASSERT, because ASSERT returns void and this function returns a value.
    // The test is marked failed and the read gives 0.
    EXPECT_LE((*field)->offset + width, record.size()) << name;
    if ((*field)->offset + width > record.size()) return 0;
    // A field with no type name is read as unsigned.
    const bool is_signed = (*field)->ty && (*field)->ty->front() == 'i';
    return qenc::test::int_at(record, (*field)->offset, width, is_signed);
}

// The raw bytes of a field, with no byte order or sign applied. The result borrows from the
// record, which must be long enough to hold the field.
inline std::span<const std::uint8_t> field_bytes(std::span<const std::uint8_t> record, const format::Structure& st,
                                                 std::string_view name) {
    auto field = st.field(name);
    EXPECT_TRUE(field.has_value()) << name;
    if (!field) return {};
    return record.subspan((*field)->offset, (*field)->byte_size());
}

struct SectionView {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> data;

    // Record i of a section holding records of `st`.
    std::span<const std::uint8_t> record(const format::Structure& st, std::size_t i) const {
        // Records are packed at a stride of st.size: with a size of 8, record 2 covers bytes 16 to
        // 23.
        return data.subspan(i * st.size, st.size);
    }
};

struct MemberView {
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    std::vector<std::uint8_t> bytes;
    std::vector<SectionView> sections;

    const format::FormatFamily& family() const { return spec.family(format::kFamilyQmd); }
    const format::Structure& structure(std::string_view name) const { return *family().structure(name).value(); }

    std::int64_t header(std::string_view name) const {
        return field_of(bytes, *spec.common_structure("file_header").value(), name);
    }

    // The section with the family's type id for `name`, or null.
    const SectionView* section(std::string_view name) const {
        // The name is resolved through the family table first, so null means this member has no
        // such section.
        const std::uint16_t type = family().sections.at(std::string(name)).type_id;
        for (const SectionView& s : sections) {
            if (s.type == type) return &s;
        }
        return nullptr;
    }

    // Types in directory order, repeats kept, so tests can check the order of sections too.
    std::vector<std::uint16_t> section_types() const {
        std::vector<std::uint16_t> out;
        for (const SectionView& s : sections) out.push_back(s.type);
        return out;
    }

    std::uint16_t type_of(std::string_view name) const { return family().sections.at(std::string(name)).type_id; }
};

inline MemberView read_member(std::vector<std::uint8_t> bytes) {
    MemberView view;
    // Must come before any span is taken, since the spans have to point into the vector that the
    // view keeps.
    view.bytes = std::move(bytes);
    const format::Structure& header = *view.spec.common_structure("file_header").value();
    const format::Structure& entry = *view.spec.common_structure("section_directory_entry").value();
    const std::span<const std::uint8_t> all(view.bytes);
    // If the header cannot be read, field_of returns 0 and the loop adds no sections.
    const auto count = static_cast<std::size_t>(field_of(all, header, "section_count"));
    for (std::size_t i = 0; i < count; ++i) {
        const auto e = all.subspan(header.size + i * entry.size, entry.size);
        SectionView s;
        s.type = static_cast<std::uint16_t>(field_of(e, entry, "type"));
        s.flags = static_cast<std::uint16_t>(field_of(e, entry, "flags"));
        s.count = static_cast<std::uint32_t>(field_of(e, entry, "count"));
        s.offset = static_cast<std::uint32_t>(field_of(e, entry, "offset"));
        const auto size = static_cast<std::size_t>(field_of(e, entry, "size"));
        // The offset counts from the start of the member, not from the end of the directory.
        s.data = all.subspan(s.offset, size);
        view.sections.push_back(s);
    }
    // Moving a vector keeps its heap buffer, so the section spans stay valid in the returned view.
    return view;
}

}  // namespace qenc::qmd::testing
