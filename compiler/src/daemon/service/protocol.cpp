/*
 * Turns one input line into a Request and a Response into one line of JSON, and makes the service
 * errors whose text needs an argument. decode_request parses the line while collecting the byte
 * span of each top-level value, then accepts either an object with named fields or an array
 * holding the same fields by position. The spans matter only for errors: problems found after
 * parsing are placed through them or through the end of the document.
 */
#include "daemon/service/protocol.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error_table.hpp"

namespace qenc::daemon {

namespace {

// Handed to the parser as its unique top-level keys. Another key in the object is not refused by
// decode_request, which looks up only these three.
constexpr std::array<std::string_view, 3> kRequestFields{"id", "method", "params"};

using SK = ServiceErrorKind;

// Io, Json, Format, Binary and Message carry their text whole.
constexpr std::array<ErrorRow<SK>, 9> kServiceErrorRows{{
    {SK::Io, ""},
    {SK::Json, ""},
    {SK::Format, ""},
    {SK::Binary, ""},
    {SK::MissingField, "missing field: {}"},
    {SK::UnsupportedProtocolVersion, "unsupported schema protocol version: {}"},
    {SK::UnsupportedSchemaVersion, "unsupported authoring schema version: {}"},
    {SK::UnsupportedMethod, "unsupported method: {}"},
    {SK::Message, ""},
}};

using ServiceErrors = ErrorTable<ServiceError, kServiceErrorRows>;

// Goes through the reader's own error type, so that a problem found after parsing ends in a
// position just as a syntax error does. The offset counts bytes from the start of the line.
std::string at(std::string_view line, std::size_t offset, std::string problem) {
    return json::error_at(line, offset, std::move(problem)).message();
}

// Where reading the document ended: its last byte before trailing blanks.
std::size_t document_end(std::string_view line) {
    // The result is one past the last non-blank byte: {"id":1} followed by two spaces gives 8, and
    // a line of blanks gives 0.
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    return end;
}

// A method that is not text is named the way the reader names values.
std::expected<std::string, std::string> method_text(std::string_view line, const json::Value& value,
                                                    std::size_t end) {
    // The caller passes the end of the method's own value, so the position points there and not at
    // the end of the line.
    if (value.is_string()) return value.get<std::string>();
    return std::unexpected(at(line, end, fmt::format("invalid type: {}, expected a string", json::describe_value(value))));
}

}  // namespace

ServiceError ServiceError::missing_field(std::string_view name) {
    return ServiceErrors::make<SK::MissingField>(name);
}
ServiceError ServiceError::unsupported_protocol_version(std::uint64_t version) {
    return ServiceErrors::make<SK::UnsupportedProtocolVersion>(version);
}
ServiceError ServiceError::unsupported_schema_version(std::uint64_t version) {
    return ServiceErrors::make<SK::UnsupportedSchemaVersion>(version);
}
ServiceError ServiceError::unsupported_method(std::string_view method) {
    return ServiceErrors::make<SK::UnsupportedMethod>(method);
}

std::expected<Request, std::string> decode_request(std::string_view line) {
    // Filled by the parser in document order; the array branch below indexes it by element.
    std::vector<json::TopLevelSpan> spans;
    json::ReadOptions options;
    options.unique_top_level_keys = kRequestFields;
    options.top_level_spans = &spans;
    auto document = json::parse(line, options);
    if (!document) return std::unexpected(document.error().message());

    const std::size_t end = document_end(line);
    Request request;
    if (document->is_object()) {
        std::optional<std::size_t> method_end;
        // The span gives only the position; the value is read from the document. Finding no span
        // is also how a missing method is noticed.
        for (const json::TopLevelSpan& span : spans) {
            if (span.key == "method") method_end = span.value_end;
        }
        if (!method_end) return std::unexpected(at(line, end, "missing field `method`"));
        auto method = method_text(line, document->at("method"), *method_end);
        if (!method) return std::unexpected(method.error());
        request.method = std::move(*method);
        if (const json::Value* id = json::member(*document, "id"); id != nullptr && !id->is_null()) request.id = *id;
        if (const json::Value* params = json::member(*document, "params"); params != nullptr)
            request.params = *params;
        return request;
    }
    if (document->is_array()) {
        auto& items = document->get_ref<json::Value::array_t&>();
        if (items.size() < 2) {
            return std::unexpected(
                at(line, end, fmt::format("invalid length {}, expected struct Request with 3 elements", items.size())));
        }
        // The first surplus element is spans[3]. In [1,"a",{},7] it begins at byte 10, so the
        // error is placed at offset 11.
        if (items.size() > 3) return std::unexpected(at(line, spans[3].value_begin + 1, "trailing characters"));
        if (!items[0].is_null()) request.id = items[0];
        auto method = method_text(line, items[1], spans[1].value_end);
        if (!method) return std::unexpected(method.error());
        request.method = std::move(*method);
        // With two elements the params stay null, as for an object without that key.
        if (items.size() == 3) request.params = std::move(items[2]);
        return request;
    }
    return std::unexpected(
        at(line, end, fmt::format("invalid type: {}, expected struct Request", json::describe_value(*document))));
}

// Appends to whatever out already holds. A ping with id 7 becomes
// {"id":7,"ok":true,"result":{"status":"ok"}}.
void Response::serialize(std::string& out) const {
    out.append("{\"id\":");
    if (id) json::write_compact(out, *id);
    else out.append("null");
    if (method) {
        out.append(",\"method\":");
        json::write_string(out, *method);
    }
    out.append(ok ? ",\"ok\":true" : ",\"ok\":false");
    if (result) {
        out.append(",\"result\":");
        json::write_compact(out, *result);
    }
    if (error) {
        out.append(",\"error\":");
        json::write_string(out, *error);
    }
    out.push_back('}');
}

}  // namespace qenc::daemon
