#include "binary/container.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "core/crc32.hpp"
#include "core/files.hpp"
#include "core/num.hpp"
#include "unicode/text.hpp"

namespace qenc::binary {

namespace {

BinaryError make(BinaryErrorKind kind, std::string message) { return BinaryError(kind, std::move(message)); }

// The profile id list as messages show it: [3, 7].
std::string decimal_list(const std::vector<std::uint32_t>& ids) {
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

// Where a field of `width` bytes lies in the buffer, when all of it does.
bool field_inside(std::size_t buffer_size, std::size_t base, std::uint32_t offset, std::uint32_t width) {
    if (base > buffer_size) return false;
    const std::size_t room = buffer_size - base;
    return offset <= room && width <= room - offset;
}

}  // namespace

BinaryError BinaryError::integer_range(std::string_view what, std::uint8_t bits) {
    BinaryError e = make(BinaryErrorKind::IntegerRange, fmt::format("{} must fit in {} bits", what, bits));
    e.what = std::string(what);
    e.bits = bits;
    return e;
}

BinaryError BinaryError::duplicate_section(std::uint16_t section_type) {
    BinaryError e = make(BinaryErrorKind::DuplicateSection,
                         fmt::format("section data must be uniquely typed; duplicate section 0x{:04x}", section_type));
    e.section_type = section_type;
    return e;
}

BinaryError BinaryError::invalid_alignment() {
    return make(BinaryErrorKind::InvalidAlignment, "section alignment must be a power of two and at least 4");
}

BinaryError BinaryError::container_too_large() {
    return make(BinaryErrorKind::ContainerTooLarge, "container size exceeds u32");
}

BinaryError BinaryError::empty_bundle() {
    return make(BinaryErrorKind::EmptyBundle, "bundle requires at least one member");
}

BinaryError BinaryError::member_too_small(std::string_view member_name) {
    BinaryError e = make(BinaryErrorKind::MemberTooSmall, fmt::format("{}: too small for a container header", member_name));
    e.member_name = std::string(member_name);
    return e;
}

BinaryError BinaryError::unknown_member_magic(std::string_view member_name, std::uint32_t magic) {
    BinaryError e = make(BinaryErrorKind::UnknownMemberMagic,
                         fmt::format("{}: unknown container magic 0x{:08x}", member_name, magic));
    e.member_name = std::string(member_name);
    e.magic = magic;
    return e;
}

BinaryError BinaryError::requirements(std::string_view message) {
    BinaryError e = make(BinaryErrorKind::Requirements, fmt::format("invalid requirements member: {}", message));
    e.requirements_message = std::string(message);
    return e;
}

BinaryError BinaryError::duplicate_bundle_member(std::uint16_t kind, std::uint16_t id) {
    BinaryError e = make(BinaryErrorKind::DuplicateBundleMember,
                         fmt::format("duplicate bundle member kind={} id={}", kind, id));
    e.member_kind = kind;
    e.member_id = id;
    return e;
}

BinaryError BinaryError::mixed_profiles(std::vector<std::uint32_t> profile_ids) {
    BinaryError e = make(BinaryErrorKind::MixedProfiles,
                         fmt::format("members target different profiles: {}", decimal_list(profile_ids)));
    e.profile_ids = std::move(profile_ids);
    return e;
}

BinaryError BinaryError::invalid_name_hash_count() {
    return make(BinaryErrorKind::InvalidNameHashCount, "bundle name hash count does not match member count");
}

BinaryError BinaryError::io_error(const std::filesystem::path& path, files::IoError source) {
    BinaryError e = make(BinaryErrorKind::Io, fmt::format("{}: {}", path.string(), source.code.message()));
    e.path = path;
    e.io = std::move(source);
    return e;
}

BinaryError BinaryError::truncated_binary(std::uint64_t offset) {
    BinaryError e = make(BinaryErrorKind::TruncatedBinary, fmt::format("truncated binary at offset {}", offset));
    e.offset = offset;
    return e;
}

BinaryError BinaryError::invalid_bundle(const std::filesystem::path& path, std::string_view problem) {
    BinaryError e = make(BinaryErrorKind::InvalidBundle, fmt::format("{}: {}", files::display_path(path), problem));
    e.path = path;
    return e;
}

std::string BinaryError::debug() const {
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
    }
    return "BinaryError";
}

std::expected<void, BinaryError> write_field(std::span<std::uint8_t> buffer, const format::Structure& structure,
                                             std::size_t base, std::string_view field, std::uint64_t value) {
    auto found = structure.field(field);
    if (!found) return std::unexpected(BinaryError::from_format(std::move(found.error())));
    const format::Field& f = **found;
    const std::uint32_t width = f.byte_size();
    // Compare against the width as a shift only below 8 bytes: 1 << 64 is undefined.
    if (width < 8 && (value >> (8u * width)) != 0) {
        return std::unexpected(BinaryError::integer_range("field value", static_cast<std::uint8_t>(8u * width)));
    }
    if (!field_inside(buffer.size(), base, f.offset, width)) {
        return std::unexpected(BinaryError::member_too_small("record buffer"));
    }
    std::uint8_t* out = buffer.data() + base + f.offset;
    for (std::uint32_t i = 0; i < width; ++i) {
        // Bytes past the eighth of an opaque run are zero: the value is zero-extended.
        out[i] = i < 8 ? static_cast<std::uint8_t>(value >> (8u * i)) : 0;
    }
    return {};
}

std::expected<std::uint64_t, BinaryError> read_field(std::span<const std::uint8_t> bytes,
                                                     const format::Structure& structure, std::string_view field,
                                                     std::string_view member_name) {
    auto found = structure.field(field);
    if (!found) return std::unexpected(BinaryError::from_format(std::move(found.error())));
    const format::Field& f = **found;
    const std::uint32_t width = f.byte_size();
    if (!field_inside(bytes.size(), 0, f.offset, width)) {
        return std::unexpected(BinaryError::member_too_small(member_name));
    }
    const std::uint8_t* in = bytes.data() + f.offset;
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        if (i >= 8) {
            if (in[i] != 0) return std::unexpected(BinaryError::integer_range("field value", 64));
            continue;
        }
        value |= static_cast<std::uint64_t>(in[i]) << (8u * i);
    }
    return value;
}

std::expected<std::vector<std::uint8_t>, BinaryError> build_container(
    const format::FormatSpec& spec, std::uint32_t magic, std::uint16_t version_major, std::uint16_t version_minor,
    std::uint32_t target_profile_id, std::uint32_t content_id, std::span<const ContainerSection> sections,
    bool debug) {
    auto header_found = spec.common_structure("file_header");
    if (!header_found) return std::unexpected(BinaryError::from_format(std::move(header_found.error())));
    auto entry_found = spec.common_structure("section_directory_entry");
    if (!entry_found) return std::unexpected(BinaryError::from_format(std::move(entry_found.error())));
    const format::Structure& header = **header_found;
    const format::Structure& entry = **entry_found;

    // Each section is checked completely before the next, so a section that is
    // both misaligned and a duplicate reports its alignment.
    std::set<std::uint16_t> seen_types;
    for (const ContainerSection& s : sections) {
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
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(sections.size()), std::uint64_t{entry.size}, &directory) ||
            __builtin_add_overflow(std::uint64_t{header.size}, directory, &cursor)) {
            return std::unexpected(BinaryError::container_too_large());
        }
    }
    std::vector<std::uint64_t> offsets;
    offsets.reserve(sections.size());
    for (const ContainerSection& s : sections) {
        const std::uint64_t offset = num::align_up(cursor, s.alignment);
        std::uint64_t end = 0;
        if (offset < cursor || __builtin_add_overflow(offset, static_cast<std::uint64_t>(s.data.size()), &end) ||
            end > kMaxSize) {
            return std::unexpected(BinaryError::container_too_large());
        }
        offsets.push_back(offset);
        cursor = end;
    }
    if (cursor > kMaxSize) return std::unexpected(BinaryError::container_too_large());
    const std::uint64_t total_size = cursor;

    std::vector<std::uint8_t> file(static_cast<std::size_t>(total_size), 0);

    auto put = [&](std::size_t base, const format::Structure& structure, std::string_view name,
                   std::uint64_t value) { return write_field(file, structure, base, name, value); };

    if (auto r = put(0, header, "magic", magic); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "version_major", version_major); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "version_minor", version_minor); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "total_size", total_size); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "section_count", sections.size()); !r) return std::unexpected(r.error());
    auto debug_flag = spec.common_enum_value("header_flag", "debug");
    if (!debug_flag) return std::unexpected(BinaryError::from_format(std::move(debug_flag.error())));
    if (auto r = put(0, header, "header_flags", debug ? *debug_flag : 0u); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "target_profile_id", target_profile_id); !r) return std::unexpected(r.error());
    if (auto r = put(0, header, "content_id", content_id); !r) return std::unexpected(r.error());

    auto required_flag = spec.common_enum_value("section_flag", "required");
    if (!required_flag) return std::unexpected(BinaryError::from_format(std::move(required_flag.error())));

    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ContainerSection& s = sections[i];
        // Fits: the directory lies inside a file whose size was checked against u32.
        const std::size_t base = header.size + i * entry.size;
        if (auto r = put(base, entry, "type", s.section_type); !r) return std::unexpected(r.error());
        if (auto r = put(base, entry, "flags", s.required ? *required_flag : 0u); !r) return std::unexpected(r.error());
        if (auto r = put(base, entry, "offset", offsets[i]); !r) return std::unexpected(r.error());
        if (auto r = put(base, entry, "size", s.data.size()); !r) return std::unexpected(r.error());
        if (auto r = put(base, entry, "count", s.count); !r) return std::unexpected(r.error());
        std::copy(s.data.begin(), s.data.end(), file.begin() + static_cast<std::ptrdiff_t>(offsets[i]));
    }

    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(file));
    if (auto r = put(0, header, "crc32", crc); !r) return std::unexpected(r.error());
    return file;
}

std::expected<std::uint16_t, BinaryError> classify_member(const format::FormatSpec& spec, std::string_view member_name,
                                                          std::span<const std::uint8_t> bytes) {
    auto header_found = spec.common_structure("file_header");
    if (!header_found) return std::unexpected(BinaryError::from_format(std::move(header_found.error())));
    const format::Structure& header = **header_found;
    if (bytes.size() < header.size) return std::unexpected(BinaryError::member_too_small(member_name));

    // The first four bytes, little-endian, whatever the header layout says.
    if (bytes.size() < 4) return std::unexpected(BinaryError::member_too_small(member_name));
    const std::uint32_t magic = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                (static_cast<std::uint32_t>(bytes[3]) << 24);

    // The bundle family's own magic is deliberately absent: a bundle is not a member.
    struct Candidate {
        format::FamilyPosition family;
        std::string_view kind_name;
    };
    static constexpr Candidate kCandidates[] = {
        {format::kFamilyQsb, "qsb"},
        {format::kFamilyQrb, "qrb"},
        {format::kFamilyQfb, "qfb"},
        {format::kFamilyQmd, "qmd"},
        {format::kFamilyRequirements, "requirements"},
    };
    for (const Candidate& c : kCandidates) {
        if (spec.family(c.family).magic_u32() != magic) continue;
        auto value = spec.family(format::kFamilyBundle).enum_value("member_kind", c.kind_name);
        if (!value) return std::unexpected(BinaryError::from_format(std::move(value.error())));
        auto kind = num::checked_narrow<std::uint16_t>(*value, "member_kind");
        if (!kind) return std::unexpected(BinaryError::integer_range("field value", 16));
        return *kind;
    }
    return std::unexpected(BinaryError::unknown_member_magic(member_name, magic));
}

}  // namespace qenc::binary
