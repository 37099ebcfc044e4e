/*
 * The stand-in declarations of the runtime's component API that the objects
 * header names: component keys and directories, property access, widget
 * configuration records and their wrappers, canvas and clock calls, and
 * visibility targets. Included by nox_qen.h.
 *
 * No QEN_PROP_KEY_ macro is defined here, so a header that uses a property
 * key without its guard fails to compile.
 */
#ifndef NOX_QEN_STUB_COMPONENTS_H
#define NOX_QEN_STUB_COMPONENTS_H

#ifdef __cplusplus
extern "C" {
/* Fields generated records may leave out get a default in C++, whose
 * -Wextra asks for every field of a designated initialiser. */
#define STUB_OPTIONAL_FIELD = 0
#else
#define STUB_OPTIONAL_FIELD
#endif

/* Differs from NOX_OK, so a comparison with NOX_OK treats it as a failure. The parentheses keep
   the minus sign attached to the number wherever the macro is used in an expression. */
#define NOX_ERR_INVALID_ARG (-2)

/* The tag of a qen_value_t. The numbers are written out because the stub's set_property records
   the tag as a plain number; renumbering would change what programs read back. */
typedef enum { QEN_VALUE_I32 = 0, QEN_VALUE_U32 = 1, QEN_VALUE_BOOL = 2, QEN_VALUE_COLOR = 3 } qen_value_type_t;

/* A tagged value: type says which member of data was stored. Nothing in the type enforces this, so
   code that fills a value must set both together. */
typedef struct {
    qen_value_type_t type;
    /* The members share the same storage. The stub reads it through u32 when it records a value,
       which gives the stored number for u32 and color and the unsigned reading of the bits for
       i32. */
    union {
        int32_t i32;
        uint32_t u32;
        bool boolean;
        uint32_t color;
    } data;
} qen_value_t;

/* Each update names its own component and property, so one batch can touch several components.
   That is why nox_qen_component_set_properties takes no key argument. */
typedef struct {
    uint32_t component;
    uint32_t property;
    qen_value_t value;
} qen_component_property_update_t;

/* A plain number and not an enum, so integers convert to it without a cast in both C and C++. */
typedef uint32_t nox_qen_ease_t;
/* Holds the timing that nox_qen_component_animate_property takes as separate arguments, plus a
   repeat field that only nox_qen_component_play_animation can pass on. */
typedef struct {
    uint32_t duration_ms;
    nox_qen_ease_t ease;
    uint32_t repeat;
} nox_qen_animation_config_t;

/* Filled by nox_qen_component_get_info. The kind is stored in 16 bits here, not as the
   qen_component_kind_t that a directory entry uses. */
typedef struct {
    uint32_t key;
    uint16_t kind;
    uint16_t prop_count;
} nox_qen_component_info_t;

/* Property tables. */
typedef enum {
    /* Only the first value is written out and the rest count up from it, so
       QEN_COMPONENT_PROP_ENABLED is 6. A new name in the middle would shift the ones after it. */
    QEN_COMPONENT_PROP_VALUE = 0,
    QEN_COMPONENT_PROP_TEXT,
    QEN_COMPONENT_PROP_COLOR,
    QEN_COMPONENT_PROP_RESOURCE,
    QEN_COMPONENT_PROP_VISIBLE,
    QEN_COMPONENT_PROP_CHECKED,
    QEN_COMPONENT_PROP_ENABLED
} qen_component_prop_kind_t;

/* Kept apart from qen_value_type_t: the two lists agree on 0 and 1 but then diverge, as 2 is text
   here and bool there. One must not be used in place of the other. */
typedef enum {
    QEN_PROPERTY_STORAGE_I32 = 0,
    QEN_PROPERTY_STORAGE_U32,
    QEN_PROPERTY_STORAGE_TEXT,
    QEN_PROPERTY_STORAGE_COLOR,
    QEN_PROPERTY_STORAGE_VISIBLE,
    QEN_PROPERTY_STORAGE_RESOURCE
} qen_property_storage_t;

/* The direct codec is 0, so it is also what a C initialiser gives when it leaves the codec field
   out. */
typedef enum {
    QEN_PROPERTY_CODEC_DIRECT = 0,
    QEN_PROPERTY_CODEC_BOOL_0_1,
    QEN_PROPERTY_CODEC_BOOL_0_100,
    QEN_PROPERTY_CODEC_RANGE_0_100
} qen_property_codec_t;

/* One row of a component's property table, reached through the props pointer of its directory
   entry. Designated initialisers in C++ must follow the order of declaration, so moving a field
   here can break generated headers that compile as C++. */
typedef struct {
    qen_component_prop_kind_t prop;
    uint8_t reserved;
    uint16_t bind;
    uint16_t property_ref;
    qen_value_type_t value_type;
    qen_property_storage_t storage;
    qen_property_codec_t codec;
    uint8_t flags;
    uint16_t reserved2;
    uint32_t key;
    /* Both limits are unsigned, unlike the signed min and max of qen_range_config_t. A negative
       limit would have to be carried as wrapped bits: -10 becomes 4294967286. */
    uint32_t min_value;
    uint32_t max_value;
} qen_component_prop_t;

/* Widget configuration records. */
#define QEN_LIST_VIS_SLOT_NONE 0xFFFFu

/* The base record that grids and message lists embed as their first member, so the list settings
   are filled the same way in all three. A field added here changes those records too. */
typedef struct {
    uint16_t template_id;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t row_height;
    /* The only count in this record. The items pointer carries no length of its own, so the two
       must agree when items is set. */
    uint32_t item_count;
    uint16_t transform_group_ref;
    bool scroll_snapshot;
    bool snap_disabled;
    bool cyclic;
    /* QEN_LIST_VIS_SLOT_NONE is the largest value this field can hold, so it is distinct from slot
       0. A field left at zero therefore does not equal the none value. */
    uint16_t vis_slot;
    /* May be left out of an initialiser. C then zero-fills it and C++ uses the default from
       STUB_OPTIONAL_FIELD, so it is null in both. A default on a member of an aggregate needs
       C++14 or later. */
    const char *const *items STUB_OPTIONAL_FIELD;
} qen_list_config_t;

/* The nested list record comes first, so initialisers need a brace level for it before the
   columns, cell sizes, gaps and slots that a plain list lacks. */
typedef struct {
    qen_list_config_t list;
    uint16_t columns;
    uint16_t cell_width;
    uint16_t cell_height;
    uint16_t column_gap;
    uint16_t row_gap;
    uint16_t resource_slot;
    uint16_t text_slot;
} qen_grid_config_t;

/* Adds bubble layout to the list record. Slots are 16-bit numbers, while the four colours take 32
   bits, with separate bubble and text colours for incoming and outgoing messages; the outgoing
   function of nox_qen_message_source_t gives the same split per message. */
typedef struct {
    qen_list_config_t list;
    uint16_t bubble_x_slot;
    uint16_t bubble_w_slot;
    uint16_t bubble_h_slot;
    uint16_t bubble_color_slot;
    uint16_t text_slot;
    uint16_t text_color_slot;
    uint16_t padding_x;
    uint16_t padding_y;
    uint16_t gap;
    uint16_t side_margin;
    uint16_t max_bubble_width;
    uint16_t max_message_height;
    uint32_t incoming_color;
    uint32_t outgoing_color;
    uint32_t incoming_text_color;
    uint32_t outgoing_text_color;
} qen_message_list_config_t;

/* The option strings are an array of pointers without a length, so option_count has to match the
   array that options points to. */
typedef struct {
    uint16_t text_bind;
    uint16_t option_count;
    const char *const *options;
} qen_dropdown_config_t;

/* Signed limits, so a range such as -40 to 120 can be stored as it stands. */
typedef struct {
    int32_t min;
    int32_t max;
} qen_range_config_t;

/* Shared by the page flow and stack view records; a zeroed record means horizontal. */
typedef enum { QEN_GESTURE_AXIS_HORIZONTAL = 0, QEN_GESTURE_AXIS_VERTICAL = 1 } qen_gesture_axis_t;

/* The flags cyclic and stop_anywhere are bytes here, whereas qen_list_config_t uses bool for its
   own. The selected page is 32 bits wide although page_count has 16, so the types alone do not
   keep it in range. */
typedef struct {
    uint16_t group_id;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t page_count;
    uint32_t selected;
    qen_gesture_axis_t axis;
    uint8_t cyclic;
    uint8_t stop_anywhere;
    uint16_t page_extent;
    uint16_t vis_slot_ref;
} qen_page_flow_config_t;

/* A real enum, separate from nox_qen_ease_t. C++ does not convert a bare integer to it, so
   initialisers need one of these names or a cast. */
typedef enum {
    QEN_STACK_VIEW_EASE_LINEAR = 0,
    QEN_STACK_VIEW_EASE_OUT,
    QEN_STACK_VIEW_EASE_IN_OUT
} qen_stack_view_easing_t;

/* Shares its placement fields and page_count with the page flow record, but their offsets and
   meaning diverge after that, so a pointer to one cannot stand in for the other. */
typedef struct {
    uint16_t group_id;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t page_count;
    uint32_t initial_page;
    qen_gesture_axis_t axis;
    uint32_t capacity;
    uint32_t transition_ms;
    qen_stack_view_easing_t transition_easing;
} qen_stack_view_config_t;

typedef enum {
    QEN_DRAWER_EDGE_TOP = 0,
    QEN_DRAWER_EDGE_BOTTOM,
    QEN_DRAWER_EDGE_LEFT,
    QEN_DRAWER_EDGE_RIGHT
} qen_drawer_edge_t;

/* The edge defaults to top and the drawer flag to 0 when a C initialiser leaves them out. */
typedef struct {
    uint16_t group_id;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    qen_drawer_edge_t edge;
    uint8_t initially_open;
} qen_drawer_config_t;

/* The component directory. */
typedef enum {
    /* The values run from 0 to 10 in this order. The stub's nox_qen_component_get_info reports 0,
       so generic must stay first for that answer to keep its meaning. */
    QEN_COMPONENT_KIND_GENERIC = 0,
    QEN_COMPONENT_KIND_RANGE,
    QEN_COMPONENT_KIND_LIST,
    QEN_COMPONENT_KIND_GRID,
    QEN_COMPONENT_KIND_WHEEL,
    QEN_COMPONENT_KIND_DRAWER,
    QEN_COMPONENT_KIND_TOGGLE,
    QEN_COMPONENT_KIND_DROPDOWN,
    QEN_COMPONENT_KIND_PAGE_FLOW,
    QEN_COMPONENT_KIND_STACK_VIEW,
    QEN_COMPONENT_KIND_MESSAGE_LIST
} qen_component_kind_t;

/* Ties a component key to its property rows and its configuration. The config pointer is untyped,
   so the compiler cannot check that it points to the record that suits the kind; whoever fills the
   entry has to keep the two in step. */
typedef struct {
    uint32_t key;
    qen_component_kind_t kind;
    uint16_t prop_count;
    uint16_t reserved;
    const qen_component_prop_t *props;
    const void *config;
} qen_component_entry_t;

/* Pairs a bind id with an entry given as a number and not as a pointer, in the same 16-bit width
   as the directory's entry count. */
typedef struct {
    uint16_t bind;
    uint16_t entry;
} qen_component_route_t;

/* The same pairing for a property reference, which lets the directory offer a second way to reach
   an entry. */
typedef struct {
    uint16_t property_ref;
    uint16_t entry;
} qen_component_property_route_t;

/* Three tables, each with its own count, so a change to one table must update the count that
   follows it. The pointers are to const data, so the tables can be constants. nox_qen_config_t
   holds a list of pointers to these directories. */
typedef struct {
    const qen_component_entry_t *entries;
    uint16_t count;
    const qen_component_route_t *routes;
    uint16_t route_count;
    const qen_component_property_route_t *property_routes;
    uint16_t property_route_count;
} qen_component_directory_t;

/* Visibility targets. */
typedef struct {
    /* The one field the stub's visibility query reads; the bounds, slots and size limits matter
       only to the compiler there. */
    uint32_t scene_content_id;
    int32_t bounds[4];
    uint16_t group_ref;
    const uint16_t *visible_slots;
    uint16_t visible_slot_count;
    uint16_t width_slot_ref;
    uint16_t height_slot_ref;
    int32_t width_min;
    int32_t width_max;
    int32_t height_min;
    int32_t height_max;
} nox_qen_visibility_target_t;

/* Lists, grids and message lists bound by component. */
typedef struct nox_qen_grid *nox_qen_grid_t;
/* The struct is only declared, so programs can hold and pass this handle but cannot look inside
   it. Message lists use the same handle type as plain lists, so the compiler does not tell them
   apart. */
typedef struct nox_qen_list *nox_qen_list_t;
/* Receives the index of the item to fill and the user_ctx given at bind time. The stub does not
   call it, so host programs that want it run must call it themselves. */
typedef void (*nox_qen_grid_bind_cb_t)(nox_qen_handle_t qen, nox_qen_grid_t grid, uint32_t index, void *user_ctx);
typedef void (*nox_qen_list_bind_cb_t)(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t index, void *user_ctx);
/* Supplies messages on request instead of as an array. ctx is the argument meant for the three
   functions, each of which takes a ctx first, so one set of functions can serve several sources. */
typedef struct {
    uint32_t (*count)(void *ctx);
    const char *(*text)(void *ctx, uint32_t index);
    bool (*outgoing)(void *ctx, uint32_t index);
    void *ctx;
} nox_qen_message_source_t;

nox_err_t nox_qen_component_get_info(nox_qen_handle_t qen, uint32_t key, nox_qen_component_info_t *out_info);
nox_qen_grid_t nox_qen_grid_bind_component(nox_qen_handle_t qen, uint32_t key, nox_qen_grid_bind_cb_t bind_item,
                                           void *user_ctx);
nox_err_t nox_qen_grid_set_total(nox_qen_handle_t qen, nox_qen_grid_t grid, uint32_t total);
nox_err_t nox_qen_grid_refresh(nox_qen_handle_t qen, nox_qen_grid_t grid);
nox_qen_list_t nox_qen_list_bind_component(nox_qen_handle_t qen, uint32_t key, nox_qen_list_bind_cb_t bind_item,
                                           void *user_ctx);
nox_err_t nox_qen_list_set_total(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t total);
nox_err_t nox_qen_list_refresh(nox_qen_handle_t qen, nox_qen_list_t list);
nox_qen_list_t nox_qen_message_list_bind_component(nox_qen_handle_t qen, uint32_t key,
                                                   const nox_qen_message_source_t *source);
nox_err_t nox_qen_message_list_changed(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t prepended_count);

/* Typed value access. */
nox_err_t nox_qen_component_get_value(nox_qen_handle_t qen, uint32_t key, int32_t *out_value);
nox_err_t nox_qen_component_set_value(nox_qen_handle_t qen, uint32_t key, int32_t value);
nox_err_t nox_qen_component_get_color(nox_qen_handle_t qen, uint32_t key, uint32_t *out_native_color);
nox_err_t nox_qen_component_set_color(nox_qen_handle_t qen, uint32_t key, uint32_t native_color);
nox_err_t nox_qen_component_get_visible(nox_qen_handle_t qen, uint32_t key, bool *out_visible);
nox_err_t nox_qen_component_set_visible(nox_qen_handle_t qen, uint32_t key, bool visible);
nox_err_t nox_qen_component_get_checked(nox_qen_handle_t qen, uint32_t key, bool *out_checked);
nox_err_t nox_qen_component_set_checked(nox_qen_handle_t qen, uint32_t key, bool checked);
nox_err_t nox_qen_component_get_enabled(nox_qen_handle_t qen, uint32_t key, bool *out_enabled);
nox_err_t nox_qen_component_set_enabled(nox_qen_handle_t qen, uint32_t key, bool enabled);

/* Position. */
nox_err_t nox_qen_component_get_position(nox_qen_handle_t qen, uint32_t key, int32_t *out_x, int32_t *out_y);
nox_err_t nox_qen_component_set_position(nox_qen_handle_t qen, uint32_t key, int32_t x, int32_t y);
/* Takes offsets, where nox_qen_component_set_position takes coordinates; the signatures match, so
   a mix-up between the two compiles. */
nox_err_t nox_qen_component_translate(nox_qen_handle_t qen, uint32_t key, int32_t dx, int32_t dy);
nox_err_t nox_qen_component_animate_position_to(nox_qen_handle_t qen, uint32_t key, int32_t x, int32_t y,
                                                uint32_t duration_ms, nox_qen_ease_t ease);
nox_err_t nox_qen_component_stop_position_animation(nox_qen_handle_t qen, uint32_t key);

/* Property-key access. */
nox_err_t nox_qen_component_set_property_color_rgb888(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                                      uint32_t rgb888);
nox_err_t nox_qen_component_set_text(nox_qen_handle_t qen, uint32_t key, const char *text);
nox_err_t nox_qen_image_get_scale(nox_qen_handle_t qen, uint32_t key, uint32_t *out_scale_q16);
nox_err_t nox_qen_image_set_scale(nox_qen_handle_t qen, uint32_t key, uint32_t scale_q16);
nox_err_t nox_qen_component_set_image(nox_qen_handle_t qen, uint32_t key, const void *data, size_t size);
nox_err_t nox_qen_component_get_property(nox_qen_handle_t qen, uint32_t key, uint32_t property, qen_value_t *out);
nox_err_t nox_qen_component_set_property(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                         const qen_value_t *value);
nox_err_t nox_qen_component_animate_property(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                             const qen_value_t *from, const qen_value_t *to, uint32_t duration_ms,
                                             nox_qen_ease_t ease);
nox_err_t nox_qen_component_animate_property_to(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                                const qen_value_t *to, uint32_t duration_ms, nox_qen_ease_t ease);
nox_err_t nox_qen_component_play_animation(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                           const qen_value_t *from, const qen_value_t *to,
                                           const nox_qen_animation_config_t *config);
nox_err_t nox_qen_component_stop_animation(nox_qen_handle_t qen, uint32_t key, uint32_t property);
nox_err_t nox_qen_component_set_properties(nox_qen_handle_t qen, const qen_component_property_update_t *updates,
                                           size_t count);

/* Canvas images. */
typedef struct {
    /* The origin is signed and the size unsigned, so an area may start left of or above zero, such
       as x -5 with width 20, but cannot have a negative size. */
    int16_t x;
    int16_t y;
    uint16_t w;
    uint16_t h;
} qen_rect_t;
/* Bundles the pixels, stride and dirty area that nox_qen_canvas_push_dirty takes one by one. It
   has no release callback, unlike the push calls. */
typedef struct {
    const void *pixels;
    size_t stride_bytes;
    qen_rect_t dirty;
} nox_qen_canvas_frame_t;
typedef void (*nox_qen_canvas_draw_cb_t)(nox_qen_handle_t qen, void *target, void *user_ctx);
/* Gets the pixel pointer back together with its own context, so one function can serve several
   buffers. */
typedef void (*nox_qen_canvas_release_cb_t)(const void *pixels, void *release_ctx);

/* Canvas calls address an image by a 16-bit bind id, not by the 32-bit component key used above. A
   key passed here by mistake would be cut to its low 16 bits. */
nox_qen_err_t nox_qen_canvas_set_draw_cb(nox_qen_handle_t qen, uint16_t bind, nox_qen_canvas_draw_cb_t draw_cb,
                                         void *user_ctx);
nox_qen_err_t nox_qen_canvas_set_draw_cb_ex(nox_qen_handle_t qen, uint16_t bind, nox_qen_canvas_draw_cb_t draw_cb,
                                            void *user_ctx, uint32_t request_id);
nox_qen_err_t nox_qen_canvas_check(nox_qen_handle_t qen, uint16_t bind, uint32_t request_id);
nox_qen_err_t nox_qen_canvas_submit_frame(nox_qen_handle_t qen, uint16_t bind, const nox_qen_canvas_frame_t *frame);
nox_qen_err_t nox_qen_canvas_try_submit_frame(nox_qen_handle_t qen, uint16_t bind, const nox_qen_canvas_frame_t *frame);
nox_qen_err_t nox_qen_canvas_invalidate(nox_qen_handle_t qen, uint16_t bind);
nox_qen_err_t nox_qen_canvas_invalidate_dirty(nox_qen_handle_t qen, uint16_t bind, qen_rect_t dirty);
nox_qen_err_t nox_qen_canvas_push(nox_qen_handle_t qen, uint16_t bind, const void *pixels, size_t stride_bytes,
                                  nox_qen_canvas_release_cb_t on_release, void *release_ctx);
nox_qen_err_t nox_qen_canvas_try_push(nox_qen_handle_t qen, uint16_t bind, const void *pixels, size_t stride_bytes,
                                      nox_qen_canvas_release_cb_t on_release, void *release_ctx);
nox_qen_err_t nox_qen_canvas_push_dirty(nox_qen_handle_t qen, uint16_t bind, const void *pixels, size_t stride_bytes,
                                        qen_rect_t dirty, nox_qen_canvas_release_cb_t on_release, void *release_ctx);
nox_qen_err_t nox_qen_canvas_try_push_dirty(nox_qen_handle_t qen, uint16_t bind, const void *pixels,
                                            size_t stride_bytes, qen_rect_t dirty,
                                            nox_qen_canvas_release_cb_t on_release, void *release_ctx);
nox_qen_err_t nox_qen_canvas_stop(nox_qen_handle_t qen, uint16_t bind);

/* Effective visibility. */
nox_err_t nox_qen_query_visibility(nox_qen_handle_t qen, const nox_qen_visibility_target_t *target,
                                   bool *out_visible);

#ifdef __cplusplus
}
#endif

#endif
