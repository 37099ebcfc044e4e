// Byte encodings of finished context tables: the per-command render-effect
// spans with their records, and the property table with one descriptor per
// state slot.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {

namespace {

// Turns finished context data into wire records whose field positions come from the shared format
// layouts. Render effects become two parallel outputs, a span record per command and the effect
// records those spans point into. The property table becomes a dense array indexed by state slot,
// where existing descriptors are copied and missing ones are filled with defaults. Its bind ids
// are translated through the map made when the binds were renumbered, so that map has to exist
// first.
const auto& qsb() { return format::layouts().qsb; }

std::string_view state_kind_name(scene::ir::StateValueKind kind) {
    switch (kind) {
        case scene::ir::StateValueKind::value: return "value";
        case scene::ir::StateValueKind::color: return "color";
        case scene::ir::StateValueKind::text: return "text";
        case scene::ir::StateValueKind::visible: return "visible";
        case scene::ir::StateValueKind::resource: return "resource";
    }
    // A kind outside the enumerators above is treated as a plain value.
    return "value";
}

ContextError binary_error(binary::BinaryError error) {
    return ContextError::from_binary(std::move(error));
}

}  // namespace

void encode_command_effect_span(std::vector<std::uint8_t>& spans, std::uint32_t first, std::uint16_t count) {
    const auto& record = qsb().command_effect_span;
    const std::size_t base = spans.size();
    // The record's bytes have to exist before the writer fills them in place.
    spans.resize(base + record.size_bytes);
    binary::RecordWriter writer(spans, base);
    // Both values come in the fields' own widths, so neither can be refused.
    (void)writer.put(record.effect_first, first).put(record.effect_count, count).finish();
}

RenderEffectTables DynamicLowerContext::encode_render_effects(std::size_t command_count) {
    RenderEffectTables tables;
    // With no render effects at all, both outputs stay empty and not even the span records are
    // written.
    if (render_effects.empty()) return tables;
    const auto& record = qsb().render_effect;
    tables.spans.reserve(command_count * qsb().command_effect_span.size_bytes);
    std::uint64_t written = 0;
    auto next = render_effects.begin();
    // A command without effects still gets a span, so a command's index is also its span's index.
    // For three commands where command 1 has two effects, the spans (first, count) are (0, 0), (0,
    // 2) and (2, 0).
    for (std::size_t command = 0; command < command_count; ++command) {
        while (next != render_effects.end() && next->first < command) ++next;
        // Both the commands and the map run in ascending order, so one iterator moving forward
        // finds each command's entry without a lookup.
        const bool has = next != render_effects.end() && next->first == command;
        const std::size_t count = has ? next->second.size() : 0;
        const std::uint32_t first = narrow<std::uint32_t>(written, "render effect count").value_or(0xFFFFFFFFu);
        encode_command_effect_span(tables.spans, first,
                                   narrow<std::uint16_t>(count, "command render effect count").value_or(0));
        if (!has) continue;
        for (const scene::ir::RenderEffect& effect : next->second) {
            const std::size_t base = tables.effects.size();
            tables.effects.resize(base + record.size_bytes);
            binary::RecordWriter writer(tables.effects, base);
            // The in-memory flags stay out of the wire record.
            (void)writer.put(record.property, effect.property)
                .put(record.kind, effect.kind)
                .put(record.min_value, effect.min)
                .put(record.max_value, effect.max)
                .finish();
        }
        written += count;
    }
    return tables;
}

std::expected<std::vector<std::uint8_t>, ContextError> DynamicLowerContext::encode_property_table(
    const format::FormatFamily& family, std::span<const scene::ir::StateDefault> states,
    std::span<const std::uint8_t> property_table, std::size_t effect_table_bytes, const BindRemap& remap) {
    const auto structure = family.structure("property_descriptor");
    if (!structure) return std::unexpected(binary_error(binary::BinaryError::from_format(structure.error())));
    const auto& record = qsb().property_descriptor;
    // The record size comes from the format family and may be larger than the known fields need.
    // It is the step through both the input and the output table.
    const std::size_t size = (*structure)->size;
    // A smaller record would let the field accesses below run past its end.
    if (size < record.size_bytes) {
        return std::unexpected(ContextError::internal(
            fmt::format("property_descriptor is {} bytes, below the {} its fields need", size, record.size_bytes)));
    }
    const std::size_t n = states.size();
    // The last record naming a slot wins.
    std::vector<std::optional<std::size_t>> record_of(n);
    for (std::size_t base = 0; base + size <= property_table.size(); base += size) {
        const std::uint16_t slot = *binary::get_field<std::uint16_t>(property_table, base, record.state_slot);
        // The output has exactly one record per state, so a descriptor for a slot beyond them has
        // no place to go and is an error.
        if (slot >= n) {
            return std::unexpected(binary_error(binary::BinaryError::integer_range("property state_slot", 16)));
        }
        record_of[slot] = base;
    }

    // Kind codes are looked up by name on first need and kept, so many default slots of one kind
    // cost one lookup.
    std::array<std::optional<std::uint32_t>, 5> kind_codes;
    // Default descriptors own no effects; their span starts at the number of effect records, just
    // past the last one, with a count of 0.
    const auto effect_records = effect_table_bytes / qsb().effect_descriptor.size_bytes;
    // The zero fill also covers bytes of a default record that lie outside the known fields.
    std::vector<std::uint8_t> out(n * size, 0);
    binary::RecordWriter writer(out);
    for (std::size_t slot = 0; slot < n; ++slot) {
        const std::size_t base = slot * size;
        if (const auto& found = record_of[slot]) {
            // The whole record is copied, including bytes beyond the known fields, and then just
            // the bind id is changed.
            std::copy_n(property_table.begin() + static_cast<std::ptrdiff_t>(*found), size,
                        out.begin() + static_cast<std::ptrdiff_t>(base));
            const std::uint16_t legacy = *binary::get_field<std::uint16_t>(out, base, record.legacy_bind);
            if (legacy == scene::ir::kNone16) continue;
            // An id that the remap does not know stays as it is.
            if (auto mapped = remap.find(legacy); mapped != remap.end()) {
                writer.at(base).put(record.legacy_bind, mapped->second);
            }
            continue;
        }
        const auto kind_index = static_cast<std::size_t>(states[slot].kind);
        auto& code = kind_codes.at(kind_index);
        if (!code) {
            auto looked_up = family.enum_value("state_kind", state_kind_name(states[slot].kind));
            if (!looked_up) return std::unexpected(binary_error(binary::BinaryError::from_format(looked_up.error())));
            code = *looked_up;
        }
        // A slot without a descriptor still needs a valid record: its own slot number, no legacy
        // bind, an empty effect span and the full value range.
        writer.at(base)
            .put(record.state_slot, slot)
            .put(record.legacy_bind, scene::ir::kNone16)
            .put(record.kind, *code)
            .put(record.effect_first, effect_records)
            .put(record.effect_count, 0)
            .put(record.min_value, 0)
            .put(record.max_value, 0xFFFFFFFFu);
    }
    // The puts above are not checked one by one; a value that did not fit its field is reported
    // here, before the table is handed out.
    if (auto written = writer.finish(); !written) {
        return std::unexpected(binary_error(binary::BinaryError::from_field_range(written.error())));
    }
    return out;
}

}  // namespace qenc::context
