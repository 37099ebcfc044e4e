#include "headers/scene_headers.hpp"

#include <utility>

#include "headers/actions_header.hpp"
#include "headers/binds_header.hpp"
#include "headers/objects_header.hpp"
#include "headers/templates_header.hpp"

namespace qenc::codegen {

std::map<std::string, std::uint16_t> public_binds(const scene::BuildOutput& build) {
    std::map<std::string, std::uint16_t> out;
    for (const auto& [name, id] : build.binds) {
        if (!name.starts_with("__")) out.emplace(name, id);
    }
    return out;
}

std::expected<SceneHeaderTexts, HeaderError> build_scene_headers(const scene::BuildOutput& build,
                                                                 std::string_view stem) {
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
    if (!symbols.collisions().empty()) return std::unexpected(symbols.collision_error());
    return SceneHeaderTexts{b->text(), a->text(), o->text(), t->text()};
}

}  // namespace qenc::codegen
