#pragma once
// The binds header "{scene}_binds.h": one numeric constant per public bind
// of a scene, so that application code names binds instead of numbers.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "codegen/header.hpp"
#include "codegen/symbols.hpp"

namespace qenc::codegen {

// The banner, then "#define QEN_BIND_{macro name} {id}" per bind in the
// byte order of the names, and one empty line after the last define. Every
// define is recorded in `symbols`; bind names need no check of their own,
// since only their macro form reaches the C.
std::expected<HeaderLines, HeaderError> build_binds_header(std::string_view scene_label,
                                                           const std::map<std::string, std::uint16_t>& public_binds,
                                                           SymbolTable& symbols);

// Builds the header against a table of its own and writes it to `path`.
// `scene` names no symbol of this header; it is taken like the other
// headers' generators take it.
std::expected<void, HeaderError> emit_binds_header(const std::filesystem::path& path, std::string_view scene,
                                                   std::string_view scene_label,
                                                   const std::map<std::string, std::uint16_t>& public_binds);

}  // namespace qenc::codegen
