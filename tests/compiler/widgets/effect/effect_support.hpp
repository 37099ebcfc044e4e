#pragma once
// Shared by the effect-family tests: objects lowered through the dispatch at
// a known index, the pictures the image kinds compile, the colours of the
// family written out per pixel format, and the trace of the properties an
// object registered (name, initial value, kind, maximum and targets, in
// registration order).

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/lowering/context/context_fixture.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::effect::test {

using widgets::test::Lowered;
using widgets::test::WidgetScene;

// The object lands at this index: three untyped objects precede it, which
// the dispatch leaves alone, so messages show an index other than 0.
inline constexpr std::size_t kAt = 3;

inline Lowered lower_at(const WidgetScene& scene, const std::string& object, std::uint8_t pixel_format = 1) {
    return scene.lower(fmt::format(R"({{"objects": [{{}}, {{}}, {{}}, {}]}})", object), {.pixel_format = pixel_format});
}

// Writes p0.svg .. p{count-1}.svg, each a disc of its own colour.
inline void write_pictures(const WidgetScene& scene, int count) {
    for (int i = 0; i < count; ++i) {
        scene.write(fmt::format("p{}.svg", i),
                    fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                                R"(<circle cx="5" cy="5" r="4" fill="#{:06X}"/></svg>)",
                                0x204060u + 0x0A0B0Cu * static_cast<std::uint32_t>(i)));
    }
}

// "#38BDF8" (the default effect colour) and "#153D4A" (the liquid orb's
// default backing) per pixel format.
struct FamilyColors {
    std::uint8_t pixel_format;
    std::uint32_t sky;
    std::uint32_t deep;
};
inline constexpr std::array<FamilyColors, 3> kFamilyColors{{
    {0, 0x3DFE, 0x19E9},
    {1, 0x38BDF8, 0x153D4A},
    {2, 0xFF38BDF8, 0xFF153D4A},
}};

struct Registration {
    std::string name;
    std::uint32_t initial = 0;
    scene::ir::StateValueKind kind = scene::ir::StateValueKind::value;
    std::uint32_t max = 0;
    std::vector<std::uint32_t> targets;
    bool operator==(const Registration&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Registration& r) {
    out << "{" << r.name << ", " << r.initial << ", kind " << static_cast<int>(r.kind) << ", max " << r.max
        << ", targets";
    for (const std::uint32_t target : r.targets) out << " " << target;
    return out << "}";
}

// Every property descriptor in table order, with the name bound to its slot.
inline std::vector<Registration> registrations(const context::DynamicLowerContext& ctx) {
    const auto effects = context::test::effects(ctx);
    std::vector<Registration> out;
    for (const auto& property : context::test::properties(ctx)) {
        Registration r;
        for (const auto& [name, id] : ctx.bind_ids) {
            if (id == property.bind) r.name = name;
        }
        const auto& state = ctx.states.at(property.slot);
        r.initial = state.value;
        r.kind = state.kind;
        r.max = property.max;
        for (std::uint32_t k = 0; k < property.count; ++k) r.targets.push_back(effects.at(property.first + k).target);
        out.push_back(std::move(r));
    }
    return out;
}

// The registration names only, in order.
inline std::vector<std::string> registered_names(const context::DynamicLowerContext& ctx) {
    std::vector<std::string> names;
    for (const Registration& r : registrations(ctx)) names.push_back(r.name);
    return names;
}

}  // namespace qenc::effect::test
