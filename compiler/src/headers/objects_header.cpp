// Assembles the objects header from its sections, in file order.

#include "headers/objects_header.hpp"

#include <fmt/format.h>

#include "widgets/chart/names/helpers.hpp"
#include "headers/objects_header_sections.hpp"
#include "unicode/text.hpp"

namespace qenc::codegen {

namespace {

// Stops at the first name that is refused and returns that error, going through the scene first
// and then record by record: component name, property rows, drawer edge. The section writers paste
// these names into C identifiers, so this has to pass before any of them runs.
std::expected<void, HeaderError> check_names(std::string_view scene, std::span<const ObjectProps> objects) {
    if (auto plain = check_c_name(scene, "scene"); !plain) return plain;
    for (const ObjectProps& record : objects) {
        // A record's names are its object's: one that a component use made
        // is reported at the use the author wrote.
        const std::optional<std::uint32_t> object = record.object_index;
        if (auto plain = check_c_name(record.name, "component", object); !plain) return plain;
        for (const ObjProp& row : record.property_rows)
            if (auto plain = check_c_name(row.name, "property", object); !plain) return plain;
        if (record.drawer_config) {
            // The edge is written upper-cased into a constant's name; an edge
            // that is plain once upper-cased is refused under its own text.
            const std::string& edge = record.drawer_config->edge;
            // The upper-cased form decides, so "left" is tested as "LEFT". The second call is
            // there for its error, which then quotes the edge as it was authored.
            if (!check_c_name(drawer_edge_name(edge), "drawer edge"))
                return check_c_name(edge, fmt::format("drawer edge of component {}", text::quoted(record.name)),
                                    object);
        }
    }
    return {};
}

}  // namespace

std::expected<HeaderLines, HeaderError> build_objects_header(std::string_view scene, std::string_view scene_label,
                                                             const std::map<std::string, std::uint16_t>& public_binds,
                                                             std::span<const ObjectProps> objects,
                                                             std::uint64_t dynamic_image_targets,
                                                             SymbolTable& symbols) {
    if (auto label = check_comment_text(scene_label, "scene label"); !label) return std::unexpected(label.error());
    // Both checks come before any text or symbol is produced, so a refused label or name leaves
    // `symbols` untouched.
    if (auto names = check_names(scene, objects); !names) return std::unexpected(names.error());

    HeaderLines lines;
    // A component's wrappers and records take a few kilobytes; growing the
    // text in place from the start would copy it over and over.
    lines.reserve(objects.size() * 4096 + 1024);
    append_banner(lines, HeaderKind::Objects, scene_label);
    lines.add("#include \"nox_qen.h\"");
    lines.add_empty();
    // A scene without records still gets a valid header with the banner, the include and a hint.
    // Returning here also means that nothing is recorded in `symbols`.
    if (objects.empty()) {
        lines.add("/* No runtime-retained components in this scene.");
        lines.add(" * For a generated typed control API, give the authored object a");
        lines.add(" * stable name and a runtime property (bind/dynamic field). */");
        lines.add_empty();
        return lines;
    }

    // The chart module names and records its own symbols.
    for (const ObjectProps& record : objects) {
        if (record.series.empty()) continue;
        const auto origin = symbols.origin("chart component", record.name, record.object_index);
        // The helpers share the component's C prefix: scene "main" and component "load" give
        // "qen_main_load". A refused declaration ends the build before any section is written.
        if (auto declared = chart::declare_chart_helpers(symbols, origin, fmt::format("qen_{}_{}", scene, record.name),
                                                         record.series);
            !declared)
            return std::unexpected(declared.error());
    }

    // `records` keeps a plain pointer to `marks`, so `marks` is declared first and outlives it.
    // The section writers fill the marks through that pointer, and the symbol pass at the end
    // reads them.
    objects::OriginMarks marks;
    objects::SceneRecords records(scene, scene_label, public_binds, objects);
    records.origins = &marks;
    // The calls below fix the order of the sections in the header; moving one moves its C text,
    // and C needs a macro or type to appear before the code that uses it.
    objects::write_includes(records, lines);
    objects::write_key_definitions(records, lines);
    objects::write_image_slots(records, dynamic_image_targets, lines);
    objects::write_standard_binds(records, lines);
    objects::write_property_guards(records, lines);
    objects::write_typed_api(records, lines);
    objects::write_property_tables(records, lines);
    lines.add_empty();
    objects::write_configurations(records, lines);
    lines.add_empty();
    objects::write_directory(records, lines);
    objects::write_tail(records, lines);
    // Symbols are taken from the finished text, so this has to follow the last section; the marks
    // tell which component or scene a symbol came from. A clash discards the whole text.
    if (auto defined = objects::define_symbols(lines.text(), marks, scene, symbols); !defined)
        return std::unexpected(defined.error());
    return lines;
}

std::expected<void, HeaderError> emit_objects_header(const std::filesystem::path& path, std::string_view scene,
                                                     std::string_view scene_label,
                                                     const std::map<std::string, std::uint16_t>& public_binds,
                                                     std::span<const ObjectProps> objects,
                                                     std::uint64_t dynamic_image_targets) {
    // With a fresh table, clashes are found within this header alone; finding them across a
    // scene's headers takes one table shared between the build functions.
    SymbolTable symbols;
    auto lines = build_objects_header(scene, scene_label, public_binds, objects, dynamic_image_targets, symbols);
    if (!lines) return std::unexpected(std::move(lines.error()));
    return write_header(path, *lines);
}

}  // namespace qenc::codegen
