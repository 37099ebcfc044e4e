// The descriptor member of one scene: component and property records in key
// and name order, actions in id order, the manifest, and the container.

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/num.hpp"
#include "qmd/qmd.hpp"

namespace qenc::qmd {
namespace {

// A property row's slot goes out shifted by one, so 0 never names a slot.
constexpr std::uint16_t kMaxSlot = 65534;
constexpr std::size_t kMaxPropertyRows = 255;
constexpr std::uint64_t kMaxDynamicImageTargets = 65535;

constexpr CodeEntry kCompatByName[] = {
    {"value", 0}, {"color", 1}, {"text", 2}, {"resource", 3}, {"visible", 4}, {"checked", 5},
};
constexpr std::uint8_t kCompatDropdownSelected = 7;
constexpr CodeEntry kCompatByStorage[] = {
    {"i32", 0}, {"u32", 0}, {"bool", 0}, {"color", 1}, {"text", 2}, {"resource", 3}, {"visible", 4},
};
constexpr CodeEntry kValueType[] = {
    {"bool", 0}, {"i32", 1}, {"u32", 2}, {"color", 3}, {"text", 2}, {"resource", 2}, {"visible", 0},
};
constexpr CodeEntry kStorage[] = {
    {"i32", 0}, {"u32", 1}, {"color", 2}, {"text", 3}, {"resource", 4}, {"visible", 5}, {"bool", 0},
};
constexpr CodeEntry kCodec[] = {
    {"direct", 0}, {"bool_0_1", 1}, {"bool_0_100", 2}, {"range_0_100", 3},
};

std::optional<std::uint8_t> find_code(std::span<const CodeEntry> table, std::string_view text) {
    for (const auto& [entry, code] : table) {
        if (entry == text) return code;
    }
    return std::nullopt;
}

QmdError unexpected_format(format::FormatError error) { return QmdError::from_format(std::move(error)); }

std::expected<std::uint32_t, QmdError> record_size(const format::FormatFamily& family, std::string_view structure) {
    auto layout = family.structure(structure);
    if (!layout) return std::unexpected(unexpected_format(std::move(layout.error())));
    if ((*layout)->size == 0) {
        return std::unexpected(QmdError::invalid(fmt::format("QMD structure {} has zero size", structure)));
    }
    return (*layout)->size;
}

std::expected<std::uint16_t, QmdError> section_type(const format::FormatFamily& family, std::string_view name) {
    const auto section = family.sections.find(name);
    if (section == family.sections.end()) {
        return std::unexpected(QmdError::invalid(fmt::format("QMD section {} is missing", name)));
    }
    return section->second.type_id;
}

std::expected<std::vector<std::uint8_t>, QmdError> encode_property(const format::FormatFamily& family,
                                                                   const codegen::ObjectProps& component,
                                                                   const codegen::ObjProp& row) {
    const std::uint32_t key = name_key(row.name);
    if (row.slot > kMaxSlot) return std::unexpected(QmdError::invalid("property slot overflow"));
    const std::uint32_t property_ref = std::uint32_t{row.slot} + 1;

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
    const auto value_type = find_code(kValueType, row.value_type);
    if (!value_type) {
        return std::unexpected(
            QmdError::invalid(fmt::format("unknown property value type {} for {}", row.value_type, row.name)));
    }
    const auto storage = find_code(kStorage, row.storage);
    if (!storage) {
        return std::unexpected(
            QmdError::invalid(fmt::format("unknown property storage {} for {}", row.storage, row.name)));
    }
    auto codec = lookup_code(kCodec, row.codec, "property codec");
    if (!codec) return std::unexpected(std::move(codec.error()));

    return encode_record(family, "component_property",
                         {
                             {"key", key},
                             {"min_value", row.min_value},
                             {"max_value", row.max_value},
                             {"bind", row.bind},
                             {"property_ref", property_ref},
                             {"compat_kind", *compat},
                             {"value_type", *value_type},
                             {"storage", *storage},
                             {"codec", *codec},
                         });
}

void append(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& record) {
    buffer.insert(buffer.end(), record.begin(), record.end());
}

}  // namespace

std::expected<std::vector<std::uint8_t>, QmdError> build_qmd(std::uint16_t scene_id,
                                                             std::span<const codegen::ObjectProps> components,
                                                             const ActionTable& actions,
                                                             std::uint32_t target_profile_id,
                                                             std::uint32_t content_id, bool debug,
                                                             std::uint64_t base_dynamic_image_targets) {
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    return build_qmd(spec, scene_id, components, actions, target_profile_id, content_id, debug,
                     base_dynamic_image_targets);
}

std::expected<std::vector<std::uint8_t>, QmdError> build_qmd(const format::FormatSpec& spec, std::uint16_t scene_id,
                                                             std::span<const codegen::ObjectProps> components,
                                                             const ActionTable& actions,
                                                             std::uint32_t target_profile_id,
                                                             std::uint32_t content_id, bool debug,
                                                             std::uint64_t base_dynamic_image_targets) {
    const format::FormatFamily& family = spec.family(format::kFamilyQmd);

    // Member version: only a component's own list part counts, not lists
    // embedded in grids or message lists, and not page flows.
    std::uint32_t version = family.version;
    const bool cyclic = std::ranges::any_of(
        components, [](const codegen::ObjectProps& c) { return c.list_config && c.list_config->cyclic; });
    if (cyclic) {
        const std::uint32_t* variant = family.variant_version("cyclic");
        if (variant == nullptr) return std::unexpected(QmdError::invalid("QMD cyclic version is missing"));
        version = *variant;
    }

    // Components are written in ascending key order; equal keys would make
    // two components indistinguishable to the runtime.
    std::map<std::uint32_t, const codegen::ObjectProps*> by_key;
    for (const codegen::ObjectProps& component : components) {
        const auto [it, inserted] = by_key.emplace(name_key(component.name), &component);
        if (!inserted) {
            return std::unexpected(QmdError::invalid(
                fmt::format("component key collision: {} vs {}", it->second->name, component.name)));
        }
    }

    std::vector<std::uint8_t> component_records;
    std::vector<std::uint8_t> property_records;
    ConfigBuffers config;
    for (const auto& [key, component] : by_key) {
        auto property_size = record_size(family, "component_property");
        if (!property_size) return std::unexpected(std::move(property_size.error()));
        const std::size_t property_first = property_records.size() / *property_size;

        const std::vector<codegen::ObjProp>& rows = component->property_rows;
        if (rows.size() > kMaxPropertyRows) {
            return std::unexpected(
                QmdError::invalid(fmt::format("component {} has too many properties", component->name)));
        }
        std::vector<const codegen::ObjProp*> sorted;
        sorted.reserve(rows.size());
        for (const codegen::ObjProp& row : rows) sorted.push_back(&row);
        std::ranges::stable_sort(sorted, [](const codegen::ObjProp* a, const codegen::ObjProp* b) {
            return a->name < b->name;  // byte-wise; a prefix sorts first
        });
        for (const codegen::ObjProp* row : sorted) {
            auto record = encode_property(family, *component, *row);
            if (!record) return std::unexpected(std::move(record.error()));
            append(property_records, *record);
        }

        auto configured = write_component_config(family, *component, config);
        if (!configured) return std::unexpected(std::move(configured.error()));

        auto first = to_u16("property_first", property_first);
        if (!first) return std::unexpected(std::move(first.error()));
        auto config_ref = to_u16("config_ref", configured->config_ref);
        if (!config_ref) return std::unexpected(std::move(config_ref.error()));

        auto record = encode_record(family, "component_descriptor",
                                    {
                                        {"key", key},
                                        {"property_first", *first},
                                        {"property_count", rows.size()},
                                        {"kind", configured->kind},
                                        {"config_ref", *config_ref},
                                    });
        if (!record) return std::unexpected(std::move(record.error()));
        append(component_records, *record);
    }

    // Actions by id; equal ids keep the table's name order.
    std::vector<std::pair<const std::string*, std::uint16_t>> ordered_actions;
    ordered_actions.reserve(actions.size());
    for (const auto& [name, id] : actions) ordered_actions.emplace_back(&name, id);
    std::ranges::stable_sort(ordered_actions, {}, &std::pair<const std::string*, std::uint16_t>::second);
    std::map<std::uint32_t, std::string_view> action_keys;
    std::vector<std::uint8_t> action_records;
    for (const auto& [name, id] : ordered_actions) {
        const std::uint32_t key = name_key(*name);
        const auto [it, inserted] = action_keys.emplace(key, *name);
        if (!inserted) {
            return std::unexpected(
                QmdError::invalid(fmt::format("action key collision: {} vs {}", it->second, *name)));
        }
        auto record = encode_record(family, "action_descriptor", {{"action_id", id}, {"key", key}});
        if (!record) return std::unexpected(std::move(record.error()));
        append(action_records, *record);
    }

    const std::uint64_t required = codegen::required_dynamic_image_slots(components, base_dynamic_image_targets);
    if (required > kMaxDynamicImageTargets) {
        return std::unexpected(QmdError::invalid(
            fmt::format("dynamic image target count does not fit the QMD format: required={} max={}", required,
                        kMaxDynamicImageTargets)));
    }

    const auto abi = family.enums.find("runtime_abi");
    if (abi == family.enums.end()) return std::unexpected(QmdError::invalid("QMD runtime_abi enum is missing"));
    auto descriptor_size = record_size(family, "component_descriptor");
    if (!descriptor_size) return std::unexpected(std::move(descriptor_size.error()));
    auto property_size = record_size(family, "component_property");
    if (!property_size) return std::unexpected(std::move(property_size.error()));
    const std::size_t component_count = component_records.size() / *descriptor_size;
    const std::size_t property_count = property_records.size() / *property_size;
    const std::size_t action_count = actions.size();
    const auto abi_major = abi->second.find("major");
    if (abi_major == abi->second.end()) return std::unexpected(QmdError::invalid("QMD runtime ABI major is missing"));
    const auto abi_minor = abi->second.find("minor");
    if (abi_minor == abi->second.end()) return std::unexpected(QmdError::invalid("QMD runtime ABI minor is missing"));

    auto manifest = encode_record(family, "manifest",
                                  {
                                      {"scene_id", scene_id},
                                      {"component_count", component_count},
                                      {"property_count", property_count},
                                      {"action_count", action_count},
                                      {"dynamic_image_slots", required},
                                      {"runtime_abi_major", abi_major->second},
                                      {"runtime_abi_minor", abi_minor->second},
                                  });
    if (!manifest) return std::unexpected(std::move(manifest.error()));

    std::vector<binary::ContainerSection> sections;
    auto manifest_type = section_type(family, "manifest");
    if (!manifest_type) return std::unexpected(std::move(manifest_type.error()));
    sections.push_back(binary::ContainerSection{std::move(*manifest), 4, 1, *manifest_type, true});

    if (auto pushed = push_section(family, sections, "components", std::move(component_records),
                                   "component_descriptor");
        !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }
    if (auto pushed = push_section(family, sections, "properties", std::move(property_records), "component_property");
        !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }
    if (auto pushed = push_config_sections(family, sections, config); !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }

    if (!config.item_offsets.empty()) {
        auto offsets_type = section_type(family, "item_offsets");
        if (!offsets_type) return std::unexpected(std::move(offsets_type.error()));
        auto strings_type = section_type(family, "string_data");
        if (!strings_type) return std::unexpected(std::move(strings_type.error()));
        auto offset_count = num::checked_narrow<std::uint32_t>(config.item_offsets.size(), "item_offsets");
        if (!offset_count) return std::unexpected(QmdError::invalid("QMD item offset count exceeds u32"));

        std::vector<std::uint8_t> offsets;
        offsets.reserve(config.item_offsets.size() * 4);
        for (const std::uint32_t offset : config.item_offsets) {
            for (int shift = 0; shift < 32; shift += 8) offsets.push_back(static_cast<std::uint8_t>(offset >> shift));
        }
        sections.push_back(binary::ContainerSection{std::move(offsets), 4, *offset_count, *offsets_type, false});
        sections.push_back(binary::ContainerSection{std::move(config.string_data), 4, 0, *strings_type, false});
    }

    if (auto pushed = push_section(family, sections, "actions", std::move(action_records), "action_descriptor");
        !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }

    auto member = binary::build_container(spec, family.magic_u32(), format::version_major(version),
                                          format::version_minor(version), target_profile_id, content_id, sections,
                                          debug);
    if (!member) return std::unexpected(QmdError::from_binary(std::move(member.error())));
    return std::move(*member);
}

}  // namespace qenc::qmd
