#pragma once
// Reading a QENB bundle back from disk and checking it strictly: first what
// its readers rely on (size, magic, checksum, entry table and member bounds),
// then every other field as the bundle writer fills it (version, total size,
// flags, target profile, content ids, reserved fields, member kinds and
// magics, unique kind and id, member placement and zero padding). Only the
// name hashes stay unchecked: the member names they hash are not in the file.
// Every read of the untrusted bytes is bounds-checked first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "binary/container.hpp"
#include "core/files.hpp"

namespace qenc::binary {

struct VerifiedMember {
    std::uint16_t kind = 0;  // member_kind value of the bundle family
    std::uint16_t id = 0;
    std::uint32_t content_id = 0;
    std::uint32_t name_hash = 0;
    std::vector<std::uint8_t> data;  // a copy of the member's bytes

    bool operator==(const VerifiedMember&) const = default;
};

struct VerifiedBundle {
    std::uint16_t version_major = 0;
    std::uint16_t version_minor = 0;
    std::vector<VerifiedMember> members;  // entry-table order

    bool operator==(const VerifiedBundle&) const = default;
};

// Reads and checks the bundle at `path` (a stream too, where `streams`
// allows one). Messages start with the path, except "truncated binary at
// offset {}" and the format table's own errors; an unreadable file is Io
// ("{path}: {why}", as files::read_file_bytes says it). Sizes, offsets,
// magics and codes come from format::layouts().
std::expected<VerifiedBundle, BinaryError> verify_bundle(const std::filesystem::path& path,
                                                         files::Streams streams = files::Streams::Refused);

// The same checks on bytes already in memory; `path` only names the file in
// messages.
std::expected<VerifiedBundle, BinaryError> verify_bundle_bytes(const std::filesystem::path& path,
                                                               std::span<const std::uint8_t> bytes);

// Checks a member file (scene binary, resource blob, font binary, component
// descriptor, requirements record) against its own file header: the total
// size it records must be the file's length and the CRC-32 it records that
// of the bytes. A file too short for a header is MemberTooSmall naming
// `path`; a disagreement is DamagedMember ("{path}: damaged member: ...").
std::expected<void, BinaryError> verify_member_bytes(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes);

}  // namespace qenc::binary
