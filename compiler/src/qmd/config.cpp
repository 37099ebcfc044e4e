// Configuration records of the descriptor: which record a component gets,
// its field values, the shared pool of list item and dropdown option texts,
// and the eight configuration sections.

#include <fmt/format.h>

#include "core/num.hpp"
#include "qmd/qmd.hpp"

namespace qenc::qmd {
namespace {

constexpr CodeEntry kAxis[] = {{"horizontal", 0}, {"vertical", 1}};
constexpr CodeEntry kStackEasing[] = {{"linear", 0}, {"ease_out", 1}, {"ease_in_out", 2}};
constexpr CodeEntry kDrawerEdge[] = {{"top", 0}, {"bottom", 1}, {"left", 2}, {"right", 3}};

constexpr std::uint8_t kKindPageFlow = 5;
constexpr std::uint8_t kKindStackView = 6;
constexpr std::uint8_t kKindDrawer = 7;
constexpr std::uint8_t kKindMessageList = 8;
constexpr std::uint8_t kKindGrid = 9;
constexpr std::uint8_t kKindDropdown = 10;

// A list without a visibility slot says so with the all-ones slot.
constexpr std::uint16_t kNoVisSlot = 65535;

// Number of records of a kind already written, i.e. the next record's index.
std::expected<std::size_t, QmdError> next_index(const format::FormatFamily& family, std::string_view structure,
                                                const std::vector<std::uint8_t>& buffer) {
    auto layout = family.structure(structure);
    if (!layout) return std::unexpected(QmdError::from_format(std::move(layout.error())));
    if ((*layout)->size == 0) {
        return std::unexpected(QmdError::invalid(fmt::format("QMD structure {} has zero size", structure)));
    }
    return buffer.size() / (*layout)->size;
}

// Adds one zero-terminated text to the pool; its offset is where it begins.
std::expected<void, QmdError> append_text(std::string_view text, std::vector<std::uint32_t>& item_offsets,
                                          std::vector<std::uint8_t>& string_data) {
    auto offset = num::checked_narrow<std::uint32_t>(string_data.size(), "string_data");
    if (!offset) return std::unexpected(QmdError::invalid("QMD string data exceeds u32"));
    item_offsets.push_back(*offset);
    string_data.insert(string_data.end(), text.begin(), text.end());
    string_data.push_back(0);
    return {};
}

std::vector<FieldPair> message_list_pairs(const codegen::MessageListConfig& m, std::vector<std::uint8_t> list) {
    return {
        {"list", std::move(list)},
        {"bubble_x_slot", m.bubble_x_slot},
        {"bubble_w_slot", m.bubble_w_slot},
        {"bubble_h_slot", m.bubble_h_slot},
        {"bubble_color_slot", m.bubble_color_slot},
        {"text_slot", m.text_slot},
        {"text_color_slot", m.text_color_slot},
        {"padding_x", m.padding_x},
        {"padding_y", m.padding_y},
        {"gap", m.gap},
        {"side_margin", m.side_margin},
        {"max_bubble_width", m.max_bubble_width},
        {"max_message_height", m.max_message_height},
        {"incoming_color", m.incoming_color},
        {"outgoing_color", m.outgoing_color},
        {"incoming_text_color", m.incoming_text_color},
        {"outgoing_text_color", m.outgoing_text_color},
    };
}

// Encodes the record, appends it to its buffer and reports the component's
// kind with the record's 1-based position.
std::expected<ComponentConfig, QmdError> finish(std::expected<std::vector<std::uint8_t>, QmdError> record,
                                                std::vector<std::uint8_t>& buffer, std::size_t index,
                                                std::uint8_t kind) {
    if (!record) return std::unexpected(std::move(record.error()));
    buffer.insert(buffer.end(), record->begin(), record->end());
    return ComponentConfig{kind, std::uint64_t{index} + 1};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, QmdError> write_list_config(const format::FormatFamily& family,
                                                                     const codegen::ListConfig& list,
                                                                     std::vector<std::uint32_t>& item_offsets,
                                                                     std::vector<std::uint8_t>& string_data) {
    const std::size_t first = item_offsets.size();
    const std::size_t count = list.items.size();
    for (const std::string& text : list.items) {
        if (auto added = append_text(text, item_offsets, string_data); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    auto item_first = num::checked_narrow<std::uint32_t>(first, "item_first");
    if (!item_first) return std::unexpected(QmdError::invalid("QMD item offset count exceeds u32"));
    auto item_text_count = num::checked_narrow<std::uint32_t>(count, "item_text_count");
    if (!item_text_count) return std::unexpected(QmdError::invalid("QMD item text count exceeds u32"));

    const std::uint32_t flags = (list.scroll_snapshot ? 1u : 0u) | (list.snap_disabled ? 2u : 0u) |
                                (list.cyclic ? 4u : 0u);
    return encode_record(family, "list_config",
                         {
                             {"template_id", list.template_id},
                             {"x", list.x},
                             {"y", list.y},
                             {"width", list.width},
                             {"height", list.height},
                             {"row_height", list.row_height},
                             {"vis_slot", list.vis_slot.value_or(kNoVisSlot)},
                             {"transform_group_ref", list.transform_group_ref},
                             {"item_count", list.item_count},
                             {"item_first", *item_first},
                             {"item_text_count", *item_text_count},
                             {"flags", flags},
                         });
}

std::expected<std::vector<std::uint8_t>, QmdError> write_grid_config(const format::FormatFamily& family,
                                                                     const codegen::GridConfig& grid,
                                                                     std::vector<std::uint32_t>& item_offsets,
                                                                     std::vector<std::uint8_t>& string_data) {
    auto list = write_list_config(family, grid.list, item_offsets, string_data);
    if (!list) return std::unexpected(std::move(list.error()));
    return encode_record(family, "grid_config",
                         {
                             {"list", std::move(*list)},
                             {"columns", grid.columns},
                             {"cell_width", grid.cell_width},
                             {"cell_height", grid.cell_height},
                             {"column_gap", grid.column_gap},
                             {"row_gap", grid.row_gap},
                             {"resource_slot", grid.resource_slot},
                             {"text_slot", grid.text_slot},
                         });
}

std::expected<ComponentConfig, QmdError> write_component_config(const format::FormatFamily& family,
                                                                const codegen::ObjectProps& component,
                                                                ConfigBuffers& buffers) {
    // The first part present decides; later parts of the same component are ignored.
    if (const auto& dropdown = component.dropdown_config) {
        auto index = next_index(family, "dropdown_config", buffers.dropdown);
        if (!index) return std::unexpected(std::move(index.error()));
        const std::size_t first = buffers.item_offsets.size();
        for (const std::string& text : dropdown->options) {
            if (auto added = append_text(text, buffers.item_offsets, buffers.string_data); !added) {
                return std::unexpected(std::move(added.error()));
            }
        }
        return finish(encode_record(family, "dropdown_config",
                                    {
                                        {"text_bind", dropdown->text_bind},
                                        {"option_count", dropdown->options.size()},
                                        {"option_first", first},
                                    }),
                      buffers.dropdown, *index, kKindDropdown);
    }

    if (const auto& message_list = component.message_list_config) {
        auto index = next_index(family, "message_list_config", buffers.message_list);
        if (!index) return std::unexpected(std::move(index.error()));
        auto list = write_list_config(family, message_list->list, buffers.item_offsets, buffers.string_data);
        if (!list) return std::unexpected(std::move(list.error()));
        return finish(encode_record(family, "message_list_config", message_list_pairs(*message_list, std::move(*list))),
                      buffers.message_list, *index, kKindMessageList);
    }

    if (const auto& grid = component.grid_config) {
        auto index = next_index(family, "grid_config", buffers.grid);
        if (!index) return std::unexpected(std::move(index.error()));
        return finish(write_grid_config(family, *grid, buffers.item_offsets, buffers.string_data), buffers.grid,
                      *index, kKindGrid);
    }

    if (const auto& list = component.list_config) {
        auto index = next_index(family, "list_config", buffers.list);
        if (!index) return std::unexpected(std::move(index.error()));
        return finish(write_list_config(family, *list, buffers.item_offsets, buffers.string_data), buffers.list,
                      *index, component_kind(component.widget_type));
    }

    if (const auto& range = component.range_config) {
        auto index = next_index(family, "range_config", buffers.range);
        if (!index) return std::unexpected(std::move(index.error()));
        return finish(encode_record(family, "range_config",
                                    {
                                        {"min_value", range->min},
                                        {"max_value", range->max},
                                    }),
                      buffers.range, *index, component_kind(component.widget_type));
    }

    if (const auto& page_flow = component.page_flow_config) {
        auto index = next_index(family, "page_flow_config", buffers.page_flow);
        if (!index) return std::unexpected(std::move(index.error()));
        auto axis = lookup_code(kAxis, page_flow->axis, "axis");
        if (!axis) return std::unexpected(std::move(axis.error()));
        // Shifted by one so that 0 can mean "no visibility slot".
        std::uint32_t vis_slot_ref = 0;
        if (page_flow->vis_slot) {
            if (*page_flow->vis_slot == 65535) {
                return std::unexpected(QmdError::invalid("page flow visibility slot overflow"));
            }
            vis_slot_ref = std::uint32_t{*page_flow->vis_slot} + 1;
        }
        auto selected = to_u16("selected", page_flow->selected);
        if (!selected) return std::unexpected(std::move(selected.error()));
        const std::uint8_t mode = (page_flow->cyclic ? 1 : 0) + (page_flow->stop_anywhere ? 2 : 0);
        return finish(encode_record(family, "page_flow_config",
                                    {
                                        {"group_id", page_flow->group_id},
                                        {"x", page_flow->x},
                                        {"y", page_flow->y},
                                        {"width", page_flow->width},
                                        {"height", page_flow->height},
                                        {"page_count", page_flow->page_count},
                                        {"selected", *selected},
                                        {"axis", *axis},
                                        {"cyclic", mode},
                                        {"vis_slot_ref", vis_slot_ref},
                                        {"page_extent", page_flow->page_extent},
                                    }),
                      buffers.page_flow, *index, kKindPageFlow);
    }

    if (const auto& stack_view = component.stack_view_config) {
        auto index = next_index(family, "stack_view_config", buffers.stack_view);
        if (!index) return std::unexpected(std::move(index.error()));
        auto axis = lookup_code(kAxis, stack_view->axis, "axis");
        if (!axis) return std::unexpected(std::move(axis.error()));
        auto easing = lookup_code(kStackEasing, stack_view->transition_easing, "stack easing");
        if (!easing) return std::unexpected(std::move(easing.error()));
        auto initial_page = to_u16("initial_page", stack_view->initial_page);
        if (!initial_page) return std::unexpected(std::move(initial_page.error()));
        auto capacity = to_u8("capacity", stack_view->capacity);
        if (!capacity) return std::unexpected(std::move(capacity.error()));
        auto transition_ms = to_u16("transition_ms", stack_view->transition_ms);
        if (!transition_ms) return std::unexpected(std::move(transition_ms.error()));
        return finish(encode_record(family, "stack_view_config",
                                    {
                                        {"group_id", stack_view->group_id},
                                        {"x", stack_view->x},
                                        {"y", stack_view->y},
                                        {"width", stack_view->width},
                                        {"height", stack_view->height},
                                        {"page_count", stack_view->page_count},
                                        {"initial_page", *initial_page},
                                        {"axis", *axis},
                                        {"capacity", *capacity},
                                        {"transition_ms", *transition_ms},
                                        {"transition_easing", *easing},
                                    }),
                      buffers.stack_view, *index, kKindStackView);
    }

    if (const auto& drawer = component.drawer_config) {
        auto index = next_index(family, "drawer_config", buffers.drawer);
        if (!index) return std::unexpected(std::move(index.error()));
        auto edge = lookup_code(kDrawerEdge, drawer->edge, "drawer edge");
        if (!edge) return std::unexpected(std::move(edge.error()));
        return finish(encode_record(family, "drawer_config",
                                    {
                                        {"group_id", drawer->group_id},
                                        {"x", drawer->x},
                                        {"y", drawer->y},
                                        {"width", drawer->width},
                                        {"height", drawer->height},
                                        {"edge", *edge},
                                        {"initially_open", drawer->initially_open},
                                    }),
                      buffers.drawer, *index, kKindDrawer);
    }

    return ComponentConfig{component_kind(component.widget_type), 0};
}

std::expected<void, QmdError> push_config_sections(const format::FormatFamily& family,
                                                   std::vector<binary::ContainerSection>& sections,
                                                   ConfigBuffers& buffers) {
    const struct {
        std::string_view section;
        std::vector<std::uint8_t>* buffer;
        std::string_view structure;
    } kinds[] = {
        {"range_configs", &buffers.range, "range_config"},
        {"list_configs", &buffers.list, "list_config"},
        {"grid_configs", &buffers.grid, "grid_config"},
        {"message_list_configs", &buffers.message_list, "message_list_config"},
        {"page_flow_configs", &buffers.page_flow, "page_flow_config"},
        {"stack_view_configs", &buffers.stack_view, "stack_view_config"},
        {"drawer_configs", &buffers.drawer, "drawer_config"},
        {"dropdown_configs", &buffers.dropdown, "dropdown_config"},
    };
    for (const auto& kind : kinds) {
        if (auto pushed = push_section(family, sections, kind.section, std::move(*kind.buffer), kind.structure);
            !pushed) {
            return pushed;
        }
    }
    return {};
}

}  // namespace qenc::qmd
