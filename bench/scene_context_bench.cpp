// Registrations into the lowering context as widget lowerers make them: a
// mix of colour, value, text and image properties, value states, shared
// theme and enabled slots and repeated binds, on 5,000 and 20,000
// registrations. The time per registration should not grow with the count.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "format/spec.hpp"
#include "lowering/context/context.hpp"

namespace {

using qenc::context::DynamicLowerContext;

// Names made before timing, as the lowerers hold them by then.
struct Names {
    // All but themes hold one name per registration and are indexed by its number; themes is a
    // short list shared by many registrations.
    std::vector<std::string> values, colors, texts, images, states, themes;
};

Names names_for(std::int64_t count) {
    Names n;
    for (std::int64_t i = 0; i < count; ++i) {
        n.values.push_back(fmt::format("__obj{}_value", i));
        n.colors.push_back(fmt::format("__obj{}_color", i));
        n.texts.push_back(fmt::format("label_{}", i));
        n.images.push_back(fmt::format("__obj{}_image", i));
        n.states.push_back(fmt::format("__obj{}_pressed", i));
    }
    // At 5,000 registrations the theme case runs 555 times over these 32 names, so most of its
    // calls repeat a name.
    for (int i = 0; i < 32; ++i) n.themes.push_back(fmt::format("theme_key_{}", i));
    return n;
}

void BM_MixedRegistrations(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const Names n = names_for(count);
    static const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    const auto& family = spec.family(qenc::format::kFamilyQsb);
    for (auto _ : state) {
        // Created anew in each iteration, so names registered by the previous one do not turn
        // first registrations into repeats; the creation is therefore part of the measured time.
        auto created = DynamicLowerContext::create(family, 0);
        DynamicLowerContext& ctx = *created;
        const auto& codes = ctx.codes();
        for (std::int64_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const auto command = static_cast<std::uint32_t>(i);
            // The remainder picks the call, so the nine kinds stay evenly mixed at either count,
            // and a name indexed by at is new to its list in this iteration.
            switch (i % 9) {
                case 0: ctx.register_color_property(n.colors[at], 0xF800, command); break;
                case 1: ctx.register_value_property(n.values[at], 50, command); break;
                case 2: ctx.register_text_property(n.texts[at], 0, command, 1, true, false); break;
                case 3: ctx.register_image_property(n.images[at], 3, command); break;
                case 4: ctx.register_value_state(n.states[at], 0); break;
                case 5: ctx.add_theme_color_effect(n.themes[at % n.themes.size()], 0x07E0, command); break;
                case 6: ctx.object_enabled_slot(at, true); break;
                // Six back is always a case 1 registration, so this asks again for a bind name
                // already used: i = 16 reads values[10], registered at i = 10. The remainder 7
                // also keeps at - 6 from going below zero.
                case 7: ctx.ensure_bind(n.values[at - 6], codes.bind_type.i32, 0); break;
                default: {
                    // One property driving three consecutive commands, where the other property
                    // cases pass a single command.
                    const std::uint32_t targets[] = {command, command + 1, command + 2};
                    ctx.register_property(n.values[at], 0, qenc::scene::ir::StateValueKind::value,
                                          codes.bind_type.i32, codes.state_kind.value, 100, targets);
                }
            }
        }
        benchmark::DoNotOptimize(ctx.property_table.data());
    }
    // A rate turned upside down, giving seconds per registration: 20 iterations of 5,000 in 0.1 s
    // show as 1 microsecond.
    state.counters["per_registration"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// With linear cost the time per iteration grows about fourfold between the two counts while
// per_registration stays level.
BENCHMARK(BM_MixedRegistrations)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
