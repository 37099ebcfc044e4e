/*
 * Checks how one component's widget configuration becomes binary records, by writing it and
 * reading the bytes back. write_component_config picks a configuration part, appends a fixed-size
 * record to the buffer for that part and returns a kind code plus a 1-based reference to the
 * record. Texts of lists and dropdowns go to a pool shared by all records: string_data holds the
 * zero-terminated bytes and item_offsets the start of each text. The tests look fields up by name
 * in the built-in format description, so expectations are values and not byte offsets. The last
 * test turns filled buffers into container sections with push_config_sections.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/qmd/member_reader.hpp"
#include "qmd/qmd.hpp"

namespace qenc::qmd {
namespace {

using codegen::DrawerConfig;
using codegen::DropdownConfig;
using codegen::GridConfig;
using codegen::ListConfig;
using codegen::MessageListConfig;
using codegen::ObjectProps;
using codegen::PageFlowConfig;
using codegen::RangeConfig;
using codegen::StackViewConfig;
using testing::field_bytes;
using testing::field_of;

// Calls to configure() within a test add to the same buffers, which is how the tests see
// references and pool positions advance. Table tests assign a fresh ConfigBuffers per row, so that
// each row's record is number 0 again.
class ConfigStep : public ::testing::Test {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    // Has to stay below spec: members are initialised in the order of declaration, and this one is
    // obtained from spec.
    const format::FormatFamily& family = spec.family(format::kFamilyQmd);
    ConfigBuffers buffers;

    const format::Structure& st(std::string_view name) const { return *family.structure(name).value(); }

    // The expectation does not stop the test, so on an error a default ComponentConfig is returned
    // and the remaining checks still run. The error message is printed with the failure.
    ComponentConfig configure(const ObjectProps& component) {
        auto result = write_component_config(component, buffers);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
        return result.value_or(ComponentConfig{});
    }

    // Returns the message for the caller to compare, after checking that the error is of kind
    // Invalid. An unexpected success is recorded as a failure and gives an empty string, because
    // there is then no error to read.
    std::string configure_error(const ObjectProps& component) {
        auto result = write_component_config(component, buffers);
        EXPECT_FALSE(result.has_value());
        if (result) return {};
        EXPECT_EQ(result.error().kind, QmdErrorKind::Invalid);
        return result.error().message;
    }

    // Record i of a buffer of records of `structure`.
    std::span<const std::uint8_t> record(const std::vector<std::uint8_t>& buffer, std::string_view structure,
                                         std::size_t i = 0) const {
        // The record size comes from the format description, so record i starts at i * size. The
        // span views the buffer itself: read it before that buffer grows again or is replaced.
        const std::size_t size = st(structure).size;
        EXPECT_GE(buffer.size(), (i + 1) * size);
        return std::span<const std::uint8_t>(buffer).subspan(i * size, size);
    }
};

ListConfig list_with(std::vector<std::string> items) {
    ListConfig list;
    list.items = std::move(items);
    return list;
}

// The axis is set because it is looked up by name and an empty one is rejected. Callers change the
// other fields as they need.
PageFlowConfig page_flow() {
    PageFlowConfig p;
    p.axis = "horizontal";
    return p;
}

// Axis and easing are both looked up by name, and a name that is not known fails the whole
// configuration, so the base value carries a valid pair.
StackViewConfig stack_view() {
    StackViewConfig v;
    v.axis = "vertical";
    v.transition_easing = "linear";
    return v;
}

// An empty edge is an error, so the base value names one.
DrawerConfig drawer() {
    DrawerConfig d;
    d.edge = "left";
    return d;
}

// A component carrying every configuration part from precedence `from` on.
ObjectProps parts_from(int from, std::string widget) {
    ObjectProps c;
    c.name = "c";
    c.widget_type = std::move(widget);
    // The number in each condition is the part's rank. With from = 5 the component carries the
    // page flow, stack view and drawer parts; with from = 8 it carries none.
    if (from <= 0) c.dropdown_config = DropdownConfig{{"opt"}, 3};
    if (from <= 1) c.message_list_config = MessageListConfig{list_with({"msg"})};
    if (from <= 2) c.grid_config = GridConfig{list_with({"cell"})};
    if (from <= 3) c.list_config = list_with({"row"});
    if (from <= 4) c.range_config = RangeConfig{1, 2};
    if (from <= 5) c.page_flow_config = page_flow();
    if (from <= 6) c.stack_view_config = stack_view();
    if (from <= 7) c.drawer_config = drawer();
    return c;
}

// Each row offers a part together with all lower-ranked ones, so choosing any other part would
// give a wrong kind or fill a wrong buffer. For list and range parts the kind also depends on the
// widget: a list part gives 3 for "wheel" but 0 for "button", and its record is written either
// way.
TEST_F(ConfigStep, FirstPresentPartDecides) {
    const struct {
        int from;
        const char* widget;
        std::uint8_t kind;
        // The buffer expected to receive the record, as a pointer to member so that it can be
        // applied to the fixture's current buffers. Null stands for no record at all.
        std::vector<std::uint8_t> ConfigBuffers::*buffer;
        std::vector<std::string> pooled;  // texts that reach the pool
    } rows[] = {
        {0, "list", 10, &ConfigBuffers::dropdown, {"opt"}},
        {1, "list", 8, &ConfigBuffers::message_list, {"msg"}},
        {2, "list", 9, &ConfigBuffers::grid, {"cell"}},
        {3, "wheel", 3, &ConfigBuffers::list, {"row"}},
        {3, "button", 0, &ConfigBuffers::list, {"row"}},
        {4, "slider", 4, &ConfigBuffers::range, {}},
        {4, "gauge", 0, &ConfigBuffers::range, {}},
        {5, "list", 5, &ConfigBuffers::page_flow, {}},
        {6, "list", 6, &ConfigBuffers::stack_view, {}},
        {7, "list", 7, &ConfigBuffers::drawer, {}},
        {8, "toggle", 1, nullptr, {}},
    };
    // Every buffer of records has to be listed here, since a stray write to one left out would go
    // unnoticed.
    std::vector<std::uint8_t> ConfigBuffers::*all[] = {
        &ConfigBuffers::range,      &ConfigBuffers::list,       &ConfigBuffers::grid,
        &ConfigBuffers::message_list, &ConfigBuffers::page_flow, &ConfigBuffers::stack_view,
        &ConfigBuffers::drawer,     &ConfigBuffers::dropdown,
    };
    for (const auto& row : rows) {
        buffers = ConfigBuffers{};
        const ComponentConfig config = configure(parts_from(row.from, row.widget));
        EXPECT_EQ(config.kind, row.kind) << row.from << " " << row.widget;
        // References count from 1, which leaves 0 free to mean that the component has no
        // configuration record.
        EXPECT_EQ(config.config_ref, row.buffer ? 1u : 0u) << row.from;
        for (auto member : all) {
            // A buffer may hold data exactly when it is the row's own. In the row with a null
            // pointer no member matches, so all of them must be empty.
            EXPECT_EQ((buffers.*member).empty(), member != row.buffer) << "precedence " << row.from;
        }
        std::string expected_pool;
        for (const std::string& text : row.pooled) expected_pool += text + '\0';
        // Only the chosen part's texts may be pooled. The first row also carries "msg", "cell" and
        // "row", yet the pool must be just "opt" and its zero byte.
        EXPECT_EQ(std::string(buffers.string_data.begin(), buffers.string_data.end()), expected_pool) << row.from;
        EXPECT_EQ(buffers.item_offsets.size(), row.pooled.size()) << row.from;
    }
}

TEST_F(ConfigStep, ListRecordFieldByField) {
    // The pool starts with one text of two bytes, so the next text has index 1 but byte offset 2.
    // With an empty pool both would be 0 and a mix-up would not show.
    buffers.item_offsets = {0};
    buffers.string_data = {'z', 0};
    ObjectProps c;
    c.widget_type = "list";
    ListConfig l = list_with({"one", "", "three"});
    l.template_id = 11;
    l.x = -5;
    // The lowest signed 16-bit value here and the highest unsigned one in height show that
    // positions are read back as signed and sizes as unsigned.
    l.y = -32768;
    l.width = 320;
    l.height = 65535;
    l.row_height = 40;
    l.vis_slot = 7;
    l.transform_group_ref = 9;
    l.item_count = 40;
    l.snap_disabled = true;
    c.list_config = l;

    const ComponentConfig config = configure(c);
    EXPECT_EQ(config.kind, 2);
    EXPECT_EQ(config.config_ref, 1u);
    const auto r = record(buffers.list, "list_config");
    const format::Structure& s = st("list_config");
    EXPECT_EQ(field_of(r, s, "template_id"), 11);
    EXPECT_EQ(field_of(r, s, "x"), -5);
    EXPECT_EQ(field_of(r, s, "y"), -32768);
    EXPECT_EQ(field_of(r, s, "width"), 320);
    EXPECT_EQ(field_of(r, s, "height"), 65535);
    EXPECT_EQ(field_of(r, s, "row_height"), 40);
    EXPECT_EQ(field_of(r, s, "vis_slot"), 7);
    EXPECT_EQ(field_of(r, s, "transform_group_ref"), 9);
    // item_count and the number of texts are independent.
    EXPECT_EQ(field_of(r, s, "item_count"), 40);
    // This is an index into item_offsets, not a byte position: the first text is entry 1, and that
    // entry holds offset 2.
    EXPECT_EQ(field_of(r, s, "item_first"), 1);
    EXPECT_EQ(field_of(r, s, "item_text_count"), 3);
    // Only snap_disabled is set, which is the bit of value 2.
    EXPECT_EQ(field_of(r, s, "flags"), 2);

    // Texts are copied unchanged; an empty one is a lone zero byte with its own offset.
    EXPECT_EQ(buffers.item_offsets, (std::vector<std::uint32_t>{0, 2, 6, 7}));
    // The length is given because the literal contains zero bytes. It is 2 for the text already
    // there, then 4, 1 and 6 for the three new ones, 13 in all.
    EXPECT_EQ(std::string(buffers.string_data.begin(), buffers.string_data.end()),
              std::string("z\0one\0\0three\0", 13));
}

// The flags are separate bits: scroll_snapshot is 1, snap_disabled 2 and cyclic 4, so all three
// give 7. An absent visibility slot is stored as 65535, the same value as an explicit slot 65535,
// so the record cannot tell the two apart.
TEST_F(ConfigStep, ListFlagsAndAbsentVisibilitySlot) {
    const struct {
        bool snapshot, snap_disabled, cyclic;
        std::optional<std::uint16_t> vis_slot;
        std::int64_t flags, vis;
    } rows[] = {
        {false, false, false, std::nullopt, 0, 65535},
        {true, false, false, 65535, 1, 65535},
        {false, true, false, 0, 2, 0},
        {false, false, true, 65534, 4, 65534},
        {true, true, true, std::nullopt, 7, 65535},
    };
    for (const auto& row : rows) {
        buffers = ConfigBuffers{};
        ObjectProps c;
        // The part has to be present before its fields can be set. No widget type is given, as
        // only the record matters here and not the kind.
        c.list_config.emplace();
        c.list_config->scroll_snapshot = row.snapshot;
        c.list_config->snap_disabled = row.snap_disabled;
        c.list_config->cyclic = row.cyclic;
        c.list_config->vis_slot = row.vis_slot;
        configure(c);
        const auto r = record(buffers.list, "list_config");
        EXPECT_EQ(field_of(r, st("list_config"), "flags"), row.flags);
        EXPECT_EQ(field_of(r, st("list_config"), "vis_slot"), row.vis);
    }
}

// config_ref counts records, whereas item_first counts texts in the pool. The third list shows the
// difference: it is record 3 but starts at text 2.
TEST_F(ConfigStep, ListsShareOnePoolAndCountRecords) {
    ObjectProps first;
    first.widget_type = "list";
    first.list_config = list_with({"a"});
    ObjectProps second = first;
    second.list_config = list_with({"bc"});
    ObjectProps empty = first;
    empty.list_config = list_with({});

    EXPECT_EQ(configure(first).config_ref, 1u);
    EXPECT_EQ(configure(second).config_ref, 2u);
    EXPECT_EQ(configure(empty).config_ref, 3u);
    EXPECT_EQ(buffers.item_offsets, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(std::string(buffers.string_data.begin(), buffers.string_data.end()), std::string("a\0bc\0", 5));
    const format::Structure& s = st("list_config");
    EXPECT_EQ(field_of(record(buffers.list, "list_config", 0), s, "item_first"), 0);
    // One text precedes this list, so it starts at index 1, although that text takes up two bytes.
    EXPECT_EQ(field_of(record(buffers.list, "list_config", 1), s, "item_first"), 1);
    EXPECT_EQ(field_of(record(buffers.list, "list_config", 1), s, "item_text_count"), 1);
    // A list without texts points at the current end of the pool and adds nothing.
    EXPECT_EQ(field_of(record(buffers.list, "list_config", 2), s, "item_first"), 2);
    EXPECT_EQ(field_of(record(buffers.list, "list_config", 2), s, "item_text_count"), 0);
}

// A grid holds a complete list record inside its own record instead of referring to one in the
// list buffer. The texts of that inner list still go to the shared pool.
TEST_F(ConfigStep, GridEmbedsItsListRecord) {
    ObjectProps c;
    c.widget_type = "grid";
    GridConfig g{list_with({"x", "y"})};
    g.list.row_height = 33;
    g.list.cyclic = true;
    g.columns = 3;
    g.cell_width = 100;
    g.cell_height = 60;
    g.column_gap = 4;
    g.row_gap = 5;
    g.resource_slot = 12;
    g.text_slot = 13;
    c.grid_config = g;

    const ComponentConfig config = configure(c);
    EXPECT_EQ(config.kind, 9);
    // A second copy in the list buffer would also shift the references of later lists.
    EXPECT_TRUE(buffers.list.empty());
    const format::Structure& s = st("grid_config");
    const auto r = record(buffers.grid, "grid_config");
    EXPECT_EQ(field_of(r, s, "columns"), 3);
    EXPECT_EQ(field_of(r, s, "cell_width"), 100);
    EXPECT_EQ(field_of(r, s, "cell_height"), 60);
    EXPECT_EQ(field_of(r, s, "column_gap"), 4);
    EXPECT_EQ(field_of(r, s, "row_gap"), 5);
    EXPECT_EQ(field_of(r, s, "resource_slot"), 12);
    EXPECT_EQ(field_of(r, s, "text_slot"), 13);
    EXPECT_EQ(field_of(r, s, "reserved"), 0);

    // The comparison needs an empty pool, like the one the grid was written with. The list record
    // contains item_first, so a pool that already held texts would give different bytes.
    ConfigBuffers fresh;
    auto expected_list = write_list_config(g.list, fresh.item_offsets, fresh.string_data);
    ASSERT_TRUE(expected_list.has_value());
    const auto embedded = field_bytes(r, s, "list");
    EXPECT_EQ(std::vector<std::uint8_t>(embedded.begin(), embedded.end()), *expected_list);
    const format::Structure& ls = st("list_config");
    EXPECT_EQ(field_of(embedded, ls, "row_height"), 33);
    EXPECT_EQ(field_of(embedded, ls, "flags"), 4);
    EXPECT_EQ(field_of(embedded, ls, "item_text_count"), 2);
    // "x" and its zero byte take up two bytes, so "y" starts at offset 2.
    EXPECT_EQ(buffers.item_offsets, (std::vector<std::uint32_t>{0, 2}));

    // write_grid_config on its own produces the same record.
    ConfigBuffers again;
    auto direct = write_grid_config(g, again.item_offsets, again.string_data);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, std::vector<std::uint8_t>(r.begin(), r.end()));
}

TEST_F(ConfigStep, MessageListRecordFieldByField) {
    ObjectProps c;
    MessageListConfig m{list_with({"hi"})};
    m.list.width = 200;
    m.incoming_color = 0xff112233u;
    m.outgoing_color = 0xff445566u;
    // Four different bytes, so that a value written in the wrong byte order cannot read back
    // correctly.
    m.incoming_text_color = 0x01020304u;
    m.outgoing_text_color = 0xffffffffu;
    // The twelve 16-bit fields get the distinct values 100 to 111, so two swapped fields are
    // noticed.
    std::uint16_t next = 100;
    for (std::uint16_t* slot : {&m.bubble_x_slot, &m.bubble_w_slot, &m.bubble_h_slot, &m.bubble_color_slot,
                                &m.text_slot, &m.text_color_slot, &m.padding_x, &m.padding_y, &m.gap,
                                &m.side_margin, &m.max_bubble_width, &m.max_message_height}) {
        *slot = next++;
    }
    c.message_list_config = m;
    EXPECT_EQ(configure(c).kind, 8);

    const format::Structure& s = st("message_list_config");
    const auto r = record(buffers.message_list, "message_list_config");
    // The names have to follow the same order as the pointers above, because the expected value is
    // counted up along with them.
    const char* names[] = {"bubble_x_slot", "bubble_w_slot", "bubble_h_slot", "bubble_color_slot",
                           "text_slot",     "text_color_slot", "padding_x",   "padding_y",
                           "gap",           "side_margin",   "max_bubble_width", "max_message_height"};
    std::int64_t expected = 100;
    for (const char* name : names) EXPECT_EQ(field_of(r, s, name), expected++) << name;
    EXPECT_EQ(field_of(r, s, "incoming_color"), 0xff112233);
    EXPECT_EQ(field_of(r, s, "outgoing_color"), 0xff445566);
    EXPECT_EQ(field_of(r, s, "incoming_text_color"), 0x01020304);
    EXPECT_EQ(field_of(r, s, "outgoing_text_color"), 0xffffffff);
    EXPECT_EQ(field_of(field_bytes(r, s, "list"), st("list_config"), "width"), 200);
    EXPECT_TRUE(buffers.list.empty());
    // The inner list's single text reaches the shared pool even though the list buffer stays
    // empty.
    EXPECT_EQ(buffers.item_offsets.size(), 1u);
}

// The configuration holds 64-bit limits but the record has 32-bit fields. The rows take both ends
// of the signed 32-bit range and the first value beyond each end, where the message names the
// field at fault.
TEST_F(ConfigStep, RangeLimitsOfI32) {
    const struct {
        std::int64_t min, max;
        std::string error;
    } rows[] = {
        {-2147483648ll, 2147483647ll, ""},
        {-2147483649ll, 0, "min_value must be in [-2147483648, 2147483647]: -2147483649"},
        {0, 2147483648ll, "max_value must be in [-2147483648, 2147483647]: 2147483648"},
    };
    for (const auto& row : rows) {
        buffers = ConfigBuffers{};
        ObjectProps c;
        c.widget_type = "arc";
        c.range_config = RangeConfig{row.min, row.max};
        if (row.error.empty()) {
            EXPECT_EQ(configure(c).kind, 4);
            const auto r = record(buffers.range, "range_config");
            EXPECT_EQ(field_of(r, st("range_config"), "min_value"), row.min);
            EXPECT_EQ(field_of(r, st("range_config"), "max_value"), row.max);
        } else {
            EXPECT_EQ(configure_error(c), row.error);
            // A rejected range must not leave a record behind, as that would shift the references
            // of the ranges after it.
            EXPECT_TRUE(buffers.range.empty());
        }
    }
}

// The visibility slot is stored plus one, with 0 for an absent slot: slot 0 becomes 1 and 65534
// becomes 65535. Slot 65535 would need 65536, which does not fit, so it is an error. A list record
// differs here, as it stores the slot unchanged and uses 65535 for absence.
TEST_F(ConfigStep, PageFlowRecord) {
    const struct {
        std::optional<std::uint16_t> vis_slot;
        bool cyclic, stop_anywhere;
        // Wider than the 16-bit field in the record, so that the rows can hold -1 and 65536 and
        // expect them to be refused instead of wrapped.
        std::int64_t selected;
        const char* axis;
        std::int64_t vis_ref, mode, axis_code;
        std::string error;
    } rows[] = {
        {std::nullopt, false, false, 0, "horizontal", 0, 0, 0, ""},
        {0, true, false, 65535, "vertical", 1, 1, 1, ""},
        {65534, false, true, 2, "horizontal", 65535, 2, 0, ""},
        {5, true, true, 2, "horizontal", 6, 3, 0, ""},
        {65535, false, false, 0, "horizontal", 0, 0, 0, "page flow visibility slot overflow"},
        {std::nullopt, false, false, 65536, "horizontal", 0, 0, 0, "selected must fit u16: 65536"},
        {std::nullopt, false, false, -1, "horizontal", 0, 0, 0, "selected must fit u16: -1"},
        {std::nullopt, false, false, 0, "Horizontal", 0, 0, 0, "unknown axis Horizontal"},
        {std::nullopt, false, false, 0, "", 0, 0, 0, "unknown axis "},
        // The axis is looked up before the slot and the selection are checked.
        {65535, false, false, 65536, "diagonal", 0, 0, 0, "unknown axis diagonal"},
        {65535, false, false, 65536, "vertical", 0, 0, 0, "page flow visibility slot overflow"},
    };
    for (const auto& row : rows) {
        buffers = ConfigBuffers{};
        ObjectProps c;
        PageFlowConfig p = page_flow();
        p.axis = row.axis;
        p.vis_slot = row.vis_slot;
        p.cyclic = row.cyclic;
        p.stop_anywhere = row.stop_anywhere;
        p.selected = row.selected;
        p.group_id = 21;
        p.x = -1;
        p.y = 2;
        p.width = 3;
        p.height = 4;
        p.page_count = 5;
        p.page_extent = 480;
        c.page_flow_config = p;
        if (!row.error.empty()) {
            EXPECT_EQ(configure_error(c), row.error);
            continue;
        }
        EXPECT_EQ(configure(c).kind, 5);
        const format::Structure& s = st("page_flow_config");
        const auto r = record(buffers.page_flow, "page_flow_config");
        EXPECT_EQ(field_of(r, s, "group_id"), 21);
        EXPECT_EQ(field_of(r, s, "x"), -1);
        EXPECT_EQ(field_of(r, s, "y"), 2);
        EXPECT_EQ(field_of(r, s, "width"), 3);
        EXPECT_EQ(field_of(r, s, "height"), 4);
        EXPECT_EQ(field_of(r, s, "page_count"), 5);
        EXPECT_EQ(field_of(r, s, "selected"), static_cast<std::int64_t>(row.selected));
        EXPECT_EQ(field_of(r, s, "axis"), row.axis_code);
        // The record's "cyclic" field carries two switches: 1 for cyclic and 2 for stop_anywhere,
        // so both together read as 3.
        EXPECT_EQ(field_of(r, s, "cyclic"), row.mode);
        EXPECT_EQ(field_of(r, s, "vis_slot_ref"), row.vis_ref);
        EXPECT_EQ(field_of(r, s, "page_extent"), 480);
    }
}

// Rows with several bad values fix which one is reported. With capacity 300 and transition_ms
// 70000 the message is about capacity, because it is checked first. Names must match exactly, so
// "EASE_OUT" is not "ease_out".
TEST_F(ConfigStep, StackViewRecord) {
    const struct {
        const char* axis;
        const char* easing;
        // Signed and wider than the stored fields, so that negative and too large values reach the
        // range checks. initial_page and transition_ms have 16 bits in the record, capacity only
        // 8.
        std::int64_t initial_page, capacity, transition_ms;
        std::int64_t axis_code, easing_code;
        std::string error;
    } rows[] = {
        {"horizontal", "linear", 0, 0, 0, 0, 0, ""},
        {"vertical", "ease_out", 65535, 255, 65535, 1, 1, ""},
        {"vertical", "ease_in_out", 3, 8, 250, 1, 2, ""},
        {"vertical", "linear", 65536, 0, 0, 0, 0, "initial_page must fit u16: 65536"},
        {"vertical", "linear", 0, 256, 0, 0, 0, "capacity must fit u8: 256"},
        {"vertical", "linear", 0, 0, 65536, 0, 0, "transition_ms must fit u16: 65536"},
        {"vertical", "linear", -2, 0, 0, 0, 0, "initial_page must fit u16: -2"},
        {"vertical", "linear", 0, -1, 0, 0, 0, "capacity must fit u8: -1"},
        {"vertical", "linear", 0, 0, -250, 0, 0, "transition_ms must fit u16: -250"},
        // Checked in order: axis, easing, initial_page, capacity, transition_ms.
        {"vertical", "linear", 70000, 300, 70000, 0, 0, "initial_page must fit u16: 70000"},
        {"vertical", "linear", 0, 300, 70000, 0, 0, "capacity must fit u8: 300"},
        {"vertical", "EASE_OUT", 70000, 0, 0, 0, 0, "unknown stack easing EASE_OUT"},
        {"up", "nope", 0, 0, 0, 0, 0, "unknown axis up"},
    };
    for (const auto& row : rows) {
        buffers = ConfigBuffers{};
        ObjectProps c;
        StackViewConfig v = stack_view();
        v.axis = row.axis;
        v.transition_easing = row.easing;
        v.initial_page = row.initial_page;
        v.capacity = row.capacity;
        v.transition_ms = row.transition_ms;
        v.group_id = 8;
        v.x = -100;
        v.y = 100;
        v.width = 800;
        v.height = 480;
        v.page_count = 4;
        c.stack_view_config = v;
        if (!row.error.empty()) {
            EXPECT_EQ(configure_error(c), row.error);
            // Even when a late check such as the one on transition_ms fails, nothing may have been
            // appended yet.
            EXPECT_TRUE(buffers.stack_view.empty());
            continue;
        }
        EXPECT_EQ(configure(c).kind, 6);
        const format::Structure& s = st("stack_view_config");
        const auto r = record(buffers.stack_view, "stack_view_config");
        EXPECT_EQ(field_of(r, s, "group_id"), 8);
        EXPECT_EQ(field_of(r, s, "x"), -100);
        EXPECT_EQ(field_of(r, s, "y"), 100);
        EXPECT_EQ(field_of(r, s, "width"), 800);
        EXPECT_EQ(field_of(r, s, "height"), 480);
        EXPECT_EQ(field_of(r, s, "page_count"), 4);
        EXPECT_EQ(field_of(r, s, "initial_page"), static_cast<std::int64_t>(row.initial_page));
        EXPECT_EQ(field_of(r, s, "axis"), row.axis_code);
        EXPECT_EQ(field_of(r, s, "capacity"), static_cast<std::int64_t>(row.capacity));
        EXPECT_EQ(field_of(r, s, "transition_ms"), static_cast<std::int64_t>(row.transition_ms));
        EXPECT_EQ(field_of(r, s, "transition_easing"), row.easing_code);
        EXPECT_EQ(field_of(r, s, "reserved"), 0);
    }
}

// The edges are coded top 0, bottom 1, left 2 and right 3. The match is exact, so "Top" and an
// empty name are errors that quote the name as given.
TEST_F(ConfigStep, DrawerRecord) {
    const struct {
        const char* edge;
        bool open;
        std::int64_t code;
        std::string error;
    } rows[] = {
        {"top", false, 0, ""},  {"bottom", true, 1, ""}, {"left", false, 2, ""},
        {"right", true, 3, ""}, {"Top", false, 0, "unknown drawer edge Top"},
        {"", false, 0, "unknown drawer edge "},
    };
    for (const auto& row : rows) {
        buffers = ConfigBuffers{};
        ObjectProps c;
        DrawerConfig d = drawer();
        d.edge = row.edge;
        d.initially_open = row.open;
        d.group_id = 2;
        d.x = -7;
        d.y = 9;
        d.width = 100;
        d.height = 200;
        c.drawer_config = d;
        if (!row.error.empty()) {
            EXPECT_EQ(configure_error(c), row.error);
            continue;
        }
        EXPECT_EQ(configure(c).kind, 7);
        const format::Structure& s = st("drawer_config");
        const auto r = record(buffers.drawer, "drawer_config");
        EXPECT_EQ(field_of(r, s, "group_id"), 2);
        EXPECT_EQ(field_of(r, s, "x"), -7);
        EXPECT_EQ(field_of(r, s, "y"), 9);
        EXPECT_EQ(field_of(r, s, "width"), 100);
        EXPECT_EQ(field_of(r, s, "height"), 200);
        EXPECT_EQ(field_of(r, s, "edge"), row.code);
        EXPECT_EQ(field_of(r, s, "initially_open"), row.open ? 1 : 0);
        EXPECT_EQ(field_of(r, s, "reserved"), 0);
    }
}

TEST_F(ConfigStep, DropdownRecord) {
    // Two texts of two bytes each are already pooled, so the first option has index 2 and byte
    // offset 4.
    buffers.item_offsets = {0, 2};
    buffers.string_data = {'a', 0, 'b', 0};
    ObjectProps c;
    c.widget_type = "dropdown";
    c.dropdown_config = DropdownConfig{{"Red", "Green"}, 44};
    // The dropdown part outranks this list, so neither a list record nor the text "ignored" may
    // appear in the buffers.
    c.list_config = list_with({"ignored"});
    ObjectProps none;
    // The part is present but has no options, which still has to produce a record.
    none.dropdown_config.emplace().text_bind = 1;

    EXPECT_EQ(configure(c).config_ref, 1u);
    EXPECT_EQ(configure(none).config_ref, 2u);
    const format::Structure& s = st("dropdown_config");
    const auto r = record(buffers.dropdown, "dropdown_config", 0);
    EXPECT_EQ(field_of(r, s, "text_bind"), 44);
    EXPECT_EQ(field_of(r, s, "option_count"), 2);
    EXPECT_EQ(field_of(r, s, "option_first"), 2);
    const auto r2 = record(buffers.dropdown, "dropdown_config", 1);
    EXPECT_EQ(field_of(r2, s, "option_count"), 0);
    // Without options the record points at the end of the pool, here 4 after the two earlier texts
    // and the two options.
    EXPECT_EQ(field_of(r2, s, "option_first"), 4);
    EXPECT_EQ(buffers.item_offsets, (std::vector<std::uint32_t>{0, 2, 4, 8}));
    // The four bytes already there, four for "Red" and six for "Green" with their zero bytes make
    // 14.
    EXPECT_EQ(std::string(buffers.string_data.begin(), buffers.string_data.end()),
              std::string("a\0b\0Red\0Green\0", 14));
    EXPECT_TRUE(buffers.list.empty());
}

TEST_F(ConfigStep, DropdownWithTooManyOptionsFailsInTheFieldWriter) {
    ObjectProps c;
    // One option more than a 16-bit count can hold. The texts are empty, so it is their number
    // that matters and not their length.
    c.dropdown_config = DropdownConfig{std::vector<std::string>(65536, ""), 0};
    EXPECT_EQ(configure_error(c), "option_count must be in [0, 65535]: 65536");
}

TEST_F(ConfigStep, SectionsInFixedOrderLeavingOutEmptyOnes) {
    // Components in an order unlike the section order.
    std::vector<ObjectProps> components(5);
    components[0].dropdown_config = DropdownConfig{{"o"}, 0};
    components[1].drawer_config = drawer();
    components[2].range_config = RangeConfig{0, 1};
    components[3].drawer_config = drawer();
    components[4].grid_config = GridConfig{};
    // The two drawers are not adjacent, yet both records end up in the one drawer buffer and thus
    // in one section.
    for (const ObjectProps& c : components) configure(c);

    std::vector<binary::ContainerSection> sections;
    ASSERT_TRUE(push_config_sections(sections, buffers).has_value());
    std::vector<std::uint16_t> types;
    std::vector<std::uint32_t> counts;
    for (const auto& s : sections) {
        types.push_back(s.section_type);
        counts.push_back(s.count);
        EXPECT_EQ(s.alignment, 4u);
        EXPECT_FALSE(s.required);
    }
    // Types 16, 18, 22 and 23 are the range, grid, drawer and dropdown sections. The dropdown was
    // configured first but comes last, so the order does not follow the components.
    EXPECT_EQ(types, (std::vector<std::uint16_t>{16, 18, 22, 23}));
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 1, 2, 1}));
    // count is the number of records, so the data is count times the record size: two drawers
    // here.
    EXPECT_EQ(sections[2].data.size(), 2 * st("drawer_config").size);
    // The pools stay behind for the writer.
    EXPECT_EQ(buffers.item_offsets.size(), 1u);

    // A document without any configuration is valid: the call succeeds and adds no sections.
    ConfigBuffers empty;
    std::vector<binary::ContainerSection> none;
    ASSERT_TRUE(push_config_sections(none, empty).has_value());
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace qenc::qmd
