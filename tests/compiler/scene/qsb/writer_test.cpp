// The scene binary writer on hand-built lowered records, read back through
// the container directory.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <span>
#include <string>
#include <vector>

#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "core/crc32.hpp"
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

// Builds scene binaries from hand-filled lowered records and compares the resulting sections byte
// by byte. A test fills a LoweredScene, wraps it in a QsbInput, and calls write, which builds the
// binary and reads it back into sections found by type number. The input refers to the scene
// rather than copying it, so tests may change the scene after making the input and build again,
// and the scene must outlive the input. Expected codes come from the builtin format spec, loaded
// once on first use and shared by all tests here. Refusals are checked by calling build_qsb
// directly.
const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

// Builds and reads back in one step for inputs that must succeed. A failed build is recorded with
// its message and gives an empty container; tests that expect a refusal therefore call build_qsb
// themselves.
test::ReadContainer write(const QsbInput& input) {
    auto built = build_qsb(spec(), input);
    if (!built) {
        ADD_FAILURE() << built.error().message;
        return {};
    }
    return test::read_container(*built);
}

// A read past the end gives a marker value instead of stopping the test, so a section that is too
// short shows up as a failed comparison with 0xDEADBEEF, or 0xBEEF for 16 bits.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) { return bytes::read_le<std::uint32_t>(b, at).value_or(0xDEADBEEF); }
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) { return bytes::read_le<std::uint16_t>(b, at).value_or(0xBEEF); }

std::pair<std::uint16_t, std::uint16_t> version_of(const test::ReadContainer& c) {
    return {c.version_major, c.version_minor};
}

// A plain rectangle for tests that care about command counts, flags or order and not about colour.
// Without a slot the command is not bound to any state.
DrawCommand fill(Box box, bool opaque = false, std::optional<std::uint16_t> slot = std::nullopt) {
    return {FillRect{slot, 0xF800, 0, box, opaque, 255, 0, 0}};
}

TEST(QsbWriterTest, AnEmptySceneHoldsMetaAndCommandsAtTheBaseVersion) {
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in.screen_w = 320;
    in.screen_h = 240;
    in.bg_color = 0x1234;
    in.source_text = "{}";
    const auto c = write(in);
    // Sections 1 and 2, scene meta and commands, are written even when there is nothing in them,
    // and the other sections are left out when empty.
    EXPECT_EQ(c.types(), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(c.sections[0].count, 0u);
    EXPECT_EQ(c.sections[1].count, 0u);
    EXPECT_TRUE(c.sections[1].bytes.empty());
    EXPECT_EQ(version_of(c), (std::pair<std::uint16_t, std::uint16_t>{2, 7}));
    const Bytes& meta = c.sections[0].bytes;
    // The meta record has a fixed 32 bytes: width at 2, height at 4 and background colour at 8.
    ASSERT_EQ(meta.size(), 32u);
    EXPECT_EQ(u16_at(meta, 2), 320);
    EXPECT_EQ(u16_at(meta, 4), 240);
    EXPECT_EQ(u32_at(meta, 8), 0x1234u);
    EXPECT_EQ(meta[28], 0);  // no background alpha below its version
}

TEST(QsbWriterTest, CountsThatOutgrowTheirFieldsAreRangeErrors) {
    // 65536 is the first count that a 16-bit field cannot hold. Each half of this test first goes
    // one over the limit and then cuts back to 65535, which must pass.
    std::vector<StateDefault> states(65536);
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    // The scene is filled after the input was made; the build still sees the states because the
    // input refers to the scene.
    in_scene.state_defaults = states;
    auto refused = build_qsb(spec(), in);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "scene state count must fit in 16 bits");
    in_scene.state_defaults.resize(65535);
    EXPECT_TRUE(build_qsb(spec(), in).has_value());

    std::vector<BindEntry> binds(1);
    // The limit holds per bind entry: one entry with too many command references is enough to
    // refuse the build.
    binds[0].cmd_refs.assign(65536, 0);
    lower::LoweredScene b_scene;
    QsbInput b{.scene = b_scene};
    b_scene.bind_entries = binds;
    auto too_many = build_qsb(spec(), b);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().message, "bind command reference count must fit in 16 bits");
    b_scene.bind_entries[0].cmd_refs.resize(65535);
    const auto ok = write(b);
    ASSERT_NE(ok.find(4), nullptr);
    // Offset 6 of a bind record is the reference count, here the largest value the field can hold.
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
    // The cancel event needs minor version 19, which is above the 18 that brought the background
    // alpha byte. The byte therefore has a meaning although no alpha was set, and it must be
    // written as 255 and not as 0.
    cancel[0].event = static_cast<std::uint8_t>(*family.enum_value("event", "cancel"));
    {
        lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
        in_scene.action_entries = cancel;
        std::vector<BehaviorTarget> targets(1);
        in_scene.behavior_targets = targets;
        const auto c = write(in);
        EXPECT_EQ(version_of(c).second, 19);
        EXPECT_EQ(c.sections[0].bytes[28], 255);
    }
    {
        lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
        // Setting the alpha raises the version to 18 even when the value is 255, the same as the
        // default: what counts is that it was given.
        in.background_alpha = 255;
        const auto c = write(in);
        EXPECT_EQ(version_of(c).second, 18);
        EXPECT_EQ(c.sections[0].bytes[28], 255);
    }
    {
        lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
        in.background_alpha = 40;
        EXPECT_EQ(write(in).sections[0].bytes[28], 40);
    }
    // Procedural beats vector.
    std::vector<DrawCommand> commands{
        {BlitImageFit{std::nullopt, std::nullopt, Box{0, 0, 10, 10}, 0, 256, 256, true, false, 0, 0, 0}},
        {DrawProcedural{0, 0, 0, Box{0, 0, 10, 10}, 0, 0, 1000, 1, 255}},
    };
    std::vector<StateDefault> states(1);
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.commands = commands;
    in_scene.state_defaults = states;
    // Both commands ask for a newer version, 8 for the vector image and 10 for the procedural, and
    // the higher one wins. Once the procedural command is dropped, the version falls back to 8.
    EXPECT_EQ(version_of(write(in)).second, 10);
    in_scene.commands.resize(1);
    EXPECT_EQ(version_of(write(in)).second, 8);
}

TEST(QsbWriterTest, GroupSectionsNeedATransformGroup) {
    std::vector<DrawCommand> commands{fill({0, 0, 4, 4})};
    std::vector<std::uint16_t> command_groups{0};
    std::vector<HitEntry> hits(1);
    std::vector<std::uint16_t> hit_groups{0};
    std::vector<TransformGroup> groups(1);
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.commands = commands;
    // The command group list is already filled here, so the first check proves that it is dropped
    // for lack of a transform group and not because it is empty.
    in_scene.command_groups = command_groups;
    in_scene.hit_entries = hits;
    // Without a transform group neither group section is written.
    EXPECT_EQ(write(in).types(), (std::vector<std::uint16_t>{1, 2, 7}));
    in_scene.transform_groups = groups;
    // One transform group brings section 22 for the groups and 23 for the command list. Section 24
    // waits for hit groups, which are still empty at this point.
    EXPECT_EQ(write(in).types(), (std::vector<std::uint16_t>{1, 2, 7, 22, 23}));
    in_scene.hit_groups = hit_groups;
    EXPECT_EQ(write(in).types(), (std::vector<std::uint16_t>{1, 2, 7, 22, 23, 24}));
    // An empty command-group list still gives the section, with count 0.
    in_scene.command_groups = {};
    const auto c = write(in);
    ASSERT_NE(c.find(23), nullptr);
    EXPECT_EQ(c.find(23)->count, 0u);
    // One transform group takes 28 bytes.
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
    // This group covers command 1 alone. Being opaque does not count inside a visibility group, so
    // its flags drop from 2 to 0.
    std::vector<VisGroup> vis(1);
    vis[0].cmd_first = 1;
    vis[0].cmd_count = 1;
    std::vector<TransformGroup> groups(1);
    groups[0].flags = static_cast<std::uint16_t>(*family.enum_value("transform_group_flag", "static"));
    // 0xFFFF means no group, and only command 2 is in group 0. The list is shorter than the seven
    // commands; those past its end are treated as ungrouped, so commands 4 and 5 keep their opaque
    // bit.
    std::vector<std::uint16_t> command_groups{0xFFFF, 0xFFFF, 0};
    std::vector<StateDefault> states(1);
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.commands = commands;
    in_scene.vis_groups = vis;
    in_scene.transform_groups = groups;
    in_scene.command_groups = command_groups;
    in_scene.state_defaults = states;
    const auto c = write(in);
    const Bytes& b = c.find(2)->bytes;
    ASSERT_EQ(b.size(), 32u * commands.size());
    // Records are 32 bytes, with the flags in byte 1 and the state slot in bytes 2 and 3. Bit 1
    // marks a bound slot and bit 2 an opaque command.
    auto flags = [&](std::size_t i) { return b[32 * i + 1]; };
    auto slot = [&](std::size_t i) { return u16_at(b, 32 * i + 2); };
    EXPECT_EQ(flags(0), 2);
    EXPECT_EQ(flags(1), 0);
    EXPECT_EQ(flags(2), 0);
    // An opaque blit that is bound to a slot carries the slot bit only: 1 and not 3.
    EXPECT_EQ(flags(3), 1);
    EXPECT_EQ(flags(4), 2);
    EXPECT_EQ(flags(5), 2);
    EXPECT_EQ(slot(5), 0xFFFF);
    EXPECT_EQ(u16_at(b, 32 * 5 + 18), 1);  // src_x
    // The needle was given slot 0xFFFF, which stands for no slot, so the bound bit stays clear.
    EXPECT_EQ(flags(6), 0);
    EXPECT_EQ(slot(6), 0xFFFF);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The halfwords at 12 and 14 do not depend on the kind of command; they are 0xFFFF and 0
        // throughout.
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
    // The template takes all twelve commands, so none of them belongs to the scene itself and a
    // clear bit can only come from the command's kind.
    templates[0].command_count = static_cast<std::uint16_t>(commands.size());
    std::vector<StateDefault> states(1);
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.commands = commands;
    in_scene.templates = templates;
    in_scene.state_defaults = states;
    const auto written = write(in);
    ASSERT_NE(written.find(2), nullptr);
    const Bytes& b = written.find(2)->bytes;
    // In the order of the commands above: the two rectangles, the glyph run and the three blits
    // carry bit 4; the other six do not.
    const std::vector<bool> local{true, true, false, false, false, false, false, true, true, true, true, false};
    for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ((b[32 * i + 1] & 4) != 0, local[i]) << i;
}

TEST(QsbWriterTest, GlyphOpacityIsWrittenOnlyWhenTheVersionCarriesIt) {
    std::vector<DrawCommand> commands{{DrawGlyphRun{std::nullopt, 0, 0xFFFF, Box{0, 0, 8, 8}, 0, 128}}};
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.commands = commands;
    auto c = write(in);
    // Byte 26 is the opacity of a glyph run. A value of 128 raises the version to 17 by itself, so
    // the byte can be written.
    EXPECT_EQ(c.find(2)->bytes[26], 128);
    EXPECT_EQ(version_of(c).second, 17);
    std::get<DrawGlyphRun>(in_scene.commands[0].params).opacity = 255;
    c = write(in);
    // Full opacity needs no newer version, and at minor 7 the byte must stay 0 because the field
    // does not exist there yet.
    EXPECT_EQ(c.find(2)->bytes[26], 0);
    EXPECT_EQ(version_of(c).second, 7);
    in.background_alpha = 200;
    // The background alpha lifts the version to 18 for a reason of its own, and now the same full
    // opacity must be written out as 255. The byte thus depends on the chosen version and not only
    // on the command.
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
    // Each state default takes 16 bytes, with its flags in the last two: bit 0 set, the alignment
    // shifted by 1, the ellipsis as 8 and the kind shifted by 4. The colour gives 1 + 0x20 = 0x21.
    // The text gives 1 + 2 + 8 + 0x30 = 0x3B.
    std::vector<StateDefault> states{color, text};

    std::vector<lower::TemplateDef> templates(2);
    templates[0].command_count = 0;  // no slots: offset 0
    templates[1].slots.resize(3);
    // The slots are filled backwards, as 3, 2, 1 with the values 30, 20, 10, so the writer has to
    // sort them to pass.
    for (std::uint16_t i = 0; i < 3; ++i) {
        templates[1].slots[i].slot = static_cast<std::uint16_t>(3 - i);
        templates[1].slots[i].kind = lower::TemplateSlotKind::value;
        templates[1].slots[i].value = 10 * (3 - i);
    }
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.state_defaults = states;
    in_scene.templates = templates;
    const auto c = write(in);
    const auto* sd = c.find(3);
    ASSERT_NE(sd, nullptr);
    // The count covers the scene's own two states only, while the section holds five records,
    // because the template's three slots are appended behind them. A reader cannot take the size
    // from the count.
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
    // The offset is in bytes from the start of the section: two scene records of 16 bytes come
    // first, hence 32. The slot count stands at offset 10 of the template record.
    EXPECT_EQ(u32_at(t->bytes, 32 + 12), 32u);
    EXPECT_EQ(u16_at(t->bytes, 32 + 10), 3);
}

TEST(QsbWriterTest, ActionParametersStartBehindAnEmptyWord) {
    std::vector<ActionEntry> actions(2);
    actions[1].params = {7, 9};
    actions[1].action_id = 5;
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.action_entries = actions;
    auto c = write(in);
    const auto* params = c.find(14);
    ASSERT_NE(params, nullptr);
    // The four zero bytes in front keep offset 0 free to mean that an action has no parameters.
    // The real parameters therefore begin at 4, as the second record shows, and its length of 2
    // stands at offset 6.
    EXPECT_EQ(params->bytes, (Bytes{0, 0, 0, 0, 7, 9}));
    const Bytes& table = c.find(6)->bytes;
    EXPECT_EQ(u32_at(table, 12), 0u);
    EXPECT_EQ(u16_at(table, 16 + 6), 2);
    EXPECT_EQ(u32_at(table, 16 + 12), 4u);
    in_scene.action_entries[1].params.clear();
    c = write(in);
    // When no action has parameters, the whole section goes, leading word included.
    EXPECT_EQ(c.find(14), nullptr);
}

TEST(QsbWriterTest, HitFlagsCarryTheGatingSlot) {
    std::vector<HitEntry> hits(2);
    hits[0].flags = 1;
    hits[0].enabled_slot = 5;
    hits[1].flags = 1;
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.hit_entries = hits;
    const auto written = write(in);
    ASSERT_NE(written.find(7), nullptr);
    const Bytes& b = written.find(7)->bytes;
    // The gating slot is packed above the plain flags: 5 shifted by 2 is 20, plus 2 to say that a
    // slot is present, plus the entry's own flag 1, gives 23. The entry without a slot keeps just
    // its 1.
    EXPECT_EQ(u16_at(b, 14), 23);
    EXPECT_EQ(u16_at(b, 16 + 14), 1);

    // A slot whose flags would not fit the field is refused, not cut.
    in_scene.hit_entries[0].enabled_slot = 16383;
    EXPECT_TRUE(build_qsb(spec(), in).has_value());
    in_scene.hit_entries[0].enabled_slot = 16384;
    auto refused = build_qsb(spec(), in);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "hit flags must fit in 16 bits");
}

TEST(QsbWriterTest, VisibilityGroupsFlagTheirMatchValue) {
    std::vector<VisGroup> groups(2);
    // A match value of 0 must not look like no match value at all. The value field at 20 would be
    // 0 either way, so the flag at offset 10 is what tells the two apart.
    groups[1].match_value = 0;
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.vis_groups = groups;
    const auto written = write(in);
    ASSERT_NE(written.find(16), nullptr);
    const Bytes& b = written.find(16)->bytes;
    EXPECT_EQ(u16_at(b, 10), 0);
    EXPECT_EQ(u32_at(b, 20), 0u);
    EXPECT_EQ(u16_at(b, 24 + 10), 1);
}

TEST(QsbWriterTest, RenderEffectsAdjustThePropertyTable) {
    const format::FormatFamily& family = spec().family(format::kFamilyQsb);
    auto kind = [&](const char* name) { return static_cast<std::uint8_t>(*family.enum_value("render_effect_kind", name)); };
    // Lays out one 8-byte effect by hand: the slot in byte 0, the kind in byte 2, and in byte 4
    // the low byte of its minimum. The slots used here fit in one byte.
    auto effect = [](std::uint16_t slot, std::uint8_t k, std::uint8_t min_low) {
        Bytes r(8, 0);
        r[0] = static_cast<std::uint8_t>(slot);
        r[2] = k;
        r[4] = min_low;
        return r;
    };
    Bytes effects;
    // Each effect tries one rule. Of the two procedural parameters only the one with 6 in byte 4
    // raises the slot's minimum to 100; the one with 5 changes nothing. The last effect names slot
    // 9 although the scene has four.
    for (const Bytes& r : {effect(0, kind("translate_x"), 0), effect(1, kind("color"), 0),
                           effect(2, kind("procedural_parameter"), 6), effect(3, kind("procedural_parameter"), 5),
                           effect(9, kind("width"), 0)}) {
        effects.insert(effects.end(), r.begin(), r.end());
    }
    std::vector<StateDefault> states(4);
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.state_defaults = states;
    in_scene.render_effects = effects;
    const auto c = write(in);
    const Bytes& table = c.find(17)->bytes;
    ASSERT_EQ(table.size(), 4u * 24);
    // The property table has 24 bytes per state slot, with the minimum at 16 and the maximum at
    // 20. The translate_x effect lowers slot 0's maximum to 100.
    EXPECT_EQ(u32_at(table, 20), 100u);        // slot 0 max
    EXPECT_EQ(u32_at(table, 24 + 20), 0xFFFFFFFFu);  // slot 1 keeps the table's maximum
    EXPECT_EQ(u32_at(table, 48 + 16), 100u);   // slot 2 min
    EXPECT_EQ(u32_at(table, 72 + 16), 0u);     // slot 3 untouched
    // The effects themselves are all written, even the one for slot 9; being out of range only
    // keeps it from touching the table.
    EXPECT_EQ(c.find(21)->count, 5u);
}

TEST(QsbWriterTest, TemplateRecordsFollowTheSceneCommands) {
    // The list holds scene and template commands together, with the template commands at the end.
    // The templates take 4 + 6 = 10 of the 30, so the scene keeps the first 20, the first template
    // starts at 20 and the second at 24.
    std::vector<DrawCommand> commands(30, fill({0, 0, 1, 1}));
    std::vector<lower::TemplateDef> templates(2);
    templates[0].command_count = 4;
    templates[0].w = 100;
    templates[0].h = 40;
    // The decoration sticks out to the left and is wider than the template, but its height of 38
    // is less than the template's 40. The record must hold -2 and 104 from the decoration, and
    // still 40.
    templates[0].decoration_bounds = lower::TemplateBounds{-2, 0, 104, 38};
    templates[1].command_count = 6;
    templates[1].w = 100;
    templates[1].h = 40;
    std::vector<StateDefault> states(1);
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.commands = commands;
    in_scene.templates = templates;
    in_scene.state_defaults = states;
    const auto written = write(in);
    ASSERT_NE(written.find(10), nullptr);
    const Bytes& t = written.find(10)->bytes;
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(u32_at(t, 4), 20u);
    EXPECT_EQ(u32_at(t, 32 + 4), 24u);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(t, 22)), -2);
    EXPECT_EQ(u16_at(t, 26), 104);
    EXPECT_EQ(u16_at(t, 28), 40);
    // Without decoration bounds the record falls back to the template's own box, starting at 0 and
    // 100 wide.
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
    // Six lists for 3 by 2 tiles. Tiles 0 and 1 have equal lists so that sharing can be seen, and
    // tiles 2, 4 and 5 are empty.
    tiles.lists = {{0, 1}, {0, 1}, {}, {2}, {}, {}};
    lower::LoweredScene in_scene;
    QsbInput in{.scene = in_scene};
    in_scene.commands = commands;
    in_scene.templates = templates;
    in_scene.res_refs = refs;
    in_scene.glyph_runs = glyphs;
    in_scene.state_defaults = states;
    in.tile_index = &tiles;
    in.debug = true;
    const auto c = write(in);
    // The types rise strictly, whatever order the scene's parts were filled in.
    EXPECT_EQ(c.types(), (std::vector<std::uint16_t>{1, 2, 3, 5, 8, 9, 10, 11, 17}));
    const auto* tile = c.find(8);
    EXPECT_EQ(tile->count, 6u);
    // An 8-byte head and six entries of 8 bytes make 56, so the command lists themselves are not
    // stored in this section. Tile 0's entry starts at 8, tile 1's at 16 and the empty tile 2's at
    // 24.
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

// Codes by name, so a test row reads like the feature it stands for.
std::uint8_t code(const char* enumeration, const char* value) {
    return static_cast<std::uint8_t>(*spec().family(format::kFamilyQsb).enum_value(enumeration, value));
}

// Like the local helper in the property table test, but with the slot written in both of its
// bytes, low byte first.
Bytes render_effect(std::uint16_t slot, std::uint8_t kind, std::uint8_t byte4 = 0) {
    Bytes r(8, 0);
    r[0] = static_cast<std::uint8_t>(slot);
    r[1] = static_cast<std::uint8_t>(slot >> 8);
    r[2] = kind;
    r[4] = byte4;
    return r;
}

TEST(QsbWriterTest, EachFeatureRaisesTheVersionToItsVariant) {
    // One feature per row, applied to an otherwise bare scene, with the minor version it needs.
    // The base is 7. A new feature that changes the version should get its own row, as the rows do
    // not test combinations.
    struct Row {
        const char* feature;
        std::function<void(lower::LoweredScene&)> use;
        std::uint16_t minor;
    };
    const Box box{0, 0, 8, 8};
    const std::vector<Row> rows{
        {"none", [](lower::LoweredScene&) {}, 7},
        {"vector image",
         [&](lower::LoweredScene& s) {
             s.commands.push_back({BlitImageFit{std::nullopt, std::nullopt, box, 0, 256, 256, true, false, 0, 0, 0}});
         },
         8},
        {"raster image fit",
         [&](lower::LoweredScene& s) {
             // The counterpart of the vector image: the same command with the vector flag off
             // stays at the base version, so it is the flag and not the command kind that raises
             // it.
             s.commands.push_back({BlitImageFit{std::nullopt, std::nullopt, box, 0, 256, 256, false, true, 0, 0, 0}});
         },
         7},
        {"procedural",
         [&](lower::LoweredScene& s) {
             s.commands.push_back({DrawProcedural{0, 0, 0, box, 0, 0, 100, code("procedural_kind", "carousel_perspective"), 255}});
         },
         10},
        {"extended procedural",
         [&](lower::LoweredScene& s) {
             s.commands.push_back({DrawProcedural{0, 0, 0, box, 0, 0, 100, code("procedural_kind", "flip_card"), 255}});
         },
         11},
        {"procedural parameter effect",
         [](lower::LoweredScene& s) { s.render_effects = render_effect(0, code("render_effect_kind", "procedural_parameter")); },
         12},
        {"glow action",
         [](lower::LoweredScene& s) {
             s.action_entries.resize(1);
             s.action_entries[0].action = code("action", "play_glow");
         },
         12},
        {"opacity byte effect",
         [](lower::LoweredScene& s) { s.render_effects = render_effect(0, code("render_effect_kind", "opacity_u8")); },
         13},
        {"line end effect",
         [](lower::LoweredScene& s) { s.render_effects = render_effect(0, code("render_effect_kind", "position_y2")); },
         14},
        {"cancel reset",
         [](lower::LoweredScene& s) { s.behavior_targets.push_back({0, code("behavior_flag", "cancel_reset")}); },
         15},
        {"template text overflow",
         [](lower::LoweredScene& s) {
             s.templates.resize(1);
             s.templates[0].slots.resize(1);
             // Ellipsis mode 2 is what needs version 16.
             s.templates[0].slots[0].ellipsis = 2;
         },
         16},
        {"glyph opacity",
         [&](lower::LoweredScene& s) { s.commands.push_back({DrawGlyphRun{std::nullopt, 0, 0, box, 0, 254}}); },
         17},
        {"cancel event",
         [](lower::LoweredScene& s) {
             s.action_entries.resize(1);
             s.action_entries[0].event = code("event", "cancel");
         },
         19},
    };
    for (const Row& row : rows) {
        lower::LoweredScene scene;
        scene.state_defaults.resize(1);  // for the procedural commands' slot
        row.use(scene);
        const QsbInput in{.scene = scene};
        // The version is checked twice, once as chosen from the input and once as read from the
        // written header, so the two cannot drift apart.
        EXPECT_EQ(choose_version(spec().family(format::kFamilyQsb), in), format::pack_version(2, row.minor))
            << row.feature;
        EXPECT_EQ(write(in).version_minor, row.minor) << row.feature;
    }
}

TEST(QsbWriterTest, SceneMetaCarriesTheBuildValues) {
    struct Row {
        profile::PixelFormat format;
        std::uint8_t color_profile;
    };
    for (const Row row : {Row{profile::PixelFormat::Rgb565, 0}, Row{profile::PixelFormat::Rgb888, 1},
                          Row{profile::PixelFormat::Argb8888, 2}}) {
        lower::LoweredScene scene;
        scene.commands.assign(3, fill({0, 0, 1, 1}));
        scene.state_defaults.resize(2);
        scene.bind_entries.resize(1);
        QsbInput in{.scene = scene};
        // 513 is 0x0201, with two different bytes, so a swapped byte order would be noticed.
        in.scene_id = 513;
        in.pixel_format = row.format;
        in.target_profile_id = 0xCAFEF00D;
        in.source_text = "{\"w\":1}";
        in.swipe_enabled = false;
        const auto c = write(in);
        EXPECT_EQ(c.magic, spec().family(format::kFamilyQsb).magic_u32());
        EXPECT_EQ(c.target_profile_id, 0xCAFEF00Du);
        // The content id is the CRC-32 of the source text and does not depend on the records.
        EXPECT_EQ(c.content_id, crc32::of(std::string_view("{\"w\":1}")));
        EXPECT_EQ(c.header_flags, 0u);
        const Bytes& meta = c.sections[0].bytes;
        EXPECT_EQ(u16_at(meta, 0), 513);
        EXPECT_EQ(meta[6], row.color_profile);
        EXPECT_EQ(meta[7], 4);  // swipe disabled
        // The command, state and bind counts stand at 12, 16 and 18. They are 3, 2 and 1 here so
        // that none can be taken for another.
        EXPECT_EQ(u32_at(meta, 12), 3u);
        EXPECT_EQ(u16_at(meta, 16), 2);
        EXPECT_EQ(u16_at(meta, 18), 1);
        // With no tile index and no background alpha, the rest of the record from byte 20 on must
        // be zero.
        for (std::size_t at = 20; at < 32; ++at) EXPECT_EQ(meta[at], 0) << at;
    }
}

TEST(QsbWriterTest, CommandRecordsHoldTheirParameterBlocks) {
    // The negative x and height check that the box is kept as signed 16-bit values.
    const Box box{-3, 4, 300, -20};
    struct Row {
        const char* kind;
        DrawCommand command;
        // The record's bytes from 16 to 31.
        Bytes tail;
    };
    // Nearly every parameter byte has its own value, so a field that is misplaced or has its bytes
    // reversed shows in the tail. The record order is not the order of the struct's members: for
    // the arc, the first number after the box, 0x0506, is written behind the other two, and for
    // the line the last two bytes change places. Unused bytes at the end must be zero.
    const std::vector<Row> rows{
        {"fill_rect", {FillRect{std::nullopt, 0x11223344, 0x55667788, box, false, 200, 3, 2}},
         {0x44, 0x33, 0x22, 0x11, 200, 3, 0x88, 0x77, 0x66, 0x55, 2, 0, 0, 0, 0, 0}},
        {"fill_round_rect", {FillRoundRect{std::nullopt, 0x01020304, box, 0x0506, 0x0708, 9, 4, 1}},
         {4, 3, 2, 1, 6, 5, 8, 7, 9, 1, 4, 0, 0, 0, 0, 0}},
        {"fill_ellipse", {FillEllipse{std::nullopt, 0x01020304, box, 0x0506, 7}},
         {4, 3, 2, 1, 6, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"draw_line", {DrawLine{std::nullopt, 0x01020304, box, 0x0506, 1, 7}},
         {4, 3, 2, 1, 6, 5, 7, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"draw_arc", {DrawArc{std::nullopt, 0x01020304, box, 0x0506, 0x0708, 0x090A, 11, 2}},
         {4, 3, 2, 1, 8, 7, 0x0A, 9, 6, 5, 11, 2, 0, 0, 0, 0}},
        {"draw_needle", {DrawNeedle{0x01020304, box, 0x0506, 0x0708, 0x090A, 11}},
         {4, 3, 2, 1, 8, 7, 0x0A, 9, 6, 5, 11, 0, 0, 0, 0, 0}},
        {"draw_procedural", {DrawProcedural{0, 0x01020304, 0x0D0C0B0A, box, 0x0506, 0x0708, 0x090A, 5, 200}},
         {4, 3, 2, 1, 6, 5, 8, 7, 0x0A, 9, 5, 200, 0x0A, 0x0B, 0x0C, 0x0D}},
        {"draw_glyph_run", {DrawGlyphRun{std::nullopt, 0x01020304, 0x05060708, box, 0x090A, 255}},
         {4, 3, 2, 1, 0x0A, 9, 8, 7, 6, 5, 0, 0, 0, 0, 0, 0}},
        {"blit_opaque", {BlitOpaque{std::nullopt, box, 0x0102}}, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"blit_alpha", {BlitAlpha{std::nullopt, box, 0x0102, 77, 3}},
         {2, 1, 0, 0, 0, 0, 77, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"blit_image_fit", {BlitImageFit{std::optional<std::uint16_t>(0x0304), std::nullopt, box, 0x0102, 0x0506, 0x0708, true, true, 2, 50, 100}},
         {2, 1, 4, 3, 6, 5, 8, 7, 2, 50, 100, 3, 0, 0, 0, 0}},
        {"blit_image_fit without a scale slot", {BlitImageFit{std::nullopt, std::nullopt, box, 0x0102, 0, 0, false, false, 0, 0, 0}},
         {2, 1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"draw_static_tile", {DrawStaticTile{box, 0x0102, -2, 0x0304}},
         {2, 1, 0xFE, 0xFF, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        lower::LoweredScene scene;
        scene.commands = {row.command};
        // One state slot is present for the kinds that name slot 0, such as the procedural row.
        scene.state_defaults.resize(1);
        const auto c = write(QsbInput{.scene = scene});
        const auto* commands = c.find(2);
        ASSERT_NE(commands, nullptr) << row.kind;
        ASSERT_EQ(commands->bytes.size(), 32u) << row.kind;
        const Bytes& b = commands->bytes;
        // The row without a scale slot has a label that is not an opcode name, so it is mapped
        // back to blit_image_fit. The std::string makes this a comparison of text and not of
        // pointers.
        EXPECT_EQ(b[0], code("opcode", row.kind == std::string("blit_image_fit without a scale slot") ? "blit_image_fit" : row.kind))
            << row.kind;
        EXPECT_EQ(static_cast<std::int16_t>(u16_at(b, 4)), -3) << row.kind;
        EXPECT_EQ(u16_at(b, 6), 4) << row.kind;
        EXPECT_EQ(u16_at(b, 8), 300) << row.kind;
        EXPECT_EQ(static_cast<std::int16_t>(u16_at(b, 10)), -20) << row.kind;
        EXPECT_EQ(Bytes(b.begin() + 16, b.end()), row.tail) << row.kind;
    }
}

TEST(QsbWriterTest, TemplateSlotsBecomeStateDefaultsByKind) {
    struct Row {
        lower::TemplateSlotKind kind;
        std::int32_t value;
        std::uint8_t ellipsis;
        // value, color, res_ref, text_off, flags
        std::uint32_t want_value, want_color;
        std::uint16_t want_res_ref, want_text_off, want_flags;
    };
    // The kind codes are shifted by 4 in advance, ready to be combined with the low flag bits in
    // the rows.
    const auto text = static_cast<std::uint16_t>(code("state_kind", "text") << 4);
    const auto color = static_cast<std::uint16_t>(code("state_kind", "color") << 4);
    const auto value = static_cast<std::uint16_t>(code("state_kind", "value") << 4);
    const auto resource = static_cast<std::uint16_t>(code("state_kind", "resource") << 4);
    // The slot's value goes to the field that suits its kind: a colour fills the colour field and
    // leaves the value 0, and a resource keeps its whole value and also puts the low 16 bits, 3 of
    // 0x00050003, into res_ref. A rotation is stored as an ordinary value, so -1 reads back as
    // 0xFFFFFFFF. Fields that a kind does not use hold 0 or 0xFFFF.
    const Row rows[] = {
        // A text slot keeps its text index, alignment (2: right) and ellipsis (mode 1 only).
        {lower::TemplateSlotKind::text, 0, 1, 0, 0, 0xFFFF, 9, static_cast<std::uint16_t>(1 | 2 << 1 | 8 | text)},
        {lower::TemplateSlotKind::text, 0, 2, 0, 0, 0xFFFF, 9, static_cast<std::uint16_t>(1 | 2 << 1 | text)},
        {lower::TemplateSlotKind::color, 0x7F00FF00, 0, 0, 0x7F00FF00, 0xFFFF, 0xFFFF, static_cast<std::uint16_t>(1 | color)},
        {lower::TemplateSlotKind::value, 42, 0, 42, 0, 0xFFFF, 0xFFFF, static_cast<std::uint16_t>(1 | value)},
        {lower::TemplateSlotKind::rotation, -1, 0, 0xFFFFFFFF, 0, 0xFFFF, 0xFFFF, static_cast<std::uint16_t>(1 | value)},
        {lower::TemplateSlotKind::resource, 0x00050003, 0, 0x00050003, 0, 3, 0xFFFF, static_cast<std::uint16_t>(1 | resource)},
    };
    for (const Row& row : rows) {
        lower::LoweredScene scene;
        scene.templates.resize(1);
        lower::TemplateSlot slot;
        slot.kind = row.kind;
        slot.value = row.value;
        // Text index, alignment and ellipsis are set for each kind, so the rows that are not text
        // also prove that these are ignored there.
        slot.text_default = 9;
        slot.align = 2;
        slot.ellipsis = row.ellipsis;
        scene.templates[0].slots = {slot};
        const auto c = write(QsbInput{.scene = scene});
        const auto* sd = c.find(3);
        ASSERT_NE(sd, nullptr);
        EXPECT_EQ(sd->count, 0u);  // no scene slots
        ASSERT_EQ(sd->bytes.size(), 16u);
        EXPECT_EQ(u32_at(sd->bytes, 0), row.want_value) << static_cast<int>(row.kind);
        EXPECT_EQ(u32_at(sd->bytes, 4), row.want_color) << static_cast<int>(row.kind);
        EXPECT_EQ(u16_at(sd->bytes, 8), row.want_res_ref) << static_cast<int>(row.kind);
        EXPECT_EQ(u16_at(sd->bytes, 10), row.want_text_off) << static_cast<int>(row.kind);
        EXPECT_EQ(u16_at(sd->bytes, 12), 0xFFFF);
        EXPECT_EQ(u16_at(sd->bytes, 14), row.want_flags) << static_cast<int>(row.kind);
        // Slots of templates alone give no property table.
        EXPECT_EQ(c.find(17), nullptr);
    }
}

TEST(QsbWriterTest, BindHitResourceAndGroupRecordsCopyTheirFields) {
    lower::LoweredScene scene;
    scene.state_defaults.resize(1);
    BindEntry bind;
    // Two-byte fields get two different bytes wherever possible, so the expected lists below also
    // show that the low byte is written first.
    bind.bind_id = 0x0102;
    bind.bind_type = 3;
    bind.flags = 9;
    bind.state_slot = 0x0304;
    bind.cmd_refs = {1, 2, 3};
    // The list offset is copied as given and not worked out from the three references; only their
    // number is.
    bind.cmd_list_off = 0x05060708;
    scene.bind_entries = {bind};
    HitEntry hit;
    hit.box = {-1, 2, 30, 40};
    hit.z = 7;
    hit.action_first = 0x0102;
    hit.action_count = 3;
    scene.hit_entries = {hit};
    scene.res_refs = {ResourceRef{0x0A0B0C0D, 2, 1}};
    scene.behavior_targets = {BehaviorTarget{0x0102, 0x0304}};
    TransformGroup group;
    group.parent_group = 0x0102;
    group.state_x = 0x0304;
    group.state_y = 0x0506;
    group.flags = 0x0708;
    group.viewport_x1 = -1;
    group.viewport_y2 = 200;
    group.x1 = 1;
    group.y1 = 2;
    group.x2 = 3;
    group.y2 = 4;
    group.origin_x = -5;
    group.origin_y = 6;
    scene.transform_groups = {group};
    scene.command_groups = {0, 0xFFFF};
    scene.hit_groups = {0};
    VisGroup vis;
    vis.group_id = 3;
    vis.state_slot = 0;
    // 70000 does not fit in 16 bits. It is 0x11170 and must come out as the four bytes 0x70, 0x11,
    // 1, 0.
    vis.cmd_first = 70000;
    vis.cmd_count = 2;
    vis.box = {1, 2, 3, 4};
    vis.match_value = 0x11223344;
    scene.vis_groups = {vis};
    const auto c = write(QsbInput{.scene = scene});

    EXPECT_EQ(c.find(4)->bytes, (Bytes{2, 1, 3, 9, 4, 3, 3, 0, 8, 7, 6, 5}));
    // The hit box and z come first, then the first action and the action count. The last two bytes
    // are the flags, 0 because no gating slot is set.
    EXPECT_EQ(c.find(7)->bytes, (Bytes{0xFF, 0xFF, 2, 0, 30, 0, 40, 0, 7, 0, 2, 1, 3, 0, 0, 0}));
    EXPECT_EQ(c.find(9)->bytes, (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 2, 1, 0, 0}));
    EXPECT_EQ(c.find(19)->bytes, (Bytes{2, 1, 4, 3}));
    // The negative viewport and origin values come out in two's complement: -1 as 0xFF, 0xFF and
    // -5 as 0xFB, 0xFF.
    EXPECT_EQ(c.find(22)->bytes, (Bytes{2, 1, 4, 3, 6, 5, 8, 7, 0xFF, 0xFF, 0, 0, 0, 0, 200, 0, 1, 0, 2, 0, 3, 0, 4, 0,
                                        0xFB, 0xFF, 6, 0}));
    EXPECT_EQ(c.find(23)->bytes, (Bytes{0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(c.find(23)->count, 2u);
    EXPECT_EQ(c.find(24)->bytes, (Bytes{0, 0}));
    EXPECT_EQ(c.find(16)->bytes, (Bytes{3, 0, 0, 0, 0x70, 0x11, 1, 0, 2, 0, 1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0x44, 0x33,
                                        0x22, 0x11}));
}

TEST(QsbWriterTest, AnActionParameterLongerThanItsFieldIsRefused) {
    lower::LoweredScene scene;
    scene.action_entries.resize(1);
    // One byte more than the 16-bit length field can count. The second half of the test cuts it to
    // 65535, the longest parameter allowed.
    scene.action_entries[0].params.assign(65536, 1);
    auto refused = build_qsb(spec(), QsbInput{.scene = scene});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "action parameter length must fit in 16 bits");
    scene.action_entries[0].params.resize(65535);
    const auto c = write(QsbInput{.scene = scene});
    EXPECT_EQ(u16_at(c.find(6)->bytes, 6), 65535);
    // The empty leading word plus the parameter, with no padding behind it although the total is
    // odd.
    EXPECT_EQ(c.find(14)->bytes.size(), 4u + 65535u);
}

TEST(QsbWriterTest, RenderEffectsOutsideTheSlotsOrCutShortChangeNothing) {
    lower::LoweredScene scene;
    scene.state_defaults.resize(2);
    // The scene has slots 0 and 1, so slot 2 is the first one outside. Inside the range this kind
    // would lower the maximum to 100.
    scene.render_effects = render_effect(2, code("render_effect_kind", "translate_x"));
    const Bytes trailing = render_effect(0, code("render_effect_kind", "width"));
    // Only 7 of the 8 bytes are appended. The cut record names slot 0, which does exist, so the
    // table can stay unchanged only because the incomplete record is skipped.
    scene.render_effects.insert(scene.render_effects.end(), trailing.begin(), trailing.begin() + 7);
    const auto c = write(QsbInput{.scene = scene});
    const Bytes& table = c.find(17)->bytes;
    // Two slots of 24 bytes; the effect for slot 2 must not add a third row.
    ASSERT_EQ(table.size(), 48u);
    EXPECT_EQ(u32_at(table, 20), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(table, 24 + 20), 0xFFFFFFFFu);
}

TEST(QsbWriterTest, TemplatesWithoutSlotsPointAtNoStateDefaults) {
    lower::LoweredScene scene;
    scene.templates.resize(3);
    // Templates 0 and 2 have slots and template 1 has none. The third one's offset skips just the
    // first one's two records, 2 * 16 = 32.
    scene.templates[0].slots.resize(2);
    scene.templates[2].slots.resize(1);
    const auto c = write(QsbInput{.scene = scene});
    const Bytes& t = c.find(10)->bytes;
    ASSERT_EQ(t.size(), 96u);
    EXPECT_EQ(u32_at(t, 12), 0u);
    // Here 0 means no slots, whereas for the first template 0 is a real offset, since the scene
    // has no states of its own in front. The slot count is what separates the two.
    EXPECT_EQ(u32_at(t, 32 + 12), 0u);
    EXPECT_EQ(u32_at(t, 64 + 12), 32u);
    EXPECT_EQ(c.find(3)->bytes.size(), 48u);
}

TEST(QsbWriterTest, TheSameSceneGivesTheSameBytesInEveryThread) {
    lower::LoweredScene scene;
    // The widths run from 1 to 200, so no two commands give the same record, and a changed order
    // would show in the bytes.
    for (int i = 0; i < 200; ++i) scene.commands.push_back(fill({0, 0, static_cast<std::int16_t>(i + 1), 4}, i % 2 == 0));
    scene.state_defaults.resize(20);
    scene.vis_groups.resize(3);
    scene.hit_entries.resize(5);
    scene.action_entries.resize(5);
    scene.action_entries[2].params = {1, 2, 3};
    scene.transform_groups.resize(2);
    scene.command_groups.assign(200, 1);
    QsbInput in{.scene = scene};
    in.source_text = "scene";
    // The reference result is built on the main thread, which also loads the shared spec before
    // the other threads start.
    const auto first = build_qsb(spec(), in);
    ASSERT_TRUE(first.has_value());
    std::vector<std::vector<std::uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The threads share the input and only read it, while each writes to its own element of
        // results, which has its full size beforehand. The index is captured by value because the
        // loop goes on changing it. A failed build leaves an empty vector, which cannot equal the
        // reference.
        threads.emplace_back([&, t] { results[t] = build_qsb(spec(), in).value_or(Bytes{}); });
    }
    // The results may be read only after all the threads are joined.
    for (std::thread& t : threads) t.join();
    for (const Bytes& bytes : results) EXPECT_EQ(bytes, *first);
}

}  // namespace
}  // namespace qenc::qsb
