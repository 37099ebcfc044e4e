/* The stub component runtime: records each call and returns stub_result. */
#include "nox_qen.h"
#include "nox_qen_assets.h"
#include "nox_qen_extension.h"
#include "stub_runtime.h"

/* Calls addressed by component key: the key is the first recorded argument. */
#define STUB_KEYED(name, a1, a2, a3, data, size) \
    stub_record(#name, qen, (int64_t)key, (int64_t)(a1), (int64_t)(a2), (int64_t)(a3), data, size)
/* Canvas calls: the bind id is the first recorded argument. */
#define STUB_CANVAS(name, a1, a2, data, size) \
    stub_record(#name, qen, (int64_t)bind, (int64_t)(a1), (int64_t)(a2), 0, data, size)

/* The address of the record goes into the log before the fields are filled in, and they are filled
   in whatever stub_result holds, so a program that sets a failing result still finds values here.
   out_info has to point to a real record because it is written through. */
nox_err_t nox_qen_component_get_info(nox_qen_handle_t qen, uint32_t key, nox_qen_component_info_t *out_info) {
    STUB_KEYED(nox_qen_component_get_info, 0, 0, 0, out_info, 0);
    out_info->key = key;
    /* Kind 0 equals QEN_COMPONENT_KIND_GENERIC, so whatever key is asked for is reported as a
       generic component with no properties; just the key differs between calls. */
    out_info->kind = 0;
    out_info->prop_count = 0;
    return stub_result;
}

/* The item callback is dropped, so no item is bound on the host, and the returned handle is null.
   user_ctx is passed on as the data pointer of the record, with size 0. */
nox_qen_grid_t nox_qen_grid_bind_component(nox_qen_handle_t qen, uint32_t key, nox_qen_grid_bind_cb_t bind_item,
                                           void *user_ctx) {
    (void)bind_item;
    STUB_KEYED(nox_qen_grid_bind_component, 0, 0, 0, user_ctx, 0);
    return NULL;
}
/* This call has no component key, so the total takes the first number of the record and the grid
   handle travels as the data pointer. The handle is not dereferenced here, which lets callers pass
   on the null one they got from the bind call. */
nox_err_t nox_qen_grid_set_total(nox_qen_handle_t qen, nox_qen_grid_t grid, uint32_t total) {
    stub_record("nox_qen_grid_set_total", qen, total, 0, 0, 0, grid, 0);
    return stub_result;
}
nox_err_t nox_qen_grid_refresh(nox_qen_handle_t qen, nox_qen_grid_t grid) {
    stub_record("nox_qen_grid_refresh", qen, 0, 0, 0, 0, grid, 0);
    return stub_result;
}
/* Works as the grid version does: the callback is neither kept nor called, and the list handle
   handed back is null. */
nox_qen_list_t nox_qen_list_bind_component(nox_qen_handle_t qen, uint32_t key, nox_qen_list_bind_cb_t bind_item,
                                           void *user_ctx) {
    (void)bind_item;
    STUB_KEYED(nox_qen_list_bind_component, 0, 0, 0, user_ctx, 0);
    return NULL;
}
nox_err_t nox_qen_list_set_total(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t total) {
    stub_record("nox_qen_list_set_total", qen, total, 0, 0, 0, list, 0);
    return stub_result;
}
nox_err_t nox_qen_list_refresh(nox_qen_handle_t qen, nox_qen_list_t list) {
    stub_record("nox_qen_list_refresh", qen, 0, 0, 0, 0, list, 0);
    return stub_result;
}
/* Only the address of the source is recorded. Its count, text and outgoing functions are not
   called, so a program cannot expect messages to be pulled from it. */
nox_qen_list_t nox_qen_message_list_bind_component(nox_qen_handle_t qen, uint32_t key,
                                                   const nox_qen_message_source_t *source) {
    STUB_KEYED(nox_qen_message_list_bind_component, 0, 0, 0, source, 0);
    return NULL;
}
/* The number of prepended messages sits in the first number of the record, the same place that the
   set_total calls use for their total. */
nox_err_t nox_qen_message_list_changed(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t prepended_count) {
    stub_record("nox_qen_message_list_changed", qen, prepended_count, 0, 0, 0, list, 0);
    return stub_result;
}

/* Defines a getter and setter pair for one typed property. The name is pasted together before
   STUB_KEYED turns it into a string, so the record carries the full function name, such as
   nox_qen_component_get_value. The getter passes on the address of out but leaves *out as the
   caller had it, so a caller that reads it afterwards must have initialised it. */
#define STUB_TYPED(property, type)                                                                      \
    nox_err_t nox_qen_component_get_##property(nox_qen_handle_t qen, uint32_t key, type *out) {        \
        STUB_KEYED(nox_qen_component_get_##property, 0, 0, 0, out, 0);                                  \
        return stub_result;                                                                             \
    }                                                                                                   \
    nox_err_t nox_qen_component_set_##property(nox_qen_handle_t qen, uint32_t key, type value) {       \
        STUB_KEYED(nox_qen_component_set_##property, value, 0, 0, NULL, 0);                             \
        return stub_result;                                                                             \
    }
/* The expansions are whole function definitions, so no semicolon follows them. Setter values are
   widened to int64_t: a value of -1 stays -1, while a bool becomes 0 or 1. */
STUB_TYPED(value, int32_t)
STUB_TYPED(color, uint32_t)
STUB_TYPED(visible, bool)
STUB_TYPED(checked, bool)
STUB_TYPED(enabled, bool)

nox_err_t nox_qen_component_get_position(nox_qen_handle_t qen, uint32_t key, int32_t *out_x, int32_t *out_y) {
    /* Only out_x fits the single data pointer of the record, yet both outputs are written. They
       are zero even after a set_position or translate call, since no position is kept between
       calls. */
    STUB_KEYED(nox_qen_component_get_position, 0, 0, 0, out_x, 0);
    *out_x = 0;
    *out_y = 0;
    return stub_result;
}
nox_err_t nox_qen_component_set_position(nox_qen_handle_t qen, uint32_t key, int32_t x, int32_t y) {
    STUB_KEYED(nox_qen_component_set_position, x, y, 0, NULL, 0);
    return stub_result;
}
nox_err_t nox_qen_component_translate(nox_qen_handle_t qen, uint32_t key, int32_t dx, int32_t dy) {
    STUB_KEYED(nox_qen_component_translate, dx, dy, 0, NULL, 0);
    return stub_result;
}
/* Key, x, y and duration use up the four numbers of the record, so the ease goes in the size
   place. A move to 10, 20 over 300 ms with ease 2 is recorded as key, 10, 20, 300 and size 2. */
nox_err_t nox_qen_component_animate_position_to(nox_qen_handle_t qen, uint32_t key, int32_t x, int32_t y,
                                                uint32_t duration_ms, nox_qen_ease_t ease) {
    STUB_KEYED(nox_qen_component_animate_position_to, x, y, duration_ms, NULL, ease);
    return stub_result;
}
nox_err_t nox_qen_component_stop_position_animation(nox_qen_handle_t qen, uint32_t key) {
    STUB_KEYED(nox_qen_component_stop_position_animation, 0, 0, 0, NULL, 0);
    return stub_result;
}

nox_err_t nox_qen_component_set_property_color_rgb888(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                                      uint32_t rgb888) {
    STUB_KEYED(nox_qen_component_set_property_color_rgb888, property, rgb888, 0, NULL, 0);
    return stub_result;
}
/* The text goes in as a bare pointer with size 0, so its length is not part of the call to
   stub_record. */
nox_err_t nox_qen_component_set_text(nox_qen_handle_t qen, uint32_t key, const char *text) {
    STUB_KEYED(nox_qen_component_set_text, 0, 0, 0, text, 0);
    return stub_result;
}
/* Like the typed getters, this one leaves the output variable untouched and records its address. */
nox_err_t nox_qen_image_get_scale(nox_qen_handle_t qen, uint32_t key, uint32_t *out_scale_q16) {
    STUB_KEYED(nox_qen_image_get_scale, 0, 0, 0, out_scale_q16, 0);
    return stub_result;
}
nox_err_t nox_qen_image_set_scale(nox_qen_handle_t qen, uint32_t key, uint32_t scale_q16) {
    STUB_KEYED(nox_qen_image_set_scale, scale_q16, 0, 0, NULL, 0);
    return stub_result;
}
/* One of the calls here where the size place holds a real byte count, the one that belongs to the
   data pointer. */
nox_err_t nox_qen_component_set_image(nox_qen_handle_t qen, uint32_t key, const void *data, size_t size) {
    STUB_KEYED(nox_qen_component_set_image, 0, 0, 0, data, size);
    return stub_result;
}

/* The value the property getter hands out. */
qen_value_t stub_property_value;

/* Hands out a copy of stub_property_value for any key and property, so a program sets that
   variable before the call. Until then it is zero-initialised, which reads as a QEN_VALUE_I32 of
   0. A call to nox_qen_component_set_property does not change it. */
nox_err_t nox_qen_component_get_property(nox_qen_handle_t qen, uint32_t key, uint32_t property, qen_value_t *out) {
    STUB_KEYED(nox_qen_component_get_property, property, 0, 0, out, 0);
    *out = stub_property_value;
    return stub_result;
}
nox_err_t nox_qen_component_set_property(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                         const qen_value_t *value) {
    /* The value is read through the u32 member whatever its type tag says, and the tag is recorded
       beside it. An i32 of -1 therefore appears as 4294967295 with type 0, not as -1. */
    STUB_KEYED(nox_qen_component_set_property, property, value->type, value->data.u32, value, 0);
    return stub_result;
}
nox_err_t nox_qen_component_animate_property(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                             const qen_value_t *from, const qen_value_t *to, uint32_t duration_ms,
                                             nox_qen_ease_t ease) {
    /* The property and the two end values fill the numbers after the key, which leaves one place
       for both duration and ease, so their sum is stored: 300 ms with ease 2 gives 302. The cast
       makes the addition happen in size_t. */
    STUB_KEYED(nox_qen_component_animate_property, property, from->data.u32, to->data.u32, NULL,
               (size_t)duration_ms + ease);
    return stub_result;
}
nox_err_t nox_qen_component_animate_property_to(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                                const qen_value_t *to, uint32_t duration_ms, nox_qen_ease_t ease) {
    /* With no start value to record, the duration gets a number of its own here and the ease alone
       takes the size place. */
    STUB_KEYED(nox_qen_component_animate_property_to, property, to->data.u32, duration_ms, NULL, ease);
    return stub_result;
}
/* Both end values are read through u32, so from and to must point to values. The config is passed
   on by address, and its duration, ease and repeat are not read here. */
nox_err_t nox_qen_component_play_animation(nox_qen_handle_t qen, uint32_t key, uint32_t property,
                                           const qen_value_t *from, const qen_value_t *to,
                                           const nox_qen_animation_config_t *config) {
    STUB_KEYED(nox_qen_component_play_animation, property, from->data.u32, to->data.u32, config, 0);
    return stub_result;
}
nox_err_t nox_qen_component_stop_animation(nox_qen_handle_t qen, uint32_t key, uint32_t property) {
    STUB_KEYED(nox_qen_component_stop_animation, property, 0, 0, NULL, 0);
    return stub_result;
}

/* The last batch of property updates, copied, for the programs to read. */
qen_component_property_update_t stub_updates[8];

nox_err_t nox_qen_component_set_properties(nox_qen_handle_t qen, const qen_component_property_update_t *updates,
                                           size_t count) {
    size_t i;
    /* Copying by value keeps the updates readable after the caller's array is gone. The second
       test stops at the array's eight entries, so a batch of 10 stores the first 8. Entries past a
       shorter batch keep what an earlier call left: 3 updates after 5 leave entries 3 and 4 from
       before. */
    for (i = 0; i < count && i < 8; ++i) stub_updates[i] = updates[i];
    /* The full count is recorded even when fewer entries were copied, so a program should compare
       it with 8 before relying on stub_updates for the whole batch. */
    stub_record("nox_qen_component_set_properties", qen, 0, 0, 0, 0, updates, count);
    return stub_result;
}

/* Of the asset reference, only asset_id is recorded; first_member and member_count are not. The
   package handle takes the data place, and once becomes 0 or 1. */
nox_err_t nox_qen_assets_show(nox_qen_assets_t *assets, nox_qen_handle_t qen, uint16_t bind, nox_qen_asset_ref_t asset,
                              bool once) {
    stub_record("nox_qen_assets_show", qen, bind, asset.asset_id, once, 0, assets, 0);
    return stub_result;
}

/* The drawing callback is not kept, so nothing is drawn on the host and a later invalidate call
   does not lead to one either. */
nox_qen_err_t nox_qen_canvas_set_draw_cb(nox_qen_handle_t qen, uint16_t bind, nox_qen_canvas_draw_cb_t draw_cb,
                                         void *user_ctx) {
    (void)draw_cb;
    STUB_CANVAS(nox_qen_canvas_set_draw_cb, 0, 0, user_ctx, 0);
    return stub_result;
}
/* Differs from the plain version in recording request_id right after the bind id, where
   nox_qen_canvas_check also puts it. */
nox_qen_err_t nox_qen_canvas_set_draw_cb_ex(nox_qen_handle_t qen, uint16_t bind, nox_qen_canvas_draw_cb_t draw_cb,
                                            void *user_ctx, uint32_t request_id) {
    (void)draw_cb;
    STUB_CANVAS(nox_qen_canvas_set_draw_cb_ex, request_id, 0, user_ctx, 0);
    return stub_result;
}
nox_qen_err_t nox_qen_canvas_check(nox_qen_handle_t qen, uint16_t bind, uint32_t request_id) {
    STUB_CANVAS(nox_qen_canvas_check, request_id, 0, NULL, 0);
    return stub_result;
}
/* The frame is recorded by address and its fields are not read, so its pixels, stride and dirty
   area can be seen only through that pointer while the frame exists. */
nox_qen_err_t nox_qen_canvas_submit_frame(nox_qen_handle_t qen, uint16_t bind, const nox_qen_canvas_frame_t *frame) {
    STUB_CANVAS(nox_qen_canvas_submit_frame, 0, 0, frame, 0);
    return stub_result;
}
nox_qen_err_t nox_qen_canvas_try_submit_frame(nox_qen_handle_t qen, uint16_t bind, const nox_qen_canvas_frame_t *frame) {
    STUB_CANVAS(nox_qen_canvas_try_submit_frame, 0, 0, frame, 0);
    return stub_result;
}
nox_qen_err_t nox_qen_canvas_invalidate(nox_qen_handle_t qen, uint16_t bind) {
    STUB_CANVAS(nox_qen_canvas_invalidate, 0, 0, NULL, 0);
    return stub_result;
}
/* Two numbers remain after the bind id, and they go to the width and height. An area at 5, 6 of
   size 40 by 20 is recorded as bind, 40, 20, without its origin. */
nox_qen_err_t nox_qen_canvas_invalidate_dirty(nox_qen_handle_t qen, uint16_t bind, qen_rect_t dirty) {
    STUB_CANVAS(nox_qen_canvas_invalidate_dirty, dirty.w, dirty.h, NULL, 0);
    return stub_result;
}
/* The stride takes the size place, so the size of this record is bytes per line and not the length
   of the pixel buffer. The release callback is not called, so a program must not wait for it
   before reusing or freeing its pixels. */
nox_qen_err_t nox_qen_canvas_push(nox_qen_handle_t qen, uint16_t bind, const void *pixels, size_t stride_bytes,
                                  nox_qen_canvas_release_cb_t on_release, void *release_ctx) {
    (void)on_release;
    (void)release_ctx;
    STUB_CANVAS(nox_qen_canvas_push, 0, 0, pixels, stride_bytes);
    return stub_result;
}
nox_qen_err_t nox_qen_canvas_try_push(nox_qen_handle_t qen, uint16_t bind, const void *pixels, size_t stride_bytes,
                                      nox_qen_canvas_release_cb_t on_release, void *release_ctx) {
    (void)on_release;
    (void)release_ctx;
    STUB_CANVAS(nox_qen_canvas_try_push, 0, 0, pixels, stride_bytes);
    return stub_result;
}
/* Combines the two conventions above: width and height of the dirty area as numbers, the pixels as
   data and the stride as size. */
nox_qen_err_t nox_qen_canvas_push_dirty(nox_qen_handle_t qen, uint16_t bind, const void *pixels, size_t stride_bytes,
                                        qen_rect_t dirty, nox_qen_canvas_release_cb_t on_release, void *release_ctx) {
    (void)on_release;
    (void)release_ctx;
    STUB_CANVAS(nox_qen_canvas_push_dirty, dirty.w, dirty.h, pixels, stride_bytes);
    return stub_result;
}
nox_qen_err_t nox_qen_canvas_try_push_dirty(nox_qen_handle_t qen, uint16_t bind, const void *pixels,
                                            size_t stride_bytes, qen_rect_t dirty,
                                            nox_qen_canvas_release_cb_t on_release, void *release_ctx) {
    (void)on_release;
    (void)release_ctx;
    STUB_CANVAS(nox_qen_canvas_try_push_dirty, dirty.w, dirty.h, pixels, stride_bytes);
    return stub_result;
}
nox_qen_err_t nox_qen_canvas_stop(nox_qen_handle_t qen, uint16_t bind) {
    STUB_CANVAS(nox_qen_canvas_stop, 0, 0, NULL, 0);
    return stub_result;
}

/* Reports each target as visible, whatever its bounds or slots say and even if stub_result is a
   failure. The target is read for its scene_content_id, so neither pointer may be null. */
nox_err_t nox_qen_query_visibility(nox_qen_handle_t qen, const nox_qen_visibility_target_t *target,
                                   bool *out_visible) {
    stub_record("nox_qen_query_visibility", qen, target->scene_content_id, 0, 0, 0, target, 0);
    *out_visible = true;
    return stub_result;
}
