#pragma once
// The service methods that compile or pack bundles from files on disk:
// compile/pack (scene documents compiled and linked, or member files
// packed) and compile/build (a bundle and its API description written into
// a folder).

#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "daemon/service/deliver.hpp"
#include "daemon/service/protocol.hpp"
#include "json/json.hpp"

namespace qenc::daemon {

// "scenes" must be an array of texts: "missing field: scenes" when it is
// not an array, "missing field: scenes[]" at the first element that is not
// a text.
std::expected<std::vector<std::filesystem::path>, ServiceError> scene_paths_param(const json::Value& params);

// An output file ("output" of compile/pack, the files compile/build writes
// into its folder) that is one of the service's own streams (standard
// input, output or error, or a descriptor it streams bundles to) is refused
// with an Io error, as is one that would replace an input. The null device
// is a sink, none of the service's streams even when one of them is it too.
std::expected<json::Value, ServiceError> handle_compile_pack(const json::Value& params, StreamTargets& streams);

std::expected<json::Value, ServiceError> handle_compile_build(const json::Value& params, const StreamTargets& streams);

}  // namespace qenc::daemon
