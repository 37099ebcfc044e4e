/*
 * Builds a complete member file from a list of sections, writes and reads single record fields by
 * name, and finds a file's member kind from its magic. Failures come back as a BinaryError, whose
 * factories pair a message from one table with typed payload fields. build_container checks the
 * sections, works out their offsets, writes the header and directory, appends the payloads at
 * those offsets and fills in the checksum last, because it covers all the other bytes. The by-name
 * functions share the range and bounds checks of the typed writer.
 */
#include "binary/container.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

#include "core/bytes.hpp"
#include "core/crc32.hpp"
#include "core/error_table.hpp"
#include "core/files.hpp"
#include "core/num.hpp"
#include "unicode/text.hpp"

namespace qenc::binary {

namespace {

using K = BinaryErrorKind;

// Placeholders are filled in the order the factories below pass their arguments, so a text and its
// factory must change together. Section type 7, for example, prints as 0x0007 here but as plain 7
// in debug().
constexpr std::array<ErrorRow<K>, 16> kRows{{
    {K::Format, ""},
    {K::IntegerRange, "{} must fit in {} bits"},
    {K::DuplicateSection, "section data must be uniquely typed; duplicate section 0x{:04x}"},
    {K::InvalidAlignment, "section alignment must be a power of two and at least 4"},
    {K::ContainerTooLarge, "container size exceeds u32"},
    {K::EmptyBundle, "bundle requires at least one member"},
    {K::MemberTooSmall, "{}: too small for a container header"},
    {K::UnknownMemberMagic, "{}: unknown container magic 0x{:08x}"},
    {K::Requirements, "invalid requirements member: {}"},
    {K::DuplicateBundleMember, "duplicate bundle member kind={} id={}"},
    {K::MixedProfiles, "members target different profiles: {}"},
    {K::InvalidNameHashCount, "bundle name hash count does not match member count"},
    {K::Io, "{}: {}"},
    {K::TruncatedBinary, "truncated binary at offset {}"},
    {K::InvalidBundle, "{}: {}"},
    {K::DamagedMember, "{}: damaged member: {}"},
}};

using Errors = ErrorTable<BinaryError, kRows>;
using E = BinaryError;

// The profile id list as messages show it: [3, 7].
std::string decimal_list(const std::vector<std::uint32_t>& ids) {
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

// A field found by name, as the record field writer and reader take it. The
// by-name forms deal in bit patterns, so the field counts as unsigned.
format::RecordField typed(const format::Field& field) {
    // The `false` is the signedness: a one-byte field holding 0xFF reads back as 255, not -1.
    return format::RecordField{field.name, field.offset, field.byte_size(), false};
}

}  // namespace

BinaryError BinaryError::from_field_range(const FieldRangeError& error) {
    // Only the width survives the conversion; the field's name and the refused value are dropped.
    // A two-byte field gives "field value must fit in 16 bits".
    return integer_range("field value", static_cast<std::uint8_t>(error.bits));
}

BinaryError BinaryError::integer_range(std::string_view what, std::uint8_t bits) {
    // The payload owns a copy of `what`, since the view may not live as long as the error.
    return Errors::make<K::IntegerRange>(what, bits).with(&E::what, std::string(what)).with(&E::bits, bits);
}

BinaryError BinaryError::duplicate_section(std::uint16_t section_type) {
    return Errors::make<K::DuplicateSection>(section_type).with(&E::section_type, section_type);
}

BinaryError BinaryError::invalid_alignment() { return Errors::make<K::InvalidAlignment>(); }

BinaryError BinaryError::container_too_large() { return Errors::make<K::ContainerTooLarge>(); }

BinaryError BinaryError::empty_bundle() { return Errors::make<K::EmptyBundle>(); }

BinaryError BinaryError::member_too_small(std::string_view member_name) {
    return Errors::make<K::MemberTooSmall>(member_name).with(&E::member_name, std::string(member_name));
}

BinaryError BinaryError::unknown_member_magic(std::string_view member_name, std::uint32_t magic) {
    return Errors::make<K::UnknownMemberMagic>(member_name, magic)
        .with(&E::member_name, std::string(member_name))
        .with(&E::magic, magic);
}

BinaryError BinaryError::requirements(std::string_view message) {
    return Errors::make<K::Requirements>(message).with(&E::requirements_message, std::string(message));
}

BinaryError BinaryError::duplicate_bundle_member(std::uint16_t kind, std::uint16_t id) {
    return Errors::make<K::DuplicateBundleMember>(kind, id).with(&E::member_kind, kind).with(&E::member_id, id);
}

BinaryError BinaryError::mixed_profiles(std::vector<std::uint32_t> profile_ids) {
    // The list is formatted before it is moved into the payload: the object a member function is
    // called on is evaluated before that call's arguments.
    return Errors::make<K::MixedProfiles>(decimal_list(profile_ids)).with(&E::profile_ids, std::move(profile_ids));
}

BinaryError BinaryError::invalid_name_hash_count() { return Errors::make<K::InvalidNameHashCount>(); }

BinaryError BinaryError::io_error(const std::filesystem::path& path, files::IoError source) {
    // `source` is moved only in the last step, after its message has gone into the text.
    return Errors::make<K::Io>(path.string(), source.message)
        .with(&E::path, path)
        .with(&E::io, std::move(source));
}

BinaryError BinaryError::truncated_binary(std::uint64_t offset) {
    return Errors::make<K::TruncatedBinary>(offset).with(&E::offset, offset);
}

BinaryError BinaryError::invalid_bundle(const std::filesystem::path& path, std::string_view problem) {
    // `problem` has no payload field of its own and lives on only inside the message, which is why
    // debug() quotes the whole message for this kind and for DamagedMember.
    return Errors::make<K::InvalidBundle>(files::display_path(path), problem).with(&E::path, path);
}

BinaryError BinaryError::damaged_member(const std::filesystem::path& path, std::string_view problem) {
    return Errors::make<K::DamagedMember>(files::display_path(path), problem).with(&E::path, path);
}

std::string BinaryError::debug() const {
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a kind added without a case. The return after the switch serves values outside the enum.
    switch (kind) {
        case BinaryErrorKind::Format:
            return fmt::format("Format({})", format ? format->debug() : std::string());
        case BinaryErrorKind::IntegerRange:
            return fmt::format("IntegerRange({}, {})", text::quoted(what), bits);
        case BinaryErrorKind::DuplicateSection:
            return fmt::format("DuplicateSection({})", section_type);
        case BinaryErrorKind::InvalidAlignment:
            return "InvalidAlignment";
        case BinaryErrorKind::ContainerTooLarge:
            return "ContainerTooLarge";
        case BinaryErrorKind::EmptyBundle:
            return "EmptyBundle";
        case BinaryErrorKind::MemberTooSmall:
            return fmt::format("MemberTooSmall({})", text::quoted(member_name));
        case BinaryErrorKind::UnknownMemberMagic:
            return fmt::format("UnknownMemberMagic({}, {})", text::quoted(member_name), magic);
        case BinaryErrorKind::Requirements:
            return fmt::format("Requirements({})", text::quoted(requirements_message));
        case BinaryErrorKind::DuplicateBundleMember:
            // Doubled braces are fmt's escape for literal ones.
            return fmt::format("DuplicateBundleMember {{ kind: {}, id: {} }}", member_kind, member_id);
        case BinaryErrorKind::MixedProfiles:
            return fmt::format("MixedProfiles({})", decimal_list(profile_ids));
        case BinaryErrorKind::InvalidNameHashCount:
            return "InvalidNameHashCount";
        case BinaryErrorKind::Io:
            return fmt::format("Io({})", text::quoted(path.string()));
        case BinaryErrorKind::TruncatedBinary:
            return fmt::format("TruncatedBinary({})", offset);
        case BinaryErrorKind::InvalidBundle:
            return fmt::format("InvalidBundle({})", text::quoted(message));
        case BinaryErrorKind::DamagedMember:
            return fmt::format("DamagedMember({})", text::quoted(message));
    }
    return "BinaryError";
}

std::expected<void, BinaryError> write_field(std::span<std::uint8_t> buffer, const format::Structure& structure,
                                             std::size_t base, std::string_view field, std::uint64_t value) {
    auto found = structure.field(field);
    if (!found) return std::unexpected(BinaryError::from_format(std::move(found.error())));
    const format::RecordField f = typed(**found);
    // A u64 is refused only by a field narrower than 8 bytes, so the width reported here is at
    // most 56 bits and fits the u8 parameter. 0x1FF for a one-byte field reports 8 bits.
    if (!fits_field(f, value)) return std::unexpected(BinaryError::integer_range("field value", 8u * f.width));
    // Tested here because put_field stops the process for a field outside the buffer, while
    // callers of this function get an ordinary error.
    if (!field_inside(buffer.size(), base, f)) return std::unexpected(BinaryError::member_too_small("record buffer"));
    // Checked above, so the writer cannot refuse it.
    (void)put_field(buffer, base, f, value);
    return {};
}

std::expected<std::uint64_t, BinaryError> read_field(std::span<const std::uint8_t> bytes,
                                                     const format::Structure& structure, std::string_view field,
                                                     std::string_view member_name) {
    auto found = structure.field(field);
    if (!found) return std::unexpected(BinaryError::from_format(std::move(found.error())));
    const format::RecordField f = typed(**found);
    // The unchecked dereferences and the subspan below all rely on this test.
    if (!field_inside(bytes.size(), 0, f)) return std::unexpected(BinaryError::member_too_small(member_name));
    // The optional cannot be empty: the field lies inside the bytes, and a u64 holds any unsigned
    // field of up to 8 bytes.
    if (f.width <= 8) return *get_field<std::uint64_t>(bytes, 0, f);
    // An opaque run: its low eight bytes, when every byte above them is zero.
    const auto above = bytes.subspan(f.offset + 8, f.width - 8);
    // For a 32-byte field this scans the last 24 bytes; a single nonzero one means the value needs
    // more than 64 bits.
    if (std::any_of(above.begin(), above.end(), [](std::uint8_t b) { return b != 0; })) {
        return std::unexpected(BinaryError::integer_range("field value", 64));
    }
    return *bytes::read_le_n(bytes, f.offset, 8);
}

// Returns either a finished file or an error, never a partial file. The layout loop fixes every
// offset before any byte is written, and the append loop must then produce exactly those sizes. An
// empty section list is accepted and gives a header alone.
std::expected<std::vector<std::uint8_t>, BinaryError> build_container(std::uint32_t magic, std::uint16_t version_major,
                                                                      std::uint16_t version_minor,
                                                                      std::uint32_t target_profile_id,
                                                                      std::uint32_t content_id,
                                                                      std::span<const ContainerSection> sections,
                                                                      bool debug) {
    const format::CommonLayout& common = format::layouts().common;
    const auto& header = common.file_header;
    const auto& entry = common.section_directory_entry;

    // Each section is checked completely before the next, so a section that is
    // both misaligned and a duplicate reports its alignment.
    std::set<std::uint16_t> seen_types;
    for (const ContainerSection& s : sections) {
        // A power of two has one set bit, so clearing its lowest set bit leaves zero: 8 & 7 is 0,
        // but 12 & 11 is 8. Zero would pass that test and is caught by the lower limit.
        if (s.alignment < 4 || (s.alignment & (s.alignment - 1)) != 0) {
            return std::unexpected(BinaryError::invalid_alignment());
        }
        if (!seen_types.insert(s.section_type).second) {
            return std::unexpected(BinaryError::duplicate_section(s.section_type));
        }
    }

    // Layout in 64 bits; any step past u32 means the file cannot describe itself.
    constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t cursor = 0;
    {
        // 32 + 16 n cannot overflow u64 for any count a span can hold, but the
        // product is still checked rather than assumed.
        std::uint64_t directory = 0;
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(sections.size()), std::uint64_t{entry.size_bytes},
                                   &directory) ||
            __builtin_add_overflow(std::uint64_t{header.size_bytes}, directory, &cursor)) {
            return std::unexpected(BinaryError::container_too_large());
        }
    }
    // Saved before the cursor moves on, because the buffer is first sized to hold the header and
    // directory only.
    const std::uint64_t directory_end = cursor;
    std::vector<std::uint64_t> offsets;
    offsets.reserve(sections.size());
    for (const ContainerSection& s : sections) {
        // With two sections the directory ends at 64. A first section of 10 bytes aligned to 4
        // takes 64 to 74, and a second aligned to 16 then starts at 80, leaving a gap of 6 bytes.
        const std::uint64_t offset = num::align_up(cursor, s.alignment);
        std::uint64_t end = 0;
        // An offset below the cursor means that rounding up wrapped around. A file of exactly
        // 0xFFFFFFFF bytes still passes, one byte more does not.
        if (offset < cursor || __builtin_add_overflow(offset, s.size(), &end) || end > kMaxSize) {
            return std::unexpected(BinaryError::container_too_large());
        }
        offsets.push_back(offset);
        cursor = end;
    }
    if (cursor > kMaxSize) return std::unexpected(BinaryError::container_too_large());
    const std::uint64_t total_size = cursor;

    // The file grows in order: header and directory (zero where no field is
    // written), then per section its zero alignment gap and its payload, so
    // no byte is zero-filled first and overwritten after.
    std::vector<std::uint8_t> file;
    // Reserving the final size up front keeps the later resize and insert calls from reallocating
    // and copying the file.
    file.reserve(static_cast<std::size_t>(total_size));
    file.resize(static_cast<std::size_t>(directory_end));

    // The writer's span covers just the bytes present now, so it must be created after the resize,
    // and its puts may reach only the header and directory.
    RecordWriter w(file);
    // The checksum field is not written here and stays zero until the end. Sizes and counts go in
    // as wide integers, so one too large for its field is refused rather than cut.
    w.at(0)
        .put(header.magic, magic)
        .put(header.version_major, version_major)
        .put(header.version_minor, version_minor)
        .put(header.total_size, total_size)
        .put(header.section_count, sections.size())
        .put(header.header_flags, debug ? common.header_flag.debug : 0u)
        .put(header.target_profile_id, target_profile_id)
        .put(header.content_id, content_id);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ContainerSection& s = sections[i];
        // Fits: the directory lies inside a file whose size was checked against u32.
        w.at(header.size_bytes + i * entry.size_bytes)
            .put(entry.type, s.section_type)
            .put(entry.flags, s.required ? common.section_flag.required : 0u)
            .put(entry.offset, offsets[i])
            .put(entry.size, s.size())
            .put(entry.count, s.count);
    }
    // One check covers the header and all entries, since the writer keeps the first refused value
    // and skips every later put.
    if (auto written = w.finish(); !written) return std::unexpected(BinaryError::from_field_range(written.error()));

    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ContainerSection& s = sections[i];
        // The new bytes are zero and form the alignment gap. The file ends where the previous
        // section ended, which is never past this offset, so the resize cannot drop payload bytes.
        file.resize(static_cast<std::size_t>(offsets[i]));
        // These three parts must add up to s.size(), which the offsets and the directory entry
        // were computed from. A part added here but not there would shift the payload away from
        // its recorded place.
        file.insert(file.end(), s.data.begin(), s.data.end());
        file.insert(file.end(), s.borrowed.begin(), s.borrowed.end());
        file.resize(file.size() + s.zero_tail);
    }

    // Computed while the checksum field is still zero, so a check must count that field as zeros,
    // as crc32_with_zeroed_range can. Any byte changed after this point would make the stored
    // value stale.
    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(file));
    if (auto r = put_field(file, 0, header.crc32, crc); !r) {
        return std::unexpected(BinaryError::from_field_range(r.error()));
    }
    return file;
}

std::expected<std::uint16_t, BinaryError> classify_member(std::string_view member_name,
                                                          std::span<const std::uint8_t> bytes) {
    const format::Layouts& layouts = format::layouts();
    // A whole header is required, so a shorter file is refused even when its magic could be read.
    if (bytes.size() < layouts.common.file_header.size_bytes) {
        return std::unexpected(BinaryError::member_too_small(member_name));
    }
    // The first four bytes, little-endian, whatever the header layout says.
    const auto magic = bytes::read_le<std::uint32_t>(bytes, 0);
    // Keeps the dereferences below valid without relying on the table's header size being at least
    // 4.
    if (!magic) return std::unexpected(BinaryError::member_too_small(member_name));

    // The bundle family's own magic is deliberately absent: a bundle is not a member.
    const auto& kinds = layouts.bundle.member_kind;
    const std::pair<std::uint32_t, std::uint32_t> candidates[] = {
        {layouts.qsb.magic, kinds.qsb},
        {layouts.qrb.magic, kinds.qrb},
        {layouts.qfb.magic, kinds.qfb},
        {layouts.qmd.magic, kinds.qmd},
        {layouts.requirements.magic, kinds.requirements},
    };
    // The first match wins, so the families' magics must differ for the kind to be unambiguous.
    for (const auto& [family_magic, kind] : candidates) {
        // Member kinds are the small codes 1 to 5 (the format-table test checks them).
        if (family_magic == *magic) return static_cast<std::uint16_t>(kind);
    }
    return std::unexpected(BinaryError::unknown_member_magic(member_name, *magic));
}

}  // namespace qenc::binary
