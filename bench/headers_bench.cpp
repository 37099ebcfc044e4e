// The C headers of a generated scene of N components: each component has a
// public bind and a call action, and every tenth one a repeater template with
// one slot of each kind. Time per component should stay flat from 1000 to
// 5000 components, and the text is the bulk of what the headers hold.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "headers/actions_header.hpp"
#include "headers/binds_header.hpp"
#include "headers/templates_header.hpp"
#include "codegen/symbols.hpp"
#include "lowering/records/templates.hpp"

namespace {

using namespace qenc;

// The maps iterate in name order, not creation order: component_10_value comes before
// component_2_value.
struct GeneratedScene {
    std::map<std::string, std::uint16_t> binds;
    std::map<std::string, std::uint16_t> actions;
    std::vector<lower::TemplateDef> templates;
};

GeneratedScene generated_scene(std::size_t components) {
    GeneratedScene scene;
    for (std::size_t i = 0; i < components; ++i) {
        // Ids start at 1 and must fit 16 bits: component 0 gets 1 and component 4999 gets 5000.
        // From 65,536 components on, the cast would wrap and ids would repeat.
        const auto id = static_cast<std::uint16_t>(i + 1);
        scene.binds.emplace(fmt::format("component_{}_value", i), id);
        scene.actions.emplace(fmt::format("on_component_{}", i), id);
        // Components 0, 10, 20 and so on go on to get a template, so 1000 components give 100
        // templates with 500 slots.
        if (i % 10 != 0) continue;
        lower::TemplateDef def;
        def.name = fmt::format("row_{}", i);
        def.id = id;
        def.w = 200;
        def.h = 40;
        def.row_height = 40;
        def.item_count = 100;
        def.has_text_slot = 1;
        const lower::TemplateSlotKind kinds[] = {lower::TemplateSlotKind::text, lower::TemplateSlotKind::color,
                                                 lower::TemplateSlotKind::value, lower::TemplateSlotKind::rotation,
                                                 lower::TemplateSlotKind::resource};
        for (std::uint16_t s = 0; s < 5; ++s) {
            lower::TemplateSlot slot;
            // The template's name as prefix keeps slot names distinct across templates, as in
            // row_20_slot3.
            slot.name = fmt::format("{}_slot{}", def.name, s);
            slot.kind = kinds[s];
            slot.slot = s;
            if (slot.kind == lower::TemplateSlotKind::rotation) {
                slot.rotation_min = -90;
                slot.rotation_max = 90;
            }
            def.slots.push_back(slot);
        }
        scene.templates.push_back(std::move(def));
    }
    return scene;
}

void BM_SceneHeaders(benchmark::State& state) {
    const auto components = static_cast<std::size_t>(state.range(0));
    const GeneratedScene scene = generated_scene(components);
    std::size_t text_bytes = 0;
    std::size_t symbols_defined = 0;
    for (auto _ : state) {
        // The three builders share one table within an iteration. It is made anew each time, so no
        // iteration meets names defined by the one before.
        codegen::SymbolTable symbols;
        auto binds = codegen::build_binds_header("bench", scene.binds, symbols);
        auto actions = codegen::build_actions_header("bench", "bench", 1, scene.actions, symbols);
        auto templates = codegen::build_templates_header("bench", "bench", scene.templates, symbols);
        if (!binds || !actions || !templates) {
            state.SkipWithError("the generated scene's headers were refused");
            return;
        }
        // Overwritten rather than summed, so the counter gives the size of one set of headers.
        text_bytes = binds->text().size() + actions->text().size() + templates->text().size();
        symbols_defined = symbols.size();
        benchmark::DoNotOptimize(text_bytes);
    }
    // A rate per component makes the two sizes comparable: if the cost is linear, 1000 and 5000
    // components report about the same figure.
    state.counters["components_per_second"] = benchmark::Counter(
        static_cast<double>(components) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["text_bytes"] = static_cast<double>(text_bytes);
    state.counters["symbols"] = static_cast<double>(symbols_defined);
}
BENCHMARK(BM_SceneHeaders)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
