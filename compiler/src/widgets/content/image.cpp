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
#include "events/events.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/positions.hpp"
#include "lowering/helpers/spans.hpp"
#include "lowering/helpers/text.hpp"
#include "lowering/helpers/visibility.hpp"
#include "lowering/props/lookups.hpp"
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

void push_field_error(std::string_view code, std::string message, std::string_view field,
                      WidgetLowerContext& input) {
    helpers::push_object_diagnostic(Diagnostic::error_with(code, std::move(message)), field_path(input.index, field),
                                    field, input.reports());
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

// The image source an object names, resolved against the scene file, with
// the options only an SVG drawing takes.
struct ImageSource {
    std::filesystem::path path;
    bool svg = false;
    std::optional<std::string> element;             // "svg_element"
    std::optional<std::filesystem::path> morph_to;  // the end shape of a morph
    bool tint = false;
};

// Where the image is drawn: the object's position and authored size, and the
// box of its command (grown to an SVG's largest runtime size, or the place of
// an element on its drawing's canvas).
struct ImagePlacement {
    helpers::Position position;
    std::int64_t w = 0;
    std::int64_t h = 0;
    scene::ir::Box box;
    bool canvas = false;
};

// How the image is sampled at run time and the opacity it is drawn at.
struct ImageTransform {
    bool scalable = false;
    double scale = 1.0;
    bool scale_one = true;
    std::int64_t rotation = 0;
    bool rotating = false;  // turned at run time by its "rotation"
    bool dynamic_rotation = false;
    bool needs_transform = false;  // the source is sampled, not copied 1:1
    bool uses_fit = false;         // drawn through the fitting blit when it must be
    std::uint8_t object_opacity = 255;
    std::uint8_t image_opacity = 255;
    std::uint8_t effective = 255;  // the opacity the command draws at
    std::uint8_t bake = 255;       // baked into the pixels (255: none)
};

// The fit mode and the position and scale ranges of a fitting blit.
struct FitRanges {
    std::uint8_t mode = 0;
    double position_x = 0.5;
    double position_y = 0.5;
    double min_scale = 0.5;
    double max_scale = 4.0;
};

// Whether the object has an image to draw. An image object without one, or
// bound to something an image cannot take, is reported.
bool wants_image(WidgetLowerContext& input, bool image_mode) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;
    const auto push_missing = [&] {
        push_field_error("QENC-RS-IMAGE-SOURCE", fmt::format("$.objects[{}] image object requires image", index),
                         "image", input);
    };
    if (!object.is_object() || object.empty()) {
        if (image_mode) push_missing();
        return false;
    }
    if (!image_mode) return has_key(object, "image");
    const bool has_events = has_key(object, "events") || has_key(object, "callback");
    if (has_key(object, "bind") && !helpers::visible_bind_name(object) && !helpers::image_bind_name(object) &&
        !has_events) {
        helpers::push_object_diagnostic(
            Diagnostic::error_with("QENC-RS-UNSUPPORTED-IMAGE-DYNAMIC",
                                   fmt::format("$.objects[{}] image bindings support resource or visibility; use "
                                               "named image properties for transforms",
                                               index)),
            object_path(index), "type", input.reports());
        return false;
    }
    if (!has_key(object, "image")) {
        push_missing();
        return false;
    }
    return true;
}

// The "image" name, or none after reporting a missing or empty one.
const std::string* source_name(WidgetLowerContext& input) {
    const std::string* source = json::string_member(input.object, "image");
    if (source == nullptr) {
        push_field_error("QENC-RS-IMAGE-SOURCE", "image object requires image", "image", input);
        return nullptr;
    }
    if (source->empty()) {
        push_field_error("QENC-RS-IMAGE-SOURCE", "image path must not be empty", "image", input);
        return nullptr;
    }
    return source;
}

// The object's position, size and box, or none after reporting why it has none.
std::optional<ImagePlacement> place_image(WidgetLowerContext& input) {
    const auto position = widgets::place_object(input);
    if (!position) return std::nullopt;
    const std::string_view type = input.widget_type;
    const std::int64_t w = widget::read_i64(input.object, type, "w");
    const std::int64_t h = widget::read_i64(input.object, type, "h");
    if (!helpers::check_positive_size(type, w, h, input.reports())) return std::nullopt;
    const auto box = checked_box(position->x, position->y, w, h, input);
    if (!box) return std::nullopt;
    return ImagePlacement{*position, w, h, *box, false};
}

// The source file and its SVG options, or none after reporting an option
// that the source cannot take.
std::optional<ImageSource> resolve_image_source(WidgetLowerContext& input, const std::string& name) {
    const json::Value& object = input.object;
    ImageSource source;
    source.path = helpers::resolve_source_path(name, input.file, input.resources.paths());
    source.svg = vector::is_svg(source.path);
    if (const std::string* element = json::string_member(object, "svg_element")) source.element = *element;
    if (const std::string* end_shape = json::string_member(object, "morph_to")) {
        source.morph_to = helpers::resolve_source_path(*end_shape, input.file, input.resources.paths());
        if (!vector::is_svg(*source.morph_to) || input.widget_type != "image" || !source.svg) source.morph_to.reset();
        if (!source.morph_to) {
            push_file_error("QENC-RS-VECTOR-MORPH", "morph requires an SVG image and an SVG morph_to end shape", input);
            return std::nullopt;
        }
    } else if (has_key(object, "morph")) {
        push_file_error("QENC-RS-VECTOR-MORPH", "morph requires an SVG image and an SVG morph_to end shape", input);
        return std::nullopt;
    }
    if (source.element && (source.element->empty() || !source.svg)) {
        push_file_error("QENC-RS-VECTOR-ELEMENT", "svg_element requires an SVG image and a non-empty element id",
                        input);
        return std::nullopt;
    }
    source.tint = has_key(object, "tint");
    if (source.tint && !source.svg) {
        push_file_error("QENC-RS-VECTOR-TINT", "tint requires an SVG image", input);
        return std::nullopt;
    }
    return source;
}

// An SVG drawing is compiled for its largest runtime size, so its box grows
// to that size; false after reporting a size outside 1..16384.
bool grow_to_svg_target(WidgetLowerContext& input, ImagePlacement& placement) {
    const auto [min_w, max_w] = side_range(input.object, "w", placement.w);
    const auto [min_h, max_h] = side_range(input.object, "h", placement.h);
    if (max_w > kMaxSvgSide || max_h > kMaxSvgSide || min_w < 1 || min_h < 1) {
        push_file_error("QENC-RS-VECTOR-SIZE",
                        "SVG target dimensions must remain within 1..16384; use visibility to hide an image", input);
        return false;
    }
    const auto box = checked_box(placement.position.x, placement.position.y, max_w, max_h, input);
    if (!box) return false;
    placement.box = *box;
    return true;
}

// The canvas layout ("svg_layout": "canvas") places an SVG element where it
// sits on its drawing's canvas; false after reporting why it cannot.
bool place_on_canvas(WidgetLowerContext& input, const ImageSource& source, std::string_view fit,
                     ImagePlacement& placement) {
    const json::Value& object = input.object;
    const std::string* layout = json::string_member(object, "svg_layout");
    if (layout == nullptr || *layout != "canvas") return true;
    if (!source.element || !source.svg || (fit != "fill" && fit != "stretch") ||
        props::dynamic_field_spec(object, "w") || props::dynamic_field_spec(object, "h")) {
        push_file_error("QENC-RS-VECTOR-LAYOUT",
                        "canvas layout requires svg_element, static w/h and fit=stretch; use "
                        "position/rotation/scale/morph for runtime control",
                        input);
        return false;
    }
    // The SVG size check held w and h to 1..16384, so they convert exactly.
    const auto placed = vector::canvas_bounds(source.path, source.morph_to, *source.element,
                                              static_cast<std::uint64_t>(placement.w),
                                              static_cast<std::uint64_t>(placement.h));
    if (!placed) {
        push_file_error("QENC-RS-VECTOR-LAYOUT", placed.error().message, input);
        return false;
    }
    // The placement lies within the target box, so these sums stay far from overflow.
    const auto box = checked_box(placement.position.x + placed->x, placement.position.y + placed->y, placed->width,
                                 placed->height, input);
    if (!box) return false;
    placement.box = *box;
    placement.canvas = true;
    return true;
}

// The transform inputs, whether the source is sampled at run time, and the
// opacities it is drawn at.
ImageTransform read_transform(WidgetLowerContext& input, const ImageSource& source, std::string_view fit,
                              const ImageOptions& options) {
    const json::Value& object = input.object;
    ImageTransform transform;
    transform.scalable = widget::read_bool_or(object, "scalable", false);
    transform.scale = number_field(object, "scale").value_or(1.0);
    transform.scale_one = is_one(transform.scale);
    transform.rotation = widget::read_i64_or(object, "rotation", 0);
    transform.object_opacity = helpers::opacity_of(object);
    transform.image_opacity = static_cast<std::uint8_t>(widget::read_u64_or(object, "image_opacity", 255) & 0xFF);
    transform.effective = num::mul8(transform.object_opacity, transform.image_opacity);
    transform.rotating =
        lower_image_rotation(object, transform.effective, source.svg, input.index, input.file, input.diagnostics);
    const json::Value* dynamic = json::member(object, "__qen_dynamic");
    transform.dynamic_rotation = dynamic != nullptr && dynamic->is_object() && dynamic->contains("rotation");
    const bool plain_fit = fit == "fill" || fit == "stretch";
    const bool turned = transform.rotating || transform.dynamic_rotation;
    transform.needs_transform = source.svg || transform.scalable || !transform.scale_one || !plain_fit || turned;
    transform.uses_fit = source.svg || transform.scalable || options.store_scale != 1.0 || fit == "contain" ||
                         fit == "cover" || turned || !transform.scale_one;
    return transform;
}

// A translucent raster under a transform gets its image opacity baked into
// the pixels, and is then drawn opaque.
void bake_image_opacity(WidgetLowerContext& input, const ImageSource& source, const ImageOptions& options,
                        bool resource_bound, ImageTransform& transform) {
    const bool store_or_auto = !options.codec || options.codec->codec == context::kCodecStore;
    if (transform.needs_transform && !source.svg && transform.effective < 255 && !resource_bound &&
        transform.object_opacity == 255 && !props::dynamic_field_spec(input.object, "opacity") &&
        options.store_scale == 1.0 && store_or_auto && !input.resources.animated_source(source.path)) {
        transform.bake = transform.image_opacity;
        if (transform.bake != 255) transform.effective = 255;
    }
}

// The size the source is encoded at: the object's, or the source's own when
// it is sampled through a transform. None after reporting an unreadable or
// empty source.
std::optional<std::pair<std::int64_t, std::int64_t>> encode_size(WidgetLowerContext& input, const ImageSource& source,
                                                                 const ImagePlacement& placement,
                                                                 const ImageTransform& transform) {
    if (!transform.needs_transform) return std::pair{placement.w, placement.h};
    const auto size = image_source_size(source.path, source.svg, source.morph_to, source.element);
    if (!size) {
        push_field_error("QENC-RS-IMAGE-SOURCE", size.error().message, "image", input);
        return std::nullopt;
    }
    if (size->first <= 0 || size->second <= 0) {
        push_file_error("QENC-RS-IMAGE-SOURCE",
                        fmt::format("$.objects[{}] image source has zero size", input.index), input);
        return std::nullopt;
    }
    return *size;
}

// The encoded image and its resource reference, or none after reporting the
// encoder's error. A raster sampled at run time without a decoded-image
// cache is stored raw.
std::optional<std::pair<std::uint16_t, image::EncodedImage>> encode_image(
    WidgetLowerContext& input, const ImageSource& source, const ImagePlacement& placement,
    const ImageTransform& transform, const ImageOptions& options, bool resource_bound,
    std::pair<std::int64_t, std::int64_t> size) {
    const auto [source_w, source_h] = size;
    ImageOptions encoding = options;
    const bool runtime_sampled =
        transform.scalable || transform.rotating || transform.dynamic_rotation || options.store_scale != 1.0 ||
        !transform.scale_one ||
        (transform.needs_transform && (resource_bound || source_w != placement.w || source_h != placement.h));
    if (!source.svg && runtime_sampled && !encoding.codec && !input.resources.auto_codec().image_cache_enabled) {
        encoding.codec = ImageCodecChoice{context::kCodecStore, 0};
    }

    context::ImageRequest request;
    if (placement.canvas) {
        request.canvas = std::pair{static_cast<std::uint64_t>(placement.w), static_cast<std::uint64_t>(placement.h)};
    }
    request.path = source.path;
    request.svg_element = source.element;
    request.morph_to = source.morph_to;
    request.width = static_cast<std::uint64_t>(source_w);
    request.height = static_cast<std::uint64_t>(source_h);
    request.pressed_dim = static_cast<std::uint8_t>(widget::read_u64_or(input.object, "__pressed_dim", 0) & 0xFF);
    auto encoded = context::request_image(
        input.resources, input.format_spec, std::move(request),
        image_request_options(encoding, input.object, input.widget_type, input.pixel_format, transform.bake));
    if (!encoded) {
        push_field_error("QENC-RS-IMAGE", encoded.error().message, image_error_field(encoded.error()), input);
        return std::nullopt;
    }
    return std::move(*encoded);
}

// The fit mode and the position and scale ranges, or none after reporting
// an unknown fit or a value outside its range.
std::optional<FitRanges> read_fit_ranges(WidgetLowerContext& input, std::string_view fit, double scale) {
    const json::Value& object = input.object;
    const auto mode = image_fit_mode(input.format_spec, fit);
    if (!mode) {
        push_field_error("QENC-RS-IMAGE-FIT", fmt::format("unsupported image fit: {}", fit), "fit", input);
        return std::nullopt;
    }
    FitRanges ranges;
    ranges.mode = *mode;
    ranges.position_x = number_field(object, "position_x").value_or(0.5);
    ranges.position_y = number_field(object, "position_y").value_or(0.5);
    ranges.min_scale = number_field(object, "min_scale").value_or(0.5);
    ranges.max_scale = number_field(object, "max_scale").value_or(4.0);
    const auto within = [](double value, double lo, double hi) { return value >= lo && value <= hi; };
    if (!within(ranges.position_x, 0.0, 1.0) || !within(ranges.position_y, 0.0, 1.0) ||
        !within(ranges.min_scale, kMinScale, kMaxScale) || !within(scale, kMinScale, kMaxScale) ||
        !within(ranges.max_scale, kMinScale, kMaxScale) || !(ranges.min_scale <= scale) ||
        !(scale <= ranges.max_scale)) {
        helpers::push_object_diagnostic(
            Diagnostic::error_with(
                "QENC-RS-IMAGE-SCALE",
                fmt::format("$.objects[{}] image scale/position is outside its valid range", input.index)),
            object_path(input.index), "scale", input.reports());
        return std::nullopt;
    }
    return ranges;
}

// Appends the image's one blit command with its scale slot and returns the
// command's index; none after reporting a translucent fitted image, or when
// the command count outgrew its field.
std::optional<std::uint32_t> push_image_command(WidgetLowerContext& input, const ImageSource& source,
                                                const ImagePlacement& placement, const ImageTransform& transform,
                                                const FitRanges& ranges, bool resource_bound,
                                                const std::pair<std::uint16_t, image::EncodedImage>& encoded) {
    const auto& [res_ref, image] = encoded;
    const std::size_t index = input.index;
    const bool svg = source.svg;
    if (transform.effective < 255 && transform.uses_fit) {
        input.diagnostics.push_back(check_image_opacity(input.object, index, svg, input.file));
        return std::nullopt;
    }
    const auto command_index = input.ctx.narrow<std::uint32_t>(input.commands.size(), "scene command count");
    if (!command_index) return std::nullopt;
    std::optional<std::uint16_t> scale_slot;
    if (transform.scalable || !transform.scale_one) {
        scale_slot = input.ctx.attach_image_scalar_target(
            fmt::format("__obj{}_scale", index), scaled<std::uint32_t>(transform.scale, 65536.0, 0, 0xFFFFFFFFu),
            context::ImageScalarKind::value, *command_index);
    }
    const bool fitted =
        svg || (transform.uses_fit && (transform.scalable || !transform.scale_one || resource_bound ||
                                       transform.rotating || transform.dynamic_rotation ||
                                       image.width != placement.w || image.height != placement.h));
    const std::uint8_t opaque =
        static_cast<std::uint8_t>(input.format_spec.common_enum_value("alpha_mode", "opaque").value_or(0));
    if (fitted) {
        scene::ir::BlitImageFit blit;
        blit.scale_slot = scale_slot;
        blit.box = placement.box;
        blit.res_ref = res_ref;
        blit.min_scale_q8 = scaled<std::uint16_t>(ranges.min_scale, 256.0, 1, 0xFFFF);
        blit.max_scale_q8 = scaled<std::uint16_t>(ranges.max_scale, 256.0, 1, 0xFFFF);
        blit.vector = svg;
        blit.tint = source.tint;
        blit.fit_mode = ranges.mode;
        blit.position_x = scaled<std::uint8_t>(ranges.position_x, 255.0, 0, 255);
        blit.position_y = scaled<std::uint8_t>(ranges.position_y, 255.0, 0, 255);
        input.commands.push_back(scene::ir::DrawCommand{blit});
    } else if (transform.effective == 255 && image.alpha_mode == opaque) {
        scene::ir::BlitOpaque blit;
        blit.box = placement.box;
        blit.res_ref = res_ref;
        input.commands.push_back(scene::ir::DrawCommand{blit});
    } else {
        scene::ir::BlitAlpha blit;
        blit.box = placement.box;
        blit.res_ref = res_ref;
        blit.opacity = transform.effective;
        blit.alpha_mode = image.alpha_mode;
        input.commands.push_back(scene::ir::DrawCommand{blit});
    }
    return command_index;
}

// The SVG properties of command `command`: its runtime geometry, morph and
// tint. False after reporting what stops the image's remaining properties.
bool bind_svg_properties(WidgetLowerContext& input, const ImageSource& source, std::uint32_t command) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;
    helpers::bind_dynamic_geometry(input.ctx, object, index, command, false);
    if (source.morph_to) {
        const auto morph = widget::read_i64_or(object, "morph", 0);
        const std::uint16_t slot = input.ctx.attach_image_scalar_target(
            fmt::format("__obj{}_morph", index),
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(morph, 0, UINT32_MAX)),
            context::ImageScalarKind::value, command);
        const auto kind = input.format_spec.family(format::kFamilyQsb).enum_value("render_effect_kind", "vector_morph");
        if (!kind || *kind > 0xFF) {
            push_field_error("QENC-RS-IMAGE", "the format table has no render_effect_kind vector_morph", "morph_to",
                             input);
            return false;
        }
        input.ctx.render_effects[command].push_back(
            scene::ir::RenderEffect{slot, static_cast<std::uint8_t>(*kind), 0, 0, 100});
    }
    if (source.tint) {
        const auto color = helpers::read_color_field(object, "tint", input.pixel_format, input.reports());
        if (!color) return false;
        if (color->alpha != 255) {
            push_file_error("QENC-RS-VECTOR-TINT", "tint must be an opaque color", input);
            return false;
        }
        const std::uint16_t slot = input.ctx.attach_image_scalar_target(
            fmt::format("__obj{}_tint", index), color->color, context::ImageScalarKind::color, command);
        input.ctx.render_effects[command].push_back(
            scene::ir::RenderEffect{slot, input.ctx.codes().render_effect_kind.color, 0, 0, 0});
    }
    return true;
}

// The runtime properties of command `command`: rotation, the SVG
// properties, and the resource a bind swaps.
void bind_image_properties(WidgetLowerContext& input, const ImageSource& source, const ImageTransform& transform,
                           std::optional<std::string_view> resource_bind, std::uint16_t res_ref,
                           std::uint32_t command) {
    if (transform.rotating || transform.dynamic_rotation) {
        // The literal is carried as its 32-bit two's-complement pattern.
        helpers::bind_image_rotation(input.ctx, input.object, input.index, command,
                                     static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                         std::clamp<std::int64_t>(transform.rotation, INT32_MIN, INT32_MAX))));
    }
    if (source.svg && !bind_svg_properties(input, source, command)) return;
    if (resource_bind) {
        const std::uint16_t slot = input.ctx.register_image_property(*resource_bind, res_ref, command);
        set_command_state_slot(input.commands, command, slot);
    }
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
    if (!wants_image(input, image_mode)) return;
    const json::Value& object = input.object;
    const auto options =
        image_cache_options(object, input.index, input.file, input.resources.auto_codec(), input.diagnostics);
    if (!options) return;
    const std::string* name = source_name(input);
    if (name == nullptr) return;
    auto placement = place_image(input);
    if (!placement) return;
    const auto source = resolve_image_source(input, *name);
    if (!source) return;
    // Runtime-update declarations, now that the source kind is known.
    if (!register_image_object(object, input.index, input.file, false, dynamic::svg_source_of(source->svg),
                               input.diagnostics)) {
        return;
    }
    if (source->svg && !grow_to_svg_target(input, *placement)) return;
    const std::string* fit_text = json::string_member(object, "fit");
    const std::string_view fit = fit_text ? std::string_view(*fit_text) : std::string_view("stretch");
    if (!place_on_canvas(input, *source, fit, *placement)) return;

    const std::optional<std::string_view> resource_bind = helpers::image_bind_name(object);
    const bool resource_bound = resource_bind.has_value();
    ImageTransform transform = read_transform(input, *source, fit, *options);
    bake_image_opacity(input, *source, *options, resource_bound, transform);
    const auto size = encode_size(input, *source, *placement, transform);
    if (!size) return;
    const auto encoded = encode_image(input, *source, *placement, transform, *options, resource_bound, *size);
    if (!encoded) return;
    const auto ranges = read_fit_ranges(input, fit, transform.scale);
    if (!ranges) return;
    const auto command = push_image_command(input, *source, *placement, transform, *ranges, resource_bound, *encoded);
    if (!command) return;
    bind_image_properties(input, *source, transform, resource_bind, encoded->first, *command);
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
