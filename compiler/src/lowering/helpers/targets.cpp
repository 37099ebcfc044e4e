/*
 * Works out, from an object's authored keys and the facts of its kind, the name of the bind an
 * action drives on it. Visibility ends in a name in every case, built from the object's index when
 * nothing was authored, while the other kinds may have none. Names are only computed here; nothing
 * is registered.
 */
#include "lowering/helpers/targets.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/visibility.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::context {

namespace {

using json::string_member;

// The view points into the object's own string, so the object must outlive it and stay unchanged.
std::string_view type_of(const json::Value& object) {
    const std::string* type = string_member(object, "type");
    return type != nullptr ? std::string_view(*type) : std::string_view();
}

std::optional<std::string> own_bind(const json::Value& object) {
    if (const std::string* bind = string_member(object, "bind")) return *bind;
    return std::nullopt;
}

std::string synthetic(std::size_t index, std::string_view field) {
    return fmt::format("__obj{}_{}", index, field);
}

}  // namespace

std::string_view bind_kind_name(BindKind kind) {
    switch (kind) {
        case BindKind::text: return "text";
        case BindKind::color: return "color";
        case BindKind::value: return "value";
    }
    return "value";
}

// The number is not checked against the object list, so -1 comes back as -1.
std::optional<std::int64_t> read_parent_index(const json::Value& object) {
    const json::Value* parent = json::member(object, "parent");
    return parent != nullptr ? json::as_i64(*parent) : std::nullopt;
}

std::optional<std::string_view> type_visibility_bind(const json::Value* object) {
    if (object == nullptr) return std::nullopt;
    return helpers::container_visibility_bind(*object, type_of(*object));
}

std::string visibility_bind_name(const json::Value& object, std::size_t index) {
    if (auto bind = helpers::visible_bind_name(object)) return std::string(*bind);
    if (auto bind = type_visibility_bind(&object)) return std::string(*bind);
    return synthetic(index, "visible");
}

std::optional<std::string> kind_bind_name(const json::Value& object, std::size_t index, BindKind kind) {
    // A "bind_target" that is not a string counts as absent.
    const std::string* bind_target = string_member(object, "bind_target");
    const bool has_bind_target = bind_target != nullptr;
    const bool capable = widget::kind_facts(type_of(object)).value_target;
    switch (kind) {
        case BindKind::value:
            if (!capable) return std::nullopt;
            // An authored bind belongs to the value unless "bind_target" names something else: a
            // capable object 2 with "bind_target" "color" gets "__obj2_value" here, and so does
            // one without any bind.
            if (!has_bind_target || (bind_target != nullptr && *bind_target == "value")) {
                if (auto bind = own_bind(object)) return bind;
            }
            return synthetic(index, "value");
        case BindKind::color:
            // An explicit target decides alone. Without one, the tests here and in the text case
            // exclude each other and value-capable kinds, so a bind counts for one kind at most.
            if (has_bind_target) {
                if (*bind_target != "color") return std::nullopt;
            } else if (string_member(object, "text") != nullptr || !helpers::has_fill_key(object) || capable) {
                return std::nullopt;
            }
            return own_bind(object);
        case BindKind::text:
            if (has_bind_target) {
                if (*bind_target != "text") return std::nullopt;
            } else if (string_member(object, "text") == nullptr || capable) {
                return std::nullopt;
            }
            return own_bind(object);
    }
    // Reached only by a number outside the enumerators, since each case returns.
    return std::nullopt;
}

}  // namespace qenc::context
