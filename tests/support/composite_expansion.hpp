#pragma once
// An expander's result as one JSON document, for whole-result comparisons
// in the composite tests: null when the expander rejected its object, else
// {"container": ..., "children": [...], "overlays": [...]}.

#include <optional>

#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "json/json.hpp"

namespace qenc::test::scene {

inline json::Value expansion(const std::optional<frontend::CompositeExpansion>& result) {
    if (!result) return json::Value();
    json::Value out = json::Value::object();
    out["container"] = result->container;
    out["children"] = json::Value::array();
    for (const json::Value& child : result->children) out["children"].push_back(child);
    out["overlays"] = json::Value::array();
    for (const json::Value& overlay : result->overlays) out["overlays"].push_back(overlay);
    return out;
}

}  // namespace qenc::test::scene
