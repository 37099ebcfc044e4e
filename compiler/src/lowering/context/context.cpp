#include "lowering/context/context.hpp"

#include <utility>

namespace qenc::context {

std::expected<DynamicLowerContext, ContextError> DynamicLowerContext::create(const format::FormatFamily& family,
                                                                             std::uint8_t pixel_format) {
    auto codes = resolve_wire_codes(family);
    if (!codes) return std::unexpected(std::move(codes.error()));
    return DynamicLowerContext(*codes, pixel_format);
}

DynamicLowerContext::DynamicLowerContext(WireCodes codes, std::uint8_t pixel_format)
    : codes_(codes), pixel_format_(pixel_format), layout_(&format::layouts().qsb) {}

ObjectLookup& DynamicLowerContext::object_lookup(std::span<const json::Value> objects) {
    if (!object_lookup_ || !object_lookup_->covers(objects)) object_lookup_.emplace(objects);
    return *object_lookup_;
}

void CapacityLimit::note_capacity(std::string_view what, std::uint8_t bits) {
    if (!capacity_error_) capacity_error_ = ContextError::capacity(what, bits);
}

std::uint16_t DynamicLowerContext::bind_id(std::string_view name) {
    if (auto found = bind_ids.find(name); found != bind_ids.end()) return found->second;
    // Ids are the count of names, so the 65535th name still fits and the one after does not.
    const std::uint16_t id =
        narrow<std::uint16_t>(bind_ids.size() + 1, "scene bind count").value_or(scene::ir::kNone16);
    bind_ids.emplace(name, id);
    return id;
}

std::uint16_t DynamicLowerContext::push_state(const scene::ir::StateDefault& state, scene::ir::StatePhase phase) {
    const std::size_t slot = states.size();
    states.push_back(state);
    phases.push_back(phase);
    // The count, not only the index, must fit: slot 0xFFFF would read as "none".
    if (!narrow<std::uint16_t>(states.size(), "scene state count")) return scene::ir::kNone16;
    return static_cast<std::uint16_t>(slot);
}

}  // namespace qenc::context
