/*
 * Turns a scene's public binds into numeric C macros and records each macro in a symbol table
 * before its line is added, so a clash ends generation with an error and no header is written.
 */
#include "headers/binds_header.hpp"

#include <fmt/format.h>

namespace qenc::codegen {

std::expected<HeaderLines, HeaderError> build_binds_header(std::string_view scene_label,
                                                           const std::map<std::string, std::uint16_t>& public_binds,
                                                           SymbolTable& symbols) {
    if (auto label = check_comment_text(scene_label, "scene label"); !label) return std::unexpected(label.error());
    HeaderLines lines;
    append_banner(lines, HeaderKind::Binds, scene_label);
    std::string macro;
    for (const auto& [name, id] : public_binds) {
        macro = "QEN_BIND_";
        append_macro_name(macro, name);
        // The map keeps bind names unique, but not the macro forms made from them; defining the
        // macro first turns two names with one form into an error.
        if (auto defined = symbols.define(macro, symbols.origin("bind", name)); !defined) {
            return std::unexpected(defined.error());
        }
        lines.add_format("#define {} {}", macro, id);
    }
    // Without binds the text ends with the banner.
    if (!public_binds.empty()) lines.add_empty();
    return lines;
}

std::expected<void, HeaderError> emit_binds_header(const std::filesystem::path& path, std::string_view /*scene*/,
                                                   std::string_view scene_label,
                                                   const std::map<std::string, std::uint16_t>& public_binds) {
    SymbolTable symbols;
    auto lines = build_binds_header(scene_label, public_binds, symbols);
    if (!lines) return std::unexpected(lines.error());
    return write_header(path, *lines);
}

}  // namespace qenc::codegen
