/*
 * Folds a built scene's objects, templates and resources into one capacity record. Objects go
 * first, because the row-template ids they yield decide how each template's text is counted. Needs
 * that add up are summed, while per-list, per-slot and depth limits keep the largest value seen.
 * Sums, products and narrowing all saturate, so a huge scene cannot wrap round to a small
 * requirement.
 */
#include "scene/mod/requirements.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "core/num.hpp"

namespace qenc::scene {

namespace {

using num::sat_add;
using num::sat_mul;
using num::saturating_cast;

// Codecs whose resource plays as an animation on the device.
constexpr std::array<std::string_view, 3> kAnimatedCodecs{"anim_qoi", "anim_jpeg", "anim_jpeg_a8"};

std::uint32_t text_slot_count(const lower::TemplateDef& t) {
    return saturating_cast<std::uint32_t>(std::count_if(t.slots.begin(), t.slots.end(), [](const lower::TemplateSlot& s) {
        return s.kind == lower::TemplateSlotKind::text;
    }));
}

}  // namespace

requirements::BundleRequirements requirements_for_output(const RequirementsSource& output) {
    requirements::BundleRequirements out;
    out.scene_count = 1;

    // A list template is the row template of some list.
    std::vector<std::uint16_t> list_templates;
    for (const codegen::ObjectProps& object : output.objects) {
        if (object.list_config) list_templates.push_back(object.list_config->template_id);
        if (object.stack_view_config) {
            out.stack_view_max_depth =
                std::max(out.stack_view_max_depth, saturating_cast<std::uint32_t>(object.stack_view_config->capacity));
        }
    }
    // Counts lists, not distinct templates: two lists sharing one row template give 2.
    out.list_count = saturating_cast<std::uint32_t>(list_templates.size());
    // The binary search below needs sorted ids; duplicates do not affect it.
    std::sort(list_templates.begin(), list_templates.end());

    const std::uint32_t own_text_slots = saturating_cast<std::uint32_t>(output.text_slots);
    out.text_slots = own_text_slots;
    out.glyph_run_slots = own_text_slots;
    for (const lower::TemplateDef& t : output.templates) {
        const std::uint32_t texts = text_slot_count(t);
        const std::uint32_t instance_texts = sat_mul<std::uint32_t>(t.max_instances, texts);
        // Row texts stay out of text_slots but still need glyph runs. With 4 own text slots and a
        // row template of 10 instances with 3 texts each, text_slots stays 4, list_text_slots is 3
        // and glyph_run_slots reaches 4 + 30, before the final 2. The two list maxima may come
        // from different templates.
        if (std::binary_search(list_templates.begin(), list_templates.end(), t.id)) {
            out.list_max_slots = std::max<std::uint32_t>(out.list_max_slots, t.max_instances);
            out.list_text_slots = std::max(out.list_text_slots, texts);
        } else {
            out.text_slots = sat_add(out.text_slots, instance_texts);
        }
        out.glyph_run_slots = sat_add(out.glyph_run_slots, instance_texts);
        out.component_instances = sat_add<std::uint32_t>(out.component_instances, t.max_instances);
        out.instance_states_per_slot =
            std::max(out.instance_states_per_slot, saturating_cast<std::uint32_t>(t.slots.size()));
    }
    // Added once per scene, so even one without text asks for 2.
    out.glyph_run_slots = sat_add<std::uint32_t>(out.glyph_run_slots, 2);

    // The same count the build's image capacity check uses.
    out.dynamic_image_slots = saturating_cast<std::uint32_t>(
        codegen::required_dynamic_image_slots(output.objects, output.dynamic_image_targets));

    for (const CompiledResource& resource : output.resources) {
        for (const auto& [id, meta] : resource.entries) {
            if (std::find(kAnimatedCodecs.begin(), kAnimatedCodecs.end(), meta.codec) != kAnimatedCodecs.end()) {
                // Counts entries, so one resource can add several.
                out.asset_anims = sat_add<std::uint32_t>(out.asset_anims, 1);
            }
        }
    }
    return out;
}

}  // namespace qenc::scene
