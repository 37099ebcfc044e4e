/* An application's own handler prefix: the dispatcher calls app_fx_on_stop,
 * and the prefix the application defined stays defined. */
#define QEN_FX_EVENT_HANDLER_PREFIX app_fx
#include <string.h>

#include "check.h"
#include "fx_actions.h"

#ifndef QEN_FX_EVENT_HANDLER_PREFIX
#error "the header removed the application's handler prefix"
#endif

int qenc_fixture_unit_linked(void);

#if defined(QEN_GENERATE_WEAK_EVENT_HANDLERS)
static int stop_calls;

void app_fx_on_stop(nox_qen_handle_t qen, const qen_fx_call_event_t *event, void *user_ctx) {
    (void)qen;
    (void)user_ctx;
    if (event->action == QEN_FX_ACTION_STOP) ++stop_calls;
}
#endif

int main(void) {
#if defined(QEN_GENERATE_WEAK_EVENT_HANDLERS)
    static int runtime;
    nox_qen_handle_t qen = (nox_qen_handle_t)&runtime;
    nox_qen_event_t event;
    memset(&event, 0, sizeof event);
    event.type = NOX_QEN_EVENT_CALL;
    event.scene_id = 7;
    event.action_id = QEN_ACT_ID_STOP;
    CHECK(qen_fx_dispatch_call(qen, &event, NULL));
    CHECK(stop_calls == 1);
    event.action_id = QEN_ACT_ID_PLAY; /* qen_fx_on_play is not this unit's handler name */
    CHECK(!qen_fx_dispatch_call(qen, &event, NULL));
#endif
    CHECK(qenc_fixture_unit_linked() == 1);
    return check_failures;
}
