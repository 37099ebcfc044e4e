#pragma once
// Number helpers: every narrowing, saturating operation, float-to-integer
// conversion and named rounding goes through here, so that outputs stay
// byte-stable and nothing wraps or truncates silently.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace qenc::num {

// A value that does not fit the field it was meant for.
struct RangeError {
    std::string field;  // the field's name as the caller gave it
    std::string value;  // the offending value in decimal
    std::string type;   // "u8", "i16", "u32", ...

    std::string message() const { return fmt::format("{} value {} does not fit in {}", field, value, type); }
};

template <std::integral T>
constexpr std::string_view type_name() {
    if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "i8";
        else if constexpr (sizeof(T) == 2) return "i16";
        else if constexpr (sizeof(T) == 4) return "i32";
        else return "i64";
    } else {
        if constexpr (sizeof(T) == 1) return "u8";
        else if constexpr (sizeof(T) == 2) return "u16";
        else if constexpr (sizeof(T) == 4) return "u32";
        else return "u64";
    }
}

template <std::integral T, std::integral S>
constexpr bool fits(S v) noexcept {
    return std::in_range<T>(v);
}

// Narrowing to a field width: an error naming the field when the value does not fit.
template <std::integral T, std::integral S>
std::expected<T, RangeError> checked_narrow(S v, std::string_view field) {
    if (std::in_range<T>(v)) return static_cast<T>(v);
    return std::unexpected(RangeError{std::string(field), fmt::format("{}", v), std::string(type_name<T>())});
}

// Saturating arithmetic.
template <std::integral T>
constexpr T sat_add(T a, T b) noexcept {
    T r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    if constexpr (std::is_signed_v<T>) return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    else return std::numeric_limits<T>::max();
}

template <std::integral T>
constexpr T sat_sub(T a, T b) noexcept {
    T r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    if constexpr (std::is_signed_v<T>) return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    else return T{0};
}

template <std::integral T>
constexpr T sat_mul(T a, T b) noexcept {
    T r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    if constexpr (std::is_signed_v<T>)
        return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else return std::numeric_limits<T>::max();
}

// Float to integer: truncates toward zero, saturates at the type's range, NaN gives 0.
template <std::integral T, std::floating_point F>
constexpr T saturating_cast(F v) noexcept {
    if (std::isnan(v)) return T{0};
    // Compare in long double so the bounds of 64-bit types are exact.
    const long double x = static_cast<long double>(v);
    constexpr long double lo = static_cast<long double>(std::numeric_limits<T>::min());
    constexpr long double hi = static_cast<long double>(std::numeric_limits<T>::max());
    if (x <= lo) return std::numeric_limits<T>::min();
    if (x >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(x);
}

// Integer to integer: values outside T's range give its nearest bound.
template <std::integral T, std::integral F>
constexpr T saturating_cast(F v) noexcept {
    if (std::cmp_less(v, std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (std::cmp_greater(v, std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Named roundings of a float, each then saturated into T.
template <std::integral T, std::floating_point F>
constexpr T round_half_away(F v) noexcept { return saturating_cast<T>(std::round(v)); }
template <std::integral T, std::floating_point F>
constexpr T round_floor(F v) noexcept { return saturating_cast<T>(std::floor(v)); }
template <std::integral T, std::floating_point F>
constexpr T round_ceil(F v) noexcept { return saturating_cast<T>(std::ceil(v)); }
// Nearest integer, a tie going to the even neighbour; independent of the
// floating-point environment's rounding mode. Halving is exact, so
// round(v / 2) * 2 picks the even one of the two neighbours of a tie.
template <std::integral T, std::floating_point F>
constexpr T round_half_even(F v) noexcept {
    if (std::fabs(v - std::trunc(v)) != F(0.5)) return saturating_cast<T>(std::round(v));
    return saturating_cast<T>(std::round(v / 2) * 2);
}

__extension__ using u128 = unsigned __int128;

namespace detail {
template <class U>
constexpr U div_round_half_even(U n, U d) noexcept {
    const U q = n / d, r = n % d;
    // Compare twice the remainder with the divisor without overflowing.
    if (r > d - r) return q + 1;
    if (r == d - r && (q & 1u) != 0) return q + 1;
    return q;
}
}  // namespace detail

// Integer division of non-negative values, rounding half to even.
constexpr std::uint64_t div_round_half_even(std::uint64_t n, std::uint64_t d) noexcept {
    return detail::div_round_half_even(n, d);
}
// The same for a product of two 64-bit values.
constexpr u128 div_round_half_even_wide(u128 n, u128 d) noexcept { return detail::div_round_half_even(n, d); }

// Ceiling division of non-negative values.
constexpr std::uint64_t div_ceil(std::uint64_t n, std::uint64_t d) noexcept { return n / d + (n % d != 0 ? 1 : 0); }

// Product of two 8-bit fractions, rounded: (a*b + 127) / 255.
constexpr std::uint8_t mul8(std::uint32_t a, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>((a * b + 127u) / 255u);
}

// Rounds up to a multiple of `align` (align > 0); saturates, so a value that
// cannot be aligned fails the later checked narrowing instead of wrapping.
constexpr std::uint64_t align_up(std::uint64_t v, std::uint64_t align) noexcept {
    const std::uint64_t r = v % align;
    return r == 0 ? v : sat_add<std::uint64_t>(v, align - r);
}

// The shortest decimal text that reads back to the same double, written
// without an exponent and without a decimal point when the value is whole
// (320.0 gives "320", 0.5 gives "0.5", 1e-7 gives "0.0000001").
// Non-finite values give "NaN", "inf" or "-inf".
std::string shortest_decimal(double value);

}  // namespace qenc::num
