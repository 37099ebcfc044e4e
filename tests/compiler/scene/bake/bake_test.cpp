// The static bake on short command lists with hand-made lowering state:
// which leading commands it takes, the tile resource it makes, every table
// it rewrites, and the declines that leave everything as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>
#include <vector>

#include "compiler/lowering/context/context_fixture.hpp"
#include "core/crc32.hpp"
#include "font/manager.hpp"
#include "format/layout.hpp"
#include "format/spec.hpp"
#include "image/encode_auto.hpp"
#include "scene/bake/bake.hpp"
#include "scene/bake/rasteriser.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::bake {
namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using Spans = std::vector<std::optional<helpers::CommandSpan>>;

// Loads the built-in format description on first use and keeps it for the whole test run. Callers
// get a reference to that one object, so repeated lookups cost no further loading.
const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

// Looks the numeric code up by name instead of writing it into the tests. The result is
// dereferenced at once, so both names must exist in the QSB family.
std::uint8_t qsb_code(std::string_view enum_name, std::string_view value) {
    return static_cast<std::uint8_t>(*spec().family(format::kFamilyQsb).enum_value(enum_name, value));
}

std::uint8_t rgb565() { return static_cast<std::uint8_t>(format::layouts().common.pixel_format.rgb565); }
std::uint8_t rgb888() { return static_cast<std::uint8_t>(format::layouts().common.pixel_format.rgb888); }

// An empty state makes a static command that may be baked, and any value, 0 included, makes it
// state-bound. The colour is already in the tile's pixel format: 0xF800 ends up as the bytes 00 F8
// in an rgb565 tile. Opacity has to be set explicitly for the fill to cover what lies below.
DrawCommand rect(Box box, std::uint32_t color, std::optional<std::uint16_t> state = std::nullopt) {
    scene::ir::FillRect f;
    f.box = box;
    f.color = color;
    f.opacity = 255;
    f.state = state;
    return DrawCommand{f};
}

DrawCommand round_rect(Box box, std::uint32_t color) {
    scene::ir::FillRoundRect r;
    r.box = box;
    r.color = color;
    r.opacity = 255;
    return DrawCommand{r};
}

// The reference is an index obtained from Bake::add_image. Passing one that was never registered
// is how a test makes a blit without an image.
DrawCommand blit(Box box, std::uint16_t ref) { return DrawCommand{scene::ir::BlitOpaque{std::nullopt, box, ref}}; }

DrawCommand blit_alpha(Box box, std::uint16_t ref) {
    scene::ir::BlitAlpha b;
    b.box = box;
    b.res_ref = ref;
    b.opacity = 255;
    return DrawCommand{b};
}

// run_off is the position returned by intern_glyph_run, and font_ref must name the same font that
// the run was interned with.
DrawCommand glyphs(Box box, std::uint32_t run_off, std::uint16_t font_ref, std::uint32_t color) {
    scene::ir::DrawGlyphRun g;
    g.box = box;
    g.run_off = run_off;
    g.font_ref = font_ref;
    g.color = color;
    g.opacity = 255;
    return DrawCommand{g};
}

// A stored image of `w` x `h` pixels in `pixel_format`, each pixel the same bytes.
image::EncodedImage stored_image(std::string_view pixel_format, std::uint16_t w, std::uint16_t h,
                                 std::vector<std::uint8_t> pixel, std::string_view codec = "store") {
    image::EncodedImage image;
    image.source = "picture.png";
    image.width = w;
    image.height = h;
    // Rows are packed without padding, so a 3 pixel wide rgb565 image has a stride of 6. This is
    // independent of the alignment used for the baked tile.
    image.stride = static_cast<std::uint32_t>(w * pixel.size());
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    image.data = ByteBuffer(std::span<const std::uint8_t>(bytes));
    image.pixel_format = static_cast<std::uint8_t>(*spec().common_enum_value("pixel_format", pixel_format));
    // Just the code changes with the codec argument; the data stays plain pixels. That is enough
    // for tests in which the bake has to turn an image down by its codec.
    image.codec = static_cast<std::uint8_t>(*spec().common_enum_value("codec", codec));
    image.content_hash = crc32::of(std::span<const std::uint8_t>(bytes));
    image.raw_size = static_cast<std::uint32_t>(bytes.size());
    return image;
}

// Everything a bake may change, for whole-state comparisons.
struct Snapshot {
    // Together with owners and spans this describes who draws what, so a decline that had already
    // touched one of the three would be caught.
    std::vector<DrawCommand> commands;
    std::vector<std::size_t> owners;
    Spans spans;
    std::vector<scene::ir::VisGroup> vis_groups;
    std::vector<scene::ir::BindEntry> binds;
    std::vector<std::uint8_t> pool;
    std::map<std::uint32_t, std::vector<scene::ir::RenderEffect>> render_effects;
    std::vector<std::uint8_t> effect_table;
    std::set<std::uint32_t> decorations;
    std::vector<scene::ir::ResourceRef> refs;
    // Images are compared by number alone. A tile appended before a decline would raise it.
    std::size_t images = 0;
    // The defaulted comparison covers each member, so a table added to this struct is compared
    // without further code. It has to be filled in Bake::snapshot as well.
    bool operator==(const Snapshot&) const = default;
};

// One scene's lowering state as the driver hands it to the bake.
struct Bake {
    std::vector<DrawCommand> commands;
    // Runs parallel to commands: entry i is the object that owns command i. Both must keep the
    // same length through a bake.
    std::vector<std::size_t> owners;
    // Indexed by object. An empty entry marks an object that has no commands.
    Spans spans;
    context::DynamicLowerContext ctx = context::test::fresh_context();
    // Held by pointer so that reset_resources can replace the whole context with one built around
    // other fonts.
    std::unique_ptr<context::ResourceContext> resources;
    json::Value scene = json::Value::object();
    // One flag per object, where nonzero means the runtime may change it. The bake also looks at
    // the flags of an object's ancestors.
    std::vector<std::uint8_t> varying;
    std::uint8_t pixel_format = rgb565();
    std::int16_t screen_w = 100;
    std::int16_t screen_h = 100;
    // Tile rows are padded up to a multiple of this number, which has to be a power of two.
    std::uint32_t stride_alignment = 4;
    // Smallest number of leading static commands worth a tile. The value 1 lets the tests bake
    // even a single command, and 0 turns the bake off.
    std::uint32_t min_commands = 1;

    explicit Bake(font::FontManager fonts = {}) { reset_resources(std::move(fonts)); }

    // The last argument, 7, is the base for image ids, so the first image registered in a fresh
    // context gets id 7. RewritesEveryCommandTable relies on that for its tile.
    void reset_resources(font::FontManager fonts) {
        resources = std::make_unique<context::ResourceContext>(std::move(fonts), qsb_code("resource_kind", "font"),
                                                               qsb_code("resource_kind", "image"), 4,
                                                               image::AutoCodecConfig{}, 7);
    }

    // Appends commands owned by `object`, recording its span.
    void add(std::size_t object, std::vector<DrawCommand> list) {
        if (spans.size() <= object) spans.resize(object + 1);
        const auto first = static_cast<std::uint32_t>(commands.size());
        for (DrawCommand& c : list) {
            commands.push_back(std::move(c));
            owners.push_back(object);
        }
        const auto count = static_cast<std::uint16_t>(commands.size() - first);
        // A further call for the same object keeps the old start and raises the count. The span is
        // thus right just for calls that directly follow each other. With owners 0, 1, 0, 1 it
        // would also cover foreign commands, which is why such a test supplies its own spans.
        if (spans[object]) {
            spans[object]->count = static_cast<std::uint16_t>(spans[object]->count + count);
        } else {
            spans[object] = helpers::CommandSpan{first, count};
        }
        ensure_object(object);
    }

    // Grows the scene's object list, the varying flags and the spans to the same minimum length
    // and never shrinks them. Calling it directly creates an object without commands, for example
    // one that serves as a parent.
    void ensure_object(std::size_t object) {
        if (!scene.contains("objects")) scene["objects"] = json::Value::array();
        while (scene["objects"].size() <= object) scene["objects"].push_back(json::Value::object());
        if (varying.size() <= object) varying.resize(object + 1, 0);
        if (spans.size() <= object) spans.resize(object + 1);
    }

    // Registers the image and returns the reference a blit needs. This changes the resource
    // tables, so it belongs before the snapshot that a decline is compared with.
    std::uint16_t add_image(const image::EncodedImage& image) {
        return resources->image_resource_ref(resources->register_image(image));
    }

    // Hands all state over by reference, so a successful bake changes this object in place. The
    // result is a one-line summary, or nothing when the bake declines.
    std::optional<std::string> run() {
        return bake_scene(commands, owners, spans, ctx, *resources, spec(), scene, pixel_format, screen_w, screen_h,
                          stride_alignment, varying, min_commands);
    }

    // Returns copies, so the result stays as it was while run() changes the live tables. Take it
    // after the setup and before the bake.
    Snapshot snapshot() const {
        return Snapshot{commands,          owners,         spans,
                        ctx.vis_groups,    ctx.binds,      ctx.cmd_ref_pool,
                        ctx.render_effects, ctx.effect_table, ctx.decoration_commands,
                        resources->res_refs(), resources->images().size()};
    }

    // The tile resource the bake appended, and its reference.
    const image::EncodedImage& tile() const { return resources->images().back().second; }
};

// Three static rectangles owned by objects 0, 1, 1, then a state-bound one.
Bake three_then_bound() {
    // Three commands qualify and the fourth, bound to state slot 5, ends the prefix. With the
    // default threshold of 1 this input bakes, so any decline is due to what a test changes
    // afterwards.
    Bake b;
    b.add(0, {rect({0, 0, 4, 2}, 0xF800)});
    b.add(1, {rect({1, 0, 3, 1}, 0x07E0), rect({0, 1, 1, 2}, 0x001F)});
    b.add(2, {rect({0, 0, 4, 2}, 0x0000, 5)});
    return b;
}

TEST(BakeScene, DeclinesLeaveEverythingAsItWas) {
    struct Row {
        const char* label;
        void (*setup)(Bake&);
    };
    // Several rows spoil command 1 while command 0 stays bakeable and the threshold is 1. They
    // still expect no tile, so a glyph run or blit that cannot be drawn calls off the whole bake;
    // it does not shorten the prefix to one command.
    const std::vector<Row> table{
        {"threshold 0 switches the bake off", [](Bake& b) { b.min_commands = 0; }},
        {"argb8888 never bakes", [](Bake& b) { b.pixel_format = 2; }},
        {"fewer qualifying commands than the threshold", [](Bake& b) { b.min_commands = 4; }},
        {"a state-bound first command", [](Bake& b) { std::get<scene::ir::FillRect>(b.commands[0].params).state = 1; }},
        {"every box off the screen", [](Bake& b) { b.screen_w = 0; }},
        {"boxes left of the screen", [](Bake& b) {
             // Right edges are exclusive, so a box with x2 = 0 ends before the first column.
             // Nothing visible remains after clamping to the screen.
             for (auto& c : b.commands) std::get<scene::ir::FillRect>(c.params).box.x2 = 0;
         }},
        {"a stride alignment that is not a power of two", [](Bake& b) { b.stride_alignment = 3; }},
        {"a glyph run without its font pack", [](Bake& b) { b.commands[1] = glyphs({0, 0, 4, 2}, 0, 0, 0xFFFF); }},
        {"an image smaller than its box", [](Bake& b) {
             // The picture is 3 pixels wide and the box 4, so the last column would have no source
             // pixel.
             b.commands[1] = blit({0, 0, 4, 2}, b.add_image(stored_image("rgb565", 3, 2, {0x12, 0x34})));
         }},
        {"an opaque blit of an image with an alpha plane", [](Bake& b) {
             // The image is built as plain rgb565 and then relabelled, so its pixel format is what
             // sets it apart from one that an opaque blit can copy.
             auto image = stored_image("rgb565", 4, 2, {0x12, 0x34});
             image.pixel_format = static_cast<std::uint8_t>(format::layouts().common.pixel_format.rgb565_a8);
             b.commands[1] = blit({0, 0, 4, 2}, b.add_image(image));
         }},
    };
    for (const Row& row : table) {
        Bake b = three_then_bound();
        row.setup(b);
        // Taken after the row's setup, because some rows register an image and those additions
        // must not count as a change made by the bake.
        const Snapshot before = b.snapshot();
        EXPECT_EQ(b.run(), std::nullopt) << row.label;
        EXPECT_TRUE(b.snapshot() == before) << row.label;
    }
}

TEST(BakeScene, CommandsTheRuntimeChangesEndThePrefix) {
    // Command 1 of three static rectangles is made runtime-driven in each
    // row; with a threshold of 2 the bake must then decline.
    struct Row {
        const char* label;
        void (*setup)(Bake&);
        // Whether two leading commands still qualify. Rows with true guard against a bake that is
        // too cautious.
        bool bakes;
    };
    const std::vector<Row> table{
        {"nothing marked", [](Bake&) {}, true},
        {"state slot", [](Bake& b) { std::get<scene::ir::FillRect>(b.commands[1].params).state = 3; }, false},
        {"kind outside the five", [](Bake& b) { b.commands[1] = DrawCommand{scene::ir::FillEllipse{}}; }, false},
        {"inside a visibility group", [](Bake& b) {
             // The third value is the group's first command, here 1. A group may be hidden at run
             // time, and a command merged into the tile could no longer be hidden.
             b.ctx.vis_groups.push_back(scene::ir::VisGroup{std::nullopt, 0, 1, 0, 4, 1, {}, false});
         }, false},
        {"first of a value group", [](Bake& b) {
             b.ctx.vis_groups.push_back(scene::ir::VisGroup{std::uint32_t{1}, 0, 1, 0, 4, 0, {}, true});
         }, false},
        {"render effects", [](Bake& b) { b.ctx.render_effects[1].push_back(scene::ir::RenderEffect{4, 1, 0, 0, 10}); }, false},
        {"target of a command effect", [](Bake& b) { b.ctx.push_effect_descriptor(1, b.ctx.codes().effect_kind.command); }, false},
        {"a bind's command reference", [](Bake& b) {
             // A bind updates the commands it refers to at run time, so a reference to command 1
             // is enough to keep that command out of the tile.
             scene::ir::BindEntry bind;
             bind.cmd_refs = {1};
             b.ctx.binds.push_back(bind);
         }, false},
        {"owner marked as varying", [](Bake& b) { b.varying[1] = 1; }, false},
        {"ancestor marked as varying", [](Bake& b) {
             // Object 1 has parent 3, whose parent is the marked object 2. If just the owner or
             // its direct parent were checked, commands 0 and 1 would both qualify and reach the
             // threshold.
             b.scene["objects"][1]["parent"] = 3;
             b.scene["objects"][3]["parent"] = 2;
             b.varying[2] = 1;
         }, false},
        {"parent cycle without marks", [](Bake& b) {
             // Objects 1 and 3 are each other's parent, so the walk up has to stop by itself. As
             // neither is marked, the command still counts as static.
             b.scene["objects"][1]["parent"] = 3;
             b.scene["objects"][3]["parent"] = 1;
         }, true},
        {"parent beyond the objects", [](Bake& b) { b.scene["objects"][1]["parent"] = 40; }, true},
        {"overlay member", [](Bake& b) { b.scene["objects"][1]["__qen_overlay"] = true; }, false},
        {"blit without any image", [](Bake& b) { b.commands[1] = blit({0, 0, 1, 1}, 0); }, false},
        {"blit of a compressed image", [](Bake& b) {
             // Size and bytes match the stored image of the next row, so the codec code alone
             // makes the difference: a blit qualifies when its image is stored uncompressed.
             b.commands[1] = blit({0, 0, 1, 1}, b.add_image(stored_image("rgb565", 1, 1, {1, 2}, "qoi")));
         }, false},
        {"blit of a stored image", [](Bake& b) {
             b.commands[1] = blit({0, 0, 1, 1}, b.add_image(stored_image("rgb565", 1, 1, {1, 2})));
         }, true},
    };
    for (const Row& row : table) {
        Bake b;
        b.add(0, {rect({0, 0, 2, 2}, 0x1111)});
        b.add(1, {rect({0, 0, 2, 2}, 0x2222)});
        b.add(2, {rect({0, 0, 2, 2}, 0x3333)});
        // Object 3 draws nothing. It exists so that the ancestor rows can hang it between other
        // objects.
        b.ensure_object(3);
        // With command 1 disqualified the prefix holds command 0 alone, and 1 is below 2. With it
        // static, all three commands qualify.
        b.min_commands = 2;
        row.setup(b);
        const Snapshot before = b.snapshot();
        const auto summary = b.run();
        EXPECT_EQ(summary.has_value(), row.bakes) << row.label;
        if (!row.bakes) {
            // A decline has to leave the tables alone here too, also when it comes from counting
            // the prefix.
            EXPECT_TRUE(b.snapshot() == before) << row.label;
        }
    }
}

// Three commands shrink to one tile, so a surviving command with old index i moves to i - 3 + 1,
// which is i - 2. The test fills each table that stores command indices and checks the same shift
// in all of them.
TEST(BakeScene, RewritesEveryCommandTable) {
    Bake b;
    b.scene["screen_bg"] = "#000000";
    // Commands 0 .. 2 are static; object 1 straddles the prefix; command 3 is bound.
    b.add(0, {rect({0, 0, 3, 2}, 0xF800)});
    // Gives commands 1, 2 and 3. The first two are static and the third is bound to state slot 1,
    // so the prefix ends in the middle of this object.
    b.add(1, {rect({1, 0, 2, 1}, 0x07E0), rect({2, 1, 3, 2}, 0x001F), rect({0, 0, 3, 2}, 0, 1)});
    b.add(2, {rect({10, 10, 20, 20}, 0x1234, 2)});
    b.add(3, {rect({10, 10, 20, 20}, 0x4321, 3)});
    // Adds an object without commands, whose span must still be empty after the bake.
    b.ensure_object(4);

    const std::uint8_t command_kind = b.ctx.codes().effect_kind.command;
    const std::uint8_t vis_kind = b.ctx.codes().effect_kind.vis_group;
    // The third value is cmd_first. The groups start at commands 4 and 5 and should end up at 2
    // and 3.
    b.ctx.vis_groups.push_back(scene::ir::VisGroup{std::nullopt, 2, 4, 0, 7, 1, {10, 10, 20, 20}, false});
    b.ctx.vis_groups.push_back(scene::ir::VisGroup{std::uint32_t{2}, 3, 5, 1, 8, 1, {10, 10, 20, 20}, true});
    scene::ir::BindEntry first;
    first.cmd_refs = {3, 5};
    first.cmd_list_off = 0;
    first.bind_id = 1;
    scene::ir::BindEntry second;
    second.cmd_refs = {4};
    second.cmd_list_off = 8;
    second.bind_id = 2;
    b.ctx.binds = {first, second};
    // The references of both binds as 4-byte little-endian numbers: 3, 5, then 4. The second
    // bind's list starts after two of them, at byte 8, which is its cmd_list_off.
    b.ctx.cmd_ref_pool = {3, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0};
    b.ctx.render_effects[4].push_back(scene::ir::RenderEffect{2, 1, 0, 0, 5});
    b.ctx.push_effect_descriptor(5, command_kind);
    // This effect targets visibility group 0, not a command. Its index must stay 0, so the shift
    // has to depend on the effect's kind.
    b.ctx.push_effect_descriptor(0, vis_kind);
    b.ctx.push_effect_descriptor(3, command_kind);
    // Command 1 goes into the tile and its entry has to vanish, while 4 becomes 2.
    b.ctx.decoration_commands = {1, 4};
    // Kept for later, since the bake should append its own reference and leave the earlier ones
    // untouched.
    const auto refs_before = b.resources->res_refs();

    // The tile is the union of the three boxes, 3 by 2 pixels. A row takes 3 * 2 = 6 bytes, padded
    // to 8 by the alignment of 4, and two rows make 16.
    EXPECT_EQ(b.run(), "3 commands -> 3x2 tile (16 bytes)");

    // The tile command replaces the prefix.
    ASSERT_EQ(b.commands.size(), 4u);
    EXPECT_EQ(b.commands[0], (DrawCommand{scene::ir::DrawStaticTile{{0, 0, 3, 2}, 0, 0, 0}}));
    EXPECT_EQ(b.commands[1], rect({0, 0, 3, 2}, 0, 1));
    EXPECT_EQ(b.commands[3], rect({10, 10, 20, 20}, 0x4321, 3));
    EXPECT_EQ(b.owners, (std::vector<std::size_t>{0, 1, 2, 3}));
    // Object 0 lay wholly inside and owns the tile; object 1 keeps its last command.
    EXPECT_EQ(b.spans, (Spans{helpers::CommandSpan{0, 1}, helpers::CommandSpan{1, 1}, helpers::CommandSpan{2, 1},
                              helpers::CommandSpan{3, 1}, std::nullopt}));
    // Old indices 4 and 5 minus 2. The group's other references are to effects and binds, which
    // the bake does not renumber here.
    EXPECT_EQ(b.ctx.vis_groups[0].cmd_first, 2u);
    EXPECT_EQ(b.ctx.vis_groups[1].cmd_first, 3u);
    EXPECT_EQ(b.ctx.binds[0].cmd_refs, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(b.ctx.binds[0].cmd_list_off, 0u);
    EXPECT_EQ(b.ctx.binds[1].cmd_refs, (std::vector<std::uint32_t>{2}));
    // The pool is rewritten in place with as many entries as before, so the byte offsets of the
    // lists remain valid.
    EXPECT_EQ(b.ctx.binds[1].cmd_list_off, 8u);
    EXPECT_EQ(context::test::pool(b.ctx), (std::vector<std::uint32_t>{1, 3, 2}));
    // The effects were keyed by command 4. Checking the size as well as key 2 proves that the
    // entry moved and was not copied.
    EXPECT_EQ(b.ctx.render_effects.size(), 1u);
    EXPECT_EQ(b.ctx.render_effects.count(2), 1u);
    EXPECT_EQ(context::test::effects(b.ctx),
              (std::vector<context::test::Effect>{{3, command_kind}, {0, vis_kind}, {1, command_kind}}));
    EXPECT_EQ(b.ctx.decoration_commands, (std::set<std::uint32_t>{2}));

    // The resource: a new id after the base of 7, a baked_tile reference.
    auto refs = refs_before;
    // The new reference has the same id as the image but the kind baked_tile, which tells it apart
    // from an ordinary image.
    refs.push_back(scene::ir::ResourceRef{7, qsb_code("resource_kind", "baked_tile"), 0});
    EXPECT_EQ(b.resources->res_refs(), refs);
    const image::EncodedImage& tile = b.tile();
    EXPECT_EQ(b.resources->images().back().first, 7u);
    // Red row 0 with green at column 1; row 1 red, red, blue; rows padded to 8 bytes.
    const std::vector<std::uint8_t> bytes{0x00, 0xF8, 0xE0, 0x07, 0x00, 0xF8, 0, 0,
                                          0x00, 0xF8, 0x00, 0xF8, 0x1F, 0x00, 0, 0};
    EXPECT_EQ(tile.data, std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(tile.source, std::filesystem::path("<static bake>"));
    // The stored stride includes the two padding bytes of each row, and raw_size and the checksum
    // cover them too.
    EXPECT_EQ(tile.stride, 8u);
    EXPECT_EQ(tile.raw_size, 16u);
    EXPECT_EQ(tile.content_hash, crc32::of(std::span<const std::uint8_t>(bytes)));
    EXPECT_EQ(tile.width, 3u);
    EXPECT_EQ(tile.height, 2u);
    EXPECT_EQ(tile.pixel_format, *spec().common_enum_value("pixel_format", "rgb565"));
    EXPECT_EQ(tile.alpha_mode, *spec().common_enum_value("alpha_mode", "opaque"));
    EXPECT_EQ(tile.codec, *spec().common_enum_value("codec", "store"));
    EXPECT_EQ(tile.cache_policy, *spec().family(format::kFamilyQrb).enum_value("cache_policy", "mmap_direct"));
    EXPECT_EQ(tile.aux, 0u);
    EXPECT_EQ(tile.frame_count, 0u);
}

// In each row object 0 owns the first baked command and therefore receives the tile. Its span must
// then start at 0 and also cover what it still has after the prefix.
TEST(BakeScene, SpanOfTheTileOwner) {
    struct Row {
        const char* label;
        std::vector<std::size_t> owners;  // of four commands; command 2 is bound, so two are baked
        std::optional<Spans> given;       // spans other than the owners' runs
        Spans expected;
    };
    // In the second row object 1 has the span (1, 3). One of its commands is baked, and the other
    // two move to indices 1 and 2, giving (1, 2).
    const std::vector<Row> table{
        // Object 0's span (0, 4) keeps (1, 2) after the prefix, then takes the tile: (0, 3).
        {"owner straddling the prefix", {0, 0, 0, 0}, std::nullopt, {helpers::CommandSpan{0, 3}}},
        {"owner wholly inside", {0, 1, 1, 1}, std::nullopt, {helpers::CommandSpan{0, 1}, helpers::CommandSpan{1, 2}}},
        // A recorded span after the prefix moves back by one and gets the tile prepended.
        {"owner's span after the prefix",
         {0, 1, 0, 1},
         Spans{helpers::CommandSpan{2, 1}, helpers::CommandSpan{1, 1}},
         {helpers::CommandSpan{0, 2}, std::nullopt}},
    };
    for (const Row& row : table) {
        Bake b;
        for (std::size_t i = 0; i < 4; ++i) {
            // Command 2 is bound to state slot 0, which still counts as bound because the optional
            // has a value. The prefix is therefore commands 0 and 1.
            b.add(row.owners[i], {rect({0, 0, 1, 1}, 1, i == 2 ? std::optional<std::uint16_t>(0) : std::nullopt)});
        }
        // Replaces the spans recorded by add, which cannot describe interleaved owners. In that
        // row object 1's span lies wholly inside the prefix, so it ends up empty.
        if (row.given) b.spans = *row.given;
        ASSERT_TRUE(b.run().has_value()) << row.label;
        EXPECT_EQ(b.spans, row.expected) << row.label;
    }
}

// The number of commands equals the threshold, which is enough, and no command follows the prefix.
// The tile is then the whole list. Rows of 2 * 2 = 4 bytes already fit the alignment, so two rows
// make 8 bytes.
TEST(BakeScene, AllQualifyingAndThreeOfOneObject) {
    Bake b;
    b.add(0, {rect({0, 0, 2, 2}, 1), round_rect({0, 0, 2, 2}, 2), rect({1, 1, 2, 2}, 3)});
    b.min_commands = 3;
    EXPECT_EQ(b.run(), "3 commands -> 2x2 tile (8 bytes)");
    ASSERT_EQ(b.commands.size(), 1u);
    EXPECT_EQ(b.commands[0].kind(), scene::ir::DrawKind::draw_static_tile);
    EXPECT_EQ(b.owners, (std::vector<std::size_t>{0}));
    EXPECT_EQ(b.spans, (Spans{helpers::CommandSpan{0, 1}}));
}

// The tile covers just the visible part. From -10 to 50 leaves 50 pixels each way, with rows of
// 100 bytes, hence 50 * 100 = 5000 bytes.
TEST(BakeScene, BoxClampedToTheScreen) {
    Bake b;
    b.add(0, {rect({-10, -10, 50, 50}, 0xFFFF), rect({0, 0, 10, 10}, 0, 4)});
    b.screen_w = 320;
    b.screen_h = 240;
    EXPECT_EQ(b.run(), "1 commands -> 50x50 tile (5000 bytes)");
    EXPECT_EQ(std::get<scene::ir::DrawStaticTile>(b.commands[0].params).box, (Box{0, 0, 50, 50}));
    // And to the screen's far edges.
    Bake far;
    far.add(0, {rect({300, 230, 400, 300}, 0xFFFF), rect({0, 0, 10, 10}, 0, 4)});
    far.screen_w = 320;
    far.screen_h = 240;
    // Columns 300 to 320 and rows 230 to 240 are left, so the tile is 20 by 10 with 40 bytes per
    // row. The second command of each case is state-bound and ends the prefix after one.
    EXPECT_EQ(far.run(), "1 commands -> 20x10 tile (400 bytes)");
}

// The stride is the pixel row rounded up to the alignment: 30 * 2 = 60 becomes 64, 30 * 3 = 90
// becomes 128, and an alignment of 1 leaves 90. Colours are stored with the low byte first.
TEST(BakeScene, StridesAndPixelBytes) {
    struct Row {
        const char* label;
        std::uint8_t pixel_format;
        std::uint32_t alignment;
        std::uint32_t stride;
        std::uint32_t color;
        std::vector<std::uint8_t> first_pixel;
    };
    const std::vector<Row> table{
        {"rgb565 30 wide, aligned to 64", rgb565(), 64, 64, 0x1234, {0x34, 0x12}},
        {"rgb888 30 wide, aligned to 64", rgb888(), 64, 128, 0x123456, {0x56, 0x34, 0x12}},
        {"rgb888 unaligned", rgb888(), 1, 90, 0xABCDEF, {0xEF, 0xCD, 0xAB}},
    };
    for (const Row& row : table) {
        Bake b;
        b.pixel_format = row.pixel_format;
        b.stride_alignment = row.alignment;
        b.add(0, {rect({0, 0, 30, 2}, row.color)});
        const auto summary = b.run();
        EXPECT_EQ(summary, fmt::format("1 commands -> 30x2 tile ({} bytes)", 2 * row.stride)) << row.label;
        const image::EncodedImage& tile = b.tile();
        EXPECT_EQ(tile.stride, row.stride) << row.label;
        ASSERT_EQ(tile.data.size(), 2u * row.stride) << row.label;
        EXPECT_EQ(tile.pixel_format, row.pixel_format) << row.label;
        const std::size_t bpp = row.first_pixel.size();
        for (std::size_t y = 0; y < 2; ++y) {
            for (std::size_t x = 0; x < 30; ++x) {
                for (std::size_t i = 0; i < bpp; ++i) {
                    // Rows start at multiples of the stride, not of the pixel row, so a wrong
                    // stride shifts the second row and fails here.
                    ASSERT_EQ(tile.data[y * row.stride + x * bpp + i], row.first_pixel[i]) << row.label;
                }
            }
            // Padding must be zero, which keeps the tile's bytes and its checksum the same from
            // one run to the next. With the stride of 90 there is no padding and the loop does not
            // run.
            for (std::size_t at = 30 * bpp; at < row.stride; ++at) {
                ASSERT_EQ(tile.data[y * row.stride + at], 0u) << row.label << " padding";
            }
        }
    }
}

// The tile starts out filled with the scene's background, and black stands in when the colour is
// absent or not a valid hex string. A bad colour does not stop the bake.
TEST(BakeScene, BackgroundFromTheScene) {
    struct Row {
        const char* label;
        json::Value screen_bg;
        std::uint32_t expected;
    };
    const std::vector<Row> table{
        {"hex colour", "#FF0000", 0xFF0000},
        {"absent", json::Value(), 0},
        {"invalid", "red", 0},
    };
    for (const Row& row : table) {
        Bake b;
        b.pixel_format = rgb888();
        b.stride_alignment = 1;
        // A null row leaves the key out of the scene altogether, so this tests absence and not a
        // stored null.
        if (!row.screen_bg.is_null()) b.scene["screen_bg"] = row.screen_bg;
        // A fully transparent rectangle bakes the background alone.
        scene::ir::FillRect clear;
        // Opacity is left at its default here, unlike in rect(), which sets 255. The green must
        // therefore not show up in any row.
        clear.box = {0, 0, 1, 1};
        clear.color = 0x00FF00;
        b.add(0, {DrawCommand{clear}});
        ASSERT_EQ(b.run(), "1 commands -> 1x1 tile (3 bytes)") << row.label;
        const auto& data = b.tile().data;
        // Puts the three bytes together again, low byte first, to compare them with the colour as
        // a single number.
        const std::uint32_t pixel = data[0] | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16;
        EXPECT_EQ(pixel, row.expected) << row.label;
    }
}

// Draws each kind of source over a black fill and checks single pixels. The pictures occupy rows 0
// and 1 and the glyph starts in row 2, so the results do not mix.
TEST(BakeScene, BlitsAndGlyphsOntoTheTile) {
    qenc::test::TempDir dir;
    // canonical needs an existing file, so the font is written first. The manager then gets an
    // absolute path without symbolic links.
    const auto font_path = std::filesystem::canonical(dir.write("text.ttf", qenc::test::text_font_bytes()));
    font::FontManager fonts;
    // Asks for the one character the test draws. The request has to come before build, and the
    // returned key finds the pack afterwards.
    const auto key = fonts.request_with_options(font_path, qenc::test::kTextFontSize, "A", std::nullopt,
                                                std::nullopt, false);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(fonts.build(4).has_value());
    // The fonts are moved into the resource context. From here on the pack is reached through
    // b.resources, and the local manager must not be used again.
    Bake b(std::move(fonts));
    const auto font_ref = b.resources->font_resource_ref(*key);
    ASSERT_TRUE(font_ref.has_value());
    const font::FontPack& pack = b.resources->fonts().pack(*key);
    const std::uint16_t glyph_a = pack.cmap->at('A');
    // Stores a run of one glyph at offset (1, 2) and returns its position, which the glyph command
    // below uses as run_off.
    const std::uint32_t run = b.resources->intern_glyph_run(*font_ref, std::vector<font::PlacedGlyph>{{glyph_a, 1, 2}});

    const auto picture = b.add_image(stored_image("rgb565", 2, 2, {0x34, 0x12}));
    auto with_alpha = stored_image("rgb565", 2, 1, {0x00, 0xF8});
    with_alpha.pixel_format = static_cast<std::uint8_t>(format::layouts().common.pixel_format.rgb565_a8);
    // The two colour pixels take 4 bytes and the alpha bytes are appended right behind them,
    // matching this value. Alpha is 0 for the left pixel and 255 for the right one.
    with_alpha.aux = 4;
    with_alpha.data.append(std::vector<std::uint8_t>{0, 255});
    const auto translucent = b.add_image(with_alpha);

    b.scene["screen_bg"] = "#000000";
    // Order matters, since later commands are drawn over earlier ones. The black fill comes first
    // and gives the blended pixels a known backdrop.
    b.add(0, {rect({0, 0, 12, 12}, 0x0000), blit({0, 0, 2, 2}, picture), blit_alpha({10, 0, 12, 1}, translucent),
              glyphs({0, 0, 12, 12}, run, *font_ref, 0xFFFF)});
    b.stride_alignment = 1;
    ASSERT_EQ(b.run(), "4 commands -> 12x12 tile (288 bytes)");

    const auto& data = b.tile().data;
    const auto pixel = [&](std::size_t x, std::size_t y) {
        // The 24 is the stride: 12 pixels of 2 bytes without padding. Changing the tile's width or
        // alignment means changing it here as well.
        return static_cast<std::uint32_t>(data[y * 24 + x * 2] | data[y * 24 + x * 2 + 1] << 8);
    };
    EXPECT_EQ(pixel(0, 0), 0x1234u);
    EXPECT_EQ(pixel(1, 1), 0x1234u);
    EXPECT_EQ(pixel(10, 0), 0x0000u);  // alpha 0
    EXPECT_EQ(pixel(11, 0), 0xF800u);  // alpha 255
    // The glyph sits at (1, 2) of the command box; its bitmap weighs the colour.
    const font::Glyph& g = (*pack.glyphs)[glyph_a];
    // Guards the loops below, which would pass without checking a pixel if the glyph were empty.
    ASSERT_GT(g.width, 0);
    ASSERT_EQ(g.coverage.size(), std::size_t{g.width} * g.height);
    for (std::size_t y = 0; y < g.height; ++y) {
        for (std::size_t x = 0; x < g.width; ++x) {
            const std::uint8_t c = g.coverage[y * g.width + x];
            // Expected values come from the same composite function, with white over black
            // weighted by the coverage. This part therefore checks the glyph's position and its
            // coverage lookup, not the blending formula.
            EXPECT_EQ(pixel(x + 1, y + 2), composite(0xFFFF, 0, c, rgb565())) << x << ", " << y;
        }
    }
}

// The limit matches four bytes per pixel, although the rgb565 tile stores two: 4096 * 4096 * 4 is
// exactly 64 MiB and passes, and one more row is over. Such a tile takes just 32 MiB in the file.
TEST(BakeScene, CanvasSizeIsBounded) {
    struct Row {
        const char* label;
        Box box;
        bool bakes;
    };
    const std::vector<Row> table{
        {"the whole 16-bit screen", {0, 0, 32767, 32767}, false},
        {"one row over 64 MiB", {0, 0, 4096, 4097}, false},
        {"exactly 64 MiB", {0, 0, 4096, 4096}, true},
    };
    for (const Row& row : table) {
        Bake b;
        // The largest signed 16-bit size keeps the screen from clamping the boxes, so the canvas
        // limit alone decides.
        b.screen_w = 32767;
        b.screen_h = 32767;
        b.add(0, {rect(row.box, 0x1111)});
        const Snapshot before = b.snapshot();
        EXPECT_EQ(b.run().has_value(), row.bakes) << row.label;
        if (!row.bakes) {
            EXPECT_TRUE(b.snapshot() == before) << row.label;
        }
    }
}

}  // namespace
}  // namespace qenc::bake
