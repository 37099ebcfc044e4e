#include "diagnose/build.hpp"

#include <span>
#include <utility>

#include "headers/scene_headers.hpp"
#include "codegen/symbols.hpp"
#include "core/files.hpp"
#include "lint/lint.hpp"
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
        if (const auto at = c.object ? c.object : c.first_object) {
            d = std::move(d).at_path(codegen::object_name_path(*at)).at_object(*at, "name");
        }
        out.push_back(std::move(d));
    }
}

}  // namespace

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
    auto headers = codegen::build_scene_headers(build, build.stem);
    if (headers) return;
    const std::size_t before = out.size();
    SourceIndex index(text);
    if (headers.error().kind == codegen::HeaderErrorKind::Collision) {
        add_collisions(headers.error().collisions, path, out);
    } else {
        Diagnostic d = helpers::attach_file(Diagnostic::error(kHeaderRefused, headers.error().message), path);
        // A name an object's component holds, maybe made by a component
        // use: at the object the author wrote, from its first character.
        if (const auto object = headers.error().object) {
            d = std::move(d).at_path(codegen::object_path(*object));
            d.object_index = *object;
            if (const auto element = index.object_element(*object)) d.range = element_start_range(index, *element);
        }
        out.push_back(std::move(d));
    }
    locate_diagnostic_range(index, std::span(out).subspan(before));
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
