/* The header `qenc assets` wrote for the example's logo and its animated
 * activity icon: each asset reference holds its members in package order,
 * and the open function hands the runtime the path, the package's open
 * check, the configuration and the handle to fill, returning its result. */
#include <string.h>

#include "check.h"
#include "demo_assets.h"
#include "stub_runtime.h"

static int runtime;

int main(void) {
    nox_qen_handle_t qen = (nox_qen_handle_t)&runtime;
    nox_qen_assets_t *package = NULL;
    const stub_call_t *call;

    CHECK(qen_demo_logo.first_member == 0 && qen_demo_logo.member_count == 1);
    /* One member per frame of the animation, right after the logo. */
    CHECK(qen_demo_pulse.first_member == 1 && qen_demo_pulse.member_count >= 2);
    CHECK(qen_demo_logo.asset_id != qen_demo_pulse.asset_id);

    CHECK(qen_demo_open("assets/demo.qenb", NULL, &package) == NOX_OK);
    CHECK(stub_call_count() == 1);
    call = stub_call(0);
    CHECK(call != NULL && strcmp(call->function, "nox_qen_assets_open") == 0);
    CHECK(call != NULL && strcmp((const char *)call->data, "assets/demo.qenb") == 0 && call->target == NULL);
    CHECK(call != NULL && call->args[0] != 0);
    CHECK(package != NULL);

    stub_calls_reset();
    stub_result = -5;
    package = NULL;
    CHECK(qen_demo_open("assets/demo.qenb", NULL, &package) == -5);
    CHECK(package == NULL);
    stub_result = NOX_OK;

    /* A reference goes to the runtime by value. */
    stub_calls_reset();
    CHECK(nox_qen_assets_show(package, qen, 4, qen_demo_pulse, true) == NOX_OK);
    call = stub_call(0);
    CHECK(call != NULL && call->args[1] == (int64_t)qen_demo_pulse.asset_id);
    return check_failures;
}
