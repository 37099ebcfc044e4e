/*
 * Turns a scene's templates into C text: id and size macros, a descriptor, a create function and
 * setters for the slots. The work runs in two passes. The first checks names and rotation ranges,
 * derives the macro and setter names and records them in the SymbolTable; the second writes lines
 * from those stored names, so a refused template yields no lines. The passes list the generated
 * names separately, which means that a name added to or dropped from the output must be changed in
 * declare_template too.
 */
#include "headers/templates_header.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "unicode/unicode.hpp"

namespace qenc::codegen {

namespace {

using lower::TemplateDef;
using lower::TemplateSlot;
using lower::TemplateSlotKind;

// The names of one slot: its macro, its macro-form name and the suffix of
// its setters.
struct SlotNames {
    std::string macro;    // "{M}_{macro name}_SLOT"
    std::string name;     // macro name of the slot's name
    std::string suffix;   // lower-cased, the template's own prefix removed
};

// The template's prefix is removed from the setter suffix alone; the macro keeps the full slot
// name. For a template "card", the slots "Card_Title" and "title" both get the suffix "title", and
// declare_template then defines the same setter name twice, which the symbol table can report.
SlotNames slot_names(const std::string& template_macro, const std::string& template_lower, const TemplateSlot& slot) {
    SlotNames names;
    names.name = macro_name(slot.name);
    names.macro = fmt::format("{}_{}_SLOT", template_macro, names.name);
    names.suffix = unicode::to_lower(slot.name);
    if (names.suffix.starts_with(template_lower)) names.suffix.erase(0, template_lower.size());
    return names;
}

// Per kind: the parameter line, the two runtime calls and the argument tail.
struct Setter {
    // The views point at string literals, so a Setter can be returned and kept without owning any
    // text.
    std::string_view parameter;
    std::string_view widget_call;
    std::string_view row_call;
    std::string_view arguments;  // after the slot macro
};

Setter setter_of(TemplateSlotKind kind) {
    switch (kind) {
        case TemplateSlotKind::text:
            return {"        const char *utf8)", "    return nox_qen_widget_set_text(qen, widget,",
                    "    return nox_qen_row_set_text(qen, row,", "utf8);"};
        case TemplateSlotKind::color:
            return {"        uint32_t color)", "    return nox_qen_widget_set_color(qen, widget,",
                    "    return nox_qen_row_set_color(qen, row,", "color);"};
        case TemplateSlotKind::value:
            return {"        uint32_t value)", "    return nox_qen_widget_set_value(qen, widget,",
                    "    return nox_qen_row_set_value(qen, row,", "value);"};
        // The parameter is called degrees but the call passes value: the body gets its value
        // variable from emit_range_map_snippet, which must therefore be written before the call.
        case TemplateSlotKind::rotation:
            return {"        int32_t degrees)", "    return nox_qen_widget_set_value(qen, widget,",
                    "    return nox_qen_row_set_value(qen, row,", "value);"};
        case TemplateSlotKind::resource:
            return {"        const void *data, size_t size)", "    return nox_qen_widget_set_image(qen, widget,",
                    "    return nox_qen_row_set_image(qen, row,", "data, size);"};
    }
    return {};
}

// The stored 16 bits of a viewport edge, read as the signed value they are.
std::int16_t signed_edge(std::uint16_t stored) { return static_cast<std::int16_t>(stored); }

// Stops at the first problem, in slot order. Names are checked for every slot, ranges for rotation
// slots only.
std::expected<void, HeaderError> check_template(const TemplateDef& def) {
    if (auto plain = check_c_name(def.name, "template"); !plain) return plain;
    for (const TemplateSlot& slot : def.slots) {
        if (auto plain = check_c_name(slot.name, "template slot"); !plain) return plain;
        if (slot.kind != TemplateSlotKind::rotation) continue;
        // A range of 0..0 is the marker for unchanged angles and is let through ahead of the
        // bounds test. So -90..90 and 0..0 pass, while 90..90 and 90..-90 are refused.
        const bool pass_through = slot.rotation_min == 0 && slot.rotation_max == 0;
        if (!pass_through && slot.rotation_min >= slot.rotation_max) {
            // Equal bounds would divide by zero on the device, reversed ones
            // give a negative percentage cast to unsigned.
            return std::unexpected(HeaderError(
                HeaderErrorKind::InvalidValue,
                fmt::format("rotation slot {} of template {} has the range {}..{}: the lower bound must be below the "
                            "upper one (0..0 passes angles on unchanged)",
                            slot.name, def.name, slot.rotation_min, slot.rotation_max)));
        }
    }
    return {};
}

// Records every symbol one template defines.
std::expected<void, HeaderError> declare_template(SymbolTable& symbols, std::string_view stem, const TemplateDef& def,
                                                  const std::string& macro, const std::vector<SlotNames>& slots) {
    // Symbols that belong to the template as a whole share this origin; each slot gets its own
    // further down, so that a clash can be traced to the slot.
    const auto origin = symbols.origin("template", def.name);
    std::string name;
    auto define = [&](SymbolTable::Origin from, std::string_view base, std::string_view suffix) {
        name.assign(base);
        name += suffix;
        return symbols.define(name, from);
    };
    // The empty suffix stands for the bare macro that holds the template's id. These eight are
    // written for every template, row or not.
    std::vector<std::string_view> suffixes{"",           "_W",          "_H",          "_VIEWPORT_X",
                                           "_VIEWPORT_Y", "_VIEWPORT_W", "_VIEWPORT_H", "_MAX_INSTANCES"};
    // A row_height of 0 means the template is not a row. The two conditions must match those
    // around the row macros in build_templates_header, or names would be recorded that are not
    // written, or the reverse.
    if (def.row_height != 0) {
        if (def.has_text_slot != 0) suffixes.push_back("_TEXT_SLOT");
        suffixes.push_back("_ROW_HEIGHT");
        suffixes.push_back("_ITEM_COUNT");
    }
    for (const std::string_view suffix : suffixes) {
        if (auto d = define(origin, macro, suffix); !d) return d;
    }
    const std::string c = fmt::format("qen_{}_{}", stem, def.name);
    // The bare name is the descriptor variable, and the one with "_create" is the function that
    // takes its address.
    if (auto d = define(origin, c, ""); !d) return d;
    if (auto d = define(origin, c, "_create"); !d) return d;
    for (std::size_t i = 0; i < def.slots.size(); ++i) {
        const TemplateSlot& slot = def.slots[i];
        const SlotNames& names = slots[i];
        const auto from = symbols.origin(fmt::format("slot \"{}\" of template \"{}\"", slot.name, def.name));
        // A slot named "TEXT" that is the row's text slot defines the same
        // macro with the same value as the row's text-slot line: C takes an
        // identical redefinition, and a list's implicit row is made that way.
        const bool same_as_text_slot = def.row_height != 0 && def.has_text_slot != 0 && slot.slot == def.text_slot &&
                                       names.macro == macro + "_TEXT_SLOT";
        // If the row's text slot is 3 and a slot named "TEXT" is also 3, both lines define the
        // value 3 and the second is not recorded. With a slot number of 4 the values would differ,
        // so the name is recorded and meets the earlier one as a collision.
        if (!same_as_text_slot) {
            if (auto d = define(from, names.macro, ""); !d) return d;
        }
        if (slot.kind == TemplateSlotKind::text) {
            const std::string box = fmt::format("{}_{}", macro, names.name);
            if (auto d = define(from, box, "_BOX_W"); !d) return d;
            if (auto d = define(from, box, "_BOX_H"); !d) return d;
        }
        const std::string widget_setter = fmt::format("{}_set_{}", c, names.suffix);
        const std::string row_setter = fmt::format("{}_row_set_{}", c, names.suffix);
        if (auto d = define(from, widget_setter, ""); !d) return d;
        if (auto d = define(from, row_setter, ""); !d) return d;
        // A resource slot has four setters: the two that take raw data and a size, and these two
        // that take an asset reference.
        if (slot.kind == TemplateSlotKind::resource) {
            if (auto d = define(from, widget_setter, "_asset"); !d) return d;
            if (auto d = define(from, row_setter, "_asset"); !d) return d;
        }
    }
    return {};
}

// Writes the widget and row setters of one slot. The argument c is the "qen_{symbol}_{template}"
// prefix, and the function names built from it must be the ones declare_template recorded.
void emit_setters(HeaderLines& lines, const std::string& c, const TemplateSlot& slot, const SlotNames& names) {
    const std::string_view n = names.suffix;
    if (slot.kind == TemplateSlotKind::resource) {
        lines.add_format(
            "static inline nox_err_t {}_set_{}_asset(nox_qen_handle_t qen, nox_qen_assets_t *assets, "
            "nox_qen_widget_t widget, nox_qen_asset_ref_t asset, bool once)",
            c, n);
        lines.add("{");
        lines.add_format("    return nox_qen_assets_show_widget(assets, qen, widget, {}, asset, once);", names.macro);
        lines.add("}");
        lines.add_format(
            "static inline nox_err_t {}_row_set_{}_asset(nox_qen_handle_t qen, nox_qen_assets_t *assets, "
            "nox_qen_row_t row, nox_qen_asset_ref_t asset, bool once)",
            c, n);
        lines.add("{");
        lines.add_format("    return nox_qen_assets_show_row(assets, qen, row, {}, asset, once);", names.macro);
        lines.add("}");
    }
    // The plain setters are written for every kind, resource slots included, after the asset pair.
    const Setter setter = setter_of(slot.kind);
    const bool rotation = slot.kind == TemplateSlotKind::rotation;
    lines.add_format("static inline nox_err_t {}_set_{}(", c, n);
    lines.add("        nox_qen_handle_t qen, nox_qen_widget_t widget,");
    lines.add(setter.parameter);
    lines.add("{");
    // Declares the value variable that the call below passes on, so it has to come before the
    // call. The row setter repeats it because each function has its own body.
    if (rotation) emit_range_map_snippet(lines, slot.rotation_min, slot.rotation_max);
    lines.add(setter.widget_call);
    lines.add_format("        {}, {}", names.macro, setter.arguments);
    lines.add("}");
    lines.add_format("static inline nox_qen_err_t {}_row_set_{}(", c, n);
    lines.add("        nox_qen_handle_t qen, nox_qen_row_t row,");
    lines.add(setter.parameter);
    lines.add("{");
    if (rotation) emit_range_map_snippet(lines, slot.rotation_min, slot.rotation_max);
    lines.add(setter.row_call);
    lines.add_format("        {}, {}", names.macro, setter.arguments);
    lines.add("}");
}

}  // namespace

// Writes the C lines that turn degrees into a value from 0 to 100, or pass them on unchanged for
// 0..0. For other ranges the caller must ensure that range_min is below range_max;
// build_templates_header does so through check_template.
void emit_range_map_snippet(HeaderLines& lines, std::int16_t range_min, std::int16_t range_max) {
    if (range_min == 0 && range_max == 0) {
        // The cast in the generated C wraps negative angles modulo 2^32, so -1 is passed as
        // 0xFFFFFFFF.
        lines.add("    uint32_t value = (uint32_t)degrees;");
        return;
    }
    // Clamping first keeps the difference below from being negative, so the result stays within 0
    // and 100. With -90..90, an angle of -120 becomes -90 and gives 0, and 200 becomes 90 and
    // gives 100.
    lines.add_format("    if (degrees < {}) {{", range_min);
    lines.add_format("        degrees = {};", range_min);
    lines.add_format("    }} else if (degrees > {}) {{", range_max);
    lines.add_format("        degrees = {};", range_max);
    lines.add("    }");
    lines.add("    uint32_t value = (uint32_t)(");
    // Adding half the span rounds to the nearest whole percentage. For 0..270 and 102 degrees this
    // is (10200 + 135) / 270 = 38, where plain division would give 37. The parentheses keep a
    // negative bound together as one operand.
    lines.add_format("        (((int64_t)degrees - ({0})) * 100 + (({1}) - ({0})) / 2) /", range_min, range_max);
    lines.add_format("        (({}) - ({})));", range_max, range_min);
}

std::expected<HeaderLines, HeaderError> build_templates_header(std::string_view symbol, std::string_view scene_name,
                                                               std::span<const lower::TemplateDef> templates,
                                                               SymbolTable& symbols) {
    // Checked even when there are no templates, because the banner is written in that case too and
    // contains the label.
    if (auto label = check_comment_text(scene_name, "scene label"); !label) return std::unexpected(label.error());
    // The symbol becomes part of C names only when there is a template to name, so an empty scene
    // is not refused for it.
    if (!templates.empty()) {
        if (auto plain = check_c_name(symbol, "scene"); !plain) return std::unexpected(plain.error());
    }
    // Every name and value is checked, and every symbol recorded, before
    // the first line is built.
    std::vector<std::string> macros;
    // Both vectors run parallel to templates, and each inner one to that template's slots; the
    // writing loop looks names up by index.
    std::vector<std::vector<SlotNames>> slot_names_of;
    macros.reserve(templates.size());
    slot_names_of.reserve(templates.size());
    for (const TemplateDef& def : templates) {
        if (auto checked = check_template(def); !checked) return std::unexpected(checked.error());
        macros.push_back(fmt::format("QEN_TEMPLATE_{}", macro_name(def.name)));
        // The underscore belongs to the prefix: without it, template "card" would cut the slot
        // "cardinal" down to "inal".
        const std::string template_lower = unicode::to_lower(def.name) + "_";
        std::vector<SlotNames>& slots = slot_names_of.emplace_back();
        slots.reserve(def.slots.size());
        for (const TemplateSlot& slot : def.slots) slots.push_back(slot_names(macros.back(), template_lower, slot));
        // In a table that collects collisions this goes on past a clash, so the header may still
        // be built and the caller has to ask the table afterwards.
        if (auto declared = declare_template(symbols, symbol, def, macros.back(), slots); !declared) {
            return std::unexpected(declared.error());
        }
    }

    HeaderLines lines;
    append_banner(lines, HeaderKind::Templates, scene_name);
    lines.add("#include \"nox_qen.h\"");
    lines.add_empty();
    // A scene without templates still gets a header that can be included: the banner, the runtime
    // include and a remark.
    if (templates.empty()) {
        lines.add("/* No runtime-created templates are declared in this scene. */");
        lines.add_empty();
        return lines;
    }
    // The asset include is needed for the types in the asset setters, which emit_setters writes
    // for resource slots alone.
    const bool any_resource = std::ranges::any_of(templates, [](const TemplateDef& def) {
        return std::ranges::any_of(def.slots,
                                   [](const TemplateSlot& slot) { return slot.kind == TemplateSlotKind::resource; });
    });
    if (any_resource) lines.add("#include \"nox_qen_assets.h\"");

    std::string c;
    for (std::size_t t = 0; t < templates.size(); ++t) {
        const TemplateDef& def = templates[t];
        const std::string& m = macros[t];
        const std::vector<SlotNames>& slots = slot_names_of[t];
        c = fmt::format("qen_{}_{}", symbol, def.name);
        lines.add_format("#define {} {}", m, def.id);
        lines.add_format("#define {}_W {}", m, def.w);
        lines.add_format("#define {}_H {}", m, def.h);
        // The edges are stored unsigned but may lie left of or above the origin: a stored 65516 is
        // printed as -20.
        lines.add_format("#define {}_VIEWPORT_X {}", m, signed_edge(def.viewport_x));
        lines.add_format("#define {}_VIEWPORT_Y {}", m, signed_edge(def.viewport_y));
        lines.add_format("#define {}_VIEWPORT_W {}", m, def.viewport_w);
        lines.add_format("#define {}_VIEWPORT_H {}", m, def.viewport_h);
        lines.add_format("#define {}_MAX_INSTANCES {}", m, def.max_instances);
        if (def.row_height != 0) {
            if (def.has_text_slot != 0) lines.add_format("#define {}_TEXT_SLOT {}", m, def.text_slot);
            lines.add_format("#define {}_ROW_HEIGHT {}", m, def.row_height);
            lines.add_format("#define {}_ITEM_COUNT {}", m, def.item_count);
        }
        for (std::size_t i = 0; i < def.slots.size(); ++i) {
            const TemplateSlot& slot = def.slots[i];
            lines.add_format("#define {} {}", slots[i].macro, slot.slot);
            if (slot.kind == TemplateSlotKind::text) {
                lines.add_format("#define {}_{}_BOX_W {}", m, slots[i].name, slot.width);
                lines.add_format("#define {}_{}_BOX_H {}", m, slots[i].name, slot.height);
            }
        }
        // The descriptor stands before the create function because that function takes its
        // address. Both are static, so several C files can include the header without clashing at
        // link time.
        lines.add_format("static const nox_qen_template_desc_t {} = {{", c);
        lines.add_format("    .id = {},", m);
        lines.add_format("    .width = {0}_W, .height = {0}_H,", m);
        lines.add_format("    .max_instances = {}_MAX_INSTANCES,", m);
        lines.add("};");
        lines.add_format("static inline nox_qen_widget_t {}_create(", c);
        lines.add("        nox_qen_handle_t qen, int16_t x, int16_t y)");
        lines.add("{");
        lines.add_format("    return nox_qen_widget_create_template(qen, &{},", c);
        // "x" under the first character after the call's opening parenthesis.
        lines.add("                                          x, y);");
        lines.add("}");
        // Setters come after the descriptor and all slot macros of their template, and refer to
        // slots by macro, not by number.
        for (std::size_t i = 0; i < def.slots.size(); ++i) emit_setters(lines, c, def.slots[i], slots[i]);
        lines.add_empty();
    }
    return lines;
}

// Uses a symbol table of its own, so only clashes inside this header can be found, not those with
// the scene's other headers. The file is written only after the whole header was built; a refusal
// returns before path is touched.
std::expected<void, HeaderError> emit_templates_header(const std::filesystem::path& path, std::string_view symbol,
                                                       std::string_view scene_name,
                                                       std::span<const lower::TemplateDef> templates) {
    SymbolTable symbols;
    auto lines = build_templates_header(symbol, scene_name, templates, symbols);
    if (!lines) return std::unexpected(lines.error());
    return write_header(path, *lines);
}

}  // namespace qenc::codegen
