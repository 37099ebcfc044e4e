// Registry lookups as the frontend and the lint make them: one field_for
// per field of every object, here once for every field of every kind
// (about 3000 lookups a round), and the same number of misses.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "widget/registry.hpp"

namespace {

using qenc::widget::FieldSpec;
using qenc::widget::WidgetSpec;

// Names copied out of the registry, so that a lookup compares bytes rather
// than finding its own pointers.
std::vector<std::pair<std::string, std::string>> every_field() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const WidgetSpec& kind : qenc::widget::registry()) {
        for (const FieldSpec* f : kind.all_fields()) out.emplace_back(std::string(kind.name), std::string(f->name));
    }
    return out;
}

void BM_FieldForEveryField(benchmark::State& state) {
    const auto lookups = every_field();
    for (auto _ : state) {
        for (const auto& [type, field] : lookups) benchmark::DoNotOptimize(qenc::widget::field_for(type, field));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lookups.size()));
}
BENCHMARK(BM_FieldForEveryField);

// Unknown field names on known kinds, and fields on an unknown kind.
void BM_FieldForMisses(benchmark::State& state) {
    auto lookups = every_field();
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        if (i % 2 == 0) lookups[i].second += "_x";
        else lookups[i].first += "_x";
    }
    for (auto _ : state) {
        for (const auto& [type, field] : lookups) benchmark::DoNotOptimize(qenc::widget::field_for(type, field));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lookups.size()));
}
BENCHMARK(BM_FieldForMisses);

}  // namespace
