/*
 * Decodes a container's bytes into plain structs using the field positions in the shared layout
 * tables. The header comes first, and its section count sets how many directory entries are
 * walked, each yielding one section with its payload copied out. Problems are recorded as
 * non-fatal test failures and reading goes on, so a caller still gets a result after a bad field
 * or range.
 */
#pragma once
// A test-side reader of member containers: the file header and the section
// directory, each section's payload sliced out, for assertions on what a
// writer put where.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "binary/record.hpp"
#include "format/layout.hpp"

namespace qenc::test {

struct ReadSection {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    // Stays empty when the directory's range runs past the file, though size keeps the stated
    // value.
    std::vector<std::uint8_t> bytes;
};

struct ReadContainer {
    std::uint32_t magic = 0;
    std::uint16_t version_major = 0;
    std::uint16_t version_minor = 0;
    std::uint32_t target_profile_id = 0;
    std::uint32_t content_id = 0;
    std::uint32_t header_flags = 0;
    std::vector<ReadSection> sections;

    // The section of that type id, or none.
    const ReadSection* find(std::uint16_t type) const {
        // With duplicate types the first in directory order wins. The pointer refers into
        // sections, so it must not outlive this container or a change to that vector.
        for (const ReadSection& s : sections) {
            if (s.type == type) return &s;
        }
        return nullptr;
    }
    // Directory order, duplicates kept, so a test can check the order of sections too.
    std::vector<std::uint16_t> types() const {
        std::vector<std::uint16_t> out;
        for (const ReadSection& s : sections) out.push_back(s.type);
        return out;
    }
};

// Reads the header and directory; a field the bytes do not hold fails the test.
inline ReadContainer read_container(std::span<const std::uint8_t> file) {
    const auto& h = format::layouts().common.file_header;
    const auto& d = format::layouts().common.section_directory_entry;
    ReadContainer out;
    auto field = [&](std::size_t base, const format::RecordField& f) -> std::uint64_t {
        const auto v = binary::get_field<std::uint64_t>(file, base, f);
        if (!v) ADD_FAILURE() << "container too short for field " << f.name;
        // Zero stands in for a missing field; a missing section count therefore means no sections.
        return v.value_or(0);
    };
    out.magic = static_cast<std::uint32_t>(field(0, h.magic));
    out.version_major = static_cast<std::uint16_t>(field(0, h.version_major));
    out.version_minor = static_cast<std::uint16_t>(field(0, h.version_minor));
    out.target_profile_id = static_cast<std::uint32_t>(field(0, h.target_profile_id));
    out.content_id = static_cast<std::uint32_t>(field(0, h.content_id));
    out.header_flags = static_cast<std::uint32_t>(field(0, h.header_flags));
    const auto count = field(0, h.section_count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Entries sit back to back right after the header: with a 32-byte header and 16-byte
        // entries, entry 2 would start at 64.
        const std::size_t base = h.size_bytes + i * d.size_bytes;
        ReadSection s;
        s.type = static_cast<std::uint16_t>(field(base, d.type));
        s.flags = static_cast<std::uint16_t>(field(base, d.flags));
        s.offset = static_cast<std::uint32_t>(field(base, d.offset));
        s.size = static_cast<std::uint32_t>(field(base, d.size));
        s.count = static_cast<std::uint32_t>(field(base, d.count));
        // Summed in 64 bits, since offset 0xFFFFFFFF plus size 1 would wrap to 0 in 32 bits and
        // pass.
        if (std::uint64_t{s.offset} + s.size > file.size()) {
            ADD_FAILURE() << "section " << s.type << " runs past the file";
        } else {
            s.bytes.assign(file.begin() + s.offset, file.begin() + s.offset + s.size);
        }
        out.sections.push_back(std::move(s));
    }
    return out;
}

}  // namespace qenc::test
