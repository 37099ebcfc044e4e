#pragma once
// The actions header "{scene}_actions.h": identifiers of the scene's call
// actions, an action enum, a typed call-event record with its decoder, one
// test function per action and, when the application defines
// QEN_GENERATE_WEAK_EVENT_HANDLERS, weakly linked handlers with a dispatcher.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "codegen/header.hpp"
#include "codegen/symbols.hpp"

namespace qenc::codegen {

// The banner, "#define QEN_ACT_ID_{macro name} {id}" per call action in the
// byte order of the callback names, and with at least one action the rest
// of the header. `scene` forms the C prefix "qen_{scene}" and must be a
// plain name, as must every callback name (they go unchanged into function
// names); every generated macro and identifier is recorded in `symbols`.
std::expected<HeaderLines, HeaderError> build_actions_header(std::string_view scene, std::string_view scene_label,
                                                             std::uint16_t scene_id,
                                                             const std::map<std::string, std::uint16_t>& call_actions,
                                                             SymbolTable& symbols);

// Builds the header against a table of its own and writes it to `path`.
std::expected<void, HeaderError> emit_actions_header(const std::filesystem::path& path, std::string_view scene,
                                                     std::string_view scene_label, std::uint16_t scene_id,
                                                     const std::map<std::string, std::uint16_t>& call_actions);

}  // namespace qenc::codegen
