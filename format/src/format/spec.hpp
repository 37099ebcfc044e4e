#pragma once
// The format table: every member layout, field offset and width, wire code,
// section type id and format version of the binary members, looked up by
// name. The process-wide table is built once; every load hands out a deep
// copy that the caller owns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::format {

enum class FormatErrorKind { UnknownStructure, UnknownField, UnknownEnum, UnknownEnumValue };

// The one error of the lookups; it owns copies of the names asked for.
struct FormatError {
    FormatErrorKind kind{};
    std::string name;     // structure, or structure of a field, or enum name
    std::string member;   // field name or enum value name (empty for the other kinds)
    std::string message;  // display text

    static FormatError unknown_structure(std::string_view name);
    static FormatError unknown_field(std::string_view structure, std::string_view field);
    static FormatError unknown_enum(std::string_view name);
    static FormatError unknown_enum_value(std::string_view enum_name, std::string_view value);

    // Names the variant and, for the two-field variants, the fields.
    std::string debug() const;

    bool operator==(const FormatError&) const = default;
};

// Ordered by byte-wise comparison of the names; lookups are exact.
template <class T>
using NameMap = std::map<std::string, T, std::less<>>;
using EnumValues = NameMap<std::uint32_t>;
using EnumTable = NameMap<EnumValues>;

// Packed version: major in the low 16 bits, minor in the high 16 bits.
constexpr std::uint32_t pack_version(std::uint16_t major, std::uint16_t minor) {
    return static_cast<std::uint32_t>(major) | (static_cast<std::uint32_t>(minor) << 16);
}
constexpr std::uint16_t version_major(std::uint32_t packed) { return static_cast<std::uint16_t>(packed & 0xFFFFu); }
constexpr std::uint16_t version_minor(std::uint32_t packed) { return static_cast<std::uint16_t>(packed >> 16); }

struct Field {
    std::string name;
    std::optional<std::string> ty;      // "u8", "i8", "u16", "i16", "u32", "i32"; absent for opaque bytes
    std::uint32_t offset = 0;
    std::optional<std::uint32_t> size;  // explicit width

    std::uint32_t byte_size() const;
    bool operator==(const Field&) const = default;
};

struct Structure {
    std::vector<Field> fields;
    std::uint32_t size = 0;

    // The first field with that name; a structure does not know its own name,
    // so a miss reports it as "<dynamic>".
    std::expected<const Field*, FormatError> field(std::string_view name) const;
    bool operator==(const Structure&) const = default;
};

struct Section {
    std::uint16_t type_id = 0;
    bool required = false;
    bool operator==(const Section&) const = default;
};

struct FormatFamily {
    std::string magic;
    std::uint32_t version = 0;
    NameMap<std::uint32_t> variants;
    NameMap<Section> sections;
    NameMap<Structure> structures;
    EnumTable enums;

    std::expected<const Structure*, FormatError> structure(std::string_view name) const;
    std::expected<std::uint32_t, FormatError> enum_value(std::string_view enum_name, std::string_view value) const;
    // Absent when the family has no such variant.
    const std::uint32_t* variant_version(std::string_view name) const;
    // The magic's first four bytes read as a little-endian u32.
    std::uint32_t magic_u32() const;

    bool operator==(const FormatFamily&) const = default;
};

// Family positions: how every consumer selects a family.
enum FamilyPosition : std::size_t {
    kFamilyQsb = 0,
    kFamilyQrb = 1,
    kFamilyQfb = 2,
    kFamilyBundle = 3,
    kFamilyRequirements = 4,
    kFamilyQmd = 5,
};

struct FormatSpec {
    std::array<FormatFamily, 6> families;
    NameMap<Structure> common_structures;
    EnumTable common_enums;
    std::uint32_t schema_version = 0;

    // A deep copy of the process-wide table, built on first use.
    static FormatSpec load_builtin();

    std::expected<const Structure*, FormatError> common_structure(std::string_view name) const;
    std::expected<std::uint32_t, FormatError> common_enum_value(std::string_view enum_name,
                                                                std::string_view value) const;

    const FormatFamily& family(FamilyPosition position) const { return families[position]; }

    bool operator==(const FormatSpec&) const = default;
};

// Builds the table from its literal declarations; runs once per process
// inside load_builtin, exposed for tests.
FormatSpec build_builtin_format_spec();

}  // namespace qenc::format
