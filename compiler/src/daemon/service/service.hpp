#pragma once
// The editor service: the state kept from one request to the next and the
// dispatch of a request to its method.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "daemon/service/deliver.hpp"
#include "daemon/service/protocol.hpp"
#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"

namespace qenc::daemon {

// One opened project: the screen texts last received and the screens whose
// text was new or different when it arrived.
struct ProjectState {
    std::map<std::filesystem::path, std::string, paths::Less> screens;
    std::set<std::filesystem::path, paths::Less> dirty;
};

class QenService {
public:
    QenService() = default;
    QenService(const QenService&) = default;
    QenService(QenService&&) = default;
    QenService& operator=(const QenService&) = default;
    QenService& operator=(QenService&&) = default;
    virtual ~QenService() = default;

    // Notification lines waiting to be written after the current reply.
    std::vector<Response> notifications;
    // The last preview delivered inline and its bundle API document.
    std::optional<std::string> last_preview_base64;
    std::optional<json::Value> last_preview_api;
    // Opened projects by canonical root, watched scenes by canonical path
    // with the diagnostics last reported for each.
    std::map<std::filesystem::path, ProjectState, paths::Less> projects;
    std::map<std::filesystem::path, std::vector<diagnostics::Diagnostic>, paths::Less> watched;
    bool shutdown = false;
    // Where bundles may be streamed: set from the descriptors open at start.
    StreamTargets streams;

    // Decodes one line and answers it; never fails: every failure is a reply
    // with ok false (id null when the line did not decode). A request whose
    // handling throws (memory exhausted, for one) is answered with an error
    // naming its method, and the service keeps its state.
    Response handle_json_line(std::string_view line);

    // Runs the method the request names. Virtual so that a test can make a
    // method fail in the ways none of them does on demand (memory exhausted).
    virtual std::expected<json::Value, ServiceError> handle(Request request);

    // Empties the notification queue.
    std::vector<Response> take_notifications();
};

}  // namespace qenc::daemon
