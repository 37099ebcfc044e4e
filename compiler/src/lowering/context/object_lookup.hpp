#pragma once
// Lookups over one scene's object list that the lowering makes per event
// or target: the first object of a name and the "layer" objects under one
// parent. Each table is built on first use, once for the whole list, so a
// scene with many events stays linear instead of scanning every object for
// every event.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace qenc::context {

class ObjectLookup {
public:
    // `objects` must outlive the lookup and keep its entries while in use.
    explicit ObjectLookup(std::span<const json::Value> objects) : objects_(objects) {}

    // Whether the lookup was made over exactly this list.
    bool covers(std::span<const json::Value> objects) const noexcept {
        return objects.data() == objects_.data() && objects.size() == objects_.size();
    }

    // The first (lowest) index whose entry is an object with a string "name"
    // equal to `name`, byte for byte.
    std::optional<std::size_t> first_named(std::string_view name);

    // The objects of type "layer" under the same parent as object `object`
    // (itself included when it is one), ascending. A "parent" is compared as
    // the integer it is, of either sign; any other value, or none, is -1,
    // the screen.
    std::span<const std::size_t> layers_beside(std::size_t object);

private:
    __extension__ using ParentKey = __int128;  // holds every signed and unsigned 64-bit integer apart
    static ParentKey parent_key(const json::Value& object);

    std::span<const json::Value> objects_;
    std::optional<std::map<std::string_view, std::size_t, std::less<>>> names_;
    std::optional<std::map<ParentKey, std::vector<std::size_t>>> layers_;
};

}  // namespace qenc::context
