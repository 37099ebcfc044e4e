#include "project/lint/build/build.hpp"

#include "core/files.hpp"
#include "project/lint/lint.hpp"
#include "scene/mod/build.hpp"

namespace qenc::project {

helpers::Diagnostics diagnose_scene_text_with_profile(std::string_view text, const helpers::SceneFile& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits) {
    helpers::Diagnostics lint = diagnose_scene_core(text, path);
    if (diagnostics::has_error(lint)) return lint;
    // The build runs the same lint first and keeps collecting into its list,
    // so the lint's own list is dropped here rather than merged.
    scene::BuildOptions options;
    options.limits = limits;
    auto built = scene::build_scene_core(text, path.value_or(std::filesystem::path()), profile, options, 1);
    if (!built) return std::move(built.error());
    return std::move(built->warnings);
}

helpers::Diagnostics diagnose_scene_file_with_profile(const std::filesystem::path& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits) {
    auto text = files::read_text_file(path, kMaxSceneFileBytes);
    if (!text) return diagnose_scene_file(path);  // reports the read failure as the lint does
    return diagnose_scene_text_with_profile(*text, path, profile, limits);
}

}  // namespace qenc::project
