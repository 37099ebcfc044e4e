// Kind rules of runtime-bound multiline text, image objects and vector
// shapes: what the runtime can redraw and what each shape can show.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lint/widget_rules.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/fields.hpp"

namespace qenc::project {

namespace {

// The gap between 1.0 and the next larger double, about 2.2e-16. Only a difference beyond it
// counts, so an authored scale of 1 or 1.0 reads as one and 1.01 does not.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// These bounds stand in for min_scale and max_scale where the object gives none, so a scale of 5
// without max_scale is out of range.
constexpr double kDefaultMinScale = 0.5;
constexpr double kDefaultMaxScale = 4.0;

bool differs_from_one(double value) { return std::fabs(value - 1.0) > kEpsilon; }

}  // namespace

// Gives at most one finding, the alignment before the overflow. A button's text is centred unless
// told otherwise, so a bound multiline button without text_align is reported, where other text
// falls back to left and passes.
void check_multiline_bind_rules(const RuleObject& o, bool button) {
    if (!o.present("bind")) return;
    // A bind_target that is absent or no string counts as the text itself. Only another name,
    // whose binding does not replace the text, ends the check.
    if (const json::Value* target = o.value("bind_target");
        target != nullptr && target->is_string() && target->get_ref<const std::string&>() != "text") {
        return;
    }
    const json::Value* text = o.value("text");
    if (text == nullptr || !text->is_string()) return;
    // Only the authored text is judged, and either line break makes it multiline, a lone carriage
    // return too.
    if (text->get_ref<const std::string&>().find_first_of("\n\r") == std::string::npos) return;
    if (o.string("text_align", button ? "center" : "left") != "left") {
        o.report("text_align", "QENC-RS-TEXT-MULTILINE-BIND",
                 "runtime multiline text requires text_align: left; center/right alignment is available for "
                 "single-line bound text or static multiline text");
        return;
    }
    if (o.string("overflow", "") == "ellipsis") {
        o.report("overflow", "QENC-RS-TEXT-MULTILINE-BIND",
                 "runtime multiline text requires overflow: clip; ellipsis is available for single-line bound text");
    }
}

void check_runtime_text_input_rule(const RuleObject& o) {
    // The text the application replaces at run time takes no input: the
    // lowering compiles neither events nor callback, which would otherwise
    // vanish without a word (a misspelt action among them).
    if (!helpers::text_bind_name(o.object)) return;
    for (const std::string_view key : {"events", "callback"}) {
        if (o.present(key)) o.report_at(key, helpers::runtime_text_input_warning(o.index, key));
    }
}

// A missing source does not end the checks. The rules on codec, store_scale and range apply once
// the object is scalable or its scale is not 1: a scale of 1.5 brings them in even without the
// scalable flag.
void check_image_rules(const RuleObject& o) {
    if (o.string("image", "").empty()) o.report("image", "QENC-RS-IMAGE-SOURCE", "image object requires image");
    const double scale = o.number("scale", 1.0);
    if (!o.flag("scalable", false) && !differs_from_one(scale)) return;
    const json::Value* codec = o.value("codec");
    // An absent codec is not held against the object, and neither is "store". The compress flag
    // alone is enough for the finding, which is placed on codec in both cases.
    const bool packed_codec = codec != nullptr && codec->is_string() &&
                              codec->get_ref<const std::string&>() != "raw" &&
                              codec->get_ref<const std::string&>() != "store";
    if (o.flag("compress", false) || packed_codec) {
        o.report("codec", "QENC-RS-IMAGE-SCALE-CODEC", "scalable images require raw codec");
    }
    if (const json::Value* store = o.value("store_scale");
        store != nullptr && store->is_number() && differs_from_one(store->get<double>())) {
        o.report("store_scale", "QENC-RS-IMAGE-SCALE-STORE", "scalable images require store_scale 1.0");
    }
    // Both bounds are inclusive, so 0.5 and 4.0 pass with the defaults while 0.4 does not. An
    // inverted pair such as min 2 and max 1 fails for every scale. The finding sits on min_scale
    // whichever bound was crossed.
    if (scale < o.number("min_scale", kDefaultMinScale) || scale > o.number("max_scale", kDefaultMaxScale)) {
        o.report("min_scale", "QENC-RS-IMAGE-SCALE-RANGE", "scale range must contain the initial scale");
    }
}

void check_shape_rules(const RuleObject& o) {
    const std::int64_t border_width = o.integer("border_width");
    const bool border_color = o.present("border_color");
    if (border_width <= 0 && border_color) {
        o.report("border_width", "QENC-RS-SHAPE-BORDER", "shape border_color requires border_width greater than zero");
    }
    // A border shows only with both a colour and a positive width. The test for something to draw
    // and the line rules below both rest on this.
    const bool visible_border = border_width > 0 && border_color;
    // Without fill or border, an outline with a colour and a positive width still makes the shape
    // visible. For a shadow the presence of one of its keys is enough, whatever its value.
    if (!o.present("bg_color") && !visible_border) {
        const bool outline = o.present("outline_color") && o.integer("outline_width") > 0;
        bool shadow = false;
        for (std::string_view key : {"shadow_color", "shadow_opacity", "shadow_offset_x", "shadow_offset_y",
                                     "shadow_spread", "shadow_radius"}) {
            shadow = shadow || o.present(key);
        }
        if (!outline && !shadow) o.report("type", "QENC-RS-SHAPE-VISUAL", "shape requires bg_color or border_color");
    }
    if (o.present("bind")) {
        o.report("bind", "QENC-RS-SHAPE-BIND", "shape bind is not supported; use a dynamic theme color");
    }
    const std::string_view shape = o.string("shape", "rect");
    if (shape == "line") {
        if (!visible_border) o.report("border_color", "QENC-RS-SHAPE-LINE", "line requires border_color");
        for (std::string_view key : {"bg_color", "radius", "bg_gradient"}) {
            if (o.present(key)) o.report(key, "QENC-RS-SHAPE-LINE", "line does not support this property");
        }
        // The halving drops the remainder, so widths 4 and 5 both need 6 pixels (2 * 2 + 2) and
        // width 1 needs 2. Width and height must each reach it, even for a level or upright line.
        const std::int64_t least = 2 * (border_width / 2) + 2;
        if (o.integer("w") < least || o.integer("h") < least) {
            o.report("type", "QENC-RS-SHAPE-LINE-SIZE", "line bbox is smaller than its stroke");
        }
    } else if (const json::Value* direction = o.value("line_direction");
               direction != nullptr && direction->is_string() && direction->get_ref<const std::string&>() != "tl_br") {
        o.report("line_direction", "QENC-RS-SHAPE-DIRECTION", "line_direction applies only to line");
    }
    // For round_rect the radius is required, and the return below leaves it free to carry a
    // gradient. A rect may have or lack both.
    const bool positive_radius = o.integer("radius") > 0;
    if (shape == "round_rect") {
        if (!positive_radius) {
            o.report("radius", "QENC-RS-SHAPE-RADIUS", "round_rect requires radius greater than zero");
        }
        return;
    }
    if (shape == "rect") return;
    // Here the presence of the key counts, not its value, so a radius of 0 is reported as well.
    if (o.present("radius")) o.report("radius", "QENC-RS-SHAPE-RADIUS", "this shape does not support radius");
    if ((shape == "ellipse" || shape == "circle") && o.present("bg_gradient")) {
        o.report("bg_gradient", "QENC-RS-SHAPE-GRADIENT", "this shape does not support gradients");
    }
    if (shape == "circle" && o.integer("w") != o.integer("h")) {
        o.report("type", "QENC-RS-SHAPE-CIRCLE", "circle requires equal w and h");
    }
}

}  // namespace qenc::project
