/*
 * Times qenc::crc32::of over buffers of 64 bytes, 4 KiB and 1 MiB, filled before the loop with a
 * repeatable byte pattern, and reports bytes per second.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/crc32.hpp"

namespace {

void BM_Crc32(benchmark::State& state) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 17);
    for (auto _ : state) benchmark::DoNotOptimize(qenc::crc32::of(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
