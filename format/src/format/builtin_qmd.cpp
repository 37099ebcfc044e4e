// Component descriptor (qmd): a scene's components, their properties,
// configuration records and named actions for application code.

#include "format/builtin.hpp"

namespace qenc::format::builtin {

namespace {

// The configuration records of the collection and container components.
void put_config_structures(NameMap<Structure>& st) {
    // The limits are signed here, while component_property declares its min_value and max_value as
    // u32.
    put(st, "range_config", structure(8, {
        {"min_value", "i32", 0},
        {"max_value", "i32", 4},
    }));

    // Eight 16-bit fields and four u32 fields give 16 + 16 = 32 bytes. grid_config and
    // message_list_config start with an opaque run of the same length, so a change of this size
    // has to be carried into both by hand.
    put(st, "list_config", structure(32, {
        {"template_id",         "u16",  0},
        {"x",                   "i16",  2},
        {"y",                   "i16",  4},
        {"width",               "u16",  6},
        {"height",              "u16",  8},
        {"row_height",          "u16", 10},
        {"vis_slot",            "u16", 12},
        {"transform_group_ref", "u16", 14},
        {"item_count",          "u32", 16},
        {"item_first",          "u32", 20},
        {"item_text_count",     "u32", 24},
        {"flags",               "u32", 28},
    }));

    // The list run takes 32 bytes and the eight u16 fields after it 16, which gives 48. The run
    // needs its explicit size because it has no type to take one from.
    put(st, "grid_config", structure(48, {
        {"list",          nullptr,  0, 32},
        {"columns",       "u16",   32},
        {"cell_width",    "u16",   34},
        {"cell_height",   "u16",   36},
        {"column_gap",    "u16",   38},
        {"row_gap",       "u16",   40},
        {"resource_slot", "u16",   42},
        {"text_slot",     "u16",   44},
        {"reserved",      "u16",   46},
    }));

    // Twelve u16 fields fill bytes 32 to 55 and four u32 colours bytes 56 to 71. No offset is
    // computed, so a longer list run would mean rewriting each one after it.
    put(st, "message_list_config", structure(72, {
        {"list",                nullptr,  0, 32},
        {"bubble_x_slot",       "u16",   32},
        {"bubble_w_slot",       "u16",   34},
        {"bubble_h_slot",       "u16",   36},
        {"bubble_color_slot",   "u16",   38},
        {"text_slot",           "u16",   40},
        {"text_color_slot",     "u16",   42},
        {"padding_x",           "u16",   44},
        {"padding_y",           "u16",   46},
        {"gap",                 "u16",   48},
        {"side_margin",         "u16",   50},
        {"max_bubble_width",    "u16",   52},
        {"max_message_height",  "u16",   54},
        {"incoming_color",      "u32",   56},
        {"outgoing_color",      "u32",   60},
        {"incoming_text_color", "u32",   64},
        {"outgoing_text_color", "u32",   68},
    }));

    // The offsets up to 15 match those of stack_view_config, but the fields at 12 and 15 differ:
    // selected and cyclic here, initial_page and capacity there. The two records can't be read
    // through one another.
    put(st, "page_flow_config", structure(20, {
        {"group_id",     "u16",  0},
        {"x",            "i16",  2},
        {"y",            "i16",  4},
        {"width",        "u16",  6},
        {"height",       "u16",  8},
        {"page_count",   "u16", 10},
        {"selected",     "u16", 12},
        {"axis",         "u8",  14},
        {"cyclic",       "u8",  15},
        {"vis_slot_ref", "u16", 16},
        {"page_extent",  "u16", 18},
    }));

    // The last two u8 fields, at 18 and 19, bring the record to 20 bytes, a multiple of four.
    put(st, "stack_view_config", structure(20, {
        {"group_id",          "u16",  0},
        {"x",                 "i16",  2},
        {"y",                 "i16",  4},
        {"width",             "u16",  6},
        {"height",            "u16",  8},
        {"page_count",        "u16", 10},
        {"initial_page",      "u16", 12},
        {"axis",              "u8",  14},
        {"capacity",          "u8",  15},
        {"transition_ms",     "u16", 16},
        {"transition_easing", "u8",  18},
        {"reserved",          "u8",  19},
    }));

    // Five 16-bit fields end at 10, and the two u8 fields carry the layout to 12, where the u32
    // reserved closes the 16 bytes.
    put(st, "drawer_config", structure(16, {
        {"group_id",       "u16",  0},
        {"x",              "i16",  2},
        {"y",              "i16",  4},
        {"width",          "u16",  6},
        {"height",         "u16",  8},
        {"edge",           "u8",  10},
        {"initially_open", "u8",  11},
        {"reserved",       "u32", 12},
    }));

    // The two u16 fields put option_first on offset 4.
    put(st, "dropdown_config", structure(8, {
        {"text_bind",    "u16", 0},
        {"option_count", "u16", 2},
        {"option_first", "u32", 4},
    }));
}

}  // namespace

FormatFamily qmd_family() {
    FormatFamily fam;
    fam.magic = "QMD1";
    fam.version = pack_version(1, 2);
    // The variant differs from the family's own 1.2 only in the minor number.
    fam.variants = variants({
        {"cyclic", pack_version(1, 3)},
    });
    // The ids are grouped with gaps between 3 and 16, 23 and 32, and 33 and 48. sections checks
    // names alone, so an id used twice would go in unnoticed. Only manifest is required.
    fam.sections = sections({
        {"manifest",              1, true},
        {"components",            2, false},
        {"properties",            3, false},
        {"range_configs",        16, false},
        {"list_configs",         17, false},
        {"grid_configs",         18, false},
        {"message_list_configs", 19, false},
        {"page_flow_configs",    20, false},
        {"stack_view_configs",   21, false},
        {"drawer_configs",       22, false},
        {"dropdown_configs",     23, false},
        {"item_offsets",         32, false},
        {"string_data",          33, false},
        {"actions",              48, false},
    });

    auto& st = fam.structures;

    // The two spare words need different names, since structure aborts on a field name it has
    // already seen. Eight u16 and two u32 fields give 24 bytes.
    put(st, "manifest", structure(24, {
        {"scene_id",            "u16",  0},
        {"flags",               "u16",  2},
        {"component_count",     "u16",  4},
        {"property_count",      "u16",  6},
        {"action_count",        "u16",  8},
        {"dynamic_image_slots", "u16", 10},
        {"runtime_abi_major",   "u16", 12},
        {"runtime_abi_minor",   "u16", 14},
        {"reserved0",           "u32", 16},
        {"reserved1",           "u32", 20},
    }));

    // property_count is a u8 here, so one component can state at most 255 properties, while the
    // manifest's field of that name is a u16.
    put(st, "component_descriptor", structure(16, {
        {"key",            "u32",  0},
        {"property_first", "u16",  4},
        {"property_count", "u8",   6},
        {"kind",           "u8",   7},
        {"config_ref",     "u16",  8},
        {"flags",          "u16", 10},
        {"reserved",       "u32", 12},
    }));

    // Three u32 fields, two u16, four u8 and two u16 give 12 + 4 + 4 + 4 = 24 bytes.
    put(st, "component_property", structure(24, {
        {"key",          "u32",  0},
        {"min_value",    "u32",  4},
        {"max_value",    "u32",  8},
        {"bind",         "u16", 12},
        {"property_ref", "u16", 14},
        {"compat_kind",  "u8",  16},
        {"value_type",   "u8",  17},
        {"storage",      "u8",  18},
        {"codec",        "u8",  19},
        {"flags",        "u16", 20},
        {"reserved",     "u16", 22},
    }));

    // The reserved u16 moves key to offset 4, a multiple of its own size.
    put(st, "action_descriptor", structure(8, {
        {"action_id", "u16", 0},
        {"reserved",  "u16", 2},
        {"key",       "u32", 4},
    }));

    // The helper adds to the same map as the calls above, so a config record named like one of
    // them would stop the process.
    put_config_structures(st);
    // These are two constants and not alternatives, and they are separate from the format version
    // 1.2 set above.
    put(fam.enums, "runtime_abi", enumeration({
        {"major", 1},
        {"minor", 0},
    }));

    return fam;
}

}  // namespace qenc::format::builtin
