/*
 * Replaces the leading run of a scene's draw commands that cannot change at run time with one
 * pre-rendered opaque tile. bake_scene finds the run with bakeable_prefix, paints it on a canvas
 * with render, packs the pixels with tile_bytes and stores them as a resource. It then shortens
 * the commands, owners, spans and the context's tables. These share one command numbering, so they
 * must be shifted together by prefix - 1, and the steps that can refuse therefore come before the
 * first change to them.
 */
#include "scene/bake/bake.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "core/crc32.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "scene/bake/rasteriser.hpp"
#include "lowering/context/finalize.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/visibility.hpp"

namespace qenc::bake {

namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawKind;

// The largest canvas the bake renders: one u32 per pixel of the baked box.
constexpr std::uint64_t kMaxCanvasBytes = std::uint64_t{64} << 20;

// Compiles only while every alternative of the command variant has a `box` member.
Box box_of(const DrawCommand& command) {
    return std::visit([](const auto& params) { return params.box; }, command.params);
}

// Procedural commands count as stateful without a look at their fields. Other types are asked for
// their optional `state`, and a type without such a member counts as stateless.
bool has_state(const DrawCommand& command) {
    return std::visit(
        [](const auto& params) {
            using T = std::decay_t<decltype(params)>;
            // Must be tested before the generic branch, which would otherwise decide by the
            // presence of a `state` member.
            if constexpr (std::is_same_v<T, scene::ir::DrawProcedural>) {
                return true;
            } else if constexpr (requires { params.state; }) {
                return params.state.has_value();
            } else {
                return false;
            }
        },
        command.params);
}

// The u8 code of a value, or none when the table lacks it or it is wider.
template <class Found>
std::optional<std::uint8_t> code8(const Found& found) {
    // Tests for absence before reading the value. A code of 255 is kept and 256 is refused instead
    // of being cut to 0.
    if (!found || *found > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
    return static_cast<std::uint8_t>(*found);
}

// The wire codes the tile resource carries.
struct TileCodes {
    std::uint8_t pixel_format = 0;
    std::uint8_t alpha_mode = 0;
    std::uint8_t codec = 0;
    std::uint8_t cache_policy = 0;
    std::uint8_t resource_kind = 0;
};

// All or nothing: one missing code gives no result, and bake_scene then leaves the scene as it
// was. The alpha mode is opaque because the tile is painted over a filled background.
std::optional<TileCodes> tile_codes(const format::FormatSpec& spec, bool rgb565) {
    const auto pixel_format = code8(spec.common_enum_value("pixel_format", rgb565 ? "rgb565" : "rgb888"));
    const auto alpha_mode = code8(spec.common_enum_value("alpha_mode", "opaque"));
    const auto codec = code8(spec.common_enum_value("codec", "store"));
    const auto cache_policy = code8(spec.family(format::kFamilyQrb).enum_value("cache_policy", "mmap_direct"));
    const auto resource_kind = code8(spec.family(format::kFamilyQsb).enum_value("resource_kind", "baked_tile"));
    if (!pixel_format || !alpha_mode || !codec || !cache_policy || !resource_kind) return std::nullopt;
    return TileCodes{*pixel_format, *alpha_mode, *codec, *cache_policy, *resource_kind};
}

// What the image and resource state holds for the commands: the stored
// image of each resource reference and the font pack of each font reference.
struct ResourceView {
    // Borrowed pointers, null where the reference is not a known image. They point into the
    // resource context, so the view must not outlive it.
    std::vector<const image::EncodedImage*> images;  // by reference index
    std::vector<const font::FontPack*> fonts;        // by reference index

    // Both lists are as long as the reference table, so a reference can index either one directly;
    // image() and font() turn a wrong kind or an index past the end into null.
    explicit ResourceView(const context::ResourceContext& resources) {
        const auto& refs = resources.res_refs();
        images.assign(refs.size(), nullptr);
        fonts.assign(refs.size(), nullptr);
        // References name images by resource id, so this index avoids a search through the images
        // for each reference. If an id occurs twice, emplace keeps the first image.
        std::unordered_map<std::uint32_t, const image::EncodedImage*> by_id;
        for (const auto& [id, image] : resources.images()) by_id.emplace(id, &image);
        for (std::size_t ref = 0; ref < refs.size(); ++ref) {
            if (refs[ref].kind != resources.image_kind()) continue;
            if (auto found = by_id.find(refs[ref].resource_id); found != by_id.end()) images[ref] = found->second;
        }
        for (const auto& [key, ref] : resources.font_refs()) {
            if (ref < fonts.size()) fonts[ref] = resources.fonts().find_pack(key);
        }
    }

    const image::EncodedImage* image(std::uint16_t ref) const { return ref < images.size() ? images[ref] : nullptr; }
    const font::FontPack* font(std::uint16_t ref) const { return ref < fonts.size() ? fonts[ref] : nullptr; }
};

// The commands whose drawing the runtime changes through the context's
// tables: inside a visibility group, the first of a value group, with render
// effects, the target of a command effect or a bind's reference.
std::vector<std::uint8_t> runtime_driven(const context::DynamicLowerContext& ctx, std::size_t count) {
    // One byte per command, 1 where the runtime may touch it.
    std::vector<std::uint8_t> driven(count, 0);
    const auto mark = [&](std::uint64_t command) {
        // Indices past the command list are ignored, so a table entry that points nowhere cannot
        // write outside `driven`.
        if (command < count) driven[command] = 1;
    };
    for (const scene::ir::VisGroup& group : ctx.vis_groups) {
        // Marks the first command even when the group's count is 0, a case the range loop below
        // would miss.
        if (group.match_value) mark(group.cmd_first);
        // The end is summed in 64 bits so that a large first index cannot wrap, then cut to the
        // command count.
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{group.cmd_first} + group.cmd_count, count);
        for (std::uint64_t command = group.cmd_first; command < end; ++command) driven[command] = 1;
    }
    for (const auto& [command, effects] : ctx.render_effects) {
        if (!effects.empty()) mark(command);
    }
    for (const context::EffectPair& effect : context::decode_effect_descriptors(ctx.effect_table)) {
        // Targets of other effect kinds are not command indices and must not be marked as such.
        if (effect.kind == ctx.codes().effect_kind.command) mark(effect.target);
    }
    for (const scene::ir::BindEntry& bind : ctx.binds) {
        for (const std::uint32_t command : bind.cmd_refs) mark(command);
    }
    return driven;
}

// Whether each object, or an ancestor of it, changes at run time; parent
// chains are followed while they stay inside the list and are memoised.
class VaryingObjects {
public:
    VaryingObjects(std::span<const json::Value> objects, std::span<const std::uint8_t> marks)
        : parents_(helpers::parent_indices(objects)), marks_(marks), known_(objects.size(), kUnknown) {}

    // Walks from the object towards its root until it meets a known answer, a marked object or the
    // end of the chain. If object 5 has parent 2 and 2 is marked, both are stored as varying, and
    // a later child of 5 needs a single step to find out. An index outside the list counts as
    // still.
    bool varies(std::size_t object) {
        if (object >= known_.size()) return false;
        chain_.clear();
        std::size_t at = object;
        std::uint8_t answer = kStill;
        // A chain longer than the list has looped: what it met decides.
        for (std::size_t steps = 0; steps <= known_.size(); ++steps) {
            if (known_[at] != kUnknown) {
                answer = known_[at];
                break;
            }
            chain_.push_back(at);
            if (at < marks_.size() && marks_[at] != 0) {
                answer = kVaries;
                break;
            }
            if (!parents_[at]) break;
            at = *parents_[at];
        }
        // One answer fits the whole chain, because the walk stops at the first varying object and
        // everything collected before it lies below it.
        for (const std::size_t visited : chain_) known_[visited] = answer;
        return answer == kVaries;
    }

private:
    static constexpr std::uint8_t kUnknown = 0;
    static constexpr std::uint8_t kStill = 1;
    static constexpr std::uint8_t kVaries = 2;

    std::vector<std::optional<std::size_t>> parents_;
    // A view of the caller's marks, which must stay alive as long as this object. Objects beyond
    // its end count as unmarked.
    std::span<const std::uint8_t> marks_;
    std::vector<std::uint8_t> known_;
    // Scratch list kept as a member so that its storage is reused between calls.
    std::vector<std::size_t> chain_;
};

// The number of leading commands that never change at run time and that
// the bake can draw.
std::size_t bakeable_prefix(std::span<const DrawCommand> commands, std::span<const std::size_t> owners,
                            std::span<const json::Value> objects, const context::DynamicLowerContext& ctx,
                            const ResourceView& resources, std::uint8_t store,
                            std::span<const std::uint8_t> varying_marks) {
    // Prepared once for the whole scan; the loop then needs one lookup per command for the tables
    // and a memoised walk for the owner.
    const std::vector<std::uint8_t> driven = runtime_driven(ctx, commands.size());
    VaryingObjects varying(objects, varying_marks);
    std::size_t count = 0;
    // Stops at the first command that fails a test, even if later ones would pass: the tile takes
    // the place of the front of the list, so pulling in a later command would move it below the
    // one that was refused. Commands without an owner entry also end the run.
    for (; count < commands.size() && count < owners.size(); ++count) {
        const DrawCommand& command = commands[count];
        const DrawKind kind = command.kind();
        if (kind != DrawKind::fill_rect && kind != DrawKind::fill_round_rect && kind != DrawKind::draw_glyph_run &&
            kind != DrawKind::blit_opaque && kind != DrawKind::blit_alpha) {
            break;
        }
        if (has_state(command) || driven[count] != 0) break;
        const std::size_t owner = owners[count];
        if (varying.varies(owner)) break;
        // An object that carries the "__qen_overlay" key, whatever its value, keeps its commands
        // out of the tile.
        if (owner < objects.size() && json::member(objects[owner], "__qen_overlay") != nullptr) break;
        if (kind == DrawKind::blit_opaque || kind == DrawKind::blit_alpha) {
            const std::uint16_t ref = kind == DrawKind::blit_opaque ? std::get<scene::ir::BlitOpaque>(command.params).res_ref
                                                                    : std::get<scene::ir::BlitAlpha>(command.params).res_ref;
            const image::EncodedImage* image = resources.image(ref);
            // Images in another codec end the run, since the bake reads the stored pixels directly
            // without decompressing them.
            if (image == nullptr || image->codec != store) break;
        }
    }
    return count;
}

// Draws one command of the prefix; false when it cannot be drawn.
bool render(BakeCanvas& canvas, const DrawCommand& command, const ResourceView& resources,
            std::span<const std::uint8_t> glyph_pool) {
    switch (command.kind()) {
        case DrawKind::fill_rect: fill_rect(canvas, std::get<scene::ir::FillRect>(command.params)); return true;
        case DrawKind::fill_round_rect:
            fill_round_rect(canvas, std::get<scene::ir::FillRoundRect>(command.params));
            return true;
        case DrawKind::draw_glyph_run: {
            const auto& run = std::get<scene::ir::DrawGlyphRun>(command.params);
            const font::FontPack* pack = resources.font(run.font_ref);
            return pack != nullptr && draw_glyph_run(canvas, run, glyph_pool, *pack);
        }
        case DrawKind::blit_opaque: {
            const auto& blit = std::get<scene::ir::BlitOpaque>(command.params);
            const image::EncodedImage* image = resources.image(blit.res_ref);
            return image != nullptr && blit_into_tile(canvas, blit.box, *image, 255, false);
        }
        case DrawKind::blit_alpha: {
            const auto& blit = std::get<scene::ir::BlitAlpha>(command.params);
            const image::EncodedImage* image = resources.image(blit.res_ref);
            return image != nullptr && blit_into_tile(canvas, blit.box, *image, blit.opacity, true);
        }
        // Not reached for commands of the prefix, whose kinds bakeable_prefix limits to the five
        // above.
        default: return false;
    }
}

// The tile's bytes: `height` rows of `stride` bytes, pixels little-endian
// (rgb888 as blue, green, red), padding zero.
ByteBuffer tile_bytes(const BakeCanvas& canvas, std::uint32_t height, std::uint32_t stride, bool rgb565) {
    // The buffer starts uninitialised, so the loops below must write every byte, padding included;
    // the content hash is taken over all of them.
    ByteBuffer bytes = ByteBuffer::for_overwrite(std::size_t{height} * stride);
    const std::size_t bytes_per_pixel = rgb565 ? 2 : 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* out = bytes.data() + std::size_t{y} * stride;
        // canvas.stride counts pixels, while `stride` counts bytes of the tile.
        const std::uint32_t* row = canvas.pixels.data() + std::size_t{y} * canvas.stride;
        for (std::uint32_t x = 0; x < canvas.stride; ++x) {
            const std::uint32_t pixel = row[x];
            *out++ = static_cast<std::uint8_t>(pixel);
            *out++ = static_cast<std::uint8_t>(pixel >> 8);
            // An rgb888 pixel 0x112233 is stored as 33 22 11; an rgb565 pixel ends after two
            // bytes.
            if (!rgb565) *out++ = static_cast<std::uint8_t>(pixel >> 16);
        }
        // For 101 rgb888 pixels and a stride of 304 this clears the one byte behind the 303 of the
        // row. `stride` must be at least the row's pixel bytes, or the length would wrap.
        std::fill(out, out + (stride - canvas.stride * bytes_per_pixel), std::uint8_t{0});
    }
    return bytes;
}

// The per-object spans once the prefix of `prefix` commands is one command
// owned by `tile_owner`; none when the owner's count would outgrow its field.
std::optional<std::vector<std::optional<helpers::CommandSpan>>> rewritten_spans(
    const std::vector<std::optional<helpers::CommandSpan>>& spans, std::uint32_t prefix, std::size_t tile_owner) {
    // The tile takes index 0, so the first command behind the prefix moves from `prefix` to 1.
    // `prefix` must be at least 1.
    const std::uint32_t shift = prefix - 1;
    std::vector<std::optional<helpers::CommandSpan>> out(spans.size());
    for (std::size_t object = 0; object < spans.size(); ++object) {
        const auto& span = spans[object];
        if (!span) continue;
        const std::uint64_t end = std::uint64_t{span->first} + span->count;
        if (span->first >= prefix) {
            out[object] = helpers::CommandSpan{span->first - shift, span->count};
        } else if (end > prefix) {
            // The span straddles the cut and keeps its part behind the tile. With a prefix of 4, a
            // span of 5 commands from 2 covers 2 to 6; 4, 5 and 6 survive as 1, 2 and 3, giving
            // {1, 3}. A span wholly inside the prefix stays empty.
            out[object] = helpers::CommandSpan{1, static_cast<std::uint16_t>(end - prefix)};
        }
    }
    if (tile_owner < out.size()) {
        auto& span = out[tile_owner];
        // The tile at index 0 is added to its owner's span. An owner whose commands were all baked
        // gets {0, 1}, and the {1, 3} of the example above becomes {0, 4}.
        if (!span) {
            span = helpers::CommandSpan{0, 1};
        } else {
            if (span->count == std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
            span = helpers::CommandSpan{0, static_cast<std::uint16_t>(span->count + 1)};
        }
    }
    return out;
}

// Rewrites every command-indexed table of the context: indices below
// `prefix` are dropped, the others move back by prefix - 1.
void rewrite_context(context::DynamicLowerContext& ctx, std::uint32_t prefix) {
    const std::uint32_t shift = prefix - 1;

    for (scene::ir::VisGroup& group : ctx.vis_groups) {
        // A group with commands cannot start inside the prefix, because runtime_driven marks its
        // range and the scan stops there.
        if (group.cmd_first >= prefix) group.cmd_first -= shift;
    }

    std::vector<std::uint8_t> pool;
    for (scene::ir::BindEntry& bind : ctx.binds) {
        std::erase_if(bind.cmd_refs, [&](std::uint32_t command) { return command < prefix; });
        // The offset counts bytes of the new pool and must be taken before this bind's references
        // are appended. The pool is rebuilt from the shifted references so that both forms agree.
        bind.cmd_list_off = static_cast<std::uint32_t>(pool.size());
        for (std::uint32_t& command : bind.cmd_refs) {
            command -= shift;
            bytes::append_le(pool, command);
        }
    }
    ctx.cmd_ref_pool = std::move(pool);

    // Built as a new map because the command index is the key, which cannot be changed in place.
    std::map<std::uint32_t, std::vector<scene::ir::RenderEffect>> effects;
    for (auto& [command, list] : ctx.render_effects) {
        if (command >= prefix) effects.emplace(command - shift, std::move(list));
    }
    ctx.render_effects = std::move(effects);

    const auto& record = format::layouts().qsb.effect_descriptor;
    std::vector<std::uint8_t> table;
    table.reserve(ctx.effect_table.size());
    // Walks whole records only, which also guarantees that the field reads below lie inside the
    // table and may be dereferenced directly.
    for (std::size_t base = 0; base + record.size_bytes <= ctx.effect_table.size(); base += record.size_bytes) {
        const auto kind = *binary::get_field<std::uint8_t>(ctx.effect_table, base, record.kind);
        std::uint32_t target = *binary::get_field<std::uint32_t>(ctx.effect_table, base, record.target);
        // Only command targets are shifted. Records of other kinds are copied with their target
        // unchanged, since it is not a command number.
        if (kind == ctx.codes().effect_kind.command) {
            if (target < prefix) continue;
            target -= shift;
        }
        const std::size_t at = table.size();
        // Copies the whole record and then overwrites its target, so the remaining fields are
        // carried over as they are.
        table.insert(table.end(), ctx.effect_table.begin() + static_cast<std::ptrdiff_t>(base),
                     ctx.effect_table.begin() + static_cast<std::ptrdiff_t>(base + record.size_bytes));
        (void)binary::put_field(table, at, record.target, target);
    }
    ctx.effect_table = std::move(table);

    std::set<std::uint32_t> decorations;
    for (const std::uint32_t command : ctx.decoration_commands) {
        // runtime_driven does not look at decorations, so a decoration command can be part of the
        // prefix; its entry goes away with it.
        if (command >= prefix) decorations.insert(command - shift);
    }
    ctx.decoration_commands = std::move(decorations);
}

}  // namespace

// Returns a summary of the bake, or nothing when no bake takes place. In the latter case commands,
// owners, spans and the context are unchanged, so the caller can go on with them.
std::optional<std::string> bake_scene(std::vector<DrawCommand>& commands, std::vector<std::size_t>& owners,
                                      std::vector<std::optional<helpers::CommandSpan>>& spans,
                                      context::DynamicLowerContext& ctx, context::ResourceContext& resources,
                                      const format::FormatSpec& spec, const json::Value& scene,
                                      std::uint8_t pixel_format, std::int16_t screen_width,
                                      std::int16_t screen_height, std::uint32_t stride_alignment,
                                      std::span<const std::uint8_t> varying,
                                      std::uint32_t static_bake_min_commands) {
    // Eligibility.
    if (static_bake_min_commands == 0) return std::nullopt;
    const auto& formats = format::layouts().common.pixel_format;
    const bool rgb565 = pixel_format == formats.rgb565;
    // The rest of the bake treats "not rgb565" as three bytes per pixel, so other formats must
    // leave here.
    if (!rgb565 && pixel_format != formats.rgb888) return std::nullopt;
    const auto codes = tile_codes(spec, rgb565);
    if (!codes) return std::nullopt;

    // The prefix.
    std::span<const json::Value> objects;
    if (const json::Value* list = json::member(scene, "objects"); list != nullptr && list->is_array()) {
        objects = list->get_ref<const json::Value::array_t&>();
    }
    const ResourceView view(resources);
    // The tile's own codec doubles as the one codec that source images may have.
    const std::size_t prefix = bakeable_prefix(commands, owners, objects, ctx, view, codes->codec, varying);
    // With a minimum of 8, a prefix of 8 is baked and one of 7 is not. Past this point the prefix
    // is not empty, so owners[0] exists.
    if (prefix == 0 || prefix < static_bake_min_commands) return std::nullopt;

    // The baked box: the prefix's boxes clamped to the screen.
    std::int32_t x1 = std::numeric_limits<std::int32_t>::max();
    std::int32_t y1 = std::numeric_limits<std::int32_t>::max();
    std::int32_t x2 = std::numeric_limits<std::int32_t>::min();
    std::int32_t y2 = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < prefix; ++i) {
        const Box box = box_of(commands[i]);
        x1 = std::min<std::int32_t>(x1, box.x1);
        y1 = std::min<std::int32_t>(y1, box.y1);
        x2 = std::max<std::int32_t>(x2, box.x2);
        y2 = std::max<std::int32_t>(y2, box.y2);
    }
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min<std::int32_t>(x2, screen_width);
    y2 = std::min<std::int32_t>(y2, screen_height);
    // x2 and y2 are exclusive, so equal edges mean an empty box, as when the whole prefix lies off
    // screen. The clamp also guarantees that the casts to 16 bits below lose nothing.
    if (x2 <= x1 || y2 <= y1) return std::nullopt;
    const Box baked{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1), static_cast<std::int16_t>(x2),
                    static_cast<std::int16_t>(y2)};

    // Sizes in 64 bits: the canvas is bounded, the stride and the tile must fit their fields.
    const auto width = static_cast<std::uint64_t>(x2 - x1);
    const auto height = static_cast<std::uint64_t>(y2 - y1);
    // A canvas of 4096 by 4096 pixels takes exactly the limit and is still accepted.
    if (width * height * sizeof(std::uint32_t) > kMaxCanvasBytes) return std::nullopt;
    // The alignment must be a power of two; 0 is refused here as well.
    if (!std::has_single_bit(stride_alignment)) return std::nullopt;
    // An rgb565 row of 101 pixels has 202 bytes, and an alignment of 16 makes the stride 208.
    const std::uint64_t stride = num::align_up(width * (rgb565 ? 2 : 3), stride_alignment);
    const std::uint64_t tile_size = height * stride;
    if (tile_size > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

    // Rendering, before anything outside the canvas is touched.
    std::uint32_t background = 0;
    if (const json::Value* bg = json::member(scene, "screen_bg"); bg != nullptr) {
        if (auto parsed = helpers::parse_color(*bg, pixel_format)) background = parsed->color;
    }
    BakeCanvas canvas = BakeCanvas::filled(baked, pixel_format, background);
    // Paints in command order, so later commands cover earlier ones.
    for (std::size_t i = 0; i < prefix; ++i) {
        if (!render(canvas, commands[i], view, resources.glyph_pool())) return std::nullopt;
    }

    const auto p = static_cast<std::uint32_t>(prefix);
    // Computed into a copy before the resource is appended, so a count that does not fit ends the
    // bake without leaving an unused tile behind.
    auto new_spans = rewritten_spans(spans, p, owners[0]);
    if (!new_spans) return std::nullopt;

    // The resource.
    image::EncodedImage tile;
    tile.source = "<static bake>";
    tile.data = tile_bytes(canvas, static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(stride), rgb565);
    tile.stride = static_cast<std::uint32_t>(stride);
    tile.content_hash = crc32::of(std::span<const std::uint8_t>(tile.data.data(), tile.data.size()));
    tile.raw_size = static_cast<std::uint32_t>(tile_size);
    tile.width = static_cast<std::uint16_t>(width);
    tile.height = static_cast<std::uint16_t>(height);
    tile.pixel_format = codes->pixel_format;
    tile.alpha_mode = codes->alpha_mode;
    tile.codec = codes->codec;
    tile.cache_policy = codes->cache_policy;
    // The last step that can refuse. It follows the rendering, which reads images and fonts
    // through pointers into the same resource context.
    const auto ref = resources.append_resource(std::move(tile), codes->resource_kind);
    if (!ref) return std::nullopt;

    // Rewriting: the prefix becomes its tile command, owned by the owner of
    // the first baked command.
    commands[prefix - 1] = DrawCommand{scene::ir::DrawStaticTile{baked, *ref, 0, 0}};
    commands.erase(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(prefix - 1));
    // Owners are cut in the same way to stay parallel to the commands; the owner must be copied
    // before the erase removes slot 0.
    owners[prefix - 1] = owners[0];
    owners.erase(owners.begin(), owners.begin() + static_cast<std::ptrdiff_t>(prefix - 1));
    spans = std::move(*new_spans);
    rewrite_context(ctx, p);

    // A full 320x240 rgb565 tile without padding made from 12 commands reads "12 commands ->
    // 320x240 tile (153600 bytes)".
    return fmt::format("{} commands -> {}x{} tile ({} bytes)", prefix, width, height, tile_size);
}

}  // namespace qenc::bake
