#pragma once
// The member container frame (file header, section directory, aligned
// payloads, CRC-32) shared by every sectioned member writer, the field
// writer and reader all binary records go through, the classification of a
// member file by its magic, and the error shared with the bundle writer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binary/record.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "format/spec.hpp"

namespace qenc::binary {

// One section as a member writer hands it to build_container. The payload
// is `data`, then `borrowed` (bytes the caller keeps alive during the call,
// copied straight into the file rather than into `data` first), then
// `zero_tail` zero bytes.
struct ContainerSection {
    std::vector<std::uint8_t> data;  // payload, or its head when more follows
    std::size_t alignment = 4;       // power of two, at least 4
    std::uint32_t count = 0;         // records in the payload
    std::uint16_t section_type = 0;  // type id, unique within one container
    bool required = false;           // marks the entry with section_flag.required
    std::span<const std::uint8_t> borrowed;
    std::size_t zero_tail = 0;

    // The payload length: the entry's size.
    std::uint64_t size() const noexcept {
        return std::uint64_t{data.size()} + std::uint64_t{borrowed.size()} + std::uint64_t{zero_tail};
    }
};

enum class BinaryErrorKind {
    Format,
    IntegerRange,
    DuplicateSection,
    InvalidAlignment,
    ContainerTooLarge,
    EmptyBundle,
    MemberTooSmall,
    UnknownMemberMagic,
    Requirements,
    DuplicateBundleMember,
    MixedProfiles,
    InvalidNameHashCount,
    Io,
    TruncatedBinary,
    InvalidBundle,
    DamagedMember,
};

// Error of the container writer, the member classifier, the bundle writer
// and the bundle reader. Only the payload fields of the error's kind are
// meaningful; no kind has an underlying cause (`cause` stays empty).
struct BinaryError : ModuleError<BinaryErrorKind>, FromLowerLayers<BinaryError> {
    using ModuleError::ModuleError;

    std::optional<format::FormatError> format;  // Format
    std::string what;                           // IntegerRange: what did not fit
    std::uint8_t bits = 0;                      // IntegerRange
    std::uint16_t section_type = 0;             // DuplicateSection
    std::string member_name;                    // MemberTooSmall, UnknownMemberMagic
    std::uint32_t magic = 0;                    // UnknownMemberMagic
    std::string requirements_message;           // Requirements
    std::uint16_t member_kind = 0;              // DuplicateBundleMember
    std::uint16_t member_id = 0;                // DuplicateBundleMember
    std::vector<std::uint32_t> profile_ids;     // MixedProfiles, ascending
    std::filesystem::path path;                 // Io, InvalidBundle, DamagedMember
    std::optional<files::IoError> io;           // Io
    std::uint64_t offset = 0;                   // TruncatedBinary

    // IntegerRange for a value the record field writer refused.
    static BinaryError from_field_range(const FieldRangeError& error);
    static BinaryError integer_range(std::string_view what, std::uint8_t bits);
    static BinaryError duplicate_section(std::uint16_t section_type);
    static BinaryError invalid_alignment();
    static BinaryError container_too_large();
    static BinaryError empty_bundle();
    static BinaryError member_too_small(std::string_view member_name);
    static BinaryError unknown_member_magic(std::string_view member_name, std::uint32_t magic);
    static BinaryError requirements(std::string_view message);
    static BinaryError duplicate_bundle_member(std::uint16_t kind, std::uint16_t id);
    static BinaryError mixed_profiles(std::vector<std::uint32_t> profile_ids);
    static BinaryError invalid_name_hash_count();
    // "{path}: {why}": the read's own text ("not a regular file", the
    // operating system's text of its error, ...).
    static BinaryError io_error(const std::filesystem::path& path, files::IoError source);
    // "truncated binary at offset {offset}".
    static BinaryError truncated_binary(std::uint64_t offset);
    // "{path}: {problem}".
    static BinaryError invalid_bundle(const std::filesystem::path& path, std::string_view problem);
    // "{path}: damaged member: {problem}": a member file whose bytes disagree
    // with its own header.
    static BinaryError damaged_member(const std::filesystem::path& path, std::string_view problem);

    // The variant name followed by its payload, e.g. `DuplicateSection(7)`,
    // `DuplicateBundleMember { kind: 1, id: 0 }`.
    std::string debug() const;
};

// The field writer and reader by name, for callers that hold a Structure
// rather than a typed view; both go through the record field writer and
// reader of binary/record.hpp.
//
// Writes the bit pattern `value` little-endian into the named field of the
// record that starts at `base` in `buffer`. A value wider than the field is
// refused (IntegerRange, "field value"); a field wider than 8 bytes (an
// opaque run) takes the value zero-extended. A field that does not lie inside
// the buffer is refused as MemberTooSmall naming "record buffer", so nothing
// is ever written out of bounds.
std::expected<void, BinaryError> write_field(std::span<std::uint8_t> buffer, const format::Structure& structure,
                                             std::size_t base, std::string_view field, std::uint64_t value);

// Reads the named field of the record at the start of `bytes`, zero-extended
// to 64 bits. An unknown field gives Format. Bytes too short to hold the
// field give MemberTooSmall with `member_name` (the records read this way are
// member headers), and nothing past the end of `bytes` is read. An opaque
// field wider than 8 bytes whose upper bytes are not zero gives IntegerRange
// (64 bits).
std::expected<std::uint64_t, BinaryError> read_field(std::span<const std::uint8_t> bytes,
                                                     const format::Structure& structure, std::string_view field,
                                                     std::string_view member_name = "member");

// Builds one complete member file: header, directory in the caller's section
// order, zero-filled alignment gaps, payloads, CRC-32 over the whole file.
// Layouts and flag codes come from the format table's common views.
std::expected<std::vector<std::uint8_t>, BinaryError> build_container(std::uint32_t magic, std::uint16_t version_major,
                                                                      std::uint16_t version_minor,
                                                                      std::uint32_t target_profile_id,
                                                                      std::uint32_t content_id,
                                                                      std::span<const ContainerSection> sections,
                                                                      bool debug);

// The `member_kind` value of a member file, decided by its magic alone.
// `member_name` is used only in messages.
std::expected<std::uint16_t, BinaryError> classify_member(std::string_view member_name,
                                                          std::span<const std::uint8_t> bytes);

}  // namespace qenc::binary
