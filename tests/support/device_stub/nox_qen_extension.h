/*
 * A stand-in for the runtime's extension header (canvas images of runtime
 * image components). Its declarations sit with the component API in
 * stub_components.h.
 */
#ifndef NOX_QEN_EXTENSION_STUB_H
#define NOX_QEN_EXTENSION_STUB_H

#include "nox_qen.h"

#endif
