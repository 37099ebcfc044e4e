#pragma once
// The lint followed by a real build of the scene, for diagnostics the lint
// alone cannot find (lowering, encoding). Used where a tool wants every
// diagnostic of a scene without its outputs.

#include <filesystem>
#include <string_view>

#include "profile/profile.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/options.hpp"
#include "scene/mod/build.hpp"

namespace qenc::project {

// The lint's list when it has an error; otherwise the build's diagnostics on
// failure, or on success its warnings followed by what the scene's C
// headers would refuse (both begin with the lint's own): each pair of
// things generating one symbol ("QENC-RS-C-SYMBOL-COLLISION", at the later
// object's name), or a name or value the headers cannot use
// ("QENC-RS-HEADER"). Nothing is written.
helpers::Diagnostics diagnose_scene_text_with_profile(std::string_view text, const helpers::SceneFile& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits);
// The lint, then (when it found no error) the build of the same text,
// linting once, with the headers' check unless `options` has a check of
// its own: the lint's errors, or what the build returns.
scene::BuildResult build_after_lint(std::string_view text, const helpers::SceneFile& path,
                                    const profile::Profile& profile, const scene::BuildOptions& options);

// Reads the file as the lint's file entry does (a failure is its one
// "QENC-RS-IO"), then the same.
helpers::Diagnostics diagnose_scene_file_with_profile(const std::filesystem::path& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits);

}  // namespace qenc::project
