/*
 * Checks a scene by linting it and, if that finds no error, building it for a profile and
 * generating its headers, so that failures of those later stages are reported too. The file entry
 * point reads the text and hands it to the text entry point, which runs the stages in order. A
 * stage that fails with errors ends the run with its own list; otherwise the build's warnings are
 * returned, followed by any header refusals.
 */
#include "project/lint/build/build.hpp"

#include <span>
#include <utility>

#include "codegen/headers/scene_headers.hpp"
#include "codegen/symbols.hpp"
#include "core/files.hpp"
#include "project/lint/lint.hpp"
#include "project/source_ranges.hpp"
#include "scene/mod/build.hpp"

namespace qenc::project {

namespace {

using diagnostics::Diagnostic;

constexpr std::string_view kSymbolCollision = "QENC-RS-C-SYMBOL-COLLISION";
constexpr std::string_view kHeaderRefused = "QENC-RS-HEADER";

// Each collision at the object that came second, or at the first when only
// it is an object.
void add_collisions(std::span<const codegen::SymbolCollision> collisions, const helpers::SceneFile& path,
                    helpers::Diagnostics& out) {
    for (const codegen::SymbolCollision& c : collisions) {
        Diagnostic d = helpers::attach_file(Diagnostic::error(kSymbolCollision, c.message), path);
        // When neither index is set, the finding keeps just its message and file.
        if (const auto at = c.object ? c.object : c.first_object) {
            d = std::move(d).at_path(codegen::object_name_path(*at)).at_object(*at, "name");
        }
        out.push_back(std::move(d));
    }
}

}  // namespace

void add_header_refusals(std::string_view text, const scene::BuildOutput& build, const helpers::SceneFile& path,
                         helpers::Diagnostics& out) {
    auto headers = codegen::build_scene_headers(build, build.stem);
    if (headers) return;
    // Marks where the new findings start, so that those already in out keep their ranges: with
    // three warnings present, only entries from index 3 on are located.
    const std::size_t before = out.size();
    if (headers.error().kind == codegen::HeaderErrorKind::Collision) {
        add_collisions(headers.error().collisions, path, out);
    } else {
        out.push_back(helpers::attach_file(Diagnostic::error(kHeaderRefused, headers.error().message), path));
    }
    locate_diagnostic_range(text, std::span(out).subspan(before));
}

helpers::Diagnostics diagnose_scene_text_with_profile(std::string_view text, const helpers::SceneFile& path,
                                                      const profile::Profile& profile,
                                                      const lower::SlotLimits& limits) {
    helpers::Diagnostics lint = diagnose_scene_core(text, path);
    // Warnings alone do not stop the run; an error does, and the lint's whole list is then
    // returned.
    if (diagnostics::has_error(lint)) return lint;
    // The build runs the same lint first and keeps collecting into its list,
    // so the lint's own list is dropped here rather than merged.
    scene::BuildOptions options;
    options.limits = limits;
    auto built = scene::build_scene_core(text, path.value_or(std::filesystem::path()), profile, options, 1);
    if (!built) return std::move(built.error());
    // Moves out the warnings alone; the rest of the build output must stay intact for the header
    // step below.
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
