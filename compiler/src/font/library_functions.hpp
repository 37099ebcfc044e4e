#pragma once
// The tables of the text libraries' functions, one pointer each, named as the
// libraries name them. Only the face, the shaper and the loader include this:
// it brings in the libraries' own headers.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <hb.h>

#include "core/shared_library.hpp"
#include "font/libraries.hpp"

// Every FreeType function the face calls; the loader resolves exactly these.
#define QENC_FREETYPE_FUNCTIONS(X) \
    X(FT_Init_FreeType)            \
    X(FT_Done_FreeType)            \
    X(FT_New_Memory_Face)          \
    X(FT_Done_Face)                \
    X(FT_Select_Charmap)           \
    X(FT_Get_Sfnt_Table)           \
    X(FT_Get_Char_Index)           \
    X(FT_Get_Advance)              \
    X(FT_Set_Pixel_Sizes)          \
    X(FT_Load_Glyph)               \
    X(FT_Render_Glyph)

// Every HarfBuzz function the shaper calls.
#define QENC_HARFBUZZ_FUNCTIONS(X)         \
    X(hb_blob_create)                      \
    X(hb_blob_destroy)                     \
    X(hb_face_create)                      \
    X(hb_face_destroy)                     \
    X(hb_font_create)                      \
    X(hb_font_destroy)                     \
    X(hb_font_set_scale)                   \
    X(hb_buffer_create)                    \
    X(hb_buffer_destroy)                   \
    X(hb_buffer_allocation_successful)     \
    X(hb_buffer_clear_contents)            \
    X(hb_buffer_add_utf8)                  \
    X(hb_buffer_add_codepoints)            \
    X(hb_buffer_guess_segment_properties)  \
    X(hb_buffer_get_glyph_infos)           \
    X(hb_buffer_get_glyph_positions)       \
    X(hb_shape)

namespace qenc::font {

struct FreeTypeFunctions {
    QENC_FUNCTION_TABLE(QENC_FREETYPE_FUNCTIONS)
};

struct HarfBuzzFunctions {
    QENC_FUNCTION_TABLE(QENC_HARFBUZZ_FUNCTIONS)
};

struct TextLibraries {
    FreeTypeFunctions ft;
    HarfBuzzFunctions hb;
};

}  // namespace qenc::font
