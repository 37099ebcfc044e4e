// Configuration records of the descriptor: which record a component gets,
// its field values, the shared pool of list item and dropdown option texts,
// and the eight configuration sections.

#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "qmd/qmd.hpp"

namespace qenc::qmd {
namespace {

// The axis table serves both page flows and stack views, so a change to its codes alters both
// records. The matching goes through lookup_code, and an error from it stops the component before
// its record is encoded: "vertical" is stored as 1, "left" as a drawer edge as 2.
constexpr CodeEntry kAxis[] = {{"horizontal", 0}, {"vertical", 1}};
constexpr CodeEntry kStackEasing[] = {{"linear", 0}, {"ease_out", 1}, {"ease_in_out", 2}};
constexpr CodeEntry kDrawerEdge[] = {{"top", 0}, {"bottom", 1}, {"left", 2}, {"right", 3}};

// Kinds for the components whose record type alone settles the kind. List and range records have
// no constant here, because their kind is taken from the widget type through component_kind.
constexpr std::uint8_t kKindPageFlow = 5;
constexpr std::uint8_t kKindStackView = 6;
constexpr std::uint8_t kKindDrawer = 7;
constexpr std::uint8_t kKindMessageList = 8;
constexpr std::uint8_t kKindGrid = 9;
constexpr std::uint8_t kKindDropdown = 10;

// A list without a visibility slot says so with the all-ones slot.
constexpr std::uint16_t kNoVisSlot = 65535;

// Record sizes, field places and sections are all read from this layout, so the code below holds
// no byte offsets of its own.
const format::QmdLayout& qmd() { return format::layouts().qmd; }

// Number of records of `size` bytes already in `buffer`, i.e. the next record's index.
std::size_t next_index(std::uint32_t size, const std::vector<std::uint8_t>& buffer) { return buffer.size() / size; }

// Adds one zero-terminated text to the pool; its offset is where it begins.
std::expected<void, QmdError> append_text(std::string_view text, std::vector<std::uint32_t>& item_offsets,
                                          std::vector<std::uint8_t>& string_data) {
    // The offset must be taken before the bytes go in, since it is the pool's current size. With
    // "ab" already stored (two letters and the zero, 3 bytes), the next text gets offset 3. An
    // empty text still takes one byte and one offset entry, so item numbering stays in step with
    // the source list.
    auto offset = num::checked_narrow<std::uint32_t>(string_data.size(), "string_data");
    if (!offset) return std::unexpected(QmdError::invalid("QMD string data exceeds u32"));
    item_offsets.push_back(*offset);
    string_data.insert(string_data.end(), text.begin(), text.end());
    string_data.push_back(0);
    return {};
}

// One record of `size` bytes: zero, with the fields `fill` writes.
template <class Fill>
std::expected<std::vector<std::uint8_t>, QmdError> encode(std::uint32_t size, Fill&& fill) {
    // Each record is built in a vector of its own, so a failing field leaves the section buffer as
    // it was; finish appends the bytes only after success.
    std::vector<std::uint8_t> record;
    if (auto written = append_record(record, size, std::forward<Fill>(fill)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return record;
}

// `list` is an already encoded list record, which is embedded whole in the message list record.
// The caller must therefore have run write_list_config first.
std::expected<std::vector<std::uint8_t>, QmdError> message_list_record(const codegen::MessageListConfig& m,
                                                                       std::span<const std::uint8_t> list) {
    const auto& r = qmd().message_list_config;
    // Capturing by reference is fine here and in the other fill lambdas: encode runs them before
    // it returns, while the config and the locals are still alive.
    return encode(r.size_bytes, [&](binary::RecordWriter& w) {
        w.put_bytes(r.list, list)
            .put(r.bubble_x_slot, m.bubble_x_slot)
            .put(r.bubble_w_slot, m.bubble_w_slot)
            .put(r.bubble_h_slot, m.bubble_h_slot)
            .put(r.bubble_color_slot, m.bubble_color_slot)
            .put(r.text_slot, m.text_slot)
            .put(r.text_color_slot, m.text_color_slot)
            .put(r.padding_x, m.padding_x)
            .put(r.padding_y, m.padding_y)
            .put(r.gap, m.gap)
            .put(r.side_margin, m.side_margin)
            .put(r.max_bubble_width, m.max_bubble_width)
            .put(r.max_message_height, m.max_message_height)
            .put(r.incoming_color, m.incoming_color)
            .put(r.outgoing_color, m.outgoing_color)
            .put(r.incoming_text_color, m.incoming_text_color)
            .put(r.outgoing_text_color, m.outgoing_text_color);
    });
}

// The place of a page flow, stack view or drawer: its group and its box.
template <class Record, class Config>
void put_placement(binary::RecordWriter& w, const Record& r, const Config& c) {
    // A template because the three record layouts and the three configs are distinct types that
    // merely share these field names. Renaming one of the fields in any of them breaks the build
    // here.
    w.put(r.group_id, c.group_id).put(r.x, c.x).put(r.y, c.y).put(r.width, c.width).put(r.height, c.height);
}

// Encodes the record, appends it to its buffer and reports the component's
// kind with the record's 1-based position.
std::expected<ComponentConfig, QmdError> finish(std::expected<std::vector<std::uint8_t>, QmdError> record,
                                                std::vector<std::uint8_t>& buffer, std::size_t index,
                                                std::uint8_t kind) {
    // On an error nothing is appended, so the indexes of later records in this buffer stay right.
    if (!record) return std::unexpected(std::move(record.error()));
    buffer.insert(buffer.end(), record->begin(), record->end());
    // `index` is the position counted before the append. With three records already in the buffer
    // it is 3 and the component gets 4; 0 stays free for a component that has no record. The
    // widening comes before the addition, so the sum is made in 64 bits.
    return ComponentConfig{kind, std::uint64_t{index} + 1};
}

}  // namespace

// Returns the record's bytes instead of storing them, because the caller decides where they go:
// into the list buffer, or inside a grid or message list record. The item texts, however, go
// straight into the shared pool, and those added before an error stay there.
std::expected<std::vector<std::uint8_t>, QmdError> write_list_config(const codegen::ListConfig& list,
                                                                     std::vector<std::uint32_t>& item_offsets,
                                                                     std::vector<std::uint8_t>& string_data) {
    // Must be read before the loop, which grows item_offsets. If the pool holds 5 offsets and the
    // list has 3 items, the record gets first 5 and count 3, meaning entries 5 to 7. A list
    // without items stores the current pool size with count 0.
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

    // One bit per option, so they combine freely: a cyclic list with a scroll snapshot gives 1 + 4
    // = 5.
    const std::uint32_t flags = (list.scroll_snapshot ? 1u : 0u) | (list.snap_disabled ? 2u : 0u) |
                                (list.cyclic ? 4u : 0u);
    const auto& r = qmd().list_config;
    // item_count is the config's own number, while item_text_count is how many texts were pooled
    // just now. The two are stored separately and nothing here requires them to be equal.
    return encode(r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.template_id, list.template_id)
            .put(r.x, list.x)
            .put(r.y, list.y)
            .put(r.width, list.width)
            .put(r.height, list.height)
            .put(r.row_height, list.row_height)
            .put(r.vis_slot, list.vis_slot.value_or(kNoVisSlot))
            .put(r.transform_group_ref, list.transform_group_ref)
            .put(r.item_count, list.item_count)
            .put(r.item_first, *item_first)
            .put(r.item_text_count, *item_text_count)
            .put(r.flags, flags);
    });
}

// The grid's list part is encoded first and embedded at the start of the chain of writes, so its
// item texts share the pool with those of plain lists, but its bytes never reach the list buffer.
std::expected<std::vector<std::uint8_t>, QmdError> write_grid_config(const codegen::GridConfig& grid,
                                                                     std::vector<std::uint32_t>& item_offsets,
                                                                     std::vector<std::uint8_t>& string_data) {
    auto list = write_list_config(grid.list, item_offsets, string_data);
    if (!list) return std::unexpected(std::move(list.error()));
    const auto& r = qmd().grid_config;
    return encode(r.size_bytes, [&](binary::RecordWriter& w) {
        w.put_bytes(r.list, *list)
            .put(r.columns, grid.columns)
            .put(r.cell_width, grid.cell_width)
            .put(r.cell_height, grid.cell_height)
            .put(r.column_gap, grid.column_gap)
            .put(r.row_gap, grid.row_gap)
            .put(r.resource_slot, grid.resource_slot)
            .put(r.text_slot, grid.text_slot);
    });
}

// On success at most one buffer grows, by one record, and the result names the kind and the
// record's 1-based position in that buffer. The position is relative to its own buffer, so it can
// only be read together with the kind. The order of the tests below matters: a component carrying
// both a grid and a list part becomes a grid.
std::expected<ComponentConfig, QmdError> write_component_config(const codegen::ObjectProps& component,
                                                                ConfigBuffers& buffers) {
    const format::QmdLayout& layout = qmd();
    // The first part present decides; later parts of the same component are ignored.
    if (const auto& dropdown = component.dropdown_config) {
        const auto& r = layout.dropdown_config;
        // Counted before the record is appended. The division gives the index only while the
        // buffer holds nothing but records of this one size.
        const std::size_t index = next_index(r.size_bytes, buffers.dropdown);
        // Options use the same offset table as list items, so the record points at its run by
        // first entry and count, in the order the options are given.
        const std::size_t first = buffers.item_offsets.size();
        for (const std::string& text : dropdown->options) {
            if (auto added = append_text(text, buffers.item_offsets, buffers.string_data); !added) {
                return std::unexpected(std::move(added.error()));
            }
        }
        return finish(encode(r.size_bytes,
                             [&](binary::RecordWriter& w) {
                                 w.put(r.text_bind, dropdown->text_bind)
                                     .put(r.option_count, dropdown->options.size())
                                     .put(r.option_first, first);
                             }),
                      buffers.dropdown, index, kKindDropdown);
    }

    if (const auto& message_list = component.message_list_config) {
        const std::size_t index = next_index(layout.message_list_config.size_bytes, buffers.message_list);
        // This nested list record travels inside the message list record. It adds nothing to
        // buffers.list and so does not shift the indexes of plain lists.
        auto list = write_list_config(message_list->list, buffers.item_offsets, buffers.string_data);
        if (!list) return std::unexpected(std::move(list.error()));
        return finish(message_list_record(*message_list, *list), buffers.message_list, index, kKindMessageList);
    }

    if (const auto& grid = component.grid_config) {
        const std::size_t index = next_index(layout.grid_config.size_bytes, buffers.grid);
        return finish(write_grid_config(*grid, buffers.item_offsets, buffers.string_data), buffers.grid, index,
                      kKindGrid);
    }

    if (const auto& list = component.list_config) {
        const std::size_t index = next_index(layout.list_config.size_bytes, buffers.list);
        // The kind comes from the widget type, not from the record type, unlike the fixed kinds of
        // grids and dropdowns. The range branch below does the same.
        return finish(write_list_config(*list, buffers.item_offsets, buffers.string_data), buffers.list, index,
                      component_kind(component.widget_type));
    }

    if (const auto& range = component.range_config) {
        const auto& r = layout.range_config;
        const std::size_t index = next_index(r.size_bytes, buffers.range);
        return finish(encode(r.size_bytes,
                             [&](binary::RecordWriter& w) {
                                 w.put(r.min_value, range->min).put(r.max_value, range->max);
                             }),
                      buffers.range, index, component_kind(component.widget_type));
    }

    if (const auto& page_flow = component.page_flow_config) {
        const auto& r = layout.page_flow_config;
        const std::size_t index = next_index(r.size_bytes, buffers.page_flow);
        // Names and narrow numbers are converted before encode is called, so the fill lambda works
        // only with values that have passed their checks.
        auto axis = lookup_code(kAxis, page_flow->axis, "axis");
        if (!axis) return std::unexpected(std::move(axis.error()));
        // Shifted by one so that 0 can mean "no visibility slot".
        std::uint32_t vis_slot_ref = 0;
        if (page_flow->vis_slot) {
            // Slot 0 is stored as 1 and slot 65534 as 65535. Slot 65535 would become 65536, beyond
            // 16 bits, and is refused. Lists mark a missing slot differently, with 65535 itself.
            if (*page_flow->vis_slot == 65535) {
                return std::unexpected(QmdError::invalid("page flow visibility slot overflow"));
            }
            vis_slot_ref = std::uint32_t{*page_flow->vis_slot} + 1;
        }
        auto selected = to_u16("selected", page_flow->selected);
        if (!selected) return std::unexpected(std::move(selected.error()));
        // The field named cyclic holds two bits, not a plain flag: 1 for cyclic, 2 for stopping
        // anywhere, 3 for both. A reader testing it for nonzero would take a stop-anywhere flow
        // for a cyclic one.
        const std::uint8_t mode = (page_flow->cyclic ? 1 : 0) + (page_flow->stop_anywhere ? 2 : 0);
        return finish(encode(r.size_bytes,
                             [&](binary::RecordWriter& w) {
                                 put_placement(w, r, *page_flow);
                                 w.put(r.page_count, page_flow->page_count)
                                     .put(r.selected, *selected)
                                     .put(r.axis, *axis)
                                     .put(r.cyclic, mode)
                                     .put(r.vis_slot_ref, vis_slot_ref)
                                     .put(r.page_extent, page_flow->page_extent);
                             }),
                      buffers.page_flow, index, kKindPageFlow);
    }

    if (const auto& stack_view = component.stack_view_config) {
        const auto& r = layout.stack_view_config;
        const std::size_t index = next_index(r.size_bytes, buffers.stack_view);
        // Five values are converted in turn and the first failure is the one reported. None of
        // these steps touches a buffer, so the stack view records stay unchanged on error.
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
        return finish(encode(r.size_bytes,
                             [&](binary::RecordWriter& w) {
                                 put_placement(w, r, *stack_view);
                                 w.put(r.page_count, stack_view->page_count)
                                     .put(r.initial_page, *initial_page)
                                     .put(r.axis, *axis)
                                     .put(r.capacity, *capacity)
                                     .put(r.transition_ms, *transition_ms)
                                     .put(r.transition_easing, *easing);
                             }),
                      buffers.stack_view, index, kKindStackView);
    }

    if (const auto& drawer = component.drawer_config) {
        const auto& r = layout.drawer_config;
        const std::size_t index = next_index(r.size_bytes, buffers.drawer);
        // An edge name that lookup_code does not accept ends the call here, before any drawer
        // record exists.
        auto edge = lookup_code(kDrawerEdge, drawer->edge, "drawer edge");
        if (!edge) return std::unexpected(std::move(edge.error()));
        return finish(encode(r.size_bytes,
                             [&](binary::RecordWriter& w) {
                                 put_placement(w, r, *drawer);
                                 w.put(r.edge, *edge)
                                     .put(r.initially_open, drawer->initially_open);
                             }),
                      buffers.drawer, index, kKindDrawer);
    }

    // No config part is present: the component still gets its kind, and position 0 says that there
    // is no record.
    return ComponentConfig{component_kind(component.widget_type), 0};
}

// Call this once, after the last write_component_config: the record buffers are moved out, and the
// indexes handed out earlier count records in exactly these bytes. The item offsets and the string
// data are not among the sections pushed here. On an error, sections pushed before it remain in
// `sections`.
std::expected<void, QmdError> push_config_sections(std::vector<binary::ContainerSection>& sections,
                                                   ConfigBuffers& buffers) {
    const format::QmdLayout& layout = qmd();
    // The row order is the order in which the sections are pushed. Each row must pair a buffer
    // with the size its records were encoded with, since that same size produced their indexes.
    // The rows only refer to the layout and the buffers and copy neither.
    const struct {
        const format::Section& section;
        std::string_view name;
        std::vector<std::uint8_t>* buffer;
        std::uint32_t record_size;
    } kinds[] = {
        {layout.sections.range_configs, "range_configs", &buffers.range, layout.range_config.size_bytes},
        {layout.sections.list_configs, "list_configs", &buffers.list, layout.list_config.size_bytes},
        {layout.sections.grid_configs, "grid_configs", &buffers.grid, layout.grid_config.size_bytes},
        {layout.sections.message_list_configs, "message_list_configs", &buffers.message_list,
         layout.message_list_config.size_bytes},
        {layout.sections.page_flow_configs, "page_flow_configs", &buffers.page_flow,
         layout.page_flow_config.size_bytes},
        {layout.sections.stack_view_configs, "stack_view_configs", &buffers.stack_view,
         layout.stack_view_config.size_bytes},
        {layout.sections.drawer_configs, "drawer_configs", &buffers.drawer, layout.drawer_config.size_bytes},
        {layout.sections.dropdown_configs, "dropdown_configs", &buffers.dropdown, layout.dropdown_config.size_bytes},
    };
    // All eight kinds are handed to push_section, including those whose buffer is empty. The rows
    // are const, but the pointer in them leads to a mutable vector, which is what lets the bytes
    // be moved instead of copied.
    for (const auto& kind : kinds) {
        if (auto pushed = push_section(sections, kind.section, kind.name, std::move(*kind.buffer), kind.record_size);
            !pushed) {
            return pushed;
        }
    }
    return {};
}

}  // namespace qenc::qmd
