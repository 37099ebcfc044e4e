// The scene binary writer on hand-built lowered records, read back through
// the container directory.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "format/layout.hpp"
#include "format/spec.hpp"
#include "opt/tile_index.hpp"
#include "scene/qsb/records.hpp"
#include "scene/qsb/writer.hpp"
#include "support/container_reader.hpp"

namespace qenc::qsb {
namespace {

using namespace scene::ir;
using Bytes = std::vector<std::uint8_t>;

const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

test::ReadContainer write(const QsbInput& input) {
    auto built = build_qsb(spec(), input);
    if (!built) {
        ADD_FAILURE() << built.error().message;
        return {};
    }
    return test::read_container(*built);
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) { return bytes::read_le<std::uint32_t>(b, at).value_or(0xDEADBEEF); }
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) { return bytes::read_le<std::uint16_t>(b, at).value_or(0xBEEF); }

std::pair<std::uint16_t, std::uint16_t> version_of(const test::ReadContainer& c) {
    return {c.version_major, c.version_minor};
}

DrawCommand fill(Box box, bool opaque = false, std::optional<std::uint16_t> slot = std::nullopt) {
    return {FillRect{slot, 0xF800, 0, box, opaque, 255, 0, 0}};
}

TEST(QsbWriterTest, AnEmptySceneHoldsMetaAndCommandsAtTheBaseVersion) {
    QsbInput in;
    in.screen_w = 320;
    in.screen_h = 240;
    in.bg_color = 0x1234;
    in.source_text = "{}";
    const auto c = write(in);
    EXPECT_EQ(c.types(), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(c.sections[0].count, 0u);
    EXPECT_EQ(c.sections[1].count, 0u);
    EXPECT_TRUE(c.sections[1].bytes.empty());
    EXPECT_EQ(version_of(c), (std::pair<std::uint16_t, std::uint16_t>{2, 7}));
    const Bytes& meta = c.sections[0].bytes;
    ASSERT_EQ(meta.size(), 32u);
    EXPECT_EQ(u16_at(meta, 2), 320);
    EXPECT_EQ(u16_at(meta, 4), 240);
    EXPECT_EQ(u32_at(meta, 8), 0x1234u);
    EXPECT_EQ(meta[28], 0);  // no background alpha below its version
}

TEST(QsbWriterTest, CountsThatOutgrowTheirFieldsAreRangeErrors) {
    std::vector<StateDefault> states(65536);
    QsbInput in;
    in.state_defaults = states;
    auto refused = build_qsb(spec(), in);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "scene state count must fit in 16 bits");
    in.state_defaults = std::span(states).first(65535);
    EXPECT_TRUE(build_qsb(spec(), in).has_value());

    std::vector<BindEntry> binds(1);
    binds[0].cmd_refs.assign(65536, 0);
    QsbInput b;
    b.binds = binds;
    auto too_many = build_qsb(spec(), b);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().message, "bind command reference count must fit in 16 bits");
    binds[0].cmd_refs.resize(65535);
    const auto ok = write(b);
    ASSERT_NE(ok.find(4), nullptr);
    EXPECT_EQ(u16_at(ok.find(4)->bytes, 6), 65535);
}

TEST(QsbWriterTest, VersionFollowsTheHighestFeatureUsed) {
    const format::FormatFamily& family = spec().family(format::kFamilyQsb);
    struct Row {
        const char* what;
        std::uint16_t minor;
        std::uint8_t alpha_byte;
    };
    // cancel event only; background alpha only; neither.
    std::vector<ActionEntry> cancel(1);
    cancel[0].event = static_cast<std::uint8_t>(*family.enum_value("event", "cancel"));
    {
        QsbInput in;
        in.actions = cancel;
        std::vector<BehaviorTarget> targets(1);
        in.behavior_targets = targets;
        const auto c = write(in);
        EXPECT_EQ(version_of(c).second, 19);
        EXPECT_EQ(c.sections[0].bytes[28], 255);
    }
    {
        QsbInput in;
        in.background_alpha = 255;
        const auto c = write(in);
        EXPECT_EQ(version_of(c).second, 18);
        EXPECT_EQ(c.sections[0].bytes[28], 255);
    }
    {
        QsbInput in;
        in.background_alpha = 40;
        EXPECT_EQ(write(in).sections[0].bytes[28], 40);
    }
    // Procedural beats vector.
    std::vector<DrawCommand> commands{
        {BlitImageFit{std::nullopt, std::nullopt, Box{0, 0, 10, 10}, 0, 256, 256, true, false, 0, 0, 0}},
        {DrawProcedural{0, 0, 0, Box{0, 0, 10, 10}, 0, 0, 1000, 1, 255}},
    };
    std::vector<StateDefault> states(1);
    QsbInput in;
    in.commands = commands;
    in.state_defaults = states;
    EXPECT_EQ(version_of(write(in)).second, 10);
    in.commands = std::span(commands).first(1);
    EXPECT_EQ(version_of(write(in)).second, 8);
}

TEST(QsbWriterTest, GroupSectionsNeedATransformGroup) {
    std::vector<DrawCommand> commands{fill({0, 0, 4, 4})};
    std::vector<std::uint16_t> command_groups{0};
    std::vector<HitEntry> hits(1);
    std::vector<std::uint16_t> hit_groups{0};
    std::vector<TransformGroup> groups(1);
    QsbInput in;
    in.commands = commands;
    in.command_groups = command_groups;
    in.hits = hits;
    // Without a transform group neither group section is written.
    EXPECT_EQ(write(in).types(), (std::vector<std::uint16_t>{1, 2, 7}));
    in.transform_groups = groups;
    EXPECT_EQ(write(in).types(), (std::vector<std::uint16_t>{1, 2, 7, 22, 23}));
    in.hit_groups = hit_groups;
    EXPECT_EQ(write(in).types(), (std::vector<std::uint16_t>{1, 2, 7, 22, 23, 24}));
    // An empty command-group list still gives the section, with count 0.
    in.command_groups = {};
    const auto c = write(in);
    ASSERT_NE(c.find(23), nullptr);
    EXPECT_EQ(c.find(23)->count, 0u);
    EXPECT_EQ(c.find(22)->bytes.size(), 28u);
}

TEST(QsbWriterTest, CommandFlagsFollowOpacityGroupsAndTemplates) {
    const format::FormatFamily& family = spec().family(format::kFamilyQsb);
    std::vector<DrawCommand> commands{
        fill({0, 0, 4, 4}, true),                         // 0: opaque
        fill({0, 0, 4, 4}, true),                         // 1: in a visibility group
        fill({0, 0, 4, 4}, true),                         // 2: in a static transform group
        {BlitOpaque{std::optional<std::uint16_t>(0), Box{0, 0, 2, 2}, 0}},  // 3
        {BlitOpaque{std::nullopt, Box{0, 0, 2, 2}, 0}},                      // 4
        {DrawStaticTile{Box{0, 0, 8, 8}, 0, 1, 2}},                          // 5
        {DrawNeedle{0xFFFF, Box{0, 0, 8, 8}, 2, 90, 3, 255}},                // 6
    };
    std::vector<VisGroup> vis(1);
    vis[0].cmd_first = 1;
    vis[0].cmd_count = 1;
    std::vector<TransformGroup> groups(1);
    groups[0].flags = static_cast<std::uint16_t>(*family.enum_value("transform_group_flag", "static"));
    std::vector<std::uint16_t> command_groups{0xFFFF, 0xFFFF, 0};
    std::vector<StateDefault> states(1);
    QsbInput in;
    in.commands = commands;
    in.vis_groups = vis;
    in.transform_groups = groups;
    in.command_groups = command_groups;
    in.state_defaults = states;
    const auto c = write(in);
    const Bytes& b = c.find(2)->bytes;
    ASSERT_EQ(b.size(), 32u * commands.size());
    auto flags = [&](std::size_t i) { return b[32 * i + 1]; };
    auto slot = [&](std::size_t i) { return u16_at(b, 32 * i + 2); };
    EXPECT_EQ(flags(0), 2);
    EXPECT_EQ(flags(1), 0);
    EXPECT_EQ(flags(2), 0);
    EXPECT_EQ(flags(3), 1);
    EXPECT_EQ(flags(4), 2);
    EXPECT_EQ(flags(5), 2);
    EXPECT_EQ(slot(5), 0xFFFF);
    EXPECT_EQ(u16_at(b, 32 * 5 + 18), 1);  // src_x
    EXPECT_EQ(flags(6), 0);
    EXPECT_EQ(slot(6), 0xFFFF);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(u16_at(b, 32 * i + 12), 0xFFFF) << i;
        EXPECT_EQ(u16_at(b, 32 * i + 14), 0) << i;
    }
}

TEST(QsbWriterTest, OnlySixKindsCarryTheTemplateLocalFlag) {
    const Box box{0, 0, 4, 4};
    std::vector<DrawCommand> commands{
        {FillRect{std::nullopt, 1, 0, box, false, 255, 0, 0}},
        {FillRoundRect{std::nullopt, 1, box, 2, 0, 255, 0, 0}},
        {FillEllipse{std::nullopt, 1, box, 0, 255}},
        {DrawLine{std::nullopt, 1, box, 1, 0, 255}},
        {DrawArc{std::nullopt, 1, box, 1, 0, 90, 255, 0}},
        {DrawNeedle{1, box, 1, 0, 0, 255}},
        {DrawProcedural{0, 1, 0, box, 0, 0, 100, 0, 255}},
        {DrawGlyphRun{std::nullopt, 0, 1, box, 0, 255}},
        {BlitOpaque{std::optional<std::uint16_t>(0), box, 0}},
        {BlitAlpha{std::nullopt, box, 0, 255, 0}},
        {BlitImageFit{std::nullopt, std::nullopt, box, 0, 256, 256, false, false, 0, 0, 0}},
        {DrawStaticTile{box, 0, 0, 0}},
    };
    std::vector<lower::TemplateDef> templates(1);
    templates[0].command_count = static_cast<std::uint16_t>(commands.size());
    std::vector<StateDefault> states(1);
    QsbInput in;
    in.commands = commands;
    in.templates = templates;
    in.state_defaults = states;
    const Bytes& b = write(in).find(2)->bytes;
    const std::vector<bool> local{true, true, false, false, false, false, false, true, true, true, true, false};
    for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ((b[32 * i + 1] & 4) != 0, local[i]) << i;
}

TEST(QsbWriterTest, GlyphOpacityIsWrittenOnlyWhenTheVersionCarriesIt) {
    std::vector<DrawCommand> commands{{DrawGlyphRun{std::nullopt, 0, 0xFFFF, Box{0, 0, 8, 8}, 0, 128}}};
    QsbInput in;
    in.commands = commands;
    auto c = write(in);
    EXPECT_EQ(c.find(2)->bytes[26], 128);
    EXPECT_EQ(version_of(c).second, 17);
    std::get<DrawGlyphRun>(commands[0].params).opacity = 255;
    c = write(in);
    EXPECT_EQ(c.find(2)->bytes[26], 0);
    EXPECT_EQ(version_of(c).second, 7);
    in.background_alpha = 200;
    EXPECT_EQ(write(in).find(2)->bytes[26], 255);
}

TEST(QsbWriterTest, StateDefaultsPackKindAlignmentAndTemplateSlots) {
    StateDefault color;
    color.kind = StateValueKind::color;
    color.value = 0xFF00FF00;
    StateDefault text;
    text.kind = StateValueKind::text;
    text.text_align = 1;
    text.ellipsis = true;
    text.text_index = 3;
    std::vector<StateDefault> states{color, text};

    std::vector<lower::TemplateDef> templates(2);
    templates[0].command_count = 0;  // no slots: offset 0
    templates[1].slots.resize(3);
    for (std::uint16_t i = 0; i < 3; ++i) {
        templates[1].slots[i].slot = static_cast<std::uint16_t>(3 - i);
        templates[1].slots[i].kind = lower::TemplateSlotKind::value;
        templates[1].slots[i].value = 10 * (3 - i);
    }
    QsbInput in;
    in.state_defaults = states;
    in.templates = templates;
    const auto c = write(in);
    const auto* sd = c.find(3);
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(sd->count, 2u);
    ASSERT_EQ(sd->bytes.size(), 16u * 5);
    EXPECT_EQ(u32_at(sd->bytes, 0), 0u);
    EXPECT_EQ(u32_at(sd->bytes, 4), 0xFF00FF00u);
    EXPECT_EQ(u16_at(sd->bytes, 14), 0x21);
    EXPECT_EQ(u16_at(sd->bytes, 16 + 14), 0x3B);
    EXPECT_EQ(u16_at(sd->bytes, 16 + 10), 3);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(u16_at(sd->bytes, 16 * i + 12), 0xFFFF) << i;
    // The second template's slots come in slot order after the scene's.
    EXPECT_EQ(u32_at(sd->bytes, 32), 10u);
    EXPECT_EQ(u32_at(sd->bytes, 48), 20u);
    EXPECT_EQ(u32_at(sd->bytes, 64), 30u);
    const auto* t = c.find(10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(u32_at(t->bytes, 12), 0u);
    EXPECT_EQ(u32_at(t->bytes, 32 + 12), 32u);
    EXPECT_EQ(u16_at(t->bytes, 32 + 10), 3);
}

TEST(QsbWriterTest, ActionParametersStartBehindAnEmptyWord) {
    std::vector<ActionEntry> actions(2);
    actions[1].params = {7, 9};
    actions[1].action_id = 5;
    QsbInput in;
    in.actions = actions;
    auto c = write(in);
    const auto* params = c.find(14);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->bytes, (Bytes{0, 0, 0, 0, 7, 9}));
    const Bytes& table = c.find(6)->bytes;
    EXPECT_EQ(u32_at(table, 12), 0u);
    EXPECT_EQ(u16_at(table, 16 + 6), 2);
    EXPECT_EQ(u32_at(table, 16 + 12), 4u);
    actions[1].params.clear();
    c = write(in);
    EXPECT_EQ(c.find(14), nullptr);
}

TEST(QsbWriterTest, HitFlagsCarryTheGatingSlot) {
    std::vector<HitEntry> hits(2);
    hits[0].flags = 1;
    hits[0].enabled_slot = 5;
    hits[1].flags = 1;
    QsbInput in;
    in.hits = hits;
    const Bytes& b = write(in).find(7)->bytes;
    EXPECT_EQ(u16_at(b, 14), 23);
    EXPECT_EQ(u16_at(b, 16 + 14), 1);

    // A slot whose flags would not fit the field is refused, not cut.
    hits[0].enabled_slot = 16383;
    hits[0].flags = 1;
    EXPECT_TRUE(build_qsb(spec(), in).has_value());
    hits[0].enabled_slot = 16384;
    auto refused = build_qsb(spec(), in);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "hit flags must fit in 16 bits");
}

TEST(QsbWriterTest, VisibilityGroupsFlagTheirMatchValue) {
    std::vector<VisGroup> groups(2);
    groups[1].match_value = 0;
    QsbInput in;
    in.vis_groups = groups;
    const Bytes& b = write(in).find(16)->bytes;
    EXPECT_EQ(u16_at(b, 10), 0);
    EXPECT_EQ(u32_at(b, 20), 0u);
    EXPECT_EQ(u16_at(b, 24 + 10), 1);
}

TEST(QsbWriterTest, RenderEffectsAdjustThePropertyTable) {
    const format::FormatFamily& family = spec().family(format::kFamilyQsb);
    auto kind = [&](const char* name) { return static_cast<std::uint8_t>(*family.enum_value("render_effect_kind", name)); };
    auto effect = [](std::uint16_t slot, std::uint8_t k, std::uint8_t min_low) {
        Bytes r(8, 0);
        r[0] = static_cast<std::uint8_t>(slot);
        r[2] = k;
        r[4] = min_low;
        return r;
    };
    Bytes effects;
    for (const Bytes& r : {effect(0, kind("translate_x"), 0), effect(1, kind("color"), 0),
                           effect(2, kind("procedural_parameter"), 6), effect(3, kind("procedural_parameter"), 5),
                           effect(9, kind("width"), 0)}) {
        effects.insert(effects.end(), r.begin(), r.end());
    }
    std::vector<StateDefault> states(4);
    QsbInput in;
    in.state_defaults = states;
    in.render_effects = effects;
    const auto c = write(in);
    const Bytes& table = c.find(17)->bytes;
    ASSERT_EQ(table.size(), 4u * 24);
    EXPECT_EQ(u32_at(table, 20), 100u);        // slot 0 max
    EXPECT_EQ(u32_at(table, 24 + 20), 0u);     // slot 1 untouched
    EXPECT_EQ(u32_at(table, 48 + 16), 100u);   // slot 2 min
    EXPECT_EQ(u32_at(table, 72 + 16), 0u);     // slot 3 untouched
    EXPECT_EQ(c.find(21)->count, 5u);
}

TEST(QsbWriterTest, TemplateRecordsFollowTheSceneCommands) {
    std::vector<DrawCommand> commands(30, fill({0, 0, 1, 1}));
    std::vector<lower::TemplateDef> templates(2);
    templates[0].command_count = 4;
    templates[0].w = 100;
    templates[0].h = 40;
    templates[0].decoration_bounds = lower::TemplateBounds{-2, 0, 104, 38};
    templates[1].command_count = 6;
    templates[1].w = 100;
    templates[1].h = 40;
    std::vector<StateDefault> states(1);
    QsbInput in;
    in.commands = commands;
    in.templates = templates;
    in.state_defaults = states;
    const Bytes& t = write(in).find(10)->bytes;
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(u32_at(t, 4), 20u);
    EXPECT_EQ(u32_at(t, 32 + 4), 24u);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(t, 22)), -2);
    EXPECT_EQ(u16_at(t, 26), 104);
    EXPECT_EQ(u16_at(t, 28), 40);
    EXPECT_EQ(u16_at(t, 32 + 22), 0);
    EXPECT_EQ(u16_at(t, 32 + 26), 100);
    EXPECT_EQ(u16_at(t, 2), 0);
    EXPECT_EQ(u16_at(t, 30), 0);
}

TEST(QsbWriterTest, SectionsAreSortedAndTheDebugFlagOnlyMarksTheHeader) {
    std::vector<DrawCommand> commands(3, fill({0, 0, 1, 1}));
    std::vector<lower::TemplateDef> templates(1);
    templates[0].command_count = 1;
    std::vector<ResourceRef> refs(1);
    const Bytes glyphs(8, 0);
    std::vector<StateDefault> states(1);
    opt::TileIndex tiles;
    tiles.tile_w = 8;
    tiles.tile_h = 8;
    tiles.tiles_x = 3;
    tiles.tiles_y = 2;
    tiles.lists = {{0, 1}, {0, 1}, {}, {2}, {}, {}};
    QsbInput in;
    in.commands = commands;
    in.templates = templates;
    in.res_refs = refs;
    in.glyph_runs = glyphs;
    in.state_defaults = states;
    in.tile_index = &tiles;
    in.debug = true;
    const auto c = write(in);
    EXPECT_EQ(c.types(), (std::vector<std::uint16_t>{1, 2, 3, 5, 8, 9, 10, 11, 17}));
    const auto* tile = c.find(8);
    EXPECT_EQ(tile->count, 6u);
    EXPECT_EQ(tile->bytes.size(), 56u);
    // Two tiles with the same list share its offset; an empty tile has none.
    EXPECT_EQ(u32_at(tile->bytes, 8), u32_at(tile->bytes, 16));
    EXPECT_EQ(u32_at(tile->bytes, 24), 0u);
    EXPECT_EQ(u16_at(tile->bytes, 28), 0);
    EXPECT_NE(c.header_flags, 0u);
    const Bytes& meta = c.sections[0].bytes;
    EXPECT_EQ(meta[7], 3);  // tile_index | templates
    EXPECT_EQ(u16_at(meta, 20), 8);
    EXPECT_EQ(u16_at(meta, 24), 3);
    EXPECT_EQ(u16_at(meta, 26), 2);
}

}  // namespace
}  // namespace qenc::qsb
