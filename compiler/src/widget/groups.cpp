// Field tables of the shared groups. One row per field, in declared order;
// every name, bound, default, choice word and documentation text here is
// exported verbatim by the schemas.

#include "widget/groups.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace qenc::widget {
namespace {

using enum FieldKind;

// ---- choice lists -------------------------------------------------------

constexpr std::string_view kLayoutChoices[] = {"row", "column", "grid"};
// Main-axis words for kLayout's align_main. space_between appears here but not in the cross-axis
// list, where stretch takes its place, so the two cannot share one array.
constexpr std::string_view kAlignMainChoices[] = {"start", "center", "end", "space_between"};
constexpr std::string_view kAlignCrossChoices[] = {"start", "center", "end", "stretch"};
// kBackground repeats "vertical" as a plain string for its default, so renaming that word here
// means changing it there too.
constexpr std::string_view kGradientDirChoices[] = {"vertical", "horizontal"};
// kBorderSide names "all" as its default. The other words select no side, one side or a pair, and
// they count as partial sides for the geometry limit stated on the field.
constexpr std::string_view kBorderSideChoices[] = {"all",    "none",  "top",        "bottom",
                                                   "left",   "right", "horizontal", "vertical"};
// "auto" is the default in kText and is not a fixed position: it centers a single line but starts
// a multiline block at the top.
constexpr std::string_view kTextVerticalAlignChoices[] = {"auto", "top", "center", "bottom"};
constexpr std::string_view kTextAlignChoices[] = {"left", "center", "right"};
constexpr std::string_view kOverflowChoices[] = {"clip", "ellipsis"};
// font_link has no default row value, so an omitted policy stays distinct from an explicit "auto".
constexpr std::string_view kFontLinkChoices[] = {"embedded", "external", "auto"};
// These three words also occur in kCodecChoices, but this list serves animation frames alone.
// Changing a shared word means looking at both lists.
constexpr std::string_view kAnimationCodecChoices[] = {"lossless", "jpeg", "hardware_jpeg"};
constexpr std::string_view kSvgLayoutChoices[] = {"content", "canvas"};
// The order is part of the exported schema, so append or move words only when a changed export is
// intended. "auto" and "default" are separate words, and an omitted codec is a third case because
// the field carries no default.
constexpr std::string_view kCodecChoices[] = {"raw",   "lossless", "jpeg",   "auto",     "speed",
                                              "size",  "store",    "qoi",    "rle16",    "rle16_a8",
                                              "rle32", "default",  "hardware_jpeg"};
// mmap and lru are listed besides the three policies that the cache_policy documentation names, so
// code that handles the parsed word has five cases to cover.
constexpr std::string_view kCachePolicyChoices[] = {"mmap_direct", "mmap", "decode_lru", "lru",
                                                    "preload"};
constexpr std::string_view kFitChoices[] = {"stretch", "fill", "contain", "cover"};
// "color" is the word that the color_bind fact in the kind table refers to, so the spelling links
// the two tables.
constexpr std::string_view kBindTargetChoices[] = {"visible", "value",    "color",
                                                   "text",    "resource", "data"};
constexpr std::string_view kShapeChoices[] = {"rect", "round_rect", "circle", "ellipse", "line"};
// The default in kShape is "tl_br", not the first word, so position in a choice list says nothing
// about the default.
constexpr std::string_view kLineDirectionChoices[] = {"horizontal", "vertical", "tl_br", "bl_tr"};

// ---- shared groups ------------------------------------------------------

constexpr std::array kCommon{
    field(String, "type", "widget type").req(),
    field(Int, "parent", "parent object index (-1 = screen root)").ints(-1, 65534).def_int(-1).req(),
    field(String, "parent_name", "parent by name instead of index"),
    field(Int, "x", "x relative to parent").ints(-32768, 32767).def_int(0).req().dyn(),
    field(Int, "y", "y relative to parent").ints(-32768, 32767).def_int(0).req().dyn(),
    field(Int, "w", "width in px").ints(0, 65535).req().dyn(),
    field(Int, "h", "height in px").ints(0, 65535).req().dyn(),
    field(Identifier, "name", "stable component name; generates QEN_OBJ_KEY_<NAME>"),
};

// The array size is deduced from the rows, so adding a field needs no count. The per-side paddings
// and margins have no default on purpose of meaning: an omitted padding_left can be told from an
// explicit 0, whereas padding and margin themselves default to 0. The size limits likewise stay
// absent unless written, so a max_width of 0 is not the same as no maximum.
constexpr std::array kLayout{
    field(Int, "min_width", "compile-time minimum width in px").ints(0, 65535),
    field(Int, "max_width", "compile-time maximum width in px").ints(0, 65535),
    field(Int, "min_height", "compile-time minimum height in px").ints(0, 65535),
    field(Int, "max_height", "compile-time maximum height in px").ints(0, 65535),
    field(Enum, "layout", "child auto-layout: row/column/grid").one_of(kLayoutChoices),
    field(Bool, "layout_wrap", "wrap row/column children into additional lines").def_bool(false),
    field(Int, "grid_columns", "equal-width column count for grid layout").ints(1, 65535),
    field(Int, "grid_column_span", "column span in the parent grid layout").ints(1, 65535).def_int(1),
    field(Int, "gap", "auto-layout gap in px").ints(0, 4096).def_int(0),
    field(Int, "padding", "auto-layout padding in px").ints(0, 4096).def_int(0),
    field(Int, "padding_left", "row layout: leading padding override").ints(0, 4096),
    field(Int, "padding_right", "row layout: trailing padding override").ints(0, 4096),
    field(Int, "padding_top", "column layout: leading padding override").ints(0, 4096),
    field(Int, "padding_bottom", "column layout: trailing padding override").ints(0, 4096),
    field(Int, "grow", "auto-layout grow weight").ints(0, 100).def_int(0),
    field(Int, "margin", "auto-layout space on both child sides").ints(0, 4096).def_int(0),
    field(Int, "margin_left", "auto-layout leading margin on the x axis").ints(0, 4096),
    field(Int, "margin_right", "auto-layout trailing margin on the x axis").ints(0, 4096),
    field(Int, "margin_top", "auto-layout leading margin on the y axis").ints(0, 4096),
    field(Int, "margin_bottom", "auto-layout trailing margin on the y axis").ints(0, 4096),
    field(Enum, "align_main", "auto-layout main-axis placement").one_of(kAlignMainChoices),
    field(Enum, "align_cross", "auto-layout cross-axis placement").one_of(kAlignCrossChoices),
};

// One row forms a group of its own so that a kind can take visibility without other fields. The
// trailing comma and deduced size make this an array of one element.
constexpr std::array kVisibility{
    field(Bool, "hidden", "start hidden (show via actions or set_visible)").def_bool(false).dyn(),
};

// fg_color has no default here because the right color depends on the kind; the label, toggle,
// checkbox and radio variants below fill it in. They look the field up by this exact name, so
// renaming it stops the build until they follow.
constexpr std::array kForeground{
    field(Color, "fg_color", "foreground color (text/knob/line/mark per type)"),
    field(Int, "opacity", "0-255 blend opacity").ints(0, 255).def_int(255).dyn(),
};

// bg_color has no default, so a plain background can be told from one with a color written;
// kToggleBackground supplies one by name. The shadow opacity defaults to 96 of 255, about 38
// percent, while the shadow color and offsets stay absent until given.
constexpr std::array kBackground{
    field(Color, "bg_color", "background/fill color (#RRGGBB or #RRGGBBAA)").dyn(),
    field(Color, "bg_gradient", "second gradient stop (with bg_color)"),
    field(Enum, "gradient_dir", "gradient direction").def_str("vertical").one_of(kGradientDirChoices),
    field(Int, "radius", "corner radius in px").ints(0, 65535).def_int(0).dyn(),
    field(Color, "shadow_color", "static hard-shadow color"),
    field(Int, "shadow_opacity", "static hard-shadow opacity").ints(0, 255).def_int(96),
    field(Int, "shadow_offset_x", "static hard-shadow x offset").ints(-32768, 32767),
    field(Int, "shadow_offset_y", "static hard-shadow y offset").ints(-32768, 32767),
    field(Int, "shadow_spread", "static hard-shadow spread in px").ints(0, 4096),
    field(Int, "shadow_radius", "static hard-shadow corner radius").ints(0, 65535),
};

// Kept apart from kBackground so that a kind can offer a background without this extra factor. The
// factors multiply: with an opaque color, a bg_opacity of 128 and an opacity of 128 leave about 64
// of 255 for the background, while the foreground is scaled by opacity alone.
constexpr std::array kBgOpacity{
    field(Int, "bg_opacity", "background-only opacity; multiplied by opacity and color alpha")
        .ints(0, 255)
        .def_int(255),
};

// border_width has no default while outline_width defaults to 0, so only the outline has a defined
// width when nothing is written. The outline lies outside the element, beyond the pad: a pad of 3
// and a width of 2 reach 5 px past the edge.
constexpr std::array kBorder{
    field(Color, "border_color", "border stroke color"),
    field(Int, "border_width", "border stroke width (needs border_color)").ints(0, 65535),
    field(Int, "border_opacity", "border stroke opacity").ints(0, 255).def_int(255),
    field(Color, "outline_color", "outside outline color"),
    field(Int, "outline_width", "outside outline width").ints(0, 65535).def_int(0),
    field(Int, "outline_opacity", "outside outline opacity").ints(0, 255).def_int(255),
    field(Int, "outline_pad", "gap between the element and its outline").ints(0, 4096).def_int(0),
};

// A group apart from kBorder, so a kind can have a border without offering a choice of sides. The
// default "all" gives the same full border as a kind without this field.
constexpr std::array kBorderSide{
    field(Enum, "border_side",
          "inside border selection; partial sides require static rectangular geometry")
        .def_str("all")
        .one_of(kBorderSideChoices),
};

// The charset fields matter for text that changes at runtime, whose glyphs cannot be read from the
// scene. Static text contributes its own glyphs, and font_charset, the corpus file and the static
// text are combined, not alternatives. text_align and font_size have no default here, so omission
// remains visible to the code that reads them.
constexpr std::array kText{
    field(Int, "text_line_space", "extra spacing between static text rows in px").ints(0, 4096).def_int(0),
    field(Enum, "text_vertical_align",
          "static text block placement; auto preserves single-line center and multiline top")
        .def_str("auto")
        .one_of(kTextVerticalAlignChoices),
    field(String, "text", "static text content (UTF-8)").dyn(),
    field(Enum, "text_align", "text alignment").one_of(kTextAlignChoices),
    field(Enum, "overflow", "single-line overflow").def_str("clip").one_of(kOverflowChoices),
    field(Path, "font", "per-object TTF/OTF override"),
    field(Int, "font_size", "per-object font pixel size").ints(1, 255),
    field(String, "font_charset",
          "glyphs available to runtime-bound text; static text is added automatically"),
    field(Path, "font_charset_file",
          "UTF-8 character corpus relative to the scene; combined with font_charset and static text"),
    field(Enum, "font_link", "font storage policy: embedded/external/auto").one_of(kFontLinkChoices),
    field(Bool, "input", "text field: attaches the caret/keyboard flow").def_bool(false),
};

// quality has no default row value because omission has its own meaning, the profile default;
// adding a number here would hide that case. The scale bounds run from 0.0625, which is 1/16, to
// 16, and the three scale defaults are ordered 0.5, 1.0, 4.0. A row bounds one field only, so the
// order of min_scale, scale and max_scale is a relation between fields that no row states. Both
// position defaults of 0.5 mean centered.
constexpr std::array kImage{
    field(Enum, "animation_codec",
          "animation frame policy: lossless patches, JPEG full frames, or JPEG when the target has "
          "hardware decoding")
        .one_of(kAnimationCodecChoices),
    field(Enum, "svg_layout", "SVG part placement: cropped content or original canvas")
        .one_of(kSvgLayoutChoices),
    field(Path, "morph_to", "SVG end shape with matching paths and paints"),
    field(Int, "morph", "SVG shape interpolation progress (percent); generates a runtime setter")
        .ints(0, 100),
    field(String, "svg_element", "SVG element id; imports its painted bounds as an independent image"),
    field(Color, "tint", "SVG silhouette color; generates a runtime color setter"),
    field(Path, "image", "image file path (raster or compiled SVG)").dyn(),
    field(Enum, "codec", "image codec").one_of(kCodecChoices),
    field(Int, "quality", "JPEG quality 1-100 (omitted = profile default)").ints(1, 100),
    field(Int, "jpeg_quality", "legacy JPEG quality alias").ints(1, 100),
    field(Bool, "compress", "image compression toggle (legacy; prefer codec)"),
    field(Enum, "cache_policy", "image cache policy: mmap_direct, decode_lru or preload")
        .one_of(kCachePolicyChoices),
    field(Number, "store_scale", "pre-scale factor applied when encoding").floats(0.05, 1.0),
    field(Int, "max_fps", "GIF/animation frame-rate cap (0 = uncapped)").ints(0, 120),
    field(Enum, "fit", "image fit mode").def_str("stretch").one_of(kFitChoices),
    field(Number, "position_x", "image fit horizontal alignment").floats(0.0, 1.0).def_float(0.5),
    field(Number, "position_y", "image fit vertical alignment").floats(0.0, 1.0).def_float(0.5),
    field(Int, "rotation",
          "clockwise image rotation around the bounding-box center; source alpha is supported; "
          "clipped to the box")
        .ints(-32768, 32767)
        .def_int(0)
        .dyn(),
    field(Bool, "scalable", "enable runtime image scaling").def_bool(false),
    field(Number, "scale", "initial runtime image scale").floats(0.0625, 16.0).def_float(1.0),
    field(Number, "min_scale", "minimum runtime image scale").floats(0.0625, 16.0).def_float(0.5),
    field(Number, "max_scale", "maximum runtime image scale").floats(0.0625, 16.0).def_float(4.0),
};

// enabled has no default because its mere presence exposes the runtime property; a default would
// blur present and absent. The disabled overlay defaults to 112 of 255, about 44 percent, so the
// control still shows through it.
constexpr std::array kInteraction{
    field(Bool, "enabled",
          "initial interaction state; when present, exposes a runtime enabled property inherited "
          "by descendant controls"),
    field(Color, "disabled_color", "disabled-state overlay color").def_str("#808080"),
    field(Int, "disabled_opacity", "disabled-state overlay opacity").ints(0, 255).def_int(112),
    field(Identifier, "bind", "public state name; generates QEN_BIND_<NAME>"),
    field(Enum, "bind_target", "explicit bind state family").one_of(kBindTargetChoices),
    field(Identifier, "callback", "app callback name; generates scene-qualified event helpers"),
    field(ActionList, "events", "input bindings: [{event, action, ...}]"),
};

// max_instances starts at 1, so a written pool size of zero is out of range, and an omitted one
// stays distinct from any number. The two dynamic flags also have no default.
constexpr std::array kTemplate{
    field(Identifier, "template", "declare this subtree as a render template"),
    field(Int, "max_instances",
          "maximum simultaneously live template instances; included in the automatic pool "
          "requirement")
        .ints(1, 65535),
    field(Bool, "dynamic_color", "template member exposes a per-instance color slot"),
    field(Bool, "dynamic_image", "template image exposes a per-instance resource slot"),
};

// ---- variants -----------------------------------------------------------

// A copy of `group` whose field `name` has default `def`; naming a field the
// group lacks fails the constant evaluation.
template <std::size_t N>
constexpr std::array<FieldSpec, N> with_default(const std::array<FieldSpec, N>& group,
                                                std::string_view name, FieldDefault def) {
    // The shared group is constant and used by other kinds, so the change is made on a copy with
    // the same length and order.
    std::array<FieldSpec, N> copy = group;
    // Tells a replaced default from a name that matched nothing; without it a misspelt name would
    // yield an unchanged copy.
    bool found = false;
    // There is no early exit, so if a group held the name twice both fields would get the new
    // default.
    for (FieldSpec& f : copy) {
        if (f.name == name) {
            // Only the default changes. Name, documentation, bounds and flags come over from the
            // shared group, so later edits to its row reach the variants too.
            f.default_value = def;
            found = true;
        }
    }
    // Reaching a throw is not allowed in a constant expression, so for the constexpr variants
    // below this is a build error and never an exception at run time.
    if (!found) throw "variant names a field the group lacks";
    return copy;
}

// A copy of `group` without the fields named in `dropped`, order kept; the
// result size must match exactly.
template <std::size_t M, std::size_t N>
constexpr std::array<FieldSpec, M> without_fields(const std::array<FieldSpec, N>& group,
                                                  std::initializer_list<std::string_view> dropped) {
    // The array is built empty and then filled, which needs FieldSpec to be default-constructible.
    // The count checks make sure that no empty slot is left in the result.
    std::array<FieldSpec, M> out{};
    // Number of fields kept so far, which is also the next free slot in out.
    std::size_t n = 0;
    for (const FieldSpec& f : group) {
        bool drop = false;
        // Whole names are compared, so "x" does not drop "max_width". A dropped name that matches
        // nothing is not reported here; it shows up as a wrong count.
        for (std::string_view d : dropped) drop = drop || f.name == d;
        if (drop) continue;
        // Checked before the write, so out is never indexed past its end. With M of 6 and eight
        // fields, misspelling one of two dropped names keeps seven, and the seventh stops the
        // build here.
        if (n == M) throw "too many fields left";
        out[n++] = f;
    }
    // Catches the opposite case, where more fields were dropped than M allows for and trailing
    // slots would stay empty.
    if (n != M) throw "too few fields left";
    return out;
}

// Label and the variants after it keep the opacity field of kForeground as it is, with its default
// of 255.
constexpr auto kLabelForeground = with_default(kForeground, "fg_color", FieldDefault::of_str("#FFFFFF"));
constexpr auto kToggleForeground = with_default(kForeground, "fg_color", FieldDefault::of_str("#22c55e"));
// bg_color keeps its dyn mark from kBackground, since only the default is replaced; the gradient,
// radius and shadow rows are unchanged.
constexpr auto kToggleBackground = with_default(kBackground, "bg_color", FieldDefault::of_str("#3f3f46"));
constexpr auto kCheckboxForeground = with_default(kForeground, "fg_color", FieldDefault::of_str("#50B878"));
constexpr auto kRadioForeground = with_default(kForeground, "fg_color", FieldDefault::of_str("#55A0E8"));

// kCommon has eight fields and two are dropped, which leaves 6. Adding a field to kCommon stops
// the build here until the number is raised, which forces a decision on whether a message box
// should have it.
constexpr auto kMsgboxCommon = without_fields<6>(kCommon, {"x", "y"});

// ---- kind groups --------------------------------------------------------

constexpr std::array kChecked{
    field(Bool, "checked", "initial on/off state").def_bool(false).dyn(),
};

// line_direction is part of the group whatever the shape, and both fields have defaults, so
// omitting the two describes a "rect".
constexpr std::array kShape{
    field(Enum, "shape", "shape geometry").def_str("rect").one_of(kShapeChoices),
    field(Enum, "line_direction", "line direction").def_str("tl_br").one_of(kLineDirectionChoices),
};

// value carries no bounds of its own because its limits are the sibling fields min and max, which
// differ per object. The LL suffix makes the literals 64-bit, since 2147483648 does not fit a
// 32-bit int before the minus is applied. A value of 30 in a range of 20 to 120 lies at 10
// percent.
constexpr std::array kValue{
    field(Int, "value", "initial value (in min..max units)").dyn(),
    field(Int, "min", "value range lower bound").ints(-2147483648LL, 2147483647LL).def_int(0),
    field(Int, "max", "value range upper bound").ints(-2147483648LL, 2147483647LL).def_int(100),
    field(Bool, "vertical", "vertical orientation").def_bool(false),
};

constexpr std::array kThickness{
    field(Int, "thickness", "stroke thickness").ints(0, 65535).def_int(0),
};

// track_size defaults to 0 and stays valid as an explicit value, so the table alone does not
// separate the two. The knob is on unless knob is written as false.
constexpr std::array kKnob{
    field(Color, "knob_color", "slider/toggle knob color").def_str("#FFFFFF"),
    field(Int, "track_size", "track thickness").ints(0, 4096).def_int(0),
    field(Bool, "knob", "knob enabled").def_bool(true),
};

// The bounds differ on purpose of meaning: a start of 360 would repeat 0, but a sweep of 360 is a
// full circle. A sweep of 0 is out of range, so an arc spans at least one degree.
constexpr std::array kArc{
    field(Int, "start_angle", "arc start angle clockwise from top (0 top, 90 right)")
        .ints(0, 359)
        .def_int(135)
        .dyn(),
    field(Int, "sweep", "clockwise arc span in degrees").ints(1, 360).def_int(270),
};

// The angle is kept within one turn, so 360 must be written as 0. Unlike start_angle in kArc, it
// has no dyn mark.
constexpr std::array kNeedle{
    field(Int, "angle", "clockwise angle (0=up)").ints(0, 359).def_int(0),
    field(Int, "tail_length", "length behind center pivot in px").ints(0, 65535).def_int(0),
};

// The unit is time per turn, so a larger number is slower: 100 gives ten turns a second, the
// default 1000 gives one, and 60000 takes a minute.
constexpr std::array kSpinner{
    field(Int, "speed", "rotation speed in ms per revolution").ints(100, 60000).def_int(1000),
};

// One group serves several kinds, so not every field applies to each of them. item_height and
// visible_rows are two ways to set the row size, and both default to 0. selected counts from 0, as
// its lower bound and default show.
constexpr std::array kItems{
    field(StringList, "items", "item texts (list/wheel/dropdown/tabview)"),
    field(Int, "selected", "initially selected item index").ints(0, 65535).def_int(0).dyn(),
    field(Int, "item_height", "row height for list/wheel").ints(0, 65535).def_int(0),
    field(Int, "items_per_page", "tabview items per page").ints(0, 65535).def_int(0),
    field(Int, "visible_rows", "visible row count (alt to item_height)").ints(0, 65535).def_int(0),
    field(Bool, "snap_to_item", "scrolling snaps to row boundaries").def_bool(false),
};

// item_count spans the full unsigned 32-bit range, and the LL suffix keeps its upper bound in a
// signed 64-bit literal. It has no default, so an omitted count differs from an explicit 0.
constexpr std::array kRowTemplate{
    field(Identifier, "row_template", "recycled row template"),
    field(Int, "item_count", "initial dynamic item count").ints(0, 4294967295LL),
};

// Off by default, as turning it on costs memory for two frames of the viewport. A kind can offer
// it independently of its item fields.
constexpr std::array kScrollSnapshot{
    field(Bool, "scroll_snapshot",
          "cache two viewport frames while scrolling; falls back to live rendering when memory "
          "is unavailable")
        .def_bool(false),
};

// snap_to_item repeats the name used in kItems but defaults to true. A kind that listed both
// groups would have two fields of that name with opposite defaults.
constexpr std::array kWheel{
    field(Bool, "snap_to_item", "scrolling snaps to row boundaries").def_bool(true),
    field(Bool, "dynamic_items", "keep item-update APIs available regardless of initial item count")
        .def_bool(false),
    field(Bool, "cyclic", "selection wraps continuously across both ends").def_bool(false),
};

// The template and the column count are required and so have no default, while both gaps may be
// omitted and are then 0.
constexpr std::array kGridCell{
    field(Identifier, "cell_template", "recycled grid cell template").req(),
    field(Int, "column_count", "fixed grid column count").ints(1, 32).req(),
    field(Int, "column_gap", "horizontal cell gap").ints(0, 4096).def_int(0),
    field(Int, "row_gap", "vertical cell gap").ints(0, 4096).def_int(0),
};

// The same row as the first of kRowTemplate, but without item_count. The text is written out
// twice, so a change to the wording or kind of row_template has to be made in both places.
constexpr std::array kMessageRowTemplate{
    field(Identifier, "row_template", "recycled row template"),
};

// Incoming text uses message_text_color and outgoing text has its own color, so the defaults pair
// dark text with a light bubble and white with a blue one. For max_bubble_width, 0 is a signal and
// not a size: a 400 px viewport then gives 304 px. max_message_height starts at 16 and has no such
// signal.
constexpr std::array kMessageStyle{
    field(Color, "background_color", "message viewport background"),
    field(Color, "incoming_color", "incoming bubble color").def_str("#E9EDF3"),
    field(Color, "outgoing_color", "outgoing bubble color").def_str("#246BFD"),
    field(Color, "message_text_color", "message text color").def_str("#111827"),
    field(Color, "outgoing_text_color", "outgoing text color").def_str("#FFFFFF"),
    field(Int, "bubble_radius", "message bubble radius").ints(0, 1024).def_int(14),
    field(Int, "bubble_padding_x", "bubble horizontal padding").ints(0, 1024).def_int(14),
    field(Int, "bubble_padding_y", "bubble vertical padding").ints(0, 1024).def_int(10),
    field(Int, "message_gap", "message gap").ints(0, 1024).def_int(8),
    field(Int, "side_margin", "message side margin").ints(0, 4096).def_int(12),
    field(Int, "max_bubble_width", "maximum bubble width; 0 or omitted uses 76% of viewport width")
        .ints(0, 32767)
        .def_int(0),
    field(Int, "max_message_height", "maximum message height").ints(16, 32767).def_int(320),
};

}  // namespace

// Constant-initialised, so any static initialiser elsewhere may read them.
constinit const FieldGroup COMMON_FIELDS{kCommon};
// The header's extern declarations give these const objects external linkage; without them a const
// at namespace scope would be private to this source. The arrays above differ in length, and
// FieldGroup is the one type that covers them.
constinit const FieldGroup LAYOUT_FIELDS{kLayout};
constinit const FieldGroup VISIBILITY_FIELDS{kVisibility};
constinit const FieldGroup FOREGROUND_FIELDS{kForeground};
constinit const FieldGroup BACKGROUND_FIELDS{kBackground};
constinit const FieldGroup BG_OPACITY_FIELDS{kBgOpacity};
constinit const FieldGroup BORDER_FIELDS{kBorder};
constinit const FieldGroup BORDER_SIDE_FIELDS{kBorderSide};
constinit const FieldGroup TEXT_FIELDS{kText};
constinit const FieldGroup IMAGE_FIELDS{kImage};
constinit const FieldGroup INTERACTION_FIELDS{kInteraction};
constinit const FieldGroup TEMPLATE_FIELDS{kTemplate};

// Separate objects next to the plain groups: a kind lists the variant in place of the group it was
// copied from, since listing both would repeat the field names.
constinit const FieldGroup LABEL_FOREGROUND_FIELDS{kLabelForeground};
constinit const FieldGroup TOGGLE_FOREGROUND_FIELDS{kToggleForeground};
constinit const FieldGroup TOGGLE_BACKGROUND_FIELDS{kToggleBackground};
constinit const FieldGroup CHECKBOX_FOREGROUND_FIELDS{kCheckboxForeground};
constinit const FieldGroup RADIO_FOREGROUND_FIELDS{kRadioForeground};
// Holds type, parent, parent_name, w, h and name, in the order they have in kCommon.
constinit const FieldGroup MSGBOX_COMMON_FIELDS{kMsgboxCommon};

// As with the groups above, constinit makes the build fail if one of these ever needed code at
// startup, which would bring back a dependence on initialization order.
constinit const FieldGroup CHECKED_FIELDS{kChecked};
constinit const FieldGroup SHAPE_FIELDS{kShape};
constinit const FieldGroup VALUE_FIELDS{kValue};
constinit const FieldGroup THICKNESS_FIELDS{kThickness};
constinit const FieldGroup KNOB_FIELDS{kKnob};
constinit const FieldGroup ARC_FIELDS{kArc};
constinit const FieldGroup NEEDLE_FIELDS{kNeedle};
constinit const FieldGroup SPINNER_FIELDS{kSpinner};
constinit const FieldGroup ITEMS_FIELDS{kItems};
constinit const FieldGroup ROW_TEMPLATE_FIELDS{kRowTemplate};
constinit const FieldGroup SCROLL_SNAPSHOT_FIELDS{kScrollSnapshot};
constinit const FieldGroup WHEEL_FIELDS{kWheel};
constinit const FieldGroup GRID_CELL_FIELDS{kGridCell};
constinit const FieldGroup MESSAGE_ROW_TEMPLATE_FIELDS{kMessageRowTemplate};
constinit const FieldGroup MESSAGE_STYLE_FIELDS{kMessageStyle};

}  // namespace qenc::widget
