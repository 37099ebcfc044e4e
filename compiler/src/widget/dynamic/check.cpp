/*
 * Checks the runtime-updated fields that scene objects declare and reports violations as
 * diagnostics. One check takes each declared field of an object, asks for its support class and
 * tests the object against that requirement. The other follows parent links to find a moving shape
 * nested with another moving object. Failed declarations also carry suggestions, built at the end
 * of the file from the same support classification, so the advice agrees with the check.
 */
#include "widget/dynamic/check.hpp"
#include "widget/markers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace qenc::dynamic {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Suggestion;
using widget::DynamicSupport;


bool has_member(const json::Value& object, std::string_view key) {
    return object.is_object() && object.contains(key);
}

// Only the presence of a key counts, so "color": null also passes as a fill.
bool has_own_fill(const json::Value& object) {
    return has_member(object, "bg_color") || has_member(object, "color") || has_member(object, "fill");
}

// The object's declaration map, or nullptr when it has none.
const json::Value* declarations_of(const json::Value& object) {
    // A declaration entry that is not an object is treated like a missing one, so callers see no
    // declarations. The pointer refers into `object` and must not outlive it.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(widget::kDynamicKey);
    if (it == object.end() || !it->is_object()) return nullptr;
    return &*it;
}

bool requirement_met(DynamicSupport support, const json::Value& object, SvgSource svg_source) {
    switch (support) {
        case DynamicSupport::Supported: return true;
        case DynamicSupport::OwnFill: return has_own_fill(object);
        case DynamicSupport::Image: return has_member(object, "image");
        // Undetermined passes too, so a size declaration is rejected only once the source is known
        // not to be SVG.
        case DynamicSupport::Svg: return svg_source != SvgSource::NotSvg;
        case DynamicSupport::Unsupported: return false;
    }
    return false;
}

// The kind takes precedence over the reason: an image that lacks a fill still gets the image code,
// and the no-visual code is left to other kinds.
std::string_view failure_code(std::string_view kind_name, DynamicSupport support) {
    if (kind_name == "image") return "QENC-RS-IMAGE-DYNAMIC";
    if (kind_name == "shape") return "QENC-RS-SHAPE-DYNAMIC";
    return support == DynamicSupport::OwnFill ? "QENC-RS-DYNAMIC-NO-VISUAL" : "QENC-RS-DYNAMIC-UNSUPPORTED";
}

// The bounded name ("x", else "y") an object declares, if any.
std::optional<std::string_view> moving_name(const json::Value& object) {
    // Only the keys are looked at, not their values. With both declared, "x" is reported. The
    // returned views refer to literals, so they stay valid without the object.
    const json::Value* decl = declarations_of(object);
    if (decl == nullptr) return std::nullopt;
    if (decl->contains("x")) return "x";
    if (decl->contains("y")) return "y";
    return std::nullopt;
}

bool is_template_member(const std::vector<bool>& flags, std::size_t i) { return i < flags.size() && flags[i]; }

// Whether following "parent" links upward from `from` reaches `target`. A
// link that is not a non-negative integer below the object count ends the
// walk; so does a cycle, after as many steps as there are objects.
bool walk_reaches(std::span<const json::Value> objects, std::size_t from, std::size_t target) {
    // `from` must be below the object count; later indices are checked before use. If object 2 has
    // parent 1 and object 1 has parent 0, a walk from 2 to 0 succeeds on the second step. The
    // target is compared only after a step, so an object does not count as its own ancestor unless
    // a cycle leads back to it.
    const std::size_t count = objects.size();
    std::size_t current = from;
    for (std::size_t step = 0; step < count; ++step) {
        const json::Value& object = objects[current];
        if (!object.is_object()) return false;
        const auto it = object.find("parent");
        if (it == object.end()) return false;
        const std::optional<std::uint64_t> parent = json::as_u64(*it);
        if (!parent || *parent >= count) return false;
        current = static_cast<std::size_t>(*parent);
        if (current == target) return true;
    }
    return false;
}

}  // namespace

std::vector<Diagnostic> check_dynamic_object(const widget::WidgetSpec& kind, const json::Value& object,
                                             std::uint32_t index, bool in_template, SvgSource svg_source) {
    std::vector<Diagnostic> out;
    const json::Value* decl = declarations_of(object);
    // An empty map declares nothing, so it gives no findings.
    if (decl == nullptr || decl->empty()) return out;
    const std::string_view context = in_template ? "template" : "scene";

    // Object members iterate in ascending key order.
    for (auto it = decl->begin(); it != decl->end(); ++it) {
        const std::string& key = it.key();
        const json::Value& declaration = it.value();
        const DynamicSupport support = widget::bounded_dynamic_support(kind, key, in_template);
        // A met requirement ends the matter in a scene. In a template the declaration may still
        // name a property, which must equal the field: "x" with property "y" is an error, while an
        // absent or non-string property is passed over.
        if (requirement_met(support, object, svg_source)) {
            if (!in_template || !declaration.is_object()) continue;
            const auto property = declaration.find("property");
            if (property == declaration.end() || !property->is_string()) continue;
            if (property->get_ref<const std::string&>() == key) continue;
            out.push_back(Diagnostic::error_with(
                              "QENC-RS-TEMPLATE-PROPERTY",
                              fmt::format("template slots use the field name {}; omit property or use that name", key))
                              .at_path(fmt::format("$.objects[{}].{}.property", index, key))
                              .at_object(index, key));
            continue;
        }
        // For a shape declaring "w" the class is Unsupported, so the message starts with
        // "shape.w", gives the requirement as "unsupported" and carries the shape code.
        Diagnostic d = Diagnostic::error_with(
                           failure_code(kind.name, support),
                           fmt::format("{}.{}: bounded dynamic declaration is unsupported in this {} context "
                                       "(requirement: {}); use a literal value",
                                       kind.name, key, context, widget::requirement_word(support)))
                           .at_path(fmt::format("$.objects[{}].{}", index, key))
                           .at_object(index, key);
        d.suggestions = props::bounded_dynamic_suggestions(kind, in_template, object, support);
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<Diagnostic> check_shape_moving_level(const widget::WidgetSpec& kind, std::span<const json::Value> objects,
                                                 std::uint32_t index, const std::vector<bool>& template_members) {
    std::vector<Diagnostic> out;
    // The bounds test must come before objects[index] is read below. Template shapes are skipped
    // here because check_dynamic_object already rejects any field they declare.
    if (kind.name != "shape" || index >= objects.size() || is_template_member(template_members, index)) return out;
    const std::optional<std::string_view> reported = moving_name(objects[index]);
    if (!reported) return out;

    for (std::size_t j = 0; j < objects.size(); ++j) {
        if (j == index || is_template_member(template_members, j) || !moving_name(objects[j])) continue;
        // Both directions are needed: the first walk finds a moving ancestor, the second a moving
        // descendant. With object 0 declaring x and shape 1 under it declaring y, the first walk
        // succeeds and the error is placed at $.objects[1].y. Objects that merely share a parent
        // are not related by either walk.
        if (!walk_reaches(objects, index, j) && !walk_reaches(objects, j, index)) continue;

        std::string other_name;
        if (objects[j].is_object()) {
            const auto name = objects[j].find("name");
            // The name only makes the message easier to read; without a string name, the path
            // alone identifies the other object.
            if (name != objects[j].end() && name->is_string()) {
                other_name = fmt::format(" ({})", name->get_ref<const std::string&>());
            }
        }
        out.push_back(Diagnostic::error_with(
                          "QENC-RS-SHAPE-NESTED-POSITION",
                          fmt::format("shape.{}: bounded position cannot be nested with another bounded x/y object at "
                                      "$.objects[{}]{}; nested damage bounds cannot preserve all moved pixels",
                                      *reported, j, other_name))
                          .at_path(fmt::format("$.objects[{}].{}", index, *reported))
                          .at_object(index, *reported)
                          .with_suggestion(Suggestion::plain(
                              "Keep one moving level: use literal Shape coordinates under a moving parent, or keep "
                              "bounded Shape x/y and use literal x/y on its ancestors and descendants")));
        // One conflict is enough, so the object with the lowest index is reported and the rest are
        // not searched.
        break;
    }
    return out;
}

}  // namespace qenc::dynamic

namespace qenc::props {

std::vector<diagnostics::Suggestion> bounded_dynamic_suggestions(const widget::WidgetSpec& kind, bool in_template,
                                                                 const json::Value& object,
                                                                 widget::DynamicSupport failed) {
    using diagnostics::Suggestion;
    // These are the field names that bounded_dynamic_support can accept for some kind. A field
    // added there must be added here as well, or it will not be suggested.
    constexpr std::array<std::string_view, 8> kCandidates = {"x",      "y",           "w",       "h",
                                                             "opacity", "radius", "start_angle", "rotation"};
    std::vector<Suggestion> out;

    const auto& fields = kind.field_map();
    std::vector<std::string_view> offered;
    for (std::string_view name : kCandidates) {
        // The support function judges by field name without checking that the kind has such a
        // field, so fields the kind lacks are dropped here.
        if (!fields.contains(name)) continue;
        if (widget::bounded_dynamic_support(kind, name, in_template) == widget::DynamicSupport::Unsupported) continue;
        offered.push_back(name);
    }
    // Sorting gives the message alphabetical order, for example "h, w, x, y", whatever the order
    // of the candidates.
    std::sort(offered.begin(), offered.end());
    if (!offered.empty()) {
        out.push_back(Suggestion::plain(
            fmt::format("Bounded dynamic fields declared for {} here: {} (fill, image or SVG requirements still apply)",
                        kind.name, fmt::join(offered, ", "))));
    }

    // The same three keys as has_own_fill, which the requirement check uses; the two must stay in
    // step, or the advice would contradict the error.
    const bool fill_present = object.is_object() &&
                              (object.contains("bg_color") || object.contains("color") || object.contains("fill"));
    if (failed == widget::DynamicSupport::OwnFill && !fill_present) {
        out.push_back(Suggestion::plain(
            "Fill-based dynamics need bg_color, color, or fill on this object. Alternatively move the bounded "
            "property to a filled parent layer/container"));
    }
    // Added for every failed shape declaration. For a template shape it is the only suggestion,
    // because no field is offered there and the failure is never about a fill.
    if (kind.name == "shape") {
        out.push_back(Suggestion::plain(
            "Shape supports bounded x/y in scenes only; keep its geometry literal. Template shapes and other bounded "
            "fields remain unsupported"));
    }
    return out;
}

}  // namespace qenc::props
