/*
 * Assembles a lowered scene into a finished binary container. build_qsb first refuses counts that
 * do not fit their fields, then picks the format version, because the version decides whether the
 * background alpha and glyph opacity bytes are written. It goes on to encode one buffer per
 * section, using facts gathered over the whole scene: where the template commands begin, which
 * commands lose the opaque flag and where each template's states start. The sections are then
 * collected, sorted by type number and passed to the container builder. Some of them only borrow
 * the scene's pools, so the input has to stay alive and unchanged throughout.
 */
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
    // What is tested is whether the name was found, not the code itself, so a code of zero from
    // the table is kept.
    const auto code = family.enum_value(enumeration, value);
    return code ? *code : fallback;
}

bool has_cancel_event(const lower::LoweredScene& scene) {
    // Both choose_version and build_qsb ask this question, and their answers have to agree for the
    // background alpha byte to match the version.
    return std::any_of(scene.action_entries.begin(), scene.action_entries.end(),
                       [](const scene::ir::ActionEntry& a) { return a.event == qsb().event.cancel; });
}

// Whether any whole render_effect record has one of the kinds.
bool any_render_effect(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint32_t> kinds) {
    const auto& r = qsb().render_effect;
    // Advances by whole records and ignores a shorter tail: with records of 20 bytes, a pool of 50
    // is read at offsets 0 and 20, and the last 10 bytes are skipped.
    for (std::size_t at = 0; at + r.size_bytes <= bytes.size(); at += r.size_bytes) {
        const std::uint32_t kind = bytes[at + r.kind.offset];
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return true;
    }
    return false;
}

// Commands of another kind give a null pointer and are passed over, so the test sees only
// parameters of type T. An empty list gives false.
template <class T, class Test>
bool any_command(std::span<const DrawCommand> commands, Test&& test) {
    return std::any_of(commands.begin(), commands.end(), [&](const DrawCommand& c) {
        const T* params = std::get_if<T>(&c.params);
        return params != nullptr && test(*params);
    });
}

bool glyph_opacity_used(std::span<const DrawCommand> commands) {
    // 255 is full opacity and needs no byte of its own, so a scene whose glyph runs all have it is
    // not moved to a newer version on their account.
    return any_command<scene::ir::DrawGlyphRun>(commands, [](const auto& g) { return g.opacity != 255; });
}

// The common part of every section: alignment of 4, with the type number and required flag from
// the format table. Callers pass a count of 0 for sections that are not a list of records, such as
// scene_meta and the raw pools.
binary::ContainerSection section(const format::Section& kind, std::uint64_t count) {
    binary::ContainerSection out;
    out.alignment = 4;
    out.count = static_cast<std::uint32_t>(count);
    out.section_type = kind.type_id;
    out.required = kind.required;
    return out;
}

binary::ContainerSection owned(const format::Section& kind, Bytes data, std::uint64_t count) {
    binary::ContainerSection out = section(kind, count);
    out.data = std::move(data);
    return out;
}

// A pool of the lowered scene, copied straight into the file.
binary::ContainerSection borrowed(const format::Section& kind, std::span<const std::uint8_t> bytes,
                                  std::uint64_t count) {
    // Only a view is stored, so the pool must not be changed or freed before build_container has
    // read it.
    binary::ContainerSection out = section(kind, count);
    out.borrowed = bytes;
    return out;
}

std::uint32_t color_profile(profile::PixelFormat format) {
    const auto& pixel = format::layouts().common.pixel_format;
    switch (format) {
        case profile::PixelFormat::Rgb565: return pixel.rgb565;
        case profile::PixelFormat::Rgb888: return pixel.rgb888;
        case profile::PixelFormat::Argb8888: return pixel.argb8888;
    }
    // Reached only by a number outside the cases above, which is then treated as Rgb565.
    return pixel.rgb565;
}

// The scene_meta record; background_alpha only when the version carries it.
Bytes scene_meta(const format::FormatFamily& family, const QsbInput& input, bool write_background_alpha) {
    const auto& r = qsb().scene_meta;
    const lower::LoweredScene& scene = input.scene;
    std::uint32_t flags = 0;
    // The codes are ORed together, so each must be a bit of its own, as the fallbacks 1, 2 and 4
    // are. The third works the other way round: it is set when swiping is off.
    if (input.tile_index != nullptr) flags |= code_or(family, "scene_flag", "tile_index", 1);
    if (!scene.templates.empty()) flags |= code_or(family, "scene_flag", "templates", 2);
    if (!input.swipe_enabled) flags |= code_or(family, "scene_flag", "swipe_disabled", 4);
    Bytes out(r.size_bytes, 0);
    binary::RecordWriter w(out);
    // The counts are narrowed here without a test, which relies on build_qsb having refused larger
    // ones before the call.
    w.put(r.scene_id, input.scene_id)
        .put(r.screen_w, input.screen_w)
        .put(r.screen_h, input.screen_h)
        .put(r.color_profile, color_profile(input.pixel_format))
        .put(r.flags, flags)
        .put(r.bg_color, input.bg_color)
        .put(r.cmd_count, static_cast<std::uint32_t>(scene.commands.size()))
        .put(r.state_slot_count, static_cast<std::uint16_t>(scene.state_defaults.size()))
        .put(r.bind_count, static_cast<std::uint16_t>(scene.bind_entries.size()));
    // Without a tile index the four tile fields keep the zeros the buffer was created with.
    if (input.tile_index != nullptr) {
        w.put(r.tile_w, input.tile_index->tile_w)
            .put(r.tile_h, input.tile_index->tile_h)
            .put(r.tiles_x, input.tile_index->tiles_x)
            .put(r.tiles_y, input.tile_index->tiles_y);
    }
    // Without an alpha of its own the background is opaque.
    if (write_background_alpha) w.put(r.background_alpha, input.background_alpha.value_or(255));
    if (auto done = w.finish(); !done) binary::detail::record_fault(done.error().field, "refused a scene_meta value");
    return out;
}

// The property table with the adjustments its render effects call for:
// slots that drive geometry or opacity get a maximum of 100, a slot that
// drives the sixth procedural parameter a minimum of 100.
std::expected<Bytes, binary::BinaryError> property_table(const format::FormatFamily& family,
                                                          const lower::LoweredScene& scene) {
    auto table = context::DynamicLowerContext::encode_property_table(
        family, scene.state_defaults, scene.property_descriptors, scene.effect_descriptors.size(),
        scene.property_bind_map);
    if (!table) {
        // Its failures are the table's range error or a failed lookup; a
        // record too small for its fields is a fault of the format table.
        if (table.error().binary) return std::unexpected(std::move(*table.error().binary));
        if (table.error().format) return std::unexpected(binary::BinaryError::from_format(*table.error().format));
        binary::detail::record_fault("property_descriptor", table.error().message);
    }
    Bytes out = std::move(*table);
    // The adjustments below depend on render effects alone, so without them the table is returned
    // as it was encoded.
    if (scene.render_effects.empty()) return out;

    const auto& d = qsb().property_descriptor;
    const auto& e = qsb().render_effect;
    const auto& kinds = qsb().render_effect_kind;
    const std::size_t slots = scene.state_defaults.size();
    const std::span<const std::uint8_t> effects = scene.render_effects;
    // Slots are only marked during the loop and written after it, so a slot driven by several
    // effects gets its maximum once.
    std::vector<bool> marked(slots, false);
    for (std::size_t at = 0; at + e.size_bytes <= effects.size(); at += e.size_bytes) {
        const auto bytes = effects.subspan(at, e.size_bytes);
        const std::uint32_t kind = bytes[e.kind.offset];
        // The property number of an effect serves as the state slot, and with that as the index of
        // the slot's record in the table.
        const std::size_t slot = binary::get_field<std::uint16_t>(bytes, 0, e.property).value_or(0);
        // These kinds leave the encoded range alone. Every kind not named here or just below gets
        // the maximum of 100: an effect of such a kind on property 2 sets the maximum of the third
        // record.
        if (kind == kinds.color || kind == kinds.opacity_u8 || kind == kinds.position_y1 || kind == kinds.position_y2) {
            continue;
        }
        if (kind == kinds.procedural_parameter) {
            // The sixth parameter runs from 100 up.
            if (bytes[e.min_value.offset] == 6 && slot < slots && (slot + 1) * d.size_bytes <= out.size()) {
                binary::RecordWriter(out, slot * d.size_bytes).put(d.min_value, std::uint32_t{100});
            }
            continue;
        }
        if (slot < slots) marked[slot] = true;
    }
    // The maxima are written only when the table holds exactly one record per slot, since
    // otherwise slot times record size might not point at that slot's record.
    if (out.size() == slots * d.size_bytes) {
        for (std::size_t slot = 0; slot < slots; ++slot) {
            if (marked[slot]) binary::RecordWriter(out, slot * d.size_bytes).put(d.max_value, std::uint32_t{100});
        }
    }
    return out;
}

// Whether opaque is withheld from each command: inside a visibility
// group's range, or moving with a static transform group.
std::vector<bool> opaque_suppressed(const format::FormatFamily& family, const lower::LoweredScene& scene) {
    const std::size_t count = scene.commands.size();
    std::vector<bool> out(count, false);
    for (const scene::ir::VisGroup& g : scene.vis_groups) {
        // The sum is formed in size_t and cut off at the number of commands, so a range reaching
        // past the end cannot index outside the vector. With 10 commands, a group starting at 8
        // with a count of 5 marks commands 8 and 9.
        const std::size_t end = std::min<std::size_t>(count, std::size_t{g.cmd_first} + g.cmd_count);
        for (std::size_t i = g.cmd_first; i < end; ++i) out[i] = true;
    }
    const std::uint32_t static_flag = code_or(family, "transform_group_flag", "static", 1);
    // The group list may be shorter than the command list. Commands beyond it count as belonging
    // to no group.
    const std::size_t grouped = std::min(count, scene.command_groups.size());
    for (std::size_t i = 0; i < grouped; ++i) {
        const std::uint16_t group = scene.command_groups[i];
        // A number past the last transform group matches none of them, so the bounds test has to
        // come before the lookup.
        if (group < scene.transform_groups.size() && (scene.transform_groups[group].flags & static_flag) != 0) {
            out[i] = true;
        }
    }
    return out;
}

}  // namespace

// Goes through the features in a fixed order and returns the version of the first one the scene
// uses. That works only if each version also covers everything tested after it, so a new feature
// has to be inserted at its place in the order. A scene with both a vector image and a render
// effect on position_y1 gets line_endpoints, and the vector test is never reached.
std::uint32_t choose_version(const format::FormatFamily& family, const QsbInput& input) {
    const lower::LoweredScene& scene = input.scene;
    const auto& v = qsb().variants;
    const auto& kinds = qsb().render_effect_kind;
    // Looks through the slots of all templates and is true as soon as one slot passes the test.
    const auto in_templates = [&](auto&& test) {
        return std::any_of(scene.templates.begin(), scene.templates.end(), [&](const lower::TemplateDef& t) {
            return std::any_of(t.slots.begin(), t.slots.end(), test);
        });
    };
    // Tested first, so a cancel event decides the version whatever else the scene contains.
    if (has_cancel_event(scene)) return v.input_cancel;
    if (input.background_alpha) return v.background_alpha;
    if (glyph_opacity_used(scene.commands)) return v.glyph_opacity;
    if (in_templates([](const lower::TemplateSlot& s) { return s.ellipsis != 0; })) return v.template_text_overflow;
    if (std::any_of(scene.behavior_targets.begin(), scene.behavior_targets.end(), [](const scene::ir::BehaviorTarget& b) {
            return (b.flags & qsb().behavior_flag.cancel_reset) != 0;
        })) {
        return v.cancel_reset;
    }
    if (any_render_effect(scene.render_effects, {kinds.position_y1, kinds.position_y2})) return v.line_endpoints;
    if (any_render_effect(scene.render_effects, {kinds.opacity_u8})) return v.opacity_u8;
    if (any_render_effect(scene.render_effects, {kinds.procedural_parameter}) ||
        std::any_of(scene.action_entries.begin(), scene.action_entries.end(),
                    [](const scene::ir::ActionEntry& a) { return a.action == qsb().action.play_glow; })) {
        return v.procedural_controls;
    }
    // Compares codes: a procedural kind numbered above carousel_perspective needs the extended
    // version, and the next test catches the remaining ones.
    if (any_command<scene::ir::DrawProcedural>(scene.commands, [](const auto& p) {
            return p.procedural_kind > qsb().procedural_kind.carousel_perspective;
        })) {
        return v.procedural_extended;
    }
    if (any_command<scene::ir::DrawProcedural>(scene.commands, [](const auto&) { return true; })) return v.procedural;
    if (any_command<scene::ir::BlitImageFit>(scene.commands, [](const auto& b) { return b.vector; })) return v.vector;
    // None of the features is in use, so the family's own version will do.
    return family.version;
}

namespace {

// State defaults: the scene's slots, then each template's slots in slot
// order, with the offset where each template's begin (0 for none).
struct StateDefaults {
    Bytes bytes;
    std::vector<std::uint32_t> template_offsets;
};

// Puts all state records into one buffer and notes the byte offset at which each template's part
// begins. With records of 16 bytes, 3 scene slots and templates of 2, 0 and 1 slots, the offsets
// are 48, 0 and 80.
std::expected<StateDefaults, binary::BinaryError> state_defaults(const lower::LoweredScene& scene) {
    StateDefaults out;
    out.bytes.reserve(scene.state_defaults.size() * qsb().state_default.size_bytes);
    for (const scene::ir::StateDefault& state : scene.state_defaults) encode_state_default(out.bytes, state);
    out.template_offsets.reserve(scene.templates.size());
    std::vector<lower::TemplateSlot> slots;
    for (const lower::TemplateDef& t : scene.templates) {
        // A template without slots still gets an entry, because template_entries looks offsets up
        // by template index.
        if (t.slots.empty()) {
            out.template_offsets.push_back(0);
            continue;
        }
        if (out.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(binary::BinaryError::integer_range("template state defaults offset", 32));
        }
        out.template_offsets.push_back(static_cast<std::uint32_t>(out.bytes.size()));
        // The scene is read-only here, so a copy is sorted; the vector is reused from one template
        // to the next. Slots with equal numbers keep their order.
        slots.assign(t.slots.begin(), t.slots.end());
        std::stable_sort(slots.begin(), slots.end(),
                         [](const lower::TemplateSlot& a, const lower::TemplateSlot& b) { return a.slot < b.slot; });
        for (const lower::TemplateSlot& slot : slots) encode_state_default(out.bytes, template_slot_default(slot));
    }
    return out;
}

std::expected<Bytes, binary::BinaryError> hit_index(const lower::LoweredScene& scene) {
    // Every hit's flags are checked before any hit record is built.
    std::vector<std::uint16_t> flags_of_hits;
    flags_of_hits.reserve(scene.hit_entries.size());
    // The first hit that does not fit ends the build. The computed flags are kept for the second
    // loop, so hit_flags runs once per hit.
    for (const scene::ir::HitEntry& hit : scene.hit_entries) {
        auto flags = hit_flags(hit);
        if (!flags) return std::unexpected(std::move(flags.error()));
        flags_of_hits.push_back(*flags);
    }
    Bytes hits;
    hits.reserve(scene.hit_entries.size() * qsb().hit_index_entry.size_bytes);
    for (std::size_t i = 0; i < scene.hit_entries.size(); ++i) {
        encode_hit_index_entry(hits, scene.hit_entries[i], flags_of_hits[i]);
    }
    return hits;
}

// The transform groups with the command and hit group lists that refer to them.
void push_group_sections(std::vector<binary::ContainerSection>& out, const lower::LoweredScene& scene) {
    // Sections may be added in any order here, because build_qsb sorts them all before it writes
    // the file.
    const auto& sections = qsb().sections;
    Bytes groups;
    groups.reserve(scene.transform_groups.size() * qsb().transform_group.size_bytes);
    for (const scene::ir::TransformGroup& g : scene.transform_groups) encode_transform_group(groups, g);
    out.push_back(owned(sections.transform_groups, std::move(groups), scene.transform_groups.size()));
    // Written even when empty: a runtime with groups looks each command up.
    Bytes command_groups;
    encode_u16_list(command_groups, scene.command_groups);
    out.push_back(owned(sections.command_groups, std::move(command_groups), scene.command_groups.size()));
    // Unlike the command groups, this list is left out when it is empty.
    if (!scene.hit_groups.empty()) {
        Bytes hit_groups;
        encode_u16_list(hit_groups, scene.hit_groups);
        out.push_back(owned(sections.hit_groups, std::move(hit_groups), scene.hit_groups.size()));
    }
}

// One entry per template; their commands follow one another from `first`.
std::expected<Bytes, binary::BinaryError> template_entries(const lower::LoweredScene& scene, std::size_t first,
                                                           std::span<const std::uint32_t> state_offsets) {
    Bytes templates;
    templates.reserve(scene.templates.size() * qsb().template_entry.size_bytes);
    // The offsets must hold one entry per template in the same order, as state_defaults delivers
    // them. With a first command of 38 and templates of 5 and 7 commands, the entries start at 38
    // and 43.
    for (std::size_t t = 0; t < scene.templates.size(); ++t) {
        const lower::TemplateDef& def = scene.templates[t];
        if (first > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(binary::BinaryError::integer_range("template command index", 32));
        }
        auto done = encode_template_entry(templates, def, static_cast<std::uint32_t>(first), state_offsets[t]);
        if (!done) return std::unexpected(std::move(done.error()));
        first += def.command_count;
    }
    return templates;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, binary::BinaryError> build_qsb(const format::FormatSpec& spec,
                                                                         const QsbInput& input) {
    const format::FormatFamily& family = spec.family(format::kFamilyQsb);
    const lower::LoweredScene& scene = input.scene;
    const auto& sections = qsb().sections;
    const bool cancel = has_cancel_event(scene);

    // These limits are tested before anything is encoded, because scene_meta casts the same counts
    // to 32 and 16 bits.
    if (scene.commands.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("scene command count", 32));
    }
    if (scene.state_defaults.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("scene state count", 16));
    }
    if (scene.bind_entries.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("scene bind count", 16));
    }

    // The version has to be settled before the meta record and the commands are encoded, as both
    // depend on it.
    const std::uint32_t version = choose_version(family, input);
    // Both bytes exist only from their feature's version on.
    const bool background_alpha_written = version >= qsb().variants.background_alpha;
    const bool glyph_opacity = version >= qsb().variants.glyph_opacity;
    // The byte is written when the scene sets an alpha or has a cancel event. In a scene with a
    // cancel event and no alpha, scene_meta therefore writes 255, since a zero left in the field
    // would stand for a fully transparent background.
    Bytes meta = scene_meta(family, input, background_alpha_written && (input.background_alpha || cancel));

    // The tile lists go behind the bind lists, in a copy of the pool.
    Bytes cmd_refs(scene.cmd_ref_pool.begin(), scene.cmd_ref_pool.end());
    Bytes tiles;
    if (input.tile_index != nullptr) {
        // pack_tile_index works on the copied pool as well as returning the tile records, so it
        // must run before cmd_refs is moved into its section.
        auto packed = opt::pack_tile_index(*input.tile_index, cmd_refs);
        if (!packed) return std::unexpected(binary::BinaryError::from_field_range(packed.error()));
        tiles = std::move(*packed);
    }

    auto properties = property_table(family, scene);
    if (!properties) return std::unexpected(std::move(properties.error()));

    // Commands, with the facts that decide their flags.
    const std::size_t count = scene.commands.size();
    // Template commands are the last ones in the list: of 50 commands, 12 belonging to templates,
    // the first template command is number 38. The min keeps the subtraction from wrapping should
    // the templates claim more commands than there are.
    const std::size_t template_base = count - std::min(count, static_cast<std::size_t>(lower::template_command_total(scene.templates)));
    const std::vector<bool> suppressed = opaque_suppressed(family, scene);
    Bytes commands;
    commands.reserve(count * qsb().command.size_bytes);
    for (std::size_t i = 0; i < count; ++i) {
        // The values follow the order of the fields in CommandFacts: template_local,
        // suppress_opaque, glyph_opacity. The first two are both bool, so swapping them would
        // still compile.
        const CommandFacts facts{i >= template_base, suppressed[i], glyph_opacity};
        encode_command(commands, scene.commands[i], facts);
    }

    Bytes res_refs;
    res_refs.reserve(scene.res_refs.size() * qsb().res_ref.size_bytes);
    for (const scene::ir::ResourceRef& ref : scene.res_refs) encode_res_ref(res_refs, ref);

    auto states = state_defaults(scene);
    if (!states) return std::unexpected(std::move(states.error()));

    Bytes binds;
    binds.reserve(scene.bind_entries.size() * qsb().bind_index_entry.size_bytes);
    for (const scene::ir::BindEntry& bind : scene.bind_entries) {
        if (auto done = encode_bind_index_entry(binds, bind); !done) return std::unexpected(std::move(done.error()));
    }
    auto actions = encode_actions(scene.action_entries);
    if (!actions) return std::unexpected(std::move(actions.error()));

    auto hits = hit_index(scene);
    if (!hits) return std::unexpected(std::move(hits.error()));
    Bytes behaviors;
    behaviors.reserve(scene.behavior_targets.size() * qsb().behavior_target.size_bytes);
    for (const scene::ir::BehaviorTarget& target : scene.behavior_targets) encode_behavior_target(behaviors, target);
    Bytes vis_groups;
    vis_groups.reserve(scene.vis_groups.size() * qsb().vis_group.size_bytes);
    for (const scene::ir::VisGroup& group : scene.vis_groups) encode_vis_group(vis_groups, group);

    std::vector<binary::ContainerSection> out;
    // 22 is the number of sections there are when every optional one is present, so the vector
    // never has to grow.
    out.reserve(22);
    // The meta and command sections are written even for an empty scene; most of the others appear
    // only when they have content.
    out.push_back(owned(sections.scene_meta, std::move(meta), 0));
    out.push_back(owned(sections.commands, std::move(commands), count));
    // The count covers the scene's own slots alone. The template states behind them in the same
    // bytes are found through the offsets in the template entries. Testing the bytes instead of
    // the slot count keeps the section when only templates have states.
    if (!states->bytes.empty()) {
        out.push_back(owned(sections.state_defaults, std::move(states->bytes), scene.state_defaults.size()));
    }
    if (!scene.bind_entries.empty()) {
        out.push_back(owned(sections.bind_index, std::move(binds), scene.bind_entries.size()));
    }
    if (!scene.action_entries.empty()) {
        out.push_back(owned(sections.action_table, std::move(actions->table), scene.action_entries.size()));
    }
    if (!actions->params.empty()) out.push_back(owned(sections.action_params, std::move(actions->params), 0));
    if (!scene.hit_entries.empty()) {
        out.push_back(owned(sections.hit_index, std::move(*hits), scene.hit_entries.size()));
    }
    // The test is on the local copy, because the tile lists may have filled a pool that is empty
    // in the scene.
    if (!cmd_refs.empty()) out.push_back(owned(sections.cmd_ref_lists, std::move(cmd_refs), 0));
    if (!scene.res_refs.empty()) out.push_back(owned(sections.res_refs, std::move(res_refs), scene.res_refs.size()));
    if (!scene.glyph_runs.empty()) out.push_back(borrowed(sections.glyph_runs, scene.glyph_runs, 0));
    if (!scene.text_defaults.empty()) out.push_back(borrowed(sections.text_defaults, scene.text_defaults, 0));
    if (!scene.vis_groups.empty()) {
        out.push_back(owned(sections.vis_groups, std::move(vis_groups), scene.vis_groups.size()));
    }
    if (!scene.state_defaults.empty()) {
        out.push_back(owned(sections.property_table, std::move(*properties), scene.state_defaults.size()));
    }
    if (!scene.effect_descriptors.empty()) {
        // The pool is already encoded, so the number of records comes from its length: 96 bytes at
        // 24 per record would count as 4.
        out.push_back(borrowed(sections.effect_table, scene.effect_descriptors,
                               scene.effect_descriptors.size() / qsb().effect_descriptor.size_bytes));
    }
    if (!scene.behavior_targets.empty()) {
        out.push_back(owned(sections.behavior_targets, std::move(behaviors), scene.behavior_targets.size()));
    }
    if (!scene.command_effect_spans.empty()) {
        out.push_back(borrowed(sections.command_effect_spans, scene.command_effect_spans,
                               scene.command_effect_spans.size() / qsb().command_effect_span.size_bytes));
    }
    if (!scene.render_effects.empty()) {
        out.push_back(borrowed(sections.render_effects, scene.render_effects,
                               scene.render_effects.size() / qsb().render_effect.size_bytes));
    }
    if (!scene.transform_groups.empty()) push_group_sections(out, scene);
    if (!scene.templates.empty()) {
        // Only the bytes of the states have been moved out by now. The offsets are still in place,
        // and the first template command is the same index that decided template_local above.
        auto templates = template_entries(scene, template_base, states->template_offsets);
        if (!templates) return std::unexpected(std::move(templates.error()));
        out.push_back(owned(sections.templates, std::move(*templates), scene.templates.size()));
    }
    if (input.tile_index != nullptr) {
        // One factor is widened first, so that the product is formed in 64 bits.
        const std::uint64_t tile_count = std::uint64_t{input.tile_index->tiles_x} * input.tile_index->tiles_y;
        out.push_back(owned(sections.tile_index, std::move(tiles), tile_count));
    }
    // Puts the sections in ascending order of type number, whatever order they were added in
    // above. Each push that adds or moves a section can therefore stay next to related code.
    std::stable_sort(out.begin(), out.end(), [](const binary::ContainerSection& a, const binary::ContainerSection& b) {
        return a.section_type < b.section_type;
    });

    // The sections are read during this call, while the local buffers and the borrowed pools both
    // still exist. The checksum is taken over the scene's source text and not over the encoded
    // bytes.
    return binary::build_container(family.magic_u32(), format::version_major(version), format::version_minor(version),
                                   input.target_profile_id, crc32::of(input.source_text), out, input.debug);
}

}  // namespace qenc::qsb
