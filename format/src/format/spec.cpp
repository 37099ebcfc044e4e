/*
 * Looks up entries of the format table by name, turns misses into errors, and assembles the table
 * itself. Family and common lookups go through one map helper, while field lookups scan a
 * structure's list. Hits on structures, fields and variants come back as pointers into the table
 * that was asked, so that table must outlive them and keep those entries; enum values come back as
 * plain numbers. Misses carry a FormatError with copied names, except for variants, where a miss
 * is a null pointer. Loading copies a shared constant table, so a caller's changes stay in its own
 * copy.
 */
#include "format/spec.hpp"

#include <fmt/format.h>

#include "format/builtin.hpp"

namespace qenc::format {

namespace {

// Quoted form for the debug text: double quotes, with quote, backslash and
// ASCII controls escaped. Names of the format table are plain ASCII; names
// asked for may be anything, and bytes above ASCII are passed through.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// The transparent comparator of NameMap lets the string_view be compared directly, without
// building a std::string key. The result points at the value inside the map node, so it stays
// valid until that entry is erased or the map is destroyed.
template <class T>
const T* find_name(const NameMap<T>& map, std::string_view name) {
    const auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

// Resolves in two steps so that the error tells which name missed: an absent enum is reported
// before the value is looked at.
std::expected<std::uint32_t, FormatError> lookup_enum(const EnumTable& enums, std::string_view enum_name,
                                                      std::string_view value) {
    const EnumValues* values = find_name(enums, enum_name);
    if (values == nullptr) return std::unexpected(FormatError::unknown_enum(enum_name));
    const std::uint32_t* found = find_name(*values, value);
    if (found == nullptr) return std::unexpected(FormatError::unknown_enum_value(enum_name, value));
    return *found;
}

}  // namespace

FormatError FormatError::unknown_structure(std::string_view name) {
    return FormatError{FormatErrorKind::UnknownStructure, std::string(name), {},
                       fmt::format("unknown structure: {}", name)};
}

FormatError FormatError::unknown_field(std::string_view structure, std::string_view field) {
    return FormatError{FormatErrorKind::UnknownField, std::string(structure), std::string(field),
                       fmt::format("unknown field: {}.{}", structure, field)};
}

FormatError FormatError::unknown_enum(std::string_view name) {
    return FormatError{FormatErrorKind::UnknownEnum, std::string(name), {}, fmt::format("unknown enum: {}", name)};
}

FormatError FormatError::unknown_enum_value(std::string_view enum_name, std::string_view value) {
    return FormatError{FormatErrorKind::UnknownEnumValue, std::string(enum_name), std::string(value),
                       fmt::format("unknown enum value: {}.{}", enum_name, value)};
}

// The two-field kinds print both name and member; the others leave member out, as their factories
// set it empty. Doubled braces in the format strings print as single ones.
std::string FormatError::debug() const {
    switch (kind) {
        case FormatErrorKind::UnknownStructure:
            return fmt::format("UnknownStructure({})", debug_quoted(name));
        case FormatErrorKind::UnknownField:
            return fmt::format("UnknownField {{ structure: {}, field: {} }}", debug_quoted(name),
                               debug_quoted(member));
        case FormatErrorKind::UnknownEnum:
            return fmt::format("UnknownEnum({})", debug_quoted(name));
        case FormatErrorKind::UnknownEnumValue:
            return fmt::format("UnknownEnumValue {{ enum_name: {}, value: {} }}", debug_quoted(name),
                               debug_quoted(member));
    }
    // Reached only if kind holds a number outside the four enumerators.
    return "FormatError";
}

// An explicit size wins over the type: "u16" with size 8 gives 8, and "u16" alone gives 2. Without
// a size, an absent or unlisted type gives 0, so 0 can also mean that the width is not known.
std::uint32_t Field::byte_size() const {
    if (!ty) return size.value_or(0);
    if (size) return *size;
    const std::string& t = *ty;
    if (t == "u8" || t == "i8") return 1;
    if (t == "u16" || t == "i16") return 2;
    if (t == "u32" || t == "i32") return 4;
    return 0;
}

// The pointer refers to an element of the fields vector, so adding or removing fields can
// invalidate it.
std::expected<const Field*, FormatError> Structure::field(std::string_view name) const {
    for (const Field& f : fields) {
        if (f.name.size() == name.size() && f.name == name) return &f;
    }
    return std::unexpected(FormatError::unknown_field("<dynamic>", name));
}

std::expected<const Structure*, FormatError> FormatFamily::structure(std::string_view name) const {
    const Structure* found = find_name(structures, name);
    if (found == nullptr) return std::unexpected(FormatError::unknown_structure(name));
    return found;
}

std::expected<std::uint32_t, FormatError> FormatFamily::enum_value(std::string_view enum_name,
                                                                   std::string_view value) const {
    return lookup_enum(enums, enum_name, value);
}

const std::uint32_t* FormatFamily::variant_version(std::string_view name) const {
    return find_name(variants, name);
}

std::uint32_t FormatFamily::magic_u32() const {
    // Every magic of the format table has four bytes; a shorter one reads its missing
    // bytes as zero rather than touching memory past the text.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < magic.size(); ++i) {
        // The cast to unsigned char stops sign extension where char is signed: a byte 0x80 would
        // otherwise widen to 0xFFFFFF80 and set all the higher bits. For example, "ABCD" gives
        // 0x44434241.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(magic[i])) << (8 * i);
    }
    return value;
}

std::expected<const Structure*, FormatError> FormatSpec::common_structure(std::string_view name) const {
    const Structure* found = find_name(common_structures, name);
    if (found == nullptr) return std::unexpected(FormatError::unknown_structure(name));
    return found;
}

std::expected<std::uint32_t, FormatError> FormatSpec::common_enum_value(std::string_view enum_name,
                                                                        std::string_view value) const {
    return lookup_enum(common_enums, enum_name, value);
}

// A family slot that is not assigned here would stay default-constructed, with an empty magic and
// empty maps, and its lookups would fail only at run time.
FormatSpec build_builtin_format_spec() {
    FormatSpec spec;
    builtin::add_common(spec);
    // Position order; consumers select a family by its index.
    spec.families[kFamilyQsb] = builtin::qsb_family();
    spec.families[kFamilyQrb] = builtin::qrb_family();
    spec.families[kFamilyQfb] = builtin::qfb_family();
    spec.families[kFamilyBundle] = builtin::bundle_family();
    spec.families[kFamilyRequirements] = builtin::requirements_family();
    spec.families[kFamilyQmd] = builtin::qmd_family();
    spec.schema_version = 1;
    return spec;
}

// Keep the returned copy in a variable before looking things up: a pointer taken from a temporary
// copy dangles once the full expression ends.
FormatSpec FormatSpec::load_builtin() {
    // Built on first use; a function-local static is initialised exactly once
    // even when several threads arrive together, and is never modified after.
    static const FormatSpec global = build_builtin_format_spec();
    return global;  // every caller gets its own deep copy
}

}  // namespace qenc::format
