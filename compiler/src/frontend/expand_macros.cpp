#include "frontend/expand_macros.hpp"

#include <cstdint>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qenc::frontend {

std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return std::string(text);
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size()))
        ++count;
    std::string out;
    // Sized once: growing by appends would keep up to twice the bytes.
    out.reserve(text.size() - count * pattern.size() + count * replacement.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, from)) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
        from = at + pattern.size();
    }
    out.append(text.substr(from));
    return out;
}

namespace detail {

namespace {

// A non-negative integer entry of the component source marker.
std::optional<std::int64_t> non_negative(const json::Value& entry) {
    const auto v = json::as_i64(entry);
    if (!v || *v < 0) return std::nullopt;
    return v;
}

// The four geometry integers of a returned container, as the layout reads them.
json::Value geometry_marker(const json::Value& container) {
    const auto size = [&](std::string_view key) {
        const auto v = read_int(container, key);
        return v && *v > 0 ? *v : std::int64_t{0};
    };
    return json::Value::array(
        {read_int(container, "x").value_or(0), read_int(container, "y").value_or(0), size("w"), size("h")});
}

void mark_owned(std::vector<json::Value>& objects, std::size_t owner) {
    for (json::Value& object : objects) {
        if (object.is_object()) object[std::string(kCompositeOwnerKey)] = owner;
    }
}

// A part holding the value of one of its composite's keys takes the
// composite's component source: what is wrong with that value is said in
// the component that wrote the composite, or at the use's argument.
void mark_field_parts(std::vector<json::Value>& parts, const json::Value& composite) {
    const json::Value* source = json::member(composite, kComponentSourceKey);
    if (source == nullptr) return;
    for (json::Value& part : parts) {
        if (part.is_object() && part.contains(kFieldSourceKey)) part[std::string(kComponentSourceKey)] = *source;
    }
}

bool is_pending_composite(const json::Value& object, std::string_view kind) {
    if (!object.is_object()) return false;
    const auto type = read_string(object, "type");
    return type && *type == kind && !object.contains(kCompositeGeometryKey);
}

// Reports the composite at `index` whose expansion would carry the scene past
// the limit that `size` crosses.
void report_over_limit(const CompositePass& pass, const json::Value& object, std::size_t index,
                       const CompositeSize& size, const ExpansionBudget& budget, Diagnostics& diagnostics) {
    const std::string what = budget.fits_objects(size.objects)
                                 ? fmt::format("{} bytes of copies", budget.limits().bytes)
                                 : fmt::format("{} objects", budget.limits().objects);
    const std::size_t first = diagnostics.size();
    diagnostics.push_back(
        diagnostics::Diagnostic::error_with(
            pass.code, fmt::format("$.objects[{}]: {} expansion exceeds the limit of {} in a scene", index, pass.kind,
                                   what))
            .at_path(fmt::format("$.objects[{}].type", index))
            .at_object(diagnostic_object_index(index), "type"));
    retarget_component_diagnostics(object, index, diagnostics, first);
}

bool fits(const ExpansionBudget& budget, const CompositeSize& size) {
    return budget.fits_objects(size.objects) && budget.fits_bytes(size.bytes);
}

// Counts, in expansion order, what expanding every composite pending in
// `objects` adds, before any of it is made; reports the composite at which
// the count crosses a limit and returns false then.
bool plan_composites(const std::vector<json::Value>& objects, std::span<const CompositePass> passes,
                     const ExpansionBudget& budget, Diagnostics& diagnostics) {
    ExpansionBudget planned = budget;
    for (const CompositePass& pass : passes) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (!is_pending_composite(objects[i], pass.kind)) continue;
            const CompositeSize size = pass.size(objects[i]);
            if (!fits(planned, size)) {
                report_over_limit(pass, objects[i], i, size, planned, diagnostics);
                return false;
            }
            planned.take(size.objects, size.bytes);
        }
    }
    return true;
}

}  // namespace

void retarget_component_diagnostics(const json::Value& composite, std::size_t index, Diagnostics& diagnostics,
                                    std::size_t first) {
    if (first >= diagnostics.size() || !composite.is_object()) return;
    const auto source = composite.find(kComponentSourceKey);
    if (source == composite.end() || !source->is_array() || source->size() != 3) return;

    const json::Value& use_entry = (*source)[0];
    const json::Value& name_entry = (*source)[1];
    const json::Value& position_entry = (*source)[2];
    // A diagnostic's object index is 32 bits wide: only the low 32 bits of the
    // use index count (a deliberate wrap), and the path shows that same value.
    const auto use = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(non_negative(use_entry).value_or(static_cast<std::int64_t>(index))));
    const std::string_view name =
        name_entry.is_string() ? std::string_view(name_entry.get_ref<const std::string&>()) : std::string_view();
    const std::int64_t position = non_negative(position_entry).value_or(0);

    const std::string own_prefix = fmt::format("$.objects[{}]", index);
    const std::string component_prefix = fmt::format("component {} objects[{}]", name, position);
    const std::string use_path = fmt::format("$.objects[{}].use", use);
    for (std::size_t d = first; d < diagnostics.size(); ++d) {
        diagnostics::Diagnostic& diagnostic = diagnostics[d];
        diagnostic.message = replace_all(diagnostic.message, own_prefix, component_prefix);
        diagnostic.path = use_path;
        diagnostic.object_index = use;
        diagnostic.property = "use";
        diagnostic.range.reset();
    }
}

void run_composite_passes(std::vector<json::Value>& objects, std::int64_t screen_w, std::int64_t screen_h,
                          ExpansionBudget& budget, Diagnostics& diagnostics, std::span<const CompositePass> passes,
                          const ThemeTable* themes) {
    // A scene that would cross a limit is refused before anything is made;
    // the check before each expansion also covers composites that an
    // expansion itself generates.
    if (!plan_composites(objects, passes, budget, diagnostics)) return;
    std::vector<json::Value> overlays;
    std::vector<json::Value> children;
    bool stopped = false;
    for (const CompositePass& pass : passes) {
        if (stopped) break;
        // The pass sees the list as it stood when it began: its own children
        // are collected aside and appended only when the scan is over.
        const std::size_t scanned = objects.size();
        children.clear();
        for (std::size_t i = 0; i < scanned; ++i) {
            if (!is_pending_composite(objects[i], pass.kind)) continue;

            // The expanders read colours as text, so a composite's theme
            // references are resolved on a copy first; the copy and what its
            // resolution counted and reported count only once it expands.
            std::optional<json::Value> resolved;
            ExpansionBudget after_themes = budget;
            Diagnostics theme_problems;
            if (themes != nullptr && holds_theme_reference(objects[i])) {
                resolved = objects[i];
                apply_object_theme_references(*themes, *resolved, i, after_themes, theme_problems);
                // A reference left is faulty and reported: no part takes it
                // to be reported again.
                for (const std::string_view field : THEMED_COLOR_FIELDS) {
                    const json::Value* left = json::member(*resolved, field);
                    if (left != nullptr && left->is_object() && left->contains("theme")) {
                        resolved->erase(std::string(field));
                    }
                }
            }
            const json::Value& object = resolved ? *resolved : objects[i];

            const CompositeSize size = pass.size(object);
            if (!fits(after_themes, size)) {
                report_over_limit(pass, object, i, size, after_themes, diagnostics);
                stopped = true;
                break;
            }
            const std::size_t first_diagnostic = diagnostics.size();
            std::optional<CompositeExpansion> expansion =
                pass.expand(object, i, scanned + children.size(), screen_w, screen_h, diagnostics);
            if (expansion) {
                diagnostics.insert(diagnostics.begin() + static_cast<std::ptrdiff_t>(first_diagnostic),
                                   std::make_move_iterator(theme_problems.begin()),
                                   std::make_move_iterator(theme_problems.end()));
            }
            retarget_component_diagnostics(object, i, diagnostics, first_diagnostic);
            if (!expansion) continue;

            budget = after_themes;
            budget.take(size.objects, size.bytes);
            if (expansion->container.is_object()) {
                expansion->container[std::string(kCompositeGeometryKey)] = geometry_marker(expansion->container);
                expansion->container[std::string(kCompositeIdKey)] = i;
            }
            mark_owned(expansion->children, i);
            mark_field_parts(expansion->children, object);
            mark_owned(expansion->overlays, i);
            objects[i] = std::move(expansion->container);  // `object` is not used past this point
            for (json::Value& child : expansion->children) children.push_back(std::move(child));
            for (json::Value& overlay : expansion->overlays) {
                if (overlay.is_object()) overlay[std::string(kOverlayKey)] = true;
                overlays.push_back(std::move(overlay));
            }
        }
        objects.insert(objects.end(), std::make_move_iterator(children.begin()),
                       std::make_move_iterator(children.end()));
    }
    objects.insert(objects.end(), std::make_move_iterator(overlays.begin()), std::make_move_iterator(overlays.end()));
}

}  // namespace detail

}  // namespace qenc::frontend
