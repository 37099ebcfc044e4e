/*
 * Turns encoded images into a resource blob and joins such blobs into one. Both paths grow two
 * byte vectors side by side, a table of fixed-size entries and a data section of aligned payloads,
 * and hand them to one shared writer that wraps them as a container. Where a payload goes is
 * decided in one place, which also keeps the data section within 32-bit offsets. Merging parses
 * each member's header and section directory, copies its entries with their offsets rewritten, and
 * drops repeated ids and repeated payloads. The first error ends either path and no partial blob
 * is returned.
 */
#include "image/qrb.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "core/crc32.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "image/narrow.hpp"

namespace qenc::image {

namespace {

// Clearing the lowest set bit leaves zero just when one bit was set: 16 & 15 is 0, while 12 & 11
// is 8. Zero would pass that test too, so it is excluded first.
bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Common last step of build_qrb and merge_qrbs. The two vectors are taken by value and moved into
// their sections, so callers that move them in pay for no copy of the payload bytes.
std::expected<std::vector<std::uint8_t>, ImageError> write_member(std::uint16_t version_minor,
                                                                  std::uint32_t target_profile_id,
                                                                  std::uint32_t content_id,
                                                                  std::vector<std::uint8_t> table,
                                                                  std::size_t entry_count,
                                                                  std::vector<std::uint8_t> data,
                                                                  std::uint32_t resource_alignment) {
    const format::QrbLayout& qrb = format::layouts().qrb;
    auto count = narrow_field<std::uint32_t>(entry_count, "res_table count");
    if (!count) return std::unexpected(std::move(count.error()));
    std::vector<binary::ContainerSection> sections(2);
    sections[0].data = std::move(table);
    sections[0].alignment = 4;
    sections[0].count = *count;
    sections[0].section_type = qrb.sections.res_table.type_id;
    sections[0].required = true;
    sections[1].data = std::move(data);
    // Entry offsets count from the start of this section, so the section asks for the payloads'
    // alignment as well; otherwise an aligned offset would say nothing about the payload's place
    // in the container. Small alignments are raised to 4: 1 becomes 4, 64 stays 64.
    sections[1].alignment = std::max<std::size_t>(resource_alignment, 4);
    sections[1].count = 0;
    sections[1].section_type = qrb.sections.res_data.type_id;
    sections[1].required = true;
    auto member = binary::build_container(qrb.magic, format::version_major(qrb.version), version_minor,
                                          target_profile_id, content_id, sections, false);
    if (!member) return std::unexpected(ImageError::from_binary(std::move(member.error())));
    return std::move(*member);
}

}  // namespace

std::expected<std::uint32_t, ImageError> qrb_payload_offset(std::uint64_t data_size, std::uint64_t payload_size,
                                                            std::uint32_t resource_alignment) {
    // Both callers reach this check with their first payload, before any byte of it is appended.
    // An alignment of 0 is refused here as well.
    if (!is_power_of_two(resource_alignment)) {
        return std::unexpected(ImageError::from_binary(binary::BinaryError::invalid_alignment()));
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t offset = num::align_up(data_size, resource_alignment);
    // The order matters: once offset is known to be at most kMax, the subtraction cannot wrap, and
    // no sum is formed that could overflow. With data_size 10 and alignment 16 the offset is 16,
    // so a payload of 4294967279 bytes still fits and one byte more fails.
    if (offset > kMax || payload_size > kMax - offset) {
        return std::unexpected(ImageError::from_binary(binary::BinaryError::container_too_large()));
    }
    return static_cast<std::uint32_t>(offset);
}

std::expected<std::vector<std::uint8_t>, ImageError> build_qrb(std::span<const ResourceRecord> resources,
                                                               std::uint32_t content_id,
                                                               std::uint32_t target_profile_id,
                                                               std::uint32_t resource_alignment) {
    if (resources.empty()) return std::unexpected(ImageError::empty_resource_list());
    const format::Layouts& layouts = format::layouts();
    const auto& e = layouts.qrb.resource_entry;

    std::uint64_t payload_total = 0;
    // An upper bound used just for reserving, since the padding before a payload is shorter than
    // the alignment. Three 10-byte payloads at alignment 16 reserve 78 bytes and fill 42.
    for (const auto& [id, image] : resources) payload_total += image.data.size() + resource_alignment;

    // Entries are small and end in a reserved word, so the table is zero-filled first.
    std::vector<std::uint8_t> table(resources.size() * e.size_bytes, 0);
    std::vector<std::uint8_t> data;
    // A total beyond the u32 range fails at the first payload that crosses it.
    if (payload_total <= std::numeric_limits<std::uint32_t>::max()) data.reserve(static_cast<std::size_t>(payload_total));
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(resources.size());

    binary::RecordWriter w(table);
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto& [id, image] = resources[i];
        // A repeated id fails the build even when both images are identical; merge_qrbs, in
        // contrast, accepts identical copies.
        if (!seen.insert(id).second) return std::unexpected(ImageError::duplicate_resource(id));
        auto offset = qrb_payload_offset(data.size(), image.data.size(), resource_alignment);
        if (!offset) return std::unexpected(std::move(offset.error()));
        // Fills the gap up to the aligned start with zeros, so the payload appended next begins
        // exactly at the offset its entry records. After 10 bytes at alignment 16 this adds six
        // zeros. Nothing is padded after the last payload.
        data.resize(*offset, 0);
        data.insert(data.end(), image.data.begin(), image.data.end());

        // data_size fits: qrb_payload_offset checked offset + size against the u32 range.
        w.at(i * e.size_bytes)
            .put(e.resource_id, id)
            .put(e.codec, image.codec)
            .put(e.pixel_format, image.pixel_format)
            .put(e.alpha_mode, image.alpha_mode)
            .put(e.cache_policy, image.cache_policy)
            .put(e.width, image.width)
            .put(e.height, image.height)
            .put(e.stride, image.stride)
            .put(e.data_off, *offset)
            .put(e.data_size, image.data.size())
            .put(e.raw_size, image.raw_size)
            .put(e.content_hash, image.content_hash)
            .put(e.aux, image.aux);
    }
    // The puts above are not checked one by one; a value too wide for its field surfaces here, so
    // this must come before the table is moved into the container.
    if (auto written = w.finish(); !written) {
        return std::unexpected(ImageError::from_binary(binary::BinaryError::from_field_range(written.error())));
    }

    // Compiled vector drawings need the family's "vector" feature version.
    const bool has_vector = std::ranges::any_of(
        resources, [&](const ResourceRecord& r) { return r.second.codec == layouts.common.codec.vector; });
    // Just the minor version depends on the variant: write_member takes the major from the
    // family's own version.
    const std::uint16_t minor = format::version_minor(has_vector ? layouts.qrb.variants.vector : layouts.qrb.version);
    return write_member(minor, target_profile_id, content_id, std::move(table), resources.size(), std::move(data),
                        resource_alignment);
}

namespace {

// An entry without its resource_id and data_off (those bytes read as zero):
// what two copies of one resource must share, and what lets distinct
// resources share a payload.
std::string entry_key(std::span<const std::uint8_t> entry) {
    // The string serves as a hashable byte container, so embedded zeros are fine. The data_size
    // field stays in the key, hence two entries with equal keys have payloads of equal length; the
    // byte comparisons in merge_qrbs depend on that.
    const auto& e = format::layouts().qrb.resource_entry;
    std::string key(entry.begin(), entry.end());
    for (const format::RecordField* skipped : {&e.resource_id, &e.data_off}) {
        std::fill_n(key.begin() + skipped->offset, skipped->width, '\0');
    }
    return key;
}

// What the merge remembers of each id it has kept. Positions are stored instead of pointers
// because the merged table and data reallocate as they grow.
struct MergedEntry {
    std::size_t table_index;  // index of the entry in the merged table
    // Counts from the start of the merged data section, not of the member the entry came from.
    std::uint32_t data_off;
    std::uint32_t data_size;
};

// One member's table and data sections, after the structural checks.
struct MemberSections {
    // Both spans view the member's own bytes, so they are valid only as long as that member is.
    std::span<const std::uint8_t> table;
    std::span<const std::uint8_t> data;
    std::uint16_t version_minor = 0;
};

// Returns nullopt on any structural mismatch, which merge_qrbs reports as a malformed blob. Fields
// are dereferenced without a check of their own, so each size test has to stay ahead of the reads
// it covers.
std::optional<MemberSections> read_member(std::span<const std::uint8_t> member) {
    const format::Layouts& layouts = format::layouts();
    const auto& header = layouts.common.file_header;
    const auto& dir = layouts.common.section_directory_entry;
    if (member.size() < header.size_bytes) return std::nullopt;
    // The header fields lie inside the header, which the member holds.
    if (*binary::get_field<std::uint32_t>(member, 0, header.magic) != layouts.qrb.magic) return std::nullopt;
    MemberSections out;
    out.version_minor = *binary::get_field<std::uint16_t>(member, 0, header.version_minor);
    const std::uint16_t section_count = *binary::get_field<std::uint16_t>(member, 0, header.section_count);

    std::optional<std::span<const std::uint8_t>> table, data;
    for (std::uint64_t i = 0; i < section_count; ++i) {
        const std::uint64_t at = header.size_bytes + i * dir.size_bytes;
        // Testing the start first keeps the subtraction from wrapping when the directory runs past
        // the end of the member.
        if (at > member.size() || dir.size_bytes > member.size() - at) return std::nullopt;
        const auto base = static_cast<std::size_t>(at);
        const std::uint16_t type = *binary::get_field<std::uint16_t>(member, base, dir.type);
        // Widened to 64 bits so that the sum below cannot wrap: 0xFFFFFFF0 + 0x20 would come out
        // as 0x10 in 32 bits and pass the bounds test.
        const std::uint64_t offset = *binary::get_field<std::uint32_t>(member, base, dir.offset);
        const std::uint64_t size = *binary::get_field<std::uint32_t>(member, base, dir.size);
        if (offset + size > member.size()) return std::nullopt;
        const auto section = member.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
        // Sections of other types are skipped, and if a type occurs twice the later one is used.
        if (type == layouts.qrb.sections.res_table.type_id) table = section;
        else if (type == layouts.qrb.sections.res_data.type_id) data = section;
    }
    // An empty section still counts as present. The whole-entries rule lets the merge step through
    // the table without a short last entry.
    if (!table || !data || table->size() % layouts.qrb.resource_entry.size_bytes != 0) return std::nullopt;
    out.table = *table;
    out.data = *data;
    return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ImageError> merge_qrbs(std::span<const std::vector<std::uint8_t>> members,
                                                                std::uint32_t target_profile_id,
                                                                std::uint32_t resource_alignment) {
    if (members.empty()) return std::unexpected(ImageError::empty_resource_list());

    const format::QrbLayout& qrb = format::layouts().qrb;
    const auto& e = qrb.resource_entry;
    const std::size_t entry_size = e.size_bytes;
    // Starts at the family's own minor and rises to the highest among the members, so a blob
    // merged from one with vector drawings keeps the version they need.
    std::uint16_t minor = format::version_minor(qrb.version);

    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> data;
    std::size_t entry_count = 0;
    std::unordered_map<std::uint32_t, MergedEntry> by_id;
    // Entry key to the offsets of the payloads merged under it.
    std::unordered_map<std::string, std::vector<std::uint32_t>> payloads_by_key;

    for (const std::vector<std::uint8_t>& member : members) {
        auto sections = read_member(member);
        if (!sections) return std::unexpected(ImageError::malformed_qrb());
        minor = std::max(minor, sections->version_minor);

        for (std::size_t at = 0; at < sections->table.size(); at += entry_size) {
            const auto entry = sections->table.subspan(at, entry_size);
            // The entry lies inside the table, a whole number of entries long.
            const std::uint32_t id = *binary::get_field<std::uint32_t>(entry, 0, e.resource_id);
            const std::uint64_t off = *binary::get_field<std::uint32_t>(entry, 0, e.data_off);
            const std::uint32_t size = *binary::get_field<std::uint32_t>(entry, 0, e.data_size);
            // The offset is 64 bits wide, so the sum cannot wrap, and the bound is the member's
            // data section, not the whole member.
            if (off + size > sections->data.size()) return std::unexpected(ImageError::malformed_qrb());
            const auto payload = sections->data.subspan(static_cast<std::size_t>(off), size);
            std::string key = entry_key(entry);

            if (const auto found = by_id.find(id); found != by_id.end()) {
                const auto kept = std::span<const std::uint8_t>(table).subspan(found->second.table_index * entry_size,
                                                                               entry_size);
                // The kept entry holds a rewritten data_off, which entry_key blanks, so a
                // different position alone is no conflict. Keys are compared first: equal keys
                // mean equal sizes, which keeps the byte comparison inside the merged data.
                const bool same_bytes =
                    entry_key(kept) == key &&
                    std::equal(payload.begin(), payload.end(),
                               data.begin() + static_cast<std::ptrdiff_t>(found->second.data_off));
                if (!same_bytes) return std::unexpected(ImageError::merge_conflict(id));
                continue;
            }

            // A key seen for the first time gets an empty list here. The key is moved from, so it
            // must not be used after this point.
            std::vector<std::uint32_t>& candidates = payloads_by_key[std::move(key)];
            std::optional<std::uint32_t> shared;
            // Equal fields do not prove equal bytes, so the payloads themselves are compared. Two
            // entries that agree in every field but differ in content end up as two offsets under
            // one key.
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
                // Payloads are placed afresh with the alignment asked for now, whatever the
                // members were written with. A shared payload needs no such step, having been
                // placed here earlier.
                auto placed = qrb_payload_offset(data.size(), payload.size(), resource_alignment);
                if (!placed) return std::unexpected(std::move(placed.error()));
                new_off = *placed;
                data.resize(new_off, 0);
                data.insert(data.end(), payload.begin(), payload.end());
                candidates.push_back(new_off);
            }
            // The index is taken before the count rises, so it names the entry appended next: the
            // first gets 0 and starts at byte 0. The copy still carries the member's data_off
            // until the new one is written over it.
            const std::size_t index = entry_count++;
            table.insert(table.end(), entry.begin(), entry.end());
            // The offset fits its u32 field: qrb_payload_offset keeps it in range.
            (void)binary::put_field(table, index * entry_size, e.data_off, new_off);
            by_id.emplace(id, MergedEntry{index, new_off, size});
        }
    }
    // Members may all be well formed and yet have empty tables, which the check at the top does
    // not catch.
    if (entry_count == 0) return std::unexpected(ImageError::empty_resource_list());

    // Computed in a statement of its own, before data is moved into the call below. The padding
    // zeros between payloads count towards it, so the same resources merged with another alignment
    // can get another id.
    const std::uint32_t content_id = crc32::of(data);
    return write_member(minor, target_profile_id, content_id, std::move(table), entry_count, std::move(data),
                        resource_alignment);
}

}  // namespace qenc::image
