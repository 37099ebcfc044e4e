/* Application code for the panel example of the guide, compiled against the
 * headers that `qenc build` writes for it: the dynamic theme's setter, the
 * text setter of a label named through a component parameter, and the
 * bounded x of the sliding notice reach the runtime with the keys the
 * headers define. */
#include <string.h>

#include "check.h"
#include "stub_runtime.h"
#include "wall_panel_actions.h"
#include "wall_panel_binds.h"
#include "wall_panel_objects.h"
#include "wall_panel_templates.h"

static const stub_call_t *only_call(const char *function) {
    const stub_call_t *call = stub_call(0);
    CHECK(stub_call_count() == 1);
    CHECK(call != NULL && strcmp(call->function, function) == 0);
    return call;
}

int main(void) {
    nox_qen_handle_t qen = NULL;
    const stub_call_t *call;

    stub_calls_reset();
    CHECK(qen_wall_panel_theme_set_accent_rgb888(qen, 0xFFB300u) == NOX_OK);
    call = only_call("nox_qen_component_set_property_color_rgb888");
    CHECK(call != NULL && call->args[0] == (int64_t)QEN_THEME_KEY_WALL_PANEL &&
          call->args[1] == (int64_t)QEN_PROP_KEY_ACCENT && call->args[2] == 0xFFB300);

    stub_calls_reset();
    CHECK(qen_wall_panel_temp_kitchen_set_text(qen, "21.5 C") == NOX_OK);
    call = only_call("nox_qen_component_set_text");
    CHECK(call != NULL && call->args[0] == (int64_t)QEN_OBJ_KEY_TEMP_KITCHEN &&
          strcmp((const char *)call->data, "21.5 C") == 0);

    stub_calls_reset();
    CHECK(qen_wall_panel_notice_set_x(qen, 0) == NOX_OK);
    call = only_call("nox_qen_component_set_property");
    CHECK(call != NULL && call->args[0] == (int64_t)QEN_OBJ_KEY_NOTICE && call->args[1] == (int64_t)QEN_PROP_KEY_X &&
          call->args[3] == 0);

    CHECK(QEN_BIND_LIVING_TEMP != QEN_BIND_KITCHEN_TEMP);
    CHECK(QEN_OBJ_KEY_ROOMS_TAB0 != QEN_OBJ_KEY_ROOMS_TAB1);
    return check_failures;
}
