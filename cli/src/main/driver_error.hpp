#pragma once
// The driver's error value: the message the entry prints after "Error: " and
// an optional chain of causes printed under "Caused by:".

#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "core/error.hpp"

namespace qenc::cli {

struct DriverError {
    std::string message;
    std::shared_ptr<const ErrorCause> cause;

    // From an I/O failure: the operating system's text, nothing added.
    static DriverError from_io(std::error_code code) { return DriverError{code.message(), nullptr}; }

    // A module error as it is, causes included.
    template <class E>
    static DriverError from_error(const E& error) {
        if constexpr (requires { error.cause; })
            return DriverError{error.message, error.cause};
        else
            return DriverError{std::string(error.message), nullptr};
    }

    // A message of the driver's with `inner` (and its causes) beneath it.
    template <class E>
    static DriverError with_cause(std::string message, const E& inner) {
        return DriverError{std::move(message), cause_of(inner)};
    }
};

// The conversions below keep only display texts; the converted error's
// causes are dropped.
inline DriverError error_from_message(std::string message) { return DriverError{std::move(message), nullptr}; }

template <class E>
DriverError boxed_error_message(const E& error) {
    if constexpr (requires { error.message(); })
        return DriverError{std::string(error.message()), nullptr};
    else
        return DriverError{std::string(error.message), nullptr};
}

// A target profile error, by its display text.
template <class ProfileError>
DriverError profile_error_message(const ProfileError& error) {
    return boxed_error_message(error);
}

// A module error as the driver's failure.
template <class E>
std::unexpected<DriverError> failed(const E& error) {
    return std::unexpected(DriverError::from_error(error));
}

// A module result with its error as the driver's.
template <class T, class E>
std::expected<T, DriverError> or_driver_error(std::expected<T, E> value) {
    if (!value) return failed(value.error());
    return std::move(*value);
}

}  // namespace qenc::cli
