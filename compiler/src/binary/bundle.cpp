#include "binary/bundle.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "core/crc32.hpp"
#include "core/num.hpp"

namespace qenc::binary {

std::expected<std::uint64_t, BinaryError> read_header_field(const BundleMember& member,
                                                            const format::Structure& header,
                                                            std::string_view field) {
    if (member.data.size() < header.size) return std::unexpected(BinaryError::member_too_small(member.name));
    return read_field(member.data, header, field, member.name);
}

std::expected<std::vector<std::uint8_t>, BinaryError> build_bundle_with_name_hashes(
    const format::FormatSpec& spec, std::span<const BundleMember> members, std::uint16_t version_major,
    std::uint16_t version_minor, std::optional<std::span<const std::uint32_t>> name_hashes) {
    if (name_hashes && name_hashes->size() != members.size()) {
        return std::unexpected(BinaryError::invalid_name_hash_count());
    }
    if (members.empty()) return std::unexpected(BinaryError::empty_bundle());

    const format::FormatFamily& family = spec.family(format::kFamilyBundle);
    auto header_found = spec.common_structure("file_header");
    if (!header_found) return std::unexpected(BinaryError::from_format(std::move(header_found.error())));
    auto entry_found = family.structure("bundle_entry");
    if (!entry_found) return std::unexpected(BinaryError::from_format(std::move(entry_found.error())));
    auto alignment_found = family.enum_value("layout", "member_alignment");
    if (!alignment_found) return std::unexpected(BinaryError::from_format(std::move(alignment_found.error())));
    const format::Structure& header = **header_found;
    const format::Structure& entry = **entry_found;
    const std::uint64_t alignment = *alignment_found;

    // The first repeated pair is reported even when the profiles differ too,
    // so the profile set is judged only after every member was seen.
    std::set<std::uint32_t> profiles;
    std::set<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (const BundleMember& m : members) {
        auto profile = read_header_field(m, header, "target_profile_id");
        if (!profile) return std::unexpected(profile.error());
        auto id = num::checked_narrow<std::uint32_t>(*profile, "target_profile_id");
        if (!id) return std::unexpected(BinaryError::integer_range("field value", 32));
        profiles.insert(*id);
        if (!pairs.insert({m.kind, m.id}).second) {
            return std::unexpected(BinaryError::duplicate_bundle_member(m.kind, m.id));
        }
    }
    if (profiles.size() > 1) {
        return std::unexpected(BinaryError::mixed_profiles(std::vector<std::uint32_t>(profiles.begin(), profiles.end())));
    }
    const std::uint32_t profile_id = *profiles.begin();

    auto aligned = [&](std::uint64_t length) { return alignment > 1 ? num::align_up(length, alignment) : length; };

    // Lay the file out in 64 bits first: a file too long for total_size is
    // refused before any member is copied, with the same error the header
    // write would give.
    std::uint64_t length = std::uint64_t{header.size} + static_cast<std::uint64_t>(members.size()) * entry.size;
    std::vector<std::uint64_t> offsets;
    offsets.reserve(members.size());
    constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
    for (const BundleMember& m : members) {
        const std::uint64_t offset = aligned(length);
        offsets.push_back(offset);
        length = num::sat_add<std::uint64_t>(offset, m.data.size());
        if (length > kMaxSize) return std::unexpected(BinaryError::integer_range("field value", 32));
    }

    std::vector<std::uint8_t> file(static_cast<std::size_t>(length), 0);
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::copy(members[i].data.begin(), members[i].data.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(offsets[i]));
    }

    // The content id covers everything after the header while the entry table is still zero.
    const std::uint32_t content_id = crc32::of(std::span<const std::uint8_t>(file).subspan(header.size));

    auto put = [&](std::size_t base, const format::Structure& structure, std::string_view name,
                   std::uint64_t value) { return write_field(file, structure, base, name, value); };

    if (auto r = put(0, header, "magic", family.magic_u32()); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "version_major", version_major); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "version_minor", version_minor); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "total_size", file.size()); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "section_count", members.size()); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "target_profile_id", profile_id); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "content_id", content_id); !r) return std::unexpected(r.error());

    for (std::size_t i = 0; i < members.size(); ++i) {
        const BundleMember& m = members[i];
        const std::size_t base = header.size + i * entry.size;
        if (auto r = put(base, entry, "kind", m.kind); !r) return std::unexpected(r.error());
        if (auto r = put(base, entry, "id", m.id); !r) return std::unexpected(r.error());
        if (auto r = put(base, entry, "offset", offsets[i]); !r) return std::unexpected(r.error());
        if (auto r = put(base, entry, "size", m.data.size()); !r) return std::unexpected(r.error());
        auto member_content = read_header_field(m, header, "content_id");
        if (!member_content) return std::unexpected(member_content.error());
        if (auto r = put(base, entry, "content_id", *member_content); !r) return std::unexpected(r.error());
        const std::uint32_t name_hash = name_hashes ? (*name_hashes)[i] : crc32::of(m.name);
        if (auto r = put(base, entry, "name_hash", name_hash); !r) return std::unexpected(r.error());
    }

    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(file));
    if (auto r = put(0, header, "crc32", crc); !r) return std::unexpected(r.error());
    return file;
}

std::expected<std::vector<std::uint8_t>, BinaryError> build_bundle(const format::FormatSpec& spec,
                                                                   std::span<const BundleMember> members,
                                                                   std::uint16_t version_major,
                                                                   std::uint16_t version_minor) {
    return build_bundle_with_name_hashes(spec, members, version_major, version_minor, std::nullopt);
}

}  // namespace qenc::binary
