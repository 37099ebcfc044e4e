/* The call-event decoder, the test functions and, with weak handlers on,
 * the dispatcher with one handler defined ("play") and two absent. */
#include <string.h>

#include "check.h"
#include "fx_actions.h"
#include "bare_actions.h"

int qenc_fixture_unit_linked(void);

#if defined(QEN_GENERATE_WEAK_EVENT_HANDLERS) && defined(QEN_FX_EVENT_HANDLER_PREFIX)
#error "the header leaves the handler prefix it defined behind"
#endif

static nox_qen_event_t call_event(uint16_t scene_id, uint16_t action_id) {
    nox_qen_event_t event;
    memset(&event, 0, sizeof event);
    event.type = NOX_QEN_EVENT_CALL;
    event.scene_id = scene_id;
    event.action_id = action_id;
    event.arg = 0x12345678u;
    event.list = 3;
    event.item = 0xFFFFFFFEu;
    return event;
}

#if defined(QEN_GENERATE_WEAK_EVENT_HANDLERS)
static int play_calls;
static qen_fx_call_event_t play_event;
static void *play_ctx;

void qen_fx_on_play(nox_qen_handle_t qen, const qen_fx_call_event_t *event, void *user_ctx) {
    (void)qen;
    ++play_calls;
    play_event = *event;
    play_ctx = user_ctx;
}
#endif

static void check_decoder(void) {
    nox_qen_event_t event = call_event(7, QEN_ACT_ID_PLAY);
    qen_fx_call_event_t out;
    qen_fx_call_event_t untouched;

    memset(&untouched, 0xA5, sizeof untouched);
    CHECK(QEN_ACT_ID_PLAY == 1 && QEN_ACT_ID_STOP == 2 && QEN_ACT_ID_ZOOM == 9);
    CHECK(QEN_FX_ACTION_ZOOM == QEN_ACT_ID_ZOOM);

    CHECK(!qen_fx_event_decode_call(NULL, &out));
    CHECK(!qen_fx_event_decode_call(&event, NULL));

    out = untouched;
    event = call_event(8, QEN_ACT_ID_PLAY); /* another scene */
    CHECK(!qen_fx_event_decode_call(&event, &out));
    CHECK(memcmp(&out, &untouched, sizeof out) == 0);

    event = call_event(7, 5); /* no action of the scene */
    CHECK(!qen_fx_event_decode_call(&event, &out));
    CHECK(memcmp(&out, &untouched, sizeof out) == 0);

    event = call_event(7, QEN_ACT_ID_STOP);
    event.type = NOX_QEN_EVENT_TOUCH;
    CHECK(!qen_fx_event_decode_call(&event, &out));
    CHECK(memcmp(&out, &untouched, sizeof out) == 0);

    event = call_event(7, QEN_ACT_ID_ZOOM);
    CHECK(qen_fx_event_decode_call(&event, &out));
    CHECK(out.action == QEN_FX_ACTION_ZOOM);
    CHECK(out.arg == 0x12345678u);
    CHECK(out.scene_id == 7);
    CHECK(out.list == 3);
    CHECK(out.item == 0xFFFFFFFEu);

    CHECK(qen_fx_event_is_Zoom(&event));
    CHECK(!qen_fx_event_is_play(&event));
    CHECK(!qen_fx_event_is_Zoom(NULL));
    event.scene_id = 0;
    CHECK(!qen_fx_event_is_Zoom(&event));
}

static void check_dispatcher(void) {
#if defined(QEN_GENERATE_WEAK_EVENT_HANDLERS)
    static int runtime;
    int ctx = 0;
    nox_qen_handle_t qen = (nox_qen_handle_t)&runtime;
    nox_qen_event_t event = call_event(7, QEN_ACT_ID_PLAY);

    CHECK(!qen_fx_dispatch_call(NULL, &event, &ctx));
    CHECK(!qen_fx_dispatch_call(qen, NULL, &ctx));
    CHECK(play_calls == 0);

    CHECK(qen_fx_dispatch_call(qen, &event, &ctx));
    CHECK(play_calls == 1);
    CHECK(play_event.action == QEN_FX_ACTION_PLAY && play_event.arg == 0x12345678u && play_event.item == 0xFFFFFFFEu);
    CHECK(play_ctx == &ctx);

    event = call_event(7, QEN_ACT_ID_STOP); /* no handler */
    CHECK(!qen_fx_dispatch_call(qen, &event, &ctx));
    event = call_event(8, QEN_ACT_ID_PLAY); /* another scene */
    CHECK(!qen_fx_dispatch_call(qen, &event, &ctx));
    event = call_event(7, 5); /* unknown action */
    CHECK(!qen_fx_dispatch_call(qen, &event, &ctx));
    CHECK(play_calls == 1);
#endif
}

int main(void) {
    CHECK(qenc_fixture_unit_linked() == 1);
    check_decoder();
    check_dispatcher();
    return check_failures;
}
