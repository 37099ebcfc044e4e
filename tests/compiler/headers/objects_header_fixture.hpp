/*
 * A test builds records with row, record and theme, and section_lines wraps them in SceneRecords,
 * runs one section on an empty HeaderLines and splits the result for comparison.
 */
#pragma once
// Small builders of component records and a runner of single objects-header
// sections, so each test states only the fields it is about.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/object_props.hpp"
#include "headers/objects_header_sections.hpp"

namespace qenc::codegen::test {

inline ObjProp row(std::string name, std::string value_type = "i32", std::uint16_t bind = 1, std::uint16_t slot = 0) {
    ObjProp p;
    p.name = std::move(name);
    p.codec = "direct";
    // Must come before value_type is moved from on the next line. A bool is stored as i32, and
    // other types are stored as themselves.
    p.storage = value_type == "bool" ? "i32" : value_type;
    p.value_type = std::move(value_type);
    p.bind = bind;
    p.slot = slot;
    return p;
}

inline ObjectProps record(std::string name, std::string kind, std::vector<ObjProp> rows = {}) {
    ObjectProps r;
    r.name = std::move(name);
    r.widget_type = std::move(kind);
    r.property_rows = std::move(rows);
    return r;
}

inline ObjectProps theme(std::vector<ObjProp> rows) {
    ObjectProps r = record("__qen_theme", "container", std::move(rows));
    r.is_theme = true;
    return r;
}

using Lines = std::vector<std::string>;

inline Lines split_lines(const HeaderLines& lines) {
    Lines out;
    // Keeps a section that wrote nothing apart from one that wrote a single blank line, since the
    // text is empty in both cases.
    if (lines.line_count() == 0) return out;
    std::string_view text = lines.text();
    for (;;) {
        const std::size_t end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        // The last line has no newline after it, so the rest of the text is that line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

using Section = std::function<void(const objects::SceneRecords&, HeaderLines&)>;

// The lines one section writes for `records` of scene "main".
inline Lines section_lines(const Section& section, std::span<const ObjectProps> records,
                           const objects::PublicBinds& binds = {}, std::string_view scene = "main") {
    // The scene serves as both name and label. A test that needs them to differ builds
    // SceneRecords itself.
    const objects::SceneRecords scene_records(scene, scene, binds, records);
    HeaderLines lines;
    section(scene_records, lines);
    return split_lines(lines);
}

}  // namespace qenc::codegen::test
