/*
 * Keeps the cairo functions in one X-macro list and expands that list into the members of
 * DrawingLibrary. The loader fills the table through the same type, so the names that are declared
 * and the names that are resolved cannot drift apart. A rasteriser call to another cairo function
 * needs its name added to the list first.
 */
#pragma once
// The table of the drawing library's functions, one pointer each, named as
// the library names them. Only the rasteriser and the loader include this:
// it brings in the library's own header.

#include <cairo.h>

#include "core/shared_library.hpp"
#include "vector/drawing_library.hpp"

// Every function the rasteriser calls; the loader resolves exactly these.
#define QENC_DRAWING_FUNCTIONS(X)         \
    X(cairo_create)                       \
    X(cairo_destroy)                      \
    X(cairo_status)                       \
    X(cairo_status_to_string)             \
    X(cairo_set_antialias)                \
    X(cairo_set_tolerance)                \
    X(cairo_set_operator)                 \
    X(cairo_set_fill_rule)                \
    X(cairo_set_line_width)               \
    X(cairo_set_line_cap)                 \
    X(cairo_set_line_join)                \
    X(cairo_set_miter_limit)              \
    X(cairo_set_dash)                     \
    X(cairo_set_source)                   \
    X(cairo_set_source_rgba)              \
    X(cairo_set_matrix)                   \
    X(cairo_get_matrix)                   \
    X(cairo_identity_matrix)              \
    X(cairo_new_path)                     \
    X(cairo_move_to)                      \
    X(cairo_line_to)                      \
    X(cairo_curve_to)                     \
    X(cairo_close_path)                   \
    X(cairo_fill)                         \
    X(cairo_fill_preserve)                \
    X(cairo_stroke_preserve)              \
    X(cairo_paint)                        \
    X(cairo_paint_with_alpha)             \
    X(cairo_push_group)                   \
    X(cairo_push_group_with_content)      \
    X(cairo_pop_group)                    \
    X(cairo_pop_group_to_source)          \
    X(cairo_matrix_init)                  \
    X(cairo_matrix_multiply)              \
    X(cairo_matrix_invert)                \
    X(cairo_pattern_create_linear)        \
    X(cairo_pattern_create_radial)        \
    X(cairo_pattern_add_color_stop_rgba)  \
    X(cairo_pattern_set_extend)           \
    X(cairo_pattern_set_matrix)           \
    X(cairo_pattern_destroy)              \
    X(cairo_image_surface_create)         \
    X(cairo_image_surface_get_data)       \
    X(cairo_image_surface_get_stride)     \
    X(cairo_surface_status)               \
    X(cairo_surface_flush)                \
    X(cairo_surface_mark_dirty)           \
    X(cairo_surface_destroy)

namespace qenc::vector {

// Other code sees this type only as a forward declaration and can hold a pointer to it without
// including cairo.h; reaching a member needs this header. Each added name is also one more symbol
// the installed library must export, because a single missing function makes the whole load fail,
// not just the drawings that would call it.
struct DrawingLibrary {
    QENC_FUNCTION_TABLE(QENC_DRAWING_FUNCTIONS)
};

}  // namespace qenc::vector
