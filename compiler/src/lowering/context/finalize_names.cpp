// Name passes over the object list: numbering the callbacks before lowering,
// and dropping the binds generated for objects nothing can address.

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lowering/context/finalize.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::context {

namespace {

// The member's text when it is a string.
using json::string_member;

// A name counts as generated when one of these is directly followed by a decimal object index.
constexpr std::string_view kGeneratedPrefixes[] = {"__obj", "__track"};

}  // namespace

// Maps each callback name to the place that first names it: try_emplace leaves an earlier source
// in place when a later object repeats the name. An empty callback on the object does not count,
// so its events are still searched.
std::map<std::string, CallbackSource, std::less<>> callback_sources(std::span<const json::Value> objects) {
    std::map<std::string, CallbackSource, std::less<>> out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        const std::string* own = string_member(object, "callback");
        if (own && !own->empty()) {
            // The object's own callback names every call of its entries.
            out.try_emplace(*own, CallbackSource{i, std::nullopt, "callback"});
            continue;
        }
        const json::Value* events = json::member(object, "events");
        if (!events || !events->is_array()) continue;
        for (std::size_t j = 0; j < events->size(); ++j) {
            const json::Value& event = (*events)[j];
            const std::string* action = string_member(event, "action");
            if (!action || *action != "call") continue;
            // An entry's empty "callback" names nothing, not even through "target_name".
            std::string_view key = "callback";
            const std::string* name = string_member(event, key);
            // `key` is reassigned within the call so that the recorded source tells which member
            // supplied the name. The fallback is tried when "callback" is missing or not a string.
            if (!name) name = string_member(event, key = "target_name");
            if (name && !name->empty()) out.try_emplace(*name, CallbackSource{i, j, key});
        }
    }
    return out;
}

// Ids follow the sorted order of the names, not the order of the objects: "save" on object 0 and
// "back" on object 1 give back 0 and save 1. Adding a callback can therefore shift the ids of
// those sorted after it.
void DynamicLowerContext::collect_callback_ids(std::span<const json::Value> objects) {
    callback_ids.clear();
    std::size_t position = 0;
    for (const auto& [name, source] : callback_sources(objects)) {
        callback_ids.emplace(name, narrow<std::uint16_t>(position++, "callback id").value_or(scene::ir::kNone16));
    }
}

// An object whose type is missing or not a string is not list-like.
bool is_list_like(const json::Value& object) {
    const std::string* type = string_member(object, "type");
    return type && widget::is_collection(widget::kind_facts(*type).component);
}

// The index in the name is the object's position in the whole span, so a list at position 3 gives
// "__obj3_value" even if it is the first list.
std::vector<std::string> list_value_bind_names(std::span<const json::Value> objects) {
    std::vector<std::string> names;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        if (is_list_like(objects[index])) names.push_back(fmt::format("__obj{}_value", index));
    }
    return names;
}

// Returns the indices ascending and without repeats. The order matters, since
// is_prunable_generated_bind looks them up by binary search.
std::vector<std::size_t> named_or_hit_objects(std::span<const json::Value> objects,
                                              std::span<const scene::ir::HitEntry> hits) {
    std::vector<std::size_t> kept;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // The presence of a string is enough here, so an empty name keeps the object too.
        if (string_member(objects[index], "name")) kept.push_back(index);
    }
    for (const scene::ir::HitEntry& hit : hits) kept.push_back(hit.object);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

// Reads the leading digits and ignores what follows: "12_value" gives 12. Text that does not start
// with a digit, or a number too large for size_t, gives nothing.
std::optional<std::size_t> parse_obj_index(std::string_view text) {
    const auto digits = std::find_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; });
    if (digits == text.begin()) return std::nullopt;
    std::size_t index = 0;
    const char* end = text.data() + (digits - text.begin());
    const auto [stop, error] = std::from_chars(text.data(), end, index);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return index;
}

// Both spans must be sorted. A generated name is prunable when its object is not in `kept_objects`
// and the name itself is not in `kept_names`: "__obj4_x" survives if object 4 has a hit entry or
// an action targets that bind.
bool is_prunable_generated_bind(std::string_view name, std::span<const std::size_t> kept_objects,
                                std::span<const std::string> kept_names) {
    for (const std::string_view prefix : kGeneratedPrefixes) {
        if (!name.starts_with(prefix)) continue;
        const std::optional<std::size_t> index = parse_obj_index(name.substr(prefix.size()));
        // Without a readable index the name may be an author's own that happens to share the
        // prefix, so it is not treated as generated.
        if (!index) continue;
        if (std::binary_search(kept_objects.begin(), kept_objects.end(), *index)) return false;
        return !std::binary_search(kept_names.begin(), kept_names.end(), name, std::less<>{});
    }
    return false;
}

std::vector<std::string> prunable_generated_binds(const DynamicLowerContext& ctx,
                                                  std::span<const json::Value> objects) {
    std::vector<std::string> kept_names = list_value_bind_names(objects);
    for (const scene::ir::ActionEntry& action : ctx.actions) {
        if (action.target_name) kept_names.push_back(*action.target_name);
    }
    // A bind an action targets without a target name must keep its id too.
    for (const auto& [index, name] : ctx.action_bind_names) kept_names.push_back(name);
    // Three sources were appended one after another, so the list must be sorted before the binary
    // searches below. Duplicates do no harm there.
    std::sort(kept_names.begin(), kept_names.end());
    const std::vector<std::size_t> kept_objects = named_or_hit_objects(objects, ctx.hits);

    std::vector<std::string> pruned;
    for (const auto& [name, id] : ctx.bind_ids) {
        if (is_prunable_generated_bind(name, kept_objects, kept_names)) pruned.push_back(name);
    }
    return pruned;
}

// Drops the pruned names from the bind maps and from `binds`. The surviving ids are not renumbered
// and the states themselves stay, so ids and slots already written elsewhere keep their meaning.
void DynamicLowerContext::prune_generated_binds(std::span<const json::Value> objects) {
    const std::vector<std::string> pruned = prunable_generated_binds(*this, objects);
    if (pruned.empty()) return;
    // Bind entries carry an id but no name, so the ids are collected before the map entries go.
    std::set<std::uint16_t> pruned_ids;
    for (const std::string& name : pruned) {
        // The lookup cannot miss: the names were taken from bind_ids just above, and each occurs
        // there once.
        const auto found = bind_ids.find(name);
        pruned_ids.insert(found->second);
        entry_bind_ids.erase(found->second);
        // Erased after the last use of found->second, because erasing invalidates the iterator.
        bind_ids.erase(found);
        if (auto slot = state_slots.find(name); slot != state_slots.end()) state_slots.erase(slot);
    }
    std::erase_if(binds, [&](const scene::ir::BindEntry& entry) { return pruned_ids.contains(entry.bind_id); });
}

}  // namespace qenc::context
