#pragma once
// Images of the content widgets: the image entry (an "image" object) and
// the image pass that draws an object's "image" field over its widget.
//
// One image becomes exactly one blit command: blit_image_fit when the source
// is an SVG drawing or is fitted, scaled or rotated at run time, else
// blit_opaque or blit_alpha. Its runtime properties (scale, rotation, SVG
// morph and tint, a bound resource) are registered in the context.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "format/spec.hpp"
#include "image/error.hpp"
#include "lowering/context/image_request.hpp"
#include "json/json.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "widget/dynamic/check.hpp"
#include "widgets/content/image_options.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::content {

// An "image" object: a radius warning when the radius styles nothing, its
// box decoration, its image, its text and its input events, in that order.
void lower_image_object(widgets::WidgetLowerContext& input);

// The object's image: `image_mode` for an image object (the image is
// required and a bind is checked), false for the plain image pass over
// another widget (nothing without an "image" key).
void lower_image(widgets::WidgetLowerContext& input, bool image_mode);

// The image_fit code of a "fit" word: "stretch" and "fill" stretch,
// "contain" and "cover" keep the aspect; none for any other word.
std::optional<std::uint8_t> image_fit_mode(const format::FormatSpec& spec, std::string_view fit);

// The encoder's options for an image of an object of type `type` with the
// object's encoding options; `bake` is the opacity baked into the pixels
// (255: none).
context::ImageOptions image_request_options(const ImageOptions& options, const json::Value& object,
                                            std::string_view type, std::uint8_t pixel_format, std::uint8_t bake);

// The intrinsic size of an image source: an SVG drawing's (of `element`
// when given, morphing into `morph_to` when given), else the raster file's.
std::expected<std::pair<std::int64_t, std::int64_t>, image::ImageError> image_source_size(
    const std::filesystem::path& path, bool svg, const std::optional<std::filesystem::path>& morph_to,
    const std::optional<std::string>& element);

// The runtime-update checks of an image object: every finding is appended
// with the scene file attached; true when there was none.
bool register_image_object(const json::Value& object, std::size_t index, const helpers::SceneFile& file,
                           bool in_template, dynamic::SvgSource svg_source, helpers::Diagnostics& out);

// Appends the batch, in order, with the scene file attached to each.
void attach_path_to_diagnostics(std::vector<diagnostics::Diagnostic> batch, const helpers::SceneFile& file,
                                helpers::Diagnostics& out);

}  // namespace qenc::content
