#include "lint/component_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/component_findings.hpp"
#include "frontend/components.hpp"
#include "frontend/expand_macros.hpp"
#include "frontend/limits.hpp"
#include "frontend/origins.hpp"
#include "frontend/substitution.hpp"
#include "frontend/themes.hpp"
#include "lint/locate.hpp"
#include "lint/unknown_keys.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "project/field_checks.hpp"
#include "project/parent_checks.hpp"
#include "project/source_ranges.hpp"
#include "unicode/text.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;
using diagnostics::Suggestion;
using frontend::ComponentFindings;

namespace {

bool holds_parameter(const json::Value& value, std::span<const std::string_view> params) {
    return frontend::referenced_parameter(value, params).has_value();
}

// The component's objects as its parent references work out within one use:
// "parent": p >= 1 names copy p, any other parent the first copy, and the
// first copy's own parent is the use's to decide. A parent a parameter gives
// is the use's too.
std::vector<json::Value> parents_within(const json::Value::array_t& entries,
                                        std::span<const std::string_view> params) {
    std::vector<json::Value> out;
    out.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        json::Value copy = entries[k];
        if (copy.is_object()) {
            if (k == 0) {
                copy.erase("parent");
                copy.erase("parent_name");
            } else if (!copy.contains("parent_name")) {
                const json::Value* parent = json::member(copy, "parent");
                const auto p = parent != nullptr && !holds_parameter(*parent, params) ? json::as_i64(*parent)
                                                                                        : std::nullopt;
                copy["parent"] = p && *p >= 1 ? *p : 0;
            }
        }
        out.push_back(std::move(copy));
    }
    return out;
}

// The "$name"s of a component's values that substitution leaves as written,
// each a warning at its value saying what was looked up and what would
// work, and the embedded references a shorter parameter takes first.
class UnmatchedWarnings {
public:
    UnmatchedWarnings(const SceneFile& file, SourceIndex& index, std::string_view name,
                      std::span<const std::string_view> params, Diagnostics& out)
        : file_(file), index_(index), name_(name), params_(params), out_(out) {}

    void walk(const json::Value& value, const std::string& path) {
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) walk(it.value(), fmt::format("{}.{}", path, it.key()));
        } else if (value.is_array()) {
            for (std::size_t n = 0; n < value.size(); ++n) walk(value[n], fmt::format("{}[{}]", path, n));
        } else if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            for (const frontend::UnmatchedReference& unmatched : frontend::unmatched_references(text, params_)) {
                push(unmatched.whole ? whole(unmatched.name, path) : embedded(text, unmatched, path), path);
            }
            for (const frontend::ShadowedReference& shadowed : frontend::shadowed_references(text, params_)) {
                push(taken(shadowed, path), path);
            }
        }
    }

private:
    static Diagnostic warning(std::string message, const std::string& path) {
        return Diagnostic::warning_with("QENC-RS-COMPONENT-PARAM", std::move(message)).at_path(path);
    }

    static std::string literal(std::string_view text) {
        std::string out;
        json::write_string(out, text);
        return out;
    }

    // "$name" inside a text: the name as written matches no parameter.
    Diagnostic embedded(const std::string& text, const frontend::UnmatchedReference& unmatched,
                        const std::string& path) const {
        Diagnostic d = warning(fmt::format("{}: ${} matches no parameter of component {}; it stays as written", path,
                                           unmatched.name, text::quoted(name_)),
                               path);
        if (const std::string_view* closest = diagnostics::suggest_closest_name(unmatched.name, params_)) {
            std::string mended = text;
            mended.replace(unmatched.offset + 1, unmatched.name.size(), *closest);
            return std::move(d).with_suggestion(
                Suggestion::with_replacement(fmt::format("Use parameter `{}`", *closest), literal(mended)));
        }
        return std::move(d).with_suggestion(Suggestion::plain(fmt::format(
            "Declare `{}` in the params of {}, or write the text without `$`", unmatched.name, text::quoted(name_))));
    }

    // A text starting with "$": all of its rest names the parameter.
    Diagnostic whole(std::string_view rest, const std::string& path) const {
        Diagnostic d = warning(fmt::format("{}: {} names no parameter of component {}: a value starting with \"$\" "
                                           "names one by all of its rest; it stays as written",
                                           path, text::quoted(rest), text::quoted(name_)),
                               path);
        const bool a_name = std::ranges::all_of(rest, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (a_name) {
            if (const std::string_view* closest = diagnostics::suggest_closest_name(rest, params_)) {
                return std::move(d).with_suggestion(Suggestion::with_replacement(
                    fmt::format("Use parameter `{}`", *closest), literal(fmt::format("${}", *closest))));
            }
            return std::move(d).with_suggestion(Suggestion::plain(fmt::format(
                "Declare `{}` in the params of {}, or write the text without `$`", rest, text::quoted(name_))));
        }
        for (const std::string_view param : params_) {
            if (param.empty() || !rest.starts_with(param)) continue;
            // "$title!": only the whole value, or a text not starting with
            // "$", takes the parameter.
            return std::move(d).with_suggestion(Suggestion::plain(fmt::format(
                "`${}` is replaced only as the whole value or inside a text that does not start with `$`: give the "
                "whole text as the argument of `{}`",
                param, param)));
        }
        return std::move(d).with_suggestion(Suggestion::plain("Write the text without `$` at its start"));
    }

    // "$room_label" read as "$room" and "_label".
    Diagnostic taken(const frontend::ShadowedReference& shadowed, const std::string& path) const {
        return std::move(warning(fmt::format("{}: ${} is read as parameter {} followed by {}: the shorter name is "
                                             "replaced first; it stays so",
                                             path, shadowed.meant, text::quoted(shadowed.taken),
                                             text::quoted(shadowed.meant.substr(shadowed.taken.size()))),
                                 path))
            .with_suggestion(Suggestion::plain(fmt::format(
                "Rename `{}` or `{}` in the params of {} so that neither name begins the other", shadowed.taken,
                shadowed.meant, text::quoted(name_))));
    }

    void push(Diagnostic d, const std::string& path) {
        d.range = path_range(index_, path, true);
        if (!d.range) {
            for (Suggestion& suggestion : d.suggestions) suggestion.replacement.reset();
        }
        out_.push_back(helpers::attach_file(std::move(d), file_));
    }

    const SceneFile& file_;
    SourceIndex& index_;
    std::string_view name_;
    std::span<const std::string_view> params_;
    Diagnostics& out_;
};

// The uses of component `name` that give every parameter an argument: the
// others are refused by the expansion and build nothing to check.
std::vector<std::size_t> uses_of(std::span<const json::Value> objects, std::string_view name,
                                 std::span<const std::string_view> params) {
    std::vector<std::size_t> uses;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string* use = json::string_member(objects[i], "use");
        if (use == nullptr || *use != name) continue;
        if (std::ranges::all_of(params, [&](std::string_view p) { return json::member(objects[i], p) != nullptr; }))
            uses.push_back(i);
    }
    return uses;
}

// The fields of each of a component's objects whose values its uses give.
std::vector<std::vector<std::string_view>> fields_given(const json::Value::array_t& entries,
                                                       std::span<const std::string_view> params) {
    std::vector<std::vector<std::string_view>> out(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!entries[k].is_object()) continue;
        for (auto it = entries[k].begin(); it != entries[k].end(); ++it) {
            if (holds_parameter(it.value(), params)) out[k].push_back(it.key());
        }
    }
    return out;
}

// What the checks of a component's objects need besides the objects.
struct ListContext {
    const SceneFile& file;
    const FieldLocator& at;
    const frontend::ThemeTable& themes;
    const std::vector<std::vector<std::string_view>>& given;  // by position
};

// The lint's checks of a list of objects numbered by position: field
// support over the list, then each object (component uses left to the
// expansion); `kind_rules` says for each whether its kind's rules run.
// The copies of a use (`expanded`) are also what the expansion and the
// scene's themes make of them: their theme references resolved, and the
// first object that uses a component, which components may not do. A
// component no object uses is left to the scenes that use it: a folder's
// components serve scenes with themes of their own.
template <class KindRules>
Diagnostics check_list(const ListContext& context, const std::vector<json::Value>& list, bool expanded,
                       KindRules kind_rules) {
    Diagnostics found;
    check_object_fields(list, found);
    std::optional<std::size_t> nested;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].is_object() && list[k].contains("use")) {
            if (!nested) nested = k;
            continue;
        }
        check_object(context.file, context.at, list[k], k, found, kind_rules(k), context.given[k]);
    }
    if (!expanded) return found;
    // Resolved on copies: only the findings are wanted here.
    frontend::ExpansionBudget budget(list.size());
    const std::size_t before_themes = found.size();
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (!frontend::holds_theme_reference(list[k])) continue;
        json::Value resolved = list[k];
        frontend::apply_object_theme_references(context.themes, resolved, k, budget, found);
    }
    for (std::size_t n = before_themes; n < found.size(); ++n) {
        found[n] = helpers::attach_file(std::move(found[n]), context.file);
    }
    if (nested) {
        found.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-COMPONENTS",
                                   fmt::format("$.objects[{}].use: a component's object must be a widget object, "
                                               "not a nested component use",
                                               *nested))
                .at_path(fmt::format("$.objects[{}].use", *nested))
                .at_object(static_cast<std::uint32_t>(std::min<std::size_t>(*nested, UINT32_MAX)), "use"),
            context.file));
    }
    return found;
}

// What checking copies of the components may make in one scene: the
// expansion's own limits, which it reports when they are crossed.
class CopyBudget {
public:
    // Whether copies of `entries` with `arguments` fit; counted when they do.
    bool take(const json::Value::array_t& entries, const json::Value& arguments) {
        if (entries.size() > objects_left_) return false;
        frontend::SubstitutionSizer sizer(arguments);
        std::uint64_t bytes = 0;
        for (const json::Value& entry : entries) {
            const auto size = sizer.size_of(entry, bytes_left_ - bytes);
            if (!size) return false;
            bytes = num::sat_add(bytes, *size);
            if (bytes > bytes_left_) return false;
        }
        objects_left_ -= entries.size();
        bytes_left_ -= bytes;
        return true;
    }

private:
    std::uint64_t objects_left_ = frontend::kMaxSceneObjects;
    std::uint64_t bytes_left_ = frontend::kMaxExpandedBytes;
};

}  // namespace

void check_components(const SceneFile& file, std::string_view text, const json::Value& root,
                      Diagnostics& diagnostics) {
    const json::Value* components = json::member(root, "components");
    if (components == nullptr || !components->is_object()) return;
    const json::Value* objects = json::member(root, "objects");
    const std::span<const json::Value> scene_objects =
        objects != nullptr && objects->is_array() ? std::span<const json::Value>(objects->get_ref<const json::Value::array_t&>())
                                                  : std::span<const json::Value>();
    SourceIndex index(text);
    CopyBudget budget;
    frontend::SaidOnce said;
    // The declarations' own faults are the frontend's to report.
    Diagnostics theme_declarations;
    const frontend::ThemeTable themes = frontend::collect_themes(json::member(root, "themes"), theme_declarations);
    // The expansion reads the declarations only for a scene that uses a
    // component.
    const bool read = std::ranges::any_of(scene_objects, frontend::is_component_use);
    for (const auto& [name, declaration] : components->items()) {
        if (!declaration.is_object()) continue;
        // A key besides "objects" and "params" ("parms") has the expansion
        // refuse the declaration, and leaves its objects without the
        // parameters it may have meant: said at that key where the
        // declarations are read, instead of what its objects would make of
        // "$" references. Where they are not, the scene builds: the key is
        // said before the objects' errors, which may follow from it, when
        // there are any; else, as a warning, in place of the warnings about
        // "$" references that name no parameter; never where nothing was
        // said.
        Diagnostics keys;
        check_component_declaration_keys(file, index, name, declaration, keys);
        if (read && !keys.empty()) {
            std::ranges::move(keys, std::back_inserter(diagnostics));
            continue;
        }
        const json::Value* list = json::member(declaration, "objects");
        if (list == nullptr || !list->is_array()) continue;
        const auto& entries = list->get_ref<const json::Value::array_t&>();
        const std::vector<std::string_view> params = frontend::parameter_names(declaration);
        const std::string place = fmt::format("$.components.{}.objects", name);

        Diagnostics unmatched_found;
        UnmatchedWarnings unmatched(file, index, name, params, unmatched_found);
        for (std::size_t k = 0; k < entries.size(); ++k) unmatched.walk(entries[k], fmt::format("{}[{}]", place, k));

        Diagnostics own;
        Diagnostics at_uses;
        const auto place_found = [&](Diagnostics found, std::optional<std::size_t> use) {
            for (Diagnostic& d : found) {
                const auto numbered = frontend::numbered_place(d);
                if (!numbered || numbered->index >= entries.size()) continue;
                const std::size_t k = numbered->index;
                const ComponentCopy copy{use.value_or(0), name, k};
                if (const auto param = ComponentFindings::argument_behind(d, k, entries[k], params)) {
                    if (!use) continue;  // no argument decides it
                    Diagnostic placed = ComponentFindings::at_argument(std::move(d), k, copy, *param);
                    if (said.first_time(placed)) at_uses.push_back(std::move(placed));
                    continue;
                }
                Diagnostic placed = ComponentFindings::in_component(std::move(d), k, copy);
                if (said.first_time(placed)) own.push_back(std::move(placed));
            }
        };

        for (Diagnostic& d : parent_graph_diagnostics(parents_within(entries, params))) {
            const std::size_t k = d.object_index.value_or(0);
            Diagnostic placed =
                ComponentFindings::in_component(helpers::attach_file(std::move(d), file), k, ComponentCopy{0, name, k});
            if (said.first_time(placed)) own.push_back(std::move(placed));
        }
        const FieldLocator at = FieldLocator::deferred_in(text, place);
        const std::vector<std::vector<std::string_view>> given = fields_given(entries, params);
        const ListContext context{file, at, themes, given};
        const std::vector<std::size_t> uses = uses_of(scene_objects, name, params);
        if (uses.empty()) {
            // As written: a value a parameter would give is not known, nor
            // what the kind's rules make of it.
            const std::vector<json::Value> written(entries.begin(), entries.end());
            place_found(check_list(context, written, false,
                                   [&](std::size_t k) { return !holds_parameter(written[k], params); }),
                        std::nullopt);
        }
        for (const std::size_t i : uses) {
            json::Value arguments = json::Value::object();
            for (const std::string_view param : params) arguments[std::string(param)] = *json::member(scene_objects[i], param);
            // Past the expansion's limits the expansion refuses the scene.
            if (!budget.take(entries, arguments)) break;
            std::vector<json::Value> copies;
            copies.reserve(entries.size());
            for (const json::Value& entry : entries) {
                auto copy = frontend::substitute_params(entry, arguments);
                copies.push_back(copy ? std::move(*copy) : entry);
            }
            place_found(check_list(context, copies, true, [](std::size_t) { return true; }), i);
        }
        locate_by_path(index, own);
        if (!keys.empty()) {
            if (diagnostics::has_error(own) || diagnostics::has_error(at_uses)) {
                std::ranges::move(keys, std::back_inserter(diagnostics));
            } else if (!unmatched_found.empty()) {
                for (Diagnostic& d : keys) d.severity = diagnostics::Severity::Warning;
                std::ranges::move(keys, std::back_inserter(diagnostics));
                unmatched_found.clear();
            }
        }
        std::ranges::move(unmatched_found, std::back_inserter(diagnostics));
        std::ranges::move(own, std::back_inserter(diagnostics));
        std::ranges::move(at_uses, std::back_inserter(diagnostics));
    }
}

std::vector<std::size_t> place_on_components(std::vector<Diagnostic>& diagnostics,
                                             std::span<const std::optional<ComponentCopy>> copies,
                                             const json::Value& root, std::string_view text) {
    std::vector<std::size_t> left(diagnostics.size());
    std::iota(left.begin(), left.end(), std::size_t{0});
    const json::Value* components = json::member(root, "components");
    if (components == nullptr || !components->is_object()) return left;
    std::optional<SourceIndex> index;
    frontend::SaidOnce said;
    std::size_t kept = 0;
    for (std::size_t n = 0; n < diagnostics.size(); ++n) {
        Diagnostic d = std::move(diagnostics[n]);
        const auto numbered = d.object_index ? std::optional<std::size_t>(*d.object_index) : std::nullopt;
        const ComponentCopy* copy = numbered && *numbered < copies.size() && copies[*numbered] ? &*copies[*numbered]
                                                                                              : nullptr;
        const json::Value* declaration = copy != nullptr ? json::member(*components, copy->name) : nullptr;
        const json::Value* list = declaration != nullptr ? json::member(*declaration, "objects") : nullptr;
        if (list == nullptr || !list->is_array() || copy->position >= list->size()) {
            left[kept] = n;
            diagnostics[kept++] = std::move(d);
            continue;
        }
        const std::vector<std::string_view> params = frontend::parameter_names(*declaration);
        if (const auto param = ComponentFindings::argument_behind(d, *numbered, (*list)[copy->position], params)) {
            left[kept] = n;
            diagnostics[kept++] = ComponentFindings::at_argument(std::move(d), *numbered, *copy, *param);
            continue;
        }
        d = ComponentFindings::in_component(std::move(d), *numbered, *copy);
        if (!said.first_time(d)) continue;
        if (!index) index.emplace(text);
        locate_by_path(*index, std::span(&d, 1));
        left[kept] = n;
        diagnostics[kept++] = std::move(d);
    }
    diagnostics.erase(diagnostics.begin() + static_cast<std::ptrdiff_t>(kept), diagnostics.end());
    left.resize(kept);
    return left;
}

namespace {

constexpr std::string_view kCollision = "QENC-RS-C-SYMBOL-COLLISION";

// Where the name of one lowered object was written, and how a message tells it.
struct NameOrigin {
    std::string path;
    std::optional<std::size_t> object;  // the authored object the path lies in
    std::string property;
    std::string told;
    std::optional<std::size_t> use;     // a name written in a component: the use repeating it
    bool copy = false;
};

class NameOrigins {
public:
    NameOrigins(std::span<const std::optional<ComponentCopy>> copies, const frontend::ObjectOrigins& origins,
                const json::Value& root, std::string_view text)
        : copies_(copies), origins_(origins), components_(json::member(root, "components")), text_(text) {}

    NameOrigin of(std::size_t n) {
        const ComponentCopy* copy = n < copies_.size() && copies_[n] ? &*copies_[n] : nullptr;
        const json::Value* entry = copy != nullptr ? entry_of(*copy) : nullptr;
        if (entry == nullptr) {
            const std::size_t authored = n < origins_.size() ? origins_[n] : n;
            const std::string path = fmt::format("$.objects[{}].name", authored);
            return NameOrigin{path, authored, "name", path, std::nullopt, false};
        }
        const json::Value* use = authored_object(copy->use);
        if (copy->position == 0 && use != nullptr && use->contains("name")) {
            const std::string path = fmt::format("$.objects[{}].name", copy->use);
            return NameOrigin{path, copy->use, "name", path, std::nullopt, true};
        }
        const json::Value* written = json::member(*entry, "name");
        const std::vector<std::string_view> params =
            frontend::parameter_names(*json::member(*components_, copy->name));
        if (const auto param = written != nullptr ? frontend::referenced_parameter(*written, params) : std::nullopt) {
            const std::string path = fmt::format("$.objects[{}].{}", copy->use, *param);
            return NameOrigin{path, copy->use, std::string(*param),
                              fmt::format("{} (component {} objects[{}].name)", path, text::quoted(copy->name),
                                          copy->position),
                              std::nullopt, true};
        }
        const std::string path = fmt::format("$.components.{}.objects[{}].name", copy->name, copy->position);
        return NameOrigin{path, std::nullopt, "name", fmt::format("{} (used at $.objects[{}])", path, copy->use),
                          copy->use, true};
    }

private:
    const json::Value* entry_of(const ComponentCopy& copy) const {
        const json::Value* declaration = components_ != nullptr ? json::member(*components_, copy.name) : nullptr;
        const json::Value* list = declaration != nullptr ? json::member(*declaration, "objects") : nullptr;
        if (list == nullptr || !list->is_array() || copy.position >= list->size()) return nullptr;
        const json::Value& entry = (*list)[copy.position];
        return entry.is_object() ? &entry : nullptr;
    }

    // The use as the author wrote it, read again from the text: the
    // expansion has put its copy in its place.
    const json::Value* authored_object(std::size_t index) {
        if (!authored_) {
            auto parsed = json::parse(text_);
            authored_ = parsed ? std::move(*parsed) : json::Value();
        }
        const json::Value* objects = json::member(*authored_, "objects");
        if (objects == nullptr || !objects->is_array() || index >= objects->size()) return nullptr;
        return &(*objects)[index];
    }

    std::span<const std::optional<ComponentCopy>> copies_;
    const frontend::ObjectOrigins& origins_;
    const json::Value* components_;
    std::string_view text_;
    std::optional<json::Value> authored_;
};

// A "$.objects[n].name" reference of a collision's message.
struct NameReference {
    std::size_t offset;
    std::size_t length;
    std::size_t object;  // n
};

// The name references of a collision's message, in order.
std::vector<NameReference> name_references(std::string_view message) {
    std::vector<NameReference> out;
    for (std::size_t at = message.find("$.objects["); at != std::string_view::npos;
         at = message.find("$.objects[", at + 1)) {
        const auto reference = frontend::leading_object_reference(message.substr(at), false);
        if (!reference || !message.substr(at + reference->second).starts_with(".name")) continue;
        out.push_back(NameReference{at, reference->second + 5, static_cast<std::size_t>(reference->first)});
    }
    return out;
}

}  // namespace

void place_header_findings(std::vector<Diagnostic>& diagnostics, std::span<const std::optional<ComponentCopy>> copies,
                           const frontend::ObjectOrigins& origins, const json::Value& root, std::string_view text) {
    NameOrigins names(copies, origins, root, text);
    // A name written in a component collides once per use; said once, at
    // the component's "name", with every use that repeats it.
    struct Repeated {
        std::size_t at;  // in `kept`
        std::string head;
        std::string component;
        std::set<std::size_t> uses;
    };
    std::vector<Repeated> repeated;
    std::vector<Diagnostic> kept;
    for (Diagnostic& d : diagnostics) {
        if (d.code != kCollision || !d.object_index) {
            // A name an event entry gave (a call's callback) is placed as
            // what the lowering finds about entries is: in the component
            // that wrote it, or at the use's argument that gave it.
            if (d.object_index && d.path && project::event_key_of(*d.path)) {
                std::vector<Diagnostic> one{std::move(d)};
                place_on_components(one, copies, root, text);
                d = std::move(one.front());
            }
            frontend::point_at_origins(std::span(&d, 1), origins);
            kept.push_back(std::move(d));
            continue;
        }
        const std::vector<NameReference> references = name_references(d.message);
        std::vector<NameOrigin> told;
        for (const NameReference& reference : references) told.push_back(names.of(reference.object));
        const NameOrigin placed = names.of(*d.object_index);
        const bool made = placed.copy || std::ranges::any_of(told, &NameOrigin::copy);
        if (!made) {
            frontend::point_at_origins(std::span(&d, 1), origins);
            kept.push_back(std::move(d));
            continue;
        }
        const std::string original = d.message;
        std::string message;
        std::size_t from = 0;
        for (std::size_t r = 0; r < references.size(); ++r) {
            message += original.substr(from, references[r].offset - from);
            message += told[r].told;
            from = references[r].offset + references[r].length;
        }
        message += original.substr(from);
        // In the generated API every object is a "component"; beside the
        // scene's components that word names the wrong thing.
        message = frontend::replace_all(frontend::replace_all(message, "of component \"", "of object \""),
                                        "for component \"", "for object \"");
        const bool repeats = placed.use && std::ranges::all_of(told, [&](const NameOrigin& o) {
                                 return o.use && o.path == placed.path;
                             });
        if (repeats) {
            const std::size_t cut = references.empty() ? message.size() : message.find(" at ");
            std::string head = message.substr(0, cut);
            const auto same = std::ranges::find_if(
                repeated, [&](const Repeated& r) { return r.head == head && kept[r.at].path == placed.path; });
            const bool again = same != repeated.end();
            Repeated& group = again ? *same
                                    : repeated.emplace_back(Repeated{kept.size(), std::move(head),
                                                                     copies[*d.object_index]->name, {}});
            for (const NameOrigin& o : told) group.uses.insert(*o.use);
            group.uses.insert(*placed.use);
            if (again) continue;
        }
        d.message = std::move(message);
        d.path = placed.path;
        d.range.reset();
        d.object_index.reset();
        if (placed.object) d.object_index = static_cast<std::uint32_t>(std::min<std::size_t>(*placed.object, UINT32_MAX));
        d.property = placed.property;
        kept.push_back(std::move(d));
    }
    for (const Repeated& r : repeated) {
        std::vector<std::string> uses;
        for (const std::size_t use : r.uses) uses.push_back(fmt::format("$.objects[{}]", use));
        // The finding's place is the name; the message need not repeat it.
        kept[r.at].message = fmt::format(
            "{}, written in component {}, is made again by each of its uses ({}); give the name through a "
            "parameter so that each use names an object of its own",
            r.head, text::quoted(r.component), fmt::join(uses, ", "));
    }
    std::optional<SourceIndex> index;
    for (Diagnostic& d : kept) {
        if (d.object_index || !d.path || !d.path->starts_with("$.components.")) continue;
        if (!index) index.emplace(text);
        locate_by_path(*index, std::span(&d, 1));
    }
    diagnostics = std::move(kept);
}

}  // namespace qenc::project
