/*
 * Builds the parts of the format table from initializer lists and aborts the process on the first
 * repeated name. Entries go in one at a time, so each is checked against those before it:
 * structure scans the fields gathered so far, the other builders rely on emplace refusing a key
 * that is present.
 */
#include "format/builtin.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qenc::format::builtin {

void duplicate_name(std::string_view what, std::string_view name) {
    // The precision form takes a length and a pointer, as a string_view need not end in a null
    // character.
    std::fprintf(stderr, "qenc: format table declares %.*s '%.*s' twice\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(name.size()), name.data());
    std::abort();
}

Structure structure(std::uint32_t size, std::initializer_list<F> fields) {
    Structure out;
    out.size = size;
    out.fields.reserve(fields.size());
    for (const F& f : fields) {
        for (const Field& seen : out.fields) {
            if (seen.name == f.name) duplicate_name("field", f.name);
        }
        Field field;
        field.name = f.name;
        // Kept exactly as declared (a type, an explicit size, or both) so the
        // table tests can see a declaration that carries the wrong one.
        if (f.ty != nullptr) field.ty = f.ty;
        field.offset = f.offset;
        // Entries that leave out the size have 0 from F, so 0 means not given.
        if (f.size != 0) field.size = f.size;
        out.fields.push_back(std::move(field));
    }
    return out;
}

EnumValues enumeration(std::initializer_list<std::pair<const char*, std::uint32_t>> values) {
    EnumValues out;
    for (const auto& [name, value] : values) {
        // Only names must differ; two names with the same value pass.
        if (!out.emplace(name, value).second) duplicate_name("enum value", name);
    }
    return out;
}

NameMap<Section> sections(std::initializer_list<S> entries) {
    NameMap<Section> out;
    for (const S& s : entries) {
        if (!out.emplace(s.name, Section{s.type_id, s.required}).second) duplicate_name("section", s.name);
    }
    return out;
}

NameMap<std::uint32_t> variants(std::initializer_list<std::pair<const char*, std::uint32_t>> entries) {
    NameMap<std::uint32_t> out;
    for (const auto& [name, version] : entries) {
        if (!out.emplace(name, version).second) duplicate_name("variant", name);
    }
    return out;
}

}  // namespace qenc::format::builtin
