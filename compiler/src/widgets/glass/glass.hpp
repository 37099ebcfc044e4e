#pragma once
// The frosted pane of a glass object, baked at build time: the picture of a
// named static image object behind it (the backdrop) as the device shows it,
// blurred, cut to the glass's box, tinted, its corners rounded, and stored
// as one or three ready-to-blit images. The device only blits them.

#include "widgets/mod/lower.hpp"

namespace qenc::glass {

// Lowers the glass object of `input`. On success appends one band command,
// or three (top and bottom bands holding the rounded corners, the opaque
// middle between them), each with its stored image and resource reference,
// and memoises the glass's position. The first problem appends one
// "QENC-GLASS" error (code, message and severity only) and ends the
// lowering; a failure while storing the bands leaves the earlier bands'
// images, references and commands in place.
void lower_glass(widgets::WidgetLowerContext& input);

}  // namespace qenc::glass
