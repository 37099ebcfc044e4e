#pragma once
// Live previews for editors: one scene compiled into a bundle of its own
// (compile/preview, with the last good preview kept to answer a scene that
// stops compiling), or every changed screen of an open project
// (compile/previewProject).

#include <cstdint>
#include <expected>
#include <vector>

#include "daemon/service/protocol.hpp"
#include "daemon/service/service.hpp"
#include "json/json.hpp"
#include "scene/mod/build.hpp"

namespace qenc::daemon {

// The bundle of one build on its own: its scene binary, its compiled
// resources, its requirements.
std::expected<std::vector<std::uint8_t>, ServiceError> scene_output_set(const scene::BuildOutput& build);

std::expected<json::Value, ServiceError> handle_compile_preview(QenService& service, const json::Value& params);

std::expected<json::Value, ServiceError> handle_compile_preview_project(QenService& service,
                                                                        const json::Value& params);

}  // namespace qenc::daemon
