// The objects header's visiting orders and the sections before the typed
// API: includes, keys, image slot counts, standard bind ids and key guards.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "codegen/header.hpp"
#include "codegen/name_key.hpp"
#include "headers/objects_header_sections.hpp"

namespace qenc::codegen::objects {

// The struct keeps views and pointers into the caller's scene name, label, binds and records, so
// those must outlive it and the records must not move. The bit table covers the full 16-bit range,
// which is why is_public_bind_id can index it without a bounds check.
SceneRecords::SceneRecords(std::string_view scene_name, std::string_view label, const PublicBinds& binds,
                           std::span<const ObjectProps> records)
    : scene(scene_name),
      scene_label(label),
      public_binds(binds),
      objects(records),
      label_macro(macro_name(label)),
      public_bind_ids(std::size_t{1} << 16) {
    for (const auto& entry : public_binds) public_bind_ids[entry.second] = true;
    by_name.reserve(objects.size());
    for (const ObjectProps& record : objects) by_name.push_back(&record);
    // Copied before by_name is sorted, so that records with equal keys end up in input order
    // rather than name order.
    by_key = by_name;
    // std::string compares as unsigned bytes, a prefix first.
    std::ranges::stable_sort(by_name, [](const ObjectProps* a, const ObjectProps* b) { return a->name < b->name; });
    std::vector<std::pair<std::uint32_t, const ObjectProps*>> keyed;
    keyed.reserve(by_key.size());
    for (const ObjectProps* record : by_key) keyed.emplace_back(name_key(record->name), record);
    // Each key is computed once and the sort looks at the first member alone; comparing whole
    // pairs would order equal keys by address and could change the output between runs.
    std::ranges::stable_sort(keyed, {}, &std::pair<std::uint32_t, const ObjectProps*>::first);
    for (std::size_t i = 0; i < keyed.size(); ++i) by_key[i] = keyed[i].second;
}

// write_key_definitions and write_standard_binds spell out the same prefix test, so a change here
// has to be made there too.
bool is_internal(const ObjectProps& record) noexcept { return !record.is_theme && record.name.starts_with("__"); }

// An internal record gets a macro name that write_key_definitions does not define, so entry_key
// tests is_internal before calling this.
std::string key_macro(const SceneRecords& records, const ObjectProps& record) {
    if (record.is_theme) return fmt::format("QEN_THEME_KEY_{}", records.label_macro);
    return fmt::format("QEN_OBJ_KEY_{}", macro_name(record.name));
}

std::string c_prefix(const SceneRecords& records, const ObjectProps& record) {
    if (record.is_theme) return fmt::format("qen_{}_theme", records.scene);
    return fmt::format("qen_{}_{}", records.scene, record.name);
}

void write_includes(const SceneRecords& records, Lines& lines) {
    bool extension = false;
    bool assets = false;
    for (const ObjectProps& record : records.objects) {
        if (record.widget_type != "image") continue;
        for (const ObjProp& row : record.property_rows) {
            // An image needs the extension header when its resource row uses a public bind id, and
            // the asset header when it has an image row or shares its name with a public bind. One
            // record can set both flags.
            if (row.name == "resource" && records.is_public_bind_id(row.bind)) extension = true;
            if (row.name == "image") assets = true;
        }
        if (records.public_binds.contains(record.name)) assets = true;
    }
    records.mark_scene(lines);
    if (extension) {
        lines.add("#include \"nox_qen_extension.h\"");
        lines.add_empty();
    }
    if (assets) {
        lines.add("#include \"nox_qen_assets.h\"");
        lines.add_empty();
    }
}

void write_key_definitions(const SceneRecords& records, Lines& lines) {
    for (const ObjectProps* record : records.by_name) {
        const std::uint32_t key = name_key(record->name);
        records.mark_component(lines, *record);
        if (record->is_theme) {
            lines.add_format("#define QEN_THEME_KEY_{} 0x{:08X}u", records.label_macro, key);
        } else if (!record->name.starts_with("__")) {
            lines.add_format("#define QEN_OBJ_KEY_{} 0x{:08X}u", macro_name(record->name), key);
        }
    }
    lines.add_empty();
}

void write_image_slots(const SceneRecords& records, std::uint64_t dynamic_image_targets, Lines& lines) {
    records.mark_scene(lines);
    const std::string scene_macro = macro_name(records.scene);
    // Passing zero dynamic targets counts for the records alone; the second macro passes the real
    // number to the same function.
    const std::uint64_t grid_slots = required_dynamic_image_slots(records.objects, 0);
    lines.add_format("#define QEN_{}_GRID_IMAGE_SLOTS {}", scene_macro, grid_slots);
    lines.add_format("#define QEN_{}_DYNAMIC_IMAGE_SLOTS {}", scene_macro,
                                required_dynamic_image_slots(records.objects, dynamic_image_targets));
    lines.add_empty();
}

void write_standard_binds(const SceneRecords& records, Lines& lines) {
    static constexpr std::array<std::string_view, 7> kStandard = {"value",   "color",   "text",   "resource",
                                                                   "visible", "checked", "enabled"};
    for (const ObjectProps* record : records.by_name) {
        if (record->is_theme || record->name.starts_with("__")) continue;
        records.mark_component(lines, *record);
        std::string name_macro;
        for (const std::string_view property : kStandard) {
            // Takes the first row of that name, so a value row with bind id 17 gives one macro
            // defined as 17; absent properties are skipped.
            const auto row = std::ranges::find(record->property_rows, property, &ObjProp::name);
            if (row == record->property_rows.end()) continue;
            if (name_macro.empty()) name_macro = macro_name(record->name);
            lines.add_format("#define QEN_OBJ_{}_{} {}", name_macro, macro_name(property), row->bind);
        }
    }
    lines.add_empty();
}

void write_property_guards(const SceneRecords& records, Lines& lines) {
    // Records can share property names; the map keeps one entry per name and sorts them, so the
    // guards do not depend on input order.
    std::map<std::string_view, std::uint32_t> keys;
    for (const ObjectProps& record : records.objects)
        for (const ObjProp& row : record.property_rows) keys.try_emplace(row.name, name_key(row.name));
    for (const auto& [name, key] : keys) {
        records.mark(lines, {Origin::Kind::Property, nullptr, name});
        const std::string macro = macro_name(name);
        // A key depends on the name alone, so when another scene's header has already defined it
        // the guard can skip it without changing its value.
        lines.add_format("#ifndef QEN_PROP_KEY_{}", macro);
        lines.add_format("#define QEN_PROP_KEY_{} 0x{:08X}u", macro, key);
        lines.add("#endif");
    }
    lines.add_empty();
}

}  // namespace qenc::codegen::objects
