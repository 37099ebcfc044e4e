/*
 * Finds bind ids with more than one entry in the finished bind table and turns each into an error
 * that a scene author can act on. One pass over the table gathers, per id, the types and the
 * objects behind its entries; a second pass over the ids words the message and places it. Both
 * maps are filled from the same entries, so every id met in the second pass has its owners too.
 */
#include "scene/lower/bind_ids.hpp"

#include <map>
#include <string>

#include <fmt/format.h>

namespace qenc::lower {

namespace {

using scene::ir::kNoObject;

// The objects whose lowering made the entries of one bind id, in bind-table
// order: the first, and the first other one after it.
struct Owners {
    std::size_t first = kNoObject;
    std::size_t second = kNoObject;

    // Entries from objects 4, 4, 7 and 9 leave first at 4 and second at 7: a repeat of the first
    // object does not count, and later ones are dropped. An entry without an object changes
    // nothing here, though its type is still listed.
    void note(std::size_t object) {
        if (object == kNoObject) return;
        if (first == kNoObject) {
            first = object;
        } else if (second == kNoObject && object != first) {
            second = object;
        }
    }
};

}  // namespace

std::vector<diagnostics::Diagnostic> check_bind_id_duplicates(const context::DynamicLowerContext& ctx,
                                                              std::span<const json::Value> objects,
                                                              const helpers::SceneFile& file) {
    std::map<std::uint16_t, std::vector<std::uint8_t>> types_by_id;
    std::map<std::uint16_t, Owners> owners_by_id;
    for (const scene::ir::BindEntry& entry : ctx.binds) {
        types_by_id[entry.bind_id].push_back(entry.bind_type);
        owners_by_id[entry.bind_id].note(entry.object);
    }

    std::vector<diagnostics::Diagnostic> out;
    for (const auto& [id, types] : types_by_id) {
        if (types.size() < 2) continue;
        std::string label;
        // Several names can share one id, so the scan stops at the first match; an id that no name
        // maps to is shown by its number.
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
        diagnostics::Diagnostic d = diagnostics::Diagnostic::error_with(
            "QENC-RS-BIND-ID-DUPLICATE",
            fmt::format("bind {} produced {} bind_index entries (bind_types {}); the runtime rejects duplicate "
                        "bind_ids with QEN_ERR_INVALID_FORMAT",
                        label, types.size(), listed));
        const Owners& owners = owners_by_id[id];
        if (owners.second == kNoObject) {
            out.push_back(helpers::attach_file(std::move(d), file));
            continue;
        }
        // The object that took the name second is the one to change; on its
        // "bind" when it has one.
        d.message += fmt::format("; $.objects[{}] binds it first", owners.first);
        // The bounds test comes first, so an owner index past the objects is not used to read one;
        // the report then goes on "type".
        const bool keyed = owners.second < objects.size() && json::member(objects[owners.second], "bind") != nullptr;
        const std::string path = fmt::format("$.objects[{}]", owners.second);
        helpers::push_object_diagnostic(std::move(d), keyed ? path + ".bind" : path, keyed ? "bind" : "type",
                                        helpers::ObjectReports{owners.second, out, file});
    }
    return out;
}

}  // namespace qenc::lower
