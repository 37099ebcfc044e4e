#include "scene/lower/bind_ids.hpp"

#include <map>
#include <string>

#include <fmt/format.h>

namespace qenc::lower {

std::vector<diagnostics::Diagnostic> check_bind_id_duplicates(const context::DynamicLowerContext& ctx,
                                                              const helpers::SceneFile& file) {
    std::map<std::uint16_t, std::vector<std::uint8_t>> types_by_id;
    for (const scene::ir::BindEntry& entry : ctx.binds) types_by_id[entry.bind_id].push_back(entry.bind_type);

    std::vector<diagnostics::Diagnostic> out;
    for (const auto& [id, types] : types_by_id) {
        if (types.size() < 2) continue;
        std::string label;
        for (const auto& [name, bound] : ctx.bind_ids) {
            if (bound == id) {
                label = name;
                break;
            }
        }
        if (label.empty()) label = fmt::format("<bind_id={}>", id);
        std::string listed = "[";
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (i > 0) listed += ", ";
            listed += fmt::format("\"{}\"", types[i]);
        }
        listed += ']';
        out.push_back(helpers::attach_file(
            diagnostics::Diagnostic::error_with(
                "QENC-RS-BIND-ID-DUPLICATE",
                fmt::format("bind {} produced {} bind_index entries (bind_types {}); the runtime rejects duplicate "
                            "bind_ids with QEN_ERR_INVALID_FORMAT",
                            label, types.size(), listed)),
            file));
    }
    return out;
}

}  // namespace qenc::lower
