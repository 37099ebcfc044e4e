/*
 * Finds names generated for charts that would clash in the C header and reports each clash with
 * the place it comes from. Named charts are checked first for helper names that coincide, and the
 * bind ids of their points are collected along the way. Charts without a name then add their point
 * ids to the same map. Only when that map is complete are all binds grouped by macro name, since
 * it decides which binds belong to a chart and therefore which groups matter.
 */
#include "widgets/chart/names/names.hpp"

#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codegen/header.hpp"
#include "widgets/chart/chart.hpp"

namespace qenc::chart {

namespace {

constexpr std::string_view kSymbolCollision = "QENC-RS-CHART-C-SYMBOL-COLLISION";
constexpr std::string_view kMacroCollision = "QENC-RS-CHART-BIND-MACRO-COLLISION";

// An unnamed series is known by its decimal position, so the first one has the key "0".
std::string series_key(const ChartSeries& series, std::size_t index) {
    return series.name ? *series.name : std::to_string(index);
}

// The diagnostic is attached to the subject's path, object and property; the other party appears
// only in the message text.
diagnostics::Diagnostic collision(std::string_view code, const NameOrigin& subject, std::string_view what,
                                  std::string_view name, std::string_view from, std::string_view other,
                                  std::string_view other_path) {
    return diagnostics::Diagnostic::error_with(
               code, fmt::format("{}: generated Chart {} {} from {} conflicts with {} at {}; rename the chart, series "
                                 "or authored bind so their generated names differ",
                                 subject.path, what, name, from, other, other_path))
        .at_path(subject.path)
        .at_object(subject.object_index, subject.property);
}

struct MacroEntry {
    // A view of a key in the caller's bind map, so it is valid only while that map is unchanged.
    std::string_view bind;
    NameOrigin origin;
    bool chart_generated = false;
};

// The first object, in index order, that declares each bind name: its
// "bind", then the "property" of its dynamic declarations in key order.
std::map<std::string, NameOrigin, std::less<>> declared_binds(std::span<const json::Value> objects) {
    std::map<std::string, NameOrigin, std::less<>> declared;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        if (const std::string* bind = json::string_member(objects[i], "bind")) {
            // try_emplace keeps an existing entry, which is what makes the first declaration win
            // when several objects use the same bind.
            declared.try_emplace(*bind, NameOrigin{fmt::format("$.objects[{}].bind", i),
                                                   fmt::format("authored bind {}", *bind), "bind", index});
        }
        const json::Value* dynamic = json::member(objects[i], "__qen_dynamic");
        if (dynamic == nullptr || !dynamic->is_object()) continue;
        for (const auto& [key, entry] : dynamic->items()) {
            const std::string* property = json::string_member(entry, "property");
            if (property == nullptr) continue;
            declared.try_emplace(*property,
                                 NameOrigin{fmt::format("$.objects[{}].{}.property", i, key),
                                            fmt::format("authored dynamic property {}", *property), "__qen_dynamic",
                                            index});
        }
    }
    return declared;
}

}  // namespace

// With a single series the path leads to the chart's name and the series name is ignored.
// Otherwise it leads to the series: object 3 with a named second series gives
// "$.objects[3].series[1].name". Callers may pass a bind as the chart name when the chart has
// none.
NameOrigin describe_name_origin(std::uint32_t object_index, std::string_view chart_name, std::size_t series_index,
                                const std::optional<std::string>& series_name, std::size_t series_count) {
    if (series_count == 1) {
        return {fmt::format("$.objects[{}].name", object_index), fmt::format("chart name {}", chart_name), "name",
                object_index};
    }
    if (series_name) {
        return {fmt::format("$.objects[{}].series[{}].name", object_index, series_index),
                fmt::format("chart name {} with series name {}", chart_name, *series_name), "series", object_index};
    }
    return {fmt::format("$.objects[{}].series[{}]", object_index, series_index),
            fmt::format("chart name {} with unnamed series index {}", chart_name, series_index), "series",
            object_index};
}

std::vector<diagnostics::Diagnostic> check_generated_names(
    std::span<const json::Value> objects, const std::vector<bool>& template_members,
    std::span<const codegen::ObjectProps> records, const std::map<std::string, std::uint16_t, std::less<>>& binds) {
    std::vector<diagnostics::Diagnostic> out;
    // The first owner of each helper name, against which later ones are reported.
    std::map<std::string, NameOrigin, std::less<>> symbols;
    // Which chart series owns each bind id, filled by the first two passes and read by the macro
    // check.
    std::map<std::uint16_t, NameOrigin> points;

    // Pass 1: the C helper namespaces of named charts.
    for (const codegen::ObjectProps& record : records) {
        if (record.series.empty()) continue;
        std::size_t index = 0;
        // Records carry a name but no object index, so the object is looked up by name and the
        // first match counts. A record without a match is skipped.
        while (index < objects.size()) {
            const std::string* name = json::string_member(objects[index], "name");
            if (name != nullptr && *name == record.name) break;
            ++index;
        }
        if (index == objects.size()) continue;
        const auto parsed = parse_chart(objects[index]);
        // Invalid chart data is not reported here; lower_chart reports the same parse_chart error.
        if (!parsed) continue;
        const std::size_t count = parsed->series.size();
        for (const codegen::ChartSeriesApi& api : record.series) {
            // A lone series is always index 0. Among several, the record's name is compared with
            // each series key, and index 0 stays when none matches.
            std::size_t series_index = 0;
            if (count != 1) {
                for (std::size_t s = 0; s < count; ++s) {
                    if (series_key(parsed->series[s], s) == api.name) {
                        series_index = s;
                        break;
                    }
                }
            }
            // Joining with an underscore can make different pairs equal: chart "load" with series
            // "cpu_max" and chart "load_cpu" with series "max" both give "load_cpu_max".
            std::string key = api.name.empty() ? record.name : fmt::format("{}_{}", record.name, api.name);
            NameOrigin origin = describe_name_origin(static_cast<std::uint32_t>(index), record.name, series_index,
                                                     parsed->series[series_index].name, count);
            // The first holder keeps the name, so a third chart with the same key is also reported
            // against the first.
            if (const auto held = symbols.find(key); held != symbols.end()) {
                out.push_back(collision(kSymbolCollision, origin, "C helper namespace", key, origin.description,
                                        held->second.description, held->second.path));
            } else {
                symbols.emplace(std::move(key), origin);
            }
            // The ids are recorded even when the helper name clashed, so the series still takes
            // part in the macro check.
            for (const std::uint16_t bind : api.point_binds) points.insert_or_assign(bind, origin);
        }
    }

    // Pass 2: point binds of charts without a name.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        const std::string* type = json::string_member(object, "type");
        if (type == nullptr || *type != "chart") continue;
        // The flag list may be shorter than the object list; objects beyond its end count as
        // ordinary ones.
        if (i < template_members.size() && template_members[i]) continue;
        if (json::string_member(object, "name") != nullptr) continue;
        // The same rule as is_dynamic in the chart lowering: "series" always has point binds,
        // while "points" has none when the bind drives the colour or visibility.
        if (json::member(object, "series") == nullptr) {
            const std::string* target = json::string_member(object, "bind_target");
            if (target != nullptr && (*target == "color" || *target == "visible")) continue;
        }
        const auto parsed = parse_chart(object);
        if (!parsed) continue;
        const std::string* label = json::string_member(object, "bind");
        // The names below are built on the authored bind, so a chart without one is left out.
        if (label == nullptr) continue;
        const std::size_t count = parsed->series.size();
        const auto index = static_cast<std::uint32_t>(i);
        for (std::size_t s = 0; s < count; ++s) {
            const ChartSeries& series = parsed->series[s];
            // A single-series chart is traced to its bind, because it has no name field to point
            // at.
            const NameOrigin origin =
                count == 1 ? NameOrigin{fmt::format("$.objects[{}].bind", i), fmt::format("chart bind {}", *label),
                                        "bind", index}
                           : describe_name_origin(index, *label, s, series.name, count);
            for (std::size_t p = 0; p < series.points.size(); ++p) {
                // These strings must equal what point_bind_name produces, or the lookup below
                // finds nothing and the chart silently drops out of the check.
                const std::string bind = count == 1    ? fmt::format("{}.{}", *label, p)
                                         : series.name ? fmt::format("{}.{}.{}", *label, *series.name, p)
                                                       : fmt::format("{}.{}.{}", *label, s, p);
                const auto found = binds.find(bind);
                // An id already claimed keeps its owner, so a named chart from the first pass
                // takes precedence.
                if (found != binds.end()) points.try_emplace(found->second, origin);
            }
        }
    }

    // Passes 3 and 4: bind macros, only when some chart generates a bind.
    if (points.empty()) return out;
    const auto declared = declared_binds(objects);
    std::map<std::string, std::vector<MacroEntry>> macros;
    for (const auto& [name, id] : binds) {
        MacroEntry entry{name, {}, false};
        // Chart ownership is tested before authored declarations, so a bind that is both counts as
        // generated. Its origin keeps the series' path, but the description now names the exact
        // bind.
        if (const auto point = points.find(id); point != points.end()) {
            entry.origin = point->second;
            entry.origin.description = fmt::format("generated Chart point bind {}", name);
            entry.chart_generated = true;
        } else if (const auto found = declared.find(name); found != declared.end()) {
            entry.origin = found->second;
        } else {
            // A bind that no object declares still takes part, with the object list as its path
            // and index 0.
            entry.origin = NameOrigin{"$.objects", fmt::format("public bind {}", name), "", 0};
        }
        macros[codegen::macro_name(name)].push_back(std::move(entry));
    }
    // Clashes are reported once per pair of paths, across all macros. Two series of 64 points that
    // clash at every point thus give one diagnostic, not 64.
    std::set<std::pair<std::string, std::string>> reported;
    for (const auto& [macro, entries] : macros) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            for (std::size_t j = i + 1; j < entries.size(); ++j) {
                const MacroEntry& a = entries[i];
                const MacroEntry& b = entries[j];
                // Two binds that no chart generated are not reported here. The test comes before
                // the insertion below, so such a pair does not use up its paths.
                if (!a.chart_generated && !b.chart_generated) continue;
                // The smaller path goes first, so the same two places count as one pair whichever
                // entry came first.
                auto pair = a.origin.path <= b.origin.path ? std::pair(a.origin.path, b.origin.path)
                                                           : std::pair(b.origin.path, a.origin.path);
                if (!reported.insert(std::move(pair)).second) continue;
                // At least one entry is generated at this point, so the subject is always a
                // chart's bind. When both are, the later name in map order is the subject.
                const MacroEntry& subject = b.chart_generated ? b : a;
                const MacroEntry& other = b.chart_generated ? a : b;
                out.push_back(collision(kMacroCollision, subject.origin, "bind macro", fmt::format("QEN_BIND_{}", macro),
                                        fmt::format("{} named {}", subject.origin.description, subject.bind),
                                        fmt::format("{} named {}", other.origin.description, other.bind),
                                        other.origin.path));
            }
        }
    }
    return out;
}

}  // namespace qenc::chart
