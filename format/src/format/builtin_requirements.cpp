// Requirements record (QSR1): the runtime capacities a bundle needs, one
// record after the file header.

#include "format/builtin.hpp"

namespace qenc::format::builtin {

// Builds the family by value. The structure, field and enumeration names put in here are the ones
// the layout views look up, so renaming one also means changing the matching declaration list.
FormatFamily requirements_family() {
    FormatFamily fam;
    fam.magic = "QSR1";
    fam.version = pack_version(1, 0);

    // The fields leave no gaps: eight u16 counts fill bytes 8 to 23, six u32 values follow from
    // 24, and reserved4 ends at 44 + 4 = 48, the record size.
    put(fam.structures, "requirements", structure(48, {
        {"req_version",              "u16",  0},
        {"record_size",              "u16",  2},
        {"config_schema_version",    "u32",  4},
        {"scene_count",              "u16",  8},
        {"list_count",               "u16", 10},
        {"list_max_slots",           "u16", 12},
        {"list_text_slots",          "u16", 14},
        {"text_slots",               "u16", 16},
        {"dynamic_image_slots",      "u16", 18},
        {"component_instances",      "u16", 20},
        {"stack_view_max_depth",     "u16", 22},
        {"glyph_run_slots",          "u32", 24},
        {"instance_states_per_slot", "u32", 28},
        {"asset_anims",              "u32", 32},
        {"reserved2",                "u32", 36},
        {"reserved3",                "u32", 40},
        {"reserved4",                "u32", 44},
    }));

    // Codes start at 1, so 0 names no version.
    put(fam.enums, "requirements_version", enumeration({
        {"legacy",            1},
        {"extended_capacity", 2},
        {"content_capacity",  3},
    }));

    return fam;
}

}  // namespace qenc::format::builtin
