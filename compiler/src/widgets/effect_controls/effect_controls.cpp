/*
 * Decides which appearance parameters of an effect object can change at run time, and registers
 * each as a property tied to its draw command. The two authored selectors are checked first; then
 * one pass over RUNTIME_PARAMETERS filters by kind, picks a start value and maximum, and adds a
 * render effect that names the property's slot. The results go into the lowering context under the
 * command index, so the caller must pass the index the procedural command will really get.
 */
#include "widgets/effect_controls/effect_controls.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include <fmt/format.h>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::effect_controls {

namespace {

using effect::ProceduralKind;
using scene::ir::RenderEffect;
using scene::ir::StateValueKind;

// Names the rows of RUNTIME_PARAMETERS and must keep their order: the same number indexes the
// table and is sent as the parameter number, so kPeriod is 6 because period_ms is the seventh row.
enum Parameter : std::size_t {
    kStrength,
    kSoftness,
    kRipple,
    kParticles,
    kDepth,
    kSpacing,
    kPeriod,
    kOpacity,
    kColor,
    kImageSet,
};

bool has_glow(ProceduralKind kind, const json::Value& object) {
    switch (kind) {
    case ProceduralKind::pulse:
    case ProceduralKind::energy_orb:
    case ProceduralKind::fusion_orb:
    case ProceduralKind::shimmer_soft:
    case ProceduralKind::shimmer_diagonal:
        return true;
    case ProceduralKind::ring: {
        // A solid ring has no feather to tune.
        const std::string* style = json::string_member(object, "ring_style");
        // A ring without a ring_style counts as feathered.
        return style == nullptr || *style != "solid";
    }
    default:
        return false;
    }
}

bool is_orb(ProceduralKind kind) { return kind == ProceduralKind::energy_orb || kind == ProceduralKind::fusion_orb; }

// Whether parameter `index` applies; only the group selector is independent
// of "runtime_style".
bool registered(std::size_t index, bool runtime_style, ProceduralKind kind, const json::Value& object,
                std::size_t groups) {
    if (index == kImageSet) return effect::is_image_kind(kind) && groups > 0;
    if (!runtime_style) return false;
    switch (index) {
    case kStrength:
    case kSoftness:
        return has_glow(kind, object);
    case kRipple:
    case kParticles:
        return is_orb(kind);
    case kDepth:
        return effect::is_image_kind(kind);
    case kSpacing:
        return effect::is_carousel_kind(kind);
    case kColor:
        return !effect::is_image_kind(kind);
    // Period and opacity are left, and they fit every kind. A solid ring with runtime_style on
    // thus registers period_ms, opacity and fg_color and nothing else.
    default:
        return true;
    }
}

void push_error(widgets::WidgetLowerContext& input, std::string_view code, std::string_view message) {
    input.diagnostics.push_back(diagnostics::Diagnostic::error(code, message));
}

}  // namespace

std::uint32_t default_period_ms(ProceduralKind kind) noexcept {
    if (kind == ProceduralKind::flip_card) return 560;
    if (effect::is_carousel_kind(kind)) return 280;
    // The remaining kinds take the table's 2800.
    return RUNTIME_PARAMETERS[kPeriod].initial;
}

bool lower_effect_controls(widgets::WidgetLowerContext& input, std::uint32_t command, ProceduralKind kind,
                           std::uint32_t color, std::uint8_t opacity, std::uint8_t alpha,
                           const std::optional<Backing>& backing) {
    const json::Value& object = input.object;
    const json::Value* runtime_style = json::member(object, "runtime_style");
    if (runtime_style != nullptr && !runtime_style->is_boolean()) {
        push_error(input, "QENC-EFFECT-CONTROLS", "runtime_style must be a boolean");
        return false;
    }
    const bool runtime = runtime_style != nullptr && runtime_style->get<bool>();

    const json::Value* sets = json::member(object, "image_sets");
    const std::size_t groups = sets != nullptr && sets->is_array() ? sets->size() : 0;
    if (const json::Value* selected = json::member(object, "image_set")) {
        // The count itself is allowed: with two groups 0, 1 and 2 pass, and with none only 0 does.
        const auto set = json::as_u64(*selected);
        if (!set || *set > groups) {
            push_error(input, "QENC-EFFECT-IMAGES", "image_set must select an existing compiled image group");
            return false;
        }
    }

    const auto& codes = input.ctx.codes();
    for (std::size_t index = 0; index < RUNTIME_PARAMETERS.size(); ++index) {
        if (!registered(index, runtime, kind, object, groups)) continue;
        const RuntimeParameter& parameter = RUNTIME_PARAMETERS[index];
        const std::string name = fmt::format("__obj{}_{}", input.index, parameter.name);
        // Only opacity reaches the backing as well; for the other parameters the second entry is
        // filled in but not counted.
        const std::array<std::uint32_t, 2> targets{command, backing ? backing->command : 0};
        const std::size_t target_count = index == kOpacity && backing ? 2 : 1;

        std::uint16_t slot = 0;
        if (index == kColor) {
            // The colour starts from the word the command carries, so fg_color is not read from
            // the object again.
            slot = input.ctx.register_property(name, color, StateValueKind::color, codes.bind_type.color,
                                               codes.state_kind.color, parameter.maximum,
                                               std::span(targets.data(), target_count));
        } else {
            std::uint32_t value = index == kPeriod ? default_period_ms(kind) : parameter.initial;
            if (index == kOpacity) {
                value = opacity;
            } else if (const json::Value* authored = json::member(object, parameter.name)) {
                // An authored value that does not convert leaves the initial one in place. The
                // cast keeps 32 bits, so ranges must have been checked by now.
                if (const auto number = json::as_u64(*authored)) value = static_cast<std::uint32_t>(*number);
            }
            const std::uint32_t maximum = index == kImageSet ? static_cast<std::uint32_t>(groups) : parameter.maximum;
            slot = input.ctx.register_property(name, value, StateValueKind::value, codes.bind_type.i32,
                                               codes.state_kind.value, maximum,
                                               std::span(targets.data(), target_count));
        }

        // A backing, or a translucent colour, needs the opacity applied to
        // each drawn colour's own alpha rather than passed to the visual.
        if (index == kOpacity && (backing || alpha < 255)) {
            // The effects of the command and its backing share one slot but carry their own
            // colour's alpha, so a single property fades both shapes together.
            input.ctx.render_effects[command].push_back(RenderEffect{slot, kOpacityU8Effect, 0, 0, alpha});
            if (backing) {
                input.ctx.render_effects[backing->command].push_back(
                    RenderEffect{slot, kOpacityU8Effect, 0, 0, backing->alpha});
            }
            // Skips the procedural parameter below, which would hand the visual the same opacity a
            // second time.
            continue;
        }
        // Only the group selector carries its limit in the effect; the others send 0 there.
        const auto maximum = static_cast<std::int16_t>(index == kImageSet ? groups : 0);
        input.ctx.render_effects[command].push_back(
            RenderEffect{slot, kProceduralParameterEffect, 0, static_cast<std::int16_t>(index), maximum});
    }
    return true;
}

}  // namespace qenc::effect_controls
