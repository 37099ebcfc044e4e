#pragma once
// The objects of a scene's components, checked as its own objects are, and
// what is found about them placed by the rules of frontend/component_findings.hpp:
// in the component's own text ("$.components.{name}.objects[k]...", which a
// components folder's file takes over), or, where a use's argument gave the
// value, at that argument's key in the use.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "frontend/origins.hpp"
#include "json/json.hpp"
#include "lint/lint.hpp"

namespace qenc::project {

// Every object of every declaration in the root's "components" through the
// lint's object checks (field support, value kinds, events, types, widget
// rules) and, within the component, its parent references. A component that
// objects use is checked in each use's copy, its arguments substituted: a
// finding on a value a parameter gave is the use's, at that argument's key;
// every other finding is the component's own and is reported once, at its
// path in the component, ranges found in `text`. A component no object uses
// is checked as written, without the findings its arguments would decide.
// A "$name" no parameter matches is a warning at its value. A declaration's
// key besides "objects" and "params" is an error at that key, in place of
// the declaration's other findings in a scene that uses components (whose
// expansion refuses it), before them in one that does not, when they hold
// an error; else there it is a warning in place of the "$name" warnings,
// when there are any, so the scene keeps building. Declarations of any
// other wrong shape are left to the expansion, which refuses them.
void check_components(const SceneFile& file, std::string_view text, const json::Value& root,
                      Diagnostics& diagnostics);

using frontend::ComponentCopy;

// Findings about the objects of a preprocessed scene placed on the
// components they were copied from: `copies` holds, by object index, the
// copy each object is (none for the others); `root` the scene with its
// "components". A finding on a component's own text moves there (ranges
// found in `text`) and is kept once however many uses repeat it; one on a
// value an argument gave moves to the use's key. Findings on other objects
// are left as they are. Returns, for each finding left, its position in the
// list as given.
std::vector<std::size_t> place_on_components(std::vector<diagnostics::Diagnostic>& diagnostics,
                                             std::span<const std::optional<ComponentCopy>> copies,
                                             const json::Value& root, std::string_view text);

// What the generated headers refuse about the objects of a lowered scene
// (numbered as lowered, as `copies` and `origins` are), placed where the
// author wrote the name: a symbol collision at the later object's name, told
// for each object where its name came from: a scene object's "name", a use's
// "name", the use's argument that made it, or a name written in a
// component, which every use repeats; that last is reported once, at the
// component's "name", naming the uses. A name an event entry gave (a
// call's callback) is placed as place_on_components places findings about
// entries. Everything else is pointed at the authored objects. `root` holds
// the scene's "components", `text` is the scene text the objects were read
// from (ranges of component paths found there).
void place_header_findings(std::vector<diagnostics::Diagnostic>& diagnostics,
                           std::span<const std::optional<ComponentCopy>> copies, const frontend::ObjectOrigins& origins,
                           const json::Value& root, std::string_view text);

}  // namespace qenc::project
