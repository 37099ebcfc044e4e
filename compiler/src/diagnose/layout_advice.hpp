#pragma once
// Static layout advice on a scene that lints and builds cleanly: root boxes
// whose geometry is written out as plain numbers and cannot change at run
// time, checked against the screen rectangle and the circle inscribed in it,
// and images fitted at run time into a box much smaller than the pixels they
// keep. Everything else is reported as skipped. The advice only adds
// diagnostics; it never changes the scene, its resources or the build.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/path_resolver.hpp"
#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "profile/profile.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/options.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::project {

// The checks asked for besides the image-storage check, which runs whenever
// advice runs.
struct LayoutChecks {
    bool screen_bounds = false;    // the box must stay inside the screen
    bool round_safe_area = false;  // the box's corners must stay inside the inscribed circle
};

// An authored box, as written (any JSON number, read as a double).
struct AuthoredBox {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

// The box of an entry of "objects" that is a static root box: "parent" the
// integer -1, "type" one of arc, rect, image, label, shape, button, no member
// holding an object, none of "scale", "visible", "rotation", "scalable",
// every "dynamic_*" member false, and numbers for "x", "y", "w" and "h".
std::optional<AuthoredBox> static_root_box(const json::Value& entry);

// Whether the box leaves the sw x sh screen (strict comparisons).
bool leaves_screen(const AuthoredBox& box, double sw, double sh);
// Whether a corner of the box lies strictly outside the circle inscribed in
// the sw x sh screen; a corner on the circle is inside.
bool leaves_inscribed_circle(const AuthoredBox& box, double sw, double sh);

// The advice records for the object at `index` of "objects"; `file` is the
// scene path the records name.
diagnostics::Diagnostic skipped_advice(const helpers::SceneFile& file, std::size_t index);
diagnostics::Diagnostic bounds_advice(const helpers::SceneFile& file, std::size_t index, const AuthoredBox& box,
                                      double sw, double sh);
diagnostics::Diagnostic round_safe_advice(const helpers::SceneFile& file, std::size_t index);
// `image` is the compiled record of the fitted image; the suggested scale is
// the largest of w / width, h / height and 0.05.
diagnostics::Diagnostic storage_scale_advice(const helpers::SceneFile& file, std::size_t index,
                                             const AuthoredBox& box, const scene::ResourceMeta& image);

// The compiled record of the image an "image" object fits at run time into a
// box at most half its size in both directions, found among `resources` by
// source path (the "image" text as given or beside the scene file); nothing
// when the object scales its store down, stretches, names no image, when
// the path is ambiguous (two differing records), for vector drawings and
// animations, or when the image is not that large. The path resolves
// through `paths`, the build's.
const scene::ResourceMeta* oversized_fit_image(const json::Value& object, const AuthoredBox& box,
                                               const std::filesystem::path& scene_path,
                                               const files::PathResolver& paths,
                                               std::span<const scene::CompiledResource> resources);

// The lint, then a real build; a scene with a lint error gets the lint's
// list and one that fails to build the build's, as without advice. A clean
// scene gets its build warnings followed by the advice on each entry of
// "objects" in order: bounds, round safe area, storage scale.
helpers::Diagnostics layout_advice(std::string_view text, const helpers::SceneFile& path,
                                   const profile::Profile& profile, const lower::SlotLimits& limits,
                                   LayoutChecks checks);

}  // namespace qenc::project
