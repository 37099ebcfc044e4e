#include "diagnose/build.hpp"

#include <span>
#include <utility>

#include "headers/scene_headers.hpp"
#include "core/files.hpp"
#include "lint/lint.hpp"
#include "project/source_ranges.hpp"
#include "scene/mod/build.hpp"

namespace qenc::project {

scene::BuildResult build_after_lint(std::string_view text, const helpers::SceneFile& path,
                                    const profile::Profile& profile, const scene::BuildOptions& options) {
    helpers::Diagnostics lint = diagnose_scene_core(text, path);
    if (diagnostics::has_error(lint)) return std::unexpected(std::move(lint));
    // A build without a file lints under an empty name; only a lint with
    // the very path the build uses can stand for the build's own.
    if (!path) return scene::build_scene_core(text, std::filesystem::path(), profile, options, 1);
    return scene::build_linted_scene(text, *path, profile, options, 1, std::move(lint));
}

void add_header_refusals(std::string_view text, const scene::BuildOutput& build, const helpers::SceneFile& path,
                         helpers::Diagnostics& out) {
    const std::size_t before = out.size();
    for (diagnostics::Diagnostic& d : codegen::scene_header_diagnostics(build, build.stem)) {
        out.push_back(helpers::attach_file(std::move(d), path));
    }
    locate_diagnostic_range(text, std::span(out).subspan(before));
}

helpers::Diagnostics diagnose_scene_text_with_profile(std::string_view text, const helpers::SceneFile& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits) {
    scene::BuildOptions options;
    options.limits = limits;
    auto built = build_after_lint(text, path, profile, options);
    if (!built) return std::move(built.error());
    helpers::Diagnostics found = std::move(built->warnings);
    add_header_refusals(text, *built, path, found);
    return found;
}

helpers::Diagnostics diagnose_scene_file_with_profile(const std::filesystem::path& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits) {
    auto text = files::read_text_file(path, kMaxSceneFileBytes);
    if (!text) return diagnose_scene_file(path);  // reports the read failure as the lint does
    return diagnose_scene_text_with_profile(*text, path, profile, limits);
}

}  // namespace qenc::project
