/*
 * Answers name and sibling-layer queries from two maps, each filled by the first query that needs
 * it and not refreshed afterwards, so later edits to the objects go unseen.
 */
#include "lowering/context/object_lookup.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace qenc::context {

std::optional<std::size_t> ObjectLookup::first_named(std::string_view name) {
    if (!names_) {
        names_.emplace();
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // A repeated name keeps its lowest index because emplace leaves an existing key alone;
            // the keys view the objects' own strings.
            if (const std::string* own = json::string_member(objects_[i], "name")) names_->emplace(*own, i);
        }
    }
    const auto found = names_->find(name);
    if (found == names_->end()) return std::nullopt;
    return found->second;
}

ObjectLookup::ParentKey ObjectLookup::parent_key(const json::Value& object) {
    const json::Value* parent = json::member(object, "parent");
    if (parent == nullptr) return -1;
    if (const auto value = json::as_i64(*parent)) return *value;
    // An unsigned 2^63 stays positive in 128 bits, where a signed 64-bit key would wrap to -2^63.
    if (const auto value = json::as_u64(*parent)) return static_cast<ParentKey>(*value);
    return -1;
}

std::span<const std::size_t> ObjectLookup::layers_beside(std::size_t object) {
    if (object >= objects_.size()) return {};
    if (!layers_) {
        layers_.emplace();
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const std::string* type = json::string_member(objects_[i], "type");
            if (type != nullptr && *type == "layer") (*layers_)[parent_key(objects_[i])].push_back(i);
        }
    }
    const auto found = layers_->find(parent_key(objects_[object]));
    if (found == layers_->end()) return {};
    // The span views the stored vector, so it must not outlive this lookup.
    return found->second;
}

}  // namespace qenc::context
