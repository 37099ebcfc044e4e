#include "scene/qsb/writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "binary/record.hpp"
#include "core/crc32.hpp"
#include "format/layout.hpp"
#include "scene/qsb/records.hpp"

namespace qenc::qsb {

namespace {

using scene::ir::DrawCommand;

const format::QsbLayout& qsb() { return format::layouts().qsb; }

// A code of the family looked up by name, with the value every built-in
// table gives it when a table lacks it.
std::uint32_t code_or(const format::FormatFamily& family, std::string_view enumeration, std::string_view value,
                      std::uint32_t fallback) {
    const auto code = family.enum_value(enumeration, value);
    return code ? *code : fallback;
}

bool has_cancel_event(const QsbInput& input) {
    return std::any_of(input.actions.begin(), input.actions.end(),
                       [](const scene::ir::ActionEntry& a) { return a.event == qsb().event.cancel; });
}

// Whether any whole render_effect record has one of the kinds.
bool any_render_effect(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint32_t> kinds) {
    const auto& r = qsb().render_effect;
    for (std::size_t at = 0; at + r.size_bytes <= bytes.size(); at += r.size_bytes) {
        const std::uint32_t kind = bytes[at + r.kind.offset];
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return true;
    }
    return false;
}

template <class T, class Test>
bool any_command(std::span<const DrawCommand> commands, Test&& test) {
    return std::any_of(commands.begin(), commands.end(), [&](const DrawCommand& c) {
        const T* params = std::get_if<T>(&c.params);
        return params != nullptr && test(*params);
    });
}

bool glyph_opacity_used(std::span<const DrawCommand> commands) {
    return any_command<scene::ir::DrawGlyphRun>(commands, [](const auto& g) { return g.opacity != 255; });
}

std::size_t template_command_total(std::span<const lower::TemplateDef> templates) {
    std::size_t total = 0;
    for (const lower::TemplateDef& t : templates) total += t.command_count;
    return total;
}

binary::ContainerSection section(const format::Section& kind, std::vector<std::uint8_t> data, std::uint64_t count) {
    binary::ContainerSection out;
    out.data = std::move(data);
    out.alignment = 4;
    out.count = static_cast<std::uint32_t>(count);
    out.section_type = kind.type_id;
    out.required = kind.required;
    return out;
}

std::vector<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The scene_meta record; background_alpha only when the version carries it.
Bytes scene_meta(const format::FormatSpec& spec, const QsbInput& input, bool write_background_alpha,
                 std::uint8_t background_alpha) {
    const format::FormatFamily& family = spec.family(format::kFamilyQsb);
    const auto& r = qsb().scene_meta;
    const auto& pixel = format::layouts().common.pixel_format;
    const std::uint32_t color_profile =
        input.pixel_format == 1 ? pixel.rgb888 : input.pixel_format == 2 ? pixel.argb8888 : pixel.rgb565;
    std::uint32_t flags = 0;
    if (input.tile_index != nullptr) flags |= code_or(family, "scene_flag", "tile_index", 1);
    if (!input.templates.empty()) flags |= code_or(family, "scene_flag", "templates", 2);
    if (!input.swipe_enabled) flags |= code_or(family, "scene_flag", "swipe_disabled", 4);
    Bytes out(r.size_bytes, 0);
    binary::RecordWriter w(out);
    w.put(r.scene_id, input.scene_id)
        .put(r.screen_w, input.screen_w)
        .put(r.screen_h, input.screen_h)
        .put(r.color_profile, color_profile)
        .put(r.flags, flags)
        .put(r.bg_color, input.bg_color)
        .put(r.cmd_count, static_cast<std::uint32_t>(input.commands.size()))
        .put(r.state_slot_count, static_cast<std::uint16_t>(input.state_defaults.size()))
        .put(r.bind_count, static_cast<std::uint16_t>(input.binds.size()));
    if (input.tile_index != nullptr) {
        w.put(r.tile_w, input.tile_index->tile_w)
            .put(r.tile_h, input.tile_index->tile_h)
            .put(r.tiles_x, input.tile_index->tiles_x)
            .put(r.tiles_y, input.tile_index->tiles_y);
    }
    if (write_background_alpha) w.put(r.background_alpha, background_alpha);
    if (auto done = w.finish(); !done) binary::detail::record_fault(done.error().field, "refused a scene_meta value");
    return out;
}

// The property table with the adjustments its render effects call for:
// slots that drive geometry or opacity get a maximum of 100, slots that
// drive the sixth procedural parameter a minimum of 100.
std::expected<Bytes, binary::BinaryError> property_table(const format::FormatSpec& spec, const QsbInput& input) {
    static const context::BindRemap kNoRemap;
    auto table = context::DynamicLowerContext::encode_property_table(
        spec.family(format::kFamilyQsb), input.state_defaults, input.property_descriptors,
        input.effect_descriptors.size(), input.property_bind_map ? *input.property_bind_map : kNoRemap);
    if (!table) {
        // Its failures are the table's range error or a failed lookup.
        if (table.error().binary) return std::unexpected(std::move(*table.error().binary));
        if (table.error().format) return std::unexpected(binary::BinaryError::from_format(*table.error().format));
        return std::unexpected(binary::BinaryError::integer_range("property state_slot", 16));
    }
    Bytes out = std::move(*table);
    if (input.render_effects.empty()) return out;

    const auto& d = qsb().property_descriptor;
    const auto& e = qsb().render_effect;
    const auto& kinds = qsb().render_effect_kind;
    const std::size_t slots = input.state_defaults.size();
    std::vector<bool> marked(slots, false);
    for (std::size_t at = 0; at + e.size_bytes <= input.render_effects.size(); at += e.size_bytes) {
        const auto bytes = input.render_effects.subspan(at, e.size_bytes);
        const std::uint32_t kind = bytes[e.kind.offset];
        const auto slot = binary::get_field<std::uint16_t>(bytes, 0, e.property).value_or(0);
        if (kind == qsb().render_effect_kind.color || kind == kinds.opacity_u8 || kind == kinds.position_y1 ||
            kind == kinds.position_y2) {
            continue;
        }
        if (kind == kinds.procedural_parameter) {
            if (bytes[e.min_value.offset] == 6 && slot < slots && (slot + 1) * std::size_t{d.size_bytes} <= out.size()) {
                binary::RecordWriter(out, slot * std::size_t{d.size_bytes}).put(d.min_value, std::uint32_t{100});
            }
            continue;
        }
        if (slot < slots) marked[slot] = true;
    }
    if (out.size() == slots * std::size_t{d.size_bytes}) {
        for (std::size_t slot = 0; slot < slots; ++slot) {
            if (marked[slot]) binary::RecordWriter(out, slot * std::size_t{d.size_bytes}).put(d.max_value, std::uint32_t{100});
        }
    }
    return out;
}

}  // namespace

std::uint32_t choose_version(const format::FormatFamily& family, const QsbInput& input) {
    const auto& v = qsb().variants;
    const auto& kinds = qsb().render_effect_kind;
    std::optional<std::uint32_t> chosen;
    if (has_cancel_event(input)) {
        chosen = v.input_cancel;
    } else if (input.background_alpha) {
        chosen = v.background_alpha;
    } else if (glyph_opacity_used(input.commands)) {
        chosen = v.glyph_opacity;
    } else if (std::any_of(input.templates.begin(), input.templates.end(), [](const lower::TemplateDef& t) {
                   return std::any_of(t.slots.begin(), t.slots.end(),
                                      [](const lower::TemplateSlot& s) { return s.ellipsis != 0; });
               })) {
        chosen = v.template_text_overflow;
    } else if (std::any_of(input.behavior_targets.begin(), input.behavior_targets.end(),
                           [](const scene::ir::BehaviorTarget& b) {
                               return (b.flags & qsb().behavior_flag.cancel_reset) != 0;
                           })) {
        chosen = v.cancel_reset;
    } else if (any_render_effect(input.render_effects, {kinds.position_y1, kinds.position_y2})) {
        chosen = v.line_endpoints;
    } else if (any_render_effect(input.render_effects, {kinds.opacity_u8})) {
        chosen = v.opacity_u8;
    } else if (any_render_effect(input.render_effects, {kinds.procedural_parameter}) ||
               std::any_of(input.actions.begin(), input.actions.end(),
                           [](const scene::ir::ActionEntry& a) { return a.action == qsb().action.play_glow; })) {
        chosen = v.procedural_controls;
    } else if (any_command<scene::ir::DrawProcedural>(input.commands, [](const auto& p) {
                   return p.procedural_kind > qsb().procedural_kind.carousel_perspective;
               })) {
        chosen = v.procedural_extended;
    } else if (any_command<scene::ir::DrawProcedural>(input.commands, [](const auto&) { return true; })) {
        chosen = v.procedural;
    } else if (any_command<scene::ir::BlitImageFit>(input.commands, [](const auto& b) { return b.vector; })) {
        chosen = v.vector;
    }
    return chosen.value_or(family.version);
}

std::expected<std::vector<std::uint8_t>, binary::BinaryError> build_qsb(const format::FormatSpec& spec,
                                                                         const QsbInput& input) {
    const format::FormatFamily& family = spec.family(format::kFamilyQsb);
    const auto& sections = qsb().sections;
    const bool cancel = has_cancel_event(input);

    if (input.commands.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("scene command count", 32));
    }
    if (input.state_defaults.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("scene state count", 16));
    }
    if (input.binds.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("scene bind count", 16));
    }

    const std::uint32_t version = choose_version(family, input);
    const bool background_alpha_written = version >= qsb().variants.background_alpha;
    const bool glyph_opacity = version >= qsb().variants.glyph_opacity;
    const Bytes meta = scene_meta(spec, input, background_alpha_written && (input.background_alpha || cancel),
                                  input.background_alpha.value_or(255));

    // The tile lists go behind the bind lists, in a copy of the pool.
    std::vector<std::uint8_t> cmd_refs = copy_of(input.cmd_ref_pool);
    Bytes tiles;
    if (input.tile_index != nullptr) {
        auto packed = opt::pack_tile_index(*input.tile_index, cmd_refs);
        if (!packed) return std::unexpected(binary::BinaryError::from_field_range(packed.error()));
        tiles = std::move(*packed);
    }

    auto properties = property_table(spec, input);
    if (!properties) return std::unexpected(std::move(properties.error()));

    // Commands, with the facts that decide their flags.
    const std::size_t count = input.commands.size();
    const std::size_t template_total = template_command_total(input.templates);
    const std::size_t template_base = count > template_total ? count - template_total : 0;
    std::vector<bool> in_vis_group(count, false);
    for (const scene::ir::VisGroup& g : input.vis_groups) {
        const std::size_t end = std::min<std::size_t>(count, std::size_t{g.cmd_first} + g.cmd_count);
        for (std::size_t i = g.cmd_first; i < end; ++i) in_vis_group[i] = true;
    }
    const std::uint32_t static_flag = code_or(family, "transform_group_flag", "static", 1);
    Bytes commands;
    commands.reserve(count * qsb().command.size_bytes);
    for (std::size_t i = 0; i < count; ++i) {
        CommandFacts facts;
        facts.template_local = i >= template_base;
        bool in_static_group = false;
        if (i < input.command_groups.size() && input.command_groups[i] < input.transform_groups.size()) {
            in_static_group = (input.transform_groups[input.command_groups[i]].flags & static_flag) != 0;
        }
        facts.suppress_opaque = in_vis_group[i] || in_static_group;
        facts.glyph_opacity = glyph_opacity;
        const Bytes record = encode_command(input.commands[i], facts);
        commands.insert(commands.end(), record.begin(), record.end());
    }

    Bytes res_refs;
    for (const scene::ir::ResourceRef& ref : input.res_refs) {
        const Bytes r = encode_res_ref(ref);
        res_refs.insert(res_refs.end(), r.begin(), r.end());
    }

    // State defaults: the scene's slots, then each template's slots in slot order.
    Bytes states;
    for (const scene::ir::StateDefault& state : input.state_defaults) {
        const Bytes r = encode_state_default(state);
        states.insert(states.end(), r.begin(), r.end());
    }
    std::vector<std::uint32_t> template_state_offsets;
    for (const lower::TemplateDef& t : input.templates) {
        if (t.slots.empty()) {
            template_state_offsets.push_back(0);
            continue;
        }
        if (states.size() > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(binary::BinaryError::integer_range("template state defaults offset", 32));
        }
        template_state_offsets.push_back(static_cast<std::uint32_t>(states.size()));
        std::vector<lower::TemplateSlot> slots = t.slots;
        std::stable_sort(slots.begin(), slots.end(),
                         [](const lower::TemplateSlot& a, const lower::TemplateSlot& b) { return a.slot < b.slot; });
        for (const lower::TemplateSlot& slot : slots) {
            const Bytes r = encode_state_default(template_slot_default(slot));
            states.insert(states.end(), r.begin(), r.end());
        }
    }

    for (const scene::ir::BindEntry& bind : input.binds) {
        if (bind.cmd_refs.size() > std::numeric_limits<std::uint16_t>::max()) {
            return std::unexpected(binary::BinaryError::integer_range("bind command reference count", 16));
        }
    }
    Bytes binds;
    for (const scene::ir::BindEntry& bind : input.binds) {
        auto r = encode_bind_index_entry(bind);
        if (!r) return std::unexpected(std::move(r.error()));
        binds.insert(binds.end(), r->begin(), r->end());
    }
    auto actions = encode_actions(input.actions);
    if (!actions) return std::unexpected(std::move(actions.error()));

    // Hit flags are checked before any hit record is built.
    Bytes hits;
    for (const scene::ir::HitEntry& hit : input.hits) {
        auto r = encode_hit_index_entry(hit);
        if (!r) return std::unexpected(std::move(r.error()));
        hits.insert(hits.end(), r->begin(), r->end());
    }
    Bytes behaviors;
    for (const scene::ir::BehaviorTarget& target : input.behavior_targets) {
        const Bytes r = encode_behavior_target(target);
        behaviors.insert(behaviors.end(), r.begin(), r.end());
    }
    Bytes vis_groups;
    for (const scene::ir::VisGroup& group : input.vis_groups) {
        const Bytes r = encode_vis_group(group);
        vis_groups.insert(vis_groups.end(), r.begin(), r.end());
    }

    std::vector<binary::ContainerSection> out;
    out.push_back(section(sections.scene_meta, meta, 0));
    out.push_back(section(sections.commands, std::move(commands), count));
    if (!input.state_defaults.empty() || !states.empty()) {
        out.push_back(section(sections.state_defaults, std::move(states), input.state_defaults.size()));
    }
    if (!input.binds.empty()) out.push_back(section(sections.bind_index, std::move(binds), input.binds.size()));
    if (!input.actions.empty()) {
        out.push_back(section(sections.action_table, std::move(actions->table), input.actions.size()));
    }
    if (!actions->params.empty()) out.push_back(section(sections.action_params, std::move(actions->params), 0));
    if (!input.hits.empty()) out.push_back(section(sections.hit_index, std::move(hits), input.hits.size()));
    if (!cmd_refs.empty()) out.push_back(section(sections.cmd_ref_lists, std::move(cmd_refs), 0));
    if (!input.res_refs.empty()) out.push_back(section(sections.res_refs, std::move(res_refs), input.res_refs.size()));
    if (!input.glyph_runs.empty()) out.push_back(section(sections.glyph_runs, copy_of(input.glyph_runs), 0));
    if (!input.text_defaults.empty()) out.push_back(section(sections.text_defaults, copy_of(input.text_defaults), 0));
    if (!input.vis_groups.empty()) {
        out.push_back(section(sections.vis_groups, std::move(vis_groups), input.vis_groups.size()));
    }
    if (!input.state_defaults.empty()) {
        out.push_back(section(sections.property_table, std::move(*properties), input.state_defaults.size()));
    }
    if (!input.effect_descriptors.empty()) {
        out.push_back(section(sections.effect_table, copy_of(input.effect_descriptors),
                              input.effect_descriptors.size() / qsb().effect_descriptor.size_bytes));
    }
    if (!input.behavior_targets.empty()) {
        out.push_back(section(sections.behavior_targets, std::move(behaviors), input.behavior_targets.size()));
    }
    if (!input.command_effect_spans.empty()) {
        out.push_back(section(sections.command_effect_spans, copy_of(input.command_effect_spans),
                              input.command_effect_spans.size() / qsb().command_effect_span.size_bytes));
    }
    if (!input.render_effects.empty()) {
        out.push_back(section(sections.render_effects, copy_of(input.render_effects),
                              input.render_effects.size() / qsb().render_effect.size_bytes));
    }
    if (!input.transform_groups.empty()) {
        Bytes groups;
        for (const scene::ir::TransformGroup& g : input.transform_groups) {
            const Bytes r = encode_transform_group(g);
            groups.insert(groups.end(), r.begin(), r.end());
        }
        out.push_back(section(sections.transform_groups, std::move(groups), input.transform_groups.size()));
        out.push_back(
            section(sections.command_groups, encode_u16_list(input.command_groups), input.command_groups.size()));
        if (!input.hit_groups.empty()) {
            out.push_back(section(sections.hit_groups, encode_u16_list(input.hit_groups), input.hit_groups.size()));
        }
    }
    if (!input.templates.empty()) {
        Bytes templates;
        std::size_t first = template_base;
        for (std::size_t t = 0; t < input.templates.size(); ++t) {
            const lower::TemplateDef& def = input.templates[t];
            if (first > std::numeric_limits<std::uint32_t>::max()) {
                return std::unexpected(binary::BinaryError::integer_range("template command index", 32));
            }
            auto r = encode_template_entry(def, static_cast<std::uint32_t>(first), template_state_offsets[t]);
            if (!r) return std::unexpected(std::move(r.error()));
            templates.insert(templates.end(), r->begin(), r->end());
            first += def.command_count;
        }
        out.push_back(section(sections.templates, std::move(templates), input.templates.size()));
    }
    if (input.tile_index != nullptr) {
        const std::uint64_t tile_count = std::uint64_t{input.tile_index->tiles_x} * input.tile_index->tiles_y;
        out.push_back(section(sections.tile_index, std::move(tiles), tile_count));
    }
    std::stable_sort(out.begin(), out.end(), [](const binary::ContainerSection& a, const binary::ContainerSection& b) {
        return a.section_type < b.section_type;
    });

    return binary::build_container(family.magic_u32(), format::version_major(version), format::version_minor(version),
                                   input.target_profile_id, crc32::of(input.source_text), out, input.debug);
}

}  // namespace qenc::qsb
