// Bundle container (QENB): not sectioned; its members are listed in a table
// of entries after the file header.

#include "format/builtin.hpp"

namespace qenc::format::builtin {

FormatFamily bundle_family() {
    FormatFamily fam;
    fam.magic = "QENB";
    fam.version = pack_version(1, 2);
    fam.variants = variants({
        {"external_animation", pack_version(1, 3)},
        {"deployable",         pack_version(1, 4)},
    });

    put(fam.structures, "bundle_entry", structure(24, {
        {"kind",       "u16",  0},
        {"id",         "u16",  2},
        {"offset",     "u32",  4},
        {"size",       "u32",  8},
        {"content_id", "u32", 12},
        {"name_hash",  "u32", 16},
        {"reserved",   "u32", 20},
    }));

    auto& en = fam.enums;

    put(en, "layout", enumeration({
        {"member_alignment", 64},
    }));

    put(en, "member_kind", enumeration({
        {"qsb",          1},
        {"qrb",          2},
        {"qfb",          3},
        {"qmd",          4},
        {"requirements", 5},
    }));

    return fam;
}

}  // namespace qenc::format::builtin
