#include "binary/verify.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "binary/reader.hpp"
#include "core/files.hpp"

namespace qenc::binary {

namespace {

// Fixed places of this reader; only the header size, the entry size and the
// crc32 field come from the format table.
constexpr std::uint64_t kMagicOffset = 0;
constexpr std::uint64_t kVersionMajorOffset = 4;
constexpr std::uint64_t kVersionMinorOffset = 6;
constexpr std::uint64_t kMemberCountOffset = 16;
constexpr std::uint64_t kEntryKind = 0;
constexpr std::uint64_t kEntryId = 2;
constexpr std::uint64_t kEntryOffset = 4;
constexpr std::uint64_t kEntrySize = 8;
constexpr std::uint64_t kEntryContentId = 12;
constexpr std::uint64_t kEntryNameHash = 16;

}  // namespace

std::expected<VerifiedBundle, BinaryError> verify_bundle(const std::filesystem::path& path,
                                                         const format::FormatSpec& spec) {
    auto bytes = files::read_file_bytes(path, kMaxBinaryFileBytes);
    if (!bytes) return std::unexpected(BinaryError::io_error(path, std::move(bytes.error())));
    return verify_bundle_bytes(path, *bytes, spec);
}

std::expected<VerifiedBundle, BinaryError> verify_bundle_bytes(const std::filesystem::path& path,
                                                               std::span<const std::uint8_t> bytes,
                                                               const format::FormatSpec& spec) {
    const format::FormatFamily& family = spec.family(format::kFamilyBundle);
    auto entry_found = family.structure("bundle_entry");
    if (!entry_found) return std::unexpected(BinaryError::from_format(entry_found.error()));
    auto header_found = spec.common_structure("file_header");
    if (!header_found) return std::unexpected(BinaryError::from_format(header_found.error()));
    const std::uint64_t header_size = (*header_found)->size;
    const std::uint64_t entry_size = (*entry_found)->size;
    const std::uint64_t length = bytes.size();

    if (length < header_size) {
        return std::unexpected(BinaryError::invalid_bundle(path, "too small for a QENB header"));
    }

    auto magic = read_u32_le(bytes, kMagicOffset);
    if (!magic) return std::unexpected(std::move(magic.error()));
    if (*magic != family.magic_u32()) return std::unexpected(BinaryError::invalid_bundle(path, "not a QENB bundle"));

    auto crc_field = (*header_found)->field("crc32");
    if (!crc_field) return std::unexpected(BinaryError::from_format(crc_field.error()));
    const std::uint64_t crc_offset = (*crc_field)->offset;
    const std::uint64_t crc_width = (*crc_field)->byte_size();
    auto stored_crc = read_u32_le(bytes, crc_offset);
    if (!stored_crc) return std::unexpected(std::move(stored_crc.error()));
    if (crc32_with_zeroed_range(bytes, crc_offset, crc_width) != *stored_crc) {
        return std::unexpected(BinaryError::invalid_bundle(path, "crc32 mismatch"));
    }

    VerifiedBundle out;
    auto major = read_u16_le(bytes, kVersionMajorOffset);
    if (!major) return std::unexpected(std::move(major.error()));
    auto minor = read_u16_le(bytes, kVersionMinorOffset);
    if (!minor) return std::unexpected(std::move(minor.error()));
    auto count = read_u16_le(bytes, kMemberCountOffset);
    if (!count) return std::unexpected(std::move(count.error()));
    out.version_major = *major;
    out.version_minor = *minor;

    // Header and entry sizes are u32 and the count u16, so the product fits 64 bits.
    if (header_size + std::uint64_t{*count} * entry_size > length) {
        return std::unexpected(BinaryError::invalid_bundle(path, "entry table is out of bounds"));
    }

    out.members.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t base = header_size + i * entry_size;
        auto kind = read_u16_le(bytes, base + kEntryKind);
        if (!kind) return std::unexpected(std::move(kind.error()));
        auto id = read_u16_le(bytes, base + kEntryId);
        if (!id) return std::unexpected(std::move(id.error()));
        auto offset = read_u32_le(bytes, base + kEntryOffset);
        if (!offset) return std::unexpected(std::move(offset.error()));
        auto size = read_u32_le(bytes, base + kEntrySize);
        if (!size) return std::unexpected(std::move(size.error()));
        // Two u32 values: their sum cannot overflow 64 bits.
        const std::uint64_t end = std::uint64_t{*offset} + std::uint64_t{*size};
        if (end > length) {
            return std::unexpected(BinaryError::invalid_bundle(path, fmt::format("member {} is out of bounds", i)));
        }
        auto content_id = read_u32_le(bytes, base + kEntryContentId);
        if (!content_id) return std::unexpected(std::move(content_id.error()));
        auto name_hash = read_u32_le(bytes, base + kEntryNameHash);
        if (!name_hash) return std::unexpected(std::move(name_hash.error()));

        const auto member = bytes.subspan(static_cast<std::size_t>(*offset), static_cast<std::size_t>(*size));
        out.members.push_back(VerifiedMember{*kind, *id, *content_id, *name_hash,
                                             std::vector<std::uint8_t>(member.begin(), member.end())});
    }
    return out;
}

}  // namespace qenc::binary
