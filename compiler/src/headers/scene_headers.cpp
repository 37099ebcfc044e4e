/*
 * Builds the four C headers of a scene as text and turns whatever stops them into diagnostics. The
 * builders run in sequence against one SymbolTable in Collect mode, so a name used in two headers
 * is noted as well as one used twice in a single header. A refusal ends the run early; otherwise
 * the noted collisions are looked at after the fourth builder, and texts are returned only when
 * there are none. The diagnostics functions run that same build and drop the texts.
 */
#include "headers/scene_headers.hpp"

#include <utility>

#include "codegen/symbols.hpp"
#include "headers/actions_header.hpp"
#include "headers/binds_header.hpp"
#include "headers/objects_header.hpp"
#include "headers/templates_header.hpp"

namespace qenc::codegen {

// Two underscores are needed to hide a bind: "_speed" stays and "__speed" is left out.
std::map<std::string, std::uint16_t> public_binds(const scene::BuildOutput& build) {
    std::map<std::string, std::uint16_t> out;
    for (const auto& [name, id] : build.binds) {
        if (!name.starts_with("__")) out.emplace(name, id);
    }
    return out;
}

std::expected<SceneHeaderTexts, HeaderError> build_scene_headers(const scene::BuildOutput& build,
                                                                 std::string_view stem) {
    // The binds and objects builders are both given this filtered map, so they work from one set
    // of names.
    const std::map<std::string, std::uint16_t> binds = public_binds(build);
    SymbolTable symbols(SymbolTable::Mode::Collect);
    // A collision noted in an earlier header came before a refusal in a
    // later one, so it stays the error.
    const auto refused = [&](HeaderError error) {
        return std::unexpected(symbols.collisions().empty() ? std::move(error) : symbols.collision_error());
    };
    auto b = build_binds_header(stem, binds, symbols);
    if (!b) return refused(std::move(b.error()));
    auto a = build_actions_header(stem, stem, build.scene_id, build.actions, symbols);
    if (!a) return refused(std::move(a.error()));
    auto o = build_objects_header(stem, stem, binds, build.objects, build.dynamic_image_targets, symbols);
    if (!o) return refused(std::move(o.error()));
    auto t = build_templates_header(stem, stem, build.templates, symbols);
    if (!t) return refused(std::move(t.error()));
    // All four texts exist by now, but collisions in Collect mode do not fail a builder, so they
    // have to be turned into the error here.
    if (!symbols.collisions().empty()) return std::unexpected(symbols.collision_error());
    return SceneHeaderTexts{b->text(), a->text(), o->text(), t->text()};
}

std::vector<diagnostics::Diagnostic> scene_header_diagnostics(const scene::BuildOutput& build, std::string_view stem) {
    using diagnostics::Diagnostic;
    std::vector<Diagnostic> out;
    auto headers = build_scene_headers(build, stem);
    if (headers) return out;
    HeaderError& error = headers.error();
    if (error.kind == HeaderErrorKind::Collision) {
        for (SymbolCollision& c : error.collisions) {
            Diagnostic d = Diagnostic::error_with("QENC-RS-C-SYMBOL-COLLISION", std::move(c.message));
            // With neither index set, the diagnostic goes out without a path or an object.
            if (const auto at = c.object ? c.object : c.first_object) {
                d = std::move(d).at_path(object_name_path(*at)).at_object(*at, "name");
            }
            out.push_back(std::move(d));
        }
        return out;
    }
    Diagnostic d = Diagnostic::error_with("QENC-RS-HEADER", std::move(error.message));
    // A name an object's component holds, maybe made by a component use:
    // about that object as a whole.
    if (error.object) {
        // Unlike a collision, this problem is tied to no single field, so the path is the object's
        // and the index is set without a field name.
        d = std::move(d).at_path(object_path(*error.object));
        d.object_index = *error.object;
    }
    out.push_back(std::move(d));
    return out;
}

std::vector<diagnostics::Diagnostic> check_scene_headers(const scene::BuildOutput& build) {
    return scene_header_diagnostics(build, build.stem);
}

}  // namespace qenc::codegen
