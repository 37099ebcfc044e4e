// The descriptor member of one scene: component and property records in key
// and name order, actions in id order, the manifest, and the container.

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/bytes.hpp"
#include "core/num.hpp"
#include "qmd/qmd.hpp"

namespace qenc::qmd {
namespace {

// A property row's slot goes out shifted by one, so 0 never names a slot.
constexpr std::uint16_t kMaxSlot = 65534;
constexpr std::size_t kMaxPropertyRows = 255;
constexpr std::uint64_t kMaxDynamicImageTargets = 65535;

// The property's name is looked up here first; kCompatByStorage is the fallback when the name has
// no entry.
constexpr CodeEntry kCompatByName[] = {
    {"value", 0}, {"color", 1}, {"text", 2}, {"resource", 3}, {"visible", 4}, {"checked", 5},
};
constexpr std::uint8_t kCompatDropdownSelected = 7;
constexpr CodeEntry kCompatByStorage[] = {
    {"i32", 0}, {"u32", 0}, {"bool", 0}, {"color", 1}, {"text", 2}, {"resource", 3}, {"visible", 4},
};
// Several texts share a code on purpose of the format: text and resource go out like u32, and
// visible goes out like bool. The code alone therefore does not tell them apart; the storage code
// does that for text, resource and visible.
constexpr CodeEntry kValueType[] = {
    {"bool", 0}, {"i32", 1}, {"u32", 2}, {"color", 3}, {"text", 2}, {"resource", 2}, {"visible", 0},
};
// Here bool shares code 0 with i32, while visible has a code of its own.
constexpr CodeEntry kStorage[] = {
    {"i32", 0}, {"u32", 1}, {"color", 2}, {"text", 3}, {"resource", 4}, {"visible", 5}, {"bool", 0},
};
constexpr CodeEntry kCodec[] = {
    {"direct", 0}, {"bool_0_1", 1}, {"bool_0_100", 2}, {"range_0_100", 3},
};

// Same scan as lookup_code, but a miss is an empty result instead of an error, so the caller can
// try another table or word the message with the property's name.
std::optional<std::uint8_t> find_code(std::span<const CodeEntry> table, std::string_view text) {
    for (const auto& [entry, code] : table) {
        if (entry == text) return code;
    }
    return std::nullopt;
}


// Appends one property row to `records`.
std::expected<void, QmdError> append_property(std::vector<std::uint8_t>& records,
                                              const codegen::ObjectProps& component, const codegen::ObjProp& row) {
    const std::uint32_t key = name_key(row.name);
    // Checked before the shift: slot 65534 goes out as 65535, the largest 16-bit value, while
    // 65535 would need 65536.
    if (row.slot > kMaxSlot) return std::unexpected(QmdError::invalid("property slot overflow"));
    const std::uint32_t property_ref = std::uint32_t{row.slot} + 1;

    // The compatibility kind is settled by name, then by storage. A row named "checked" gets 5
    // whatever its storage, while a name outside the table with storage "i32" gets 0. "selected"
    // gets 7 on a dropdown; on other widgets it skips the name table and takes its storage's kind.
    std::optional<std::uint8_t> compat;
    if (row.name == "selected") {
        // Only a dropdown's selection has a compatibility kind of its own.
        if (component.widget_type == "dropdown") compat = kCompatDropdownSelected;
    } else {
        compat = find_code(kCompatByName, row.name);
    }
    if (!compat) compat = find_code(kCompatByStorage, row.storage);
    if (!compat) {
        return std::unexpected(
            QmdError::invalid(fmt::format("unknown property storage {} for {}", row.storage, row.name)));
    }
    // The value type is looked up independently of the compatibility kind, so a row whose name
    // matched above can still be refused here.
    const auto value_type = find_code(kValueType, row.value_type);
    if (!value_type) {
        return std::unexpected(
            QmdError::invalid(fmt::format("unknown property value type {} for {}", row.value_type, row.name)));
    }
    // Still needed after the lookup by storage above, because a row matched by name never had its
    // storage checked. A row named "value" with an unknown storage is stopped here.
    const auto storage = find_code(kStorage, row.storage);
    if (!storage) {
        return std::unexpected(
            QmdError::invalid(fmt::format("unknown property storage {} for {}", row.storage, row.name)));
    }
    auto codec = lookup_code(kCodec, row.codec, "property codec");
    if (!codec) return std::unexpected(std::move(codec.error()));

    const auto& r = format::layouts().qmd.component_property;
    // The bounds are cast to unsigned 32-bit values, so a negative one travels as its two's
    // complement bits: -1 reaches the writer as 4294967295. A reader has to use the row's type
    // codes to interpret them again.
    return append_record(records, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.key, key)
            .put(r.min_value, static_cast<std::uint32_t>(row.min_value))
            .put(r.max_value, static_cast<std::uint32_t>(row.max_value))
            .put(r.bind, row.bind)
            .put(r.property_ref, property_ref)
            .put(r.compat_kind, *compat)
            .put(r.value_type, *value_type)
            .put(r.storage, *storage)
            .put(r.codec, *codec);
    });
}

// The component descriptors, their property rows and configurations.
struct ComponentRecords {
    // Each component descriptor points into the property buffer by first row index and row count,
    // so the rows of one component must stay adjacent and in place.
    std::vector<std::uint8_t> components;
    std::vector<std::uint8_t> properties;
    ConfigBuffers config;
};

// Sorts the components by key, then for each one appends its property rows, its configuration
// record and last its descriptor. The descriptor comes last because it stores the position of the
// rows and the kind and reference returned by the configuration step.
std::expected<ComponentRecords, QmdError> component_records(std::span<const codegen::ObjectProps> components) {
    const format::QmdLayout& family = format::layouts().qmd;
    // Components are written in ascending key order; equal keys would make
    // two components indistinguishable to the runtime.
    std::map<std::uint32_t, const codegen::ObjectProps*> by_key;
    for (const codegen::ObjectProps& component : components) {
        // The map holds pointers into the caller's span, which must outlive this call. On a
        // duplicate key emplace keeps the earlier component, so the message can name both; two
        // components with the same name end up here too.
        const auto [it, inserted] = by_key.emplace(name_key(component.name), &component);
        if (!inserted) {
            return std::unexpected(QmdError::invalid(
                fmt::format("component key collision: {} vs {}", it->second->name, component.name)));
        }
    }

    const auto& descriptor = family.component_descriptor;
    const std::uint32_t property_size = family.component_property.size_bytes;
    ComponentRecords out;
    std::vector<std::uint8_t>& component_records = out.components;
    std::vector<std::uint8_t>& property_records = out.properties;
    ConfigBuffers& config = out.config;
    for (const auto& [key, component] : by_key) {
        // Taken before this component's rows are added, so it is the index of its first row.
        // Components with 3, 0 and 2 rows get 0, 3 and 3; with no rows the index means nothing by
        // itself and the count of 0 decides.
        const std::size_t property_first = property_records.size() / property_size;

        const std::vector<codegen::ObjProp>& rows = component->property_rows;
        // Refused before any row of this component is appended; 255 rows pass and 256 do not.
        if (rows.size() > kMaxPropertyRows) {
            return std::unexpected(
                QmdError::invalid(fmt::format("component {} has too many properties", component->name)));
        }
        // Pointers are sorted rather than rows, which leaves the caller's component untouched.
        // Rows with equal names keep their given order, so the output is the same on every run.
        std::vector<const codegen::ObjProp*> sorted;
        sorted.reserve(rows.size());
        for (const codegen::ObjProp& row : rows) sorted.push_back(&row);
        std::ranges::stable_sort(sorted, [](const codegen::ObjProp* a, const codegen::ObjProp* b) {
            return a->name < b->name;  // byte-wise; a prefix sorts first
        });
        for (const codegen::ObjProp* row : sorted) {
            if (auto appended = append_property(property_records, *component, *row); !appended) {
                return std::unexpected(std::move(appended.error()));
            }
        }

        // Runs in key order, so configuration records land in their buffers in the same order as
        // the descriptors that refer to them.
        auto configured = write_component_config(*component, config);
        if (!configured) return std::unexpected(std::move(configured.error()));

        // The row index and the configuration reference are computed wide and narrowed only here,
        // so a scene that outgrows 16 bits fails with a named value instead of wrapping round.
        // Index 65535 is accepted and 65536 is refused, even for a component without rows.
        auto first = to_u16("property_first", property_first);
        if (!first) return std::unexpected(std::move(first.error()));
        auto config_ref = to_u16("config_ref", configured->config_ref);
        if (!config_ref) return std::unexpected(std::move(config_ref.error()));

        auto appended = append_record(component_records, descriptor.size_bytes, [&](binary::RecordWriter& w) {
            w.put(descriptor.key, key)
                .put(descriptor.property_first, *first)
                .put(descriptor.property_count, rows.size())
                .put(descriptor.kind, configured->kind)
                .put(descriptor.config_ref, *config_ref);
        });
        if (!appended) return std::unexpected(std::move(appended.error()));
    }

    return out;
}

// Writes one record per table entry, a property build_qmd relies on when it takes the action count
// from the table.
std::expected<std::vector<std::uint8_t>, QmdError> action_descriptors(const ActionTable& actions) {
    const format::QmdLayout& family = format::layouts().qmd;
    // Actions by id; equal ids keep the table's name order.
    std::vector<std::pair<const std::string*, std::uint16_t>> ordered_actions;
    // The pairs point at the names inside the action table, so no text is copied, and the table
    // must stay unchanged while they are used.
    ordered_actions.reserve(actions.size());
    for (const auto& [name, id] : actions) ordered_actions.emplace_back(&name, id);
    std::ranges::stable_sort(ordered_actions, {}, &std::pair<const std::string*, std::uint16_t>::second);
    // Names are already unique in the table, so a clash here means two different names gave the
    // same key. Two names sharing one action id are accepted.
    std::map<std::uint32_t, std::string_view> action_keys;
    std::vector<std::uint8_t> action_records;
    const auto& action = family.action_descriptor;
    for (const auto& [name, id] : ordered_actions) {
        const std::uint32_t key = name_key(*name);
        const auto [it, inserted] = action_keys.emplace(key, *name);
        if (!inserted) {
            return std::unexpected(
                QmdError::invalid(fmt::format("action key collision: {} vs {}", it->second, *name)));
        }
        auto appended = append_record(action_records, action.size_bytes, [&](binary::RecordWriter& w) {
            w.put(action.action_id, id).put(action.key, key);
        });
        if (!appended) return std::unexpected(std::move(appended.error()));
    }

    return action_records;
}

}  // namespace

// Builds all records first, then the counts and the manifest, and only then hands the buffers over
// to sections. Sections go out as manifest, components, properties, configurations, item offsets,
// item texts and actions. The first failure ends the build and no partial member is returned.
std::expected<std::vector<std::uint8_t>, QmdError> build_qmd(std::uint16_t scene_id,
                                                             std::span<const codegen::ObjectProps> components,
                                                             const ActionTable& actions,
                                                             std::uint32_t target_profile_id,
                                                             std::uint32_t content_id, bool debug,
                                                             std::uint64_t base_dynamic_image_targets) {
    const format::QmdLayout& family = format::layouts().qmd;

    // Member version: only a component's own list part counts, not lists
    // embedded in grids or message lists, and not page flows.
    const bool cyclic = std::ranges::any_of(
        components, [](const codegen::ObjectProps& c) { return c.list_config && c.list_config->cyclic; });
    // One cyclic list is enough to switch the whole member to the variant version; otherwise the
    // family's normal version is used.
    const std::uint32_t version = cyclic ? family.variants.cyclic : family.version;

    auto records = component_records(components);
    if (!records) return std::unexpected(std::move(records.error()));
    auto action_records = action_descriptors(actions);
    if (!action_records) return std::unexpected(std::move(action_records.error()));
    // These refer to the buffers inside the result rather than copying them; the section calls
    // below move their contents out.
    std::vector<std::uint8_t>& component_records = records->components;
    std::vector<std::uint8_t>& property_records = records->properties;
    ConfigBuffers& config = records->config;
    const auto& descriptor = family.component_descriptor;
    const std::uint32_t property_size = family.component_property.size_bytes;
    const auto& action = family.action_descriptor;

    // Computed from the components and the caller's base count, and checked in 64 bits before it
    // reaches the manifest. A need of 65535 passes and 65536 is reported with both numbers.
    const std::uint64_t required = codegen::required_dynamic_image_slots(components, base_dynamic_image_targets);
    if (required > kMaxDynamicImageTargets) {
        return std::unexpected(QmdError::invalid(
            fmt::format("dynamic image target count does not fit the QMD format: required={} max={}", required,
                        kMaxDynamicImageTargets)));
    }

    // The counts are derived from the buffer sizes, so they must be read before the buffers are
    // moved into sections, where the sizes would be lost.
    const std::size_t component_count = component_records.size() / descriptor.size_bytes;
    const std::size_t property_count = property_records.size() / property_size;
    const std::size_t action_count = actions.size();

    const auto& m = family.manifest;
    std::vector<std::uint8_t> manifest;
    auto written = append_record(manifest, m.size_bytes, [&](binary::RecordWriter& w) {
        w.put(m.scene_id, scene_id)
            .put(m.component_count, component_count)
            .put(m.property_count, property_count)
            .put(m.action_count, action_count)
            .put(m.dynamic_image_slots, required)
            .put(m.runtime_abi_major, family.runtime_abi.major)
            .put(m.runtime_abi_minor, family.runtime_abi.minor);
    });
    if (!written) return std::unexpected(std::move(written.error()));

    const auto& sec = family.sections;
    std::vector<binary::ContainerSection> sections;
    // Pushed directly rather than through push_section because it is the one section marked as
    // required. It holds exactly one record, hence the count of 1.
    sections.push_back(binary::ContainerSection{std::move(manifest), 4, 1, sec.manifest.type_id, true});

    if (auto pushed = push_section(sections, sec.components, "components", std::move(component_records),
                                   descriptor.size_bytes);
        !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }
    if (auto pushed = push_section(sections, sec.properties, "properties", std::move(property_records), property_size);
        !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }
    // This takes the record buffers but leaves the item offsets and texts in the configuration,
    // where the next step reads them.
    if (auto pushed = push_config_sections(sections, config); !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }

    // Offsets and texts are written as a pair or not at all; without any offset, nothing could
    // locate a text in the pool.
    if (!config.item_offsets.empty()) {
        auto offset_count = num::checked_narrow<std::uint32_t>(config.item_offsets.size(), "item_offsets");
        if (!offset_count) return std::unexpected(QmdError::invalid("QMD item offset count exceeds u32"));

        std::vector<std::uint8_t> offsets;
        offsets.reserve(config.item_offsets.size() * sizeof(std::uint32_t));
        // Written explicitly as little-endian, so the bytes do not depend on the machine running
        // the compiler. Three texts give 12 bytes with a count of 3.
        for (const std::uint32_t offset : config.item_offsets) bytes::append_le(offsets, offset);
        sections.push_back(
            binary::ContainerSection{std::move(offsets), 4, *offset_count, sec.item_offsets.type_id, false});
        // The texts differ in length, so this section has no record count and carries 0; positions
        // come from the offsets section.
        sections.push_back(
            binary::ContainerSection{std::move(config.string_data), 4, 0, sec.string_data.type_id, false});
    }

    // With no actions the section is left out, and the manifest's action count of 0 is what tells
    // the reader so.
    if (auto pushed = push_section(sections, sec.actions, "actions", std::move(*action_records), action.size_bytes);
        !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }

    // The container step gets the version chosen above split into its major and minor parts. Its
    // error keeps its own kind by being wrapped as a Binary error.
    auto member = binary::build_container(family.magic, format::version_major(version), format::version_minor(version),
                                          target_profile_id, content_id, sections, debug);
    if (!member) return std::unexpected(QmdError::from_binary(std::move(member.error())));
    return std::move(*member);
}

}  // namespace qenc::qmd
