#pragma once
// Where a finding about a copy of a component's object belongs: the
// component's own text ("$.components.{name}.objects[k]...", which a
// components folder's file takes over), or, where a use's argument gave the
// value it is about, that argument's key in the use. The lint places what it
// finds in the copies it checks by these rules, the frontend what its steps
// find, the scene build what the lowering finds.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "frontend/composite.hpp"
#include "frontend/origins.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// The index a finding gives the object it is about, from the
// "$.objects[n]" its path begins with, else its object index; and the rest
// of its path after that reference.
struct NumberedPlace {
    std::size_t index;
    std::string_view rest;  // after "$.objects[n]"; views the finding's path
};
std::optional<NumberedPlace> numbered_place(const diagnostics::Diagnostic& d);

// The copy an object of an expanded list is, from the marker the component
// expansion put on it; nothing for an object it did not make.
std::optional<ComponentCopy> component_copy_of(const json::Value& object);

// Where findings about copies of components belong. `numbered` is the index
// the finding gives the copy ("$.objects[{numbered}]..." and its object
// index); `entry` is the component's object as written, `params` its
// parameters.
class ComponentFindings {
public:
    // The parameter whose argument gave the value the finding is about, when
    // it is not about a key the component wrote wrong; a key written wrong
    // inside a value an argument gave whole ("events": "$evs") is that
    // argument's. A finding about one event ("events[j].key") is decided by
    // what that event holds, not by a parameter another event of the list
    // names.
    static std::optional<std::string_view> argument_behind(const diagnostics::Diagnostic& d, std::size_t numbered,
                                                           const json::Value& entry,
                                                           std::span<const std::string_view> params);
    // The finding at the copy's place in the component: path and message
    // "$.components.{name}.objects[{position}]...", no object index.
    static diagnostics::Diagnostic in_component(diagnostics::Diagnostic d, std::size_t numbered,
                                                const ComponentCopy& copy);
    // The finding at the use's argument `param`: path "$.objects[{use}].{param}",
    // object index and property, the message naming the place in the
    // component's object the argument went into. A key's suggested
    // replacement is dropped: the argument's place is not the key.
    static diagnostics::Diagnostic at_argument(diagnostics::Diagnostic d, std::size_t numbered,
                                               const ComponentCopy& copy, std::string_view param);
};

// What has been said: a finding with the code, path and message of one
// said before is said again by every use that repeats it.
class SaidOnce {
public:
    // Whether `d` is the first with its code, path and message; noted.
    bool first_time(const diagnostics::Diagnostic& d);

private:
    std::set<std::tuple<std::string, std::string, std::string>> said_;
};

// The findings diagnostics[first..] of a frontend step about the objects of
// `objects` (numbered as there), some of which the user-component expansion
// made and marked: one about a key of a copy that its component wrote is
// moved to the component, or to the use's argument that gave the value, and
// said once however many uses repeat it; one about a key the use gave its
// first copy ("x", "y", "name" and the parent keys) stays the use's, as do
// findings on other objects. `components` is the scene's "components".
void place_on_component_copies(Diagnostics& diagnostics, std::size_t first, const std::vector<json::Value>& objects,
                               const json::Value* components);

}  // namespace qenc::frontend
