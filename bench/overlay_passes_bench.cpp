// The overlay passes on generated scenes of 1,250 to 5,000 objects: item
// marks from the visibility groups, effects and parent chains, the
// optimiser, and the rewrite of every command-indexed record after it. The
// second benchmark leaves the optimiser out (items and rewrite only). The
// time per object should stay about the same as the scene grows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "format/spec.hpp"
#include "opt/passes.hpp"
#include "lowering/context/context.hpp"
#include "lowering/props/passes/overlay.hpp"

namespace {

using qenc::context::DynamicLowerContext;
namespace ir = qenc::scene::ir;
using Spans = std::vector<std::optional<qenc::helpers::CommandSpan>>;

constexpr std::uint32_t kScreen = 0x0000;
constexpr std::int16_t kCell = 12;

const qenc::format::FormatFamily& spec_family() {
    static const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    return spec.family(qenc::format::kFamilyQsb);
}

struct Scene {
    std::vector<qenc::json::Value> objects;
    std::vector<std::uint8_t> flags;
    DynamicLowerContext ctx = *DynamicLowerContext::create(spec_family(), 0);
    std::vector<ir::DrawCommand> commands;
    std::vector<std::size_t> owners;
    Spans spans;
};

// Objects on a 40 x 27 grid of cells, drawn over several times as the index
// grows, so later opaque containers hide earlier cells. Every tenth object
// is a container (flagged, opaque background, parent of the next nine,
// themselves nested in the container ten before); the others draw
// translucent fills in runs of five colours that the merge joins, every
// fourth adds a glyph run, every seventh is state-bound through a bind,
// every eighth sits in a visibility group, every sixteenth has a command
// effect and every fiftieth is an overlay member.
Scene make_scene(std::size_t count) {
    Scene s;
    const auto& codes = s.ctx.codes();
    s.spans.assign(count, std::nullopt);
    for (std::size_t i = 0; i < count; ++i) {
        qenc::json::Value object = qenc::json::Value::object();
        const bool container = i % 10 == 0;
        object["type"] = container ? "container" : "rect";
        if (!container) {
            object["parent"] = i - i % 10;
        } else if (i % 100 != 0) {
            object["parent"] = i - 10;
        }
        if (i % 50 == 1) object["__qen_overlay"] = true;
        s.objects.push_back(std::move(object));
        s.flags.push_back(container ? 1 : 0);

        const auto cell = static_cast<std::int16_t>(i % 1080);
        const auto x = static_cast<std::int16_t>(cell % 40 * kCell);
        const auto y = static_cast<std::int16_t>(cell / 40 * kCell);
        const auto first = static_cast<std::uint32_t>(s.commands.size());
        ir::FillRect fill;
        fill.box = ir::Box{x, y, static_cast<std::int16_t>(x + kCell), static_cast<std::int16_t>(y + kCell)};
        fill.opacity = container ? 255 : 128;
        fill.opaque = container;
        const auto run_color = static_cast<std::uint32_t>(0x1000 * (i / 5 % 3 + 1));
        fill.color = container ? (i % 30 == 0 ? kScreen : 0x8410) : run_color;
        if (i % 7 == 3) {
            fill.state = static_cast<std::uint16_t>(i);
            ir::BindEntry entry;
            entry.bind_id = static_cast<std::uint16_t>(s.ctx.binds.size() + 1);
            entry.cmd_refs = {first};
            entry.cmd_list_off = static_cast<std::uint32_t>(s.ctx.cmd_ref_pool.size());
            qenc::bytes::append_le(s.ctx.cmd_ref_pool, first);
            s.ctx.binds.push_back(std::move(entry));
            s.ctx.render_effects[first].push_back(ir::RenderEffect{static_cast<std::uint16_t>(i), 1, 0, 0, 100});
        }
        s.commands.push_back(ir::DrawCommand{fill});
        s.owners.push_back(i);
        if (i % 4 == 2) {
            ir::DrawGlyphRun run;
            run.box = ir::Box{x, y, static_cast<std::int16_t>(x + 6), static_cast<std::int16_t>(y + 8)};
            s.commands.push_back(ir::DrawCommand{run});
            s.owners.push_back(i);
        }
        const auto emitted = static_cast<std::uint16_t>(s.commands.size() - first);
        s.spans[i] = qenc::helpers::CommandSpan{first, emitted};
        if (i % 8 == 5) {
            ir::VisGroup group;
            group.cmd_first = first;
            group.cmd_count = emitted;
            if (i % 16 == 5) group.match_value = 1;
            s.ctx.vis_groups.push_back(group);
        }
        if (i % 16 == 9) s.ctx.push_effect_descriptor(first, codes.effect_kind.command);
    }
    return s;
}

void set_per_object(benchmark::State& state, std::size_t count) {
    state.counters["per_object"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OverlayPasses(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Scene source = make_scene(count);
    const qenc::lower::LowerOptions options;
    std::uint64_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scene s = source;
        state.ResumeTiming();
        const auto counts = qenc::props::apply_overlay_passes(options, s.commands, s.owners, s.spans, s.ctx,
                                                             s.objects, s.flags, {true, kScreen});
        removed = counts.occluded + counts.background_fills_removed + counts.rects_merged;
        benchmark::DoNotOptimize(s.commands.data());
    }
    state.counters["commands"] = static_cast<double>(source.commands.size());
    state.counters["removed"] = static_cast<double>(removed);
    set_per_object(state, count);
}
BENCHMARK(BM_OverlayPasses)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Items, then the rewrite after dropping every third command, without the
// optimiser's own work.
void BM_OverlayItemsAndRemap(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Scene source = make_scene(count);
    for (auto _ : state) {
        state.PauseTiming();
        Scene s = source;
        state.ResumeTiming();
        std::vector<qenc::opt::PassItem> items =
            qenc::props::overlay_items(s.commands, s.owners, s.ctx, s.objects, s.flags, {true, kScreen});
        std::vector<std::optional<std::size_t>> remap(items.size());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i % 3 == 1) continue;
            remap[i] = kept;
            if (kept != i) items[kept] = std::move(items[i]);
            ++kept;
        }
        items.resize(kept);
        qenc::props::apply_command_remap(items, remap, s.commands, s.owners, s.spans, s.ctx);
        benchmark::DoNotOptimize(s.commands.data());
    }
    set_per_object(state, count);
}
BENCHMARK(BM_OverlayItemsAndRemap)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
