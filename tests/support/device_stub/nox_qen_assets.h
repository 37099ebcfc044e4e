/*
 * A stand-in for the runtime's asset header: showing an external asset in a
 * template slot of a widget or a repeater row.
 */
#ifndef NOX_QEN_ASSETS_STUB_H
#define NOX_QEN_ASSETS_STUB_H

#include "nox_qen.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nox_qen_assets nox_qen_assets_t;
typedef uint32_t nox_qen_asset_ref_t;

nox_err_t nox_qen_assets_show(nox_qen_assets_t *assets, nox_qen_handle_t qen, uint16_t bind, nox_qen_asset_ref_t asset,
                              bool once);
nox_err_t nox_qen_assets_show_widget(nox_qen_assets_t *assets, nox_qen_handle_t qen, nox_qen_widget_t widget,
                                     uint16_t slot, nox_qen_asset_ref_t asset, bool once);
nox_err_t nox_qen_assets_show_row(nox_qen_assets_t *assets, nox_qen_handle_t qen, nox_qen_row_t row, uint16_t slot,
                                  nox_qen_asset_ref_t asset, bool once);

#ifdef __cplusplus
}
#endif

#endif
