#include "frontend/preprocess.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace qenc::frontend {

void apply_disabled_defaults(std::vector<json::Value>& objects) {
    for (json::Value& object : objects) {
        if (!object.is_object()) continue;
        const bool image = object.contains("disabled_image");
        if (image && !object.contains("disabled_color") && !object.contains("disabled_opacity")) {
            object["disabled_opacity"] = 0;
        }
        if (!object.contains("enabled") &&
            (image || object.contains("disabled_color") || object.contains("disabled_opacity"))) {
            object["enabled"] = true;
        }
    }
}

void strip_internal_markers(std::vector<json::Value>& objects) {
    for (json::Value& object : objects) {
        if (!object.is_object()) continue;
        for (const std::string_view key :
             {kCompositeGeometryKey, kCompositeIdKey, kCompositeOwnerKey, kComponentSourceKey}) {
            object.erase(std::string(key));
        }
    }
}

}  // namespace qenc::frontend
