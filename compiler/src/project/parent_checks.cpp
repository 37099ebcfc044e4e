/*
 * Resolves each object's parent reference to an index and reports references that are ambiguous,
 * out of range or circular. The first pass maps names to indices, the second fills the parents
 * table, and the third follows that table to find cycles. A reference that does not resolve leaves
 * its entry empty, so the walk treats the object as a root. Cycle findings therefore come after
 * the others.
 */
#include "project/parent_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qenc::project {

using diagnostics::Diagnostic;
using diagnostics::Suggestion;

namespace {

using json::string_member;

// The index is given even for a named object, because names may repeat.
std::string cycle_member(std::span<const json::Value> objects, std::size_t index) {
    if (const std::string* name = string_member(objects[index], "name")) {
        return fmt::format("{} (object {})", *name, index);
    }
    return fmt::format("object {}", index);
}

enum class Mark : std::uint8_t { Unvisited, OnWalk, Done };

}  // namespace

// The index must lie inside objects, as it is used unchecked. With both fields present the finding
// points at parent_name.
Diagnostic parent_field_diagnostic(std::span<const json::Value> objects, std::size_t index, std::string_view code,
                                   std::string message) {
    const std::string_view field = json::member(objects[index], "parent_name") != nullptr ? "parent_name" : "parent";
    // Clamped because a bare cast would wrap: index 4294967296 would become 0 and blame the first
    // object. The path text keeps the full index.
    const auto object_index =
        static_cast<std::uint32_t>(std::min<std::size_t>(index, std::numeric_limits<std::uint32_t>::max()));
    return Diagnostic::error_with(code, std::move(message))
        .at_path(fmt::format("$.objects[{}].{}", index, field))
        .at_object(object_index, field);
}

std::vector<Diagnostic> parent_graph_diagnostics(std::span<const json::Value> objects) {
    const std::size_t n = objects.size();
    std::vector<Diagnostic> out;

    // The keys are views into the objects' own strings, so the objects must outlive the map. A
    // later duplicate wins: with "a" at 1 and 4, "a" resolves to 4.
    std::unordered_map<std::string_view, std::size_t> names;
    for (std::size_t i = 0; i < n; ++i) {
        if (const std::string* name = string_member(objects[i], "name")) names.insert_or_assign(*name, i);
    }

    std::vector<std::optional<std::size_t>> parents(n);
    for (std::size_t i = 0; i < n; ++i) {
        const json::Value& object = objects[i];
        const json::Value* parent = json::member(object, "parent");
        const json::Value* parent_name = json::member(object, "parent_name");
        if (parent != nullptr && parent_name != nullptr) {
            out.push_back(parent_field_diagnostic(objects, i, "QENC-RS-PARENT-AMBIGUOUS",
                                                  "use only one of parent and parent_name")
                              .with_suggestion(Suggestion::plain("keep parent_name and omit parent")));
        } else if (parent_name != nullptr && parent_name->is_string()) {
            const auto found = names.find(parent_name->get_ref<const std::string&>());
            // An unknown name gets no finding here and leaves the parent empty.
            if (found != names.end()) parents[i] = found->second;
        } else if (const auto p = parent != nullptr ? json::as_i64(*parent) : std::nullopt) {
            // The sign is tested before the cast, since -1 as unsigned would be far above n. With
            // three objects, -1 to 2 are accepted, while -2 and 3 are reported.
            if (*p >= -1 && (*p < 0 || static_cast<std::uint64_t>(*p) < n)) {
                if (*p >= 0) parents[i] = static_cast<std::size_t>(*p);
            } else {
                out.push_back(
                    parent_field_diagnostic(
                        objects, i, "QENC-RS-PARENT-RANGE",
                        fmt::format("parent {} is outside the object array; use -1 for a root or parent_name for a "
                                    "named parent",
                                    *p))
                        .with_suggestion(
                            Suggestion::with_replacement("use parent: -1 for the screen root", "\"parent\": -1")));
            }
        }
    }

    std::vector<Mark> marks(n, Mark::Unvisited);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < n; ++start) {
        if (marks[start] != Mark::Unvisited) continue;
        path.clear();
        std::optional<std::size_t> current = start;
        // A walk ends at an object without a parent, at one an earlier walk finished, or at a
        // cycle.
        while (current && marks[*current] != Mark::Done) {
            const std::size_t c = *current;
            // Each walk turns its marks to Done at its end, so OnWalk means c is in the present
            // path and the find below succeeds.
            if (marks[c] == Mark::OnWalk) {
                // The walk came back to c: the cycle is path[first c ..] and c again.
                const auto first = std::find(path.begin(), path.end(), c);
                std::string text;
                for (auto it = first; it != path.end(); ++it) {
                    text += cycle_member(objects, *it);
                    text += " -> ";
                }
                text += cycle_member(objects, c);
                // Reported on the object whose parent closes the loop. With parents 0 to 1, 1 to 2
                // and 2 to 1, the path is 0, 1, 2; the text starts at object 1, leaving out 0, and
                // the finding sits on object 2.
                out.push_back(parent_field_diagnostic(
                    objects, path.back(), "QENC-RS-PARENT-CYCLE",
                    fmt::format("parent cycle: {}; each object's parent chain must end at a root", text)));
                break;
            }
            marks[c] = Mark::OnWalk;
            path.push_back(c);
            current = parents[c];
        }
        // Covers the objects leading into a cycle as well as its members, so a later walk that
        // reaches them stops and the cycle is reported once.
        for (const std::size_t c : path) marks[c] = Mark::Done;
    }
    return out;
}

}  // namespace qenc::project
