/* The stub runtime: records each call and returns stub_result. */
#include "nox_qen.h"
#include "nox_qen_assets.h"
#include "stub_runtime.h"

/* Stands in for the device runtime by logging calls instead of drawing. Each runtime function
   passes its arguments to stub_record, which fills the next slot of one fixed static array, and
   then returns the shared stub_result; creating a widget returns a made-up id instead. A test
   resets the log, sets stub_result if it wants a failure, runs the code under test and reads the
   entries back by index in call order. */
#define STUB_MAX_CALLS 256

static stub_call_t stub_log[STUB_MAX_CALLS];
static size_t stub_log_count;
/* Static storage starts this at zero. Resetting the log leaves it alone, so a test that sets a
   failure code has to put it back itself. */
int32_t stub_result;

/* Only the count goes back to zero. Old entries stay in the array until new calls overwrite them,
   so a pointer taken from stub_call before a reset may later show a different call. */
void stub_calls_reset(void) { stub_log_count = 0; }

size_t stub_call_count(void) { return stub_log_count; }

const stub_call_t *stub_call(size_t index) { return index < stub_log_count ? &stub_log[index] : NULL; }

void stub_record(const char *function, const void *target, int64_t a0, int64_t a1, int64_t a2, int64_t a3,
                 const void *data, size_t size) {
    stub_call_t *call;
    /* A full log keeps its first 256 entries: call 257 is dropped and the count stays at 256. */
    if (stub_log_count == STUB_MAX_CALLS) return;
    call = &stub_log[stub_log_count++];
    call->function = function;
    call->target = target;
    call->args[0] = a0;
    call->args[1] = a1;
    call->args[2] = a2;
    call->args[3] = a3;
    /* Only the pointer is kept, so the text, image or values must still be alive and unchanged
       when a test reads them through the entry. */
    call->data = data;
    call->size = size;
}

nox_qen_widget_t nox_qen_widget_create_template(nox_qen_handle_t qen, const nox_qen_template_desc_t *desc, int16_t x,
                                                int16_t y) {
    (void)qen;
    stub_record("nox_qen_widget_create_template", desc, x, y, 0, 0, NULL, 0);
    /* The id follows from the descriptor, so a test can predict it: desc->id 3 gives widget 103.
       stub_result plays no part here. */
    return 100u + desc->id;
}

nox_err_t nox_qen_widget_set_text(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, const char *utf8) {
    /* The size stays 0 for text, because the string is logged by pointer and its length is not
       measured. */
    stub_record("nox_qen_widget_set_text", qen, widget, slot, 0, 0, utf8, 0);
    return stub_result;
}

nox_err_t nox_qen_widget_set_color(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, uint32_t color) {
    stub_record("nox_qen_widget_set_color", qen, widget, slot, color, 0, NULL, 0);
    return stub_result;
}

nox_err_t nox_qen_widget_set_value(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, uint32_t value) {
    stub_record("nox_qen_widget_set_value", qen, widget, slot, value, 0, NULL, 0);
    return stub_result;
}

nox_err_t nox_qen_widget_set_image(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, const void *data,
                                   size_t size) {
    stub_record("nox_qen_widget_set_image", qen, widget, slot, 0, 0, data, size);
    return stub_result;
}

nox_qen_err_t nox_qen_row_set_text(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, const char *utf8) {
    stub_record("nox_qen_row_set_text", qen, row, slot, 0, 0, utf8, 0);
    return stub_result;
}

nox_qen_err_t nox_qen_row_set_color(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, uint32_t color) {
    stub_record("nox_qen_row_set_color", qen, row, slot, color, 0, NULL, 0);
    return stub_result;
}

nox_qen_err_t nox_qen_row_set_value(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, uint32_t value) {
    stub_record("nox_qen_row_set_value", qen, row, slot, value, 0, NULL, 0);
    return stub_result;
}

nox_qen_err_t nox_qen_row_set_image(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, const void *data,
                                    size_t size) {
    stub_record("nox_qen_row_set_image", qen, row, slot, 0, 0, data, size);
    return stub_result;
}

nox_qen_err_t nox_qen_chart_set_series(nox_qen_handle_t qen, const nox_qen_chart_series_t *series,
                                       const int32_t *values, size_t count) {
    (void)qen;
    /* The series is the target, as the handle is not logged, and size holds the number of values,
       not bytes. */
    stub_record("nox_qen_chart_set_series", series, 0, 0, 0, 0, values, count);
    return stub_result;
}

nox_qen_err_t nox_qen_chart_append(nox_qen_handle_t qen, const nox_qen_chart_series_t *series, int32_t value) {
    (void)qen;
    stub_record("nox_qen_chart_append", series, value, 0, 0, 0, NULL, 0);
    return stub_result;
}

/* The handle a successful open hands out: any address the caller can compare. */
static int stub_assets_package;

nox_qen_err_t nox_qen_assets_open(const char *path, uint32_t open_check, const nox_qen_assets_config_t *config,
                                  nox_qen_assets_t **out) {
    stub_record("nox_qen_assets_open", config, open_check, 0, 0, 0, path, 0);
    /* On a failure result *out is left untouched. Successful opens all give the same address. */
    if (stub_result == NOX_OK) *out = (nox_qen_assets_t *)(void *)&stub_assets_package;
    return stub_result;
}

nox_err_t nox_qen_assets_show_widget(nox_qen_assets_t *assets, nox_qen_handle_t qen, nox_qen_widget_t widget,
                                     uint16_t slot, nox_qen_asset_ref_t asset, bool once) {
    (void)qen;
    stub_record("nox_qen_assets_show_widget", assets, widget, slot, asset.asset_id, once, NULL, 0);
    return stub_result;
}

nox_err_t nox_qen_assets_show_row(nox_qen_assets_t *assets, nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot,
                                  nox_qen_asset_ref_t asset, bool once) {
    (void)qen;
    stub_record("nox_qen_assets_show_row", assets, row, slot, asset.asset_id, once, NULL, 0);
    return stub_result;
}

nox_qen_err_t nox_qen_config_set(nox_qen_config_t *config, int field, int32_t value) {
    stub_record("nox_qen_config_set", config, field, value, 0, 0, NULL, 0);
    /* This one field is really written, whatever stub_result is, so later reads of the config see
       it; any nonzero value, such as 2, becomes true. Other fields are only logged. */
    if (field == NOX_QEN_FIELD_ENABLE_IMAGE_CACHE) config->enable_image_cache = value != 0;
    return stub_result;
}
