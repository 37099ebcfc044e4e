#pragma once
// The API description of compiled scenes for tools and agents: per scene its
// identity, its public objects with their generated C helper names, the
// operations and settable properties of each, its public binds and
// callbacks; the bundle variant adds the bundle's bytes as an artifact.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codegen/object_props.hpp"
#include "json/json.hpp"
#include "scene/mod/build.hpp"

namespace qenc::agent {

// One object's entry; `public_binds` decides which image is a canvas.
json::Value object_api(std::string_view stem, const codegen::ObjectProps& object,
                       const std::map<std::string, std::uint16_t>& public_binds);
// One scene's entry: its public objects in byte order of their names.
json::Value scene_api(const scene::BuildOutput& build);
// The document over `builds` in order, with `artifact` when given.
json::Value scene_api_document(std::span<const scene::BuildOutput> builds,
                               const std::optional<json::Value>& artifact = std::nullopt);
// The document with the bundle's kind, CRC-32 and size as its artifact.
json::Value bundle_api_document(std::span<const scene::BuildOutput> builds, std::span<const std::uint8_t> bundle);

// Pretty JSON and one line feed: the text of every document file.
std::string json_document_text(const json::Value& value);

}  // namespace qenc::agent
