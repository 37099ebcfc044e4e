/*
 * Answers a request line by decoding it, finding its method by name in one handler table and
 * wrapping the outcome in a Response. A handler gets the service and the params and returns a JSON
 * value or a ServiceError. The project handlers share the service's map of projects, keyed by
 * canonical root, so they must canonicalize a root in the same way before looking it up. The table
 * is compared with METHODS at compile time. Standard exceptions thrown by decoding or by a handler
 * end in handle_json_line as an error reply.
 */
#include "daemon/service/service.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/agent/cards.hpp"
#include "daemon/agent/doctor.hpp"
#include "core/files.hpp"
#include "daemon/methods.hpp"
#include "daemon/service/compile.hpp"
#include "daemon/service/diagnostics.hpp"
#include "daemon/service/params.hpp"
#include "daemon/service/preview.hpp"
#include "format/spec.hpp"
#include "schema/authoring_schema.hpp"

namespace qenc::daemon {

namespace {

using Result = std::expected<json::Value, ServiceError>;

// Loads the built-in spec on each call and reports the magic of four families. The keys are the
// names clients see and need not match the constants: "qenb" is the bundle family.
Result format_get() {
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    json::Value families = json::Value::object();
    families["qenb"] = spec.family(format::kFamilyBundle).magic;
    families["qfb"] = spec.family(format::kFamilyQfb).magic;
    families["qrb"] = spec.family(format::kFamilyQrb).magic;
    families["qsb"] = spec.family(format::kFamilyQsb).magic;
    json::Value result = json::Value::object();
    result["families"] = std::move(families);
    result["schemaVersion"] = spec.schema_version;
    return result;
}

// protocolVersion, then schemaVersion: absent passes, a non-negative integer
// must equal the supported version, anything else is a missing field.
std::optional<ServiceError> check_version(const json::Value& params, std::string_view name, std::uint64_t supported,
                                          ServiceError (*unsupported)(std::uint64_t)) {
    // The refusal is built by the function passed in, so one check serves both versions. With 2
    // supported, 3 is refused as unsupported, while the text "2" is refused as a missing field.
    const json::Value* value = json::member(params, name);
    if (value == nullptr) return std::nullopt;
    const auto number = json::as_u64(*value);
    if (!number) return ServiceError::missing_field(name);
    if (*number != supported) return unsupported(*number);
    return std::nullopt;
}

Result schema_get(const json::Value& params) {
    // The protocol is checked first, so a request with both versions wrong hears only about the
    // protocol.
    if (auto refused = check_version(params, "protocolVersion", 1, &ServiceError::unsupported_protocol_version))
        return std::unexpected(std::move(*refused));
    if (auto refused = check_version(params, "schemaVersion", 2, &ServiceError::unsupported_schema_version))
        return std::unexpected(std::move(*refused));
    return schema::emit_authoring_schema();
}

Result cards_get(const json::Value& params) {
    const auto widget = optional_str_param(params, "widget");
    // Without a widget the cards are requested with nullopt. A failure's text reaches the reply
    // unchanged, as a Message error.
    auto document = agent::cards_document(widget ? std::optional<std::string_view>(*widget) : std::nullopt);
    if (!document) return std::unexpected(ServiceError::text(std::move(document.error())));
    return std::move(*document);
}

// A present key wins over its older alias even when it is not text.
std::optional<std::filesystem::path> path_param(const json::Value& params, std::string_view key,
                                                std::string_view alias) {
    // {"project": 5, "root": "/a"} therefore gives no path at all; the alias is read only when the
    // key is absent.
    if (const json::Value* value = json::member(params, key)) {
        if (value->is_string()) return std::filesystem::path(value->get<std::string>());
        return std::nullopt;
    }
    if (auto text = optional_str_param(params, alias)) return std::filesystem::path(*text);
    return std::nullopt;
}

// Neither path is required: a missing or non-text one reaches the doctor as nullopt and does not
// fail the request here.
Result doctor_get(const json::Value& params) {
    return agent::doctor_document_with_build(path_param(params, "project", "root"),
                                             path_param(params, "build", "buildDir"));
}

json::Value object_with(std::string_view key, json::Value value) {
    json::Value result = json::Value::object();
    result[std::string(key)] = std::move(value);
    return result;
}

Result project_open(QenService& service, const json::Value& params) {
    auto root = required_str_param(params, "root");
    if (!root) return std::unexpected(std::move(root.error()));
    // try_emplace leaves an existing entry alone, so opening a project again keeps its screens and
    // its dirty set.
    service.projects.try_emplace(canonical_path(*root));
    return object_with("opened", true);
}

// Reads all three params before touching any state, so a refused request leaves no empty project
// behind. A root that was never opened is opened by the first update.
Result project_update_screen(QenService& service, const json::Value& params) {
    auto root = required_str_param(params, "root");
    if (!root) return std::unexpected(std::move(root.error()));
    auto path = required_str_param(params, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    auto text = required_str_param(params, "text");
    if (!text) return std::unexpected(std::move(text.error()));
    ProjectState& project = service.projects[canonical_path(*root)];
    const std::filesystem::path screen = canonical_path(*path);
    const auto held = project.screens.find(screen);
    // Must be worked out before insert_or_assign, which overwrites the held text and takes the new
    // one. Sending "a", "a", "b" for a new screen gives true, false, true.
    const bool changed = held == project.screens.end() || held->second != *text;
    project.screens.insert_or_assign(screen, std::move(*text));
    // Resending the same text neither marks the screen nor triggers a notification. A screen that
    // returns to an earlier text stays dirty, since this handler only adds to the set.
    if (changed) {
        project.dirty.insert(screen);
        notify_watched_diagnostics(service, screen);
    }
    json::Value result = json::Value::object();
    result["changed"] = changed;
    result["updated"] = true;
    return result;
}

// Uses find and not operator[], so asking about an unknown root answers an empty list without
// creating a project. Reading the list does not clear it.
Result project_dirty_screens(QenService& service, const json::Value& params) {
    auto root = required_str_param(params, "root");
    if (!root) return std::unexpected(std::move(root.error()));
    json::Value screens = json::Value::array();
    if (const auto found = service.projects.find(canonical_path(*root)); found != service.projects.end()) {
        for (const std::filesystem::path& screen : found->second.dirty) screens.push_back(files::display_path(screen));
    }
    return object_with("screens", std::move(screens));
}

// What answers each method of the table the service lists to clients.
struct MethodHandler {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they adapt
    // functions that take fewer or reordered arguments.
    Result (*handle)(QenService& service, const json::Value& params);
};

// Entries must stand in the order of METHODS, which also fixes the size. A new method needs its
// row at the same index in both, or the assertion below stops the build.
constexpr std::array<MethodHandler, METHODS.size()> kHandlers{{
    {"format/get", [](QenService&, const json::Value&) { return format_get(); }},
    {"project/open", &project_open},
    {"project/updateScreen", &project_update_screen},
    {"project/dirtyScreens", &project_dirty_screens},
    {"diagnostics/pull", [](QenService&, const json::Value& params) { return pull_diagnostics(params); }},
    {"diagnostics/watch", &watch_diagnostics},
    {"diagnostics/unwatch", &unwatch_diagnostics},
    {"compile/pack", [](QenService& service, const json::Value& params) {
         return handle_compile_pack(params, service.streams);
     }},
    {"compile/preview", &handle_compile_preview},
    {"compile/previewProject", &handle_compile_preview_project},
    {"compile/build", [](QenService& service, const json::Value& params) {
         return handle_compile_build(params, service.streams);
     }},
    {"cards/get", [](QenService&, const json::Value& params) { return cards_get(params); }},
    {"doctor/get", [](QenService&, const json::Value& params) { return doctor_get(params); }},
    {"schema/get", [](QenService&, const json::Value& params) { return schema_get(params); }},
    {"lifecycle/ping", [](QenService&, const json::Value&) { return Result(object_with("status", "ok")); }},
    {"lifecycle/shutdown", [](QenService& service, const json::Value&) {
         // Only raises the flag; the request still gets its normal reply.
         service.shutdown = true;
         return Result(object_with("shutdown", true));
     }},
}};

// Every method listed to clients has its handler, in the listed order.
constexpr bool handlers_follow_methods() {
    for (std::size_t i = 0; i < METHODS.size(); ++i) {
        if (kHandlers[i].name != METHODS[i]) return false;
    }
    return true;
}
static_assert(handlers_follow_methods());

}  // namespace

// The reply starts with ok false and no id, so a line that does not decode only needs its error
// text filled in.
Response QenService::handle_json_line(std::string_view line) {
    Response reply;
    // What the line was doing when it failed unexpectedly, for the reply.
    std::string doing = "reading the request";
    // bad_alloc derives from std::exception, so its catch has to come first.
    try {
        auto request = decode_request(line);
        if (!request) {
            reply.error = std::move(request.error());
            return reply;
        }
        // The id and the method name are copied out before the request is moved into handle, so
        // the catch blocks can still answer under the right id and name what was running.
        reply.id = request->id;
        doing = fmt::format("handling {}", request->method);
        auto result = handle(std::move(*request));
        if (result) {
            reply.ok = true;
            reply.result = std::move(*result);
        } else {
            reply.error = std::move(result.error().message);
        }
    } catch (const std::bad_alloc&) {
        // The request's own memory is released by now; the service, its
        // projects and its watches stay as they were, so it answers and goes
        // on (the loop gives back the memory the request reached).
        reply.ok = false;
        // Clears what the try block may already have stored, so that a failed reply never carries
        // a result beside its error.
        reply.result.reset();
        reply.error = fmt::format("out of memory while {}", doing);
    } catch (const std::exception& e) {
        reply.ok = false;
        reply.result.reset();
        reply.error = fmt::format("internal error while {}: {}", doing, e.what());
    }
    return reply;
}

// The queue is left empty, so a second call returns nothing until a handler queues more.
std::vector<Response> QenService::take_notifications() { return std::exchange(notifications, {}); }

std::expected<json::Value, ServiceError> QenService::handle(Request request) {
    // The name must match exactly. An unknown method returns before any service state is touched.
    const auto handler = std::ranges::find(kHandlers, request.method, &MethodHandler::name);
    if (handler == kHandlers.end()) return std::unexpected(ServiceError::unsupported_method(request.method));
    // Emptied before each handler runs, so that entries left by an earlier request do not carry
    // over into this one.
    streams.spoiled.clear();
    // The request is owned by this call, so handlers may refer to its params only until they
    // return.
    return handler->handle(*this, request.params);
}

}  // namespace qenc::daemon
