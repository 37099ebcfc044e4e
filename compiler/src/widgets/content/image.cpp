#include "widgets/content/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "image/decode.hpp"
#include "scene/context/events/events.hpp"
#include "scene/helpers/bounds.hpp"
#include "scene/helpers/fields.hpp"
#include "scene/helpers/positions.hpp"
#include "scene/helpers/spans.hpp"
#include "scene/helpers/text.hpp"
#include "scene/helpers/visibility.hpp"
#include "scene/props/lookups.hpp"
#include "vector/canvas.hpp"
#include "vector/encode.hpp"
#include "vector/prescan.hpp"
#include "widget/readers.hpp"
#include "widget/registry.hpp"
#include "widgets/content/label.hpp"
#include "widgets/content/rect.hpp"

namespace qenc::content {

namespace {

using diagnostics::Diagnostic;
using widgets::WidgetLowerContext;

// SVG targets stay within what the vector encoders accept per side.
constexpr std::int64_t kMaxSvgSide = 16384;
// The runtime scale range, also the bounds of the initial scale.
constexpr double kMinScale = 0.0625;
constexpr double kMaxScale = 16.0;

std::string object_path(std::size_t index) { return fmt::format("$.objects[{}]", index); }
std::string field_path(std::size_t index, std::string_view field) {
    return fmt::format("$.objects[{}].{}", index, field);
}

void push_field_error(std::string_view code, std::string message, std::size_t index, std::string_view field,
                      WidgetLowerContext& input) {
    helpers::push_object_diagnostic(Diagnostic::error_with(code, std::move(message)), field_path(index, field), field,
                                    input.reports());
}

// Reported against the scene file alone: no path, no object index.
void push_file_error(std::string_view code, std::string message, WidgetLowerContext& input) {
    input.diagnostics.push_back(helpers::attach_file(Diagnostic::error_with(code, std::move(message)), input.file));
}

bool has_key(const json::Value& object, std::string_view key) { return json::member(object, key) != nullptr; }

bool is_one(double scale) { return std::fabs(scale - 1.0) <= std::numeric_limits<double>::epsilon(); }

// The box (x1, y1, x2, y2) of a left/top corner and a size, or none after
// reporting the coordinate overflow.
std::optional<scene::ir::Box> checked_box(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                                          WidgetLowerContext& input) {
    auto box = helpers::object_box(x, y, w, h);
    if (!box) helpers::push_coordinate_overflow(input.reports());
    return box;
}

// A side's smallest and largest runtime size: its bounded declaration, else the static value.
std::pair<std::int64_t, std::int64_t> side_range(const json::Value& object, std::string_view field,
                                                 std::int64_t fixed) {
    if (const auto spec = props::dynamic_field_spec(object, field)) return {spec->min, spec->max};
    return {fixed, fixed};
}

// round(value x factor), half away from zero, clamped to lo..hi.
template <class T>
T scaled(double value, double factor, T lo, T hi) {
    return std::clamp(num::round_half_away<T>(value * factor), lo, hi);
}

std::uint8_t wire_code(const format::FormatSpec& spec, std::string_view enumeration, std::string_view value,
                       std::uint8_t fallback) {
    const auto code = spec.family(format::kFamilyQsb).enum_value(enumeration, value);
    return code && *code <= 0xFF ? static_cast<std::uint8_t>(*code) : fallback;
}

}  // namespace

std::optional<std::uint8_t> image_fit_mode(const format::FormatSpec& spec, std::string_view fit) {
    if (fit == "stretch" || fit == "fill") return wire_code(spec, "image_fit", "stretch", 0);
    if (fit == "contain") return wire_code(spec, "image_fit", "contain", 1);
    if (fit == "cover") return wire_code(spec, "image_fit", "cover", 2);
    return std::nullopt;
}

context::ImageOptions image_request_options(const ImageOptions& options, const json::Value& object,
                                            std::string_view type, std::uint8_t pixel_format, std::uint8_t bake) {
    context::ImageOptions request;
    request.pixel_format = pixel_format;
    if (options.codec) {
        request.codec = options.codec->codec;
        request.quality = options.codec->quality;
    }
    request.store_scale = options.store_scale;
    if (options.cache_policy) request.cache_policy = static_cast<std::uint8_t>(*options.cache_policy);
    // A cap above the 16-bit field caps nothing a display can show.
    request.max_fps = static_cast<std::uint16_t>(std::min<std::uint64_t>(widget::read_u64(object, type, "max_fps"), 0xFFFF));
    if (const std::string* codec = json::string_member(object, "animation_codec")) request.animation_codec = *codec;
    request.jpeg_quality = options.quality;
    request.opacity = bake;
    return request;
}

std::expected<std::pair<std::int64_t, std::int64_t>, image::ImageError> image_source_size(
    const std::filesystem::path& path, bool svg, const std::optional<std::filesystem::path>& morph_to,
    const std::optional<std::string>& element) {
    if (svg) {
        return morph_to ? vector::dimensions_morph(path, *morph_to, element) : vector::dimensions_element(path, element);
    }
    auto raster = image::image_file_dimensions(path);
    if (!raster) return std::unexpected(std::move(raster.error()));
    return std::pair<std::int64_t, std::int64_t>{raster->width, raster->height};
}

void lower_image(WidgetLowerContext& input, bool image_mode) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;

    // A. Whether there is an image to draw, and how it is bound.
    const std::optional<std::string_view> visible_bind = helpers::visible_bind_name(object);
    const std::optional<std::string_view> resource_bind = helpers::image_bind_name(object);
    const auto push_missing = [&] {
        push_field_error("QENC-RS-IMAGE-SOURCE", fmt::format("$.objects[{}] image object requires image", index), index,
                         "image", input);
    };
    if (!object.is_object() || object.empty()) {
        if (image_mode) push_missing();
        return;
    }
    const bool has_events = has_key(object, "events") || has_key(object, "callback");
    if (!image_mode) {
        if (!has_key(object, "image")) return;
    } else {
        if (has_key(object, "bind") && !visible_bind && !resource_bind && !has_events) {
            helpers::push_object_diagnostic(
                Diagnostic::error_with("QENC-RS-UNSUPPORTED-IMAGE-DYNAMIC",
                                       fmt::format("$.objects[{}] image bindings support resource or visibility; use "
                                                   "named image properties for transforms",
                                                   index)),
                object_path(index), "type", input.reports());
            return;
        }
        if (!has_key(object, "image")) return push_missing();
    }

    // B1-B2. Encoding options and the source name.
    const auto options = image_cache_options(object, index, input.file, input.resources.auto_codec(), input.diagnostics);
    if (!options) return;
    const std::string* source = json::string_member(object, "image");
    if (source == nullptr) return push_field_error("QENC-RS-IMAGE-SOURCE", "image object requires image", index, "image", input);
    if (source->empty()) return push_field_error("QENC-RS-IMAGE-SOURCE", "image path must not be empty", index, "image", input);

    // B3-B4. Position and box.
    const auto position = widgets::place_object(input);
    if (!position) return;
    const std::string_view type = input.widget_type;
    const std::int64_t w = widget::read_i64(object, type, "w");
    const std::int64_t h = widget::read_i64(object, type, "h");
    if (!helpers::check_positive_size(type, w, h, input.reports())) return;
    auto box = checked_box(position->x, position->y, w, h, input);
    if (!box) return;

    // B5-B6. The source kind and the options only an SVG drawing takes.
    const std::filesystem::path path = helpers::resolve_source_path(*source, input.file, input.resources.paths());
    const bool svg = vector::is_svg(path);
    const std::string* element_text = json::string_member(object, "svg_element");
    const std::optional<std::string> element = element_text ? std::optional(*element_text) : std::nullopt;
    std::optional<std::filesystem::path> morph_to;
    if (const std::string* end_shape = json::string_member(object, "morph_to")) {
        morph_to = helpers::resolve_source_path(*end_shape, input.file, input.resources.paths());
        if (!vector::is_svg(*morph_to) || type != "image" || !svg) morph_to.reset();
        if (!morph_to) {
            return push_file_error("QENC-RS-VECTOR-MORPH", "morph requires an SVG image and an SVG morph_to end shape",
                                   input);
        }
    } else if (has_key(object, "morph")) {
        return push_file_error("QENC-RS-VECTOR-MORPH", "morph requires an SVG image and an SVG morph_to end shape",
                               input);
    }
    if (element && (element->empty() || !svg)) {
        return push_file_error("QENC-RS-VECTOR-ELEMENT",
                               "svg_element requires an SVG image and a non-empty element id", input);
    }
    const bool tint = has_key(object, "tint");
    if (tint && !svg) return push_file_error("QENC-RS-VECTOR-TINT", "tint requires an SVG image", input);

    // B7. Runtime-update declarations, now that the source kind is known.
    if (!register_image_object(object, index, input.file, false, dynamic::svg_source_of(svg), input.diagnostics)) {
        return;
    }

    // B8. An SVG is compiled for its largest runtime size.
    if (svg) {
        const auto [min_w, max_w] = side_range(object, "w", w);
        const auto [min_h, max_h] = side_range(object, "h", h);
        if (max_w > kMaxSvgSide || max_h > kMaxSvgSide || min_w < 1 || min_h < 1) {
            return push_file_error("QENC-RS-VECTOR-SIZE",
                                   "SVG target dimensions must remain within 1..16384; use visibility to hide an image",
                                   input);
        }
        box = checked_box(position->x, position->y, max_w, max_h, input);
        if (!box) return;
    }

    // B9. Layout: content, or an element placed where it sits on the drawing's canvas.
    const std::string* fit_text = json::string_member(object, "fit");
    const std::string_view fit = fit_text ? std::string_view(*fit_text) : std::string_view("stretch");
    bool canvas = false;
    const std::string* layout = json::string_member(object, "svg_layout");
    if (layout != nullptr && *layout == "canvas") {
        if (!element || !svg || (fit != "fill" && fit != "stretch") || props::dynamic_field_spec(object, "w") ||
            props::dynamic_field_spec(object, "h")) {
            return push_file_error("QENC-RS-VECTOR-LAYOUT",
                                   "canvas layout requires svg_element, static w/h and fit=stretch; use "
                                   "position/rotation/scale/morph for runtime control",
                                   input);
        }
        // B8 held w and h to 1..16384, so they convert exactly.
        const auto placed = vector::canvas_bounds(path, morph_to, *element, static_cast<std::uint64_t>(w),
                                                  static_cast<std::uint64_t>(h));
        if (!placed) return push_file_error("QENC-RS-VECTOR-LAYOUT", placed.error().message, input);
        // The placement lies within the target box, so these sums stay far from overflow.
        box = checked_box(position->x + placed->x, position->y + placed->y, placed->width, placed->height, input);
        if (!box) return;
        canvas = true;
    }

    // B10-B12. Transform inputs and whether the source is sampled at run time.
    const bool scalable = widget::read_bool_or(object, "scalable", false);
    const double scale = number_field(object, "scale").value_or(1.0);
    const bool scale_one = is_one(scale);
    const std::int64_t rotation = widget::read_i64_or(object, "rotation", 0);
    const std::uint8_t object_opacity = helpers::opacity_of(object);
    const auto image_opacity = static_cast<std::uint8_t>(widget::read_u64_or(object, "image_opacity", 255) & 0xFF);
    std::uint8_t effective = num::mul8(object_opacity, image_opacity);
    const bool rotating = lower_image_rotation(object, effective, svg, index, input.file, input.diagnostics);
    const json::Value* dynamic = json::member(object, "__qen_dynamic");
    const bool dynamic_rotation = dynamic != nullptr && dynamic->is_object() && dynamic->contains("rotation");
    const bool plain_fit = fit == "fill" || fit == "stretch";
    const bool needs_transform = svg || scalable || !scale_one || !plain_fit || rotating || dynamic_rotation;

    // B13. A translucent raster under a transform gets its image opacity baked into the pixels.
    std::uint8_t bake = 255;
    const bool store_or_auto = !options->codec || options->codec->codec == context::kCodecStore;
    if (needs_transform && !svg && effective < 255 && !resource_bind && object_opacity == 255 &&
        !props::dynamic_field_spec(object, "opacity") && options->store_scale == 1.0 && store_or_auto &&
        !input.resources.animated_source(path)) {
        bake = image_opacity;
        if (bake != 255) effective = 255;
    }

    // B14. The size the source is encoded at.
    std::int64_t source_w = w;
    std::int64_t source_h = h;
    if (needs_transform) {
        const auto size = image_source_size(path, svg, morph_to, element);
        if (!size) return push_field_error("QENC-RS-IMAGE-SOURCE", size.error().message, index, "image", input);
        if (size->first <= 0 || size->second <= 0) {
            return push_file_error("QENC-RS-IMAGE-SOURCE", fmt::format("$.objects[{}] image source has zero size", index),
                                   input);
        }
        source_w = size->first;
        source_h = size->second;
    }

    // B15. A raster sampled at run time without a decoded-image cache must be stored raw.
    ImageOptions encoding = *options;
    const bool runtime_sampled = scalable || rotating || dynamic_rotation || options->store_scale != 1.0 || !scale_one ||
                                 (needs_transform && (resource_bind || source_w != w || source_h != h));
    if (!svg && runtime_sampled && !encoding.codec && !input.resources.auto_codec().image_cache_enabled) {
        encoding.codec = ImageCodecChoice{context::kCodecStore, 0};
    }

    // B16. Encode.
    context::ImageRequest request;
    if (canvas) request.canvas = std::pair{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)};
    request.path = path;
    request.svg_element = element;
    request.morph_to = morph_to;
    request.width = static_cast<std::uint64_t>(source_w);
    request.height = static_cast<std::uint64_t>(source_h);
    request.pressed_dim = static_cast<std::uint8_t>(widget::read_u64_or(object, "__pressed_dim", 0) & 0xFF);
    auto encoded = context::request_image(input.resources, input.format_spec, std::move(request),
                                          image_request_options(encoding, object, type, input.pixel_format, bake));
    if (!encoded) {
        return push_field_error("QENC-RS-IMAGE", encoded.error().message, index, image_error_field(encoded.error()),
                                input);
    }
    const auto& [res_ref, image] = *encoded;

    // B17-B18. Fit mode and the scale and position ranges.
    const auto mode = image_fit_mode(input.format_spec, fit);
    if (!mode) {
        return push_field_error("QENC-RS-IMAGE-FIT", fmt::format("unsupported image fit: {}", fit), index, "fit", input);
    }
    const double position_x = number_field(object, "position_x").value_or(0.5);
    const double position_y = number_field(object, "position_y").value_or(0.5);
    const double min_scale = number_field(object, "min_scale").value_or(0.5);
    const double max_scale = number_field(object, "max_scale").value_or(4.0);
    const auto within = [](double value, double lo, double hi) { return value >= lo && value <= hi; };
    if (!within(position_x, 0.0, 1.0) || !within(position_y, 0.0, 1.0) || !within(min_scale, kMinScale, kMaxScale) ||
        !within(scale, kMinScale, kMaxScale) || !within(max_scale, kMinScale, kMaxScale) || !(min_scale <= scale) ||
        !(scale <= max_scale)) {
        helpers::push_object_diagnostic(
            Diagnostic::error_with("QENC-RS-IMAGE-SCALE",
                                   fmt::format("$.objects[{}] image scale/position is outside its valid range", index)),
            object_path(index), "scale", input.reports());
        return;
    }

    // B19. The command.
    const bool uses_fit = svg || scalable || options->store_scale != 1.0 || fit == "contain" || fit == "cover" ||
                          rotating || dynamic_rotation || !scale_one;
    if (effective < 255 && uses_fit) {
        input.diagnostics.push_back(check_image_opacity(object, index, svg, input.file));
        return;
    }
    const auto command_index = input.ctx.narrow<std::uint32_t>(input.commands.size(), "scene command count");
    if (!command_index) return;
    std::optional<std::uint16_t> scale_slot;
    if (scalable || !scale_one) {
        scale_slot = input.ctx.attach_image_scalar_target(
            fmt::format("__obj{}_scale", index), scaled<std::uint32_t>(scale, 65536.0, 0, 0xFFFFFFFFu),
            context::ImageScalarKind::value, *command_index);
    }
    const bool fitted = svg || (uses_fit && (scalable || !scale_one || resource_bind || rotating || dynamic_rotation ||
                                             image.width != w || image.height != h));
    const std::uint8_t opaque = static_cast<std::uint8_t>(
        input.format_spec.common_enum_value("alpha_mode", "opaque").value_or(0));
    if (fitted) {
        scene::ir::BlitImageFit blit;
        blit.scale_slot = scale_slot;
        blit.box = *box;
        blit.res_ref = res_ref;
        blit.min_scale_q8 = scaled<std::uint16_t>(min_scale, 256.0, 1, 0xFFFF);
        blit.max_scale_q8 = scaled<std::uint16_t>(max_scale, 256.0, 1, 0xFFFF);
        blit.vector = svg;
        blit.tint = tint;
        blit.fit_mode = *mode;
        blit.position_x = scaled<std::uint8_t>(position_x, 255.0, 0, 255);
        blit.position_y = scaled<std::uint8_t>(position_y, 255.0, 0, 255);
        input.commands.push_back(scene::ir::DrawCommand{blit});
    } else if (effective == 255 && image.alpha_mode == opaque) {
        scene::ir::BlitOpaque blit;
        blit.box = *box;
        blit.res_ref = res_ref;
        input.commands.push_back(scene::ir::DrawCommand{blit});
    } else {
        scene::ir::BlitAlpha blit;
        blit.box = *box;
        blit.res_ref = res_ref;
        blit.opacity = effective;
        blit.alpha_mode = image.alpha_mode;
        input.commands.push_back(scene::ir::DrawCommand{blit});
    }

    // B20. Runtime properties of the command.
    if (rotating || dynamic_rotation) {
        // The literal is carried as its 32-bit two's-complement pattern.
        helpers::bind_image_rotation(input.ctx, object, index, *command_index,
                                     static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                         std::clamp<std::int64_t>(rotation, INT32_MIN, INT32_MAX))));
    }
    if (svg) {
        helpers::bind_dynamic_geometry(input.ctx, object, index, *command_index, false);
        if (morph_to) {
            const auto morph = widget::read_i64_or(object, "morph", 0);
            const std::uint16_t slot = input.ctx.attach_image_scalar_target(
                fmt::format("__obj{}_morph", index),
                static_cast<std::uint32_t>(std::clamp<std::int64_t>(morph, 0, UINT32_MAX)),
                context::ImageScalarKind::value, *command_index);
            const auto kind =
                input.format_spec.family(format::kFamilyQsb).enum_value("render_effect_kind", "vector_morph");
            if (!kind || *kind > 0xFF) {
                return push_field_error("QENC-RS-IMAGE", "the format table has no render_effect_kind vector_morph",
                                        index, "morph_to", input);
            }
            input.ctx.render_effects[*command_index].push_back(
                scene::ir::RenderEffect{slot, static_cast<std::uint8_t>(*kind), 0, 0, 100});
        }
        if (tint) {
            const auto color = helpers::read_color_field(object, "tint", input.pixel_format, input.reports());
            if (!color) return;
            if (color->alpha != 255) return push_file_error("QENC-RS-VECTOR-TINT", "tint must be an opaque color", input);
            const std::uint16_t slot = input.ctx.attach_image_scalar_target(
                fmt::format("__obj{}_tint", index), color->color, context::ImageScalarKind::color, *command_index);
            input.ctx.render_effects[*command_index].push_back(
                scene::ir::RenderEffect{slot, input.ctx.codes().render_effect_kind.color, 0, 0, 0});
        }
    }
    if (resource_bind) {
        const std::uint16_t slot = input.ctx.register_image_property(*resource_bind, res_ref, *command_index);
        set_command_state_slot(input.commands, *command_index, slot);
    }
}

void lower_image_object(WidgetLowerContext& input) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;
    // A radius shapes the box decoration only; without one it does nothing visible.
    const json::Value* radius = json::member(object, "radius");
    if (radius != nullptr && json::as_u64(*radius).value_or(0) != 0 && !has_key(object, "bg_color") &&
        !has_key(object, "border_color")) {
        helpers::push_object_diagnostic(
            Diagnostic::warning_with("QENC-RS-IMAGE-RADIUS",
                                     fmt::format("$.objects[{}].radius: styles only the image background/border; it "
                                                 "does not clip image pixels; use an alpha-bearing source for rounded "
                                                 "image content",
                                                 index)),
            field_path(index, "radius"), "radius", input.reports());
    }
    lower_rect(input);
    lower_image(input, true);
    lower_object_text(input);

    const json::Value* events = json::member(object, "events");
    if (events == nullptr) events = json::member(object, "callback");
    if (events == nullptr) return;
    const auto position = widgets::place_object(input);
    if (!position) return;
    const auto box = helpers::object_box(position->x, position->y, widget::read_i64(object, "image", "w"),
                                         widget::read_i64(object, "image", "h"));
    if (!box) return;
    context::lower_object_events(input.ctx, input.objects, object, *box, input.reports());
}

bool register_image_object(const json::Value& object, std::size_t index, const helpers::SceneFile& file,
                           bool in_template, dynamic::SvgSource svg_source, helpers::Diagnostics& out) {
    const widget::WidgetSpec* kind = widget::kind_for("image");
    if (kind == nullptr) return true;
    // Object lists never come near 2^32 entries.
    const auto object_index = static_cast<std::uint32_t>(std::min<std::size_t>(index, UINT32_MAX));
    auto findings = dynamic::check_dynamic_object(*kind, object, object_index, in_template, svg_source);
    const bool clean = findings.empty();
    attach_path_to_diagnostics(std::move(findings), file, out);
    return clean;
}

void attach_path_to_diagnostics(std::vector<Diagnostic> batch, const helpers::SceneFile& file,
                                helpers::Diagnostics& out) {
    for (Diagnostic& diagnostic : batch) out.push_back(helpers::attach_file(std::move(diagnostic), file));
}

}  // namespace qenc::content
