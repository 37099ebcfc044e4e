#pragma once
// Where the objects of a preprocessed scene came from, and the one rewrite
// that points diagnostics at other objects. The frontend makes objects the
// author never wrote (composite parts, list rows, component members) and
// moves overlays to the end; the author can only act on what they wrote, so
// every report about an object is placed on the authored object behind it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.hpp"

namespace qenc::frontend {

// For each object of a preprocessed list, by its index there, the index of
// the authored object it came from: itself for an object the author wrote,
// the authored root of its owner chain for a made one.
using ObjectOrigins = std::vector<std::size_t>;

// What a copy of a user component's object was made from: the use (its
// index among the authored objects), the component, and the object's
// position in the component's "objects".
struct ComponentCopy {
    std::size_t use = 0;
    std::string name;
    std::size_t position = 0;
};
// By index in a preprocessed list: the copy each object is, or nothing.
using ComponentCopies = std::vector<std::optional<ComponentCopy>>;

// By index in a preprocessed list: for a part a composite made, each of its
// keys whose value was copied from a key of the composite as written, with
// that key ({"image", "shift_icon"}); empty for the other objects.
using FieldSources = std::vector<std::vector<std::pair<std::string, std::string>>>;

// Where an object index leads: another index, or nothing when the object
// stands for nothing the author wrote.
using ObjectIndexMap = std::function<std::optional<std::uint64_t>(std::uint64_t)>;

// A "$.objects[n]" at the start of `text` (with `plus`, an optional "+"
// before the decimal is accepted): n and the length of the reference.
std::optional<std::pair<std::uint64_t, std::size_t>> leading_object_reference(std::string_view text, bool plus);

// Rewrites every diagnostic through `to`: the object index (dropped when it
// leads nowhere), a path beginning "$.objects[n]" (an optional "+" before the
// decimal is accepted; when n leads nowhere the path and the property are
// dropped, otherwise the rest of the path stays) and every "$.objects[n]" of
// the message (kept where n leads nowhere). Whatever else the path holds is
// left alone.
void remap_object_references(std::span<diagnostics::Diagnostic> diagnostics, const ObjectIndexMap& to);

// The rewrite onto authored objects: an index the list holds goes to its
// origin; an index past the list stays as it is.
void point_at_origins(std::span<diagnostics::Diagnostic> diagnostics, const ObjectOrigins& origins);

// Before the rewrite onto authored objects: a diagnostic about a made part's
// key whose value the composite copied from a key of its own is turned to
// that key (property, the path "$.objects[n].key..." and that reference in
// the message). Returns, by position in the list, which were turned.
std::vector<bool> point_at_source_fields(std::span<diagnostics::Diagnostic> diagnostics, const FieldSources& fields);

}  // namespace qenc::frontend
