#pragma once
// The sticky capacity error of a per-scene context: a slot, id, index,
// count or offset that outgrows its fixed-width field does not wrap; the
// first such overflow is kept and the driver reports it before its error
// gate. Shared by the lowering context and the resource state.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/num.hpp"
#include "lowering/context/error.hpp"

namespace qenc::context {

class CapacityLimit {
public:
    // The first field that outgrew its width, if any.
    const std::optional<ContextError>& capacity_error() const noexcept { return capacity_error_; }

    // `value` in T, or nothing after keeping "{what} must fit in {bits} bits"
    // as the capacity error when it is the first overflow.
    template <std::integral T, std::integral S>
    std::optional<T> narrow(S value, std::string_view what) {
        if (auto narrowed = num::checked_narrow<T>(value, what)) return *narrowed;
        note_capacity(what, static_cast<std::uint8_t>(8 * sizeof(T)));
        return std::nullopt;
    }

protected:
    void note_capacity(std::string_view what, std::uint8_t bits);

private:
    std::optional<ContextError> capacity_error_;
};

}  // namespace qenc::context
