/*
 * Builds a scene, then reads its JSON again to advise on objects whose boxes are written as plain
 * numbers: boxes past the screen edge, corners outside the inscribed circle, and images stored
 * much larger than they are shown. layout_advice drives the pass. static_root_box first decides
 * whether an object can be judged at all, and the tests and message makers then work on the box it
 * returns. The build supplies the image records, and the same path resolver serves the build and
 * the later image lookup. A failed build returns its diagnostics in place of any advice.
 */
#include "diagnose/layout_advice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "core/paths.hpp"
#include "diagnose/build.hpp"
#include "lint/lint.hpp"
#include "lowering/helpers/text.hpp"
#include "scene/mod/build.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;
using diagnostics::Severity;
using scene::ResourceMeta;

namespace {

// An object of a type not listed here gets the skipped notice and no box checks.
constexpr std::array<std::string_view, 6> kBoxTypes = {"arc", "rect", "image", "label", "shape", "button"};
// The mere presence of one of these keys rules an object out, so even "visible": true makes it
// unjudged.
constexpr std::array<std::string_view, 4> kMovingKeys = {"scale", "visible", "rotation", "scalable"};
// Below this the suggested scale would leave too little of the image to judge.
constexpr double kMinSuggestedScale = 0.05;

// Accepts integers and fractions alike; a number written as text counts as absent.
std::optional<double> number_member(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

Diagnostic advice(std::string_view code, std::string message, Severity severity, const helpers::SceneFile& file,
                  std::size_t index) {
    // Starts from a warning and then overwrites the severity, which lets the skipped notice be
    // mere information. The index counts from zero, as in the scene's objects array.
    Diagnostic d = Diagnostic::warning_with(code, std::move(message)).at_path(fmt::format("$.objects[{}]", index));
    d.severity = severity;
    return helpers::attach_file(std::move(d), file);
}

// Compares recorded facts only; the pixels are not looked at.
bool same_image(const ResourceMeta& a, const ResourceMeta& b) {
    return a.width == b.width && a.height == b.height && a.encoded_bytes == b.encoded_bytes && a.codec == b.codec;
}

// Every image record of the build in search order: a resource's own record,
// then its further ones.
template <class Visit>
void for_each_image_record(std::span<const scene::CompiledResource> resources, Visit&& visit) {
    // The visitor returns true to go on; false ends the whole walk, not just the current resource.
    for (const scene::CompiledResource& resource : resources) {
        if (resource.meta && !visit(*resource.meta)) return;
        for (const auto& [id, meta] : resource.entries) {
            if (!visit(meta)) return;
        }
    }
}

}  // namespace

// Returns a box only when the numbers in the text are enough to place the object; any doubt gives
// nullopt. Sizes of zero or less still pass and are left to the caller.
std::optional<AuthoredBox> static_root_box(const json::Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    const json::Value* parent = json::member(entry, "parent");
    // The parent must be written out as the integer -1. A missing parent or a fractional -1.0 is
    // not taken as the root.
    if (parent == nullptr || !parent->is_number_integer() || json::as_i64(*parent) != -1) return std::nullopt;
    const std::string* type = json::string_member(entry, "type");
    if (type == nullptr || std::ranges::find(kBoxTypes, *type) == kBoxTypes.end()) return std::nullopt;
    for (const auto& [key, value] : entry.items()) {
        // A member holding an object rules the entry out under any key, because its geometry may
        // then not be plain numbers.
        if (value.is_object()) return std::nullopt;
        if (std::ranges::find(kMovingKeys, key) != kMovingKeys.end()) return std::nullopt;
        // Only a literal false switches such a key off: "dynamic_x": false passes, while true, 0
        // or null rules the object out.
        if (key.starts_with("dynamic_") && !(value.is_boolean() && !value.get<bool>())) return std::nullopt;
    }
    const auto x = number_member(entry, "x");
    const auto y = number_member(entry, "y");
    const auto w = number_member(entry, "w");
    const auto h = number_member(entry, "h");
    if (!x || !y || !w || !h) return std::nullopt;
    return AuthoredBox{*x, *y, *w, *h};
}

// Touching an edge still counts as inside. On a 480 wide screen, x 400 with w 80 ends at 480 and
// passes; w 81 does not.
bool leaves_screen(const AuthoredBox& box, double sw, double sh) {
    return box.x < 0 || box.y < 0 || box.x + box.w > sw || box.y + box.h > sh;
}

// The circle is centred on the screen with the shorter side as its diameter. Testing the corners
// is enough, since a circle that holds all four holds the whole box. On 400x400 the squared radius
// is 40000: a box (60,60,280,280) gives 19600 + 19600 = 39200 at each corner and stays in, while
// (50,50,300,300) gives 45000 and leaves.
bool leaves_inscribed_circle(const AuthoredBox& box, double sw, double sh) {
    const double r = std::fmin(sw, sh) * 0.5;
    const double cx = sw * 0.5;
    const double cy = sh * 0.5;
    // Distances are compared squared, which needs no square root; a corner exactly on the circle
    // passes.
    const double r2 = r * r;
    const auto square = [](double v) { return v * v; };
    const double left = square(box.x - cx);
    const double right = square(box.x + box.w - cx);
    const double top = square(box.y - cy);
    const double bottom = square(box.y + box.h - cy);
    // Top-left, bottom-left, top-right, bottom-right.
    return left + top > r2 || left + bottom > r2 || right + top > r2 || right + bottom > r2;
}

Diagnostic skipped_advice(const helpers::SceneFile& file, std::size_t index) {
    return advice("QENC-LAYOUT-SKIPPED",
                  "Layout advice skipped: only explicit static root x/y/w/h boxes are supported; dynamic geometry, "
                  "parent transforms, component viewports and visibility require runtime inspection.",
                  Severity::Information, file, index);
}

Diagnostic bounds_advice(const helpers::SceneFile& file, std::size_t index, const AuthoredBox& box, double sw,
                         double sh) {
    return advice("QENC-LAYOUT-BOUNDS",
                  fmt::format("Authored box ({},{},{},{}) extends beyond the {}x{} screen; verify whether clipping "
                              "is intentional.",
                              num::shortest_decimal(box.x), num::shortest_decimal(box.y),
                              num::shortest_decimal(box.w), num::shortest_decimal(box.h), num::shortest_decimal(sw),
                              num::shortest_decimal(sh)),
                  Severity::Warning, file, index);
}

Diagnostic round_safe_advice(const helpers::SceneFile& file, std::size_t index) {
    return advice("QENC-LAYOUT-ROUND-SAFE",
                  "Authored box corners leave the screen's inscribed circle. This is a rectangular content-safe-area "
                  "check, not pixel-level visibility or occlusion analysis.",
                  Severity::Warning, file, index);
}

Diagnostic storage_scale_advice(const helpers::SceneFile& file, std::size_t index, const AuthoredBox& box,
                                const ResourceMeta& image) {
    // Takes the larger ratio so that the smaller image still covers the box both ways: a 100x50
    // box with a 400x400 image gives max(0.25, 0.125) = 0.25. A 10x10 box with a 1000x1000 image
    // gives 0.01, raised to 0.05. Image sides must not be zero, which the checks before the call
    // ensure.
    const double scale = std::max({box.w / image.width, box.h / image.height, kMinSuggestedScale});
    return advice("QENC-IMAGE-STORAGE-SCALE",
                  fmt::format("Runtime-fit image retains {}x{} pixels for a {}x{} display box ({} encoded bytes, {} "
                              "raw pixel bytes; not a measured runtime peak). Consider store_scale around {:.3f} "
                              "with a compatible qoi/jpeg codec after checking zoom and visual quality; resources "
                              "are unchanged.",
                              image.width, image.height, num::shortest_decimal(box.w), num::shortest_decimal(box.h),
                              image.encoded_bytes, image.decoded_bytes, scale),
                  Severity::Warning, file, index)
        .with_suggestion(diagnostics::Suggestion::plain(
            "Use store_scale only when future runtime enlargement does not need the original resolution; raw "
            "store does not support it."));
}

// Finds the build's record for the image and returns it only when advice applies. The pointer
// leads into resources, so it is valid no longer than they are.
const ResourceMeta* oversized_fit_image(const json::Value& object, const AuthoredBox& box,
                                        const std::filesystem::path& scene_path,
                                        const files::PathResolver& paths,
                                        std::span<const scene::CompiledResource> resources) {
    if (const auto store_scale = number_member(object, "store_scale"); store_scale && *store_scale < 1.0) {
        return nullptr;  // already stored smaller
    }
    const std::string* fit = json::string_member(object, "fit");
    // A missing fit counts as stretch and ends here, so only an object that names another mode
    // goes further.
    const std::string_view mode = fit != nullptr ? std::string_view(*fit) : "stretch";
    if (mode == "fill" || mode == "stretch") return nullptr;  // resized at build time, not at run time
    const std::string* image = json::string_member(object, "image");
    if (image == nullptr) return nullptr;

    // The build records each image under the path that names its file.
    const std::filesystem::path resolved = paths.canonical(helpers::resolve_source_path(*image, scene_path, paths));
    const auto named = [&](const ResourceMeta& meta) {
        return paths::equal(std::filesystem::path(meta.source_path), resolved);
    };
    // The first record with the right path is kept. Later ones with that path must agree with it;
    // the first that differs makes the image ambiguous and stops the walk, and no advice is given.
    const ResourceMeta* match = nullptr;
    bool ambiguous = false;
    for_each_image_record(resources, [&](const ResourceMeta& meta) {
        if (!named(meta)) return true;
        if (match == nullptr) {
            match = &meta;
            return true;
        }
        ambiguous = !same_image(*match, meta);
        return !ambiguous;
    });
    if (match == nullptr || ambiguous) return nullptr;
    // Vector images and records with a nonzero frame count get no storage advice.
    if (match->vector || match->frame_count != 0) return nullptr;
    // Both sides must be at least twice the box. For a 100x100 box, 200x200 qualifies and 199x400
    // does not, so the suggested scale never exceeds 0.5.
    if (2 * box.w > match->width || 2 * box.h > match->height) return nullptr;
    return match;
}

helpers::Diagnostics layout_advice(std::string_view text, const helpers::SceneFile& path,
                                   const profile::Profile& profile, const lower::SlotLimits& limits,
                                   LayoutChecks checks) {
    // Declared before the options because they hold a pointer to it; it must stay alive through
    // the build and the image lookups in the loop.
    const files::PathResolver paths;
    scene::BuildOptions options;
    options.limits = limits;
    options.paths = &paths;
    const std::filesystem::path scene_path = path.value_or(std::filesystem::path());
    auto built = build_after_lint(text, path, profile, options);
    if (!built) return std::move(built.error());

    // Moves out only the warnings; built->resources is still read in the loop below.
    helpers::Diagnostics out = std::move(built->warnings);
    // Parsed again here to get at the authored values. If this fails, the build's warnings are
    // returned alone.
    const auto root = json::parse(text);
    if (!root) return out;
    const auto sw = number_member(*root, "w");
    const auto sh = number_member(*root, "h");
    const json::Value* objects = json::member(*root, "objects");
    // Without a numeric screen size or any objects there is nothing to measure against, so no
    // notice is added either.
    if (!sw || !sh || objects == nullptr || !objects->is_array() || objects->empty()) return out;

    for (std::size_t i = 0; i < objects->size(); ++i) {
        const json::Value& entry = (*objects)[i];
        const auto box = static_root_box(entry);
        if (!box) {
            out.push_back(skipped_advice(path, i));
            continue;
        }
        // Dropped without a skipped notice. This also keeps zero sizes away from the image
        // comparison and the scale division.
        if (box->w <= 0 || box->h <= 0) continue;
        // The two checks are independent, and with both on, a box past the screen edge gets both
        // warnings, since it also leaves the circle.
        if (checks.screen_bounds && leaves_screen(*box, *sw, *sh)) out.push_back(bounds_advice(path, i, *box, *sw, *sh));
        if (checks.round_safe_area && leaves_inscribed_circle(*box, *sw, *sh)) out.push_back(round_safe_advice(path, i));
        // The type can be dereferenced because static_root_box returns a box only for an object
        // with a text type.
        if (*json::string_member(entry, "type") != "image") continue;
        if (const ResourceMeta* image = oversized_fit_image(entry, *box, scene_path, paths, built->resources)) {
            out.push_back(storage_scale_advice(path, i, *box, *image));
        }
    }
    return out;
}

}  // namespace qenc::project
