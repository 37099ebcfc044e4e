// The runtime capacities one scene build needs, from hand-made build tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scene/mod/requirements.hpp"

namespace qenc::scene {
namespace {

using lower::TemplateDef;
using lower::TemplateSlot;
using lower::TemplateSlotKind;

// The largest 32-bit count, which the tests below expect wherever a total or a capacity would not
// fit.
constexpr std::uint32_t kMax = 4294967295u;

// Puts the text slots first and the colour slots after them, numbered from 0 without a gap.
// template_with(2, 4, 2, 1) has text in slots 0 and 1 and colour in slot 2, so a count that took
// every slot for text would give 3 instead of 2.
TemplateDef template_with(std::uint16_t id, std::uint16_t max_instances, std::size_t text_slots,
                          std::size_t other_slots = 0) {
    TemplateDef t;
    t.id = id;
    t.max_instances = max_instances;
    for (std::size_t i = 0; i < text_slots + other_slots; ++i) {
        TemplateSlot slot;
        slot.slot = static_cast<std::uint16_t>(i);
        slot.kind = i < text_slots ? TemplateSlotKind::text : TemplateSlotKind::color;
        t.slots.push_back(slot);
    }
    return t;
}

// The template id is the only link between a list and its row template. It has to equal the id
// given to template_with, or the template counts as an ordinary one.
codegen::ObjectProps list_of(std::uint16_t template_id) {
    codegen::ObjectProps object;
    object.widget_type = "list";
    object.list_config = codegen::ListConfig{};
    object.list_config->template_id = template_id;
    return object;
}

// The viewport height goes into the nested list settings, while the cell height and gap sit on the
// grid itself. An image_slot of 0xFFFF stands for cells without an image; 0 is a real slot.
codegen::ObjectProps grid_of(std::uint16_t columns, std::uint16_t viewport_h, std::uint16_t cell_h,
                             std::uint16_t row_gap, std::uint16_t image_slot) {
    codegen::ObjectProps object;
    object.widget_type = "grid";
    codegen::GridConfig grid;
    grid.columns = columns;
    grid.list.height = viewport_h;
    grid.cell_height = cell_h;
    grid.row_gap = row_gap;
    grid.resource_slot = image_slot;
    object.grid_config = grid;
    return object;
}

// Takes 64 bits so that a test can ask for a capacity beyond the 32-bit result.
codegen::ObjectProps stack_view_of(std::uint64_t capacity) {
    codegen::ObjectProps object;
    object.widget_type = "stackview";
    object.stack_view_config = codegen::StackViewConfig{};
    object.stack_view_config->capacity = capacity;
    return object;
}

// Entries get ids from 1 upwards and carry nothing but a codec name, which is enough for counting
// animations.
CompiledResource blob_with_codecs(const std::vector<std::string>& codecs) {
    CompiledResource blob;
    blob.name = "images.qrb";
    std::uint32_t id = 1;
    for (const std::string& codec : codecs) {
        ResourceMeta meta;
        meta.codec = codec;
        blob.entries.emplace_back(id++, meta);
    }
    return blob;
}

// Glyph runs are the scene's 5 text slots plus 2. Animations are counted over both blobs by codec:
// anim_qoi and anim_jpeg_a8 in the first and anim_jpeg in the second make 3, while the still
// codecs qoi, rle16 and jpeg add nothing.
TEST(SceneRequirementsTest, APlainSceneNeedsItsOwnTargetsAndTwoGlyphRuns) {
    const std::vector<CompiledResource> resources{blob_with_codecs({"qoi", "anim_qoi", "rle16", "anim_jpeg_a8"}),
                                                  blob_with_codecs({"anim_jpeg", "jpeg"})};
    const auto r = requirements_for_output({.resources = resources, .dynamic_image_targets = 3, .text_slots = 5});
    EXPECT_EQ(r.scene_count, 1u);
    EXPECT_EQ(r.list_count, 0u);
    EXPECT_EQ(r.list_max_slots, 0u);
    EXPECT_EQ(r.list_text_slots, 0u);
    EXPECT_EQ(r.text_slots, 5u);
    EXPECT_EQ(r.dynamic_image_slots, 3u);
    EXPECT_EQ(r.component_instances, 0u);
    EXPECT_EQ(r.stack_view_max_depth, 0u);
    EXPECT_EQ(r.glyph_run_slots, 7u);
    EXPECT_EQ(r.instance_states_per_slot, 0u);
    EXPECT_EQ(r.asset_anims, 3u);
}

TEST(SceneRequirementsTest, ListTemplatesCountApartFromTheOthers) {
    // Template 7 is a list's row template: 3 text slots, 10 instances; template 2
    // is not: 2 text slots and one colour slot, 4 instances.
    const std::vector<TemplateDef> templates{template_with(7, 10, 3), template_with(2, 4, 2, 1)};
    const std::vector<codegen::ObjectProps> objects{list_of(7), list_of(7)};
    // Both lists share template 7, so its 10 instances count once: 10 + 4 = 14. Only template 2
    // adds to the text slots, with 2 slots times 4 instances = 8. The list's 3 * 10 = 30 texts
    // appear in the glyph runs instead, giving 5 + 30 + 8 + 2 = 45.
    const auto r = requirements_for_output({.objects = objects, .templates = templates, .text_slots = 5});
    EXPECT_EQ(r.list_count, 2u);
    EXPECT_EQ(r.list_max_slots, 10u);
    EXPECT_EQ(r.list_text_slots, 3u);
    EXPECT_EQ(r.text_slots, 5u + 8u);
    EXPECT_EQ(r.component_instances, 14u);
    EXPECT_EQ(r.glyph_run_slots, 5u + 30u + 8u + 2u);
    EXPECT_EQ(r.instance_states_per_slot, 3u);

    // Without the lists both templates are ordinary ones.
    const auto plain = requirements_for_output({.templates = templates, .text_slots = 5});
    EXPECT_EQ(plain.list_count, 0u);
    EXPECT_EQ(plain.list_max_slots, 0u);
    EXPECT_EQ(plain.list_text_slots, 0u);
    // Template 7's 30 texts now move into the text slots, 43 in all. The glyph runs stay at 45,
    // since they cover the texts of both kinds of template.
    EXPECT_EQ(plain.text_slots, 5u + 30u + 8u);
    EXPECT_EQ(plain.glyph_run_slots, 5u + 30u + 8u + 2u);
}

// A row takes cell height plus gap, here 60 px, so 300 px shows 5 rows and 301 px needs 6. Three
// more rows are added and the sum is multiplied by the columns: 3 * (5 + 3) = 24, on top of the
// scene's own single target. A cell height of 0 adds nothing, even though the gap alone would
// still give a row pitch of 10.
TEST(SceneRequirementsTest, GridsWithImageCellsAddImageSlots) {
    struct Row {
        const char* what;
        codegen::ObjectProps grid;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"3 columns, 300 px viewport, 50 px cells, 10 px gap", grid_of(3, 300, 50, 10, 0), 1 + 3 * (5 + 3)},
        {"a part row counts whole", grid_of(3, 301, 50, 10, 0), 1 + 3 * (6 + 3)},
        {"cells without an image", grid_of(3, 300, 50, 10, 0xFFFF), 1},
        {"cells of no height", grid_of(3, 300, 0, 10, 0), 1},
    };
    for (const Row& row : rows) {
        const std::vector<codegen::ObjectProps> objects{row.grid};
        EXPECT_EQ(requirements_for_output({.objects = objects, .dynamic_image_targets = 1}).dynamic_image_slots,
                  row.expected)
            << row.what;
    }
}

// Depths are not added up: 3, 0, 9 and 4 give 9, not 16. A capacity of 2^40 is held at the 32-bit
// maximum, where plain truncation would leave 0.
TEST(SceneRequirementsTest, StackDepthIsTheLargestCapacity) {
    const std::vector<codegen::ObjectProps> objects{stack_view_of(3), stack_view_of(0), stack_view_of(9),
                                                    stack_view_of(4)};
    EXPECT_EQ(requirements_for_output({.objects = objects}).stack_view_max_depth, 9u);
    const std::vector<codegen::ObjectProps> huge{stack_view_of(std::uint64_t{1} << 40)};
    EXPECT_EQ(requirements_for_output({.objects = huge}).stack_view_max_depth, kMax);
}

TEST(SceneRequirementsTest, CountsSaturateInsteadOfWrapping) {
    std::vector<TemplateDef> templates;
    // Each template asks for 65535 * 30000 = 1,966,050,000 texts. Two still fit in 32 bits, and
    // the third takes the sum to 5,898,150,000. The instance count, 196,605, stays exact because
    // each total saturates by itself.
    for (std::uint16_t id = 0; id < 3; ++id) templates.push_back(template_with(id, 65535, 30000));
    const auto r = requirements_for_output({.templates = templates, .text_slots = 1});
    EXPECT_EQ(r.text_slots, kMax);
    EXPECT_EQ(r.glyph_run_slots, kMax);
    EXPECT_EQ(r.component_instances, 3u * 65535u);

    // 2^33 has only zeros in its low 32 bits, so narrowing before the clamp would show up as 0
    // here.
    const auto big_own = requirements_for_output({.dynamic_image_targets = std::uint64_t{1} << 33,
                                                  .text_slots = std::uint64_t{1} << 33});
    EXPECT_EQ(big_own.text_slots, kMax);
    EXPECT_EQ(big_own.glyph_run_slots, kMax);
    EXPECT_EQ(big_own.dynamic_image_slots, kMax);
}

}  // namespace
}  // namespace qenc::scene
