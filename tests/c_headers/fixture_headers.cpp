// Writes the C headers of the fixture scenes into the folder given as the
// only argument, for the compile checks. The records are made here by hand,
// so the headers cover every family whether or not a scene builds them.
//
// Each scene's headers are built as a build's are, then written.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "headers/scene_headers.hpp"
#include "core/files.hpp"
#include "fixture_objects.hpp"
#include "lowering/records/templates.hpp"
#include "scene/mod/build.hpp"

namespace {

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

int fail(const std::string& scene, const std::string& message) {
    std::fprintf(stderr, "fixture scene %s: %s\n", scene.c_str(), message.c_str());
    return 1;
}

// The records of a build, as the driver would hand them to the headers.
qenc::scene::BuildOutput as_build(const Scene& scene) {
    qenc::scene::BuildOutput build;
    build.scene_id = scene.id;
    build.binds = scene.binds;
    build.actions = scene.actions;
    build.templates = scene.templates;
    build.objects = scene.objects;
    build.dynamic_image_targets = scene.dynamic_image_targets;
    return build;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (const Scene& scene : fixture_scenes()) {
        auto headers = qenc::codegen::build_scene_headers(as_build(scene), scene.name);
        if (!headers) return fail(scene.name, headers.error().message);
        const std::pair<const char*, const std::string*> texts[] = {
            {"_binds.h", &headers->binds},
            {"_actions.h", &headers->actions},
            {"_objects.h", &headers->objects},
            {"_templates.h", &headers->templates}};
        for (const auto& [suffix, text] : texts) {
            if (auto written = qenc::files::write_file_atomic(out / (scene.name + suffix), *text); !written) {
                return fail(scene.name, written.error().message);
            }
        }
    }
    return 0;
}
