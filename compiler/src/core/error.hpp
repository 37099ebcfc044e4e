#pragma once
// The shared error shape of every module: a kind the code can branch on, the
// display text users see, and an optional cause so the driver can print the
// "Caused by:" chain. Causes are type-erased to their display texts because
// only the driver reads them, and only to print.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qenc {

// One link of a cause chain.
struct ErrorCause {
    std::string message;
    std::shared_ptr<const ErrorCause> cause;
};

template <class K>
struct ModuleError {
    using Kind = K;

    Kind kind{};
    std::string message;
    std::shared_ptr<const ErrorCause> cause;

    ModuleError() = default;
    ModuleError(Kind k, std::string msg, std::shared_ptr<const ErrorCause> c = nullptr)
        : kind(k), message(std::move(msg)), cause(std::move(c)) {}

    const std::string& what() const noexcept { return message; }
};

// A module error of `kind` that hands `source`, an error of a lower layer, up
// unchanged: users see the source's own message and causes, and the source
// stays in `slot` for code that branches on it.
template <class E, class Source>
E passed_through(typename E::Kind kind, std::optional<Source> E::*slot, Source source) {
    E e(kind, source.message);
    if constexpr (requires { source.cause; }) e.cause = source.cause;
    e.*slot = std::move(source);
    return e;
}

// The one conversion of the two errors that lower layers hand up: a failed
// format-table lookup becomes kind Format, kept in `format`; a container,
// bundle or bundle-reading failure becomes kind Binary, kept in `binary`. A
// module error takes both by deriving from FromLowerLayers<itself>. Core
// knows neither type (the format library sits beside it, the binary module
// above it): they are deduced where a module converts.
template <class Self>
struct FromLowerLayers {
    template <class FormatError>
    static Self from_format(FormatError error) {
        return passed_through<Self>(Self::Kind::Format, &Self::format, std::move(error));
    }
    template <class BinaryError>
    static Self from_binary(BinaryError error) {
        return passed_through<Self>(Self::Kind::Binary, &Self::binary, std::move(error));
    }
};

// Turns any error that exposes `message` (and optionally `cause`) into a cause link.
template <class E>
std::shared_ptr<const ErrorCause> cause_of(const E& e) {
    if constexpr (requires { e.cause; }) {
        return std::make_shared<const ErrorCause>(ErrorCause{e.message, e.cause});
    } else if constexpr (requires { e.message(); }) {
        return std::make_shared<const ErrorCause>(ErrorCause{e.message(), nullptr});
    } else {
        return std::make_shared<const ErrorCause>(ErrorCause{std::string(e.message), nullptr});
    }
}

inline std::shared_ptr<const ErrorCause> cause_text(std::string message) {
    return std::make_shared<const ErrorCause>(ErrorCause{std::move(message), nullptr});
}

// The display texts of the causes below an error, outermost first.
inline std::vector<std::string> cause_chain(const std::shared_ptr<const ErrorCause>& first) {
    std::vector<std::string> out;
    for (const ErrorCause* c = first.get(); c != nullptr; c = c->cause.get()) out.push_back(c->message);
    return out;
}

}  // namespace qenc
