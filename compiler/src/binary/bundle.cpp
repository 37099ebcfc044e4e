/*
 * Assembles resource blobs into one bundle: a header, an entry table, then the members' bytes at
 * aligned offsets. BundleMemberList::add classifies and numbers the blobs;
 * build_bundle_with_name_hashes checks the set, computes the layout, copies the data and fills in
 * the fields. The order of the last steps matters, since the content id is taken over a zero entry
 * table and the file CRC over the finished one. Each member must itself begin with the common file
 * header, from which its profile and content id are read.
 */
#include "binary/bundle.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "core/crc32.hpp"
#include "core/num.hpp"

namespace qenc::binary {

// Each kind has its own id counter, so members of different kinds may share an id and only the
// pair of kind and id is unique. `shown_as` changes just the name given to the classifier; the
// member keeps `name`.
std::expected<void, BinaryError> BundleMemberList::add(std::string name, std::vector<std::uint8_t> data,
                                                       std::string_view shown_as) {
    auto kind = classify_member(shown_as.empty() ? std::string_view(name) : shown_as, data);
    if (!kind) return std::unexpected(std::move(kind.error()));
    std::uint32_t& next = next_id_[*kind];
    // The counter is wider than the id, so it can stand at 65536 once id 65535 is given out, where
    // a 16-bit one would wrap to 0 and repeat ids. A refused member leaves the list and the
    // counter unchanged.
    if (next > std::numeric_limits<std::uint16_t>::max()) return std::unexpected(BinaryError::integer_range("member id", 16));
    members.push_back(BundleMember{std::move(name), std::move(data), *kind, static_cast<std::uint16_t>(next++)});
    return {};
}

std::expected<std::uint32_t, BinaryError> read_header_field(const BundleMember& member,
                                                            const format::RecordField& field) {
    const auto value = get_field<std::uint32_t>(member.data, 0, field);
    // A blob shorter than the whole header is refused even when the requested field alone would
    // fit in it.
    if (member.data.size() < format::layouts().common.file_header.size_bytes || !value) {
        return std::unexpected(BinaryError::member_too_small(member.name));
    }
    return *value;
}

std::expected<std::vector<std::uint8_t>, BinaryError> build_bundle_with_name_hashes(
    std::span<const BundleMember> members, std::uint16_t version_major, std::uint16_t version_minor,
    std::optional<std::span<const std::uint32_t>> name_hashes) {
    // Hashes pair with members by position, so the counts must agree before they are indexed
    // below.
    if (name_hashes && name_hashes->size() != members.size()) {
        return std::unexpected(BinaryError::invalid_name_hash_count());
    }
    // This also guarantees that `profiles` has an element when its begin() is dereferenced.
    if (members.empty()) return std::unexpected(BinaryError::empty_bundle());

    const format::Layouts& layouts = format::layouts();
    const auto& header = layouts.common.file_header;
    const auto& entry = layouts.bundle.bundle_entry;
    const std::uint64_t alignment = layouts.bundle.layout.member_alignment;

    // The first repeated pair is reported even when the profiles differ too,
    // so the profile set is judged only after every member was seen.
    std::set<std::uint32_t> profiles;
    std::set<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (const BundleMember& m : members) {
        auto profile = read_header_field(m, header.target_profile_id);
        if (!profile) return std::unexpected(profile.error());
        profiles.insert(*profile);
        if (!pairs.insert({m.kind, m.id}).second) {
            return std::unexpected(BinaryError::duplicate_bundle_member(m.kind, m.id));
        }
    }
    if (profiles.size() > 1) {
        return std::unexpected(BinaryError::mixed_profiles(std::vector<std::uint32_t>(profiles.begin(), profiles.end())));
    }
    const std::uint32_t profile_id = *profiles.begin();

    // With an alignment of 4, a length of 61 becomes 64 and 64 stays; an alignment of 0 or 1
    // leaves no gaps.
    auto aligned = [&](std::uint64_t length) { return alignment > 1 ? num::align_up(length, alignment) : length; };

    // Lay the file out in 64 bits first: a file too long for total_size is
    // refused before any member is copied, with the same error the header
    // write would give.
    const std::uint64_t table_end =
        std::uint64_t{header.size_bytes} + static_cast<std::uint64_t>(members.size()) * entry.size_bytes;
    std::uint64_t length = table_end;
    std::vector<std::uint64_t> offsets;
    offsets.reserve(members.size());
    constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
    for (const BundleMember& m : members) {
        const std::uint64_t offset = aligned(length);
        offsets.push_back(offset);
        // Saturating addition holds an overflow at the top of the range, where the size check
        // catches it instead of seeing a small wrapped sum.
        length = num::sat_add<std::uint64_t>(offset, m.data.size());
        if (length > kMaxSize) return std::unexpected(BinaryError::integer_range("field value", 32));
    }

    // The file grows in order: header and entry table (written below), then
    // per member its zero alignment gap and its bytes, so no byte is
    // zero-filled first and overwritten after.
    std::vector<std::uint8_t> file;
    file.reserve(static_cast<std::size_t>(length));
    file.resize(static_cast<std::size_t>(table_end));
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Growing to the offset fills the gap with zeros. Offsets never lie below the current end,
        // so this cannot cut off bytes already copied.
        file.resize(static_cast<std::size_t>(offsets[i]));
        file.insert(file.end(), members[i].data.begin(), members[i].data.end());
    }

    // The content id covers everything after the header while the entry table is still zero.
    const std::uint32_t content_id =
        crc32::of(std::span<const std::uint8_t>(file).subspan(header.size_bytes));

    // The crc32 field is left out of this chain and stays zero until the last step.
    RecordWriter w(file);
    w.at(0)
        .put(header.magic, layouts.bundle.magic)
        .put(header.version_major, version_major)
        .put(header.version_minor, version_minor)
        .put(header.total_size, file.size())
        .put(header.section_count, members.size())
        .put(header.target_profile_id, profile_id)
        .put(header.content_id, content_id);
    if (auto written = w.finish(); !written) return std::unexpected(BinaryError::from_field_range(written.error()));

    for (std::size_t i = 0; i < members.size(); ++i) {
        const BundleMember& m = members[i];
        // The entry repeats the content id stored in the member's own header instead of hashing
        // its bytes again.
        auto member_content = read_header_field(m, header.content_id);
        if (!member_content) return std::unexpected(member_content.error());
        const std::uint32_t name_hash = name_hashes ? (*name_hashes)[i] : crc32::of(m.name);
        // Entries follow the header without gaps: with a 32-byte header and 24-byte entries, entry
        // 2 would start at 32 + 2 * 24 = 80.
        w.at(header.size_bytes + i * entry.size_bytes)
            .put(entry.kind, m.kind)
            .put(entry.id, m.id)
            .put(entry.offset, offsets[i])
            .put(entry.size, m.data.size())
            .put(entry.content_id, *member_content)
            .put(entry.name_hash, name_hash);
        if (auto written = w.finish(); !written) {
            return std::unexpected(BinaryError::from_field_range(written.error()));
        }
    }

    // Taken last, over the whole file with its own field still zero, so a check must treat that
    // field as zero too. Changing a byte after this point would make the value stale.
    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(file));
    if (auto r = put_field(file, 0, header.crc32, crc); !r) {
        return std::unexpected(BinaryError::from_field_range(r.error()));
    }
    return file;
}

std::expected<std::vector<std::uint8_t>, BinaryError> build_bundle(std::span<const BundleMember> members,
                                                                   std::uint16_t version_major,
                                                                   std::uint16_t version_minor) {
    return build_bundle_with_name_hashes(members, version_major, version_minor, std::nullopt);
}

}  // namespace qenc::binary
