#pragma once
// Row and cell templates of a lowered scene: the dynamic values of one
// template instance and one template definition. The scene binary writer,
// the requirements and the templates header read them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qenc::lower {

// Kinds of a template slot, as the runtime numbers them.
enum class TemplateSlotKind : std::uint16_t { text = 0, color = 1, value = 2, rotation = 3, resource = 4 };

// One dynamic value of a template instance.
struct TemplateSlot {
    std::string name;   // upper-case prefix joined to a suffix ("TITLE_TEXT", "OBJ3_COLOR")
    std::int32_t value = 0;  // default: colour, percentage, raw default, resource reference, 0 for text
    TemplateSlotKind kind = TemplateSlotKind::text;
    std::int16_t rotation_min = 0;  // rotation slots only
    std::int16_t rotation_max = 0;
    std::uint16_t slot = 0;  // index inside the template
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t text_default = 0xFFFF;  // text-default pool index; 0xFFFF for other kinds
    std::uint8_t ellipsis = 0;
    std::uint8_t align = 0;  // 0 left, 1 centre, 2 right

    bool operator==(const TemplateSlot&) const = default;
};

// Decoration extent of a template's commands, screen coordinates relative
// to the template root, right and bottom exclusive.
struct TemplateBounds {
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;

    bool operator==(const TemplateBounds&) const = default;
};

// One template: a named row or cell template, or the implicit one-line text
// row of a list that names none.
struct TemplateDef {
    std::string name;
    std::vector<TemplateSlot> slots;
    std::optional<std::string> callback;
    std::uint16_t has_text_slot = 0;
    std::uint16_t text_slot = 0;
    std::optional<TemplateBounds> decoration_bounds;
    std::uint16_t id = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    std::uint16_t viewport_x = 0;
    std::uint16_t viewport_y = 0;
    std::uint16_t viewport_w = 0;
    std::uint16_t viewport_h = 0;
    std::uint16_t max_instances = 0;
    std::uint16_t row_height = 0;
    std::uint16_t item_count = 0;
    std::uint16_t command_count = 0;
    std::uint16_t first_hit = 0;
    std::uint16_t hit_count = 0;

    bool operator==(const TemplateDef&) const = default;
};

// The commands of every template: the tail of a lowered command list.
inline std::uint64_t template_command_total(std::span<const TemplateDef> templates) {
    std::uint64_t total = 0;
    for (const TemplateDef& definition : templates) total += definition.command_count;
    return total;
}

}  // namespace qenc::lower
