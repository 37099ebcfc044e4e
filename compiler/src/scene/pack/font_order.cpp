/*
 * Holds the FONT records of each packed scene against the bundle's font members and reports the
 * first mismatch. The member kinds, the record's field offsets and the section's type id are
 * looked up in the format table first, and a failed lookup ends the check before any member is
 * read. Next the content ids of the font members are gathered over the whole list, so fonts may
 * stand after the scenes that use them. Then each scene's res_refs section is found through its
 * directory and its records are walked in order.
 */
#include "scene/pack/font_order.hpp"

#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "core/bytes.hpp"
#include "unicode/text.hpp"

namespace qenc::scene {

using diagnostics::Diagnostic;

namespace {

// The common container layout: section_count at 16, the directory from 32,
// 16 bytes per entry (type u16 at 0, offset u32 at 4, count u32 at 12); the
// content id of a member at 24.
constexpr std::uint64_t kSectionCountAt = 16;
constexpr std::uint64_t kDirectoryAt = 32;
constexpr std::uint64_t kDirectoryEntry = 16;
constexpr std::uint64_t kContentIdAt = 24;

// Callers check the bounds first; a read past the end would give 0.
std::uint16_t u16_at(std::span<const std::uint8_t> data, std::uint64_t at) {
    return bytes::read_le<std::uint16_t>(data, at).value_or(0);
}
std::uint32_t u32_at(std::span<const std::uint8_t> data, std::uint64_t at) {
    return bytes::read_le<std::uint32_t>(data, at).value_or(0);
}

Diagnostic order_error(std::string message) { return Diagnostic::error_with("QENC-RS-FONT-ORDER", std::move(message)); }

// The offset counts from the start of the member. The count is the directory's own claim, so the
// caller bounds each record before reading it.
struct ResRefs {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

// The first directory entry of the res_refs type that lies wholly inside
// the member.
std::optional<ResRefs> find_res_refs(std::span<const std::uint8_t> data, std::uint16_t type_id) {
    const std::uint16_t sections = u16_at(data, kSectionCountAt);
    for (std::uint64_t i = 0; i < sections; ++i) {
        const std::uint64_t entry = kDirectoryAt + i * kDirectoryEntry;
        // Entry offsets only grow, so once one entry runs past the end the later ones do too.
        // Entry 2 starts at 32 + 2 * 16 = 64 and needs 80 bytes.
        if (entry + kDirectoryEntry > data.size()) break;
        if (u16_at(data, entry) != type_id) continue;
        const std::uint64_t offset = u32_at(data, entry + 4);
        const std::uint64_t size = u32_at(data, entry + 8);
        // Both values are 32-bit and added in 64 bits, so the sum cannot wrap. An entry that
        // reaches too far is passed over, and a later one of the same type can still match.
        if (offset + size > data.size()) continue;
        return ResRefs{offset, u32_at(data, entry + 12)};
    }
    return std::nullopt;
}

}  // namespace

Diagnostic font_order_diagnostic(const format::FormatError& error) { return order_error(error.message); }

std::optional<Diagnostic> verify_font_member_ordinals(const format::FormatSpec& spec,
                                                      std::span<const binary::BundleMember> members) {
    const format::FormatFamily& bundle = spec.family(format::kFamilyBundle);
    const format::FormatFamily& qsb = spec.family(format::kFamilyQsb);
    const auto scene_kind = bundle.enum_value("member_kind", "qsb");
    if (!scene_kind) return font_order_diagnostic(scene_kind.error());
    const auto font_kind = bundle.enum_value("member_kind", "qfb");
    if (!font_kind) return font_order_diagnostic(font_kind.error());
    const auto font_resource = qsb.enum_value("resource_kind", "font");
    if (!font_resource) return font_order_diagnostic(font_resource.error());
    const auto res_ref = qsb.structure("res_ref");
    if (!res_ref) return font_order_diagnostic(res_ref.error());
    const auto kind_field = (*res_ref)->field("kind");
    if (!kind_field) return font_order_diagnostic(kind_field.error());
    const auto id_field = (*res_ref)->field("resource_id");
    if (!id_field) return font_order_diagnostic(id_field.error());
    const auto section = qsb.sections.find("res_refs");
    if (section == qsb.sections.end()) return order_error("res_refs section descriptor missing from format spec");

    const std::uint64_t record_size = (*res_ref)->size;
    const std::uint64_t kind_at = (*kind_field)->offset;
    const std::uint64_t id_at = (*id_field)->offset;
    // The kind is read as one byte and the id as four. Checking both against the record size once
    // lets the loop below check only that the whole record fits.
    if (kind_at + 1 > record_size || id_at + 4 > record_size) {
        return order_error("res_ref kind or resource_id lies outside the res_ref record");
    }

    std::map<std::uint16_t, std::uint32_t> font_content;
    for (const binary::BundleMember& member : members) {
        if (member.kind != *font_kind) continue;
        // A font member under 28 bytes has no complete content id and counts as 0. If two font
        // members share an id, the later one counts.
        font_content[member.id] = member.data.size() >= kContentIdAt + 4 ? u32_at(member.data, kContentIdAt) : 0;
    }

    for (const binary::BundleMember& member : members) {
        if (member.kind != *scene_kind || member.data.size() < kSectionCountAt + 2) continue;
        const std::span<const std::uint8_t> data = member.data;
        const auto refs = find_res_refs(data, section->second.type_id);
        if (!refs || refs->count == 0) continue;
        // Counts FONT records only and restarts for each scene. With one other record followed by
        // two fonts, record 1 expects font member 0 and record 2 expects font member 1.
        std::uint64_t n = 0;
        for (std::uint64_t r = 0; r < refs->count; ++r) {
            const std::uint64_t at = refs->offset + r * record_size;
            if (at + record_size > data.size()) {
                return order_error(
                    fmt::format("scene {} res_ref[{}] lies outside the member", text::quoted(member.name), r));
            }
            if (data[at + kind_at] != static_cast<std::uint8_t>(*font_resource)) continue;
            const std::uint32_t resource_id = u32_at(data, at + id_at);
            // Member ids are 16-bit. Without the range test, n = 65536 would be cut to 0 and match
            // the first font.
            const auto font = n <= 0xFFFF ? font_content.find(static_cast<std::uint16_t>(n)) : font_content.end();
            if (font == font_content.end()) {
                return order_error(fmt::format(
                    "scene {} FONT res_ref[{}] expects asset 0x{:08x} but no QFB member with id={} exists in the bundle",
                    text::quoted(member.name), r, resource_id, n));
            }
            if (font->second != resource_id) {
                return order_error(fmt::format(
                    "scene {} FONT res_ref[{}] expects asset 0x{:08x} but QFB member {} carries content_id 0x{:08x}; "
                    "the runtime rejects this bundle with \"Missing font asset\" (QEN_ERR_NO_MEM)",
                    text::quoted(member.name), r, resource_id, n, font->second));
            }
            ++n;
        }
    }
    return std::nullopt;
}

}  // namespace qenc::scene
