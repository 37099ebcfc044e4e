#pragma once
// Bounds on the peak memory of a piece of work, for tests of encoders,
// decoders and builds. Under ctest each test suite is a process of its own,
// and the figure is the growth over the resident set just before the work
// (after free heap pages went back), so what earlier cases of the suite
// leave resident does not count.

#include <gtest/gtest.h>

#include <functional>

#include "support/peak_memory_probe.hpp"

namespace qenc::test {

// Runs `run` and, where peaks can be measured, expects it to grow the
// resident set by less than `limit_kib`. The run happens in any case, so
// what a test checks of its outcome holds under sanitizers too.
inline void expect_peak_below(long limit_kib, const std::function<void()>& run) {
    const std::optional<long> peak = peak_growth_kib(run);
    if (!kPeakMemoryUnreliable && peak) {
        EXPECT_LT(*peak, limit_kib) << "peak resident growth in KiB";
    }
}

}  // namespace qenc::test
