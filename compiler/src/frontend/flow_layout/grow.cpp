#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "core/num.hpp"
#include "frontend/flow_layout/flow_layout.hpp"

namespace qenc::flow_layout {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

__extension__ using u128 = unsigned __int128;

bool at_maximum(const LayoutChild& r) { return r.main_bounds && r.main_size >= r.main_bounds->max; }

// floor(remaining × grow ÷ weights). Both factors are below 2^63, so the
// unsigned 128-bit product cannot overflow; a quotient above the i64 range
// (impossible while grow <= weights) would count as the largest i64.
std::int64_t proportional_share(std::int64_t remaining, std::int64_t grow, u128 weights) {
    const u128 product =
        static_cast<u128>(remaining) * static_cast<u128>(grow);
    const u128 share = product / weights;
    return share > static_cast<u128>(kMax) ? kMax : static_cast<std::int64_t>(share);
}

std::int64_t growing_total(std::span<const LayoutChild> records) {
    std::int64_t total = 0;
    for (const LayoutChild& r : records) {
        if (r.grow >= 1) total = num::sat_add(total, r.main_size);
    }
    return total;
}

}  // namespace

std::int64_t distribute_grow(std::span<LayoutChild> records, std::int64_t available) {
    std::int64_t base = 0;
    for (LayoutChild& r : records) {
        if (r.grow < 1) continue;
        r.main_size = r.main_bounds ? r.main_bounds->min : 0;
        base = num::sat_add(base, r.main_size);
    }
    if (base > available) return base;

    // The records still able to grow: every growing record in the first
    // round, afterwards those below their maximum. A record changes only
    // when the round visits it, so testing it at the visit is the same as
    // listing the active records when the round begins.
    bool first_round = true;
    const auto active = [&first_round](const LayoutChild& r) {
        return r.grow >= 1 && (first_round || !at_maximum(r));
    };

    std::int64_t remaining = num::sat_sub(available, base);
    while (remaining > 0) {
        // At most one 2^63 weight per record: the unsigned 128-bit sum cannot overflow.
        u128 weights = 0;
        for (const LayoutChild& r : records) {
            if (active(r)) weights += static_cast<u128>(r.grow);
        }
        if (weights == 0) break;

        std::int64_t given = 0;
        for (LayoutChild& r : records) {
            if (!active(r)) continue;
            std::int64_t share = proportional_share(remaining, r.grow, weights);
            if (r.main_bounds) share = std::min(share, num::sat_sub(r.main_bounds->max, r.main_size));
            if (share < 1) continue;
            r.main_size = num::sat_add(r.main_size, share);
            given = num::sat_add(given, share);
        }
        if (given == 0) {
            // Every share rounded down to nothing: single pixels in record order.
            for (LayoutChild& r : records) {
                if (given >= remaining) break;
                if (!active(r) || at_maximum(r)) continue;
                r.main_size = num::sat_add(r.main_size, std::int64_t{1});
                ++given;
            }
            if (given == 0) break;
        }
        remaining = num::sat_sub(remaining, given);
        first_round = false;
    }
    return growing_total(records);
}

}  // namespace qenc::flow_layout
