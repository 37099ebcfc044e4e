#pragma once
// Diagnostics for editors: a scene linted on request (pull), watched scenes
// re-linted when their held text changes, with a notification only when the
// problems differ from those last reported.

#include <expected>
#include <filesystem>

#include "daemon/service/protocol.hpp"
#include "daemon/service/service.hpp"

namespace qenc::daemon {

std::expected<json::Value, ServiceError> pull_diagnostics(const json::Value& params);
std::expected<json::Value, ServiceError> watch_diagnostics(QenService& service, const json::Value& params);
std::expected<json::Value, ServiceError> unwatch_diagnostics(QenService& service, const json::Value& params);

// After the held text of `path` (canonical) changed: when the path is
// watched, lints it again and queues one notification if the problems
// differ (code, severity, message, JSON path) from those last reported.
void notify_watched_diagnostics(QenService& service, const std::filesystem::path& path);

}  // namespace qenc::daemon
