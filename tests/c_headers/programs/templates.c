/* The template constants, descriptor and creation function, and each setter
 * family with what it hands the runtime; rotation setters map angles to
 * percentages of their range, or pass them on when the range is 0..0. */
#include <string.h>

#include "check.h"
#include "fx_templates.h"
#include "bare_templates.h"
#include "stub_runtime.h"

int qenc_fixture_unit_linked(void);

#ifdef QEN_TEMPLATE_PLAIN_TEXT_SLOT
#error "a row template without a text slot has no text slot constant"
#endif

static int runtime;
static nox_qen_assets_t *const no_assets = NULL;

static const stub_call_t *only_call(void) {
    CHECK(stub_call_count() == 1);
    return stub_call(0);
}

static void check_constants(void) {
    nox_qen_handle_t qen = (nox_qen_handle_t)&runtime;
    const stub_call_t *call;
    nox_qen_widget_t widget;

    CHECK(QEN_TEMPLATE_ROW == 1 && QEN_TEMPLATE_CELL == 2 && QEN_TEMPLATE_PLAIN == 3);
    CHECK(QEN_TEMPLATE_ROW_VIEWPORT_X == -4);
    CHECK(QEN_TEMPLATE_ROW_TEXT_SLOT == 0 && QEN_TEMPLATE_ROW_ROW_HEIGHT == 40 && QEN_TEMPLATE_ROW_ITEM_COUNT == 30);
    CHECK(QEN_TEMPLATE_PLAIN_ROW_HEIGHT == 20 && QEN_TEMPLATE_PLAIN_ITEM_COUNT == 4);
    CHECK(QEN_TEMPLATE_ROW_ROW_TITLE_TEXT_BOX_W == 120 && QEN_TEMPLATE_ROW_ROW_TITLE_TEXT_BOX_H == 16);
    CHECK(qen_fx_row.id == 1 && qen_fx_row.width == 200 && qen_fx_row.height == 40 && qen_fx_row.max_instances == 5);

    stub_calls_reset();
    widget = qen_fx_row_create(qen, 3, -2);
    call = only_call();
    CHECK(widget == 101u);
    CHECK(call != NULL && call->target == (const void *)&qen_fx_row && call->args[0] == 3 && call->args[1] == -2);
}

struct angle_case {
    int32_t degrees;
    uint32_t value;
};

static void check_rotation(void) {
    /* -30..30: clamped, then the nearest whole percent, halves up. */
    static const struct angle_case ranged[] = {
        {-90, 0}, {-30, 0}, {-29, 2}, {0, 50}, {1, 52}, {29, 98}, {30, 100}, {31, 100}, {2147483647, 100},
        {-2147483647 - 1, 0},
    };
    /* 0..0: the angle unchanged, negative ones as their 32-bit pattern. */
    static const struct angle_case passed[] = {{0, 0u}, {45, 45u}, {-5, 4294967291u}, {720, 720u}};
    nox_qen_handle_t qen = (nox_qen_handle_t)&runtime;
    const stub_call_t *call;
    size_t i;

    for (i = 0; i < sizeof ranged / sizeof ranged[0]; ++i) {
        stub_calls_reset();
        CHECK(qen_fx_row_set_angle_rotation(qen, 11, ranged[i].degrees) == NOX_OK);
        call = only_call();
        CHECK(call != NULL && strcmp(call->function, "nox_qen_widget_set_value") == 0);
        CHECK(call != NULL && call->args[0] == 11 && call->args[1] == QEN_TEMPLATE_ROW_ROW_ANGLE_ROTATION_SLOT);
        CHECK(call != NULL && call->args[2] == (int64_t)ranged[i].value);

        stub_calls_reset();
        CHECK(qen_fx_row_row_set_angle_rotation(qen, 12, ranged[i].degrees) == NOX_OK);
        call = only_call();
        CHECK(call != NULL && strcmp(call->function, "nox_qen_row_set_value") == 0);
        CHECK(call != NULL && call->args[0] == 12 && call->args[2] == (int64_t)ranged[i].value);
    }
    for (i = 0; i < sizeof passed / sizeof passed[0]; ++i) {
        stub_calls_reset();
        CHECK(qen_fx_Cell_set_spin_rotation(qen, 13, passed[i].degrees) == NOX_OK);
        call = only_call();
        CHECK(call != NULL && call->args[1] == QEN_TEMPLATE_CELL_CELL_SPIN_ROTATION_SLOT);
        CHECK(call != NULL && call->args[2] == (int64_t)passed[i].value);
    }
}

static void check_other_setters(void) {
    nox_qen_handle_t qen = (nox_qen_handle_t)&runtime;
    static const unsigned char image[3] = {1, 2, 3};
    static const nox_qen_asset_ref_t icon = {UINT32_C(0xABCD), 2, 1};
    const stub_call_t *call;

    stub_calls_reset();
    stub_result = -7; /* setters return the runtime's result unchanged */
    CHECK(qen_fx_row_row_set_title_text(qen, 5, "caf\xc3\xa9") == -7);
    stub_result = NOX_OK;
    call = only_call();
    CHECK(call != NULL && strcmp(call->function, "nox_qen_row_set_text") == 0 && call->args[0] == 5);
    CHECK(call != NULL && call->args[1] == QEN_TEMPLATE_ROW_ROW_TITLE_TEXT_SLOT);
    CHECK(call != NULL && strcmp((const char *)call->data, "caf\xc3\xa9") == 0);

    stub_calls_reset();
    CHECK(qen_fx_row_set_bg_color(qen, 6, 0x00FF8800u) == NOX_OK);
    call = only_call();
    CHECK(call != NULL && strcmp(call->function, "nox_qen_widget_set_color") == 0);
    CHECK(call != NULL && call->args[1] == QEN_TEMPLATE_ROW_ROW_BG_COLOR_SLOT && call->args[2] == 0x00FF8800);

    stub_calls_reset();
    CHECK(qen_fx_row_row_set_level_value(qen, 7, 4000000000u) == NOX_OK);
    call = only_call();
    CHECK(call != NULL && strcmp(call->function, "nox_qen_row_set_value") == 0 && call->args[2] == 4000000000);

    stub_calls_reset();
    CHECK(qen_fx_row_set_icon_resource(qen, 8, image, sizeof image) == NOX_OK);
    call = only_call();
    CHECK(call != NULL && strcmp(call->function, "nox_qen_widget_set_image") == 0);
    CHECK(call != NULL && call->args[1] == QEN_TEMPLATE_ROW_ROW_ICON_RESOURCE_SLOT);
    CHECK(call != NULL && call->data == (const void *)image && call->size == 3);

    stub_calls_reset();
    CHECK(qen_fx_row_row_set_icon_resource_asset(qen, no_assets, 9, icon, true) == NOX_OK);
    call = only_call();
    CHECK(call != NULL && strcmp(call->function, "nox_qen_assets_show_row") == 0);
    CHECK(call != NULL && call->args[0] == 9 && call->args[1] == QEN_TEMPLATE_ROW_ROW_ICON_RESOURCE_SLOT);
    CHECK(call != NULL && call->args[2] == 0xABCD && call->args[3] == 1);
}

int main(void) {
    CHECK(qenc_fixture_unit_linked() == 1);
    check_constants();
    check_rotation();
    check_other_setters();
    return check_failures;
}
