#pragma once
// Module errors built from one table per module: the message format of each
// kind is a row of a constexpr table in the kind's declaration order, and
// one builder formats the row with a factory's arguments and fills the
// payload fields. A module that names its kinds (in tests and debug output)
// uses named rows, which hold the kind's variant name beside its format. The
// row is chosen at compile time, so fmt checks each format against the
// arguments a factory hands it.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qenc {

template <class Kind>
struct ErrorRow {
    Kind kind;
    std::string_view format;  // empty for kinds whose text comes whole from elsewhere
};

template <class Kind>
struct NamedErrorRow {
    Kind kind;
    std::string_view name;  // the variant name
    std::string_view format;
};

// Whether row i describes kind i, so a lookup by kind finds its own row.
template <class Row, std::size_t N>
consteval bool rows_in_kind_order(const std::array<Row, N>& rows) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(rows[i].kind) != i) return false;
    return true;
}

// An error whose message is set; `with` fills one payload field at a time.
template <class E>
struct ErrorBuilder {
    E error;

    template <class Member, class Value>
    ErrorBuilder&& with(Member member, Value&& value) && {
        error.*member = std::forward<Value>(value);
        return std::move(*this);
    }

    operator E() && { return std::move(error); }
};

// The factories' builder over `Rows`, the table of error type E.
template <class E, const auto& Rows>
struct ErrorTable {
    static_assert(rows_in_kind_order(Rows), "error rows must follow the kinds' declaration order");

    template <typename E::Kind K, class... Args>
    static ErrorBuilder<E> make(const Args&... args) {
        static constexpr std::string_view format = Rows[static_cast<std::size_t>(K)].format;
        static_assert(!format.empty(), "this kind has no message format");
        return ErrorBuilder<E>{E(K, fmt::format(format, args...))};
    }

    static constexpr std::string_view name(typename E::Kind kind) noexcept
        requires requires { Rows[0].name; }
    {
        const auto i = static_cast<std::size_t>(kind);
        return i < Rows.size() ? Rows[i].name : std::string_view("Unknown");
    }
};

}  // namespace qenc
