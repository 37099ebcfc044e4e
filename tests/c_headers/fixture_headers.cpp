// Writes the C headers of the fixture scenes into the folder given as the
// only argument, for the compile checks. The records are made here by hand,
// so the headers cover every family whether or not a scene builds them.
//
// Each scene's headers are built against one symbol table, then written.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codegen/header.hpp"
#include "codegen/headers/actions_header.hpp"
#include "codegen/headers/binds_header.hpp"
#include "codegen/headers/objects_header.hpp"
#include "codegen/headers/templates_header.hpp"
#include "codegen/symbols.hpp"
#include "fixture_objects.hpp"
#include "scene/lower/records/templates.hpp"

namespace {

using qenc::codegen::HeaderError;
using qenc::codegen::HeaderLines;
using qenc::lower::TemplateDef;
using qenc::lower::TemplateSlot;
using qenc::lower::TemplateSlotKind;

struct Scene {
    std::string name;
    std::uint16_t id = 0;
    std::map<std::string, std::uint16_t> binds;
    std::map<std::string, std::uint16_t> actions;
    std::vector<TemplateDef> templates;
    std::vector<qenc::codegen::ObjectProps> objects;
    std::uint64_t dynamic_image_targets = 0;
};

TemplateSlot slot(std::string name, TemplateSlotKind kind, std::uint16_t index) {
    TemplateSlot s;
    s.name = std::move(name);
    s.kind = kind;
    s.slot = index;
    return s;
}

// Every slot kind, a rotation range with a negative bound, a pass-through
// rotation, a repeater row with and without its text slot.
std::vector<TemplateDef> fixture_templates() {
    TemplateDef row;
    row.name = "row";
    row.id = 1;
    row.w = 200;
    row.h = 40;
    row.viewport_x = static_cast<std::uint16_t>(-4);
    row.viewport_y = 20;
    row.viewport_w = 208;
    row.viewport_h = 160;
    row.max_instances = 5;
    row.row_height = 40;
    row.item_count = 30;
    row.has_text_slot = 1;
    row.text_slot = 0;
    TemplateSlot title = slot("row_title_TEXT", TemplateSlotKind::text, 0);
    title.width = 120;
    title.height = 16;
    TemplateSlot angle = slot("row_angle_ROTATION", TemplateSlotKind::rotation, 3);
    angle.rotation_min = -30;
    angle.rotation_max = 30;
    row.slots = {title, slot("row_bg_COLOR", TemplateSlotKind::color, 1), slot("row_level_VALUE", TemplateSlotKind::value, 2),
                 angle, slot("row_icon_RESOURCE", TemplateSlotKind::resource, 4)};

    TemplateDef cell;
    cell.name = "Cell";
    cell.id = 2;
    cell.w = 64;
    cell.h = 64;
    cell.max_instances = 12;
    cell.slots = {slot("CELL_Spin_ROTATION", TemplateSlotKind::rotation, 0)};

    TemplateDef plain;
    plain.name = "plain";
    plain.id = 3;
    plain.row_height = 20;
    plain.item_count = 4;
    return {row, cell, plain};
}

std::vector<Scene> fixture_scenes() {
    Scene fx;
    fx.name = "fx";
    fx.id = 7;
    fx.binds = {{"volume", 1}, {"Gr\xC3\xB6\xC3\x9F" "e", 2}, {"temp.0", 3}, {"last", 65535}};
    fx.actions = {{"play", 1}, {"stop", 2}, {"Zoom", 9}};
    fx.templates = fixture_templates();
    fx.objects = qenc::test::fixture_objects();
    fx.dynamic_image_targets = 2;

    Scene bare;  // nothing to declare: each header is its banner and the fixed lines
    bare.name = "bare";
    bare.id = 0;
    return {fx, bare};
}

int fail(const std::string& scene, const HeaderError& error) {
    std::fprintf(stderr, "fixture scene %s: %s\n", scene.c_str(), error.message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (const Scene& scene : fixture_scenes()) {
        qenc::codegen::SymbolTable symbols;
        std::vector<std::pair<std::string, HeaderLines>> headers;
        auto binds = qenc::codegen::build_binds_header(scene.name, scene.binds, symbols);
        if (!binds) return fail(scene.name, binds.error());
        headers.emplace_back("_binds.h", std::move(*binds));
        auto actions = qenc::codegen::build_actions_header(scene.name, scene.name, scene.id, scene.actions, symbols);
        if (!actions) return fail(scene.name, actions.error());
        headers.emplace_back("_actions.h", std::move(*actions));
        auto objects = qenc::codegen::build_objects_header(scene.name, scene.name, scene.binds, scene.objects,
                                                           scene.dynamic_image_targets, symbols);
        if (!objects) return fail(scene.name, objects.error());
        headers.emplace_back("_objects.h", std::move(*objects));
        auto templates = qenc::codegen::build_templates_header(scene.name, scene.name, scene.templates, symbols);
        if (!templates) return fail(scene.name, templates.error());
        headers.emplace_back("_templates.h", std::move(*templates));
        for (const auto& [suffix, lines] : headers) {
            if (auto written = qenc::codegen::write_header(out / (scene.name + suffix), lines); !written) {
                return fail(scene.name, written.error());
            }
        }
    }
    return 0;
}
