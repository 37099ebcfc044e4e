#pragma once
// The sections of the objects header, each appending its lines to a line
// list. emit_objects_header runs them in file order; they are separate so
// that each can be read (and checked) on its own.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/header.hpp"
#include "codegen/object_props.hpp"
#include "codegen/symbols.hpp"

namespace qenc::codegen::objects {

using Lines = HeaderLines;
using PublicBinds = std::map<std::string, std::uint16_t>;

// What a run of generated lines comes from, kept so that a symbol defined
// twice can be reported with both of its sources.
struct Origin {
    // Declared: lines whose symbols their generator records itself.
    enum class Kind : std::uint8_t { Scene, Component, Property, Declared };
    Kind kind = Kind::Scene;
    const ObjectProps* record = nullptr;  // Component, and Property of one component
    std::string_view property;            // Property

    // `the objects header of scene "main"`, `component "volume"`, `the theme
    // entry`, `property "value"` or `property "value" of component "volume"`.
    std::string describe(std::string_view scene) const;
};

// Where each origin's lines start in the header text, in text order.
class OriginMarks {
public:
    void mark(const HeaderLines& lines, Origin origin) { marks_.push_back({lines.text().size(), origin}); }

    struct Mark {
        std::size_t offset;
        Origin origin;
    };
    const std::vector<Mark>& marks() const noexcept { return marks_; }

private:
    std::vector<Mark> marks_;
};

// One scene's inputs with the two visiting orders worked out once.
struct SceneRecords {
    SceneRecords(std::string_view scene, std::string_view scene_label, const PublicBinds& public_binds,
                 std::span<const ObjectProps> objects);

    std::string_view scene;
    std::string_view scene_label;
    const PublicBinds& public_binds;
    std::span<const ObjectProps> objects;     // input order
    std::vector<const ObjectProps*> by_name;  // byte-wise name order, stable
    std::vector<const ObjectProps*> by_key;   // object key order, stable

    bool is_public_bind_id(std::uint16_t id) const noexcept { return public_bind_ids[id]; }
    std::string label_macro;                  // macro form of scene_label
    std::vector<bool> public_bind_ids;        // indexed by bind id: carried by some public bind
    OriginMarks* origins = nullptr;           // set when symbols are checked

    void mark(const HeaderLines& lines, Origin origin) const {
        if (origins) origins->mark(lines, origin);
    }
    void mark_scene(const HeaderLines& lines) const { mark(lines, {}); }
    void mark_component(const HeaderLines& lines, const ObjectProps& record) const {
        mark(lines, {Origin::Kind::Component, &record, {}});
    }
};

// The name a generated C line defines: the macro of a "#define" line, the
// function of a "static inline" line, the object of a "static const" line.
std::optional<std::string_view> defined_symbol(std::string_view line) noexcept;

// Records every symbol `text` defines under the origin marked for its line.
std::expected<void, HeaderError> define_symbols(std::string_view text, const OriginMarks& marks,
                                                std::string_view scene, SymbolTable& symbols);

// A name whose first two bytes are underscores, the theme entry excepted:
// the scene's own bookkeeping, which gets no name of its own in the API.
bool is_internal(const ObjectProps& record) noexcept;

// "QEN_THEME_KEY_<LABEL>" for the theme entry, "QEN_OBJ_KEY_<NAME>" else.
std::string key_macro(const SceneRecords& records, const ObjectProps& record);
// "qen_<scene>_theme" for the theme entry, "qen_<scene>_<name>" else.
std::string c_prefix(const SceneRecords& records, const ObjectProps& record);

// The property-table and directory value of a row's property index: one
// more, kept to 16 bits, so "no property" (65535) becomes 0.
constexpr std::uint16_t property_ref(std::uint16_t slot) noexcept { return static_cast<std::uint16_t>(slot + 1u); }

// Head of the body: include lines, key definitions, image slot counts,
// standard property bind ids and property-key guards, each section closed
// by its empty line. Ends at the typed API insertion point.
void write_includes(const SceneRecords& records, Lines& lines);
void write_key_definitions(const SceneRecords& records, Lines& lines);
void write_image_slots(const SceneRecords& records, std::uint64_t dynamic_image_targets, Lines& lines);
void write_standard_binds(const SceneRecords& records, Lines& lines);
void write_property_guards(const SceneRecords& records, Lines& lines);

// The per-component property arrays (no closing empty line).
void write_property_tables(const SceneRecords& records, Lines& lines);
// The widget configuration records (no closing empty line).
void write_configurations(const SceneRecords& records, Lines& lines);

// The typed component API section, its opening comment and closing empty
// line included: per component the information, binding, typed value,
// position and asset wrappers, then its canvas block, then its
// property-key wrappers.
void write_typed_api(const SceneRecords& records, Lines& lines);
// One component's canvas block; nothing when it is not a canvas.
void write_canvas_block(const SceneRecords& records, const ObjectProps& record, Lines& lines);
// One component's property-key, colour, text, scale, image and clock wrappers.
void write_property_wrappers(const SceneRecords& records, const ObjectProps& record, Lines& lines);

// Entries, routes and the directory record, each table closed by its empty line.
void write_directory(const SceneRecords& records, Lines& lines);
// Per record in input order: its chart helpers, then its visibility block.
void write_tail(const SceneRecords& records, Lines& lines);

}  // namespace qenc::codegen::objects
