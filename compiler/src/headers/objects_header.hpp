#pragma once
// The objects header "<scene>_objects.h": named access for device code to
// the runtime-retained components of one scene (keys, bind ids, property
// keys, property tables, configuration records, a typed inline API and the
// component directory the runtime searches by key).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "codegen/header.hpp"
#include "codegen/object_props.hpp"
#include "codegen/symbols.hpp"

namespace qenc::codegen {

// The list part of a grid or message-list record: the list record's field
// lines, indented by eight spaces, the items line only when there are items.
void write_list_config(HeaderLines& lines, const ListConfig& list, std::string_view scene, std::string_view name);

// The drawer edge as it stands in its constant: fully upper-cased.
std::string drawer_edge_name(std::string_view edge);

// The whole header text. First every name that reaches the C is checked
// (scene, components, property rows, drawer edges, chart series: plain
// ASCII letters, digits and "_"); then every macro and file-scope
// identifier is recorded in `symbols` with what generated it, so a symbol
// generated twice, here or by another header of the scene built against
// the same table, is an error naming both origins.
std::expected<HeaderLines, HeaderError> build_objects_header(std::string_view scene, std::string_view scene_label,
                                                             const std::map<std::string, std::uint16_t>& public_binds,
                                                             std::span<const ObjectProps> objects,
                                                             std::uint64_t dynamic_image_targets,
                                                             SymbolTable& symbols);

// Builds the header against a table of its own and writes it to `path`
// (parent folders made, the file replaced as a whole). Nothing is written
// when the text is refused.
std::expected<void, HeaderError> emit_objects_header(const std::filesystem::path& path, std::string_view scene,
                                                     std::string_view scene_label,
                                                     const std::map<std::string, std::uint16_t>& public_binds,
                                                     std::span<const ObjectProps> objects,
                                                     std::uint64_t dynamic_image_targets);

}  // namespace qenc::codegen
