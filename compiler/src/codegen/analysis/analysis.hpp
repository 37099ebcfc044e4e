#pragma once
// The authoring analysis of one scene document as its author wrote it: the
// object names, the declared components, styles and themes and where they
// are used, template roots, and the events and top-level actions that name
// a target or a source. It reads the raw document only and checks nothing:
// a member of another shape than expected is skipped.

#include "json/json.hpp"

namespace qenc::codegen {

// Never fails; a document that is not an object gives the analysis of {}.
json::Value analyze_authoring(const json::Value& document);

}  // namespace qenc::codegen
