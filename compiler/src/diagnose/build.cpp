#include "diagnose/build.hpp"

#include <utility>

#include "headers/scene_headers.hpp"
#include "core/files.hpp"
#include "lint/lint.hpp"
#include "scene/mod/build.hpp"

namespace qenc::project {

scene::BuildResult build_after_lint(std::string_view text, const helpers::SceneFile& path,
                                    const profile::Profile& profile, const scene::BuildOptions& options) {
    helpers::Diagnostics lint = diagnose_scene_core(text, path);
    if (diagnostics::has_error(lint)) return std::unexpected(std::move(lint));
    // The build checks its headers as the build command's does.
    scene::BuildOptions checked = options;
    if (!checked.check_output) checked.check_output = codegen::check_scene_headers;
    // A build without a file lints under an empty name; only a lint with
    // the very path the build uses can stand for the build's own.
    if (!path) return scene::build_scene_core(text, std::filesystem::path(), profile, checked, 1);
    return scene::build_linted_scene(text, *path, profile, checked, 1, std::move(lint));
}

helpers::Diagnostics diagnose_scene_text_with_profile(std::string_view text, const helpers::SceneFile& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits) {
    scene::BuildOptions options;
    options.limits = limits;
    auto built = build_after_lint(text, path, profile, options);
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
