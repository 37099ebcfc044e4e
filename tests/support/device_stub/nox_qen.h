/*
 * A stand-in for the device runtime's main header, for compiling and running
 * generated scene headers on the host. It declares what the generated code
 * names, with the argument orders and record fields it uses; the functions
 * only record their calls (stub_runtime.c).
 */
#ifndef NOX_QEN_STUB_H
#define NOX_QEN_STUB_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t nox_err_t;
typedef int32_t nox_qen_err_t;
#define NOX_OK 0

typedef struct nox_qen_runtime nox_qen_runtime_t;
typedef nox_qen_runtime_t *nox_qen_handle_t;
typedef uint32_t nox_qen_widget_t;
typedef uint32_t nox_qen_row_t;

enum {
    NOX_QEN_EVENT_TOUCH = 1,
    NOX_QEN_EVENT_CALL = 2
};

typedef struct {
    uint16_t type;
    uint16_t scene_id;
    uint16_t action_id;
    uint16_t list;
    uint32_t arg;
    uint32_t item;
} nox_qen_event_t;

typedef struct {
    uint16_t id;
    uint16_t width;
    uint16_t height;
    uint16_t max_instances;
} nox_qen_template_desc_t;

typedef struct {
    const uint16_t *point_binds;
    uint32_t scene_content_id;
    uint16_t capacity;
    int16_t plot_top;
    int16_t plot_bottom;
    int32_t value_min;
    int32_t value_max;
} nox_qen_chart_series_t;

nox_qen_widget_t nox_qen_widget_create_template(nox_qen_handle_t qen, const nox_qen_template_desc_t *desc, int16_t x,
                                                int16_t y);
nox_err_t nox_qen_widget_set_text(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, const char *utf8);
nox_err_t nox_qen_widget_set_color(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, uint32_t color);
nox_err_t nox_qen_widget_set_value(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, uint32_t value);
nox_err_t nox_qen_widget_set_image(nox_qen_handle_t qen, nox_qen_widget_t widget, uint16_t slot, const void *data,
                                   size_t size);
nox_qen_err_t nox_qen_row_set_text(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, const char *utf8);
nox_qen_err_t nox_qen_row_set_color(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, uint32_t color);
nox_qen_err_t nox_qen_row_set_value(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, uint32_t value);
nox_qen_err_t nox_qen_row_set_image(nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot, const void *data,
                                    size_t size);
nox_qen_err_t nox_qen_chart_set_series(nox_qen_handle_t qen, const nox_qen_chart_series_t *series,
                                       const int32_t *values, size_t count);
nox_qen_err_t nox_qen_chart_append(nox_qen_handle_t qen, const nox_qen_chart_series_t *series, int32_t value);

#ifdef __cplusplus
}
#endif

/* The component API of the objects header. */
#include "stub_components.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The runtime's configuration record, as the bundle header fills it. */
typedef struct {
    const uint8_t *bundle;
    size_t bundle_size;
    const uint8_t *ttf;
    size_t ttf_size;
    uint32_t image_cache_bytes;
    bool enable_image_cache;
    const qen_component_directory_t *const *directories;
    uint16_t directory_count;
} nox_qen_config_t;

#define NOX_QEN_CONFIG_INIT() {NULL, 0, NULL, 0, 0, true, NULL, 0}

enum {
    NOX_QEN_FIELD_ENABLE_IMAGE_CACHE = 1
};

/* Sets one field of the record by its field id. */
nox_qen_err_t nox_qen_config_set(nox_qen_config_t *config, int field, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
