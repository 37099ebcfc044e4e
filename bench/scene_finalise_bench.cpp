// The finalisation passes that run after the lowering driver's error gate
// (state order, visibility groups, render effects, theme descriptors,
// pruning, the descriptor merge, command references and bind ids) on
// synthetic contexts of 10,000 and 40,000 properties. The time per property
// should not grow with the count.
//
// Interning into the scene resource state as the text and label lowerers do
// it: 100,000 texts and 100,000 glyph runs, 90 % of them repeats of earlier
// ones. A repeat must cost one hash probe and store nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "font/manager.hpp"
#include "font/shaping.hpp"
#include "format/spec.hpp"
#include "image/encode_auto.hpp"
#include "lowering/context/finalize.hpp"
#include "lowering/context/resources.hpp"

namespace {


using qenc::context::DynamicLowerContext;
namespace ir = qenc::scene::ir;

struct Synthetic {
    DynamicLowerContext ctx;
    std::vector<ir::DrawCommand> commands;
    std::vector<qenc::json::Value> objects;
};

const qenc::format::FormatFamily& spec_family() {
    static const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    return spec.family(qenc::format::kFamilyQsb);
}

// A context as a large scene leaves it: one property per object, a mix of
// kinds, every eighth a visibility state with a group, theme colours and
// render effects, and generated binds of which some get pruned.
Synthetic make_scene(std::int64_t count) {
    Synthetic s{*DynamicLowerContext::create(spec_family(), 0), {}, {}};
    DynamicLowerContext& ctx = s.ctx;
    const auto& codes = ctx.codes();
    for (std::int64_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint32_t>(i);
        qenc::json::Value object = qenc::json::Value::object();
        object["type"] = "label";
        if (i % 3 == 0) object["name"] = fmt::format("n{}", i);
        s.objects.push_back(std::move(object));
        ir::FillRect fill;
        switch (i % 8) {
            case 0: fill.state = ctx.register_color_property(fmt::format("__obj{}_color", i), 0xF800, at); break;
            case 1: fill.state = ctx.register_value_property(fmt::format("__obj{}_value", i), 5, at); break;
            case 2: fill.state = ctx.register_text_property(fmt::format("text_{}", i), 0, at, 0, false, false); break;
            case 3: ctx.add_theme_color_effect(fmt::format("key{}", i % 64), 0x07E0, at); break;
            case 4: {
                ir::StateDefault visible;
                visible.kind = ir::StateValueKind::visible;
                const std::uint16_t slot = ctx.push_state(visible, ir::StatePhase::visibility);
                const std::uint16_t bind = ctx.ensure_bind(fmt::format("vis_{}", i), codes.bind_type.visible, slot);
                ir::VisGroup group;
                group.state_slot = slot;
                group.cmd_first = at;
                group.cmd_count = 2;
                group.group_id = static_cast<std::uint16_t>(ctx.vis_groups.size());
                ctx.push_property_descriptor(slot, bind, codes.state_kind.visible, ctx.effect_count(), 1,
                                             0xFFFFFFFFu);
                ctx.push_effect_descriptor(group.group_id, codes.effect_kind.vis_group);
                ctx.vis_groups.push_back(group);
                break;
            }
            case 5: fill.state = ctx.register_image_property(fmt::format("__track{}", i), 1, at); break;
            case 6:
                ctx.render_effects[at].push_back(
                    ir::RenderEffect{ctx.register_value_state(fmt::format("__obj{}_angle", i), 0),
                                     codes.render_effect_kind.opacity, 0, 0, 255});
                break;
            default: fill.state = ctx.register_value_property(fmt::format("__obj{}_value", i - 6), 1, at); break;
        }
        s.commands.push_back(ir::DrawCommand{fill});
    }
    return s;
}

void BM_FinaliseAfterErrorGate(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        Synthetic s = make_scene(count);
        state.ResumeTiming();
        DynamicLowerContext& ctx = s.ctx;
        const std::size_t n = s.commands.size();
        const auto remap = ctx.reorder_states_for_wire(n);
        qenc::context::remap_command_slots(s.commands, n, remap);
        ctx.finalize_vis_groups();
        auto tables = ctx.encode_render_effects(n);
        (void)ctx.describe_theme_properties(s.commands);
        ctx.prune_generated_binds(s.objects);
        ctx.merge_property_descriptors(n);
        ctx.rebuild_bind_command_refs(s.commands, n, 0);
        auto binds = ctx.finalize_binds();
        auto table = DynamicLowerContext::encode_property_table(spec_family(), ctx.states, ctx.property_table,
                                                                ctx.effect_table.size(), *binds);
        benchmark::DoNotOptimize(tables.spans.data());
        benchmark::DoNotOptimize(table->data());
    }
    state.counters["per_property"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FinaliseAfterErrorGate)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);


using qenc::context::ResourceContext;
using qenc::font::PlacedGlyph;

constexpr std::int64_t kInterns = 100000;

// Every tenth intern is new; the others repeat one of the distinct values.
std::size_t source_of(std::int64_t i) {
    const auto at = static_cast<std::size_t>(i);
    return at % 10 == 0 ? at / 10 : (at * 7919) % (at / 10 + 1);
}

void BM_InternTextsAndGlyphRuns(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::vector<std::string> texts;
    std::vector<std::vector<PlacedGlyph>> runs;
    for (std::int64_t i = 0; i < count / 10 + 1; ++i) {
        texts.push_back(fmt::format("label text {}", i));
        std::vector<PlacedGlyph> run;
        for (std::int64_t g = 0; g < 12; ++g) {
            run.push_back({static_cast<std::uint16_t>((i + g) % 200), static_cast<std::int16_t>(g * 7),
                           static_cast<std::int16_t>(i % 5)});
        }
        runs.push_back(std::move(run));
    }
    for (auto _ : state) {
        ResourceContext res({}, 2, 0, 4, qenc::image::AutoCodecConfig{}, 1);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::size_t at = source_of(i);
            benchmark::DoNotOptimize(res.intern_text_default(texts[at]));
            benchmark::DoNotOptimize(res.intern_glyph_run(static_cast<std::uint16_t>(at % 3), runs[at]));
        }
        benchmark::DoNotOptimize(res.glyph_pool().data());
    }
    state.counters["per_intern_pair"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InternTextsAndGlyphRuns)->Arg(kInterns)->Unit(benchmark::kMillisecond);

}  // namespace
