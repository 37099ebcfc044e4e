#include "image/qrb.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "binary/container.hpp"
#include "core/crc32.hpp"
#include "core/num.hpp"
#include "image/narrow.hpp"

namespace qenc::image {

namespace {

// Fixed offsets of the resource entry; the record size itself is looked up.
constexpr std::size_t kIdOff = 0;
constexpr std::size_t kCodecOff = 4;
constexpr std::size_t kPixelFormatOff = 5;
constexpr std::size_t kAlphaModeOff = 6;
constexpr std::size_t kCachePolicyOff = 7;
constexpr std::size_t kWidthOff = 8;
constexpr std::size_t kHeightOff = 10;
constexpr std::size_t kStrideOff = 12;
constexpr std::size_t kDataOffOff = 16;
constexpr std::size_t kDataSizeOff = 20;
constexpr std::size_t kRawSizeOff = 24;
constexpr std::size_t kContentHashOff = 28;
constexpr std::size_t kAuxOff = 32;
// Bytes the fields above cover; a record must be at least this long.
constexpr std::size_t kEntryFieldsEnd = 40;

// Member header and directory entry fields the merger reads.
constexpr std::size_t kHeaderVersionMinorOff = 6;
constexpr std::size_t kHeaderSectionCountOff = 16;
constexpr std::size_t kDirTypeOff = 0;
constexpr std::size_t kDirOffsetOff = 4;
constexpr std::size_t kDirSizeOff = 8;

void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A section or variant that the built-in specification always holds; its
// absence is an internal fault, reported as the specification's own error.
ImageError missing_spec_entry(std::string_view name) {
    return ImageError::from_format(format::FormatError::unknown_structure(name));
}

// What both writers need from the specification.
struct QrbLayout {
    const format::FormatFamily* family = nullptr;
    std::uint32_t entry_size = 0;
    std::uint16_t table_type = 0;
    std::uint16_t data_type = 0;
};

std::expected<QrbLayout, ImageError> qrb_layout(const format::FormatSpec& spec) {
    QrbLayout layout;
    layout.family = &spec.family(format::kFamilyQrb);
    auto entry = layout.family->structure("resource_entry");
    if (!entry) return std::unexpected(ImageError::from_format(std::move(entry.error())));
    layout.entry_size = (*entry)->size;
    if (layout.entry_size < kEntryFieldsEnd) {
        return std::unexpected(ImageError::from_format(format::FormatError::unknown_field("resource_entry", "reserved")));
    }
    const auto table = layout.family->sections.find("res_table");
    if (table == layout.family->sections.end()) return std::unexpected(missing_spec_entry("res_table"));
    const auto data = layout.family->sections.find("res_data");
    if (data == layout.family->sections.end()) return std::unexpected(missing_spec_entry("res_data"));
    layout.table_type = table->second.type_id;
    layout.data_type = data->second.type_id;
    return layout;
}

std::expected<std::vector<std::uint8_t>, ImageError> write_member(const format::FormatSpec& spec,
                                                                  const QrbLayout& layout, std::uint16_t version_minor,
                                                                  std::uint32_t target_profile_id,
                                                                  std::uint32_t content_id,
                                                                  std::vector<std::uint8_t> table,
                                                                  std::size_t entry_count,
                                                                  std::vector<std::uint8_t> data,
                                                                  std::uint32_t resource_alignment) {
    auto count = narrow_field<std::uint32_t>(entry_count, "res_table count");
    if (!count) return std::unexpected(std::move(count.error()));
    std::vector<binary::ContainerSection> sections(2);
    sections[0].data = std::move(table);
    sections[0].alignment = 4;
    sections[0].count = *count;
    sections[0].section_type = layout.table_type;
    sections[0].required = true;
    sections[1].data = std::move(data);
    sections[1].alignment = std::max<std::size_t>(resource_alignment, 4);
    sections[1].count = 0;
    sections[1].section_type = layout.data_type;
    sections[1].required = true;
    auto member = binary::build_container(spec, layout.family->magic_u32(), format::version_major(layout.family->version),
                                          version_minor, target_profile_id, content_id, sections, false);
    if (!member) return std::unexpected(ImageError::from_binary(std::move(member.error())));
    return std::move(*member);
}

}  // namespace

std::expected<std::uint32_t, ImageError> qrb_payload_offset(std::uint64_t data_size, std::uint64_t payload_size,
                                                            std::uint32_t resource_alignment) {
    if (!is_power_of_two(resource_alignment)) {
        return std::unexpected(ImageError::from_binary(binary::BinaryError::invalid_alignment()));
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t offset = num::align_up(data_size, resource_alignment);
    if (offset > kMax || payload_size > kMax - offset) {
        return std::unexpected(ImageError::from_binary(binary::BinaryError::container_too_large()));
    }
    return static_cast<std::uint32_t>(offset);
}

std::expected<std::vector<std::uint8_t>, ImageError> build_qrb(const format::FormatSpec& spec,
                                                               std::span<const ResourceRecord> resources,
                                                               std::uint32_t content_id,
                                                               std::uint32_t target_profile_id,
                                                               std::uint32_t resource_alignment) {
    if (resources.empty()) return std::unexpected(ImageError::empty_resource_list());
    auto layout = qrb_layout(spec);
    if (!layout) return std::unexpected(std::move(layout.error()));
    const std::size_t entry_size = layout->entry_size;

    std::uint64_t payload_total = 0;
    for (const auto& [id, image] : resources) payload_total += image.data.size() + resource_alignment;

    std::vector<std::uint8_t> table(resources.size() * entry_size, 0);
    std::vector<std::uint8_t> data;
    // A total beyond the u32 range fails at the first payload that crosses it.
    if (payload_total <= std::numeric_limits<std::uint32_t>::max()) data.reserve(static_cast<std::size_t>(payload_total));
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(resources.size());

    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto& [id, image] = resources[i];
        if (!seen.insert(id).second) return std::unexpected(ImageError::duplicate_resource(id));
        auto offset = qrb_payload_offset(data.size(), image.data.size(), resource_alignment);
        if (!offset) return std::unexpected(std::move(offset.error()));
        data.resize(*offset, 0);
        data.insert(data.end(), image.data.begin(), image.data.end());

        std::uint8_t* e = table.data() + i * entry_size;
        put_u32(e + kIdOff, id);
        e[kCodecOff] = image.codec;
        e[kPixelFormatOff] = image.pixel_format;
        e[kAlphaModeOff] = image.alpha_mode;
        e[kCachePolicyOff] = image.cache_policy;
        put_u16(e + kWidthOff, image.width);
        put_u16(e + kHeightOff, image.height);
        put_u32(e + kStrideOff, image.stride);
        put_u32(e + kDataOffOff, *offset);
        // Fits: qrb_payload_offset checked offset + size against the u32 range.
        put_u32(e + kDataSizeOff, static_cast<std::uint32_t>(image.data.size()));
        put_u32(e + kRawSizeOff, image.raw_size);
        put_u32(e + kContentHashOff, image.content_hash);
        put_u32(e + kAuxOff, image.aux);
    }

    // Compiled vector drawings need the family's "vector" feature version.
    auto vector_code = spec.common_enum_value("codec", "vector");
    if (!vector_code) return std::unexpected(ImageError::from_format(std::move(vector_code.error())));
    const bool has_vector = std::ranges::any_of(
        resources, [&](const ResourceRecord& r) { return r.second.codec == *vector_code; });
    std::uint16_t minor = format::version_minor(layout->family->version);
    if (has_vector) {
        const std::uint32_t* variant = layout->family->variant_version("vector");
        if (variant == nullptr) return std::unexpected(missing_spec_entry("vector"));
        minor = format::version_minor(*variant);
    }
    return write_member(spec, *layout, minor, target_profile_id, content_id, std::move(table), resources.size(),
                        std::move(data), resource_alignment);
}

namespace {

// An entry without its resource_id and data_off: what two copies of one
// resource must share, and what lets distinct resources share a payload.
std::string entry_key(const std::uint8_t* entry, std::size_t entry_size) {
    std::string key(reinterpret_cast<const char*>(entry + kCodecOff), kDataOffOff - kCodecOff);
    key.append(reinterpret_cast<const char*>(entry + kDataSizeOff), entry_size - kDataSizeOff);
    return key;
}

struct MergedEntry {
    std::size_t table_index;  // index of the entry in the merged table
    std::uint32_t data_off;
    std::uint32_t data_size;
};

// One member's table and data sections, after the structural checks.
struct MemberSections {
    std::span<const std::uint8_t> table;
    std::span<const std::uint8_t> data;
    std::uint16_t version_minor = 0;
};

std::optional<MemberSections> read_member(std::span<const std::uint8_t> member, std::uint32_t magic,
                                          std::size_t header_size, std::size_t dir_entry_size,
                                          std::uint16_t table_type, std::uint16_t data_type,
                                          std::size_t entry_size) {
    // The fields read below must lie inside the header and directory entries.
    if (header_size < kHeaderSectionCountOff + 2 || dir_entry_size < kDirSizeOff + 4) return std::nullopt;
    if (member.size() < header_size || member.size() < 4) return std::nullopt;
    if (get_u32(member.data()) != magic) return std::nullopt;
    MemberSections out;
    out.version_minor = get_u16(member.data() + kHeaderVersionMinorOff);
    const std::uint16_t section_count = get_u16(member.data() + kHeaderSectionCountOff);

    std::optional<std::span<const std::uint8_t>> table, data;
    for (std::uint64_t i = 0; i < section_count; ++i) {
        const std::uint64_t at = header_size + i * dir_entry_size;
        if (at > member.size() || dir_entry_size > member.size() - at) return std::nullopt;
        const std::uint8_t* dir = member.data() + at;
        const std::uint16_t type = get_u16(dir + kDirTypeOff);
        const std::uint64_t offset = get_u32(dir + kDirOffsetOff);
        const std::uint64_t size = get_u32(dir + kDirSizeOff);
        if (offset + size > member.size()) return std::nullopt;
        const auto section = member.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
        if (type == table_type) table = section;
        else if (type == data_type) data = section;
    }
    if (!table || !data || table->size() % entry_size != 0) return std::nullopt;
    out.table = *table;
    out.data = *data;
    return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ImageError> merge_qrbs(const format::FormatSpec& spec,
                                                                std::span<const std::vector<std::uint8_t>> members,
                                                                std::uint32_t target_profile_id,
                                                                std::uint32_t resource_alignment) {
    auto header = spec.common_structure("file_header");
    if (!header) return std::unexpected(ImageError::from_format(std::move(header.error())));
    auto dir_entry = spec.common_structure("section_directory_entry");
    if (!dir_entry) return std::unexpected(ImageError::from_format(std::move(dir_entry.error())));
    auto layout = qrb_layout(spec);
    if (!layout) return std::unexpected(std::move(layout.error()));
    if (members.empty()) return std::unexpected(ImageError::empty_resource_list());

    const std::size_t entry_size = layout->entry_size;
    const std::uint32_t magic = layout->family->magic_u32();
    std::uint16_t minor = format::version_minor(layout->family->version);

    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> data;
    std::size_t entry_count = 0;
    std::unordered_map<std::uint32_t, MergedEntry> by_id;
    // Entry key to the offsets of the payloads merged under it.
    std::unordered_map<std::string, std::vector<std::uint32_t>> payloads_by_key;

    for (const std::vector<std::uint8_t>& member : members) {
        auto sections = read_member(member, magic, (*header)->size, (*dir_entry)->size, layout->table_type,
                                    layout->data_type, entry_size);
        if (!sections) return std::unexpected(ImageError::malformed_qrb());
        minor = std::max(minor, sections->version_minor);

        for (std::size_t at = 0; at < sections->table.size(); at += entry_size) {
            const std::uint8_t* entry = sections->table.data() + at;
            const std::uint32_t id = get_u32(entry + kIdOff);
            const std::uint64_t off = get_u32(entry + kDataOffOff);
            const std::uint32_t size = get_u32(entry + kDataSizeOff);
            if (off + size > sections->data.size()) return std::unexpected(ImageError::malformed_qrb());
            const auto payload = sections->data.subspan(static_cast<std::size_t>(off), size);

            if (const auto found = by_id.find(id); found != by_id.end()) {
                const std::uint8_t* kept = table.data() + found->second.table_index * entry_size;
                const bool same_fields =
                    std::memcmp(kept + kCodecOff, entry + kCodecOff, kDataOffOff - kCodecOff) == 0 &&
                    std::memcmp(kept + kDataSizeOff, entry + kDataSizeOff, entry_size - kDataSizeOff) == 0;
                const bool same_bytes =
                    same_fields && std::equal(payload.begin(), payload.end(),
                                              data.begin() + static_cast<std::ptrdiff_t>(found->second.data_off));
                if (!same_bytes) return std::unexpected(ImageError::merge_conflict(id));
                continue;
            }

            std::string key = entry_key(entry, entry_size);
            std::vector<std::uint32_t>& candidates = payloads_by_key[key];
            std::optional<std::uint32_t> shared;
            for (const std::uint32_t candidate : candidates) {
                if (std::equal(payload.begin(), payload.end(), data.begin() + static_cast<std::ptrdiff_t>(candidate))) {
                    shared = candidate;
                    break;
                }
            }
            std::uint32_t new_off = 0;
            if (shared) {
                new_off = *shared;
            } else {
                auto placed = qrb_payload_offset(data.size(), payload.size(), resource_alignment);
                if (!placed) return std::unexpected(std::move(placed.error()));
                new_off = *placed;
                data.resize(new_off, 0);
                data.insert(data.end(), payload.begin(), payload.end());
                candidates.push_back(new_off);
            }
            const std::size_t index = entry_count++;
            table.insert(table.end(), entry, entry + entry_size);
            put_u32(table.data() + index * entry_size + kDataOffOff, new_off);
            by_id.emplace(id, MergedEntry{index, new_off, size});
        }
    }
    if (entry_count == 0) return std::unexpected(ImageError::empty_resource_list());

    const std::uint32_t content_id = crc32::of(data);
    return write_member(spec, *layout, minor, target_profile_id, content_id, std::move(table), entry_count,
                        std::move(data), resource_alignment);
}

}  // namespace qenc::image
