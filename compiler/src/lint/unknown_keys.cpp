/*
 * Finds the keys of the scene root, of theme declarations and of component declarations that the
 * place does not read, and reports each one on its key. The parsed JSON decides what is reported,
 * while the source text only supplies ranges, so both must come from the same document. Each check
 * hands a key path and an UnknownKey to push_unknown, which words the message, gets the advice
 * from with_key_suggestion, looks up the key's range and appends the result. The checks append and
 * go on, so one call can yield several findings.
 */
#include "lint/unknown_keys.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "frontend/filters.hpp"
#include "frontend/themes.hpp"
#include "project/source_ranges.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;
using diagnostics::Suggestion;

namespace {

// The root keys some step reads: the lint ("screen", "w", "h",
// "default_font_size", "objects"), the frontend ("components", "styles",
// "themes", "actions"), the scene settings ("screen_bg", "swipe") and the
// fonts and text of the lowering ("font", "font_charset",
// "font_charset_file", "font_link", "font_max_bytes"). Byte order.
constexpr std::array<std::string_view, 16> kSceneKeys = {
    "actions",        "components", "default_font_size", "font", "font_charset", "font_charset_file",
    "font_link",      "font_max_bytes", "h",              "objects", "screen",    "screen_bg",
    "styles",         "swipe",       "themes",            "w",
};

// Exact, case-sensitive comparison over the whole list, so the order of the list does not matter
// here.
bool is_known(std::span<const std::string_view> known, std::string_view key) {
    return std::ranges::find(known, key) != known.end();
}

// How a place's unknown key is reported.
struct Reported {
    // The defaults suit a key that is merely ignored; component declarations override both members
    // because their extra keys are errors.
    std::string_view code = "QENC-RS-UNSUPPORTED-FIELD";
    diagnostics::Severity severity = diagnostics::Severity::Warning;
};

// The finding on the key reached through `keys` from the root; a rename
// keeps its replacement only where the key was found in the text.
void push_unknown(const SceneFile& file, SourceIndex& index, std::span<const std::string_view> keys,
                  std::string message, const UnknownKey& unknown, Diagnostics& diagnostics,
                  Reported reported = {}) {
    // The keys {"themes", "night", "colour"} give "$.themes.night.colour", which serves both as
    // the start of the message and as the diagnostic's path.
    std::string path = "$";
    for (const std::string_view key : keys) path += fmt::format(".{}", key);
    Diagnostic d = Diagnostic::warning_with(reported.code, fmt::format("{}: {}", path, message));
    // The diagnostic is built as a warning whatever the place, so the severity has to be
    // overwritten afterwards.
    d.severity = reported.severity;
    d = with_key_suggestion(std::move(d).at_path(path), unknown);
    d.range = member_key_range(index, keys);
    if (!d.range) {
        // A replacement needs a range to be applied to; without one only the wording of the advice
        // is kept.
        for (Suggestion& suggestion : d.suggestions) suggestion.replacement.reset();
    }
    diagnostics.push_back(helpers::attach_file(std::move(d), file));
}

}  // namespace

// component_extra_keys alone decides which keys are reported; the list of read keys serves only to
// find a close name for the advice. The index comes from the caller, so several declarations can
// share one.
void check_component_declaration_keys(const SceneFile& file, SourceIndex& index, std::string_view name,
                                      const json::Value& declaration, Diagnostics& diagnostics) {
    const std::span<const std::string_view> read = frontend::COMPONENT_DECLARATION_KEYS;
    for (const std::string_view key : frontend::component_extra_keys(declaration)) {
        const std::array<std::string_view, 3> at = {"components", name, key};
        push_unknown(file, index, at, "key is not supported by a component declaration",
                     UnknownKey{key, read,
                                [&declaration](std::string_view k) { return json::member(declaration, k) != nullptr; },
                                "key", "A component declaration holds `objects` and `params`"},
                     diagnostics, Reported{"QENC-RS-COMPONENTS", diagnostics::Severity::Error});
    }
}

// Adds exactly one suggestion. The closest name is looked for first, because both the duplicate
// test and the rename depend on it; a null result leads to the fallback.
Diagnostic with_key_suggestion(Diagnostic d, const UnknownKey& unknown) {
    const std::string_view* closest = diagnostics::suggest_closest_name(unknown.key, unknown.known);
    if (closest == nullptr) return std::move(d).with_suggestion(Suggestion::plain(unknown.fallback));
    // A rename here would leave two members of the same name. If `style` is closest to `styles`
    // and the root holds both, the advice is to reconcile them, with no replacement offered.
    if (unknown.present(*closest)) {
        return std::move(d).with_suggestion(
            Suggestion::plain(fmt::format("`{}` already exists; reconcile or remove `{}` rather than creating a "
                                          "duplicate {}",
                                          *closest, unknown.key, unknown.noun)));
    }
    return std::move(d).with_suggestion(
        Suggestion::with_replacement(fmt::format("Rename {} to `{}`", unknown.noun, *closest), *closest));
}

void check_scene_keys(const SceneFile& file, std::string_view text, const json::Value& root,
                      Diagnostics& diagnostics) {
    // One index serves both the root pass and the theme pass.
    SourceIndex index(text);
    // The returned predicate refers to the object it was given and must not outlive it; here each
    // one lasts for a single push_unknown call.
    const auto holds = [](const json::Value& object) {
        return [&object](std::string_view key) { return json::member(object, key) != nullptr; };
    };
    for (const auto& [key, value] : root.items()) {
        // Keys with the `__qen_` prefix are passed over without a finding, even though they are
        // not in the list.
        if (key.starts_with("__qen_") || is_known(kSceneKeys, key)) continue;
        const std::array<std::string_view, 1> at = {key};
        push_unknown(file, index, at, "key is not supported by the scene; it is ignored",
                     UnknownKey{key, kSceneKeys, holds(root), "key", "See `qenc docs` for the scene keys"},
                     diagnostics);
    }
    const json::Value* themes = json::member(root, "themes");
    // The root's findings are already in the list at this point, so a missing or malformed
    // `themes` only skips the second pass.
    if (themes == nullptr || !themes->is_object()) return;
    const std::span<const std::string_view> read = frontend::THEME_DECLARATION_KEYS;
    for (const auto& [name, declaration] : themes->items()) {
        // A declaration that is not an object has no keys to check; the other themes are still
        // visited.
        if (!declaration.is_object()) continue;
        for (const auto& [key, value] : declaration.items()) {
            // Unlike at the root, a `__qen_` key gets no exemption inside a theme declaration.
            if (is_known(read, key)) continue;
            const std::array<std::string_view, 3> at = {"themes", name, key};
            push_unknown(file, index, at, "key is not supported by a theme declaration; it is ignored",
                         UnknownKey{key, read, holds(declaration), "key",
                                    "A theme declaration reads `default`, `dynamic` and `type`"},
                         diagnostics);
        }
    }
}

}  // namespace qenc::project
