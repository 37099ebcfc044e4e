#pragma once
// The editor service's line protocol: one request per input line, one reply
// line for it, then the notifications it queued. Requests are decoded with
// the reader's exact messages and positions; replies are written field by
// field, values compact with keys in byte order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "json/json.hpp"

namespace qenc::daemon {

// One decoded request line.
struct Request {
    std::optional<json::Value> id;  // absent and null both mean none
    std::string method;
    json::Value params;             // null when absent
};

// One reply or notification line. A reply carries a result or an error,
// never a method; a notification carries a method and a result.
struct Response {
    std::optional<json::Value> id;
    std::optional<std::string> method;
    bool ok = false;
    std::optional<json::Value> result;
    std::optional<std::string> error;

    // {"id":..,"method":..,"ok":..,"result":..,"error":..} with the absent
    // optional fields left out (the id is written as null), no whitespace,
    // no line end.
    void serialize(std::string& out) const;
};

enum class ServiceErrorKind {
    Io,
    Json,
    Format,
    Binary,
    MissingField,
    UnsupportedProtocolVersion,
    UnsupportedSchemaVersion,
    UnsupportedMethod,
    Message,
};

// The error of a service method; `message` is the text the reply carries.
struct ServiceError : ModuleError<ServiceErrorKind> {
    using ModuleError::ModuleError;

    static ServiceError io(std::string os_text) { return {ServiceErrorKind::Io, std::move(os_text)}; }
    static ServiceError json(std::string text) { return {ServiceErrorKind::Json, std::move(text)}; }
    static ServiceError format(std::string text) { return {ServiceErrorKind::Format, std::move(text)}; }
    static ServiceError binary(std::string text) { return {ServiceErrorKind::Binary, std::move(text)}; }
    static ServiceError missing_field(std::string_view name);
    static ServiceError unsupported_protocol_version(std::uint64_t version);
    static ServiceError unsupported_schema_version(std::uint64_t version);
    static ServiceError unsupported_method(std::string_view method);
    static ServiceError text(std::string text) { return {ServiceErrorKind::Message, std::move(text)}; }
};

// Decodes one line (line end already removed). The error is the reader's
// text "{problem} at line {line} column {column}".
std::expected<Request, std::string> decode_request(std::string_view line);

}  // namespace qenc::daemon
