#pragma once
// The initial text of an object whose text the runtime rewrites: laid out
// with the object's font into its box, stored as a glyph run of the scene's
// resource state, and drawn by a draw_glyph_run command tied to the text's
// state slot. The runtime redraws replacement texts into the same box, so a
// multi-line text is taken only in a layout it can redo: left-aligned,
// clipped and at least two lines high.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "json/json.hpp"
#include "lowering/context/error.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::content {

// The draw_glyph_run fields of the object's "text" in `box`, or none: for no
// or a non-string text and for an object without a font (the font pass
// reports that), silently; for a multi-line text the runtime cannot lay out
// again, with a "QENC-RS-TEXT-MULTILINE-BIND" error; and when the glyph
// pool is full (the resource state keeps the capacity error). A font that
// was requested but never built is an internal error.
std::expected<std::optional<scene::ir::DrawGlyphRun>, context::ContextError> lower_runtime_text(
    context::ResourceContext& res, const json::Value& scene, const json::Value& object,
    const helpers::SceneFile& file, const scene::ir::Box& box, std::uint32_t color, std::uint8_t opacity,
    std::optional<std::uint16_t> state, std::size_t index, helpers::Diagnostics& out);

}  // namespace qenc::content
