// The benchmarks run under the driver's memory policy, so what they measure
// is what a build costs.

#include <benchmark/benchmark.h>

#include "core/allocator.hpp"

int main(int argc, char** argv) {
    qenc::allocator::keep_freed_blocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
