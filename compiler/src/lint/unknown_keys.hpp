#pragma once
// Keys no step reads. An object's undeclared field is an error, and so is
// a key of a component declaration, which the expansion refuses; a key of
// the scene root or of a theme declaration is a warning, so that stored
// scenes keep building. Each gets the same advice: the closest key the
// place reads, or where to look.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "lint/lint.hpp"
#include "project/source_ranges.hpp"

namespace qenc::project {

// The advice for an unknown key of one place.
struct UnknownKey {
    std::string_view key;
    std::span<const std::string_view> known;             // the keys the place reads
    std::function<bool(std::string_view)> present;       // whether the place holds a key
    std::string_view noun;                               // what a key of the place is called
    std::string fallback;                                // the advice when no known key is close
};

// `d` with one suggestion: rename the key to the closest known one (the
// replacement is that name), or, when that one is there already, reconcile
// the two; with no close name, the fallback as plain advice.
diagnostics::Diagnostic with_key_suggestion(diagnostics::Diagnostic d, const UnknownKey& unknown);

// The "QENC-RS-UNSUPPORTED-FIELD" warnings of the root's keys that no step
// reads, then of the keys of each theme declaration (an object) that
// collect_themes does not read, each on its key.
void check_scene_keys(const SceneFile& file, std::string_view text, const json::Value& root,
                      Diagnostics& diagnostics);

// The "QENC-RS-COMPONENTS" errors of the keys of the component declaration
// `name` (an object, in the root's "components") besides "objects" and
// "params", each on its key: the expansion refuses such a declaration, and
// "parms" leaves its objects without parameters.
void check_component_declaration_keys(const SceneFile& file, SourceIndex& index, std::string_view name,
                                      const json::Value& declaration, Diagnostics& diagnostics);

}  // namespace qenc::project
