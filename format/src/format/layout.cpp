/*
 * Fills the layout structs from a format table by expanding the header's declaration lists a
 * second time, now into calls on a Resolver. A record or enumeration call selects the table entry
 * that the field or code calls after it read, so the order of expansion matters. Once a name is
 * missing, later calls do nothing and the first message is kept. resolve_layouts hands that
 * message to its caller, while layouts prints it and aborts, or keeps the filled views for the
 * rest of the process.
 */
#include "format/layout.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

namespace qenc::format {

namespace {

// Fills the members of one family's views from its maps, keeping the first
// name the maps lack.
class Resolver {
public:
    // Keeps references to the maps and a view of the label, so the spec they come from must
    // outlive the resolver.
    Resolver(std::string_view label, const NameMap<Structure>& structures, const EnumTable& enums)
        : label_(label), structures_(structures), enums_(enums) {}

    // Selects the structure for the field calls that follow. The old selection is cleared first,
    // so a failed lookup cannot leave fields being read from the previous record.
    void record(std::uint32_t& size, std::string_view name) {
        structure_ = nullptr;
        structure_name_ = name;
        if (failed()) return;
        const auto found = structures_.find(name);
        if (found == structures_.end()) return fail(FormatError::unknown_structure(name).message);
        structure_ = &found->second;
        size = structure_->size;
    }

    void field(RecordField& out, std::string_view listed) {
        if (failed() || structure_ == nullptr) return;
        const std::string_view name = listed_table_name(listed);
        auto found = structure_->field(name);
        if (!found) return fail(FormatError::unknown_field(structure_name_, name).message);
        const Field& f = **found;
        // The name stored is a view of the listed literal, not of the table's key, so it stays
        // valid after the spec is gone. In the requirements record, glyph_run_slots (u32 at 24)
        // becomes offset 24, width 4, unsigned. A field without a type counts as unsigned.
        out = RecordField{name, f.offset, f.byte_size(), f.ty.has_value() && f.ty->starts_with('i')};
    }

    // Selects the enumeration for the code calls that follow, with the same clearing as record().
    void enumeration(std::string_view name) {
        values_ = nullptr;
        enum_name_ = name;
        if (failed()) return;
        const auto found = enums_.find(name);
        if (found == enums_.end()) return fail(FormatError::unknown_enum(name).message);
        values_ = &found->second;
    }

    void code(std::uint32_t& out, std::string_view listed) {
        if (failed() || values_ == nullptr) return;
        const std::string_view name = listed_table_name(listed);
        const auto found = values_->find(name);
        if (found == values_->end()) return fail(FormatError::unknown_enum_value(enum_name_, name).message);
        out = found->second;
    }

    // Sections and variants belong to a family and not to the resolver's two maps, so the family
    // is passed in with the call.
    void section(const FormatFamily& family, Section& out, std::string_view listed) {
        if (failed()) return;
        const std::string_view name = listed_table_name(listed);
        const auto found = family.sections.find(name);
        if (found == family.sections.end()) return fail(fmt::format("unknown section: {}", name));
        out = found->second;
    }

    void variant(const FormatFamily& family, std::uint32_t& out, std::string_view listed) {
        if (failed()) return;
        const std::string_view name = listed_table_name(listed);
        const std::uint32_t* found = family.variant_version(name);
        if (found == nullptr) return fail(fmt::format("unknown variant: {}", name));
        out = *found;
    }

    bool failed() const { return error_.has_value(); }
    // Call this after failed() has returned true; otherwise the optional is empty and must not be
    // dereferenced.
    const std::string& error() const { return *error_; }

private:
    // Prefixes the label, as in "QRB1: unknown section: res_data". It overwrites error_, so the
    // failed() check at the top of each lookup is what keeps the first problem.
    void fail(std::string problem) { error_ = fmt::format("{}: {}", label_, problem); }

    std::string_view label_;
    const NameMap<Structure>& structures_;
    const EnumTable& enums_;
    const Structure* structure_ = nullptr;
    std::string_view structure_name_;
    const EnumValues* values_ = nullptr;
    std::string_view enum_name_;
    std::optional<std::string> error_;
};

// Expansions of the declaration lists into resolution steps; `out` is the
// view being filled and `r` its resolver.
#define QENC_LAYOUT_RESOLVE_FIELD(name) r.field(view.name, #name);
#define QENC_LAYOUT_RESOLVE_CODE(name) r.code(view.name, #name);
#define QENC_LAYOUT_RESOLVE_RECORD(name, FIELDS) \
    {                                            \
        auto& view = out.name;                   \
        r.record(view.size_bytes, #name);        \
        FIELDS(QENC_LAYOUT_RESOLVE_FIELD)        \
    }
#define QENC_LAYOUT_RESOLVE_ENUM(name, VALUES) \
    {                                          \
        auto& view = out.name;                 \
        r.enumeration(#name);                  \
        VALUES(QENC_LAYOUT_RESOLVE_CODE)       \
    }
#define QENC_LAYOUT_RESOLVE_SECTION(name) r.section(family, out.sections.name, #name);
#define QENC_LAYOUT_RESOLVE_VARIANT(name) r.variant(family, out.variants.name, #name);
// Defines one resolve_family overload per view type. An empty section or variant list simply adds
// no calls.
#define QENC_LAYOUT_RESOLVE_FAMILY(Type, TYPES, SECTIONS, VARIANTS)                      \
    void resolve_family(const FormatFamily& family, Type& out, Resolver& r) {           \
        out.magic = family.magic_u32();                                                  \
        out.version = family.version;                                                    \
        TYPES(QENC_LAYOUT_RESOLVE_RECORD, QENC_LAYOUT_RESOLVE_ENUM)                      \
        SECTIONS(QENC_LAYOUT_RESOLVE_SECTION)                                            \
        VARIANTS(QENC_LAYOUT_RESOLVE_VARIANT)                                            \
    }

// The common names have no magic, version, sections or variants, so this expands just the record
// and enumeration steps.
void resolve_common(CommonLayout& out, Resolver& r) {
    QENC_LAYOUT_COMMON(QENC_LAYOUT_RESOLVE_RECORD, QENC_LAYOUT_RESOLVE_ENUM)
}

QENC_LAYOUT_RESOLVE_FAMILY(QsbLayout, QENC_LAYOUT_QSB, QENC_LAYOUT_QSB_SECTIONS, QENC_LAYOUT_QSB_VARIANTS)
QENC_LAYOUT_RESOLVE_FAMILY(QrbLayout, QENC_LAYOUT_QRB, QENC_LAYOUT_QRB_SECTIONS, QENC_LAYOUT_QRB_VARIANTS)
QENC_LAYOUT_RESOLVE_FAMILY(QfbLayout, QENC_LAYOUT_QFB, QENC_LAYOUT_QFB_SECTIONS, QENC_LAYOUT_QFB_VARIANTS)
QENC_LAYOUT_RESOLVE_FAMILY(BundleLayout, QENC_LAYOUT_BUNDLE, QENC_LAYOUT_BUNDLE_SECTIONS,
                           QENC_LAYOUT_BUNDLE_VARIANTS)
QENC_LAYOUT_RESOLVE_FAMILY(RequirementsLayout, QENC_LAYOUT_REQUIREMENTS, QENC_LAYOUT_REQUIREMENTS_SECTIONS,
                           QENC_LAYOUT_REQUIREMENTS_VARIANTS)
QENC_LAYOUT_RESOLVE_FAMILY(QmdLayout, QENC_LAYOUT_QMD, QENC_LAYOUT_QMD_SECTIONS, QENC_LAYOUT_QMD_VARIANTS)

template <class View>
std::optional<std::string> resolve_position(const FormatSpec& spec, FamilyPosition position, View& out) {
    // The position picks the table's family and the type of `out` picks the overload, so the two
    // must name the same family.
    const FormatFamily& family = spec.family(position);
    Resolver r(family.magic, family.structures, family.enums);
    resolve_family(family, out, r);
    if (r.failed()) return r.error();
    return std::nullopt;
}

}  // namespace

std::expected<Layouts, std::string> resolve_layouts(const FormatSpec& spec) {
    Layouts out;
    Resolver common("common", spec.common_structures, spec.common_enums);
    resolve_common(out.common, common);
    if (common.failed()) return std::unexpected(common.error());
    // The braced list resolves all six families before the loop starts, and the loop reports the
    // first failure in list order. Elements of an initializer list are const, so `problem` is a
    // copy that can be moved from.
    for (auto problem : {resolve_position(spec, kFamilyQsb, out.qsb), resolve_position(spec, kFamilyQrb, out.qrb),
                         resolve_position(spec, kFamilyQfb, out.qfb),
                         resolve_position(spec, kFamilyBundle, out.bundle),
                         resolve_position(spec, kFamilyRequirements, out.requirements),
                         resolve_position(spec, kFamilyQmd, out.qmd)}) {
        if (problem) return std::unexpected(std::move(*problem));
    }
    return out;
}

const Layouts& layouts() {
    // Built on first use; a function-local static is initialised exactly once
    // even when several threads arrive together.
    static const Layouts resolved = [] {
        auto views = resolve_layouts(FormatSpec::load_builtin());
        if (!views) {
            // Nothing can be written with incomplete views, and a zero offset or code would look
            // like a real one, so the process stops here.
            std::fprintf(stderr, "qenc: the format table lacks a name its layouts use: %s\n", views.error().c_str());
            std::abort();
        }
        return *views;
    }();
    return resolved;
}

}  // namespace qenc::format
