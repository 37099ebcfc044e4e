#pragma once
// The templates header "{scene}_templates.h": per runtime-created template
// its constants, a descriptor record, a creation function and, per slot, the
// setters of an instance widget and of a repeater row.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "codegen/header.hpp"
#include "codegen/symbols.hpp"
#include "lowering/records/templates.hpp"

namespace qenc::codegen {

// Appends the C that maps a setter's `degrees` to the `value` of a rotation
// slot: the angle unchanged when both bounds are 0, else clamped to the
// range and turned into its percentage inside it, rounded half up.
void emit_range_map_snippet(HeaderLines& lines, std::int16_t range_min, std::int16_t range_max);

// The whole header. `symbol` is the stem of the C names ("qen_{symbol}_
// {template}") and must be a plain name when there are templates, as must
// every template and slot name; `scene_name` only goes into the banner. A
// rotation slot whose range is empty or reversed (other than 0 and 0, which
// passes angles on unchanged) is refused, naming template and slot. Every
// generated macro and identifier is recorded in `symbols`.
std::expected<HeaderLines, HeaderError> build_templates_header(std::string_view symbol, std::string_view scene_name,
                                                               std::span<const lower::TemplateDef> templates,
                                                               SymbolTable& symbols);

// Builds the header against a table of its own and writes it to `path`.
std::expected<void, HeaderError> emit_templates_header(const std::filesystem::path& path, std::string_view symbol,
                                                       std::string_view scene_name,
                                                       std::span<const lower::TemplateDef> templates);

}  // namespace qenc::codegen
