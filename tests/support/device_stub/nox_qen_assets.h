/*
 * A stand-in for the runtime's asset header: opening an external asset
 * package (the header `qenc assets` writes names it and its assets), and
 * showing an asset in an image object, a template slot of a widget or a
 * repeater row.
 */
#ifndef NOX_QEN_ASSETS_STUB_H
#define NOX_QEN_ASSETS_STUB_H

#include "nox_qen.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nox_qen_assets nox_qen_assets_t;
/* How a package is opened on the device; the generated code only passes it on. */
typedef struct nox_qen_assets_config nox_qen_assets_config_t;

/* One asset of a package, in the order the generated initialisers give:
 * the asset id, the index of its first member and its number of members. */
typedef struct {
    uint32_t asset_id;
    uint16_t first_member;
    uint16_t member_count;
} nox_qen_asset_ref_t;

/* Opens the package at `path`; `open_check` is the CRC-32 of its header
 * and entry table, which the generated open function fills in. */
nox_qen_err_t nox_qen_assets_open(const char *path, uint32_t open_check, const nox_qen_assets_config_t *config,
                                  nox_qen_assets_t **out);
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
