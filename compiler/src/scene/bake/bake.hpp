#pragma once
// The static bake: the leading run of draw commands that never change at
// run time is rendered once, at compile time, into one opaque tile stored
// as a resource, and replaced by a single draw_static_tile command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/spans.hpp"

namespace qenc::bake {

// Bakes the static prefix of `commands` and rewrites every table that
// counts commands (owners, spans, visibility groups, binds and their
// reference pool, render effects, command effect descriptors, decoration
// commands); the tile becomes a new image resource of `resources`.
// `varying` holds one byte per object, 1 when the object changes at run
// time. Returns the summary line, or none after declining, in which case
// nothing was changed.
std::optional<std::string> bake_scene(std::vector<scene::ir::DrawCommand>& commands,
                                      std::vector<std::size_t>& owners,
                                      std::vector<std::optional<helpers::CommandSpan>>& spans,
                                      context::DynamicLowerContext& ctx, context::ResourceContext& resources,
                                      const format::FormatSpec& spec, const json::Value& scene,
                                      std::uint8_t pixel_format, std::int16_t screen_width,
                                      std::int16_t screen_height, std::uint32_t stride_alignment,
                                      std::span<const std::uint8_t> varying,
                                      std::uint32_t static_bake_min_commands);

}  // namespace qenc::bake
