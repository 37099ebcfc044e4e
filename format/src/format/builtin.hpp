#pragma once
// Declaration helpers for the format table's literal data. Offsets are
// written out as the layouts give them (not computed), so the tiling test
// can catch a transcription slip.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "format/spec.hpp"

namespace qenc::format::builtin {

// One field: a scalar type, or nullptr with an explicit byte size for an opaque run.
struct F {
    const char* name;
    const char* ty;
    std::uint32_t offset;
    std::uint32_t size = 0;
};

// One section kind of a family: its directory type id and whether every member carries it.
struct S {
    const char* name;
    std::uint16_t type_id;
    bool required;
};

// The literal data is built into the program, so a repeated name is a
// programming error: these helpers stop the process instead of letting one
// declaration silently replace or shadow another.
Structure structure(std::uint32_t size, std::initializer_list<F> fields);
EnumValues enumeration(std::initializer_list<std::pair<const char*, std::uint32_t>> values);
NameMap<Section> sections(std::initializer_list<S> entries);
NameMap<std::uint32_t> variants(std::initializer_list<std::pair<const char*, std::uint32_t>> entries);

[[noreturn]] void duplicate_name(std::string_view what, std::string_view name);

// Inserts one named entry (a structure, an enumeration) into a family or common map.
template <class T>
void put(NameMap<T>& map, const char* name, T value) {
    if (!map.emplace(name, std::move(value)).second) duplicate_name("entry", name);
}

// Common layouts and enums shared by all families.
void add_common(FormatSpec& spec);

FormatFamily qsb_family();
FormatFamily qrb_family();
FormatFamily qfb_family();
FormatFamily bundle_family();
FormatFamily requirements_family();
FormatFamily qmd_family();

}  // namespace qenc::format::builtin
