/* Runs the generated objects header of the fixture scene against the stub
 * runtime: the clock time setter's angles and its range check, the property
 * getter's checks, the dropdown option texts byte for byte, and the
 * directory's records as the runtime would read them. */
#include <string.h>

#include "check.h"
#include "fx_actions.h"
#include "fx_binds.h"
#include "fx_objects.h"
#include "fx_templates.h"
#include "stub_runtime.h"

extern qen_component_property_update_t stub_updates[8];
extern qen_value_t stub_property_value;

int qenc_fixture_unit_linked(void);

struct time_case {
    uint8_t hour, minute, second;
    int32_t hour_angle, minute_angle, second_angle;
};

static void check_clock(nox_qen_handle_t qen) {
    static const struct time_case cases[] = {
        {3, 30, 15, 105, 181, 90},
        {23, 59, 59, 359, 359, 354},
        {0, 0, 0, 0, 0, 0},
        {12, 0, 0, 0, 0, 0},
        {11, 1, 9, 330, 6, 54},
    };
    static const uint8_t refused[][3] = {{24, 0, 0}, {0, 60, 0}, {0, 0, 60}, {255, 255, 255}};
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const stub_call_t *call;
        stub_calls_reset();
        CHECK(qen_fx_dial_set_time(qen, cases[i].hour, cases[i].minute, cases[i].second) == NOX_OK);
        call = stub_call(0);
        CHECK(stub_call_count() == 1);
        CHECK(call != NULL && strcmp(call->function, "nox_qen_component_set_properties") == 0 && call->size == 3);
        CHECK(stub_updates[0].component == QEN_OBJ_KEY_DIAL && stub_updates[0].property == QEN_PROP_KEY_HOUR_ANGLE);
        CHECK(stub_updates[1].property == QEN_PROP_KEY_MINUTE_ANGLE);
        CHECK(stub_updates[2].property == QEN_PROP_KEY_SECOND_ANGLE);
        CHECK(stub_updates[0].value.type == QEN_VALUE_I32 && stub_updates[0].value.data.i32 == cases[i].hour_angle);
        CHECK(stub_updates[1].value.data.i32 == cases[i].minute_angle);
        CHECK(stub_updates[2].value.data.i32 == cases[i].second_angle);
    }
    for (i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        stub_calls_reset();
        CHECK(qen_fx_dial_set_time(qen, refused[i][0], refused[i][1], refused[i][2]) == NOX_ERR_INVALID_ARG);
        CHECK(stub_call_count() == 0);
    }
}

static void check_property_access(nox_qen_handle_t qen) {
    uint32_t color = 0;
    const stub_call_t *call;
    stub_calls_reset();
    CHECK(qen_fx_level_get_bg_color(qen, NULL) == NOX_ERR_INVALID_ARG);
    CHECK(stub_call_count() == 0);

    stub_property_value.type = QEN_VALUE_COLOR;
    stub_property_value.data.color = 0x00AABBCCu;
    CHECK(qen_fx_level_get_bg_color(qen, &color) == NOX_OK && color == 0x00AABBCCu);
    /* A failed call leaves the output alone. */
    stub_result = -7;
    color = 1;
    CHECK(qen_fx_level_get_bg_color(qen, &color) == -7 && color == 1);
    stub_result = NOX_OK;

    stub_calls_reset();
    CHECK(qen_fx_level_set_bg_color_rgb888(qen, 0x123456u) == NOX_OK);
    call = stub_call(0);
    CHECK(call != NULL && call->args[0] == QEN_OBJ_KEY_LEVEL && call->args[1] == QEN_PROP_KEY_BG_COLOR &&
          call->args[2] == 0x123456);
    CHECK(qen_fx_theme_set_primary_rgb888(qen, 1u) == NOX_OK);
    call = stub_call(1);
    CHECK(call != NULL && call->args[0] == QEN_THEME_KEY_FX && call->args[1] == QEN_PROP_KEY_PRIMARY);
    CHECK(qen_fx_pic_canvas_stop(qen) == NOX_OK);
    call = stub_call(2);
    CHECK(call != NULL && strcmp(call->function, "nox_qen_canvas_stop") == 0 && call->args[0] == 1);
}

/* The authored option texts, written here with escapes of their own. */
static const char *const authored_options[] = {
    "Low", "What?" "?!", "?" "?=", "say \"hi\"", "back\\slash", "caf\xc3\xa9", "\xc3\xa9" "f", "tab\tend", "",
};

static void check_dropdown(void) {
    size_t i;
    const size_t count = sizeof authored_options / sizeof authored_options[0];
    CHECK(qen_obj_dropdown_fx_pick.option_count == count);
    CHECK(qen_obj_dropdown_fx_pick.options == qen_obj_dropdown_options_fx_pick);
    for (i = 0; i < count; ++i) {
        const char *generated = qen_obj_dropdown_options_fx_pick[i];
        CHECK(strlen(generated) == strlen(authored_options[i]));
        CHECK(memcmp(generated, authored_options[i], strlen(authored_options[i]) + 1) == 0);
    }
    CHECK(strcmp(qen_obj_items_fx_songs[1], "Gr\xc3\xb6\xc3\x9f" "e") == 0);
}

static void check_directory(nox_qen_handle_t qen) {
    uint16_t i;
    bool visible = false;
    const qen_component_directory_t *directory = &qen_obj_directory_fx;
    for (i = 1; i < directory->count; ++i) CHECK(directory->entries[i - 1].key <= directory->entries[i].key);
    for (i = 0; i < directory->route_count; ++i)
        CHECK(directory->entries[directory->routes[i].entry].props != NULL);
    CHECK(qen_fx_label_get_effective_visible(qen, &visible) == NOX_OK && visible);
    CHECK(qen_fx_label_visibility.visible_slot_count == 2 && qen_fx_label_visibility.visible_slots[1] == 7);
    CHECK(QEN_FX_GRID_IMAGE_SLOTS == 18 && QEN_FX_DYNAMIC_IMAGE_SLOTS == 20);
}

int main(void) {
    nox_qen_handle_t qen = NULL;
    check_clock(qen);
    check_property_access(qen);
    check_dropdown();
    check_directory(qen);
    CHECK(qenc_fixture_unit_linked() == 1);
    return check_failures;
}
